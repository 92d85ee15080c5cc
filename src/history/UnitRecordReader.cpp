// Reading a unit record back from the history. The data is outside input (anyone may write a
// history file), so this is a small JSON reader of its own that keeps only what a record holds:
// no tree is built, every text is bounded while it is read, nesting is bounded, and a value the
// record does not use is skipped in one pass. The work is linear in the text, whatever it holds.
//
// The rule for the fields: what is there must be right (a text too long, a number out of its
// range, an unknown name refuses the record), what is missing keeps its default, except the
// serial, the outcome and the times, without which there is no record. Channels are the
// exception the reader owes a damaged file: every channel it can parse is taken (0..31, the
// first well-formed entry of each), the rest are left as not tested.

#include "history/UnitRecord.h"

#include "common/Text.h"

#include <charconv>
#include <cstdint>
#include <iterator>
#include <limits>
#include <utility>

namespace kp {

namespace {

// Nesting a record never needs: the object, its channels array, a channel. Deeper values are
// skipped up to this bound and refused past it.
constexpr int kMaxDepth = 32;
// The longest path (the set-up file) and any other text a record holds.
constexpr size_t kMaxUnitPath = 4096;
// Names of the enums ("interrupted" is the longest) and the record's id.
constexpr size_t kMaxUnitName = 64;

// One scalar (or the mark of a skipped object or array) as the reader met it.
struct Scalar {
    enum class Type : uint8_t { String, Integer, Number, True, False, Null, Composite };
    Type type = Type::Null;
    std::string text; // String: decoded, when it fitted
    bool tooLong = false;
    bool inRange = false; // Integer: fits int64
    int64_t integer = 0;
};

class JsonCursor {
public:
    explicit JsonCursor(std::string_view text) : m_text(text) {}

    void SkipBlanks() {
        while (m_pos < m_text.size() && (m_text[m_pos] == ' ' || m_text[m_pos] == '\t' ||
                                         m_text[m_pos] == '\n' || m_text[m_pos] == '\r'))
            ++m_pos;
    }
    bool AtEnd() {
        SkipBlanks();
        return m_pos == m_text.size();
    }
    bool Peek(char c) {
        SkipBlanks();
        return m_pos < m_text.size() && m_text[m_pos] == c;
    }
    bool Take(char c) {
        if (!Peek(c))
            return false;
        ++m_pos;
        return true;
    }

    // A string literal, decoded into out up to maxBytes (tooLong past it; the literal is read
    // to its end either way). false: no well-formed string of UTF-8 here.
    bool String(size_t maxBytes, std::string* out, bool& tooLong) {
        tooLong = false;
        if (!Take('"'))
            return false;
        if (out)
            out->clear();
        auto put = [&](std::string_view bytes) {
            if (!out || tooLong)
                return;
            if (out->size() + bytes.size() > maxBytes) {
                tooLong = true;
                out->clear();
                return;
            }
            out->append(bytes);
        };
        while (m_pos < m_text.size()) {
            const auto c = static_cast<unsigned char>(m_text[m_pos]);
            if (c == '"') {
                ++m_pos;
                return true;
            }
            if (c < 0x20)
                return false;
            if (c == '\\') {
                if (++m_pos >= m_text.size())
                    return false;
                const char e = m_text[m_pos++];
                switch (e) {
                case '"':
                    put("\"");
                    break;
                case '\\':
                    put("\\");
                    break;
                case '/':
                    put("/");
                    break;
                case 'b':
                    put("\b");
                    break;
                case 'f':
                    put("\f");
                    break;
                case 'n':
                    put("\n");
                    break;
                case 'r':
                    put("\r");
                    break;
                case 't':
                    put("\t");
                    break;
                case 'u': {
                    char32_t cp = 0;
                    if (!Hex4(cp))
                        return false;
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        char32_t low = 0;
                        if (m_pos + 1 >= m_text.size() || m_text[m_pos] != '\\' ||
                            m_text[m_pos + 1] != 'u')
                            return false;
                        m_pos += 2;
                        if (!Hex4(low) || low < 0xDC00 || low > 0xDFFF)
                            return false;
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                        return false;
                    }
                    std::string bytes;
                    AppendUtf8(bytes, cp);
                    put(bytes);
                    break;
                }
                default:
                    return false;
                }
                continue;
            }
            if (c < 0x80) {
                put(m_text.substr(m_pos, 1));
                ++m_pos;
                continue;
            }
            char32_t cp = 0;
            const size_t n = Utf8SequenceAt(m_text, m_pos, cp);
            if (n == 0)
                return false;
            put(m_text.substr(m_pos, n));
            m_pos += n;
        }
        return false;
    }

