// Feeds arbitrary bytes to the board classes and the station as the answers of a board.
// The boards' firmware models sit on the simulated bus behind a layer that rewrites, repeats
// or adds to their answers as the input says; the real board classes then run every read
// command of both boards, and the station identifies the boards, reads their settings and
// runs acquisition steps over them.
//
// Input: byte 0 chooses the boards (bit 0 single-station, bit 1 four-station, bit 2 the
// four-station board's second identity, bits 3..4 extra acquisition steps), byte 1 a board
// page for the page reads, then one control byte per report the PC writes, in order, each
// followed by n = (control >> 2) + 1 payload bytes in modes 1 and 2: bits 0..1 = 0 the
// model's answers as they are, 1 their first n payload bytes replaced, 2 an extra answer of
// the n bytes over the written report ahead of them, 3 the answers sent twice. An exhausted
// input leaves the model's answers alone, so the two header bytes alone replay a real board.
// No answer is ever dropped: a lost answer costs a 200 ms time-out and only makes the reader
// parse the report before it, which rewritten answers already give it.
// Besides crashes it stops when a parsed field breaks its width or the station's pages and
// grid leave their ranges.
#include "board/BoardIdentities.h"
#include "board/hiddata_quadrel5.h"
#include "board/hiddata_simple_runoff.h"
#include "grid/GridModel.h"
#include "sim/DeviceFirmware.h"
#include "sim/QuadStationFirmware.h"
#include "sim/SimulatedBus.h"
#include "sim/SingleStationFirmware.h"
#include "station/AboutInfo.h"
#include "station/Station.h"

#include <algorithm>
#include <array>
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

// The fuzzer's bytes, shared by both boards in the order the PC writes to them.
class AnswerStream {
public:
    AnswerStream(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    bool Empty() const { return m_pos >= m_size; }
    uint8_t Next() { return Empty() ? 0 : m_data[m_pos++]; }
    void Take(uint8_t* out, size_t count) {
        const size_t n = std::min(count, m_size - m_pos);
        std::copy_n(m_data + m_pos, n, out);
        m_pos += n;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// A board's own firmware model whose answers the input rewrites.
class RewritingFirmware : public DeviceFirmware {
public:
    RewritingFirmware(std::shared_ptr<DeviceFirmware> model, AnswerStream& stream)
        : m_model(std::move(model)), m_stream(stream) {}

    void OnOutputReport(const Report& report, std::vector<Report>& answers) override {
        std::vector<Report> own;
        m_model->OnOutputReport(report, own);
        if (m_stream.Empty()) {
            answers.insert(answers.end(), own.begin(), own.end());
            return;
        }
        const uint8_t control = m_stream.Next();
        const int mode = control & 3;
        // The payload is taken whatever the model answered, so a control byte keeps its
        // place in the input when the model's behaviour changes.
        std::array<uint8_t, kReportSize - 1> bytes{};
        const size_t n = mode == 1 || mode == 2 ? static_cast<size_t>(control >> 2) + 1 : 0;
        m_stream.Take(bytes.data(), n);
        if (mode == 1) {
            for (Report& answer : own)
                std::copy_n(bytes.begin(), n, answer.begin() + 1);
        } else if (mode == 2) {
            Report extra = report;
            extra[0] = 0;
            std::copy_n(bytes.begin(), n, extra.begin() + 1);
            answers.push_back(extra);
        } else if (mode == 3) {
            answers.insert(answers.end(), own.begin(), own.end());
        }
        answers.insert(answers.end(), own.begin(), own.end());
    }

private:
    std::shared_ptr<DeviceFirmware> m_model;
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

bool SameSettings(const TestPage& page, const BoardSettings& board) {
    for (size_t ch = 0; ch < static_cast<size_t>(kChannels); ++ch) {
        if (page.refData[ch] != board.refData[ch] ||
            page.thresholdHigh[ch] != board.thresholdHigh[ch] ||
            page.thresholdLow[ch] != board.thresholdLow[ch] || page.mask[ch] != board.mask[ch])
            return false;
    }
    return page.rangeMax == board.rangeMax && page.rangeMin == board.rangeMin;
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
    std::shared_ptr<SingleStationFirmware> single;
    std::shared_ptr<QuadStationFirmware> quad;
    if (boards & 1) {
        single = std::make_shared<SingleStationFirmware>(DemoSingleBoardConfig(1));
        bus.AddDevice(Spec(*SingleStationIdentity(SingleFamily::Demo, 0),
                           std::make_shared<RewritingFirmware>(single, stream)));
    }
    if (boards & 2) {
        quad = std::make_shared<QuadStationFirmware>(DemoQuadBoardConfig(2));
        const BoardIdentity id = (boards & 4) ? QuadVersion2Identity() : QuadDomainIdentity();
        bus.AddDevice(Spec(id, std::make_shared<RewritingFirmware>(quad, stream)));
    }

    Station station(bus, SupervisionTiming{0ms, 0ms});
    GridModel& grid = station.Grid();
    // A stopped station starts no worker threads, so its steps run here one after the
    // other and every input replays the same way.
    station.Stop();
    station.Initialise();
    station.SuperviseStep(); // identifies the boards and reads the settings of the one found
    const int steps = 1 + ((boards >> 3) & 3);
    for (int s = 0; s < steps; ++s)
        station.AcquireStep(); // judges the grid as well
    // The four-station settings read also runs when the single-station board took the grid;
    // the single-station one comes last, as page 0 is both boards' page.
    if (quad)
        station.ReadQuadBoardSettings();
    if (single)
        station.ReadSingleBoardSettings();

    // Both board objects exist whether or not a board answered: every command runs on each.
    const SettingsTarget both = station.MakeSettingsTarget(true, true);
    ReadEverySingleCommand(*both.singleBoard);
    ReadEveryQuadCommand(*both.quadBoard, page);
    ReadEveryQuadCommand(*both.quadBoard, 2);

    Check(station.SingleStatus() == ((boards & 1) ? 0 : 1));
    Check(station.QuadStatus() == ((boards & 2) ? 0 : 1));
    Check(station.RunningThreads() == 0);
    for (int p = 0; p < kPageCount; ++p)
        CheckPage(station.Pages()[p]);
    Check(station.Pages().nextStationPage < TestPageTable::kStationCycle);

    // Answers left as the models gave them: the pages hold exactly the boards' settings.
    if (size == 2) {
        if (quad) {
            for (int p = single ? 1 : 0; p < 4; ++p)
                Check(
                    SameSettings(station.Pages()[p], quad->Settings(static_cast<uint8_t>(p + 2))));
        }
        if (single)
            Check(SameSettings(station.Pages()[0], single->Settings()));
    }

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
