/*
 * Turns one history row, a kind and its JSON data, into a translated sentence, and tells how many
 * actions the row stands for. ChangeSentence reads the data once into a map of top-level fields
 * and picks the sentence by kind; the text is translated first and its placeholders are filled
 * afterwards. The small scanner does not validate: it relies on the row's dataValid flag and on
 * well-formed JSON. Missing or unexpected fields show as "?" and unknown words as they are
 * written, so a row still gets a sentence. Nothing is kept between calls.
 */
#include "cli/ChangeSentence.h"

#include "common/Catalogue.h"
#include "common/Text.h"

#include <charconv>
#include <climits>
#include <map>
#include <optional>
#include <string_view>

namespace kp {

namespace {

// The context each lookup here uses. The KP_TR_NOOP markers repeat it as a literal, so the two
// have to be changed together.
constexpr const char* kContext = "HtmlReport";
// A text from the file longer than this is cut: a row says what changed, it is no dump.
constexpr size_t kMaxValueBytes = 256;

// Objects, true, false and null stay Other: the field exists for Has but has no text to show. For
// an Array, text holds the raw JSON, which FieldNames searches.
struct Value {
    enum Type { String, Number, Array, Other } type = Other;
    std::string text; // String: decoded; Number: as written
    size_t items = 0; // Array: its elements
};

// Takes the index of the opening quote and returns the one past the closing quote. A backslash
// skips the character after it, so an escaped quote does not end the string. Without a closing
// quote the result lies beyond s.size(), so callers must compare with < and not with ==.
size_t SkipString(std::string_view s, size_t i) {
    for (++i; i < s.size() && s[i] != '"'; ++i)
        if (s[i] == '\\')
            ++i;
    return i + 1;
}

// After the value that starts at i (on its first character): the index past it; items counts
// an array's or object's elements. The data is well-formed JSON (the reader checked it), so this
// only has to count brackets outside strings: no stack, however deep the nesting.
size_t SkipValue(std::string_view s, size_t i, size_t* items) {
    if (i < s.size() && s[i] == '"')
        return SkipString(s, i);
    if (i < s.size() && s[i] != '[' && s[i] != '{') {
        // A number, true, false or null has no closing mark of its own; it ends before the next
        // comma or bracket.
        while (i < s.size() && s[i] != ',' && s[i] != '}' && s[i] != ']')
            ++i;
        return i;
    }
    int depth = 0;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '"') {
            // One back, because the loop's own ++i then steps past the closing quote. Brackets and
            // commas inside the string are not counted this way.
            i = SkipString(s, i) - 1;
        } else if (c == '[' || c == '{') {
            ++depth;
        } else if (c == ']' || c == '}') {
            if (--depth == 0)
                return i + 1;
        } else if (c == ',' && depth == 1 && items != nullptr) {
            ++*items;
        }
        // Commas alone would give one too few, so the first element sets the count to 1: "[7,8,9]"
        // goes 1, 2, 3, while "[]" returns above with 0. An element that is itself an array or
        // object is noticed at its closing bracket, where depth is back to 1. items has to be 0 on
        // entry.
        if (depth == 1 && items != nullptr && *items == 0 && c != '[' && c != '{' && c != ' ')
            *items = 1; // the first element
    }
    return s.size();
}

// Reads exactly four hex digits: "00e9" gives 0xE9. Too few characters, or a stop before the
// fourth as in "12g4", gives the replacement character U+FFFD. The length is checked first, so no
// pointer past the end is formed.
unsigned HexValue(std::string_view s, size_t at) {
    unsigned v = 0;
    if (at + 4 > s.size() || std::from_chars(s.data() + at, s.data() + at + 4, v, 16).ptr !=
                                 s.data() + at + 4)
        return 0xFFFD;
    return v;
}

// The string that starts at i (on its quote), decoded; i is left past it.
std::string DecodeString(std::string_view s, size_t& i) {
    std::string out;
    for (++i; i < s.size() && s[i] != '"'; ++i) {
        if (s[i] != '\\') {
            out += s[i];
            continue;
        }
        if (++i >= s.size())
            break;
        switch (s[i]) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'u': {
            char32_t c = HexValue(s, i + 1);
            // Leaves i on the last hex digit; the loop's ++i moves on from there.
            i += 4;
            if (c >= 0xD800 && c < 0xDC00 && i + 6 < s.size() && s[i + 1] == '\\' &&
                s[i + 2] == 'u') {
                const char32_t low = HexValue(s, i + 3);
                if (low >= 0xDC00 && low < 0xE000) {
                    c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                    i += 6;
                }
            }
            // A surrogate still alone here cannot be written as UTF-8 and becomes U+FFFD.
            AppendUtf8(out, c >= 0xD800 && c < 0xE000 ? 0xFFFD : c);
            break;
        }
        // Covers the escaped quote, backslash and slash, which stand for themselves.
        default: out += s[i]; break;
        }
    }
    ++i;
    return out;
}

