#include "board/BoardIdentities.h"

#include <utility>

#ifndef KP_DOMAIN_MANUFACTURER
#error "KP_DOMAIN_MANUFACTURER must be defined by the build"
#endif

// Its capitals are the domain logo key, compared whole with the board's logo-key field.
static_assert(sizeof(KP_DOMAIN_MANUFACTURER) - 1 <= kp::kLogoKeyBytes,
              "KP_DOMAIN_MANUFACTURER must fit the boards' 16-byte logo-key field");
static_assert(sizeof(KP_DOMAIN_MANUFACTURER) > 1, "KP_DOMAIN_MANUFACTURER must not be empty");

namespace kp {

namespace {

BoardIdentity SingleRow(std::string manufacturer) {
    return {kSingleProductId, kSingleVendorId, std::move(manufacturer), kSingleProductText};
}

// The customer families append "_DEV" and the digit; VERSION2 appends a hyphen and the digit.
std::string MachineText(const char* base, const char* separator, uint8_t machine) {
    // Machine 0 returns the base alone; "BRISCA" with "_DEV" and 3 gives "BRISCA_DEV3". One
    // character is enough because the caller rejects numbers above 5.
    std::string text = base;
    if (machine != 0) {
        text += separator;
        text += static_cast<char>('0' + machine);
    }
    return text;
}

} // namespace

const std::string& DomainManufacturer() {
    static const std::string text = KP_DOMAIN_MANUFACTURER;
    return text;
}

std::string DomainLogoKey() {
    std::string key = DomainManufacturer();
    // Only ASCII a to z change, whatever the locale; digits, punctuation and other bytes stay.
    for (char& c : key) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return key;
}

std::optional<BoardIdentity> SingleStationIdentity(SingleFamily family, uint8_t machine) {
    // Settled before the range check: Demo with machine 9 still gets a row, Brisca with 9 gets
    // none.
    switch (family) {
    case SingleFamily::Demo:
        return SingleRow("marlo-demo");
    case SingleFamily::Domain:
        return SingleRow(DomainManufacturer());
    default:
        break;
    }
    if (machine > kMaxMachineNumber) {
        return std::nullopt;
    }
    switch (family) {
    case SingleFamily::Brisca:
        return SingleRow(MachineText("BRISCA", "_DEV", machine));
    case SingleFamily::Pelmark:
        return SingleRow(MachineText("PELMARK", "_DEV", machine));
    case SingleFamily::Vorn:
        return SingleRow(MachineText("MR.VORN", "_DEV", machine));
    case SingleFamily::Version2:
        return SingleRow(MachineText("VERSION2", "-", machine));
    default:
        return std::nullopt;
    }
}

BoardIdentity QuadDomainIdentity() {
    return {kQuadDomainProductId, kQuadDomainVendorId, DomainManufacturer(), kQuadProductText};
}

BoardIdentity QuadVersion2Identity() {
    // Shares its ids and manufacturer text with single-station VERSION2 machine 0; only the
    // product text separates the two.
    return {kSingleProductId, kSingleVendorId, "VERSION2", kQuadProductText};
}

} // namespace kp
