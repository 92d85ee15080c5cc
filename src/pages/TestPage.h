#pragma once

#include "common/Limits.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace kp {

// Channel mode bytes shared by pages, grid cells, the baseline dialog and the boards.
// Any non-zero value keeps a channel out of the judgement.
enum : uint8_t { MaskOn = 0, MaskOff = 1, MaskOffShown = 2 };

// Everything the station knows about one tested unit.
struct TestPage {
    std::array<int32_t, kChannels> thresholdHigh{};
    std::array<int32_t, kChannels> thresholdLow{};
    std::array<uint8_t, kChannels> mask{};
    std::array<int32_t, kChannels> liveValue{};
    std::array<int32_t, kChannels> refData{};
    int32_t rangeMax = 0;
    int32_t rangeMin = 0;
    uint8_t offsetType = 0;
    float offsetPercent = 0.0f;
    int32_t offsetUpper = 0;
    int32_t offsetLower = 0;

    // The values every page starts the run with: limits 1100/500, every channel off,
    // reference 700, range 10..1500, limits derived by 10 %.
    void SetDefaults();
};

// Board values travel as unsigned 16-bit numbers and are kept zero-extended, so a board's
// 0xFFFF is 65535 here, never -1; writes back to a board send the low 16 bits.
constexpr int32_t ZeroExtend16(uint16_t v) {
    return static_cast<int32_t>(v);
}
constexpr uint16_t Low16(int32_t v) {
    return static_cast<uint16_t>(static_cast<uint32_t>(v) & 0xFFFFu);
}

// A page's settings as a board stores them: 16-bit values, one mode byte per channel.
struct BoardPageSettings {
    std::array<uint16_t, kChannels> refData{};
    std::array<uint16_t, kChannels> thresholdHigh{};
    std::array<uint16_t, kChannels> thresholdLow{};
    std::array<uint8_t, kChannels> mask{};
    uint16_t rangeMax = 0;
    uint16_t rangeMin = 0;

    // What a board is sent of a page: the low 16 bits of each value.
    static BoardPageSettings FromPage(const TestPage& page) {
        BoardPageSettings s;
        for (size_t ch = 0; ch < kChannels; ++ch) {
            s.refData[ch] = Low16(page.refData[ch]);
            s.thresholdHigh[ch] = Low16(page.thresholdHigh[ch]);
            s.thresholdLow[ch] = Low16(page.thresholdLow[ch]);
        }
        s.mask = page.mask;
        s.rangeMax = Low16(page.rangeMax);
        s.rangeMin = Low16(page.rangeMin);
        return s;
    }
};

// The grid cell in row r, column c shows page r * columns + c.
constexpr int PageIndex(int row, int column, int columns) {
    return row * columns + column;
}

// The 20 pages of the station plus the counter of the four-station acquisition.
// The station owns one instance; it starts all zero, as before the main window's
// initialisation gives it its defaults.
class TestPageTable {
public:
    static constexpr int kFirstQuadBoardPage = 2; // table page p <-> four-station board page p + 2
    static constexpr int kStationCycle = 5;       // counter runs 0..4: board pages 2..6

    TestPage& operator[](int page) { return m_pages[static_cast<size_t>(page)]; }
    const TestPage& operator[](int page) const { return m_pages[static_cast<size_t>(page)]; }

    static constexpr int size() { return kPageCount; }
    static constexpr bool IsValidPage(int page) { return page >= 0 && page < kPageCount; }

    void SetDefaults();

    // Table page the next four-station acquisition step fills.
    uint8_t nextStationPage = 0;
    // Moves the counter on after page p was filled: 0,1,2,3,4,0,...
    void AdvanceStationPage();

private:
    std::array<TestPage, kPageCount> m_pages{};
};

} // namespace kp