    // Any value: a scalar into out (texts up to maxBytes), an object or array skipped.
    bool Value(size_t maxBytes, Scalar& out, int depth) {
        out = Scalar{};
        SkipBlanks();
        if (m_pos >= m_text.size())
            return false;
        const char c = m_text[m_pos];
        if (c == '"') {
            out.type = Scalar::Type::String;
            return String(maxBytes, &out.text, out.tooLong);
        }
        if (c == '{' || c == '[') {
            out.type = Scalar::Type::Composite;
            return Skip(depth);
        }
        if (Word("true")) {
            out.type = Scalar::Type::True;
            return true;
        }
        if (Word("false")) {
            out.type = Scalar::Type::False;
            return true;
        }
        if (Word("null")) {
            out.type = Scalar::Type::Null;
            return true;
        }
        return Number(out);
    }

    // An object or array (or a scalar) skipped without keeping anything; nesting past
    // kMaxDepth counted from depth refuses it. Iterative: a deep text costs no stack.
    bool Skip(int depth) {
        // What each open level closes with and whether it is an object (keys before values).
        std::string open;
        for (;;) {
            SkipBlanks();
            if (m_pos >= m_text.size())
                return false;
            const char c = m_text[m_pos];
            if (c == '{' || c == '[') {
                if (depth + static_cast<int>(open.size()) >= kMaxDepth)
                    return false;
                ++m_pos;
                open += c == '{' ? '}' : ']';
                if (Take(open.back())) {
                    open.pop_back();
                } else if (open.back() == '}') {
                    bool tooLong = false;
                    if (!String(0, nullptr, tooLong) || !Take(':'))
                        return false;
                    continue;
                } else {
                    continue;
                }
            } else {
                Scalar scalar;
                if (c == '"') {
                    bool tooLong = false;
                    if (!String(0, nullptr, tooLong))
                        return false;
                } else if (!Value(0, scalar, depth)) {
                    return false;
                }
            }
            // After a value: close levels that end here, or go on to the next member.
            for (;;) {
                if (open.empty())
                    return true;
                if (Take(open.back())) {
                    open.pop_back();
                    continue;
                }
                if (!Take(','))
                    return false;
                if (open.back() == '}') {
                    bool tooLong = false;
                    if (!String(0, nullptr, tooLong) || !Take(':'))
                        return false;
                }
                break;
            }
        }
    }

    // The members of an object: each(key) reads the member's value and returns false when the
    // text is no JSON. The key is bounded; a longer key is passed as "" (no field of ours).
    template <class Each> bool Members(Each each) {
        if (!Take('{'))
            return false;
        if (Take('}'))
            return true;
        for (;;) {
            std::string key;
            bool tooLong = false;
            if (!String(kMaxUnitName, &key, tooLong) || !Take(':'))
                return false;
            if (tooLong)
                key.clear();
            if (!each(key))
                return false;
            if (Take('}'))
                return true;
            if (!Take(','))
                return false;
        }
    }

    // The elements of an array, each read by each().
    template <class Each> bool Elements(Each each) {
        if (!Take('['))
            return false;
        if (Take(']'))
            return true;
        for (;;) {
            if (!each())
                return false;
            if (Take(']'))
                return true;
            if (!Take(','))
                return false;
        }
    }

private:
    bool Word(std::string_view word) {
        if (m_text.substr(m_pos, word.size()) != word)
            return false;
        m_pos += word.size();
        return true;
    }

