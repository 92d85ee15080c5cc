#pragma once

// The committed English catalogue (src/app/translations/kelvaneplus_en.ts) as the lookup of
// the floors without Qt, for tests of their words: what the programs show in English comes
// from the same file. A text the file lacks comes back as its source, so a missing translation
// shows as Chinese in the test's result.

#include "common/Catalogue.h"

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kp::testsupport {

// Qt Linguist's XML as lupdate writes it: contexts of messages, each a source with one
// translation or (numerus="yes") the forms for one and for more.
class EnglishCatalogue {
public:
    static EnglishCatalogue& Instance() {
        static EnglishCatalogue catalogue(KP_TEST_DATA_DIR
                                          "/../../src/app/translations/kelvaneplus_en.ts");
        return catalogue;
    }

    bool Loaded() const { return !m_forms.empty(); }
    size_t Size() const { return m_forms.size(); }

    const std::vector<std::string>* Find(const std::string& context,
                                         const std::string& source) const {
        const auto found = m_forms.find({context, source});
        return found == m_forms.end() ? nullptr : &found->second;
    }

    static std::string Lookup(const char* context, const char* source) {
        const auto* forms = Instance().Find(context, source);
        return forms != nullptr && !forms->empty() ? forms->front() : std::string(source);
    }
    // English: the first form for one, the second for every other count.
    static std::string LookupPlural(const char* context, const char* source, int n) {
        const auto* forms = Instance().Find(context, source);
        if (forms == nullptr || forms->empty())
            return source;
        return n == 1 || forms->size() == 1 ? forms->front() : (*forms)[1];
    }

private:
    explicit EnglishCatalogue(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        const std::string xml{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        size_t at = 0;
        for (std::string context; (at = xml.find('<', at)) != std::string::npos;) {
            if (xml.compare(at, 6, "<name>") == 0) {
                context = Between(xml, at, "<name>", "</name>");
            } else if (xml.compare(at, 8, "<message") == 0) {
                const size_t end = xml.find("</message>", at);
                const std::string message = xml.substr(at, end - at);
                size_t inner = 0;
                const std::string source = Between(message, inner, "<source>", "</source>");
                std::vector<std::string> forms;
                if (message.find("<numerusform") != std::string::npos) {
                    for (size_t f = 0; message.find("<numerusform>", f) != std::string::npos;)
                        forms.push_back(Between(message, f, "<numerusform>", "</numerusform>"));
                } else if (message.find("<translation>") != std::string::npos) {
                    forms.push_back(Between(message, inner, "<translation>", "</translation>"));
                }
                m_forms[{context, source}] = std::move(forms);
                at = end;
            }
            ++at;
        }
    }

    // The text between open and close from at on, entities decoded; at moves past it.
    static std::string Between(const std::string& xml, size_t& at, const char* open,
                               const char* close) {
        const size_t start = xml.find(open, at) + std::char_traits<char>::length(open);
        const size_t end = xml.find(close, start);
        at = end;
        std::string text = xml.substr(start, end - start);
        for (const auto& [entity, c] : {std::pair<const char*, const char*>{"&lt;", "<"},
                                        {"&gt;", ">"},
                                        {"&quot;", "\""},
                                        {"&apos;", "'"},
                                        {"&amp;", "&"}}) {
            for (size_t p = text.find(entity); p != std::string::npos; p = text.find(entity, p + 1))
                text.replace(p, std::char_traits<char>::length(entity), c);
        }
        return text;
    }

    std::map<std::pair<std::string, std::string>, std::vector<std::string>> m_forms;
};

// Sets the English catalogue for a test's scope; the source texts again after it.
class EnglishScope {
public:
    EnglishScope() {
        SetCatalogue(&EnglishCatalogue::Lookup);
        SetPluralCatalogue(&EnglishCatalogue::LookupPlural);
    }
    ~EnglishScope() {
        SetCatalogue(nullptr);
        SetPluralCatalogue(nullptr);
    }
    EnglishScope(const EnglishScope&) = delete;
    EnglishScope& operator=(const EnglishScope&) = delete;
};

// Whether text holds a CJK ideograph or CJK punctuation (U+3000..U+9FFF, U+FF00..U+FFEF).
inline bool HasChinese(const std::string& text) {
    for (size_t i = 0; i + 2 < text.size(); ++i) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        const auto b1 = static_cast<unsigned char>(text[i + 1]);
        if ((b0 >= 0xE3 && b0 <= 0xE9) ||
            (b0 == 0xEF && (b1 == 0xBC || b1 == 0xBD || b1 == 0xBE || b1 == 0xBF)))
            return true;
    }
    return false;
}

} // namespace kp::testsupport
