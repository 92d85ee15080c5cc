/*
 * Builds and decodes the 65-byte reports and runs one locked command exchange on a board. A caller
 * fills a ReportBuffer with the header, page and Put helpers, hands the reports to Exchange in
 * sending order, and decodes the returned copy with a Get helper. The helpers keep no state; the
 * receive buffer and the lock belong to the board object.
 */
#include "board/BoardReport.h"

#include <algorithm>

namespace kp {

namespace boardreport {

namespace {

int Clamp(int value, int low, int high) {
    return std::min(std::max(value, low), high);
}

} // namespace

ReportBuffer CommandHeader(uint8_t code) {
    ReportBuffer report{};
    report[1] = 0x01;
    report[2] = 0x29;
    report[3] = code;
    return report;
}

ReportBuffer FullPageReport(uint8_t page) {
    // Left uninitialised because fill sets all 65 bytes; byte 0 must then be put back to 0, the
    // report id.
    ReportBuffer report;
    report.fill(page);
    report[0] = 0;
    return report;
}

ReportBuffer ShortPageReport(uint8_t page) {
    ReportBuffer report{};
    report[1] = report[2] = report[3] = page;
    return report;
}

void PutWord(ReportBuffer& report, int pos, uint16_t value) {
    // 0x1234 at position 1 gives byte 1 = 0x12 and byte 2 = 0x34. The caller keeps pos in 0..63,
    // since pos + 1 is used too.
    report[static_cast<size_t>(pos)] = static_cast<uint8_t>(value >> 8);
    report[static_cast<size_t>(pos) + 1] = static_cast<uint8_t>(value & 0xFF);
}

uint16_t GetWord(const ReportBuffer& answer, int pos) {
    const auto p = static_cast<size_t>(pos);
    return static_cast<uint16_t>(answer[p] * 256 + answer[p + 1]);
}

std::array<uint16_t, kBoardChannels> GetWords(const ReportBuffer& answer) {
    std::array<uint16_t, kBoardChannels> values{};
    for (int i = 0; i < kBoardChannels; ++i) {
        // Channel 0 sits in bytes 1 and 2, channel 31 in bytes 63 and 64, so 32 words fill the
        // payload exactly.
        values[static_cast<size_t>(i)] = GetWord(answer, 1 + 2 * i);
    }
    return values;
}

std::array<uint16_t, kBoardChannels> GetLiveWords(const ReportBuffer& answer) {
    std::array<uint16_t, kBoardChannels> values{};
    for (size_t i = 0; i < values.size(); ++i) {
        // Low byte first here: bytes 0x34 0x12 decode to 0x1234, where GetWord would give 0x3412.
        values[i] = static_cast<uint16_t>(answer[1 + 2 * i] + 256 * answer[2 + 2 * i]);
    }
    return values;
}

void PutWords(ReportBuffer& report, const uint16_t* values, int count) {
    // A null pointer counts as no values, leaving the report unchanged. The array must hold at
    // least the clamped count.
    count = values ? Clamp(count, 0, kBoardChannels) : 0;
    for (int i = 0; i < count; ++i) {
        PutWord(report, 1 + 2 * i, values[i]);
    }
}

void PutMask(ReportBuffer& report, const uint8_t* bytes, int count) {
    count = bytes ? Clamp(count, 0, kBoardChannels) : 0;
    std::copy_n(bytes, count, report.begin() + 1);
}

std::array<uint8_t, kBoardChannels> GetMask(const ReportBuffer& answer) {
    std::array<uint8_t, kBoardChannels> mask{};
    std::copy_n(answer.begin() + 1, kBoardChannels, mask.begin());
    return mask;
}

std::string GetText(const ReportBuffer& answer, int pos, int width) {
    // The caller keeps pos + width within 65; nothing here checks it.
    const auto first = answer.begin() + pos;
    const auto last = first + width;
    return std::string(first, std::find(first, last, uint8_t{0}));
}

void PutText(ReportBuffer& report, int pos, std::string_view text, int length, int width) {
    // The smallest limit wins: length 20, width 16 and a 5-byte text copy 5 bytes.
    const int count = std::min(Clamp(length, 0, width), static_cast<int>(text.size()));
    std::copy_n(text.begin(), count, report.begin() + pos);
}

ReportBuffer Exchange(hiddata& board, std::initializer_list<ReportBuffer> reports, bool readAnswer,
                      bool* answered) {
    ScopedLock lock(board.BoardLock());
    // Must come before the first write; afterwards it could drop the answer to this very command.
    board.DiscardQueuedInput();
    for (const ReportBuffer& report : reports) {
        board.WriteReport(report.data());
    }
    ReportBuffer answer{};
    if (readAnswer) {
        const uint8_t* received = board.ReadReport();
        // ReadReport returns a pointer into the board's own buffer, which the next answer
        // overwrites, so the copy is made while the lock is held.
        std::copy_n(received, kReportSize, answer.begin());
    }
    if (answered != nullptr)
        *answered = readAnswer && board.LastReadFresh();
    return answer;
}

} // namespace boardreport

} // namespace kp
