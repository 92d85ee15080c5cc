#pragma once

#include <cstdint>
#include <string>

namespace kp {

// Events a stop could not write to the history file: how many, and when. Kept beside the file
// (PATH-lost, one line per station: "COUNT STOP_MS STATION", blank lines passed over) until the
// next start records them as an events_lost event, so a busy or full file at the end of a run
// loses the events but never the fact.
struct LostAtStop {
    uint64_t count = 0;
    int64_t stopMs = 0;
};

std::string LossNotePath(const std::string& historyPath);
// station's line of the note; count 0 when there is none. The note is read as outside input:
// bounded, and lines that are not of the form are passed over.
LostAtStop ReadLossNote(const std::string& historyPath, const std::string& station);
// Sets station's line (count > 0) or takes it out (count 0), other stations' lines kept, through
// a temporary file renamed over the note: a failure leaves the note as it was. The note keeps
// blank room for one more line; where the temporary file cannot be written (a full disk) the
// lines are written in place over that room. false with error when neither can be done.
bool WriteLossNote(const std::string& historyPath, const std::string& station, LostAtStop lost,
                   std::string& error);
// Makes the note (blank when it has no line) with that room, so that the stop of a run whose
// disk has filled up meanwhile can still keep its count. false with error when it cannot.
bool ReserveLossNote(const std::string& historyPath, const std::string& station,
                     std::string& error);

} // namespace kp
