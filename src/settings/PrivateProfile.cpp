#include "settings/PrivateProfile.h"
#include "common/FileIo.h"
#include "common/Utf8Path.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>

namespace kp {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Lower-cases ASCII letters only, so other bytes, such as those of UTF-8 names, compare exactly
// and the process locale has no say. Both indexed and looked-up names must pass through here, or a
// match would be missed.
std::string Fold(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool HasLineBreak(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}

// Name of a section header line; the caller has checked that it starts with "[".
std::string_view SectionName(std::string_view line) {
    line = TrimBlanks(line);
    line.remove_prefix(1);
    const size_t close = line.find(']');
    if (close != std::string_view::npos)
        line = line.substr(0, close);
    return TrimBlanks(line);
}

bool IsSectionHeader(std::string_view line) {
    line = TrimBlanks(line);
    return !line.empty() && line.front() == '[';
}

// A key line is any line in a section that is neither blank nor a comment; a line without
// "=" is a key with an empty value.
bool IsKeyLine(std::string_view line) {
    line = TrimBlanks(line);
    return !line.empty() && line.front() != ';';
}

std::string_view KeyName(std::string_view line) {
    const size_t eq = line.find('=');
    return TrimBlanks(eq == std::string_view::npos ? line : line.substr(0, eq));
}

std::string_view KeyValue(std::string_view line) {
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos)
        return {};
    // Blanks are trimmed before the quotes are looked at, so those inside quotes survive: Name = "
    // a " gives a with a blank on each side. The size test keeps a lone quote from counting as
    // both ends.
    std::string_view value = TrimBlanks(line.substr(eq + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    return value;
}

const char* const kCrLf = "\r\n";

// Where the digits of a number text start: after leading white space and one sign.
size_t SkipBlanksAndSign(std::string_view text, bool& negative) {
    size_t i = 0;
    const auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (i < text.size() && isSpace(text[i]))
        ++i;
    negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    return i;
}

} // namespace

ProfileFile::ProfileFile(std::string_view bytes) {
    Parse(bytes);
}

void ProfileFile::Parse(std::string_view bytes) {
    m_preamble.clear();
    m_sections.clear();
    m_sectionIndex.clear();
    size_t pos = 0;
    while (pos < bytes.size()) {
        const size_t end = bytes.find_first_of("\r\n", pos);
        Line line;
        if (end == std::string_view::npos) {
            line.text.assign(bytes.substr(pos));
            pos = bytes.size();
        } else {
            line.text.assign(bytes.substr(pos, end - pos));
            const bool crlf =
                bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n';
            line.eol.assign(bytes.substr(end, crlf ? 2 : 1));
            pos = end + line.eol.size();
        }
        if (IsSectionHeader(line.text)) {
            Section section;
            section.header = std::move(line);
            m_sections.push_back(std::move(section));
            // The line has been moved away by now, so the name is read from the stored section.
            // Emplace leaves an existing entry alone: with [A], [B], [a] in the file, "a" keeps
            // position 0, while the third section is still stored for Bytes to write back.
            const std::string name = Fold(SectionName(m_sections.back().header.text));
            m_sectionIndex.emplace(name, m_sections.size() - 1);
        } else if (m_sections.empty()) {
            m_preamble.push_back(std::move(line));
        } else {
            m_sections.back().body.push_back(std::move(line));
        }
    }
    for (Section& section : m_sections)
        IndexKeys(section);
}

void ProfileFile::IndexKeys(Section& section) {
    section.keys.clear();
    section.lastKey = -1;
    for (size_t i = 0; i < section.body.size(); ++i) {
        const std::string& text = section.body[i].text;
        if (!IsKeyLine(text))
            continue;
        // Emplace keeps the first of duplicate keys, while lastKey goes on to the last key line,
        // duplicates included, because new keys go after it.
        section.keys.emplace(Fold(KeyName(text)), i);
        section.lastKey = static_cast<ptrdiff_t>(i);
    }
}

namespace {

ProfileIo ToProfileIo(FileIo result) {
    switch (result) {
    case FileIo::Ok:
        return ProfileIo::Ok;
    case FileIo::NotFound:
        return ProfileIo::NotFound;
    case FileIo::NotAFile:
        return ProfileIo::NotAFile;
    case FileIo::TooLarge:
        return ProfileIo::TooLarge;
    case FileIo::ReadFailed:
        return ProfileIo::ReadFailed;
    case FileIo::ReadOnly:
        return ProfileIo::ReadOnly;
    case FileIo::WriteFailed:
        break;
    }
    return ProfileIo::WriteFailed;
}

} // namespace

ProfileIo ProfileFile::Load(const std::string& path) {
    Parse({});
    // Looked at before it is opened: opening a FIFO waits for a writer that may never come,
    // a device may never end, and a folder is no file.
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status status = fs::status(Utf8ToPath(path), ec);
    if (status.type() == fs::file_type::not_found)
        return ProfileIo::NotFound;
    // A look that fails (a save replacing the file on Windows) leaves it to the read itself.
    if (!ec) {
        if (!fs::is_regular_file(status))
            return ProfileIo::NotAFile;
        const uintmax_t size = fs::file_size(Utf8ToPath(path), ec);
        if (!ec && size > kMaxProfileFileBytes)
            return ProfileIo::TooLarge;
    }
    // The shared read: on Windows it lets a save of the same file replace it meanwhile. The
    // bound holds whatever the size above said: a pseudo-file tells 0 and never ends.
    std::string bytes;
    const FileIo read = ReadWholeFile(path, bytes, kMaxProfileFileBytes);
    if (read != FileIo::Ok)
        return ToProfileIo(read);
    // A line costs the parsed file about a hundred bytes, whatever its length on disk.
    size_t lines = 0;
    for (size_t at = bytes.find_first_of("\r\n"); at != std::string::npos;
         at = bytes.find_first_of("\r\n", at + 1)) {
        const bool crlf = bytes[at] == '\r' && at + 1 < bytes.size() && bytes[at + 1] == '\n';
        at += crlf ? 1 : 0;
        if (++lines > kMaxProfileFileLines)
            return ProfileIo::TooLarge;
    }
    Parse(bytes);
    return ProfileIo::Ok;
}

ProfileIo ProfileFile::Save(const std::string& path) const {
    return ToProfileIo(ReplaceWholeFile(path, Bytes()));
}

// The pointer goes into m_sections and is good only until a section is added or the profile is
// parsed again.
const ProfileFile::Section* ProfileFile::FindSection(std::string_view name) const {
    const auto it = m_sectionIndex.find(Fold(name));
    return it == m_sectionIndex.end() ? nullptr : &m_sections[it->second];
}

bool ProfileFile::HasSection(std::string_view section) const {
    return FindSection(section) != nullptr;
}

std::string ProfileFile::GetString(std::string_view section, std::string_view key) const {
    const Section* s = FindSection(section);
    if (s == nullptr)
        return {};
    const auto it = s->keys.find(Fold(key));
    if (it == s->keys.end())
        return {};
    const std::string_view value = KeyValue(s->body[it->second].text);
    return std::string(value.substr(0, kProfileValueBuffer - 1));
}

ProfileFile::Line* ProfileFile::LastLine() {
    if (!m_sections.empty()) {
        Section& last = m_sections.back();
        return last.body.empty() ? &last.header : &last.body.back();
    }
    return m_preamble.empty() ? nullptr : &m_preamble.back();
}

bool ProfileFile::WriteString(std::string_view section, std::string_view key,
                              std::string_view value) {
    // Refuse what would read back differently from what was written.
    if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value))
        return false;
    if (section.find(']') != std::string_view::npos || TrimBlanks(section) != section)
        return false;
    if (key.empty() || key.find('=') != std::string_view::npos || TrimBlanks(key) != key ||
        key.front() == ';' || key.front() == '[') {
        return false;
    }

