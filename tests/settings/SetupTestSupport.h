/*
 * Supplies the settings tests with their inputs: paths into the test data folder, pages filled
 * with repeatable pseudo-random values, and scripted answers to the file choosers. A test queues
 * file names in the prompts object, lets a command run against it, then reads back the messages,
 * filters and suffixes it was given.
 */
#pragma once

#include "support/TempDir.h"

#include "common/UserPrompts.h"
#include "pages/TestPage.h"

#include <cstdlib>
#include <deque>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace kp::testing {

using testsupport::ReadBytes;
using testsupport::TempDir;
using testsupport::WriteBytes;

inline std::string DataFile(const std::string& name) {
    return std::string(KP_TEST_DATA_DIR) + "/data/" + name;
}

// Pages whose every field differs from channel to channel and page to page.
inline std::vector<TestPage> VariedPages(int count, uint32_t seed) {
    // The standard fixes this generator's sequence, so a seed gives the same pages on each run. An
    // extra draw inside the loop shifts every value after it.
    std::mt19937 random(seed);
    std::vector<TestPage> pages(static_cast<size_t>(count));
    for (TestPage& p : pages) {
        for (size_t ch = 0; ch < kChannels; ++ch) {
            // Ranges from -50000 to 149999, so some limits do not fit 16 bits and a transfer has
            // bits to cut off.
            p.thresholdHigh[ch] = static_cast<int32_t>(random() % 200000) - 50000;
            p.thresholdLow[ch] = static_cast<int32_t>(random() % 70000);
            p.refData[ch] = static_cast<int32_t>(random());
            p.mask[ch] = static_cast<uint8_t>(random() % 256);
            p.liveValue[ch] = 4242;
        }
        p.rangeMax = static_cast<int32_t>(random() % 70000);
        p.rangeMin = -static_cast<int32_t>(random() % 100);
        p.offsetType = static_cast<uint8_t>(random() % 4);
        // Runs from 0 to about 100.3 (99999 / 997), mostly with fractions a float can only
        // approximate.
        p.offsetPercent = static_cast<float>(random() % 100000) / 997.0f;
        p.offsetUpper = static_cast<int32_t>(random() % 500) - 100;
        p.offsetLower = static_cast<int32_t>(random() % 500);
    }
    return pages;
}

// Answers the commands' choosers from a script and keeps every message shown.
class ScriptedPrompts : public UserPrompts {
public:
    // nullopt = the operator cancels.
    std::deque<std::optional<std::string>> files;
    std::vector<std::string> messages;
    std::vector<std::string> filters;
    std::vector<std::string> suffixes;
    int saveChoosers = 0;

    void ShowMessage(const std::string& text) override { messages.push_back(text); }
    bool Confirm(const std::string&) override { return true; }
    std::optional<std::string> ChooseFileToOpen(const std::string& filter,
                                                const std::string& defaultSuffix) override {
        return Next(filter, defaultSuffix);
    }
    std::optional<std::string> ChooseFileToSave(const std::string& filter,
                                                const std::string& defaultSuffix) override {
        ++saveChoosers;
        return Next(filter, defaultSuffix);
    }

private:
    // Open and save choosers share one queue, so the script must follow the order in which the
    // command asks. The request is recorded first, even when the queue is empty and the answer is
    // a cancel.
    std::optional<std::string> Next(const std::string& filter, const std::string& suffix) {
        filters.push_back(filter);
        suffixes.push_back(suffix);
        if (files.empty())
            return std::nullopt;
        auto next = files.front();
        files.pop_front();
        return next;
    }
};

} // namespace kp::testing
