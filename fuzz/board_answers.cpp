// Feeds arbitrary bytes to the board classes and the station as the answers of a board.
// A firmware of our own sits on the simulated bus in place of the boards' models and answers
// every report the PC writes from the input; the real board classes then run every read
// command of both boards, and the station reads the boards' settings, identifies the boards
// and runs acquisition steps over them.
//
// Input: byte 0 chooses the boards (bit 0 single-station, bit 1 four-station, bit 2 the
// four-station board's second identity, bits 3..4 extra acquisition steps), byte 1 a board
// page for the page reads, then the answer stream. Each answer takes one control byte:
// bits 0..5 = payload bytes that follow minus 1, bit 6 = build on zeros instead of on the
// report just written, bit 7 = another answer follows. An exhausted stream echoes.
// Besides crashes it stops when a parsed field breaks its width or the station's pages and
// grid leave their ranges.
#include "app/Station.h"
#include "board/BoardIdentities.h"
#include "board/hiddata_quadrel5.h"
#include "board/hiddata_simple_runoff.h"
#include "grid/GridModel.h"
#include "settings/AboutInfo.h"
#include "sim/DeviceFirmware.h"
#include "sim/SimulatedBus.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace kp;

void Check(bool ok) {
    if (!ok)
        std::abort();
}