// The top-level fields of a JSON object (the first of a name that comes twice).
std::map<std::string, Value> Fields(const HistoryRow& e) {
    std::map<std::string, Value> fields;
    const std::string_view s = e.data;
    // An invalid row, or data that is not an object, gives no fields, and the sentence is then
    // built with "?" in their places.
    if (!e.dataValid || s.empty() || s.front() != '{')
        return fields;
    size_t i = 1;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == ','))
            ++i;
        // The closing brace of the object ends the loop here, as does anything else that is not a
        // name.
        if (i >= s.size() || s[i] != '"')
            break;
        std::string name = DecodeString(s, i);
        while (i < s.size() && (s[i] == ' ' || s[i] == ':'))
            ++i;
        if (i >= s.size())
            break;
        Value v;
        const size_t start = i;
        if (s[i] == '"') {
            v.type = Value::String;
            v.text = DecodeString(s, i);
        } else if (s[i] == '[') {
            v.type = Value::Array;
            i = SkipValue(s, i, &v.items);
            v.text = std::string(s.substr(start, i - start));
        } else if (s[i] == '{') {
            // The contents of a nested object are skipped, but the field itself is still stored,
            // as Other.
            i = SkipValue(s, i, nullptr);
        } else {
            i = SkipValue(s, i, nullptr);
            const std::string_view token = s.substr(start, i - start);
            // The first character decides: a digit or a minus makes a Number, while true, false
            // and null stay Other.
            if (!token.empty() && (token.front() == '-' || (token.front() >= '0' && token.front() <= '9'))) {
                v.type = Value::Number;
                v.text = std::string(token);
            }
        }
        fields.try_emplace(std::move(name), std::move(v));
    }
    return fields;
}

std::string Cut(std::string text) {
    if (text.size() <= kMaxValueBytes)
        return text;
    text.resize(Utf8Prefix(text, kMaxValueBytes).size());
    // The ellipsis is added after the cut, so the result can exceed kMaxValueBytes by its bytes. A
    // text of exactly 256 bytes is returned whole.
    return text + "…";
}

// Parses the row once, when constructed, and answers by field name. A missing field or one of the
// wrong type gives "?" or, from FieldNames, an empty string, so callers need no check first. Has
// is true for a field of any type, null included.
class Data {
public:
    explicit Data(const HistoryRow& e) : m_fields(Fields(e)) {}
    // A text or number as it reads, "?" where there is none.
    std::string Text(const char* name) const {
        const auto it = m_fields.find(name);
        if (it == m_fields.end() || (it->second.type != Value::String &&
                                     it->second.type != Value::Number))
            return "?";
        return Cut(it->second.text);
    }
    bool Has(const char* name) const { return m_fields.count(name) != 0; }
    // The count is given as text so that "?" can go through ReportCount the same way as a number.
    std::string Items(const char* name) const {
        const auto it = m_fields.find(name);
        if (it == m_fields.end() || it->second.type != Value::Array)
            return "?";
        return std::to_string(it->second.items);
    }
    // The `field` texts of an array of objects, the first kMaxNames of them. In minified JSON a
    // quote right after "{" or "," is a structural one (inside a text a quote is escaped).
    std::string FieldNames(const char* name) const {
        constexpr size_t kMaxNames = 8;
        const auto it = m_fields.find(name);
        if (it == m_fields.end() || it->second.type != Value::Array)
            return {};
        const std::string_view s = it->second.text;
        std::string out;
        size_t names = 0;
        for (size_t at = s.find("\"field\":\""); at != std::string_view::npos;
             at = s.find("\"field\":\"", at + 1)) {
            // Passes over a match inside a text value; at == 0 is tested first because s[at - 1]
            // would not exist.
            if (at == 0 || (s[at - 1] != '{' && s[at - 1] != ','))
                continue;
            // The ninth name only adds the ellipsis, so exactly eight names are listed without
            // one.
            if (names++ == kMaxNames) {
                out += ", …";
                break;
            }
            // The searched text is nine characters long and its last is the value's opening quote,
            // at offset 8, which is where DecodeString has to start.
            size_t i = at + 8;
            out += (out.empty() ? "" : ", ") + Cut(DecodeString(s, i));
        }
        return out;
    }

private:
    std::map<std::string, Value> m_fields;
};

