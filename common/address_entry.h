// One entry of an address list (the firewalls, the anti-relay list, the
// priority restriction by address, the size exceptions): an IPv4 address
// and a mask, read the one way the server holds them and the console shows
// and checks them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veltrane::common {

// Four decimal parts of one to three digits, each 0-255, with a "." between
// them and nothing else: no blank, no sign, no "/".
std::optional<std::uint32_t> ParseDottedAddress(std::string_view text);

// A dotted mask whose 1-bits stand together from the left (255.255.255.0,
// 0.0.0.0, 255.255.255.255).
std::optional<std::uint32_t> ParseContiguousMask(std::string_view text);

// How an entry matches a client's address.
enum class AddressMatch {
    kExact,    // empty mask: the address itself
    kNetwork,  // a contiguous dotted mask: every address inside it
    // Any other mask, which a list in the files may hold: every address that
    // shares the entry's binary digits up to its last 1-bit, whatever the
    // mask says.
    kOlderRule,
};

struct AddressEntry {
    std::uint32_t address = 0;
    AddressMatch match = AddressMatch::kExact;
    std::uint32_t mask = 0;  // kNetwork only
    std::string prefix;      // kOlderRule only: the address's bits up to its last 1-bit

    bool Matches(std::uint32_t client) const;
};

// An entry, or why the server discards it (a phrase: "has a part above 255").
struct AddressReading {
    std::optional<AddressEntry> entry;
    std::string problem;
    bool no_comma = false;  // a list line without the comma after its address
};

AddressReading ReadAddressEntry(std::string_view address, std::string_view mask);

// A list line's value: the address, "," and the mask (a size exception's
// size follows in a third field, which this leaves alone). The address and
// mask texts as the line holds them are given back where asked.
AddressReading ReadAddressLine(std::string_view value, std::string* address = nullptr,
                               std::string* mask = nullptr);

// What the server admits by an entry it reads by the older rule, in the
// words the console notes beside it ("older rule: admits 127.0.0.8 to
// 127.0.0.15"); nothing for any other entry.
std::optional<std::string> OlderRuleNote(const AddressEntry& entry);

// Why a typed mask would not be read as the mask it looks like, or nothing
// (an empty mask, or a contiguous dotted one).
std::optional<std::string> TypedMaskProblem(std::string_view mask);

}  // namespace veltrane::common
