<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>AboutInfo</name>
    <message>
        <source>产品序列号</source>
        <translation>Serial number</translation>
    </message>
    <message>
        <source>设备标识号</source>
        <translation>Device ID</translation>
    </message>
    <message>
        <source>固件版本</source>
        <translation>Firmware version</translation>
    </message>
    <message>
        <source>固件日期</source>
        <translation>Firmware date</translation>
    </message>
    <message>
        <source>作者</source>
        <translation>Author</translation>
    </message>
    <message>
        <source>开机LCD LOGO</source>
        <translation>LCD logo at power-on</translation>
    </message>
    <message>
        <source>脱机运行方式显示每条通道方式</source>
        <translation>Offline mode shows every channel</translation>
    </message>
    <message>
        <source>版本信息</source>
        <translation>Version history</translation>
    </message>
    <message>
        <source>%1年%2月%3日</source>
        <translation>%1-%2-%3</translation>
    </message>
    <message>
        <source>一拖一基础版本V1</source>
        <translation>Single-station basic version V1</translation>
    </message>
    <message>
        <source>一拖一升级版本V2</source>
        <translation>Single-station upgraded version V2</translation>
    </message>
    <message>
        <source>一拖一之[一号机]</source>
        <translation>Single-station [machine 1]</translation>
    </message>
    <message>
        <source>一拖一之[二号机]</source>
        <translation>Single-station [machine 2]</translation>
    </message>
    <message>
        <source>一拖一之[三号机]</source>
        <translation>Single-station [machine 3]</translation>
    </message>
    <message>
        <source>一拖一之[四号机]</source>
        <translation>Single-station [machine 4]</translation>
    </message>
    <message>
        <source>一拖一之[五号机]</source>
        <translation>Single-station [machine 5]</translation>
    </message>
</context>
<context>
    <name>ProgramInfo</name>
    <message>
        <source>修正一处异常处理</source>
        <translation>Fixed a fault in the handling of an exception</translation>
    </message>
    <message>
        <source>改善一拖四速度，需要配合0.4版本固件</source>
        <translation>Four-station board faster, needs firmware 0.4</translation>
    </message>
    <message>
        <source>更改为线程驱动方式</source>
        <translation>Now driven by threads</translation>
    </message>
    <message>
        <source>采用0.3版本固件，更改清绿色方式</source>
        <translation>Firmware 0.3, new way of clearing the green marks</translation>
    </message>
    <message>
        <source>增加短路测试功能</source>
        <translation>Added the short-circuit test</translation>
    </message>
    <message>
        <source>一拖一修改LOGO</source>
        <translation>Single-station board: new logo</translation>
    </message>
    <message>
        <source>一拖四增加增加About界面LOGO显示</source>
        <translation>Four-station board: the About box shows the logo</translation>
    </message>
    <message>
        <source>一拖一增加3号机~5号机，增加About界面版本自动载入</source>
        <translation>Single-station board: machines 3 to 5 added, the About box loads the version itself</translation>
    </message>
    <message>
        <source>一拖一增加新版本VERSION2</source>
        <translation>Single-station board: new version VERSION2 added</translation>
    </message>
    <message>
        <source>一拖一增加LOGO自动识别问题</source>
        <translation>Single-station board: the logo is recognised automatically</translation>
    </message>
    <message>
        <source>一拖四集成一个软件</source>
        <translation>Four-station board: one program for both boards</translation>
    </message>
</context>
<context>
    <name>RawDataFile</name>
    <message>
        <source>真正需要重新载入？</source>
        <translation>Really load the readings again?</translation>
    </message>
    <message>
        <source>文件不存在</source>
        <translation>The file does not exist</translation>
    </message>
    <message>
        <source>无法创建文件夹 %1，读数未保存</source>
        <translation>Cannot create the folder %1, the readings were not saved</translation>
    </message>
    <message>
        <source>无法写入文件 %1，读数未保存</source>
        <translation>Cannot write the file %1, the readings were not saved</translation>
    </message>