    bool Hex4(char32_t& cp) {
        if (m_pos + 4 > m_text.size())
            return false;
        cp = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = m_text[m_pos++];
            cp <<= 4;
            if (h >= '0' && h <= '9')
                cp |= static_cast<char32_t>(h - '0');
            else if (h >= 'a' && h <= 'f')
                cp |= static_cast<char32_t>(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F')
                cp |= static_cast<char32_t>(h - 'A' + 10);
            else
                return false;
        }
        return true;
    }

    // JSON's number grammar; an integer (no fraction, no exponent) is kept when it fits int64.
    bool Number(Scalar& out) {
        const size_t start = m_pos;
        auto digits = [&] {
            const size_t from = m_pos;
            while (m_pos < m_text.size() && m_text[m_pos] >= '0' && m_text[m_pos] <= '9')
                ++m_pos;
            return m_pos - from;
        };
        if (m_pos < m_text.size() && m_text[m_pos] == '-')
            ++m_pos;
        const size_t intStart = m_pos;
        const size_t intDigits = digits();
        if (intDigits == 0 || (intDigits > 1 && m_text[intStart] == '0'))
            return false;
        bool integral = true;
        if (m_pos < m_text.size() && m_text[m_pos] == '.') {
            ++m_pos;
            if (digits() == 0)
                return false;
            integral = false;
        }
        if (m_pos < m_text.size() && (m_text[m_pos] == 'e' || m_text[m_pos] == 'E')) {
            ++m_pos;
            if (m_pos < m_text.size() && (m_text[m_pos] == '+' || m_text[m_pos] == '-'))
                ++m_pos;
            if (digits() == 0)
                return false;
            integral = false;
        }
        out.type = integral ? Scalar::Type::Integer : Scalar::Type::Number;
        if (integral) {
            const char* first = m_text.data() + start;
            const char* last = m_text.data() + m_pos;
            const auto result = std::from_chars(first, last, out.integer);
            out.inRange = result.ec == std::errc() && result.ptr == last;
        }
        return true;
    }

