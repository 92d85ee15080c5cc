#pragma once

// The history's tables, in SQLite on the station and in PostgreSQL for a plant. The reading
// commands query these; README.md in this folder lists every kind and its data fields.
// A change is a new migration at the end of kSqliteMigrations, never an edit of an old one.

#include <array>

namespace kp::history_schema {

// SQLite: migration i brings PRAGMA user_version from i to i + 1.
inline constexpr std::array<const char*, 2> kSqliteMigrations = {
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
};

inline constexpr int kSqliteVersion = static_cast<int>(kSqliteMigrations.size());

// PostgreSQL: the same columns, one table for every station of the plant. Idempotent, run
// by the forwarder on each connection.
inline constexpr const char* kPostgresSchema = R"sql(
SET client_min_messages = warning;
CREATE TABLE IF NOT EXISTS kp_events (
    station     TEXT        NOT NULL,
    seq         BIGINT      NOT NULL,
    time_ms     BIGINT      NOT NULL,
    version     TEXT        NOT NULL,
    kind        TEXT        NOT NULL,
    page        INTEGER,
    verdict     TEXT,
    data        JSONB       NOT NULL,
    received_at TIMESTAMPTZ NOT NULL DEFAULT now(),
    PRIMARY KEY (station, seq)
);
CREATE INDEX IF NOT EXISTS kp_events_time ON kp_events (time_ms);
CREATE INDEX IF NOT EXISTS kp_events_kind_time ON kp_events (kind, time_ms);
)sql";

} // namespace kp::history_schema
