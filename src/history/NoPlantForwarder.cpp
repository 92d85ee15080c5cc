// A build without libpq: the history stays in the station's SQLite file.
#include "history/PlantForwarder.h"

namespace kp {

namespace {
const char* const kNoPostgres =
    "this build records the history to SQLite only (built without PostgreSQL support)";
}

std::string CheckPostgresAddress(const std::string&) {
    return kNoPostgres;
}

std::string PostgresAddressWarning(const std::string&) {
    return {};
}

std::unique_ptr<PlantForwarder> StartPlantForwarder(ForwarderConfig, std::string& error) {
    error = kNoPostgres;
    return nullptr;
}

bool SetUpPlantDatabase(const std::string&, PlantSetupResult&, std::string& error) {
    error = kNoPostgres;
    return false;
}

} // namespace kp
