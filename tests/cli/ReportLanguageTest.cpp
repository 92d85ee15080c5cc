// The report page in the language the cli is given: every text a reader reads in it (the text
// of the page, the tool tips, the charts' labels) comes in that language, counts in words take
// their plural, and only the data stays as the history holds it. The built program writes the
// page from a history the recorder's code writes, with every part of the page in it.
#include "CliTestSupport.h"
#include "history/Sha256.h"
#include "history/UnitRecord.h"
#include "support/EnglishCatalogue.h"
#include "support/HistoryFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kp {
namespace {

using clitest::ReadBytes;
using clitest::RunCli;
using clitest::RunResult;
using clitest::TempDir;
using testsupport::HistoryBuilder;
using testsupport::kMinute;
using testsupport::kT0;

// More set-up loads than the change table lists, so that its "more" row shows.
constexpr int kExtraLoads = 1000;

UnitRecord Unit(const std::string& serial, int page, int endMinute, UnitOutcome outcome) {
    UnitRecord r;
    r.unit = Sha256Hex(serial).substr(0, 32);
    r.serial = serial;
    r.part = "PN-7";
    r.attempt = 1;
    r.program = "kelvaneplus";
    r.page = page;
    r.board = "quad";
    r.startMs = kT0 + (endMinute - 1) * kMinute;
    r.endMs = kT0 + endMinute * kMinute;
    r.outcome = outcome;
    r.why = outcome == UnitOutcome::Aborted ? UnitEnd::Cancelled : UnitEnd::Completed;
    for (int n = 0; n < 4; ++n) {
        UnitChannel& c = r.channels[static_cast<size_t>(n)];
        c.tested = true;
        c.low = 500;
        c.high = 1100;
        c.value = 600;
        c.marked = true;
        c.outcome = ChannelOutcome::Pass;
    }
    if (outcome == UnitOutcome::Fail) {
        r.channels[2].value = 1300;
        r.channels[2].outcome = ChannelOutcome::Fail;
        r.failing = {2};
    }
    return r;
}

// Every part of the page: verdicts of two pages with failing channels, FPC cycles, a stop, a
// run that ended unrecorded, changes of every count in words (one page and four, one field
// and three, one lost event and fourteen, three clears in a row), unit records, and more
// changes than the table lists.
HistoryBuilder EveryPartFixture() {
    HistoryBuilder h;
    const auto add = [&](EventKind kind, int page, int minute, const std::string& data) {
        h.Add(kind, page, kT0 + minute * kMinute, data);
    };
    add(EventKind::StationStarted, -1, 0, R"({"program":"kelvaneplus"})");
    add(EventKind::BoardAttached, -1, 0,
        R"({"board":"quad","check":"OpenDomain","product":"Quadrel5","firmware":"0.1.0.5"})");
    add(EventKind::SetupLoaded, -1, 0, R"({"path":"/srv/one.ini","pages":1})");
    add(EventKind::SetupSaved, -1, 1, R"({"path":"/srv/four.ini","pages":4})");
    h.Verdict(0, PageVerdict::Pass, kT0);
    h.Verdict(1, PageVerdict::Pass, kT0);
    h.Verdict(0, PageVerdict::Fail, kT0 + 10 * kMinute, {{3, 1300, 100, 1200}});
    h.Verdict(1, PageVerdict::Load, kT0 + 12 * kMinute);
    h.FpcCycle(kT0 + 15 * kMinute);
    add(EventKind::BaselineChanged, 0, 16, R"({"changes":[{"field":"ref[1]","old":1,"new":2}]})");
    add(EventKind::BaselineChanged, 1, 17,
        R"({"changes":[{"field":"ref[1]","old":1,"new":2},{"field":"high[1]","old":1,"new":2},)"
        R"({"field":"low[1]","old":1,"new":2}]})");
    for (int i = 0; i < 3; ++i)
        add(EventKind::MarksCleared, -1, 18, R"({"by":"operator","count":1})");
    add(EventKind::EventsLost, -1, 19, R"({"count":1})");
    add(EventKind::EventsLost, -1, 20, R"({"count":14})");
    for (const UnitRecord& r :
         {Unit("SN-1", 0, 21, UnitOutcome::Fail), Unit("SN-2", 1, 22, UnitOutcome::Pass),
          Unit("SN-3", 0, 23, UnitOutcome::Aborted)}) {
        h.Add(EventKind::UnitStarted, r.page, r.startMs, UnitStartedJson(r));
        h.Add(EventKind::UnitResult, r.page, r.endMs, UnitResultJson(r));
    }
    add(EventKind::StationStopped, -1, 30,
        R"({"program":"kelvaneplus","why":"signal","signal":"SIGTERM"})");
    add(EventKind::StationStarted, -1, 40, R"({"program":"kelvaneplus"})");
    h.Verdict(0, PageVerdict::Fail, kT0 + 41 * kMinute, {{7, 50, 100, 1200}});
    add(EventKind::StationStarted, -1, 60, R"({"program":"kelvaneplus"})"); // no stop before
    for (int i = 0; i < kExtraLoads; ++i)
        h.Add(EventKind::SetupLoaded, -1, kT0 + 61 * kMinute + i,
              R"({"path":"/srv/)" + std::to_string(i) + R"(.ini","pages":2})");
    add(EventKind::StationStopped, -1, 70, R"({"program":"kelvaneplus","why":"normal"})");
    return h;
}

std::string Decoded(std::string text) {
    for (const auto& [entity, c] : {std::pair<const char*, const char*>{"&lt;", "<"},
                                    {"&gt;", ">"},
                                    {"&quot;", "\""},
                                    {"&#39;", "'"},
                                    {"&amp;", "&"}})
        for (size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at))
            text.replace(at, std::char_traits<char>::length(entity), c);
    return text;
}

