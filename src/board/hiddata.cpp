/*
 * Finds a board by ids and texts, holds its one handle and moves single reports through it,
 * tracing those that went through. OpenDevice replaces the handle by way of FindDevice;
 * WriteReport and ReadOne drop it on an error, after which writes do nothing and reads fail until
 * the next OpenDevice. Both ReadReport and DiscardQueuedInput go through ReadOne, but only
 * ReadReport touches the receive buffer, and only for a full report. Callers therefore have to ask
 * LastReadFresh whether the buffer holds a new answer.
 */
#include "board/hiddata.h"

#include "board/ReportTrace.h"

#include <algorithm>
#include <optional>
#include <string_view>

namespace kp {

namespace {

// The expected texts are C strings on the board side: a zero byte ends them.
std::string_view UpToZero(const std::string& text) {
    // The view ends at the first zero byte and points into the argument, which has to outlive it;
    // FindDevice's parameters do.
    return std::string_view(text.c_str());
}

// A text the device could not report matches nothing and marks the search strings-unreadable.
bool TextMatches(const std::optional<std::u16string>& text, std::string_view wanted,
                 hiddata::SearchStatus& status) {
    if (!text) {
        status = hiddata::SearchStatus::StringsUnreadable;
        return false;
    }
    return hiddata::ToNarrowText(*text) == wanted;
}

} // namespace

hiddata::hiddata(HidBus& bus, std::string boardName)
    : m_bus(bus), m_boardName(std::move(boardName)) {}

hiddata::~hiddata() = default;

std::string hiddata::ToNarrowText(const std::u16string& text) {
    std::string narrow;
    narrow.reserve(text.size());
    for (const char16_t unit : text) {
        if (unit == 0) {
            break;
        }
        // U+00E9 becomes the byte E9, while U+20AC becomes '?'.
        narrow.push_back(unit < 256 ? static_cast<char>(static_cast<unsigned char>(unit)) : '?');
    }
    return narrow;
}

hiddata::DeviceSearch hiddata::FindDevice(HidBus& bus, uint16_t productId, uint16_t vendorId,
                                          const std::string& manufacturer,
                                          const std::string& product) {
    const std::string_view wantedManufacturer = UpToZero(manufacturer);
    const std::string_view wantedProduct = UpToZero(product);

    DeviceSearch search;
    for (const HidDeviceInfo& info : bus.Enumerate(vendorId, productId)) {
        // Compared again here, so a bus that returns a wider list, as hidapi does for an id of 0,
        // cannot bring in a device with other ids.
        if (info.vendorId != vendorId || info.productId != productId) {
            continue;
        }
        // Each device with matching ids replaces the verdict of the one before. An unreadable
        // device followed by one with other texts ends as NotFound; followed by a matching one
        // that cannot be opened, it stays StringsUnreadable.
        const SearchStatus before = search.status;
        search.status = SearchStatus::NotFound;

        // The product is looked at only when the manufacturer matches, so a foreign manufacturer
        // with an unreadable product still counts as NotFound.
        if (!TextMatches(info.manufacturer, wantedManufacturer, search.status) ||
            !TextMatches(info.product, wantedProduct, search.status)) {
            continue;
        }

        std::unique_ptr<HidDevice> device = bus.Open(info.path);
        if (!device) {
            // Held exclusively elsewhere: as if this device had never been looked at.
            search.status = before;
            continue;
        }
        search.status = SearchStatus::Opened;
        search.device = std::move(device);
        break;
    }
    return search;
}

int32_t hiddata::OpenDevice(uint16_t productId, uint16_t vendorId, const std::string& manufacturer,
                            const std::string& product) {
    // Released before the search, so a board never holds two handles to its device.
    m_device.reset();
    DeviceSearch search = FindDevice(m_bus, productId, vendorId, manufacturer, product);
    // Null unless the search ended as Opened, so a failed search leaves no handle.
    m_device = std::move(search.device);
    const bool opened = search.status == SearchStatus::Opened;
    m_openedManufacturer = opened ? manufacturer : std::string();
    m_openedProduct = opened ? product : std::string();
    return opened ? 0 : 1;
}

void hiddata::WriteReport(const uint8_t report[kReportSize]) {
    if (!m_device) {
        return;
    }
    if (m_device->Write(report) < 0) {
        m_device.reset();
        return;
    }
    // Reached only after a successful write, so the trace shows no report that failed to go out.
    TraceReport(false, report);
}

int hiddata::ReadOne(std::array<uint8_t, kReportSize>& incoming, int timeoutMs) {
    if (!m_device) {
        return -1;
    }
    // Zeroed first, so bytes that a short report does not bring are not leftovers from the stack.
    incoming.fill(0);
    const int result = m_device->Read(incoming.data(), timeoutMs);
    if (result < 0) {
        m_device.reset();
        return -1;
    }
    if (result > 0) {
        incoming[0] = 0;
        TraceReport(true, incoming.data(), std::min(result, kPayloadSize));
    }
    return result;
}

const uint8_t* hiddata::ReadReport() {
    std::array<uint8_t, kReportSize> incoming;
    // A report shorter than the board's 64 bytes is no answer: zeros in place of what never
    // came would be taken for values, limits or a mask.
    m_lastReadFresh = ReadOne(incoming, kReadTimeoutMs) >= kPayloadSize;
    if (m_lastReadFresh) {
        // Fills only the first 65 bytes of the larger buffer. The returned pointer refers to that
        // same buffer, so the next full report overwrites what an earlier caller was given.
        std::copy(incoming.begin(), incoming.end(), m_receive.begin());
    }
    return m_receive.data();
}

void hiddata::DiscardQueuedInput() {
    std::array<uint8_t, kReportSize> incoming;
    for (int i = 0; i < kMaxDiscardedReports; ++i) {
        // A zero time-out takes only what is already queued. Short reports count as input and are
        // dropped too; an empty queue, an error or a missing handle ends the loop.
        if (ReadOne(incoming, 0) <= 0) {
            break;
        }
    }
}

bool hiddata::IsOpen() const {
    return m_device != nullptr;
}

void hiddata::TraceReport(bool incoming, const uint8_t report[kReportSize], int payload) {
    // Loaded once, so the null check and the call see the same pointer. The acquire pairs with the
    // release in SetTrace, which makes the trace's construction visible to this thread.
    if (ReportTrace* trace = m_trace.load(std::memory_order_acquire)) {
        trace->Record(m_boardName,
                      incoming ? ReportTrace::Direction::In : ReportTrace::Direction::Out, report,
                      payload);
    }
}

} // namespace kp
