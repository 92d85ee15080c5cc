#pragma once

#include "cli/CliOptions.h"

namespace kp {

// plant-setup: makes (or brings up to date) the plant database's table with the owner's rights,
// and prints the grants a station's role needs; no board is opened.
int RunPlantSetup(const CliOptions& options);

} // namespace kp
