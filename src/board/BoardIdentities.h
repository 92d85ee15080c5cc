#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace kp {

// What a board reports over USB and what an identity check compares: both ids and the
// whole manufacturer and product texts (8-bit, as OpenDevice narrows them).
struct BoardIdentity {
    uint16_t productId = 0;
    uint16_t vendorId = 0;
    std::string manufacturer;
    std::string product;
};

// Single-station boards: one pair of ids and one product text; the manufacturer text tells
// the customer and the machine number apart.
constexpr uint16_t kSingleProductId = 0x05DF;
constexpr uint16_t kSingleVendorId = 0x16A0;
inline constexpr char kSingleProductText[] = "Kelvane";

// Four-station boards: the maker's own ids, or the single-station ids under VERSION2.
constexpr uint16_t kQuadDomainProductId = 0x12EF;
constexpr uint16_t kQuadDomainVendorId = 0xDEFE;
inline constexpr char kQuadProductText[] = "Quadrel5";

// Machine numbers 1..5 are the machines of a multi-machine installation, 0 a lone one.
constexpr uint8_t kMaxMachineNumber = 5;

// The identity families of the single-station board, one per identity check.
enum class SingleFamily { Demo, Brisca, Pelmark, Vorn, Domain, Version2 };

// The board's logo-key field, in bytes: a key longer than this can never match what the board
// gives back.
constexpr size_t kLogoKeyBytes = 16;

// The manufacturer text of the four-station board's maker, fixed when the program is built;
// OpenDomain of both board classes looks for it.
const std::string& DomainManufacturer();
// The logo key the station records for a domain board: the manufacturer text in capitals.
std::string DomainLogoKey();

// The single-station row of a family and machine number. Demo and Domain take no machine
// number (it is ignored); a machine number above 5 has no row.
std::optional<BoardIdentity> SingleStationIdentity(SingleFamily family, uint8_t machine);
BoardIdentity QuadDomainIdentity();
BoardIdentity QuadVersion2Identity();

} // namespace kp
