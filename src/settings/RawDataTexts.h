#pragma once

// The operator's words of the raw-data commands (settings/RawDataFile.h) through the catalogue
// (common/Catalogue.h); without a language chosen, the Chinese texts the station always showed.

#include <filesystem>
#include <string>

namespace kp {

enum class RawDataResult;

// Why a save or load failed, with the folder or file; empty for Ok.
std::string RawDataFailureText(RawDataResult result, const std::filesystem::path& base);
// The question before the readings are loaded again over the table.
std::string RawDataReloadQuestion();

} // namespace kp
