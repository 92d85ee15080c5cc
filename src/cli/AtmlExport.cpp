/*
 * Turns one unit record into an ATML test results document, or refuses it with a reason.
 * AtmlTestResults first runs AtmlProblem, and the code after it depends on that check: it reads
 * channel values without testing them and writes the serial without a substitute. The document is
 * then built as one string from top to bottom, with the record's own fields gathered in Parameters
 * and one test element for each tested channel. AtmlUuid gives the identity used both in the
 * document and in its file name.
 */
#include "cli/AtmlExport.h"

#include "common/Text.h"
#include "history/HistoryEvent.h"
#include "history/HistoryReader.h"
#include "history/Sha256.h"
#include "history/UnitTally.h"

#include <cstdio>

namespace kp {

namespace {

// The years xs:dateTime writes with four digits.
const int64_t kFirstMs = DaysFromCivil(1, 1, 1) * 86400000;
// Exclusive: the first millisecond of year 10000 is already refused.
const int64_t kEndMs = DaysFromCivil(10000, 1, 1) * 86400000;

// Exactly 32 lowercase hex digits. Uppercase digits or dashes do not pass, and AtmlUuid then
// derives an id instead.
bool IsUnitId(const std::string& unit) {
    if (unit.size() != 32)
        return false;
    for (const char c : unit)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

// The schemas take no empty text where a name is required.
std::string NonBlank(const std::string& text, const char* instead) {
    // Only a missing text is replaced; a text of spaces goes through as it is. The result is
    // already escaped and must not be escaped again.
    return XmlEscape(text.empty() ? std::string(instead) : text);
}

std::string Integer(int64_t value) {
    return "<c:Datum xsi:type=\"c:integer\" value=\"" + JsonNumber(value) + "\"/>";
}

// Channel 5 gives "CH05". The letters in front matter because an XML ID may not begin with a
// digit.
std::string ChannelId(int channel) {
    char id[16];
    std::snprintf(id, sizeof id, "CH%02d", channel);
    return id;
}

bool Listed(const std::vector<int>& channels, int channel) {
    for (const int c : channels)
        if (c == channel)
            return true;
    return false;
}

const char* OutcomeAttributes(UnitOutcome outcome) {
    switch (outcome) {
    case UnitOutcome::Pass:
        return "value=\"Passed\"";
    case UnitOutcome::Fail:
        return "value=\"Failed\"";
    // The schema has no Error outcome.
    case UnitOutcome::Error:
        return "value=\"UserDefined\" qualifier=\"Error\"";
    case UnitOutcome::Aborted:
        return "value=\"Aborted\"";
    case UnitOutcome::None:
        break;
    }
    // None ends here. AtmlProblem refuses such a record, so an exported document does not get this
    // value from it.
    return "value=\"Unknown\"";
}

// Collects parameter elements in the order they are added. Empty texts and empty channel lists are
// left out, while numbers and booleans are written even when zero or false.
class Parameters {
public:
    void Text(const char* name, const std::string& value) {
        if (!value.empty())
            Add(name,
                "<c:Datum xsi:type=\"c:string\"><c:Value>" + XmlEscape(value) + "</c:Value></c:Datum>");
    }
    void Number(const char* name, int64_t value) { Add(name, Integer(value)); }
    void Boolean(const char* name, bool value) {
        Add(name, std::string("<c:Datum xsi:type=\"c:boolean\" value=\"") +
                      (value ? "true" : "false") + "\"/>");
    }
    void Channels(const char* name, const std::vector<int>& channels) {
        std::string list;
        // Channels 3, 7 and 12 become "3 7 12".
        for (const int c : channels)
            list += (list.empty() ? "" : " ") + std::to_string(c);
        Text(name, list);
    }
    std::string Str() const {
        // With nothing collected, the enclosing element is left out as well.
        return m_xml.empty() ? "" : "      <tr:Parameters>\n" + m_xml + "      </tr:Parameters>\n";
    }

private:
    // The name goes unescaped into both the ID and the name attribute, so it must be a plain
    // literal, used once per document. The datum must be finished XML, with its text escaped by
    // the caller.
    void Add(const char* name, const std::string& datum) {
        m_xml += std::string("        <tr:Parameter ID=\"P.") + name + "\" name=\"" + name +
                 "\"><tr:Data>" + datum + "</tr:Data></tr:Parameter>\n";
    }
    std::string m_xml;
};

} // namespace

// Returns the first contradiction found, worded to follow a mention of the unit, or an empty
// string when the record can be exported. Nothing is repaired: a record that disagrees with itself
// is refused whole.
std::string AtmlProblem(const UnitRecord& r) {
    if (r.serial.empty())
        return "it has no serial";
    if (r.startMs < kFirstMs || r.startMs >= kEndMs || r.endMs < kFirstMs || r.endMs >= kEndMs)
        return "its times lie outside the years 1 to 9999";
    if (r.endMs < r.startMs)
        return "it ends before it starts";
    if (r.outcome == UnitOutcome::None)
        return "it has no outcome";
    int tested = 0;
    for (int n = 0; n < kUnitChannels; ++n) {
        const UnitChannel& c = r.channels[static_cast<size_t>(n)];
        const std::string ch = "channel " + std::to_string(n);
        if (!c.tested) {
            if (c.outcome != ChannelOutcome::NotTested)
                return ch + " is judged but not tested";
            continue;
        }
        ++tested;
        // Has to come before the limit checks, which read the value.
        if (!c.value)
            return ch + " is tested without a value";
        if (c.low > c.high)
            return ch + "'s low limit lies above its high one";
        // Both limits belong to the range, just as the GE and LE comparators in the document say.
        // With limits 100 and 200, a value of 200 is inside and 201 is not.
        const bool inside = c.low <= *c.value && *c.value <= c.high;
        if (c.outcome == ChannelOutcome::NotTested)
            return ch + " is tested without an outcome";
        // Holds in both directions: a pass outside the limits is refused, and so is a fail inside
        // them. A channel that only missed its pass mark must therefore be recorded as Pass and
        // listed in neverMarked.
        if ((c.outcome == ChannelOutcome::Pass) != inside)
            return ch + "'s outcome contradicts its value and limits";
        // A passed unit may have neither a failed channel nor one that was never marked, because
        // the document would show either as a failed test within a passed unit.
        if (r.outcome == UnitOutcome::Pass &&
            (c.outcome == ChannelOutcome::Fail || Listed(r.neverMarked, n)))
            return "it passed with channel " + std::to_string(n) + " failing";
    }
    if (r.outcome == UnitOutcome::Pass && tested == 0)
        return "it passed with no channel tested";
    return {};
}

std::string AtmlUuid(const UnitRecord& r) {
    if (IsUnitId(r.unit))
        return r.unit;
    // Station and sequence number alone decide this id, so exporting the same record again gives
    // the same one. The line feed between them keeps station "A1" with number 2 apart from station
    // "A" with number 12. Changing this text would change the id of each record that lacks a valid
    // one of its own.
    return Sha256Hex("kelvaneplus unit record\n" + r.station + "\n" + std::to_string(r.seq))
        .substr(0, 32);
}

std::string AtmlFileName(const UnitRecord& r) {
    // The same id as in the document, so a file can be matched to its content by name, and the
    // name holds no characters from the serial.
    return "unit-" + AtmlUuid(r) + ".xml";
}

std::string AtmlTestResults(const UnitRecord& r, std::string& why) {
    // Overwritten on each call: empty after success, otherwise the reason that goes with the empty
    // result.
    why = AtmlProblem(r);
    if (!why.empty())
        return {};
    const std::string start = FormatUnitTime(r.startMs);
    const std::string end = FormatUnitTime(r.endMs);
    // Used for the result set and again for each channel's test, so a channel carries the times of
    // the whole unit.
    const std::string span = "startDateTime=\"" + start + "\" endDateTime=\"" + end + "\"";
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<trc:TestResultsCollection "
                    "xmlns:trc=\"urn:IEEE-1636.1:2013:TestResultsCollection\" "
                    "xmlns:tr=\"urn:IEEE-1636.1:2013:TestResults\" "
                    "xmlns:c=\"urn:IEEE-1671:2010:Common\" "
                    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n";
    x += "  <trc:TestResults uuid=\"" + AtmlUuid(r) + "\" name=\"" + XmlEscape(r.serial) + " attempt " +
         std::to_string(r.attempt) + "\">\n";
    x += "    <tr:Personnel>\n      <tr:SystemOperator ID=\"" +
         NonBlank(r.operatorName, "unknown") + "\" name=\"" + NonBlank(r.operatorName, "unknown") +
         "\"/>\n    </tr:Personnel>\n";
    x += "    <tr:ResultSet ID=\"ResultSet\" name=\"page " + std::to_string(r.page) + "\" " + span +
         ">\n";
    Parameters p;
    p.Number("attempt", r.attempt);
    p.Number("page", r.page);
    p.Number("row", r.row);
    p.Number("column", r.column);
    p.Text("program", r.program);
    p.Text("board", r.board);
    p.Text("device_id", r.deviceId);
    p.Text("firmware", r.firmware);
    p.Text("setup", r.setupPath);
    p.Text("setup_sha256", r.setupSha256);
    p.Boolean("fpc", r.fpc);
    p.Boolean("fpc_end", r.fpcAtEnd);
    p.Text("why", UnitEndName(r.why));
    p.Text("error", r.error);
    p.Channels("failing", r.failing);
    p.Channels("never_marked", r.neverMarked);
    x += p.Str();
    x += "      <tr:Outcome " + std::string(OutcomeAttributes(r.outcome)) + "/>\n";
    for (int n = 0; n < kUnitChannels; ++n) {
        const UnitChannel& c = r.channels[static_cast<size_t>(n)];
        // An untested channel gets no element, so a gap in the CH numbers means it was not tested.
        if (!c.tested)
            continue;
        const std::string id = ChannelId(n);
        // Inside its limits but never carrying its pass mark: the FPC test failed it.
        const bool unmarked = c.outcome == ChannelOutcome::Pass && Listed(r.neverMarked, n);
        x += "      <tr:Test ID=\"" + id + "\" name=\"channel " + std::to_string(n) + "\" " + span +
             ">\n";
        // With limits 100 to 200, a value of 150 that was never marked is written as Failed with
        // the qualifier NotMarked, although the value and limits below it agree.
        x += std::string("        <tr:Outcome ") +
             (c.outcome == ChannelOutcome::Fail ? "value=\"Failed\""
              : unmarked                        ? "value=\"Failed\" qualifier=\"NotMarked\""
                                                : "value=\"Passed\"") +
             "/>\n";
        x += "        <tr:TestResult ID=\"" + id + ".value\" name=\"value\">\n";
        // The value is known to be present, since AtmlProblem refused tested channels without one.
        x += "          <tr:TestData>" + Integer(*c.value) + "</tr:TestData>\n";
        x += "          <tr:TestLimits><tr:Limits><c:LimitPair operator=\"AND\">"
             "<c:Limit comparator=\"GE\">" +
             Integer(c.low) + "</c:Limit><c:Limit comparator=\"LE\">" + Integer(c.high) +
             "</c:Limit></c:LimitPair></tr:Limits></tr:TestLimits>\n";
        x += "        </tr:TestResult>\n      </tr:Test>\n";
    }
    x += "    </tr:ResultSet>\n";
    // Any other board text, including an empty one, is written as "no board"; the text itself is
    // still kept in the board parameter.
    const char* board = r.board == "quad"     ? "four-station board"
                        : r.board == "single" ? "single-station board"
                                              : "no board";
    x += std::string("    <tr:TestStation>\n      <c:Definition><c:Identification><c:ModelName>") +
         "KelvanePlus station, " + board +
         "</c:ModelName></c:Identification></c:Definition>\n      <c:SerialNumber>" +
         NonBlank(r.station, "unknown") + "</c:SerialNumber>\n    </tr:TestStation>\n";
    x += "    <tr:UUT>\n";
    // The part number is optional, so the whole definition is dropped when it is empty. The serial
    // below needs no such case, as a record without one was refused at the start.
    if (!r.part.empty())
        x += "      <c:Definition><c:Identification><c:ModelName>" + XmlEscape(r.part) +
             "</c:ModelName><c:IdentificationNumbers><c:IdentificationNumber number=\"" +
             XmlEscape(r.part) +
             "\" type=\"Part\" qualifier=\"part number\"/>"
             "</c:IdentificationNumbers></c:Identification></c:Definition>\n";
    x += "      <c:SerialNumber>" + XmlEscape(r.serial) + "</c:SerialNumber>\n    </tr:UUT>\n";
    x += "  </trc:TestResults>\n</trc:TestResultsCollection>\n";
    return x;
}

} // namespace kp