    std::string_view m_text;
    size_t m_pos = 0;
};

// What a field's value may be; each returns false when the value is there but wrong.
bool TakeText(const Scalar& v, size_t maxBytes, std::string& out) {
    if (v.type != Scalar::Type::String || v.tooLong || v.text.size() > maxBytes)
        return false;
    out = v.text;
    return true;
}

bool TakeInt64(const Scalar& v, int64_t& out) {
    if (v.type != Scalar::Type::Integer || !v.inRange)
        return false;
    out = v.integer;
    return true;
}

template <class Int> bool TakeInt(const Scalar& v, Int low, Int high, Int& out) {
    int64_t n = 0;
    if (!TakeInt64(v, n) || n < low || n > high)
        return false;
    out = static_cast<Int>(n);
    return true;
}

bool TakeBool(const Scalar& v, bool& out) {
    if (v.type != Scalar::Type::True && v.type != Scalar::Type::False)
        return false;
    out = v.type == Scalar::Type::True;
    return true;
}

bool TakeOptionalInt32(const Scalar& v, std::optional<int32_t>& out) {
    if (v.type == Scalar::Type::Null) {
        out.reset();
        return true;
    }
    int32_t n = 0;
    if (!TakeInt<int32_t>(v, std::numeric_limits<int32_t>::min(),
                          std::numeric_limits<int32_t>::max(), n))
        return false;
    out = n;
    return true;
}

constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();

// One element of "channels"; false only when the text is no JSON. A well-formed channel not
// yet taken goes into record.channels.
bool ReadChannel(JsonCursor& json, UnitRecord& record, uint32_t& taken, int depth) {
    if (!json.Peek('{')) {
        Scalar ignored;
        return json.Value(0, ignored, depth);
    }
    UnitChannel channel;
    int number = -1;
    bool right = true;
    const bool ok = json.Members([&](const std::string& key) {
        Scalar v;
        if (!json.Value(kMaxUnitName, v, depth + 1))
            return false;
        if (key == "channel") {
            if (number >= 0 || !TakeInt(v, 0, kUnitChannels - 1, number))
                right = false;
        } else if (key == "tested") {
            right = TakeBool(v, channel.tested) && right;
        } else if (key == "value") {
            right = TakeOptionalInt32(v, channel.value) && right;
        } else if (key == "min") {
            right = TakeOptionalInt32(v, channel.min) && right;
        } else if (key == "max") {
            right = TakeOptionalInt32(v, channel.max) && right;
        } else if (key == "low") {
            right = TakeInt<int32_t>(v, -kInt32Max - 1, kInt32Max, channel.low) && right;
        } else if (key == "high") {
            right = TakeInt<int32_t>(v, -kInt32Max - 1, kInt32Max, channel.high) && right;
        } else if (key == "outcome") {
            std::optional<ChannelOutcome> outcome;
            if (v.type == Scalar::Type::String && !v.tooLong)
                outcome = ParseChannelOutcome(v.text);
            if (outcome)
                channel.outcome = *outcome;
            else
                right = false;
        } else if (key == "ever_failed") {
            right = TakeBool(v, channel.everFailed) && right;
        } else if (key == "marked") {
            right = TakeBool(v, channel.marked) && right;
        }
        return true;
    });
    if (!ok)
        return false;
    if (right && number >= 0 && !(taken & (1u << number))) {
        taken |= 1u << number;
        record.channels[static_cast<size_t>(number)] = channel;
    }
    return true;
}

// "never_marked" and "failing": the channel numbers 0..31 in them, each once, in their order.
bool ReadChannelList(JsonCursor& json, std::vector<int>& out, int depth) {
    out.clear();
    uint32_t seen = 0;
    return json.Elements([&] {
        Scalar v;
        if (!json.Value(0, v, depth))
            return false;
        int channel = 0;
        if (TakeInt(v, 0, kUnitChannels - 1, channel) && !(seen & (1u << channel))) {
            seen |= 1u << channel;
            out.push_back(channel);
        }
        return true;
    });
}

std::optional<UnitRecord> ParseRecord(std::string_view text, bool result) {
    JsonCursor json(text);
    UnitRecord record;
    bool right = true;
    bool haveSerial = false, haveStart = false, haveEnd = false, haveOutcome = false;
    // Each field once: a repeated key keeps its first value, as SQLite's json_extract reads it.
    uint32_t seen = 0;
    auto first = [&](int field) {
        const bool was = seen & (1u << field);
        seen |= 1u << field;
        return !was;
    };
    // The fields of unit_started, then those only a result has (from "end_ms" on).
    static constexpr std::string_view kFields[] = {
        "unit",    "serial",       "part",    "attempt",  "operator",     "program",
        "page",    "row",          "column",  "board",    "device_id",    "firmware",
        "setup",   "setup_sha256", "fpc",     "start_ms", "end_ms",       "why",
        "outcome", "error",        "fpc_end", "channels", "never_marked", "failing"};
    constexpr int kFirstResultField = 16;
    constexpr int kChannels = 21;
    const bool ok = json.Members([&](const std::string& key) {
        int index = -1;
        for (size_t i = 0; i < std::size(kFields); ++i)
            if (kFields[i] == key)
                index = static_cast<int>(i);
        Scalar v;
        if (index < 0 || (!result && index >= kFirstResultField) || !first(index))
            return json.Value(0, v, 1);
        if (index >= kChannels && json.Peek('[')) {
            if (index == kChannels) {
                uint32_t taken = 0;
                return json.Elements([&] { return ReadChannel(json, record, taken, 2); });
            }
            return ReadChannelList(json,
                                   index == kChannels + 1 ? record.neverMarked : record.failing, 2);
        }
        if (!json.Value(kMaxUnitPath, v, 1))
            return false;
        switch (index) {
        case 0:
            right = TakeText(v, kMaxUnitName, record.unit) && right;
            break;
        case 1:
            right = (haveSerial = TakeText(v, kMaxUnitText, record.serial)) && right;
            break;
        case 2:
            right = TakeText(v, kMaxUnitText, record.part) && right;
            break;
        case 3:
            right = TakeInt(v, 1, kInt32Max, record.attempt) && right;
            break;
        case 4:
            right = TakeText(v, kMaxUnitText, record.operatorName) && right;
            break;
        case 5:
            right = TakeText(v, kMaxUnitName, record.program) && right;
            break;
        case 6:
            right = TakeInt(v, 0, kInt32Max, record.page) && right;
            break;
        case 7:
            right = TakeInt(v, 0, kInt32Max, record.row) && right;
            break;
        case 8:
            right = TakeInt(v, 0, kInt32Max, record.column) && right;
            break;
        case 9:
            right = TakeText(v, kMaxUnitName, record.board) && right;
            break;
        case 10:
            right = TakeText(v, kMaxUnitPath, record.deviceId) && right;
            break;
        case 11:
            right = TakeText(v, kMaxUnitPath, record.firmware) && right;
            break;
        case 12:
            right = TakeText(v, kMaxUnitPath, record.setupPath) && right;
            break;
        case 13:
            right = TakeText(v, kMaxUnitName, record.setupSha256) && right;
            break;
        case 14:
            right = TakeBool(v, record.fpc) && right;
            break;
        case 15:
            right = (haveStart = TakeInt64(v, record.startMs)) && right;
            break;
        case 16:
            right = (haveEnd = TakeInt64(v, record.endMs)) && right;
            break;
        case 17: {
            std::optional<UnitEnd> why;
            if (v.type == Scalar::Type::String && !v.tooLong)
                why = ParseUnitEnd(v.text);
            right = why.has_value() && right;
            if (why)
                record.why = *why;
            break;
        }
        case 18: {
            std::optional<UnitOutcome> outcome;
            if (v.type == Scalar::Type::String && !v.tooLong)
                outcome = ParseUnitOutcome(v.text);
            haveOutcome = outcome.has_value() && *outcome != UnitOutcome::None;
            right = haveOutcome && right;
            if (haveOutcome)
                record.outcome = *outcome;
            break;
        }
        case 19:
            right = TakeText(v, kMaxUnitName, record.error) && right;
            break;
        case 20:
            right = TakeBool(v, record.fpcAtEnd) && right;
            break;
        default:
            right = false;
            break; // channels or a list that is no array
        }
        return true;
    });
    if (!ok || !json.AtEnd() || !right || !haveSerial || !haveStart)
        return std::nullopt;
    if (result && (!haveEnd || !haveOutcome))
        return std::nullopt;
    return record;
}

} // namespace

