#pragma once

// The history's tables, in SQLite on the station and in PostgreSQL for a plant. The reading
// commands query these; README.md in this folder lists every kind and its data fields.
// A change is a new migration at the end of kSqliteMigrations, never an edit of an old one.

#include "common/Limits.h"

#include <array>
#include <string>

namespace kp::history_schema {

// SQLite: migration i brings PRAGMA user_version from i to i + 1.
inline constexpr std::array<const char*, 4> kSqliteMigrations = {
    // 1: the events.
    R"sql(
CREATE TABLE events (
    id      INTEGER PRIMARY KEY,  -- local row order
    station TEXT    NOT NULL,     -- station name (host name unless configured)
    seq     INTEGER NOT NULL,     -- per-station sequence number, from 1, no gaps
    time_ms INTEGER NOT NULL,     -- UTC, milliseconds since 1970-01-01
    version TEXT    NOT NULL,     -- program version that recorded it
    kind    TEXT    NOT NULL,     -- board_attached, verdict, fpc_cycle, ... (README.md)
    page    INTEGER,              -- test page, NULL when the event is not about one
    verdict TEXT,                 -- PASS / FAIL / LOAD for kind verdict, else NULL
    data    TEXT    NOT NULL DEFAULT '{}', -- JSON object, fields per kind
    UNIQUE (station, seq)
);
CREATE INDEX events_time ON events (time_ms);
CREATE INDEX events_kind_time ON events (kind, time_ms);
CREATE INDEX events_page_time ON events (page, time_ms);
)sql",
    // 2: how far each plant database has been sent.
    R"sql(
CREATE TABLE forward_state (
    target   TEXT    PRIMARY KEY, -- the plant database (its address without credentials)
    last_seq INTEGER NOT NULL     -- every event up to this seq of this file's station is there
);
)sql",
    // 3: which numbering this file's events belong to. A new file may number from 1 again
    // while a plant already holds those numbers of an earlier file, so the plant keys on the
    // stream as well. A file that already holds events keeps the empty stream its events were
    // sent under; a new one draws a random id.
    R"sql(
CREATE TABLE stream (
    id TEXT NOT NULL -- one row; '' for a file started before streams
);
INSERT INTO stream (id) SELECT CASE
    WHEN EXISTS (SELECT 1 FROM events) OR EXISTS (SELECT 1 FROM forward_state) THEN ''
    ELSE lower(hex(randomblob(16))) END;
)sql",
    // 4: the position kept per plant database, station and stream, so that a second station
    // recording into the same file, or another stream, is not taken as sent already. A
    // position of the third schema goes to the file's one station; in a file of several
    // stations or none it is kept under station '' for the numbering only, and the stations
    // are sent again from their start, which the plant skips where it has them.
    R"sql(
ALTER TABLE forward_state RENAME TO forward_state_3;
CREATE TABLE forward_state (
    target   TEXT    NOT NULL,            -- the plant database (the server's account of it)
    station  TEXT    NOT NULL DEFAULT '', -- '': not known, counts for the numbering only
    stream   TEXT    NOT NULL DEFAULT '', -- the file's stream the position is of
    last_seq INTEGER NOT NULL,            -- every event of station up to this seq is there
    PRIMARY KEY (target, station, stream)
);
INSERT INTO forward_state (target, station, stream, last_seq)
SELECT target,
       CASE WHEN (SELECT count(DISTINCT station) FROM events) = 1
            THEN (SELECT station FROM events LIMIT 1) ELSE '' END,
       coalesce((SELECT id FROM stream), ''), last_seq
FROM forward_state_3;
DROP TABLE forward_state_3;
)sql",
};

inline constexpr int kSqliteVersion = static_cast<int>(kSqliteMigrations.size());

