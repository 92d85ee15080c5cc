#include "station/BoardHistory.h"

#include "board/hiddata_quadrel5.h"
#include "board/hiddata_simple_runoff.h"
#include "history/EventSink.h"
#include "station/AboutInfo.h"
#include "station/BoardIdentification.h"

namespace kp {

namespace {

JsonObject Identity(const char* kind, const hiddata& board, const std::string& check) {
    JsonObject data;
    data.Add("board", kind)
        .Add("check", check)
        .Add("manufacturer", board.OpenedManufacturer())
        .Add("product", board.OpenedProduct());
    return data;
}

void Send(EventSink& sink, EventKind kind, std::string data) {
    HistoryEvent event;
    event.timeMs = UtcNowMs();
    event.kind = kind;
    event.data = std::move(data);
    sink.Record(std::move(event));
}

} // namespace

void RecordBoardAttached(EventSink& sink, hiddata_simple_runoff& board, const std::string& check,
                         const std::string& logoKey) {
    JsonObject data = Identity("single", board, check);
    const SingleAboutInfo info = ReadSingleAboutInfo(board, logoKey);
    // A block that did not answer reads as empty texts: those are left out.
    if (!info.serialNumber.empty())
        data.Add("serial", info.serialNumber);
    if (!info.deviceId.empty())
        data.Add("device_id", info.deviceId);
    if (!info.serialNumber.empty() || !info.deviceId.empty())
        data.Add("firmware", info.firmwareVersion);
    Send(sink, EventKind::BoardAttached, data.Str());
}

void RecordBoardAttached(EventSink& sink, hiddata_quadrel5& board, const std::string& check) {
    JsonObject data = Identity("quad", board, check);
    const QuadAboutInfo info = ReadQuadAboutInfo(board);
    if (!info.deviceId.empty()) {
        data.Add("device_id", info.deviceId);
        data.Add("firmware", info.firmwareVersion);
    }
    Send(sink, EventKind::BoardAttached, data.Str());
}

void RecordBoardIdentified(EventSink& sink, const hiddata& board, const char* kind,
                           const std::string& check) {
    Send(sink, EventKind::BoardAttached, Identity(kind, board, check).Str());
}

void RecordBoardDetached(EventSink& sink, const char* board) {
    Send(sink, EventKind::BoardDetached, JsonObject().Add("board", board).Str());
}

void RecordDeviceTypeChosen(EventSink& sink, int type) {
    Send(sink, EventKind::DeviceTypeChosen,
         JsonObject()
             .Add("type", type)
             .Add("name", type == kNormalVersion ? std::string("normal")
                                                 : "machine " + std::to_string(type))
             .Str());
}

} // namespace kp
