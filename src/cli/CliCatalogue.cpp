#include "cli/CliCatalogue.h"

#include <algorithm>
#include <cstring>

namespace kp {

namespace {

// The entry of (context, source) in a table sorted by context, then source; nullptr if none.
template <typename Entry>
const Entry* Find(const Entry* begin, size_t size, const char* context, const char* source) {
    const Entry* end = begin + size;
    const auto before = [](const Entry& entry, const Entry& key) {
        const int byContext = std::strcmp(entry.context, key.context);
        return byContext != 0 ? byContext < 0 : std::strcmp(entry.source, key.source) < 0;
    };
    Entry key{};
    key.context = context;
    key.source = source;
    const Entry* found = std::lower_bound(begin, end, key, before);
    if (found == end || std::strcmp(found->context, context) != 0 ||
        std::strcmp(found->source, source) != 0)
        return nullptr;
    return found;
}

} // namespace

std::string CliCatalogueLookup(const char* context, const char* source) {
    if (context == nullptr || source == nullptr)
        return source != nullptr ? std::string(source) : std::string();
    const CliCatalogueEntry* found = Find(kCliCatalogue, kCliCatalogueSize, context, source);
    return found != nullptr ? found->translation : source;
}

std::string CliCataloguePluralLookup(const char* context, const char* source, int n) {
    if (context == nullptr || source == nullptr)
        return source != nullptr ? std::string(source) : std::string();
    const CliPluralEntry* found =
        Find(kCliPluralCatalogue, kCliPluralCatalogueSize, context, source);
    if (found == nullptr)
        return source;
    // English as Qt counts it: the singular for 1 alone (0 and -1 take the plural).
    return n == 1 ? found->one : found->other;
}

} // namespace kp
