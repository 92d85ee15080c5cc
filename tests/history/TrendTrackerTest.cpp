#include "history/TrendTracker.h"

#include "support/CollectedEvents.h"

#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <locale>
#include <string>
#include <vector>

namespace kp {
namespace {

using Collected = testsupport::CollectedEvents;

using Values = std::array<int32_t, TrendTracker::kChannels>;

// Channels 0 and 1 as given, every other channel at rest.
Values Sample(int32_t ch0, int32_t ch1, int32_t rest = 1000) {
    Values v;
    v.fill(rest);
    v[0] = ch0;
    v[1] = ch1;
    return v;
}

// The JSON array of 32 channels: the first ones as given, the others all `rest`.
std::string Channels(const std::vector<std::string>& first, const std::string& rest) {
    std::string text = "[";
    for (size_t ch = 0; ch < TrendTracker::kChannels; ++ch)
        text += (ch ? "," : "") + (ch < first.size() ? first[ch] : rest);
    return text + "]";
}

std::string Trend(int samples, const std::string& min, const std::string& mean,
                  const std::string& max) {
    return "{\"samples\":" + std::to_string(samples) + ",\"min\":" + min + ",\"mean\":" + mean +
           ",\"max\":" + max + "}";
}

void ExpectTrend(const HistoryEvent& e, int page, int64_t timeMs, const std::string& data) {
    EXPECT_EQ(e.kind, EventKind::Trend);
    EXPECT_EQ(e.page, page);
    EXPECT_EQ(e.timeMs, timeMs);
    EXPECT_EQ(e.data, data);
}

TEST(TrendTrackerTest, OneEventPerPageAndSecondWithMinimumMeanAndMaximumOfEachChannel) {
    Collected sink;
    TrendTracker trend(sink);
    // Second 5 of page 0: three samples; page 1 interleaved with two of its own.
    trend.Sample(0, Sample(10, -5), 5000);
    trend.Sample(1, Sample(1, 7, 200), 5100);
    trend.Sample(0, Sample(20, -1), 5200);
    trend.Sample(1, Sample(2, 7, 200), 5600);
    trend.Sample(0, Sample(30, -3, 1001), 5999);
    EXPECT_TRUE(sink.Events().empty());  // nothing until a second is over
    trend.Sample(0, Sample(7, 7), 6000); // page 0's second 5 is over
    ASSERT_EQ(sink.Events().size(), 1u);
    const HistoryEvent first = sink.Events()[0];
    EXPECT_EQ(first.kind, EventKind::Trend);
    EXPECT_EQ(first.page, 0);
    EXPECT_EQ(first.timeMs, 5000); // the start of the second it covers
    // Rest channels: 1000, 1000, 1001 -> mean 1000.33 (two decimals).
    EXPECT_EQ(first.data, Trend(3, Channels({"10", "-5"}, "1000"),
                                Channels({"20", "-3"}, "1000.33"), Channels({"30", "-1"}, "1001")));

    trend.Sample(1, Sample(4, 7, 200), 7100); // page 1 skipped second 6: its second 5 ends now
    ASSERT_EQ(sink.Events().size(), 2u);
    ExpectTrend(sink.Events()[1], 1, 5000,
                Trend(2, Channels({"1", "7"}, "200"), Channels({"1.5", "7"}, "200"),
                      Channels({"2", "7"}, "200")));

    // The open seconds (page 0's 6, page 1's 7) are recorded on a flush, then forgotten.
    trend.Flush();
    ASSERT_EQ(sink.Events().size(), 4u);
    const std::string seven = Channels({"7", "7"}, "1000");
    ExpectTrend(sink.Events()[2], 0, 6000, Trend(1, seven, seven, seven));
    ExpectTrend(sink.Events()[3], 1, 7000,
                Trend(1, Channels({"4", "7"}, "200"), Channels({"4", "7"}, "200"),
                      Channels({"4", "7"}, "200")));
    trend.Flush();
    EXPECT_EQ(sink.Events().size(), 4u);
}

TEST(TrendTrackerTest, PagesOutsideTheTableAndTimesBefore1970AreHandled) {
    Collected sink;
    TrendTracker trend(sink);
    trend.Sample(-1, Sample(1, 1), 1000);
    trend.Sample(TrendTracker::kMaxPages, Sample(1, 1), 1000);
    trend.Flush();
    EXPECT_TRUE(sink.Events().empty());
    // -1500 ms lies in second -2 (from -2000 ms), -500 ms in second -1.
    trend.Sample(3, Sample(1, 1), -1500);
    trend.Sample(3, Sample(2, 2), -500);
    ASSERT_EQ(sink.Events().size(), 1u);
    EXPECT_EQ(sink.Events()[0].timeMs, -2000);
}

// A locale whose decimal mark is a comma, for both the C library and the C++ streams, put back
// at the end. The C one must exist on the machine: tried by name, else made with localedef
// into a folder of the test's own (LOCPATH); Why() says what was missing when none could be had.
class CommaLocale {
public:
    CommaLocale() : m_savedCpp(std::locale()) {
        if (const char* c = std::setlocale(LC_NUMERIC, nullptr))
            m_savedC = c;
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "German_Germany.1252", "de-DE"})
            if (Comma(name))
                break;
        if (!m_active)
            MakeOne();
        if (m_active)
            std::locale::global(std::locale(std::locale::classic(), new CommaPunct));
    }
    ~CommaLocale() {
        std::setlocale(LC_NUMERIC, m_savedC.c_str());
        std::locale::global(m_savedCpp);
    }
    const std::string& Why() const { return m_why; }

private:
    struct CommaPunct : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
        char do_thousands_sep() const override { return '.'; }
        std::string do_grouping() const override { return "\3"; }
    };

    bool Comma(const char* name) {
        if (std::setlocale(LC_NUMERIC, name) == nullptr)
            return false;
        char text[16];
        std::snprintf(text, sizeof text, "%.1f", 1.5);
        m_active = std::string(text) == "1,5";
        return m_active;
    }

    void MakeOne() {
        // An 8-bit character set: made in a second, where UTF-8 takes several.
        const std::string folder = m_dir.File("locales");
        std::filesystem::create_directories(folder);
        const std::string command = "localedef -i de_DE -f ISO-8859-1 " + folder + "/de_DE >" +
                                    m_dir.File("localedef.log") + " 2>&1";
        if (std::system(command.c_str()) == -1 || !std::filesystem::exists(folder + "/de_DE")) {
            m_why = "no comma-decimal locale installed, and localedef could not make de_DE";
            return;
        }
        testsupport::ScopedEnvironment path("LOCPATH", folder);
        if (!Comma("de_DE"))
            m_why = "the locale localedef made does not load";
    }

    testsupport::TempDir m_dir;
    std::locale m_savedCpp;
    std::string m_savedC = "C";
    bool m_active = false;
    std::string m_why;
};

// The window program takes its number format from the environment: a comma there must not
// reach the history's JSON (nor the plant it is forwarded to).
TEST(TrendTrackerTest, NumbersStayJsonUnderACommaDecimalLocale) {
    const CommaLocale comma;
    if (!comma.Why().empty())
        GTEST_SKIP() << comma.Why();
    Collected sink;
    TrendTracker trend(sink);
    trend.Sample(0, Sample(10, 1000000, 1234), 5000);
    trend.Sample(0, Sample(11, 1000001, 1235), 5500);
    trend.Flush();
    ASSERT_EQ(sink.Events().size(), 1u);
    EXPECT_EQ(sink.Events()[0].data, Trend(2, Channels({"10", "1000000"}, "1234"),
                                           Channels({"10.5", "1000000.5"}, "1234.5"),
                                           Channels({"11", "1000001"}, "1235")));
    EXPECT_EQ(JsonObject().Add("ratio", 0.25).Add("big", int64_t{1234567}).Str(),
              "{\"ratio\":0.25,\"big\":1234567}");
}

} // namespace
} // namespace kp