// The whole text has to be one integer that fits: "12" gives 12, while "12.5", "1e3", "?", an
// empty text and a number past int64_t give nullopt.
std::optional<int64_t> Integer(std::string_view text) {
    int64_t n = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), n);
    if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size())
        return std::nullopt;
    return n;
}

// The form for a count the lookup cannot take (no integer, or past int), %n as shown: asked
// for INT_MAX, whose digits stand only where %n stood (a translation holds no such figure).
std::string PluralForm(const char* source, std::optional<int64_t> count) {
    if (count && *count >= INT_MIN && *count <= INT_MAX)
        return TranslatePlural(kContext, source, static_cast<int>(*count));
    std::string text = TranslatePlural(kContext, source, INT_MAX);
    const std::string stand = std::to_string(INT_MAX);
    const std::string shown = count ? std::to_string(*count) : "?";
    for (size_t at = text.find(stand); at != std::string::npos; at = text.find(stand, at)) {
        text.replace(at, stand.size(), shown);
        // Steps over the inserted count, which may itself contain the digits searched for:
        // 21474836470 starts with 2147483647, and searching it again would never end.
        at += shown.size();
    }
    return text;
}

// An unknown board word is shown as it is, and "?" when the row names no board.
std::string BoardName(const std::string& board) {
    if (board == "quad")
        return Translate(kContext, KP_TR_NOOP("HtmlReport", "四工位板"));
    if (board == "single")
        return Translate(kContext, KP_TR_NOOP("HtmlReport", "单工位板"));
    return ReportText(KP_TR_NOOP("HtmlReport", "板 %1"), {board});
}

// %n is the number of pages and %1 the path. The note in brackets gives how many entries
// held_differently has, not what they are.
std::string SetupSentence(const char* source, const Data& d) {
    std::string out = ReportCount(source, d.Text("pages"), {d.Text("path")});
    if (d.Has("held_differently"))
        out += ReportText(KP_TR_NOOP("HtmlReport", "（板上保存不同的值：%1）"),
                          {d.Items("held_differently")});
    return out;
}

// A reason without its own sentence is shown as written in the last form, so a new one needs no
// change here to be readable.
std::string StopSentence(const Data& d) {
    const std::string why = d.Text("why");
    const std::string program = d.Text("program");
    if (why == "normal")
        return ReportText(KP_TR_NOOP("HtmlReport", "工位停止（%1，正常结束）"), {program});
    if (why == "signal")
        return ReportText(KP_TR_NOOP("HtmlReport", "工位停止（%1，信号 %2）"), {program, d.Text("signal")});
    if (why == "session_end")
        return ReportText(KP_TR_NOOP("HtmlReport", "工位停止（%1，用户会话结束）"), {program});
    return ReportText(KP_TR_NOOP("HtmlReport", "工位停止（%1，%2）"), {program, why});
}

std::string BaselineSentence(const HistoryRow& e, const Data& d) {
    // A negative page means the row has none.
    const std::string page = e.page >= 0 ? std::to_string(e.page) : "?";
    std::string out = ReportCount(KP_TR_N_NOOP("HtmlReport", "第 %1 页基准更改：%n 项"),
                                  d.Items("changes"), {page});
    // Left out when the entries carry no field names, so that no empty brackets appear; the count
    // still stands.
    if (const std::string names = d.FieldNames("changes"); !names.empty())
        out += ReportText(KP_TR_NOOP("HtmlReport", "（%1）"), {names});
    if (!d.Has("by"))
        return out;
    const std::string by = d.Text("by");
    if (by == "all_on")
        return out + Translate(kContext, KP_TR_NOOP("HtmlReport", "（全部打开）"));
    if (by == "all_off")
        return out + Translate(kContext, KP_TR_NOOP("HtmlReport", "（全部关闭）"));
    if (by == "cancel")
        return out + Translate(kContext, KP_TR_NOOP("HtmlReport", "（取消时收回）"));
    return out + ReportText(KP_TR_NOOP("HtmlReport", "（%1）"), {by});
}

} // namespace

// Only source is looked up for translation; args go in afterwards as they are. The views may point
// at temporaries of the caller, which last until the calling expression ends, so they must not be
// stored.
std::string ReportText(const char* source, std::initializer_list<std::string_view> args) {
    return FillPlaceholders(Translate(kContext, source), args);
}

std::string ReportCount(const char* source, int64_t count,
                        std::initializer_list<std::string_view> args) {
    // The count is put in before the arguments, so a path that happens to contain the digits of
    // INT_MAX is not altered by PluralForm.
    return FillPlaceholders(PluralForm(source, count), args);
}

