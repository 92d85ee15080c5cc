#include "common/CriticalSection.h"
#include "grid/GridModel.h"
#include "settings/PrivateProfile.h"
#include "settings/SettingsCommands.h"
#include "settings/SetupFile.h"
#include "support/TempDir.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using namespace kp;

// The largest set-up the table holds: 5 x 4 cells, 20 pages, about 4,600 keys.
constexpr int kColumns = 5;
constexpr int kRows = 4;

std::array<TestPage, kPageCount> Pages() {
    std::array<TestPage, kPageCount> pages{};
    for (int p = 0; p < kPageCount; ++p) {
        TestPage& page = pages[static_cast<size_t>(p)];
        page.SetDefaults();
        for (size_t ch = 0; ch < kChannels; ++ch) {
            page.refData[ch] = 600 + p * 10 + static_cast<int32_t>(ch);
            page.mask[ch] = ch % 5 == 0 ? MaskOff : MaskOn;
        }
    }
    return pages;
}

// Saving over the file of an earlier save of the same shape: read, 4,600 in-place writes,
// one temporary file written and flushed to disk, one rename.
void BM_SaveSetup20PagesOverOldFile(benchmark::State& state) {
    testsupport::TempDir folder;
    const std::string file = folder.File("setup.ini");
    const auto pages = Pages();
    SaveSetupFile(file, 1, kColumns, kRows, pages.data());
    for (auto _ : state) {
        if (SaveSetupFile(file, 1, kColumns, kRows, pages.data()) != SetupStatus::Ok)
            state.SkipWithError("save failed");
    }
}
BENCHMARK(BM_SaveSetup20PagesOverOldFile)->Unit(benchmark::kMillisecond);

// Saving into a new file: every section and key is appended.
void BM_SaveSetup20PagesNewFile(benchmark::State& state) {
    testsupport::TempDir folder;
    const std::string file = folder.File("setup.ini");
    const auto pages = Pages();
    for (auto _ : state) {
        state.PauseTiming();
        std::remove(file.c_str());
        state.ResumeTiming();
        if (SaveSetupFile(file, 1, kColumns, kRows, pages.data()) != SetupStatus::Ok)
            state.SkipWithError("save failed");
    }
}
BENCHMARK(BM_SaveSetup20PagesNewFile)->Unit(benchmark::kMillisecond);

// The whole load without boards: read and check the file, then the grid and the 20 pages,
// each under the acquisition lock.
void BM_LoadSetup20Pages(benchmark::State& state) {
    testsupport::TempDir folder;
    const std::string file = folder.File("setup.ini");
    const auto pages = Pages();
    SaveSetupFile(file, 1, kColumns, kRows, pages.data());
    TestPageTable table;
    table.SetDefaults();
    GridModel grid;
    CriticalSection acquireLock;
    SettingsTarget target{table, grid, acquireLock};
    for (auto _ : state) {
        StationSetup setup;
        if (LoadSetupFile(file, setup) != SetupStatus::Ok)
            state.SkipWithError("load failed");
        ApplySetup(target, setup);
    }
}
BENCHMARK(BM_LoadSetup20Pages)->Unit(benchmark::kMillisecond);

// The parts without the disk: parsing and checking, and the in-memory writes.
void BM_ReadSetup20PagesInMemory(benchmark::State& state) {
    const auto pages = Pages();
    ProfileFile file;
    WriteSetup(file, 1, kColumns, kRows, pages.data());
    const std::string bytes = file.Bytes();
    state.counters["file_bytes"] = static_cast<double>(bytes.size());
    for (auto _ : state) {
        StationSetup setup;
        benchmark::DoNotOptimize(ReadSetup(ProfileFile(bytes), setup));
    }
}
BENCHMARK(BM_ReadSetup20PagesInMemory)->Unit(benchmark::kMillisecond);

void BM_WriteSetup20PagesInMemory(benchmark::State& state) {
    const auto pages = Pages();
    ProfileFile file;
    WriteSetup(file, 1, kColumns, kRows, pages.data());
    const std::string bytes = file.Bytes();
    for (auto _ : state) {
        ProfileFile again(bytes);
        WriteSetup(again, 1, kColumns, kRows, pages.data());
        benchmark::DoNotOptimize(again.Bytes());
    }
}
BENCHMARK(BM_WriteSetup20PagesInMemory)->Unit(benchmark::kMillisecond);

} // namespace
