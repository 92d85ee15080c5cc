// The report's change table in words: each kind of change as a sentence with its figures in
// both languages, identical repeats in a row as one row with their count, hostile data escaped.

#include "cli/ChangeSentence.h"
#include "cli/CliCatalogue.h"
#include "cli/HtmlReport.h"
#include "common/Catalogue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kp {
namespace {

constexpr int64_t kT0 = 1797228000000; // 2026-12-14T06:00:00Z

// Stands for one event as read back from a history file. A page of -1 means the event belongs to
// no page. The data is marked valid without being parsed, so a caller passing text that is not
// JSON must clear dataValid itself.
HistoryRow Row(const std::string& kind, const std::string& data, int page = -1,
               int64_t timeMs = kT0) {
    HistoryRow e;
    e.station = "line3-st07";
    e.kind = kind;
    e.data = data;
    e.dataValid = true;
    e.page = page;
    e.timeMs = timeMs;
    return e;
}

// English through the catalogue the cli is built with (from the committed .ts file).
class English {
public:
    // The lookups are global, so they affect each sentence made while the object lives. Without
    // them ChangeSentence gives the Chinese source text.
    English() {
        SetCatalogue(CliCatalogueLookup);
        SetPluralCatalogue(CliCataloguePluralLookup);
    }
    // Puts the Chinese source text back by clearing both lookups, not by restoring earlier ones.
    // Two nested objects would therefore leave the outer scope without English as soon as the
    // inner one ends.
    ~English() {
        SetCatalogue(nullptr);
        SetPluralCatalogue(nullptr);
    }
    // A copy would clear the lookups in its own destructor while the first object is still in use.
    English(const English&) = delete;
    English& operator=(const English&) = delete;
};

TEST(ChangeSentenceTest, EveryKindInWordsWithItsFigures) {
    struct Case {
        HistoryRow event;
        const char* chinese;
        const char* english;
    };
    // Figures come from the data: three entries in "changes" become "3 fields" followed by their
    // names, and two entries in "held_differently" become the 2 in brackets. One of something
    // takes the singular in English, as in "1 page". Page numbers are shown as stored, counted
    // from 0.
    const std::vector<Case> cases = {
        {Row("board_attached", R"({"board":"quad","check":"OpenDomain","manufacturer":"Kelvane Instr.","product":"Quadrel5","firmware":"0.1.0.5"})"),
         "四工位板已连接：Quadrel5，固件 0.1.0.5", "four-station board attached: Quadrel5, firmware 0.1.0.5"},
        {Row("board_attached", R"({"board":"single","check":"OpenDomain","product":"Solobar"})"),
         "单工位板已连接：Solobar", "single-station board attached: Solobar"},
        {Row("board_detached", R"({"board":"quad"})"), "四工位板已断开", "four-station board detached"},
        {Row("board_flap", R"({"board":"single","count":12,"first_ms":1,"first":"detached","last_ms":2,"last":"attached"})"),
         "单工位板频繁连接与断开：12 次，最后已连接",
         "single-station board attached and detached 12 times, last attached"},
        {Row("station_started", R"({"program":"kelvaneplus-cli"})"), "工位启动（kelvaneplus-cli）",
         "station started (kelvaneplus-cli)"},
        {Row("station_stopped", R"({"program":"kelvaneplus","why":"normal","started_ms":1})"),
         "工位停止（kelvaneplus，正常结束）", "station stopped (kelvaneplus, normal end)"},
        {Row("station_stopped", R"({"program":"kelvaneplus-cli","why":"signal","signal":"SIGTERM"})"),
         "工位停止（kelvaneplus-cli，信号 SIGTERM）", "station stopped (kelvaneplus-cli, signal SIGTERM)"},
        {Row("setup_loaded", R"({"path":"/home/op/station.ini","sha256":"ab","cols":2,"rows":2,"pages":4})"),
         "载入设置：/home/op/station.ini，4 页", "set-up loaded: /home/op/station.ini, 4 pages"},
        {Row("setup_imported", R"({"path":"C:\\sets\\old.ini","pages":3,"held_differently":[{"page":0,"section":"S","key":"CH05","value":70000,"held":4464},{"page":1,"section":"S","key":"CH01","value":-1,"held":65535}]})"),
         "导入设置：C:\\sets\\old.ini，3 页（板上保存不同的值：2）",
         "set-up imported: C:\\sets\\old.ini, 3 pages (values the board holds differently: 2)"},
        {Row("setup_saved", R"({"path":"/tmp/a.ini","pages":1})"), "保存设置：/tmp/a.ini，1 页",
         "set-up saved: /tmp/a.ini, 1 page"},
        {Row("baseline_changed", R"({"changes":[{"field":"ref[3]","old":1,"new":2},{"field":"high[3]","old":1,"new":2},{"field":"range_max","old":1,"new":2}]})", 2),
         "第 2 页基准更改：3 项（ref[3], high[3], range_max）",
         "baseline changed on page 2: 3 fields (ref[3], high[3], range_max)"},
        {Row("baseline_changed", R"({"changes":[{"field":"mask[0]","old":1,"new":0}],"by":"all_off"})", 0),
         "第 0 页基准更改：1 项（mask[0]）（全部关闭）",
         "baseline changed on page 0: 1 field (mask[0]) (all off)"},
        {Row("settings_written", R"({"board":"quad","board_page":3})", 1),
         "设置已写入四工位板（板页 3）", "settings written to the four-station board (board page 3)"},
        {Row("device_type_chosen", R"({"type":2,"name":"machine 2"})"), "选择设备类型：machine 2",
         "device type chosen: machine 2"},
        {Row("marks_cleared", R"({"by":"operator","count":1})"), "操作员清除标记",
         "marks cleared by the operator"},
        {Row("marks_cleared", R"({"by":"modbus","count":1})"), "经 Modbus 清除标记",
         "marks cleared over Modbus"},
        {Row("events_lost", R"({"count":17})"), "17 个事件丢失（队列已满）",
         "17 events lost (queue full)"},
        {Row("events_lost", R"({"count":5,"at":"stop"})"), "5 个事件在停止时未能写入",
         "5 events the stop could not write"},
        {Row("events_lost", R"({"count":1})"), "1 个事件丢失（队列已满）", "1 event lost (queue full)"},
        {Row("board_flap", R"({"board":"quad","count":1,"last":"detached"})"),
         "四工位板频繁连接与断开：1 次，最后已断开",
         "four-station board attached and detached 1 time, last detached"},
        // A count past int keeps its figure; one that is no integer is not known.
        {Row("events_lost", R"({"count":8589934592})"), "8589934592 个事件丢失（队列已满）",
         "8589934592 events lost (queue full)"},
        {Row("setup_loaded", R"({"path":"/a.ini","pages":"%1"})"), "载入设置：/a.ini，? 页",
         "set-up loaded: /a.ini, ? pages"},
        // What the file does not say, or says in a way not known here, is shown as it is.
        {Row("board_attached", R"({"board":"octo","product":7})"), "板 octo已连接：7",
         "board octo attached: 7"},
        {Row("setup_loaded", R"({"pages":[1]})"), "载入设置：?，? 页", "set-up loaded: ?, ? pages"},
        {Row("station_started", "not json"), "工位启动（?）", "station started (?)"},
        {Row("relay_switched", R"({"relay":1})"), "变更 relay_switched", "change relay_switched"},
    };
    for (const Case& c : cases) {
        // Copied because the cases are constant and the flag for unreadable data has to be set on
        // one of them.
        HistoryRow e = c.event;
        if (e.data == "not json")
            e.dataValid = false;
        // The Chinese check has to come before the English object is made. That object ends with
        // the pass of the loop, so the next case starts in Chinese again.
        EXPECT_EQ(ChangeSentence(e), c.chinese) << e.kind << " " << e.data;
        const English english;
        EXPECT_EQ(ChangeSentence(e), c.english) << e.kind << " " << e.data;
    }
}

// A text escaped inside a string, and a surrogate pair, read as the text they stand for.
TEST(ChangeSentenceTest, JsonEscapesAreRead) {
    // In a raw literal the compiler leaves the backslashes alone, so the JSON reader sees the
    // escapes themselves. The pair d83d de00 joins to U+1F600; read as two separate characters it
    // would be no valid text.
    EXPECT_EQ(ChangeSentence(Row("station_started", R"({"program":"a\"b\\c\u00e9\ud83d\ude00"})")),
              "工位启动（a\"b\\cé😀）");
    // How many actions an event stands for. A clear counts as its "count" says, also when that is
    // written as a string; -3 makes no sense and falls back to 1. For board_detached the field has
    // no meaning, so 8 is ignored and the result is 1.
    EXPECT_EQ(ChangeActions(Row("marks_cleared", R"({"by":"operator","count":8})")), 8);
    EXPECT_EQ(ChangeActions(Row("marks_cleared", R"({"by":"operator","count":-3})")), 1);
    EXPECT_EQ(ChangeActions(Row("marks_cleared", R"({"by":"operator","count":"8"})")), 8);
    EXPECT_EQ(ChangeActions(Row("board_detached", R"({"count":8})")), 1);
}

// Narrows the checks to the change table, so that words elsewhere on the page can't satisfy or
// spoil them. Without such a table the result is empty, and checks that something is absent would
// then pass, so pair them with one that expects a text.
std::string ChangesOf(const std::string& html) {
    const size_t at = html.find("<table id=\"changes\">");
    return at == std::string::npos ? std::string() : html.substr(at, html.find("</table>", at) - at);
}

// Steps on by one byte after each hit, so overlapping hits count as well. The sought texts used
// here can't overlap themselves.
size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Eight clears in a second are one row "× 8", and a clear that sums several counts them all;
// a change between them, or another page, starts a row of its own.
TEST(ChangeSentenceTest, RepeatsInARowAreOneRowWithTheirCount) {
    const English english; // the sentences are made as the events come
    HtmlReportBuilder report("st.sqlite", kT0, kT0 + 3600000, kT0 + 3600000);
    report.Event(Row("station_started", R"({"program":"kelvaneplus"})", -1, kT0));
    // Eight clears at 1.0 s to 1.7 s, one action each. The next event adds 5 at 2.0 s with the
    // same sentence, which makes the expected 13 and the time range from 06:00:01 to 06:00:02.
    for (int i = 0; i < 8; ++i)
        report.Event(Row("marks_cleared", R"({"by":"operator","count":1})", -1, kT0 + 1000 + i * 100));
    report.Event(Row("marks_cleared", R"({"by":"operator","count":5,"last_ms":9})", -1, kT0 + 2000));
    // Cleared over Modbus, so the sentence differs and the run of operator clears ends here.
    report.Event(Row("marks_cleared", R"({"by":"modbus","count":1})", -1, kT0 + 3000));
    // This change and the next differ in their old and new values, but neither value is in the
    // sentence, so they fold into one row. The third names page 2 and stays apart.
    report.Event(Row("baseline_changed", R"({"changes":[{"field":"ref[1]","old":1,"new":2}]})", 1, kT0 + 4000));
    report.Event(Row("baseline_changed", R"({"changes":[{"field":"ref[1]","old":2,"new":3}]})", 1, kT0 + 5000));
    report.Event(Row("baseline_changed", R"({"changes":[{"field":"ref[1]","old":3,"new":4}]})", 2, kT0 + 6000));
    // The same sentence as the first clears, but not next to them: only neighbours are joined, so
    // it gets a row of its own.
    report.Event(Row("marks_cleared", R"({"by":"operator","count":1})", -1, kT0 + 7000));
    const std::string changes = ChangesOf(report.Build({}));
    // The six rows are the start, the operator's clears, the Modbus clear, page 1, page 2 and the
    // last clear.
    EXPECT_EQ(Count(changes, "<tr data-kind="), 6u) << changes;
    EXPECT_NE(changes.find("marks cleared by the operator <b class=\"repeats\">× 13</b>"),
              std::string::npos)
        << changes;
    EXPECT_NE(changes.find("2026-12-14T06:00:01Z .. 2026-12-14T06:00:02Z"), std::string::npos)
        << changes;
    EXPECT_NE(changes.find("baseline changed on page 1: 1 field (ref[1]) <b class=\"repeats\">× 2</b>"),
              std::string::npos);
    // Just the rows with 13 and 2 repeats carry the sign; a row that stands for one action shows
    // no count.
    EXPECT_EQ(Count(changes, "× "), 2u) << changes;
    EXPECT_EQ(Count(changes, "marks cleared"), 3u);
}

// The file is hostile: markup and steering characters in its texts reach the page escaped, and
// the data of a kind without words is shown escaped too.
TEST(ChangeSentenceTest, HostileValuesAreEscaped) {
    HtmlReportBuilder report("st.sqlite", kT0, kT0 + 3600000, kT0 + 3600000);
    // An unknown board name is shown as it came, so it is a way for markup to reach the page. The
    // JSON escape in the product becomes the right-to-left override character, which could make
    // the text after it read in a false order.
    report.Event(Row("board_attached",
                     R"({"board":"<script>x</script>","product":"</td><img src=x onerror=alert(1)>\u202e"})"));
    // Here the kind itself carries markup. As no sentence exists for it, its raw data is put into
    // the row too, which gives a second place to escape.
    report.Event(Row("<b>kind</b>", R"({"a":"<i>"})"));
    const std::string changes = ChangesOf(report.Build({}));
    EXPECT_EQ(changes.find("<script"), std::string::npos) << changes;
    EXPECT_EQ(changes.find("<img"), std::string::npos) << changes;
    EXPECT_EQ(changes.find("<i>"), std::string::npos) << changes;
    EXPECT_EQ(changes.find("<b>kind"), std::string::npos) << changes;
    EXPECT_EQ(changes.find("\u202e"), std::string::npos) << changes;
    // The positive checks matter as much as the others: they show that the values did reach the
    // table, in escaped form, and that the table was found at all. The override character appears
    // as its three UTF-8 bytes in readable form.
    EXPECT_NE(changes.find("&lt;script&gt;"), std::string::npos) << changes;
    EXPECT_NE(changes.find("\\xE2\\x80\\xAE"), std::string::npos) << changes;
    EXPECT_NE(changes.find("<code>{&quot;a&quot;:&quot;&lt;i&gt;&quot;}</code>"), std::string::npos)
        << changes;
}

// The timeline's six tick labels name six moments: a run of two minutes has its ticks 24 s
// apart, where minutes alone would say "06:00" twice; a shift's range keeps the minutes.
TEST(ReportTimeAxis, TickLabelsOfAShortRunCarryTheirSeconds) {
    const struct {
        // Six ticks make five steps: 120000 ms gives steps of 24 s, and 36000000 ms, ten hours,
        // gives steps of two hours. Whole minutes can name the second set but not the first.
        int64_t spanMs;
        std::vector<std::string> labels;
    } cases[] = {
        {120000,
         {"12-14 06:00:00", "12-14 06:00:24", "12-14 06:00:48", "12-14 06:01:12",
          "12-14 06:01:36", "12-14 06:02:00"}},
        {36000000,
         {"12-14 06:00", "12-14 08:00", "12-14 10:00", "12-14 12:00", "12-14 14:00",
          "12-14 16:00"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spanMs);
        HtmlReportBuilder report("st.sqlite", kT0, kT0 + c.spanMs, kT0 + c.spanMs);
        // One verdict covers the whole range, so the timeline has something to draw from its first
        // tick to its last.
        report.Segment({0, kT0, kT0 + c.spanMs, "PASS"});
        const std::string page = report.Build({});
        const size_t start = page.find("<svg id=\"verdict-timeline\"");
        // An ASSERT, because substr throws when given a start that was not found.
        ASSERT_NE(start, std::string::npos);
        const std::string svg = page.substr(start, page.find("</svg>", start) - start);
        std::vector<std::string> labels;
        // Takes each text with an anchor inside the drawing as a tick label. Another anchored text
        // added to the timeline would show up in this list and fail the comparison.
        for (size_t at = svg.find("text-anchor="); at != std::string::npos;
             at = svg.find("text-anchor=", at + 1)) {
            // The label starts after the end of the opening tag, whatever attributes follow the
            // anchor, and runs to the closing tag.
            const size_t open = svg.find('>', at) + 1;
            labels.push_back(svg.substr(open, svg.find("</text>", open) - open));
        }
        EXPECT_EQ(labels, c.labels);
    }
}

} // namespace
} // namespace kp
