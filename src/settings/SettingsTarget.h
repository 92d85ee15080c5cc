#pragma once

#include <functional>
#include <string>

namespace kp {

class CriticalSection;
class EventSink;
class GridModel;
class TestPageTable;
class UserPrompts;
class hiddata_simple_runoff;
class hiddata_quadrel5;

// What the settings commands and dialogs work on: the station's pages and grid, the
// acquisition lock that every page writer outside the acquisition holds, and the boards
// that are attached at the moment the command starts (nullptr = not attached).
struct SettingsTarget {
    TestPageTable& pages;
    GridModel& grid;
    CriticalSection& acquireLock;
    hiddata_simple_runoff* singleBoard = nullptr;
    hiddata_quadrel5* quadBoard = nullptr;
    // Where the commands record what they changed (nullptr: no history).
    EventSink* history = nullptr;
    // Told of every set-up file loaded: its absolute path, the sha256 of its bytes and its part
    // number (unit mode names them in every record). Empty: nobody asks.
    std::function<void(const std::string& path, const std::string& sha256,
                       const std::string& part)>
        setupLoaded = {};
};

} // namespace kp
