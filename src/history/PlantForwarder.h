#pragma once

#include "history/HistoryMessage.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kp {

struct ForwarderConfig {
    std::string sqlitePath; // the station's file the recorder writes
    // libpq connection string or postgresql:// address. Passwords come from libpq's own
    // places (~/.pgpass, PGPASSFILE, a service file), never from here.
    std::string conninfo;
    std::string station;
    int batchSize = 500;
    std::chrono::milliseconds pollInterval{250};
    // After a failure; doubles while it fails, up to maxRetryInterval.
    std::chrono::milliseconds retryInterval{1000};
    std::chrono::milliseconds maxRetryInterval{300000};
    // Longest a stop waits to send what is left; the rest stays in the file for the next run.
    std::chrono::milliseconds stopGrace{3000};
    // One message when sending starts failing (and when the cause changes), one when it goes
    // again: never one per retry.
    HistoryMessageSink onMessage;
};

// The link from the station's file to a plant database, as the programs hold it.
class PlantForwarder {
public:
    virtual ~PlantForwarder() = default;
    // Sends what it can within the stop grace, then ends its thread.
    virtual void Stop() = 0;
    // The same with the grace counted from graceFrom, an earlier moment: a stop that waited
    // for the recorder first still ends within one grace of its start.
    virtual void StopGraceFrom(std::chrono::steady_clock::time_point graceFrom) = 0;
    // Highest seq the plant database is known to have.
    virtual int64_t ForwardedSeq() const = 0;
};

// Starts forwarding; nullptr with error when the address is refused or this build has no
// PostgreSQL support.
std::unique_ptr<PlantForwarder> StartPlantForwarder(ForwarderConfig config, std::string& error);

// An error text when conninfo carries a password, cannot be parsed or this build cannot
// forward, else empty. The text never holds a password: a part of the address it names is
// named without one.
std::string CheckPostgresAddress(const std::string& conninfo);
// A warning when conninfo turns TLS off (sslmode=disable) for a server that is not on this
// computer, else empty.
std::string PostgresAddressWarning(const std::string& conninfo);

// What plant-setup found and did.
struct PlantSetupResult {
    enum class Action { Created, Migrated, UpToDate };
    Action action = Action::UpToDate;
    std::string target; // the database, as the server names the connection
    std::string schema; // the table's schema, as an SQL identifier
};
// Makes the plant's table kp_events, or brings one an older version made up to date, and makes
// (again) the views kp_units and kp_unit_channels over it. Run once with the rights of the
// database's owner; the stations' roles then need only the grants of
// history_schema::PostgresStationGrants, a reading role those of PostgresReaderGrants. false
// with error when it could not.
bool SetUpPlantDatabase(const std::string& conninfo, PlantSetupResult& result,
                        std::string& error);
// true for the postgresql:// and postgres:// addresses --history takes as a plant database.
inline bool IsPostgresAddress(const std::string& text) {
    return text.rfind("postgresql://", 0) == 0 || text.rfind("postgres://", 0) == 0;
}

} // namespace kp
