/*
 * Checks the address, sets the plant database up and reports the outcome. The checks run before
 * anything is opened for set-up: the address must be a PostgreSQL one and pass
 * CheckPostgresAddress. Errors and warnings go to standard error, while the table's state, the
 * views and the two grant texts go to standard output. The grants are printed for the owner to run
 * after putting real role names in.
 */
#include "cli/PlantCommands.h"

#include "cli/TableFormat.h"
#include "history/HistorySchema.h"
#include "history/PlantForwarder.h"

#include <cstdio>
#include <string>

namespace kp {

namespace {

void PrintError(const std::string& message) {
    std::fprintf(stderr, "kelvaneplus-cli: %s\n", EscapeForLine(message).c_str());
}

} // namespace

int RunPlantSetup(const CliOptions& options) {
    const std::string& address = options.common.history.place;
    if (!IsPostgresAddress(address)) {
        PrintError("plant-setup needs the plant database's address, as its owner: "
                   "--history postgresql://OWNER@HOST/DB");
        return kExitBadInput;
    }
    // An empty string means the address passed; otherwise it holds the reason.
    std::string error = CheckPostgresAddress(address);
    if (!error.empty()) {
        PrintError(error);
        return kExitBadInput;
    }
    // A warning does not stop the set-up; it is shown before the database is touched.
    if (const std::string warning = PostgresAddressWarning(address); !warning.empty())
        PrintError(warning);
    PlantSetupResult result;
    if (!SetUpPlantDatabase(address, result, error)) {
        PrintError(error);
        return kExitBadInput;
    }
    // Action tells a new table from a migrated one; anything else counts as up to date.
    const char* done = result.action == PlantSetupResult::Action::Created ? "made"
                       : result.action == PlantSetupResult::Action::Migrated
                           ? "brought up to date (column stream, key station, stream, seq)"
                           : "already up to date";
    std::printf("%s.kp_events in %s: %s\n", EscapeForLine(result.schema).c_str(),
                EscapeForLine(result.target).c_str(), done);
    std::printf("%s.kp_units, %s.kp_unit_channels: views up to date\n",
                EscapeForLine(result.schema).c_str(), EscapeForLine(result.schema).c_str());
    std::printf("A station's role needs only these rights (STATION_ROLE: its role):\n%s",
                history_schema::PostgresStationGrants(EscapeForLine(result.schema), "STATION_ROLE")
                    .c_str());
    std::printf("A role that reads the unit records needs only these rights (READER_ROLE: its "
                "role):\n%s",
                history_schema::PostgresReaderGrants(EscapeForLine(result.schema), "READER_ROLE")
                    .c_str());
    return kExitOk;
}

} // namespace kp
