/*
 * Plain values that carry the answer to a scanned code and the state of the unit pages: a
 * UnitsView holds a UnitPageView for each page, and a SerialAssignment says where a code went or
 * why it was refused.
 */
#pragma once

// TEMPORARY: the station's unit shapes until station/UnitTracker.h is on main.
#include "history/UnitRecord.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kp {

enum class SerialRefusal : uint8_t { None, Empty, TooLong, BadCharacter, NoMatch, OnOtherPage,
                                     NoFreePage, NotUnitMode };
struct SerialAssignment {
    SerialRefusal refusal = SerialRefusal::None;
    // The default is -1 because page numbers start at 0, so 0 would name a real page.
    int page = -1;
    int attempt = 0;
    int otherPage = -1;
    bool cancelled = false;
    int ended = 0;
};
enum class UnitPageState : uint8_t { NoSerial = 0, Testing = 1, Held = 2 };
struct UnitPageView {
    UnitPageState state = UnitPageState::NoSerial;
    std::string serial;
    int attempt = 0;
    UnitOutcome held = UnitOutcome::None;
    std::vector<int> failing, neverMarked;
    std::string error;
};
struct UnitsView {
    bool enabled = false;
    std::vector<UnitPageView> pages;
    uint32_t batches = 0;
    std::string part, operatorName;
};

} // namespace kp
