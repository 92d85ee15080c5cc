#pragma once

#include <cstddef>
#include <string>

namespace kp {

// One message of the catalogue, as the window's .ts file holds it.
struct CliCatalogueEntry {
    const char* context;
    const char* source;
    const char* translation;
};

// Built from src/app/translations/kelvaneplus_en.ts (cmake/MakeCatalogue.py), sorted by context,
// then source, in strcmp order.
extern const CliCatalogueEntry kCliCatalogue[];
extern const size_t kCliCatalogueSize;

// A message whose words follow a count (%n): its English singular and plural.
struct CliPluralEntry {
    const char* context;
    const char* source;
    const char* one;
    const char* other;
};

// The same file's plural messages, in the same order.
extern const CliPluralEntry kCliPluralCatalogue[];
extern const size_t kCliPluralCatalogueSize;

// The English of (context, source); source itself where the catalogue has none. A
// kp::CatalogueLookup, for kp::SetCatalogue when the cli speaks English.
std::string CliCatalogueLookup(const char* context, const char* source);

// The English form for n of a plural message (%n left in it); source where the catalogue has
// none. A kp::CataloguePluralLookup, for kp::SetPluralCatalogue beside CliCatalogueLookup.
std::string CliCataloguePluralLookup(const char* context, const char* source, int n);

} // namespace kp
