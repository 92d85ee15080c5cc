#pragma once

// The operator's words of what reading or writing a set-up file came to (settings/SetupStatus.h),
// through the catalogue (common/Catalogue.h): one sentence per case, its values filled in.
// Without a language chosen, the Chinese texts the station always showed (UTF-8).

#include "settings/SetupStatus.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kp {

// The message for a failed load or save; empty for Ok. columns and rows: the shape the file
// asked for (BadShape) or the grid's (ShapeTooLarge).
std::string DescribeSetupStatus(SetupStatus status, const std::string& path, int32_t columns = 0,
                                int32_t rows = 0);

// The one notice of the values a board holds differently: how many, then page, section and
// key of the first few, the rest counted. Empty for an empty list.
std::string DescribeHeldDifferently(const std::vector<HeldDifferently>& list);

} // namespace kp
