<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>AboutInfo</name>
    <message>
        <source>传感器测试站上位机程序</source>
        <translation>Sensor test station PC program</translation>
    </message>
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
        <source>版本信息</source>
        <translation>Version history</translation>
    </message>
    <message>
        <source>脱机运行方式显示每条通道方式</source>
        <translation>Offline mode shows every channel</translation>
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
    <name>CAboutDlg</name>
    <message>
        <source>关于 KelvanePlus</source>
        <translation>About KelvanePlus</translation>
    </message>
    <message>
        <source>固件信息</source>
        <translation>Firmware information</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>CBaseLineDlg</name>
    <message>
        <source>请输入一个整数。</source>
        <translation>Please enter an integer.</translation>
    </message>
    <message>
        <source>请输入一个数字。</source>
        <translation>Please enter a number.</translation>
    </message>
    <message>
        <source>请输入一个介于 0 和 65535 之间的整数。</source>
        <translation>Please enter an integer between 0 and 65535.</translation>
    </message>
    <message>
        <source>读数列表已满（最多 255 条），本次读数未保存。</source>
        <translation>The reading list is full (at most 255 readings); this reading was not kept.</translation>
    </message>
    <message>
        <source>文件的读数超过 255 条，只载入了前 255 条。</source>
        <translation>The file holds more than 255 readings; only the first 255 were loaded.</translation>
    </message>
    <message>
        <source>设置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>按照差异百分比设置上下限</source>
        <translation>Set limits by percent deviation</translation>
    </message>
    <message>
        <source>按照数值设置上下限</source>
        <translation>Set limits by value</translation>
    </message>
    <message>
        <source>数值上限=中心值+</source>
        <translation>Upper limit = centre +</translation>
    </message>
    <message>
        <source>数值下限=中心值-</source>
        <translation>Lower limit = centre -</translation>
    </message>
    <message>
        <source>坐标值下限</source>
        <translation>Axis minimum</translation>
    </message>
    <message>
        <source>坐标值上限</source>
        <translation>Axis maximum</translation>
    </message>
    <message>
        <source>设定</source>
        <translation>Set</translation>
    </message>
    <message>
        <source>全部打开</source>
        <translation>All on</translation>
    </message>
    <message>
        <source>全部关闭</source>
        <translation>All off</translation>
    </message>
