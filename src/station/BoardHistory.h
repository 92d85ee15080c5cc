#pragma once

#include "history/HistoryEvent.h"

#include <cstdint>
#include <string>

namespace kp {

class EventSink;
class hiddata;
class hiddata_quadrel5;
class hiddata_simple_runoff;

// A board as it was identified: the moment and the identity fields of its board_attached
// event. Taken on the thread that opened the board (it reads the opened texts).
struct BoardAttachment {
    int64_t timeMs = 0;
    JsonObject data;
};
BoardAttachment IdentifyAttachment(const hiddata& board, const char* kind,
                                   const std::string& check);

// History events about the boards, shared by the station's supervision and the cli.
// The attached events read the board's serial number (single-station board), device id and
// firmware version first and add each only when its read got an answer: an unanswered read
// parses whatever the receive buffer still holds. They may be called while the board's
// acquisition runs (each read is one exchange under the board's lock); the event keeps the
// moment the board was identified, so it sorts before the board's first verdicts.
// Each returns the device id and firmware version as recorded ("" where unanswered).
struct BoardInformation {
    std::string deviceId;
    std::string firmware;
};
BoardInformation RecordBoardAttached(EventSink& sink, hiddata_simple_runoff& board,
                                     BoardAttachment attached);
BoardInformation RecordBoardAttached(EventSink& sink, hiddata_quadrel5& board,
                                     BoardAttachment attached);
// The same without reading the information block: identity only.
void RecordBoardIdentified(EventSink& sink, BoardAttachment attached);
void RecordBoardDetached(EventSink& sink, const char* board);
void RecordDeviceTypeChosen(EventSink& sink, int type);

} // namespace kp
