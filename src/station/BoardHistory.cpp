#include "station/BoardHistory.h"

#include "board/hiddata_quadrel5.h"
#include "board/hiddata_simple_runoff.h"
#include "history/EventSink.h"
#include "station/AboutInfo.h"
#include "station/BoardIdentification.h"

namespace kp {

namespace {

void Send(EventSink& sink, EventKind kind, int64_t timeMs, std::string data) {
    HistoryEvent event;
    event.timeMs = timeMs;
    event.kind = kind;
    event.data = std::move(data);
    sink.Record(std::move(event));
}

// A board that answers with an empty text has none to record.
void AddText(JsonObject& data, const char* key, const std::string& text, bool answered) {
    if (answered && !text.empty())
        data.Add(key, text);
}

} // namespace

BoardAttachment IdentifyAttachment(const hiddata& board, const char* kind,
                                   const std::string& check) {
    BoardAttachment attached;
    // Taken here and not in Send, so the time spent on later board reads does not shift the event.
    attached.timeMs = UtcNowMs();
    attached.data.Add("board", kind)
        .Add("check", check)
        .Add("manufacturer", board.OpenedManufacturer())
        .Add("product", board.OpenedProduct());
    return attached;
}

BoardInformation RecordBoardAttached(EventSink& sink, hiddata_simple_runoff& board,
                                     BoardAttachment attached) {
    bool serialAnswered = false;
    bool deviceIdAnswered = false;
    bool firmwareAnswered = false;
    const std::string serial = board.ReadSerialNumber(&serialAnswered);
    const std::string deviceId = board.ReadDeviceId(&deviceIdAnswered);
    const uint16_t firmware = board.ReadFirmwareVersion(&firmwareAnswered);
    AddText(attached.data, "serial", serial, serialAnswered);
    AddText(attached.data, "device_id", deviceId, deviceIdAnswered);
    BoardInformation info;
    if (deviceIdAnswered)
        info.deviceId = deviceId;
    if (firmwareAnswered) {
        info.firmware = FormatHexVersion(firmware);
        attached.data.Add("firmware", info.firmware);
    }
    Send(sink, EventKind::BoardAttached, attached.timeMs, attached.data.Str());
    return info;
}

BoardInformation RecordBoardAttached(EventSink& sink, hiddata_quadrel5& board,
                                     BoardAttachment attached) {
    bool deviceIdAnswered = false;
    bool firmwareAnswered = false;
    const std::string deviceId = board.ReadDeviceId(&deviceIdAnswered);
    const uint16_t firmware = board.ReadFirmwareVersion(&firmwareAnswered);
    AddText(attached.data, "device_id", deviceId, deviceIdAnswered);
    BoardInformation info;
    if (deviceIdAnswered)
        info.deviceId = deviceId;
    if (firmwareAnswered) {
        info.firmware = FormatDigitVersion(firmware);
        attached.data.Add("firmware", info.firmware);
    }
    Send(sink, EventKind::BoardAttached, attached.timeMs, attached.data.Str());
    return info;
}

// Uses the same event kind as the full recorders, so a reader of the history must accept attached
// events without device id or firmware.
void RecordBoardIdentified(EventSink& sink, BoardAttachment attached) {
    Send(sink, EventKind::BoardAttached, attached.timeMs, attached.data.Str());
}

void RecordBoardDetached(EventSink& sink, const char* board) {
    Send(sink, EventKind::BoardDetached, UtcNowMs(), JsonObject().Add("board", board).Str());
}

// Type 3 is recorded with the name "machine 3". The number is not range-checked, so any value
// other than kNormalVersion is named as a machine.
void RecordDeviceTypeChosen(EventSink& sink, int type) {
    Send(sink, EventKind::DeviceTypeChosen, UtcNowMs(),
         JsonObject()
             .Add("type", type)
             .Add("name", type == kNormalVersion ? std::string("normal")
                                                 : "machine " + std::to_string(type))
             .Str());
}

} // namespace kp
