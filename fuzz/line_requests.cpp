// Feeds any bytes to the line server's own half of a connection: the stream cut into frames
// as it arrives in pieces, each frame's request decided, each served read taken from a
// register image filled from a made-up judgement. Nothing may reach outside the buffer or
// the image, a served request must lie inside the map, and a frame must never be longer than
// the buffer that holds it.
#include "line/LineAddress.h"
#include "line/LineMap.h"
#include "line/LineRequest.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

void Require(bool condition) {
    if (!condition)
        std::abort();
}

// The judgement a fuzzed image is filled from: shape and counts straight from the input, so
// values outside the grid's limits come too.
void FillImage(kp::LineImage& image, const uint8_t* data, size_t size) {
    auto verdict = std::make_unique<kp::GridEvaluation>();
    auto pages = std::make_unique<kp::TestPageTable>();
    kp::LineFigures figures;
    kp::LineUnits units;
    for (size_t i = 0; i < units.outcome.size() && size > 0; ++i) {
        units.outcome[i] = data[i % size];
        units.completed[i] = static_cast<uint16_t>(data[(i + 1) % size] * 257u);
        units.state[i] = data[(i + 2) % size];
    }
    units.batches = size > 0 ? data[0] : 0;
    if (size > 4 && (data[4] & 1) != 0)
        figures.units = &units;
    if (size >= 4) {
        verdict->columns = static_cast<int8_t>(data[0]);
        verdict->rows = static_cast<int8_t>(data[1]);
        verdict->failCount = static_cast<int8_t>(data[2]) * 1000;
        figures.stepsPerSecond = static_cast<int8_t>(data[3]) * 100000;
    }
    for (size_t i = 0; i < static_cast<size_t>(kp::GridEvaluation::kMaxCells); ++i) {
        const uint8_t b = size > 0 ? data[i % size] : 0;
        verdict->results[i] = static_cast<kp::CellResult>(b % 3);
        verdict->failingChannels[i] = b * 0x01010101u;
        verdict->passMarks[i] = ~verdict->failingChannels[i];
    }
    for (int p = 0; p < kp::kPageCount; ++p)
        for (int ch = 0; ch < kp::kChannels; ++ch)
            (*pages)[p].liveValue[static_cast<size_t>(ch)] =
                size > 0 ? static_cast<int32_t>(data[(p * 32 + ch) % size]) * 600 - 20000 : 0;
    kp::FillLineImage(image, kp::kLineRegisterCount, *verdict, *pages, figures);
    Require(image[kp::kLineVersion] == kp::kLineMapVersion);
    Require(image[kp::kLineColumns] <= 10 && image[kp::kLineRows] <= 10);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    // First byte: whether control is allowed, whether coil 1 is served (unit mode) and how the
    // stream is cut into arrivals.
    const bool control = (data[0] & 1) != 0;
    const int coils = (data[0] & 2) != 0 ? kp::kLineCoilsWithUnits : kp::kLineCoilsWithoutUnits;
    const size_t piece = 1 + (data[0] >> 2) % 64;
    ++data;
    --size;

    auto image = std::make_unique<kp::LineImage>();
    FillImage(*image, data, size);

    kp::LineFrameBuffer buffer;
    size_t at = 0;
    while (at < size) {
        const size_t n = std::min({piece, size - at, buffer.SpaceSize()});
        if (n == 0)
            break; // full: the server would have answered or closed before reading more
        std::memcpy(buffer.Space(), data + at, n);
        buffer.Received(n);
        at += n;
        const uint8_t* frame = nullptr;
        size_t length = 0;
        kp::LineFrameStatus status;
        while ((status = buffer.Next(frame, length)) == kp::LineFrameStatus::Complete) {
            Require(length >= kp::kLineHeaderLength + 1 && length <= kp::kLineMaxFrame);
            const kp::LineDecision d = kp::DecideLineRequest(
                frame + kp::kLineHeaderLength, length - kp::kLineHeaderLength, control, coils);
            switch (d.action) {
            case kp::LineAction::Exception:
                Require(d.exception >= 1 && d.exception <= 3);
                break;
            case kp::LineAction::ReadRegisters: {
                Require(d.count >= 1 && d.count <= 125);
                Require(d.address + d.count <= kp::kLineRegisterCount);
                uint32_t sum = 0;
                for (int r = d.address; r < d.address + d.count; ++r)
                    sum += (*image)[static_cast<size_t>(r)];
                (void)sum;
                break;
            }
            case kp::LineAction::ReadCoils:
                Require(d.count >= 1 && d.address + d.count <= coils);
                break;
            case kp::LineAction::WriteCoil:
                Require(control && d.count >= 1 && d.address + d.count <= coils);
                Require((d.coilsOn >> (d.address + d.count)) == 0);
                break;
            }
            buffer.Consume(length);
        }
        if (status == kp::LineFrameStatus::Broken)
            break; // the server closes the connection here
    }

    // The same bytes as a --modbus argument.
    std::string error;
    const std::string text(reinterpret_cast<const char*>(data), std::min<size_t>(size, 64));
    if (const auto address = kp::ParseLineAddress(text, error))
        Require(!address->host.empty() && error.empty());
    else
        Require(!error.empty());
    return 0;
}
