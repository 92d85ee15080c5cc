// Reading unit records back from the history's JSON: a record as the station writes it, and
// what a damaged or crafted file may hold instead.
#include "history/UnitRecord.h"

#include <gtest/gtest.h>

#include <string>

namespace kp {
namespace {

// Builds one channel entry whose numbers depend on the channel, so that mixed-up channels show: 7
// gives value 607, min 597 and max 617. `rest` must begin with a comma or be empty. It follows the
// standard fields, so a key given again there comes second. Inside a channel entry the tests
// expect that later value to count, unlike at the top level of a record, where the first one
// holds.
std::string Channel(int n, const std::string& rest = "") {
    const std::string base =
        "{\"channel\":" + std::to_string(n) +
        ",\"tested\":true,\"value\":" + std::to_string(600 + n) +
        ",\"low\":500,\"high\":1100,\"outcome\":\"PASS\",\"min\":" + std::to_string(590 + n) +
        ",\"max\":" + std::to_string(610 + n) + ",\"ever_failed\":false,\"marked\":true";
    return base + rest + "}";
}

// Puts the comma before each entry but the first, because a trailing one would not be JSON.
std::string Channels() {
    std::string out = "[";
    for (int n = 0; n < kUnitChannels; ++n)
        out += (n ? "," : "") + Channel(n);
    return out + "]";
}

// The fields that a start and a result share, without braces or a final comma: "{" + kStart + "}"
// is a complete start, and Result() continues it with a comma and its own fields. The tests below
// search for pieces of this text and replace them by byte count, so a value changed here must be
// changed there too.
const std::string kStart =
    R"("unit":"0123456789abcdef0123456789abcdef","serial":"SN123","part":"PN-7","attempt":2,)"
    R"("operator":"li.wei","program":"kelvaneplus","page":3,"row":1,"column":1,)"
    R"("board":"quad","device_id":"dev-9","firmware":"0.1.0.5",)"
    R"("setup":"/abs/path/station.ini","setup_sha256":")" +
    std::string(64, 'a') + R"(","fpc":true,"start_ms":1798000000000)";

// A unit_result's data as the contract fixes it, with extra fields spliced in before the end.
std::string Result(const std::string& extra = "", const std::string& channels = Channels()) {
    // `extra` lands behind all the standard fields, so it must begin with a comma when given, and
    // an offset found in a plain Result() is also right in one with extras.
    return "{" + kStart +
           R"(,"end_ms":1798000012345,"why":"completed","outcome":"FAIL","fpc_end":false,)"
           R"("never_marked":[3,17],"failing":[5],"channels":)" +
           channels + extra + "}";
}

TEST(UnitRecordReader, ReadsEveryFieldOfAResult) {
    const auto record = ParseUnitResult(Result());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->unit, "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(record->serial, "SN123");
    EXPECT_EQ(record->part, "PN-7");
    EXPECT_EQ(record->attempt, 2);
    EXPECT_EQ(record->operatorName, "li.wei");
    EXPECT_EQ(record->program, "kelvaneplus");
    EXPECT_EQ(record->page, 3);
    EXPECT_EQ(record->row, 1);
    EXPECT_EQ(record->column, 1);
    EXPECT_EQ(record->board, "quad");
    EXPECT_EQ(record->deviceId, "dev-9");
    EXPECT_EQ(record->firmware, "0.1.0.5");
    EXPECT_EQ(record->setupPath, "/abs/path/station.ini");
    EXPECT_EQ(record->setupSha256, std::string(64, 'a'));
    EXPECT_TRUE(record->fpc);
    // The text has fpc true but fpc_end false, so a reader that filled both fields from one key
    // would fail here.
    EXPECT_FALSE(record->fpcAtEnd);
    EXPECT_EQ(record->startMs, 1798000000000);
    EXPECT_EQ(record->endMs, 1798000012345);
    EXPECT_EQ(record->why, UnitEnd::Completed);
    EXPECT_EQ(record->outcome, UnitOutcome::Fail);
    EXPECT_EQ(record->neverMarked, (std::vector<int>{3, 17}));
    EXPECT_EQ(record->failing, (std::vector<int>{5}));
    for (int n = 0; n < kUnitChannels; ++n) {
        const UnitChannel& c = record->channels[static_cast<size_t>(n)];
        EXPECT_TRUE(c.tested) << n;
        EXPECT_EQ(c.value, 600 + n);
        EXPECT_EQ(c.min, 590 + n);
        EXPECT_EQ(c.max, 610 + n);
        EXPECT_EQ(c.low, 500);
        EXPECT_EQ(c.high, 1100);
        EXPECT_EQ(c.outcome, ChannelOutcome::Pass);
        EXPECT_TRUE(c.marked);
        EXPECT_FALSE(c.everFailed);
    }
}