// The fuzzer's bytes, shared by both boards' firmware in the order the PC writes to them.
class AnswerStream {
public:
    AnswerStream(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    bool Empty() const { return m_pos >= m_size; }
    uint8_t Next() { return Empty() ? 0 : m_data[m_pos++]; }
    size_t Take(uint8_t* out, size_t count) {
        const size_t n = std::min(count, m_size - std::min(m_pos, m_size));
        std::copy_n(m_data + m_pos, n, out);
        m_pos += n;
        return n;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// Answers every output report with one or more reports taken from the stream. Each report
// gets at least one answer: a report without one would cost the reader its 200 ms time-out
// and starve the fuzzer, and the time-out path is the transport tests' business.
class StreamFirmware : public DeviceFirmware {
public:
    explicit StreamFirmware(AnswerStream& stream) : m_stream(stream) {}

    void OnOutputReport(const Report& report, std::vector<Report>& answers) override {
        // A bounded number of answers per report, so a long run of set bits cannot flood the
        // queue past what one discard drops.
        for (int n = 0; n < 4; ++n) {
            if (m_stream.Empty()) {
                Report echo = report;
                echo[0] = 0;
                answers.push_back(echo);
                return;
            }
            const uint8_t control = m_stream.Next();
            Report answer{};
            if ((control & 0x40) == 0)
                answer = report;
            answer[0] = 0;
            m_stream.Take(answer.data() + 1, static_cast<size_t>(control & 0x3F) + 1);
            answers.push_back(answer);
            if ((control & 0x80) == 0)
                return;
        }
    }

private:
    AnswerStream& m_stream;
};

std::u16string Wide(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

SimDeviceSpec Spec(const BoardIdentity& id, std::shared_ptr<DeviceFirmware> firmware) {
    return {id.vendorId,      id.productId,        Wide(id.manufacturer),
            Wide(id.product), std::move(firmware), true};
}

void CheckText(const std::string& text, size_t width) {
    Check(text.size() <= width);
    Check(text.find('\0') == std::string::npos);
}

void CheckPage(const TestPage& page) {
    for (int ch = 0; ch < kChannels; ++ch) {
        const auto i = static_cast<size_t>(ch);
        for (int32_t v :
             {page.refData[i], page.thresholdHigh[i], page.thresholdLow[i], page.liveValue[i]})
            Check(v >= 0 && v <= 0xFFFF);
    }
    Check(page.rangeMax >= 0 && page.rangeMax <= 0xFFFF);
    Check(page.rangeMin >= 0 && page.rangeMin <= 0xFFFF);
}

void ReadEverySingleCommand(hiddata_simple_runoff& board) {
    (void)board.ReadLiveValues();
    (void)board.ReadRefData();
    (void)board.ReadThresholdHigh();
    (void)board.ReadThresholdLow();
    (void)board.ReadMask();
    (void)board.ReadRangeMax();
    (void)board.ReadRangeMin();
    CheckText(board.ReadSerialNumber(), 16);
    CheckText(board.ReadDeviceId(), 16);
    CheckText(board.ReadLcdLogo(), 16);
    CheckText(board.ReadLogoKey(), 16);
    CheckText(board.ReadFirmwareAuthor(), 8);
    (void)board.ReadFirmwareVersion();
    (void)board.ReadFirmwareYear();
    (void)board.ReadFirmwareMonth();
    (void)board.ReadFirmwareDay();
    (void)board.ReadOfflineChannelDisplay();
    (void)board.ReadDeviceVariant();
    (void)board.ReadResultOutput();

    // The About box's reader, with and without the station's logo key.
    const SingleAboutInfo info = ReadSingleAboutInfo(board, "");
    CheckText(info.pictureKey, 16);
    CheckText(info.serialNumber, 16);
    (void)ReadSingleAboutInfo(board, "ODM");
}

void ReadEveryQuadCommand(hiddata_quadrel5& board, uint8_t page) {
    (void)board.ReadLiveValues(page);
    (void)board.ReadRefData(page);
    (void)board.ReadThresholdHigh(page);
    (void)board.ReadThresholdLow(page);
    (void)board.ReadMask(page);
    (void)board.ReadRangeMax(page);
    (void)board.ReadRangeMin(page);
    CheckText(board.ReadLogoKey(), 16);
    CheckText(board.ReadDeviceId(), 16);
    CheckText(board.ReadLcdLogo(), 16);
    CheckText(board.ReadFirmwareAuthor(), 8);
    (void)board.ReadFirmwareVersion();
    (void)board.ReadFirmwareYear();
    (void)board.ReadFirmwareMonth();
    (void)board.ReadFirmwareDay();
    (void)board.ReadOfflineChannelDisplay();
    (void)board.ReadDeviceVariant();
    (void)board.ReadResultOutput();

    const QuadAboutInfo info = ReadQuadAboutInfo(board);
    CheckText(info.pictureKey, 16);
    CheckText(info.deviceId, 16);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace std::chrono_literals;
    if (size < 2)
        return 0;
    const uint8_t boards = data[0];
    const uint8_t page = data[1];
    AnswerStream stream(data + 2, size - 2);

    SimulatedBus bus;
    if (boards & 1) {
        bus.AddDevice(Spec(*SingleStationIdentity(SingleFamily::Demo, 0),
                           std::make_shared<StreamFirmware>(stream)));
    }
    if (boards & 2) {
        const BoardIdentity id = (boards & 4) ? QuadVersion2Identity() : QuadDomainIdentity();
        bus.AddDevice(Spec(id, std::make_shared<StreamFirmware>(stream)));
    }

    GridModel grid;
    Station station(bus, grid, SupervisionTiming{0ms, 0ms});
    // A stopped station starts no worker threads, so its steps run here one after the
    // other and every input replays the same way.
    station.Stop();
    station.Initialise();
    station.SuperviseStep(); // identifies the boards and reads the settings of the one found
    const int steps = 1 + ((boards >> 3) & 3);
    for (int s = 0; s < steps; ++s) {
        station.AcquireStep();
        grid.Evaluate();
    }
    // The four-station settings read also runs when the single-station board took the grid.
    station.ReadQuadBoardSettings();
    station.ReadSingleBoardSettings();

    ReadEverySingleCommand(station.SingleBoard());
    ReadEveryQuadCommand(station.QuadBoard(), page);
    ReadEveryQuadCommand(station.QuadBoard(), 2);

    Check(station.SingleStatus() == ((boards & 1) ? 0 : 1));
    Check(station.QuadStatus() == ((boards & 2) ? 0 : 1));
    Check(station.RunningThreads() == 0);
    for (int p = 0; p < kPageCount; ++p)
        CheckPage(station.Pages()[p]);
    Check(station.Pages().nextStationPage < TestPageTable::kStationCycle);

    const int32_t columns = grid.GetColumnCount();
    const int32_t rows = grid.GetRowCount();
    Check(columns >= 0 && columns <= GridModel::kMaxColumns);
    Check(rows >= 0 && rows <= GridModel::kMaxRows);
    const int32_t failing = grid.GetOverallResult();
    Check(failing >= 0 && failing <= columns * rows);
    auto snapshot = std::make_unique<GridSnapshot>();
    grid.Snapshot(*snapshot);
    for (int i = 0; i < columns * rows; ++i) {
        const CellResult r = snapshot->results[static_cast<size_t>(i)];
        Check(r == CellPass || r == CellFail || r == CellLoad);
    }
    return 0;
}