// The names as the writer stores them, kept here too so that reading never depends on how
// the names are printed elsewhere.
std::optional<UnitOutcome> ParseUnitOutcome(std::string_view name) {
    static constexpr std::pair<std::string_view, UnitOutcome> kNames[] = {
        {"", UnitOutcome::None},
        {"PASS", UnitOutcome::Pass},
        {"FAIL", UnitOutcome::Fail},
        {"ERROR", UnitOutcome::Error},
        {"ABORTED", UnitOutcome::Aborted}};
    for (const auto& [text, outcome] : kNames)
        if (name == text)
            return outcome;
    return std::nullopt;
}

std::optional<ChannelOutcome> ParseChannelOutcome(std::string_view name) {
    static constexpr std::pair<std::string_view, ChannelOutcome> kNames[] = {
        {"PASS", ChannelOutcome::Pass},
        {"FAIL", ChannelOutcome::Fail},
        {"NOT_TESTED", ChannelOutcome::NotTested}};
    for (const auto& [text, outcome] : kNames)
        if (name == text)
            return outcome;
    return std::nullopt;
}

std::optional<UnitEnd> ParseUnitEnd(std::string_view name) {
    static constexpr std::pair<std::string_view, UnitEnd> kNames[] = {
        {"completed", UnitEnd::Completed},
        {"fpc_cycle", UnitEnd::FpcCycle},
        {"line", UnitEnd::Line},
        {"cancelled", UnitEnd::Cancelled},
        {"board_lost", UnitEnd::BoardLost},
        {"stopped", UnitEnd::Stopped},
        {"interrupted", UnitEnd::Interrupted}};
    for (const auto& [text, why] : kNames)
        if (name == text)
            return why;
    return std::nullopt;
}

std::optional<UnitRecord> ParseUnitResult(std::string_view json) {
    return ParseRecord(json, true);
}

std::optional<UnitRecord> ParseUnitStarted(std::string_view json) {
    return ParseRecord(json, false);
}

} // namespace kp
