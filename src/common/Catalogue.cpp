#include "common/Catalogue.h"

#include <atomic>

namespace kp {

namespace {
std::atomic<CatalogueLookup> g_lookup{nullptr};
} // namespace

void SetCatalogue(CatalogueLookup lookup) {
    g_lookup = lookup;
}

std::string Translate(const char* context, const char* source) {
    const CatalogueLookup lookup = g_lookup.load();
    if (lookup == nullptr || source == nullptr)
        return source != nullptr ? std::string(source) : std::string();
    return lookup(context, source);
}

} // namespace kp
