#pragma once

#include "board/hiddata.h"
#include "common/Limits.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace kp {

constexpr int kBoardChannels = kChannels;

// The report format both boards share: a command report (01 29 code), data reports built
// in place on the previous report, answers with fields at fixed positions. Positions are
// report byte indices (byte 0 is the report id).
namespace boardreport {

using ReportBuffer = std::array<uint8_t, kReportSize>;

// Zero-filled, bytes 1..3 = 0x01 0x29 code.
ReportBuffer CommandHeader(uint8_t code);
// Bytes 1..64 all = page (byte 0 stays 0).
ReportBuffer FullPageReport(uint8_t page);
// Bytes 1..3 = page, the rest zero.
ReportBuffer ShortPageReport(uint8_t page);

// 16-bit fields travel high byte first; only live values come low byte first.
void PutWord(ReportBuffer& report, int pos, uint16_t value);
uint16_t GetWord(const ReportBuffer& answer, int pos);
std::array<uint16_t, kBoardChannels> GetWords(const ReportBuffer& answer);
std::array<uint16_t, kBoardChannels> GetLiveWords(const ReportBuffer& answer);
// Values from byte 1 on, high byte first; count is clamped to 0..32.
void PutWords(ReportBuffer& report, const uint16_t* values, int count);
// count bytes from byte 1 on, clamped to 0..32.
void PutMask(ReportBuffer& report, const uint8_t* bytes, int count);
std::array<uint8_t, kBoardChannels> GetMask(const ReportBuffer& answer);

// A text field ends at its first zero byte or at its end.
std::string GetText(const ReportBuffer& answer, int pos, int width);
// Copies length bytes of text to pos, clamped to 0..width and to the text's size; bytes
// after them keep their values.
void PutText(ReportBuffer& report, int pos, std::string_view text, int length, int width);

// One command on a board: under its BoardLock, drops stale input, sends the reports in
// order and, when asked, reads one answer. Returns a copy of the receive buffer's report;
// *answered (when given) says whether that is a new answer or what the buffer still held.
ReportBuffer Exchange(hiddata& board, std::initializer_list<ReportBuffer> reports, bool readAnswer,
                      bool* answered = nullptr);

} // namespace boardreport

} // namespace kp
