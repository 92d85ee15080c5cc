// plant-setup: the plant's table made or brought up to date, and its unit views made again,
// with the owner's rights.
#include "history/HistorySchema.h"
#include "history/PgSession.h"
#include "history/PlantForwarder.h"

namespace kp {

namespace {

using std::chrono::milliseconds;

// Widening an older table's key rewrites it; the owner runs this once, by hand.
constexpr milliseconds kSetupTimeout{std::chrono::minutes(30)};
// While the migration waits for the table, every station's insert waits behind it: it gives
// up rather than stall the plant.
constexpr milliseconds kSetupLockTimeout{std::chrono::seconds(10)};

// What is there before: "create", "migrate" or "current".
const char* const kFindTable = R"sql(
SELECT CASE WHEN to_regclass('kp_events') IS NULL THEN 'create'
            WHEN EXISTS (SELECT 1 FROM pg_constraint c JOIN pg_attribute a
                         ON a.attrelid = c.conrelid AND a.attnum = ANY (c.conkey)
                         WHERE c.conrelid = to_regclass('kp_events') AND c.contype = 'p'
                         AND a.attname = 'stream') THEN 'current'
            ELSE 'migrate' END
)sql";

// Resolves the name through the search path, like the unqualified kp_events elsewhere, so it names
// the schema those statements reach. quote_ident adds quotes where needed, so the result can go
// into SQL as it is.
const char* const kTableSchema = "SELECT quote_ident(n.nspname) FROM pg_class c JOIN "
                                 "pg_namespace n ON n.oid = c.relnamespace WHERE c.oid = "
                                 "to_regclass('kp_events')";

// The single field of a one-row answer. A missing result, another shape or a NULL all give an
// empty string, which the caller takes as a failure.
std::string Value(const PgReply& reply) {
    const PGresult* r = reply.result.get();
    return r && PQntuples(r) == 1 && PQnfields(r) == 1 ? PQgetvalue(r, 0, 0) : "";
}

} // namespace

bool SetUpPlantDatabase(const std::string& conninfo, PlantSetupResult& result,
                        std::string& error) {
    if (!(error = CheckPostgresAddress(conninfo)).empty())
        return false;
    PgSession session;
    if (!session.Connect(conninfo, milliseconds(0), kSetupLockTimeout, error)) {
        error = "cannot reach the plant database: " + error;
        return false;
    }
    PGconn* conn = session.Handle();
    const char* host = PQhost(conn);
    result.target = std::string(PQuser(conn)) + "@" + (host ? host : "") + ":" + PQport(conn) +
                    "/" + PQdb(conn);
    const PgReply found = session.Exec(kFindTable, {}, kSetupTimeout);
    const std::string before = Value(found);
    if (!found.Ok() || before.empty()) {
        error = "cannot look at the plant database " + result.target + ": " + found.error;
        return false;
    }
    const PgReply made = session.Exec(history_schema::kPostgresSchema, {}, kSetupTimeout);
    if (!made.Ok()) {
        error = "cannot set up kp_events in " + result.target + ": " + made.error;
        if (made.sqlState == "42501")
            error += " (run plant-setup as the database's owner)";
        else if (made.sqlState == "55P03")
            error += " (another session holds the table; try again when it is done)";
        return false;
    }
    const PgReply schema = session.Exec(kTableSchema, {}, kSetupTimeout);
    result.schema = Value(schema);
    if (!schema.Ok() || result.schema.empty()) {
        error = "cannot find the schema of kp_events in " + result.target + ": " + schema.error;
        return false;
    }
    // The views read the table where it is, whatever the owner's search path says.
    const PgReply views =
        session.Exec(history_schema::PostgresUnitViews(result.schema), {}, kSetupTimeout);
    if (!views.Ok()) {
        error = "cannot make the views kp_units and kp_unit_channels in " + result.target + ": " +
                views.error;
        if (views.sqlState == "42501")
            error += " (run plant-setup as the database's owner)";
        return false;
    }
    result.action = before == "create"    ? PlantSetupResult::Action::Created
                    : before == "migrate" ? PlantSetupResult::Action::Migrated
                                          : PlantSetupResult::Action::UpToDate;
    return true;
}

} // namespace kp
