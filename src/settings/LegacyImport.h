#pragma once

#include "pages/TestPage.h"
#include "settings/SetupFile.h"

#include <string>

namespace kp {

class ProfileFile;

// Reads the older single-unit layout into the settings of one page (every field but
// liveValue). A file holding none of its sections is refused (NotALegacyFile), so a wrong
// file never zeroes a page; out is then left unchanged.
SetupStatus ReadLegacySettings(const ProfileFile& file, TestPage& out);
SetupStatus LoadLegacyFile(const std::string& path, TestPage& out);

} // namespace kp
