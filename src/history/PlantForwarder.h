#pragma once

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
    std::chrono::milliseconds retryInterval{1000}; // doubles up to maxRetryInterval
    std::chrono::milliseconds maxRetryInterval{30000};
    // Longest a stop waits to send what is left.
    std::chrono::milliseconds stopGrace{3000};
    std::function<void(const std::string&)> onMessage;
};

// The link from the station's file to a plant database, as the programs hold it.
class PlantForwarder {
public:
    virtual ~PlantForwarder() = default;
    // Sends what it can within the stop grace, then ends its thread.
    virtual void Stop() = 0;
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
// true for the postgresql:// and postgres:// addresses --history takes as a plant database.
inline bool IsPostgresAddress(const std::string& text) {
    return text.rfind("postgresql://", 0) == 0 || text.rfind("postgres://", 0) == 0;
}

} // namespace kp