TEST(UnitRecordReader, ReadsTheStartWithoutADecision) {
    const auto started = ParseUnitStarted("{" + kStart + "}");
    ASSERT_TRUE(started);
    EXPECT_EQ(started->serial, "SN123");
    EXPECT_EQ(started->startMs, 1798000000000);
    EXPECT_EQ(started->outcome, UnitOutcome::None);
    // A start is no result: it has no outcome and no end.
    EXPECT_FALSE(ParseUnitResult("{" + kStart + "}"));
    // A result read as a start keeps only what the start says.
    const auto fromResult = ParseUnitStarted(Result());
    ASSERT_TRUE(fromResult);
    // Result() says FAIL and lists every channel as tested, so these two checks show that the
    // start reader passes over such fields even when they are there.
    EXPECT_EQ(fromResult->outcome, UnitOutcome::None);
    EXPECT_FALSE(fromResult->channels[0].tested);
}

TEST(UnitRecordReader, EscapesAndUnicodeComeBackAsText) {
    const auto record = ParseUnitResult(
        Result(R"(,"operator":"x")") // a repeated key keeps its first value
            .replace(Result().find("li.wei"), 6, R"(\u674e\"w\\e\/i \ud83d\ude00)"));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->operatorName, "\xE6\x9D\x8E\"w\\e/i \xF0\x9F\x98\x80");
}

TEST(UnitRecordReader, TakesEveryChannelItCanParseAndLeavesTheRestUntested) {
    // Out of order, duplicated, out of range, malformed, and not objects at all.
    const std::string channels =
        "[" + Channel(7, ",\"value\":null,\"min\":null,\"max\":null") + "," +
        Channel(7, ",\"value\":1") + "," + Channel(32) + "," + Channel(-1) + "," +
        Channel(4, ",\"value\":\"x\"") + "," + Channel(4, ",\"value\":3000000000") + "," +
        "17,\"s\",null,[1,2],{}," + Channel(9, ",\"outcome\":\"MAYBE\"") + "," +
        Channel(9, ",\"outcome\":\"FAIL\",\"value\":1200,\"ever_failed\":true") + "]";
    // Bad entries cost only themselves, and the record is still read. A refused entry does not use
    // up its channel either: the first entry for 9 fails on "MAYBE", so the second one is taken.
    // Channel 4 has two entries and both fail, one on a string and one on 3000000000, which is
    // above the int32 maximum of 2147483647.
    const auto record = ParseUnitResult(Result("", channels));
    ASSERT_TRUE(record);
    const UnitChannel& seven = record->channels[7];
    // A null value or minimum is a legal reading that was never taken, so the channel still counts
    // as tested.
    EXPECT_TRUE(seven.tested);
    EXPECT_FALSE(seven.value) << "the first entry of channel 7 holds, the second is ignored";
    EXPECT_FALSE(seven.min);
    EXPECT_FALSE(record->channels[4].tested) << "a channel whose value is no int32 is not taken";
    EXPECT_EQ(record->channels[9].outcome, ChannelOutcome::Fail);
    EXPECT_EQ(record->channels[9].value, 1200);
    EXPECT_TRUE(record->channels[9].everFailed);
    // None of these was listed. Channel 0 would show up as tested if the empty object {} were
    // taken for it, and 31 if the out-of-range 32 were clamped.
    for (int n : {0, 1, 31})
        EXPECT_FALSE(record->channels[static_cast<size_t>(n)].tested) << n;
}