// PostgreSQL: the same columns and the file's stream, one table for every station of the
// plant. Run by the database's owner (the cli's plant-setup), never by a station, whose role
// may only read and insert; idempotent. A table keyed on (station, seq) from before streams
// gets the column (its rows the empty stream) and the wider key.
inline constexpr const char* kPostgresSchema = R"sql(
SET client_min_messages = warning;
CREATE TABLE IF NOT EXISTS kp_events (
    station     TEXT        NOT NULL,
    stream      TEXT        NOT NULL DEFAULT '',
    seq         BIGINT      NOT NULL,
    time_ms     BIGINT      NOT NULL,
    version     TEXT        NOT NULL,
    kind        TEXT        NOT NULL,
    page        INTEGER,
    verdict     TEXT,
    data        JSONB       NOT NULL,
    received_at TIMESTAMPTZ NOT NULL DEFAULT now(),
    PRIMARY KEY (station, stream, seq)
);
DO $$
BEGIN
    IF NOT EXISTS (SELECT 1 FROM pg_constraint c JOIN pg_attribute a
                   ON a.attrelid = c.conrelid AND a.attnum = ANY (c.conkey)
                   WHERE c.conrelid = 'kp_events'::regclass AND c.contype = 'p'
                   AND a.attname = 'stream') THEN
        -- Stations go on inserting while it waits; once it holds the table they wait for it.
        LOCK TABLE kp_events IN ACCESS EXCLUSIVE MODE;
        ALTER TABLE kp_events ADD COLUMN IF NOT EXISTS stream TEXT NOT NULL DEFAULT '';
        IF NOT EXISTS (SELECT 1 FROM pg_constraint WHERE conname = 'kp_events_pkey'
                       AND conrelid = 'kp_events'::regclass
                       AND array_length(conkey, 1) = 3) THEN
            ALTER TABLE kp_events DROP CONSTRAINT IF EXISTS kp_events_pkey;
            ALTER TABLE kp_events ADD PRIMARY KEY (station, stream, seq);
        END IF;
    END IF;
END $$;
CREATE INDEX IF NOT EXISTS kp_events_time ON kp_events (time_ms);
CREATE INDEX IF NOT EXISTS kp_events_kind_time ON kp_events (kind, time_ms);
)sql";

// What a forwarder asks before it sends: SQLSTATE 42P01 (no table) or 42703 (no stream
// column: a table from before streams) means plant-setup has not been run.
inline constexpr const char* kPostgresCheck = "SELECT stream FROM kp_events LIMIT 0";

// The rights a station's role needs on a plant: nothing beyond reading and adding events.
// schema is the table's schema as an SQL identifier.
inline std::string PostgresStationGrants(const std::string& schema, const std::string& role) {
    return "GRANT USAGE ON SCHEMA " + schema + " TO " + role + ";\nGRANT INSERT, SELECT ON " +
           schema + ".kp_events TO " + role + ";\n";
}

// The plant's reading of the unit records, for its MES and quality tools: every unit_result
// event as a row of kp_units, and each of its channels as a row of kp_unit_channels. The data
// is whatever a station sent, so every field is taken only when it has the type the record
// gives it (jsonb_typeof first, in a CASE of its own, as an AND evaluates in no fixed order)
// and a number only inside its column's range: a malformed record yields NULLs, never an
// error that breaks a SELECT on the view. A channel is read when its number is 0..31, at its
// first occurrence. Made again on every run of plant-setup; schema is an SQL identifier.
namespace plant_views {

inline std::string Text(const std::string& json, const char* key) {
    const std::string at = json + "->'" + key + "'";
    return "CASE WHEN jsonb_typeof(" + at + ") = 'string' THEN " + json + "->>'" + key + "' END";
}
inline std::string Bool(const std::string& json, const char* key) {
    const std::string at = json + "->'" + key + "'";
    return "CASE WHEN jsonb_typeof(" + at + ") = 'boolean' THEN (" + json + "->>'" + key +
           "')::boolean END";
}
// An integral JSON number within [low, high]; otherwise NULL.
inline std::string Int(const std::string& json, const char* key, const char* low, const char* high,
                       const char* type) {
    const std::string n = "(" + json + "->>'" + key + "')::numeric";
    return "CASE WHEN jsonb_typeof(" + json + "->'" + key + "') = 'number' THEN CASE WHEN " + n +
           " BETWEEN " + low + " AND " + high + " AND " + n + " = trunc(" + n + ") THEN " + n +
           "::" + type + " END END";
}
inline std::string Int32(const std::string& json, const char* key) {
    return Int(json, key, "-2147483648", "2147483647", "integer");
}
// Times: milliseconds since 1970 from year 1 to 9999, the range a timestamptz shows plainly.
inline std::string Ms(const std::string& json, const char* key) {
    return Int(json, key, "-62135596800000", "253402300799999", "bigint");
}
inline std::string Time(const std::string& ms) {
    return "to_timestamp((" + ms + ") / 1000.0)";
}

} // namespace plant_views

