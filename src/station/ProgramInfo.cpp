/*
 * Supplies the program's change log and its version as text for display. The log is built anew
 * from a fixed table at each call, with the descriptions translated on the way, while the version
 * is determined once and then kept.
 */
#include "station/ProgramInfo.h"

#include "common/Catalogue.h"
#include "station/Version.h"

namespace kp {

std::string BuildVersionHistory() {
    // date;version;what changed; with the change in the operator's language.
    struct Change {
        const char* date;
        const char* version;
        const char* text;
    };
    // The entries are output in the order they stand here, so a new one goes on top. The context
    // "ProgramInfo" must be the same here and in the Translate call below.
    static constexpr Change kChanges[] = {
        {"2012/07/15", "V1.3.1.12", KP_TR_NOOP("ProgramInfo", "修正一处异常处理")},
        {"2012/07/15", "V1.3.1.11",
         KP_TR_NOOP("ProgramInfo", "改善一拖四速度，需要配合0.4版本固件")},
        {"2012/07/12", "V1.3.1.10", KP_TR_NOOP("ProgramInfo", "更改为线程驱动方式")},
        {"2012/07/12", "V1.3.1.9", KP_TR_NOOP("ProgramInfo", "采用0.3版本固件，更改清绿色方式")},
        {"2012/07/11", "V1.3.1.8", KP_TR_NOOP("ProgramInfo", "增加短路测试功能")},
        {"2012/07/10", "V1.3.1.7", KP_TR_NOOP("ProgramInfo", "一拖一修改LOGO")},
        {"2012/07/09", "V1.3.1.6", KP_TR_NOOP("ProgramInfo", "一拖四增加增加About界面LOGO显示")},
        {"2012/07/08", "V1.3.1.5",
         KP_TR_NOOP("ProgramInfo", "一拖一增加3号机~5号机，增加About界面版本自动载入")},
        {"2012/07/08", "V1.3.1.4", KP_TR_NOOP("ProgramInfo", "一拖一增加新版本VERSION2")},
        {"2012/06/04", "V1.3.0.8", KP_TR_NOOP("ProgramInfo", "一拖一增加LOGO自动识别问题")},
        {"2012/06/03", "V1.3.0.7", KP_TR_NOOP("ProgramInfo", "一拖四集成一个软件")},
    };
    std::string history;
    for (const Change& change : kChanges) {
        // Each entry becomes "date;version;text;" and CRLF, with a semicolon after the last field
        // too. The first std::string is needed because two character pointers cannot be added.
        history += std::string(change.date) + ";" + change.version + ";" +
                   Translate("ProgramInfo", change.text) + ";\r\n";
    }
    return history;
}

const char* GetProgramVersion() {
    // The program file's version resource where it has one, so the boxes show what Windows
    // shows in the file's properties.
    static const std::string version = [] {
        // Runs at the first call only, even when several threads call at once. The string is
        // static, so the returned pointer stays valid after the function returns.
        std::string fromFile = ReadVersionResource();
        return fromFile.empty() ? std::string(KP_PROGRAM_VERSION) : fromFile;
    }();
    return version.c_str();
}

} // namespace kp