TEST(UnitRecordReader, ManyChannelsAndListEntriesAreBounded) {
    std::string channels = "[";
    // i % 40 yields channels 0 to 39, each 250 times: 32 to 39 are out of range, and the repeats
    // of the others must change nothing.
    for (int i = 0; i < 10000; ++i)
        channels += (i ? "," : "") + Channel(i % 40);
    channels += "]";
    std::string failing = ",\"failing\":[";
    // i % 50 - 5 runs from -5 to 44, so every round has numbers below and above the valid range.
    for (int i = 0; i < 10000; ++i)
        failing += (i ? "," : "") + std::to_string(i % 50 - 5);
    failing += "]";
    // Here the long list is a second "failing" key behind the standard [5].
    const auto record = ParseUnitResult(Result(failing, channels));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->failing, (std::vector<int>{5})) << "the first failing list holds";
    for (const UnitChannel& c : record->channels)
        EXPECT_TRUE(c.tested);
    auto fresh = Result();
    // Now the long list takes the place of the 13 bytes of "failing":[5]. substr(1) drops its
    // leading comma, since the text before it already ends in one.
    fresh.replace(fresh.find("\"failing\":[5]"), 13, failing.substr(1));
    const auto listed = ParseUnitResult(fresh);
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->failing.size(), 32u) << "each channel once, only 0..31";
    // The order is that of first appearance: 0 is first met at i = 5 and 31 at i = 36.
    EXPECT_EQ(listed->failing.front(), 0);
    EXPECT_EQ(listed->failing.back(), 31);
}

