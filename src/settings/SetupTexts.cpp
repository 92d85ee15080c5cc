/*
 * Turns the outcome of loading or saving a set-up, and the list of values a board holds
 * differently, into text for the operator. A message begins as a Chinese source text, is looked up
 * in the catalogue under the context SetupFile, and only then has its placeholders filled, so the
 * lookup key never contains a path or a number. The functions keep no state of their own.
 */
#include "settings/SetupTexts.h"

#include "common/Catalogue.h"
#include "pages/TestPage.h"
#include "settings/PrivateProfile.h"

namespace kp {

namespace {

// The context must stay the same as the one named in the KP_TR_NOOP markers below, or marker and
// lookup would part ways.
std::string Words(const char* source) {
    return Translate("SetupFile", source);
}

std::string WithPath(const char* source, const std::string& path) {
    return FillPlaceholders(Words(source), {path});
}

} // namespace

std::string DescribeSetupStatus(SetupStatus status, const std::string& path, int32_t columns,
                                int32_t rows) {
    const std::string cols = std::to_string(columns);
    const std::string rowCount = std::to_string(rows);
    switch (status) {
    case SetupStatus::Ok:
        return {};
    case SetupStatus::CannotOpen:
        return WithPath(KP_TR_NOOP("SetupFile", "无法打开配置文件：%1"), path);
    case SetupStatus::NotAFile:
        return WithPath(KP_TR_NOOP("SetupFile", "不是普通文件（文件夹、管道或设备），未打开：%1"),
                        path);
    case SetupStatus::TooLarge:
        // Both bounds are written out as digits in the text, so changing either constant stops the
        // build here until the text and its translations follow.
        static_assert(kMaxProfileFileBytes == 16 * 1024 * 1024 && kMaxProfileFileLines == 262144,
                      "the message names both bounds");
        return WithPath(
            KP_TR_NOOP("SetupFile",
                       "文件过大（超过 16 MiB 或 262144 行），不是配置文件，未读取：%1"),
            path);
    case SetupStatus::NotASetupFile:
        return WithPath(KP_TR_NOOP("SetupFile", "不是配置文件（缺少 GLOBAL 段），未载入：%1"),
                        path);
    case SetupStatus::BadShape:
        // Three bounds are checked because the sides alone do not decide: COL=5 and ROW=5 are each
        // within 10, yet their 25 cells exceed the 20 pages.
        static_assert(kSetupMaxColumns == 10 && kSetupMaxRows == 10 && kPageCount == 20,
                      "the message names the bounds");
        return FillPlaceholders(
            Words(KP_TR_NOOP("SetupFile", "配置文件的网格尺寸无效（COL=%1，ROW=%2）：COL 和 ROW "
                                          "须在 0 到 10 之间，且 COL×ROW 不超过 20。未载入。")),
            {cols, rowCount});
    case SetupStatus::ShapeTooLarge:
        // The 20 in this text has no assert of its own; the one under BadShape covers it, as it is
        // checked at compile time whichever case runs.
        return FillPlaceholders(
            Words(KP_TR_NOOP("SetupFile", "当前网格 %1×%2 超过 20 页，无法保存。")),
            {cols, rowCount});
    case SetupStatus::ReadOnly:
        return WithPath(KP_TR_NOOP("SetupFile", "配置文件是只读的，未保存：%1"), path);
    case SetupStatus::CannotWrite:
        return WithPath(
            KP_TR_NOOP("SetupFile", "无法写入配置文件（文件夹不可写或磁盘已满），原文件未改动：%1"),
            path);
    case SetupStatus::NotALegacyFile:
        return WithPath(KP_TR_NOOP("SetupFile",
                                   "不是老版本配置文件（没有 offset、baseline、upperlimit、"
                                   "lowerlimit、datarange、channelenable 段），未载入：%1"),
                        path);
    }
    // Each case above returns, so only a value outside the named enumerators gets here.
    return {};
}

std::string DescribeHeldDifferently(const std::vector<HeldDifferently>& list) {
    if (list.empty())
        return {};
    // A message box holds a few lines; the history keeps the whole list.
    constexpr size_t kListed = 10;
    // The count is that of the whole list, not of the lines shown below it.
    std::string text = TranslatePlural(
        "SetupFile",
        KP_TR_N_NOOP("SetupFile",
                     "配置文件中有 %n 个数值超出板卡的范围（板卡只保存 16 位数值的低 16 "
                     "位、屏蔽字节的低 8 位），板卡保存的值与文件不同，检测仍按文件的值判定："),
        static_cast<int>(list.size()));
    // Translated once and filled anew for each entry. A limit of 70000 for CH05 on page 3 fills %1
    // to %5 with 3, PAGE03_THRESHOLDHIGH, CH05, 70000 and 4464.
    const std::string line = Words(KP_TR_NOOP("SetupFile", "第 %1 页 [%2] %3=%4 → 板卡保存 %5"));
    for (size_t i = 0; i < list.size() && i < kListed; ++i) {
        const HeldDifferently& h = list[i];
        text += '\n';
        text += FillPlaceholders(line, {std::to_string(h.page), h.section, h.key,
                                        std::to_string(h.value), std::to_string(h.held)});
    }
    // With 13 entries, ten are listed and this line counts the other 3; with exactly ten it is
    // left out.
    if (list.size() > kListed) {
        text += '\n';
        text += TranslatePlural("SetupFile", KP_TR_N_NOOP("SetupFile", "……另有 %n 个"),
                                static_cast<int>(list.size() - kListed));
    }
    return text;
}

} // namespace kp