// For counts as they come out of a row: text that is no integer is shown as "?" where the number
// would stand.
std::string ReportCount(const char* source, std::string_view count,
                        std::initializer_list<std::string_view> args) {
    return FillPlaceholders(PluralForm(source, Integer(count)), args);
}

// The kinds are compared in turn, and one that matches none ends in the general sentence with its
// own name. d.Text never fails, so the branches check with Has only where a missing field calls
// for a different sentence.
std::string ChangeSentence(const HistoryRow& e) {
    const Data d(e);
    const std::string& k = e.kind;
    if (k == "board_attached") {
        if (d.Has("firmware"))
            return ReportText(KP_TR_NOOP("HtmlReport", "%1已连接：%2，固件 %3"),
                              {BoardName(d.Text("board")), d.Text("product"), d.Text("firmware")});
        return ReportText(KP_TR_NOOP("HtmlReport", "%1已连接：%2"),
                   {BoardName(d.Text("board")), d.Text("product")});
    }
    if (k == "board_detached")
        return ReportText(KP_TR_NOOP("HtmlReport", "%1已断开"), {BoardName(d.Text("board"))});
    if (k == "board_flap") {
        const std::string last = d.Text("last");
        // The two known states are translated; any other word is put in as the row has it.
        const std::string lastText =
            last == "attached"   ? Translate(kContext, KP_TR_NOOP("HtmlReport", "已连接"))
            : last == "detached" ? Translate(kContext, KP_TR_NOOP("HtmlReport", "已断开"))
                                 : last;
        return ReportCount(KP_TR_N_NOOP("HtmlReport", "%1频繁连接与断开：%n 次，最后%2"),
                           d.Text("count"), {BoardName(d.Text("board")), lastText});
    }
    if (k == "station_started")
        return ReportText(KP_TR_NOOP("HtmlReport", "工位启动（%1）"), {d.Text("program")});
    if (k == "station_stopped")
        return StopSentence(d);
    if (k == "setup_loaded")
        return SetupSentence(KP_TR_N_NOOP("HtmlReport", "载入设置：%1，%n 页"), d);
    if (k == "setup_saved")
        return SetupSentence(KP_TR_N_NOOP("HtmlReport", "保存设置：%1，%n 页"), d);
    if (k == "setup_imported")
        return SetupSentence(KP_TR_N_NOOP("HtmlReport", "导入设置：%1，%n 页"), d);
    if (k == "baseline_changed")
        return BaselineSentence(e, d);
    if (k == "settings_written") {
        if (d.Has("board_page"))
            return ReportText(KP_TR_NOOP("HtmlReport", "设置已写入%1（板页 %2）"),
                              {BoardName(d.Text("board")), d.Text("board_page")});
        return ReportText(KP_TR_NOOP("HtmlReport", "设置已写入%1"), {BoardName(d.Text("board"))});
    }
    if (k == "device_type_chosen")
        return ReportText(KP_TR_NOOP("HtmlReport", "选择设备类型：%1"), {d.Text("name")});
    if (k == "marks_cleared") {
        const std::string by = d.Text("by");
        if (by == "operator")
            return Translate(kContext, KP_TR_NOOP("HtmlReport", "操作员清除标记"));
        if (by == "modbus")
            return Translate(kContext, KP_TR_NOOP("HtmlReport", "经 Modbus 清除标记"));
        return ReportText(KP_TR_NOOP("HtmlReport", "清除标记（%1）"), {by});
    }
    if (k == "events_lost") {
        // Tells events lost at the stop from those lost to a full queue; a row without "at" gets
        // the second sentence.
        if (d.Text("at") == "stop")
            return ReportCount(KP_TR_N_NOOP("HtmlReport", "%n 个事件在停止时未能写入"),
                               d.Text("count"));
        return ReportCount(KP_TR_N_NOOP("HtmlReport", "%n 个事件丢失（队列已满）"),
                           d.Text("count"));
    }
    return ReportText(KP_TR_NOOP("HtmlReport", "变更 %1"), {k});
}

// Rows of other kinds count as one action. A marks_cleared row counts as many as its count field
// says: "5" gives 5, while a missing, malformed, overflowing, zero or negative count gives 1, so
// the result is always at least 1.
int64_t ChangeActions(const HistoryRow& e) {
    if (e.kind != "marks_cleared")
        return 1;
    int64_t count = 1;
    const std::string text = Data(e).Text("count");
    const auto result = std::from_chars(text.data(), text.data() + text.size(), count);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size() || count < 1)
        return 1;
    return count;
}

} // namespace kp