TEST(UnitRecordReader, RefusesWhatIsNoRecord) {
    // The brackets balance, so only the depth can be the reason to refuse this. A reader that
    // recursed once per bracket without a bound could run out of stack.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // Most cases change one thing in a result that otherwise reads well, so the refusal comes from
    // that change. The number given to replace() is the length of the text searched for and must
    // match it exactly: "end_ms":1798000012345, with its comma is 23 bytes.
    const struct {
        const char* what;
        // Owns its text, because most cases are built from temporaries that are gone once the
        // table is set up.
        std::string json;
    } cases[] = {
        {"empty", ""},
        {"not an object", "[1,2]"},
        {"a number", "17"},
        {"cut short", Result().substr(0, Result().size() / 2)},
        {"trailing text", Result() + "x"},
        {"two objects", Result() + Result()},
        {"no serial", "{\"outcome\":\"PASS\",\"start_ms\":1,\"end_ms\":2}"},
        {"no outcome", Result().replace(Result().find("\"outcome\":\"FAIL\","), 17, "")},
        {"no end", Result().replace(Result().find("\"end_ms\":1798000012345,"), 23, "")},
        {"outcome unknown", Result().replace(Result().find("FAIL"), 4, "OK")},
        {"outcome empty", Result().replace(Result().find("\"FAIL\""), 6, "\"\"")},
        {"why unknown", Result().replace(Result().find("completed"), 9, "exploded")},
        {"serial a number", Result().replace(Result().find("\"SN123\""), 7, "123")},
        {"serial too long", Result().replace(Result().find("SN123"), 5, std::string(65, 'S'))},
        {"part too long", Result().replace(Result().find("PN-7"), 4, std::string(65, 'P'))},
        {"operator too long by escapes",
         Result().replace(Result().find("li.wei"), 6,
                          [] {
                              std::string s;
                              // The limit counts decoded bytes, not characters of JSON: 22 times 3
                              // bytes is 66, over the 64 that a name may have.
                              for (int i = 0; i < 22; ++i)
                                  s += "\\u674e"; // 66 bytes of UTF-8
                              return s;
                          }())},
        {"path too long", Result().replace(Result().find("/abs/path"), 9, std::string(4097, 'p'))},
        {"time a fraction", Result().replace(Result().find("1798000012345"), 13, "1.5")},
        {"time past int64",
         Result().replace(Result().find("1798000012345"), 13, "99999999999999999999")},
        {"attempt zero", Result().replace(Result().find("\"attempt\":2"), 11, "\"attempt\":0")},
        {"page negative", Result().replace(Result().find("\"page\":3"), 8, "\"page\":-3")},
        {"page past int32",
         Result().replace(Result().find("\"page\":3"), 8, "\"page\":2147483648")},
        {"fpc a string", Result().replace(Result().find("\"fpc\":true"), 10, "\"fpc\":\"yes\"")},
        {"channels an object", Result("", "{\"a\":[1]}")},
        {"failing a number", Result().replace(Result().find("[5]"), 3, "5")},
        {"not UTF-8", Result().replace(Result().find("SN123"), 5, "SN\xFF")},
        {"control byte in a text", Result().replace(Result().find("SN123"), 5, "SN\x01")},
        {"lone surrogate", Result().replace(Result().find("SN123"), 5, "SN\\ud800")},
        {"bad escape", Result().replace(Result().find("SN123"), 5, "SN\\q")},
        {"leading zero", Result().replace(Result().find("\"page\":3"), 8, "\"page\":03")},
        {"too deep", Result(",\"x\":" + std::string(40, '[') + std::string(40, ']'))},
        {"very deep", Result(",\"x\":" + deep)},
        {"unclosed string", "{\"serial\":\"SN"},
        {"key without value", "{\"serial\":}"},
        {"missing colon", "{\"serial\" \"SN\"}"},
        {"trailing comma", Result().replace(Result().size() - 1, 1, ",}")},
    };
    // The expectation does not stop the loop, so one run reports every case that fails, by its
    // name.
    for (const auto& c : cases)
        EXPECT_FALSE(ParseUnitResult(c.json)) << c.what;
    // Nesting within the bound in a field the record does not use is only skipped.
    EXPECT_TRUE(ParseUnitResult(Result(",\"x\":" + std::string(20, '[') + std::string(20, ']'))));
    // A skipped value may be of any JSON type, nested ones included.
    EXPECT_TRUE(ParseUnitResult(Result(",\"x\":{\"y\":[1,-2.5e3,\"z\",null,true,{}]}")));
    // Exactly 64 bytes is still accepted; the table above refuses 65.
    EXPECT_TRUE(ParseUnitResult(Result().replace(Result().find("SN123"), 5, std::string(64, 'S'))));
    std::string fits;
    for (int i = 0; i < 21; ++i)
        fits += "\\u674e"; // 63 bytes of UTF-8
    // The 21 escapes take 126 characters in the JSON but decode to 63 bytes, so they fit.
    EXPECT_TRUE(ParseUnitResult(Result().replace(Result().find("li.wei"), 6, fits)));
}

