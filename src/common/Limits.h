#pragma once

// The station's limits, in one place: every array, check and message that counts channels,
// pages or cells takes its figure from here.

namespace kp {

// Channels of a page: a board measures 32 a page, and every report, file, event and cell
// holds as many (0..31).
inline constexpr int kChannels = 32;

// Pages the station's table holds: a set-up's columns x rows never exceed it, and the station
// polls, judges and records no other page.
inline constexpr int kPageCount = 20;

// Cells a result grid can show (10 x 10), and so the pages the line's register map has room for.
inline constexpr int kGridCells = 100;

// Page numbers the history takes: the trackers record, the readers and tallies keep and the
// cli's --page selects a page a grid can show (0..99), never one beyond, so that what is
// recorded is read back and what can be asked for exists.
inline constexpr int kHistoryPages = kGridCells;
inline constexpr bool IsHistoryPage(int page) {
    return page >= 0 && page < kHistoryPages;
}

} // namespace kp