// What a reader reads on the page: its text (the SVG's tool tips and labels among it, the
// style sheet not) and the charts' accessible names.
std::vector<std::string> ReaderTexts(const std::string& page) {
    std::vector<std::string> texts;
    const size_t styleStart = page.find("<style>");
    const size_t styleEnd = page.find("</style>");
    for (size_t at = page.find('>'); at != std::string::npos; at = page.find('>', at + 1)) {
        if (at > styleStart && at < styleEnd)
            continue;
        const size_t end = page.find('<', at);
        if (end == std::string::npos)
            break;
        const std::string text = page.substr(at + 1, end - at - 1);
        if (text.find_first_not_of(" \n") != std::string::npos)
            texts.push_back(Decoded(text));
    }
    const std::string label = "aria-label=\"";
    for (size_t at = page.find(label); at != std::string::npos; at = page.find(label, at + 1)) {
        const size_t from = at + label.size();
        texts.push_back(Decoded(page.substr(from, page.find('"', from) - from)));
    }
    return texts;
}

constexpr const char* kLatin = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

bool Digit(const std::string& s, size_t i) {
    return i < s.size() && s[i] >= '0' && s[i] <= '9';
}

// A reader's text with the data taken out: the history's path, the fixture's names and files,
// verdict and outcome names, and the letters of times (2026-12-14T06:00:00Z), channels (CH03)
// and channel counts (CH03 x2).
std::string WithoutData(std::string text, const std::string& historyPath) {
    for (const std::string& data : {historyPath,
                                    std::string("kelvaneplus-cli history"),
                                    std::string("kelvaneplus"),
                                    std::string("line3-st07"),
                                    std::string("Quadrel5"),
                                    std::string("SIGTERM"),
                                    std::string("Modbus"),
                                    std::string("FPC"),
                                    std::string("UTC"),
                                    std::string("PASS"),
                                    std::string("FAIL"),
                                    std::string("LOAD"),
                                    std::string("ERROR"),
                                    std::string("ABORTED"),
                                    std::string("PN-7"),
                                    std::string("SN-"),
                                    std::string("ref[1]"),
                                    std::string("high[1]"),
                                    std::string("low[1]"),
                                    std::string("/srv/one.ini"),
                                    std::string("/srv/four.ini"),
                                    std::string("/srv/"),
                                    std::string(".ini")})
        for (size_t at = text.find(data); at != std::string::npos; at = text.find(data, at))
            text.erase(at, data.size());
    std::string rest;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool time = (c == 'T' && i > 0 && Digit(text, i - 1) && Digit(text, i + 1)) ||
                          (c == 'Z' && i > 0 && Digit(text, i - 1));
        const bool channel = c == 'C' && i + 3 < text.size() && text[i + 1] == 'H' &&
                             Digit(text, i + 2) && Digit(text, i + 3);
        const bool times = c == 'x' && i > 0 && text[i - 1] == ' ' && Digit(text, i + 1);
        if (channel)
            ++i;
        else if (!time && !times)
            rest += c;
    }
    return rest;
}

struct Reports {
    std::string chinese;
    std::string english;
};

class ReportLanguageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(EveryPartFixture().Write(m_path));
        // No user's settings: the language is the default one unless the line says another.
        const testsupport::ScopedEnvironment config("XDG_CONFIG_HOME", m_dir.File("config"));
        const testsupport::ScopedEnvironment roaming("APPDATA", m_dir.File("config"));
        for (const bool english : {false, true}) {
            std::vector<std::string> args = {"report",
                                             "--out",
                                             m_dir.File("r.html"),
                                             "--history",
                                             m_path,
                                             "--since",
                                             "2026-12-14T06:00Z",
                                             "--until",
                                             "2026-12-14T07:30Z"};
            if (english)
                args.insert(args.begin(), {"--language", "en"});
            const RunResult r = RunCli(args);
            ASSERT_EQ(r.exitCode, 0) << r.err;
            // The cli's own words on the terminal are English in either language.
            EXPECT_NE(r.out.find("report of "), std::string::npos) << r.out;
            EXPECT_FALSE(testsupport::HasChinese(r.out)) << r.out;
            m_events = r.out.substr(r.out.find("report of ") + 10);
            m_events = m_events.substr(0, m_events.find(' '));
            (english ? m_reports.english : m_reports.chinese) = ReadBytes(m_dir.File("r.html"));
        }
    }
    TempDir m_dir;
    std::string m_path = m_dir.File("st.sqlite");
    Reports m_reports;
    std::string m_events; // as the terminal line counts them
};