    const std::string folded = Fold(section);
    const auto found = m_sectionIndex.find(folded);
    if (found == m_sectionIndex.end()) {
        // Without an ending on the old last line, the new header would be glued to it and would no
        // longer read as a header.
        if (Line* last = LastLine(); last != nullptr && last->eol.empty())
            last->eol = kCrLf;
        Section added;
        added.header = Line{"[" + std::string(section) + "]", kCrLf};
        added.body.push_back(Line{std::string(key) + "=" + std::string(value), kCrLf});
        added.keys.emplace(Fold(key), 0);
        added.lastKey = 0;
        m_sections.push_back(std::move(added));
        m_sectionIndex.emplace(folded, m_sections.size() - 1);
        return true;
    }

    Section& s = m_sections[found->second];
    const std::string foldedKey = Fold(key);
    if (const auto it = s.keys.find(foldedKey); it != s.keys.end()) {
        std::string& text = s.body[it->second].text;
        // The text is cut right after the equals sign: "Gain = 5" written with 7 becomes "Gain
        // =7". A line without one gets it first, or name and value would run together.
        const size_t eq = text.find('=');
        if (eq == std::string::npos) {
            text += '=';
        } else {
            text.resize(eq + 1);
        }
        text += value;
        return true;
    }

    // Right after the last key, before any comments or blank lines that follow it.
    const size_t at = static_cast<size_t>(s.lastKey + 1);
    // A lastKey of -1 means no keys yet, so the new line goes to body position 0, right below the
    // header. With keys at 0 and 2 it goes to position 3.
    Line& before = s.lastKey < 0 ? s.header : s.body[static_cast<size_t>(s.lastKey)];
    // Done before the insert, which may move the body's lines and leave this reference dangling.
    if (before.eol.empty())
        before.eol = kCrLf;
    s.body.insert(s.body.begin() + static_cast<ptrdiff_t>(at),
                  Line{std::string(key) + "=" + std::string(value), kCrLf});
    // Only non-key lines follow the insertion point, so no indexed key moves.
    s.keys.emplace(foldedKey, at);
    s.lastKey = static_cast<ptrdiff_t>(at);
    return true;
}

