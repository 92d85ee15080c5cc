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

// The English of (context, source); source itself where the catalogue has none. A
// kp::CatalogueLookup, for kp::SetCatalogue when the cli speaks English.
std::string CliCatalogueLookup(const char* context, const char* source);

} // namespace kp
