/*
 * Routes text lookups through two function pointers that the program installs and fills in what
 * the looked-up text leaves open. A plural lookup falls back to the singular one and then to the
 * source text, and the count is put in last on either path. FillPlaceholders uses neither pointer
 * and works on whatever text it is given.
 */
#include "common/Catalogue.h"

#include <atomic>

namespace kp {

namespace {
std::atomic<CatalogueLookup> g_lookup{nullptr};
std::atomic<CataloguePluralLookup> g_pluralLookup{nullptr};

std::string ReplaceCount(std::string text, int n) {
    const std::string count = std::to_string(n);
    for (size_t at = text.find("%n"); at != std::string::npos; at = text.find("%n", at)) {
        text.replace(at, 2, count);
        // Resumes after the inserted digits, so the search never rescans them.
        at += count.size();
    }
    return text;
}
} // namespace

void SetCatalogue(CatalogueLookup lookup) {
    g_lookup = lookup;
}

std::string Translate(const char* context, const char* source) {
    // One load serves both the null test and the call, so the pointer tested is the pointer
    // called.
    const CatalogueLookup lookup = g_lookup.load();
    if (lookup == nullptr || source == nullptr)
        return source != nullptr ? std::string(source) : std::string();
    return lookup(context, source);
}

void SetPluralCatalogue(CataloguePluralLookup lookup) {
    g_pluralLookup = lookup;
}

std::string TranslatePlural(const char* context, const char* source, int n) {
    const CataloguePluralLookup lookup = g_pluralLookup.load();
    if (lookup == nullptr || source == nullptr)
        return ReplaceCount(Translate(context, source), n);
    return ReplaceCount(lookup(context, source, n), n);
}

std::string FillPlaceholders(std::string_view text, std::initializer_list<std::string_view> args) {
    std::string filled;
    filled.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        // Wraps to a huge value when next is below '1'; the range test on next comes first in the
        // condition below. Only one digit counts: "%12" with the single argument "a" gives "a2".
        const size_t index = static_cast<size_t>(next - '1');
        if (text[i] == '%' && next >= '1' && next <= '9' && index < args.size()) {
            filled += *(args.begin() + index);
            ++i;
        } else {
            filled += text[i];
        }
    }
    return filled;
}

} // namespace kp