inline std::string PostgresUnitViews(const std::string& schema) {
    using namespace plant_views;
    const std::string d = "e.data";
    std::string sql = "SET client_min_messages = warning;\nCREATE OR REPLACE VIEW " + schema +
                      ".kp_units AS\nSELECT e.station, e.stream, e.seq, " +
                      Time("CASE WHEN e.time_ms BETWEEN -62135596800000 AND 253402300799999 "
                           "THEN e.time_ms END") +
                      " AS \"time\", e.time_ms";
    for (const char* key : {"unit", "serial", "part"})
        sql += ",\n    " + Text(d, key) + " AS " + key;
    sql += ",\n    " + Int32(d, "attempt") + " AS attempt";
    sql += ",\n    " + Text(d, "operator") + " AS \"operator\"";
    sql += ",\n    " + Text(d, "program") + " AS program";
    sql += ",\n    " + Int32(d, "page") + " AS page";
    sql += ",\n    " + Int32(d, "row") + " AS \"row\"";
    sql += ",\n    " + Int32(d, "column") + " AS \"column\"";
    for (const char* key : {"board", "device_id", "firmware", "setup", "setup_sha256"})
        sql += ",\n    " + Text(d, key) + " AS " + key;
    sql += ",\n    " + Bool(d, "fpc") + " AS fpc";
    sql += ",\n    " + Time(Ms(d, "start_ms")) + " AS \"start\"";
    sql += ",\n    " + Time(Ms(d, "end_ms")) + " AS \"end\"";
    sql += ",\n    " + Ms(d, "start_ms") + " AS start_ms";
    sql += ",\n    " + Ms(d, "end_ms") + " AS end_ms";
    for (const char* key : {"why", "outcome", "error"})
        sql += ",\n    " + Text(d, key) + " AS " + key;
    sql += "\nFROM " + schema + ".kp_events e WHERE e.kind = 'unit_result';\n";

    const std::string c = "c.value";
    sql += "CREATE OR REPLACE VIEW " + schema +
           ".kp_unit_channels AS\nSELECT e.station, e.stream, e.seq, " + Text(d, "unit") +
           " AS unit, " + Text(d, "serial") + " AS serial, " + Int32(d, "attempt") +
           " AS attempt, " + Int32(d, "page") + " AS page, " + Time(Ms(d, "end_ms")) +
           " AS \"end\",\n    ch.channel, ch.tested, ch.value, ch.low, ch.high, "
           "ch.channel_outcome, ch.min, ch.max, ch.ever_failed, ch.marked\nFROM " +
           schema +
           ".kp_events e CROSS JOIN LATERAL (\n"
           "  SELECT DISTINCT ON (n.channel) n.channel, " +
           Bool(c, "tested") + " AS tested,\n    " + Int32(c, "value") + " AS value, " +
           Int32(c, "low") + " AS low, " + Int32(c, "high") + " AS high,\n    " +
           Text(c, "outcome") + " AS channel_outcome, " + Int32(c, "min") + " AS min, " +
           Int32(c, "max") + " AS max,\n    " + Bool(c, "ever_failed") + " AS ever_failed, " +
           Bool(c, "marked") +
           " AS marked\n"
           "  FROM jsonb_array_elements(CASE WHEN jsonb_typeof(" +
           d + "->'channels') = 'array' THEN " + d +
           "->'channels' ELSE '[]'::jsonb END)\n"
           "       WITH ORDINALITY AS c(value, position)\n"
           "  CROSS JOIN LATERAL (SELECT " +
           Int32(c, "channel") +
           " AS channel) n\n"
           "  WHERE n.channel BETWEEN 0 AND " +
           std::to_string(kChannels - 1) +
           "\n"
           "  ORDER BY n.channel, c.position) ch\n"
           "WHERE e.kind = 'unit_result';\n";
    return sql;
}

// The rights a reading role (the MES, a quality tool) needs: the views alone; they read
// kp_events with their owner's rights, so the role sees no other event and writes nothing.
inline std::string PostgresReaderGrants(const std::string& schema, const std::string& role) {
    return "GRANT USAGE ON SCHEMA " + schema + " TO " + role + ";\nGRANT SELECT ON " + schema +
           ".kp_units, " + schema + ".kp_unit_channels TO " + role + ";\n";
}

} // namespace kp::history_schema
