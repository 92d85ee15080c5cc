#include "cli/CliCatalogue.h"

#include <algorithm>
#include <cstring>

namespace kp {

std::string CliCatalogueLookup(const char* context, const char* source) {
    if (context == nullptr || source == nullptr)
        return source != nullptr ? std::string(source) : std::string();
    const CliCatalogueEntry* begin = kCliCatalogue;
    const CliCatalogueEntry* end = kCliCatalogue + kCliCatalogueSize;
    const auto before = [](const CliCatalogueEntry& entry, const CliCatalogueEntry& key) {
        const int byContext = std::strcmp(entry.context, key.context);
        return byContext != 0 ? byContext < 0 : std::strcmp(entry.source, key.source) < 0;
    };
    const CliCatalogueEntry key{context, source, nullptr};
    const CliCatalogueEntry* found = std::lower_bound(begin, end, key, before);
    if (found == end || std::strcmp(found->context, context) != 0 ||
        std::strcmp(found->source, source) != 0)
        return source;
    return found->translation;
}

} // namespace kp
