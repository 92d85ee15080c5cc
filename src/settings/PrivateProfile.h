#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kp {

// Values are fetched into an 80-byte buffer, as the stations that share these files do:
// a reader sees at most 79 characters of a value.
constexpr size_t kProfileValueBuffer = 80;

// What a profile file on disk may cost. Set-up and legacy files are tens of kilobytes; the
// bounds keep a hostile file (or a wrong path) from costing the station its memory. Lines
// count apart from bytes: each costs far more in memory than its bytes on disk.
constexpr uintmax_t kMaxProfileFileBytes = 16 * 1024 * 1024;
constexpr size_t kMaxProfileFileLines = 256 * 1024;

// Outcome of reading or writing a profile file on disk.
enum class ProfileIo {
    Ok,
    NotFound,    // no such file (reads treat it as empty)
    NotAFile,    // a folder, FIFO, device, ...: refused before it is opened
    TooLarge,    // over kMaxProfileFileBytes or kMaxProfileFileLines: refused unparsed
    ReadFailed,  // exists but cannot be read
    ReadOnly,    // the file is write-protected
    WriteFailed, // the new file could not be written whole (folder, full disk, rename)
};

// One private-profile (INI) file held in memory, read and changed with the rules of the
// classic profile services so that files stay interchangeable with the older stations:
//  - section and key names match without regard to ASCII case; the first matching section
//    and, inside it, the first matching key win; keys before the first section are unreachable;
//  - spaces and tabs around names and values are ignored, a section name ends at the first
//    "]" (or at the end of its line), a line whose first non-blank character is ";" is a
//    comment, one pair of matching surrounding quotes is stripped from a value;
//  - lines end in CRLF, LF or a lone CR.
// Writes change only the bytes they must: an existing key keeps everything up to its "=" and
// its line ending, a new key goes right after the last key of its section, a new section is
// appended at the end as "[NAME]" CRLF plus its keys; new lines end in CRLF. Applying many
// writes here and saving once gives the same bytes as writing the keys one by one to disk.
class ProfileFile {
public:
    ProfileFile() = default;
    explicit ProfileFile(std::string_view bytes);

    // Reads a file from disk. A missing file gives an empty profile and NotFound; so does
    // every refusal (NotAFile, TooLarge, ReadFailed), with its own status.
    ProfileIo Load(const std::string& path);
    // Replaces the file whole through a temporary file in the same folder, so a failed save
    // leaves the old file as it was. A missing file is created.
    ProfileIo Save(const std::string& path) const;

    bool HasSection(std::string_view section) const;
    // The value, at most 79 characters; empty when the section or key is absent.
    std::string GetString(std::string_view section, std::string_view key) const;
    // false (and nothing changed) for names or values the layout cannot hold: line breaks,
    // an empty key, "=" in a key, "]" in a section name, blanks around a name, a key that
    // would read back as a comment or a section header.
    bool WriteString(std::string_view section, std::string_view key, std::string_view value);

    std::string Bytes() const;

private:
    struct Line {
        std::string text; // without its line ending
        std::string eol;  // "\r\n", "\n", "\r", or "" for a last line without one
    };
    struct Section {
        Line header;
        std::vector<Line> body;
        std::unordered_map<std::string, size_t> keys; // folded name -> first line in body
        ptrdiff_t lastKey = -1;                       // body index of the last key line
    };

    void Parse(std::string_view bytes);
    static void IndexKeys(Section& section);
    const Section* FindSection(std::string_view name) const;
    Line* LastLine();

    std::vector<Line> m_preamble; // lines before the first section
    std::vector<Section> m_sections;
    std::unordered_map<std::string, size_t> m_sectionIndex; // folded name -> first section
};

// Key-by-key access to a file on disk, one read or one whole write per call.
std::string GetPrivateProfileString(std::string_view section, std::string_view key,
                                    const std::string& path);
ProfileIo WritePrivateProfileString(std::string_view section, std::string_view key,
                                    std::string_view value, const std::string& path);

// Integer value as the stations convert it: leading white space, an optional sign, decimal
// digits up to the first other character; no digits give 0, overflow saturates.
int32_t ParseProfileInt(std::string_view text);
// Decimal floating-point value (leading white space, sign, digits, point, exponent); anything
// else gives 0. Independent of the process locale.
float ParseProfileFloat(std::string_view text);
// "%d" and "%f" (six decimals), independent of the process locale.
std::string FormatProfileInt(int32_t value);
std::string FormatProfileFloat(float value);

} // namespace kp