std::string ProfileFile::Bytes() const {
    size_t size = 0;
    const auto measure = [&size](const Line& line) { size += line.text.size() + line.eol.size(); };
    for (const Line& line : m_preamble)
        measure(line);
    for (const Section& s : m_sections) {
        measure(s.header);
        for (const Line& line : s.body)
            measure(line);
    }
    std::string out;
    out.reserve(size);
    const auto append = [&out](const Line& line) {
        out += line.text;
        out += line.eol;
    };
    for (const Line& line : m_preamble)
        append(line);
    for (const Section& s : m_sections) {
        append(s.header);
        for (const Line& line : s.body)
            append(line);
    }
    return out;
}

std::string GetPrivateProfileString(std::string_view section, std::string_view key,
                                    const std::string& path) {
    ProfileFile file;
    // The load status is dropped: a missing or refused file leaves the profile empty, so the
    // caller gets the same empty string as for an absent key.
    file.Load(path);
    return file.GetString(section, key);
}

ProfileIo WritePrivateProfileString(std::string_view section, std::string_view key,
                                    std::string_view value, const std::string& path) {
    ProfileFile file;
    const ProfileIo loaded = file.Load(path);
    // NotFound goes on with an empty profile, so the first write creates the file.
    if (loaded != ProfileIo::Ok && loaded != ProfileIo::NotFound)
        return loaded; // writing would replace whatever the file holds
    if (!file.WriteString(section, key, value))
        return ProfileIo::WriteFailed;
    return file.Save(path);
}

int32_t ParseProfileInt(std::string_view text) {
    bool negative = false;
    size_t i = SkipBlanksAndSign(text, negative);
    int64_t magnitude = 0;
    // One above the largest int32, the size of the smallest: "-2147483648" comes through exactly,
    // while a positive value is brought down to 2147483647 at the end.
    constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Clamped at each digit, so the sum before clamping is at most 21474836489 and no length
        // of input can overflow int64.
        magnitude = std::min(magnitude * 10 + (text[i] - '0'), kLimit);
    }
    if (negative)
        return static_cast<int32_t>(-magnitude);
    return static_cast<int32_t>(std::min<int64_t>(magnitude, std::numeric_limits<int32_t>::max()));
}

float ParseProfileFloat(std::string_view text) {
    bool negative = false;
    size_t i = SkipBlanksAndSign(text, negative);
    // Only plain decimal texts: no "inf", "nan" or hexadecimal forms.
    if (i >= text.size() || !((text[i] >= '0' && text[i] <= '9') || text[i] == '.'))
        return 0.0f;
    double value = 0.0;
    // The sign is already skipped, as from_chars takes no plus sign. Text after the number is
    // ignored: "-1.5mm" gives 1.5 here and -1.5 after the sign is applied.
    const char* first = text.data() + i;
    const char* last = text.data() + text.size();
    const std::errc ec = std::from_chars(first, last, value, std::chars_format::general).ec;
    if (ec == std::errc::result_out_of_range) {
        // Too large gives infinity, too small zero, as the C conversion does.
        const auto digits = std::string_view(first, static_cast<size_t>(last - first));
        const size_t e = digits.find_first_of("eE");
        const bool tiny =
            e != std::string_view::npos && e + 1 < digits.size() && digits[e + 1] == '-';
        value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (ec != std::errc()) {
        return 0.0f;
    }
    if (negative)
        value = -value;
    // Converting a finite double beyond the float range is undefined, so it is made infinite
    // first: "1e39" gives infinity, "-1e39" minus infinity.
    if (std::isfinite(value) && std::fabs(value) > std::numeric_limits<float>::max())
        value = std::copysign(std::numeric_limits<double>::infinity(), value);
    return static_cast<float>(value);
}

std::string FormatProfileInt(int32_t value) {
    char buffer[16];
    // to_chars writes no terminator, so the length comes from result.ptr. The longest value,
    // -2147483648, takes 11 of the 16 characters.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string FormatProfileFloat(float value) {
    char buffer[64];
    // The largest float has 39 digits before the point; with sign, point and six decimals that is
    // 47 characters, so 64 suffice. 0.5 gives "0.500000".
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value),
                                      std::chars_format::fixed, 6);
    if (result.ec != std::errc())
        return "0.000000";
    return std::string(buffer, result.ptr);
}

} // namespace kp
