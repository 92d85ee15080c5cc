#pragma once

#include "pages/TestPage.h"
#include "settings/SetupFile.h"

#include <string>
#include <vector>

namespace kp {

class ProfileFile;

// Reads the older single-unit layout into the settings of one page (every field but
// liveValue). A file holding none of its sections is refused (NotALegacyFile), so a wrong
// file never zeroes a page; out is then left unchanged. held, when given, gets the values a
// board will hold differently (the page is 0).
SetupStatus ReadLegacySettings(const ProfileFile& file, TestPage& out,
                               std::vector<HeldDifferently>* held = nullptr);
SetupStatus LoadLegacyFile(const std::string& path, TestPage& out,
                           std::vector<HeldDifferently>* held = nullptr);

} // namespace kp