</context>
<context>
    <name>HtmlReport</name>
    <message>
        <source>四工位板</source>
        <translation>four-station board</translation>
    </message>
    <message>
        <source>单工位板</source>
        <translation>single-station board</translation>
    </message>
    <message>
        <source>板 %1</source>
        <translation>board %1</translation>
    </message>
    <message>
        <source>（板上保存不同的值：%1）</source>
        <translation> (values the board holds differently: %1)</translation>
    </message>
    <message>
        <source>工位停止（%1，正常结束）</source>
        <translation>station stopped (%1, normal end)</translation>
    </message>
    <message>
        <source>工位停止（%1，信号 %2）</source>
        <translation>station stopped (%1, signal %2)</translation>
    </message>
    <message>
        <source>工位停止（%1，用户会话结束）</source>
        <translation>station stopped (%1, the user&apos;s session ended)</translation>
    </message>
    <message>
        <source>工位停止（%1，%2）</source>
        <translation>station stopped (%1, %2)</translation>
    </message>
    <message>
        <source>（全部打开）</source>
        <translation> (all on)</translation>
    </message>
    <message>
        <source>（全部关闭）</source>
        <translation> (all off)</translation>
    </message>
    <message>
        <source>（取消时收回）</source>
        <translation> (taken back at cancel)</translation>
    </message>
    <message>
        <source>（%1）</source>
        <translation> (%1)</translation>
    </message>
    <message>
        <source>%1已连接：%2，固件 %3</source>
        <translation>%1 attached: %2, firmware %3</translation>
    </message>
    <message>
        <source>%1已连接：%2</source>
        <translation>%1 attached: %2</translation>
    </message>
    <message>
        <source>%1已断开</source>
        <translation>%1 detached</translation>
    </message>
    <message>
        <source>已连接</source>
        <translation>attached</translation>
    </message>
    <message>
        <source>已断开</source>
        <translation>detached</translation>
    </message>
    <message>
        <source>工位启动（%1）</source>
        <translation>station started (%1)</translation>
    </message>
    <message>
        <source>设置已写入%1（板页 %2）</source>
        <translation>settings written to the %1 (board page %2)</translation>
    </message>
    <message>
        <source>设置已写入%1</source>
        <translation>settings written to the %1</translation>
    </message>
    <message>
        <source>选择设备类型：%1</source>
        <translation>device type chosen: %1</translation>
    </message>
    <message>
        <source>操作员清除标记</source>
        <translation>marks cleared by the operator</translation>
    </message>
    <message>
        <source>经 Modbus 清除标记</source>
        <translation>marks cleared over Modbus</translation>
    </message>
    <message>
        <source>清除标记（%1）</source>
        <translation>marks cleared (%1)</translation>
    </message>
    <message>
        <source>变更 %1</source>
        <translation>change %1</translation>
    </message>
    <message numerus="yes">
        <source>第 %1 页基准更改：%n 项</source>
        <translation>
            <numerusform>baseline changed on page %1: %n field</numerusform>
            <numerusform>baseline changed on page %1: %n fields</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1频繁连接与断开：%n 次，最后%2</source>
        <translation>
            <numerusform>%1 attached and detached %n time, last %2</numerusform>
            <numerusform>%1 attached and detached %n times, last %2</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>载入设置：%1，%n 页</source>
        <translation>
            <numerusform>set-up loaded: %1, %n page</numerusform>
            <numerusform>set-up loaded: %1, %n pages</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>保存设置：%1，%n 页</source>
        <translation>
            <numerusform>set-up saved: %1, %n page</numerusform>
            <numerusform>set-up saved: %1, %n pages</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>导入设置：%1，%n 页</source>
        <translation>
            <numerusform>set-up imported: %1, %n page</numerusform>
            <numerusform>set-up imported: %1, %n pages</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n 个事件在停止时未能写入</source>
        <translation>
            <numerusform>%n event the stop could not write</numerusform>
            <numerusform>%n events the stop could not write</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n 个事件丢失（队列已满）</source>
        <translation>
            <numerusform>%n event lost (queue full)</numerusform>
            <numerusform>%n events lost (queue full)</numerusform>
        </translation>
    </message>
    <message>
        <source>每小时 FPC 循环次数</source>
        <translation>FPC cycles per hour</translation>
    </message>
    <message>
        <source>每天 FPC 循环次数</source>
        <translation>FPC cycles per day</translation>
    </message>
    <message numerus="yes">
        <source>每 %n 天 FPC 循环次数</source>
        <translation>
            <numerusform>FPC cycles per %n day</numerusform>
            <numerusform>FPC cycles per %n days</numerusform>
        </translation>
    </message>
    <message>
        <source>正常结束</source>
        <translation>normal</translation>
    </message>
    <message>
        <source>信号</source>
        <translation>signal</translation>
    </message>
    <message>
        <source>用户会话结束</source>
        <translation>session_end</translation>
    </message>
    <message>
        <source>此时间内没有判定任何页。</source>
        <translation>No page judged in this time.</translation>
    </message>
    <message>
        <source>页</source>
        <translation>Page</translation>
    </message>
    <message>
        <source>FAIL 次数</source>
        <translation>FAIL episodes</translation>
    </message>
    <message>
        <source>FAIL 时长</source>
        <translation>Time in FAIL</translation>
    </message>
    <message>
        <source>FPC 循环</source>
        <translation>FPC cycles</translation>
    </message>
    <message>
        <source>最常失败的通道</source>
        <translation>Most failing channels</translation>
    </message>
    <message>
        <source>第 %1 页</source>
        <translation>page %1</translation>
    </message>
    <message>
        <source>第 %1 页：%2 %3 .. %4</source>
        <translation>page %1: %2 %3 .. %4</translation>
    </message>
    <message>
        <source>没有停止记录：工位未留记录而结束（崩溃、被杀死、断电），在 %1 与 %2 之间</source>
        <translation>no stop recorded: the station ended unrecorded (a crash, kill, power cut) between %1 and %2</translation>
    </message>
    <message>
        <source>工位关闭 %1 .. %2</source>
        <translation>station off %1 .. %2</translation>
    </message>
    <message>
        <source>工位关闭（停止原因：%1）%2 .. %3</source>
        <translation>station off (stopped: %1) %2 .. %3</translation>
    </message>
    <message>
        <source>此时间内没有记录任何判定</source>
        <translation>no verdict recorded in this time</translation>
    </message>
    <message>
        <source>变化过于频繁（已汇总）</source>
        <translation>changing too often (summarised)</translation>
    </message>
    <message>
        <source>工位关闭</source>
        <translation>station off</translation>
    </message>
    <message>
        <source>没有停止记录（状态未知）</source>
        <translation>no stop recorded (state not known)</translation>
    </message>
    <message>
        <source>各页判定时间线</source>
        <translation>Verdict timeline per page</translation>
    </message>
    <message numerus="yes">
        <source>%1：%n 次 FPC 循环</source>
        <translation>
            <numerusform>%1: %n FPC cycle</numerusform>
            <numerusform>%1: %n FPC cycles</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1：在 %n 次变为 FAIL 时失败</source>
        <translation>
            <numerusform>%1: failing in %n change to FAIL</numerusform>
            <numerusform>%1: failing in %n changes to FAIL</numerusform>
        </translation>
    </message>
    <message>
        <source>此时间内没有记录任何失败通道</source>
        <translation>no failing channel recorded in this time</translation>
    </message>
    <message>
        <source>按次数排列的失败通道</source>
        <translation>Failing channels by count</translation>
    </message>
    <message numerus="yes">
        <source>此时间内另有 %n 项变更未在此列出（kelvaneplus-cli history 列出全部）</source>
        <translation>
            <numerusform>%n more change in this time, not listed here (kelvaneplus-cli history lists them all)</numerusform>
            <numerusform>%n more changes in this time, not listed here (kelvaneplus-cli history lists them all)</numerusform>
        </translation>
    </message>
    <message>
        <source>此时间内没有记录任何变更。</source>
        <translation>No change recorded in this time.</translation>
    </message>
    <message>
        <source>时间 (UTC)</source>
        <translation>Time (UTC)</translation>
    </message>
    <message>
        <source>变更</source>
        <translation>Changes</translation>
    </message>
    <message>
        <source>%1 等</source>
        <translation>%1 and others</translation>
    </message>
    <message>
        <source>zh-CN</source>
        <extracomment>The page&apos;s language tag (BCP 47), the language of these translations.</extracomment>
        <translation>en</translation>
    </message>
    <message>
        <source>工位历史记录 %1</source>
        <translation>Station history %1</translation>
    </message>
    <message>
        <source>工位历史记录</source>
        <translation>Station history</translation>
    </message>
    <message>
        <source>工位历史记录：%1</source>
        <translation>Station history: %1</translation>
    </message>
    <message numerus="yes">
        <source>%1 .. %2 (UTC)，%n 个事件，来自 %3；生成于 %4</source>
        <translation>
            <numerusform>%1 .. %2 (UTC), %n event, from %3; made %4</numerusform>
            <numerusform>%1 .. %2 (UTC), %n events, from %3; made %4</numerusform>
        </translation>
    </message>
    <message>
        <source>每个通道在变为 FAIL 时位列失败通道中的次数。</source>
        <translation>How often each channel was among the failing ones of a change to FAIL.</translation>
    </message>
    <message>
        <source>各页良率</source>
        <translation>Yield per page</translation>
    </message>
    <message>
        <source>单元</source>
        <translation>Units</translation>
    </message>
    <message>
        <source>完成</source>
        <translation>completed</translation>
    </message>
    <message>
        <source>FPC 循环结束</source>
        <translation>fpc_cycle</translation>
    </message>
    <message>
        <source>生产线</source>
        <translation>line</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>cancelled</translation>
    </message>
    <message>
        <source>板卡断开</source>
        <translation>board_lost</translation>
    </message>
    <message>
        <source>工位停止</source>
        <translation>stopped</translation>
    </message>
    <message>
        <source>中断</source>
        <translation>interrupted</translation>
    </message>
    <message>
        <source>单元记录按结束时间统计。一次通过率：首次记录为 PASS 的单元；最终良率：最后一次记录为 PASS 的单元；ERROR 和 ABORTED 与 FAIL 分开统计。</source>
        <translation>Unit records by their end. First-pass yield: the units whose first record is PASS; final yield: those whose last record is PASS; ERROR and ABORTED are counted apart from FAIL.</translation>
    </message>
    <message>
        <source>单元数超过报告统计的上限（1,000,000）：数据不完整，请缩小时间范围。</source>
        <translation>More units than the report counts (1,000,000): the figures are incomplete; narrow the time.</translation>
    </message>
    <message>
        <source>记录</source>
        <translation>Records</translation>
    </message>
    <message>
        <source>一次通过率</source>
        <translation>First-pass yield</translation>
    </message>
    <message>
        <source>最终良率</source>
        <translation>Final yield</translation>
    </message>
    <message>
        <source>重测</source>
        <translation>Retests</translation>
    </message>
    <message>
        <source>全部</source>
        <translation>all</translation>
    </message>
    <message>
        <source>最近的记录</source>
        <translation>Last records</translation>
    </message>
    <message>
        <source>结束 (UTC)</source>
        <translation>End (UTC)</translation>
    </message>
    <message>
        <source>序列号</source>
        <translation>Serial</translation>
    </message>
    <message>
        <source>料号</source>
        <translation>Part</translation>
    </message>
    <message>
        <source>第几次</source>
        <translation>Attempt</translation>
    </message>
    <message>
        <source>结果</source>
        <translation>Outcome</translation>
    </message>
    <message>
        <source>结束原因</source>
        <translation>Why</translation>
    </message>
    <message>
        <source>失败通道</source>
        <translation>Failing</translation>
    </message>
    <message>
        <source>未标记通道</source>
        <translation>Never marked</translation>
    </message>
    <message>
        <source>各通道的失败单元</source>
        <translation>Failing channels per unit</translation>
    </message>
    <message>
        <source>此时间内没有记录在任何通道失败。</source>
        <translation>No record failed a channel in this time.</translation>
    </message>
    <message>
        <source>通道</source>
        <translation>Channel</translation>
    </message>
    <message>
        <source>失败的单元</source>
        <translation>Units failing it</translation>
    </message>
    <message>
        <source>失败的记录</source>
        <translation>Records failing it</translation>
    </message>
    <message>
        <source>变更内容</source>
        <translation>Change</translation>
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
<context>
    <name>StationMessages</name>
    <message>
        <source>历史记录已停止：记录文件无法写入，检测照常进行</source>
        <translation>History stopped: the history file cannot be written; testing goes on</translation>
    </message>
    <message>
        <source>历史记录已停止：磁盘已满，检测照常进行</source>
        <translation>History stopped: the disk is full; testing goes on</translation>
    </message>
    <message>
        <source>历史记录已停止：记录文件属于较新版本或不是历史文件，检测照常进行</source>
        <translation>History stopped: the history file is from a newer version or is no history file; testing goes on</translation>
    </message>
    <message>
        <source>历史记录文件已损坏：已移到一旁并新建</source>
        <translation>History file damaged: moved aside and a new one started</translation>
    </message>
    <message>
        <source>历史记录已停止：记录文件已损坏且无法移开，检测照常进行</source>
        <translation>History stopped: the history file is damaged and cannot be moved aside; testing goes on</translation>
    </message>
    <message>
        <source>历史记录已恢复</source>
        <translation>History recording again</translation>
    </message>
    <message>
        <source>历史记录：停止时最后的事件未能保存</source>
        <translation>History: the last events were not saved at the stop</translation>
    </message>
    <message>
        <source>工厂数据库暂时无法送达：事件保存在本机，恢复后补发</source>
        <translation>Plant database out of reach for now: events are kept on this PC and sent when it is back</translation>
    </message>
    <message>
        <source>工厂数据库拒绝接收：事件保存在本机，设置修正后补发</source>
        <translation>Plant database refuses the events: they are kept on this PC and sent once its setup is fixed</translation>
    </message>
    <message>
        <source>工厂数据库发送已暂停：本机记录文件无法读取</source>
        <translation>Sending to the plant database paused: the local history file cannot be read</translation>
    </message>
    <message>
        <source>已恢复向工厂数据库发送</source>
        <translation>Sending to the plant database again</translation>
    </message>
    <message>
        <source>历史记录未启用：设置无法使用，检测照常进行</source>
        <translation>History not recording: its settings cannot be used; testing goes on</translation>
    </message>
    <message>
        <source>Modbus 接口未启动：地址无法使用，检测照常进行</source>
        <translation>Modbus interface not started: the address cannot be used; testing goes on</translation>
    </message>
    <message>
        <source>USB 报告记录未启动：文件无法使用，检测照常进行</source>
        <translation>USB report trace not started: the file cannot be used; testing goes on</translation>
    </message>
    <message>
        <source>USB 报告记录已停止：文件无法写入，检测照常进行</source>
        <translation>USB report trace stopped: the file cannot be written; testing goes on</translation>
    </message>
    <message>
        <source>运行记录无法写入：消息只输出到标准错误，检测照常进行</source>
        <translation>The log cannot be written: messages go to standard error only; testing goes on</translation>
    </message>
    <message>
        <source>；</source>
        <translation>; </translation>
    </message>