// The default page has no English reader text left: once the data is taken out of each text
// (verdict and outcome names, channels, times, the station, the files, the fixture's own
// texts), no Latin letter is left.
TEST_F(ReportLanguageTest, TheDefaultPageIsChineseButForItsData) {
    const std::string& page = m_reports.chinese;
    EXPECT_NE(page.find("<html lang=\"zh-CN\">"), std::string::npos);
    size_t checked = 0;
    for (const std::string& text : ReaderTexts(page)) {
        EXPECT_EQ(WithoutData(text, m_path).find_first_of(kLatin), std::string::npos)
            << "English left in \"" << text << "\"";
        ++checked;
    }
    // Every part of the page was there to be read.
    for (const char* part :
         {"id=\"verdict-timeline\"", "class=\"gap off\"", "class=\"gap unrecorded\"",
          "id=\"fpc-cycles\"", "id=\"failing-channels\"", "id=\"yield\"", "id=\"units\"",
          "id=\"unit-records\"", "id=\"unit-channels\"", "id=\"changes\""})
        EXPECT_NE(page.find(part), std::string::npos) << part;
    EXPECT_GT(checked, 100u);
}

// The English page has no Chinese character, and each count in words takes its form: one
// page and four, one field and three, one event and fourteen, and the page's own counts.
TEST_F(ReportLanguageTest, TheEnglishPageHasNoChineseAndCountsInTheirPlural) {
    const std::string& english = m_reports.english;
    const std::string& chinese = m_reports.chinese;
    EXPECT_NE(english.find("<html lang=\"en\">"), std::string::npos);
    EXPECT_FALSE(testsupport::HasChinese(english));
    ASSERT_GT(std::stoul(m_events), static_cast<unsigned long>(kExtraLoads));
    const struct {
        std::string english;
        std::string chinese;
    } cases[] = {
        {"set-up loaded: /srv/one.ini, 1 page<", "载入设置：/srv/one.ini，1 页<"},
        {"set-up saved: /srv/four.ini, 4 pages<", "保存设置：/srv/four.ini，4 页<"},
        {"baseline changed on page 0: 1 field (ref[1])<", "第 0 页基准更改：1 项（ref[1]）<"},
        {"baseline changed on page 1: 3 fields (ref[1], high[1], low[1])<",
         "第 1 页基准更改：3 项（ref[1], high[1], low[1]）<"},
        {">1 event lost (queue full)<", ">1 个事件丢失（队列已满）<"},
        {">14 events lost (queue full)<", ">14 个事件丢失（队列已满）<"},
        {"marks cleared by the operator <b class=\"repeats\">× 3</b>",
         "操作员清除标记 <b class=\"repeats\">× 3</b>"},
        {"(UTC), " + m_events + " events, from ", "(UTC)，" + m_events + " 个事件，来自 "},
        // 11 rows before the loads (the two starts in a row are one), then 989 of the 1000
        // loads: 11 loads and the last stop are left.
        {">12 more changes in this time, not listed here (kelvaneplus-cli history lists them all)<",
         ">此时间内另有 12 项变更未在此列出（kelvaneplus-cli history 列出全部）<"},
        {"<title>2026-12-14T06:00:00Z: 1 FPC cycle</title>",
         "<title>2026-12-14T06:00:00Z：1 次 FPC 循环</title>"},
        {"<title>CH03: failing in 1 change to FAIL</title>",
         "<title>CH03：在 1 次变为 FAIL 时失败</title>"},
        {"<title>station off (stopped: signal) 2026-12-14T06:30:00Z .. "
         "2026-12-14T06:40:00Z</title>",
         "<title>工位关闭（停止原因：信号）2026-12-14T06:30:00Z .. 2026-12-14T06:40:00Z</title>"},
        {"<td>cancelled</td>", "<td>取消</td>"},
        {"<tr><td>all</td>", "<tr><td>全部</td>"},
    };
    for (const auto& c : cases) {
        EXPECT_NE(english.find(c.english), std::string::npos) << c.english;
        EXPECT_NE(chinese.find(c.chinese), std::string::npos) << c.chinese;
    }
    // Only the words differ: the charts draw the same shapes from the same figures.
    const auto shapes = [](const std::string& page) {
        std::string out;
        for (size_t at = page.find("<rect "); at != std::string::npos;
             at = page.find("<rect ", at + 1))
            out += page.substr(at, page.find(" fill=", at) - at) + "\n";
        return out;
    };
    EXPECT_FALSE(shapes(english).empty());
    EXPECT_EQ(shapes(english), shapes(chinese));
}

} // namespace
} // namespace kp
