#pragma once

#include <string>

namespace kp {

class EventSink;
class hiddata;
class hiddata_quadrel5;
class hiddata_simple_runoff;

// History events about the boards, shared by the station's supervision and the cli. The
// attached events read the board's information block (serial number, firmware version), so
// they are called on the thread that talks to the board, before its acquisition starts.
void RecordBoardAttached(EventSink& sink, hiddata_simple_runoff& board, const std::string& check,
                         const std::string& logoKey);
void RecordBoardAttached(EventSink& sink, hiddata_quadrel5& board, const std::string& check);
// The same without reading the information block: identity only.
void RecordBoardIdentified(EventSink& sink, const hiddata& board, const char* kind,
                           const std::string& check);
void RecordBoardDetached(EventSink& sink, const char* board);
void RecordDeviceTypeChosen(EventSink& sink, int type);

} // namespace kp