</context>
<context>
    <name>SettingsCommands</name>
    <message>
        <source>配置文件(*.ini)</source>
        <translation>Set-up files (*.ini)</translation>
    </message>
</context>
<context>
    <name>SetupFile</name>
    <message>
        <source>无法打开配置文件：%1</source>
        <translation>Cannot open the set-up file: %1</translation>
    </message>
    <message>
        <source>不是普通文件（文件夹、管道或设备），未打开：%1</source>
        <translation>Not a regular file (a folder, pipe or device), not opened: %1</translation>
    </message>
    <message>
        <source>文件过大（超过 16 MiB 或 262144 行），不是配置文件，未读取：%1</source>
        <translation>File too large (over 16 MiB or 262144 lines), not a set-up file, not read: %1</translation>
    </message>
    <message>
        <source>不是配置文件（缺少 GLOBAL 段），未载入：%1</source>
        <translation>Not a set-up file (no GLOBAL section), not loaded: %1</translation>
    </message>
    <message>
        <source>配置文件的网格尺寸无效（COL=%1，ROW=%2）：COL 和 ROW 须在 0 到 10 之间，且 COL×ROW 不超过 20。未载入。</source>
        <translation>The set-up file&apos;s grid shape is invalid (COL=%1, ROW=%2): COL and ROW must be between 0 and 10, and COL×ROW at most 20. Not loaded.</translation>
    </message>
    <message>
        <source>当前网格 %1×%2 超过 20 页，无法保存。</source>
        <translation>The grid of %1×%2 needs more than 20 pages and cannot be saved.</translation>
    </message>
    <message>
        <source>配置文件是只读的，未保存：%1</source>
        <translation>The set-up file is read-only, not saved: %1</translation>
    </message>
    <message>
        <source>无法写入配置文件（文件夹不可写或磁盘已满），原文件未改动：%1</source>
        <translation>Cannot write the set-up file (the folder is not writable or the disk is full), the file is unchanged: %1</translation>
    </message>
    <message>
        <source>不是老版本配置文件（没有 offset、baseline、upperlimit、lowerlimit、datarange、channelenable 段），未载入：%1</source>
        <translation>Not a legacy set-up file (none of the sections offset, baseline, upperlimit, lowerlimit, datarange, channelenable), not loaded: %1</translation>
    </message>
    <message numerus="yes">
        <source>配置文件中有 %n 个数值超出板卡的范围（板卡只保存 16 位数值的低 16 位、屏蔽字节的低 8 位），板卡保存的值与文件不同，检测仍按文件的值判定：</source>
        <translation>
            <numerusform>%n value of the set-up file is outside the board&apos;s range (a board keeps only the low 16 bits of a 16-bit value and the low 8 bits of a mask byte): the board holds another value than the file, and the test still judges by the file&apos;s value:</numerusform>
            <numerusform>%n values of the set-up file are outside the board&apos;s range (a board keeps only the low 16 bits of a 16-bit value and the low 8 bits of a mask byte): the board holds other values than the file, and the test still judges by the file&apos;s values:</numerusform>
        </translation>
    </message>
    <message>
        <source>第 %1 页 [%2] %3=%4 → 板卡保存 %5</source>
        <translation>Page %1 [%2] %3=%4 → the board holds %5</translation>
    </message>
    <message numerus="yes">
        <source>……另有 %n 个</source>
        <translation>
            <numerusform>… and %n more</numerusform>
            <numerusform>… and %n more</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>Station</name>
    <message>
        <source>设备已经断开</source>
        <translation>Board disconnected</translation>
    </message>
    <message>
        <source>Solobar 设备已经连接</source>
        <translation>Solobar board connected</translation>
    </message>
    <message>
        <source>Solobar 设备已经连接（Quadrel5 设备也已连接，显示 Solobar 设备）</source>
        <translation>Solobar board connected (a Quadrel5 board is connected too, the Solobar board is shown)</translation>
    </message>
    <message>
        <source>Quadrel5 设备已经连接(%1 fps)</source>
        <translation>Quadrel5 board connected (%1 fps)</translation>
    </message>
</context>
</TS>
