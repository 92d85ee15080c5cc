#include "station/ProgramInfo.h"

#include "station/Version.h"

namespace kp {

std::string BuildVersionHistory() {
    static constexpr const char* kLines[] = {
        "2012/07/15;V1.3.1.12;修正一处异常处理;",
        "2012/07/15;V1.3.1.11;改善一拖四速度，需要配合0.4版本固件;",
        "2012/07/12;V1.3.1.10;更改为线程驱动方式;",
        "2012/07/12;V1.3.1.9;采用0.3版本固件，更改清绿色方式;",
        "2012/07/11;V1.3.1.8;增加短路测试功能;",
        "2012/07/10;V1.3.1.7;一拖一修改LOGO;",
        "2012/07/09;V1.3.1.6;一拖四增加增加About界面LOGO显示;",
        "2012/07/08;V1.3.1.5;一拖一增加3号机~5号机，增加About界面版本自动载入;",
        "2012/07/08;V1.3.1.4;一拖一增加新版本VERSION2;",
        "2012/06/04;V1.3.0.8;一拖一增加LOGO自动识别问题;",
        "2012/06/03;V1.3.0.7;一拖四集成一个软件;",
    };
    std::string history;
    for (const char* line : kLines) {
        history += line;
        history += "\r\n";
    }
    return history;
}

const char* GetProgramVersion() {
    // The program file's version resource where it has one, so the boxes show what Windows
    // shows in the file's properties.
    static const std::string version = [] {
        std::string fromFile = ReadVersionResource();
        return fromFile.empty() ? std::string(KP_PROGRAM_VERSION) : fromFile;
    }();
    return version.c_str();
}

} // namespace kp
