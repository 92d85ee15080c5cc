#pragma once

#include "history/Recorder.h"
#include "history/SqliteStore.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kp::testsupport {

using StoredRow = StoredEvent;

// The messages a recorder or forwarder told, kept for the test to look at from its thread.
struct Messages {
    std::mutex mutex;
    std::vector<std::string> texts;
    std::vector<HistoryCode> codes;
    HistoryMessageSink Sink() {
        return [this](const HistoryMessage& message) {
            std::lock_guard<std::mutex> lock(mutex);
            texts.push_back(message.detail);
            codes.push_back(message.code);
        };
    }
    bool Has(const std::string& part) {
        std::lock_guard<std::mutex> lock(mutex);
        for (const std::string& t : texts)
            if (t.find(part) != std::string::npos)
                return true;
        return false;
    }
    bool HasCode(HistoryCode code) {
        std::lock_guard<std::mutex> lock(mutex);
        for (HistoryCode c : codes)
            if (c == code)
                return true;
        return false;
    }
};

// A recorder of station "line3-st07" on path that flushes and retries quickly, telling
// messages when given.
inline RecorderConfig FastRecorderConfig(const std::string& path, Messages* messages = nullptr) {
    RecorderConfig config;
    config.path = path;
    config.station = "line3-st07";
    config.version = "1.3.1.12";
    config.flushInterval = std::chrono::milliseconds(5);
    config.retryInterval = std::chrono::milliseconds(20);
    if (messages)
        config.onMessage = messages->Sink();
    return config;
}

// Every event of a history file in seq order, read through a connection of its own.
inline std::vector<StoredRow> ReadHistory(const std::string& path, const std::string& where = "") {
    std::vector<StoredRow> rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return rows;
    }
    sqlite3_busy_timeout(db, 5000);
    const std::string sql = "SELECT station, seq, time_ms, version, kind, coalesce(page, -1), "
                            "coalesce(verdict, ''), data FROM events " +
                            where + " ORDER BY station, seq";
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
        auto text = [&](int i) {
            const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
            return std::string(t ? t : "");
        };
        while (sqlite3_step(stmt) == SQLITE_ROW)
            rows.push_back({text(0), sqlite3_column_int64(stmt, 1), sqlite3_column_int64(stmt, 2),
                            text(3), text(4), sqlite3_column_int(stmt, 5), text(6), text(7)});
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
}

// The stream id a history file's events go to a plant under.
inline std::string FileStream(const std::string& path) {
    SqliteStore store;
    std::string error;
    return store.Open(path, false, error) == StoreResult::Ok
               ? store.StreamId().value_or("<unreadable>")
               : "<" + error + ">";
}

// Polls until done() holds or the limit passes; the limit only bounds a broken run.
inline bool WaitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace kp::testsupport
