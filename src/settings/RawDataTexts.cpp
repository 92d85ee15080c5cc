#include "settings/RawDataTexts.h"

#include "common/Utf8Path.h"
#include "settings/RawDataFile.h"

namespace kp {

std::string RawDataFailureText(RawDataResult result, const std::filesystem::path& base) {
    switch (result) {
    case RawDataResult::Ok:
        return {};
    case RawDataResult::FolderNotCreated:
        return FillPlaceholders(
            Translate("RawDataFile", KP_TR_NOOP("RawDataFile", "无法创建文件夹 %1，读数未保存")),
            {PathToUtf8(RawDataFolder(base))});
    case RawDataResult::FileNotWritten:
        return FillPlaceholders(
            Translate("RawDataFile", KP_TR_NOOP("RawDataFile", "无法写入文件 %1，读数未保存")),
            {PathToUtf8(RawDataPath(base))});
    case RawDataResult::FileMissing:
        return Translate("RawDataFile", kFileMissingText);
    }
    return {};
}

std::string RawDataReloadQuestion() {
    return Translate("RawDataFile", kReloadQuestion);
}

} // namespace kp