// What the station's writer stores comes back field for field.
TEST(UnitRecordReader, ReadsBackWhatTheWriterStores) {
    UnitRecord r;
    r.unit = "00112233445566778899aabbccddeeff";
    // A quote, a backslash, a multi-byte character and a tab: the writer has to escape some of
    // these, and the reader has to undo it.
    r.serial = "SN \"7\"\\\xE6\x9D\x8E\t";
    r.part = "PN/7";
    r.attempt = 3;
    r.operatorName = "li.wei";
    r.program = "kelvaneplus-cli";
    r.page = 19;
    r.row = 4;
    r.column = 3;
    r.board = "quad";
    r.deviceId = "/dev/hidraw3";
    r.firmware = "0.1.0.5";
    r.setupPath = "C:\\Stations\\st 7.ini";
    r.setupSha256 = std::string(64, 'f');
    r.fpc = true;
    r.fpcAtEnd = false;
    // Times before 1970 are negative and must survive, as must the largest int64 below, which a
    // detour through a double would round.
    r.startMs = -5;
    r.endMs = INT64_MAX;
    r.why = UnitEnd::BoardLost;
    r.outcome = UnitOutcome::Error;
    // Result() above has no such field and is still read, so an error is optional for the reader.
    r.error = "board_lost";
    // Deliberately not ascending: the list must come back in the order it was stored.
    r.neverMarked = {31, 0};
    r.failing = {7};
    // The fields change with different periods (3, 5, 2 and 4), so channels differ in which of
    // them are set. Channel 10, for instance, is tested but has no value, while channel 7 has the
    // value 0 (7 * 1000 - 7000), which must not be confused with having none.
    for (int n = 0; n < kUnitChannels; ++n) {
        UnitChannel& c = r.channels[static_cast<size_t>(n)];
        c.tested = n % 3 != 0;
        // Limits at both ends of int32; n is never negative, so neither the sum nor the difference
        // below overflows.
        c.low = INT32_MIN + n;
        c.high = INT32_MAX - n;
        if (n % 5 != 0)
            c.value = n * 1000 - 7000;
        if (n % 2 == 0) {
            c.min = -n;
            c.max = n;
        }
        // Channel 7 is tested, since 7 % 3 is 1, and is therefore the one that fails.
        c.outcome = !c.tested ? ChannelOutcome::NotTested
                    : n == 7  ? ChannelOutcome::Fail
                              : ChannelOutcome::Pass;
        c.everFailed = n == 7;
        c.marked = n % 4 == 0;
    }
    const auto back = ParseUnitResult(UnitResultJson(r));
    ASSERT_TRUE(back);
    // Comparing the two texts covers whatever the writer puts out, but a field it left out would
    // be absent from both. The checks below therefore compare the structures directly.
    EXPECT_EQ(UnitResultJson(*back), UnitResultJson(r));
    EXPECT_EQ(back->serial, r.serial);
    EXPECT_EQ(back->setupPath, r.setupPath);
    EXPECT_EQ(back->endMs, INT64_MAX);
    EXPECT_EQ(back->why, UnitEnd::BoardLost);
    EXPECT_EQ(back->error, "board_lost");
    EXPECT_EQ(back->neverMarked, r.neverMarked);
    for (size_t n = 0; n < r.channels.size(); ++n) {
        const UnitChannel& a = r.channels[n];
        const UnitChannel& b = back->channels[n];
        EXPECT_TRUE(a.tested == b.tested && a.value == b.value && a.low == b.low &&
                    a.high == b.high && a.outcome == b.outcome && a.min == b.min &&
                    a.max == b.max && a.everFailed == b.everFailed && a.marked == b.marked)
            << n;
    }
    // A start carries only part of the record, so it is compared as text with what the writer
    // makes of the full one.
    const auto started = ParseUnitStarted(UnitStartedJson(r));
    ASSERT_TRUE(started);
    EXPECT_EQ(UnitStartedJson(*started), UnitStartedJson(r));
    // BoardLost is not in this list; it was read back through the record above, as was the Error
    // outcome.
    for (const UnitEnd why : {UnitEnd::Completed, UnitEnd::FpcCycle, UnitEnd::Line,
                              UnitEnd::Cancelled, UnitEnd::Stopped, UnitEnd::Interrupted})
        EXPECT_EQ(ParseUnitEnd(UnitEndName(why)), why);
    for (const UnitOutcome o : {UnitOutcome::Pass, UnitOutcome::Fail, UnitOutcome::Aborted})
        EXPECT_EQ(ParseUnitOutcome(UnitOutcomeName(o)), o);
}

// Names must match to the letter: another case, or a space in place of the underscore, gives no
// value instead of a near match.
TEST(UnitRecordReader, NamesReadBack) {
    EXPECT_EQ(ParseUnitOutcome("ERROR"), UnitOutcome::Error);
    EXPECT_EQ(ParseUnitOutcome("ABORTED"), UnitOutcome::Aborted);
    EXPECT_FALSE(ParseUnitOutcome("pass"));
    EXPECT_EQ(ParseChannelOutcome("NOT_TESTED"), ChannelOutcome::NotTested);
    EXPECT_FALSE(ParseChannelOutcome("NOT TESTED"));
    EXPECT_EQ(ParseUnitEnd("fpc_cycle"), UnitEnd::FpcCycle);
    EXPECT_EQ(ParseUnitEnd("interrupted"), UnitEnd::Interrupted);
    EXPECT_FALSE(ParseUnitEnd("Completed"));
}

} // namespace
} // namespace kp