</context>
<context>
    <name>UnitPanel</name>
    <message>
        <source>板卡已断开</source>
        <translation>Board disconnected</translation>
    </message>
    <message>
        <source>板卡无应答</source>
        <translation>Board not answering</translation>
    </message>
    <message>
        <source>没有测试任何通道</source>
        <translation>No channel tested</translation>
    </message>
    <message>
        <source>失败通道 %1</source>
        <translation>Failed channels %1</translation>
    </message>
    <message>
        <source>未标记通道 %1</source>
        <translation>Unmarked channels %1</translation>
    </message>
    <message>
        <source>；</source>
        <translation>; </translation>
    </message>
    <message>
        <source>没有进行中的记录</source>
        <translation>No open records</translation>
    </message>
    <message>
        <source>序列号过长（最多 %1 字节）</source>
        <translation>Serial too long (at most %1 bytes)</translation>
    </message>
    <message>
        <source>序列号含有无效字符</source>
        <translation>Serial holds an invalid character</translation>
    </message>
    <message>
        <source>序列号格式不符：%1</source>
        <translation>Serial does not match the pattern: %1</translation>
    </message>
    <message>
        <source>序列号已在第 %1 页</source>
        <translation>Serial already on page %1</translation>
    </message>
    <message>
        <source>没有空闲的页：请先完成本批</source>
        <translation>No free page: complete this batch first</translation>
    </message>
    <message>
        <source>没有连接板卡：无法分配序列号</source>
        <translation>No board connected: the serial cannot be assigned</translation>
    </message>
    <message>
        <source>未启用单元模式</source>
        <translation>Unit mode is off</translation>
    </message>
    <message>
        <source>%1 → 第 %2 页（第 %3 次）</source>
        <translation>%1 → page %2 (attempt %3)</translation>
    </message>
    <message>
        <source>%1 → 第 %2 页</source>
        <translation>%1 → page %2</translation>
    </message>
    <message>
        <source>序列号</source>
        <translation>Serial</translation>
    </message>
    <message>
        <source>扫描后回车；空白回车：完成全部记录；%1：取消</source>
        <translation>Scan, then Enter; Enter on empty: complete all records; %1: cancel</translation>
    </message>
    <message>
        <source>第 %1 页</source>
        <translation>Page %1</translation>
    </message>
    <message>
        <source>第 %1 页  %2（第 %3 次）</source>
        <translation>Page %1  %2 (attempt %3)</translation>
    </message>
    <message>
        <source>第 %1 页  %2</source>
        <translation>Page %1  %2</translation>
    </message>
    <message>
        <source>等待序列号</source>
        <translation>Waiting for serial</translation>
    </message>
    <message>
        <source>测试中</source>
        <translation>Testing</translation>
    </message>
    <message numerus="yes">
        <source>已取消 %n 个记录</source>
        <translation>
            <numerusform>Cancelled %n record</numerusform>
            <numerusform>Cancelled %n records</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>已完成 %n 个记录</source>
        <translation>
            <numerusform>Completed %n record</numerusform>
            <numerusform>Completed %n records</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>kp::CKelvanePlusDlg</name>
    <message>
        <source>普通版</source>
        <translation>Normal version</translation>
    </message>
    <message>
        <source>一号机</source>
        <translation>Machine no. 1</translation>
    </message>
    <message>
        <source>二号机</source>
        <translation>Machine no. 2</translation>
    </message>
    <message>
        <source>三号机</source>
        <translation>Machine no. 3</translation>
    </message>
    <message>
        <source>四号机</source>
        <translation>Machine no. 4</translation>
    </message>
    <message>
        <source>五号机</source>
        <translation>Machine no. 5</translation>
    </message>
    <message>
        <source>文件(&amp;F)</source>
        <translation>&amp;File</translation>
    </message>
    <message>
        <source>载入(&amp;L)</source>
        <translation>&amp;Load</translation>
    </message>
    <message>
        <source>保存(&amp;S)</source>
        <translation>&amp;Save</translation>
    </message>
    <message>
        <source>老版本配置载入</source>
        <translation>Load old-version settings</translation>
    </message>
    <message>
        <source>退出(&amp;E)</source>
        <translation>&amp;Exit</translation>
    </message>
    <message>
        <source>操作(&amp;O)</source>
        <translation>&amp;Operation</translation>
    </message>
    <message>
        <source>设备类型</source>
        <translation>Device type</translation>
    </message>
    <message>
        <source>使能FPC测试</source>
        <translation>Enable FPC test</translation>
    </message>
    <message>
        <source>清除绿色标记</source>
        <translation>Clear green marks</translation>
    </message>
    <message>
        <source>帮助(&amp;A)</source>
        <translation>&amp;Help</translation>
    </message>
    <message>
        <source>关于(&amp;A)</source>
        <translation>&amp;About</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source> - 模拟板卡 (simulated board)</source>
        <translation> - simulated board</translation>
    </message>
</context>
</TS>
