/*
 * Parses IPv4 addresses and masks into list entries, tests clients against them and words the
 * reasons for refusals. ReadAddressLine splits a line at its first comma and hands both halves to
 * ReadAddressEntry, which picks one of three match kinds from the mask; AddressEntry::Matches and
 * OlderRuleNote then act on that kind. Addresses are held as 32-bit numbers with the first dotted
 * part in the top byte, and the shifts and masks throughout rely on that.
 */
#include "common/address_entry.h"

#include <charconv>

namespace veltrane::common {

std::optional<std::uint32_t> ParseDottedAddress(std::string_view text) {
    std::uint32_t address = 0;
    std::size_t pos = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (pos >= text.size() || text[pos] != '.') return std::nullopt;
            ++pos;
        }
        // The scan takes up to four digits so that a fourth is seen and refused below. At most
        // three digits reach from_chars, so the value cannot overflow.
        std::size_t start = pos;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - start < 4) ++pos;
        if (pos == start || pos - start > 3) return std::nullopt;
        unsigned value = 0;
        std::from_chars(text.data() + start, text.data() + pos, value);
        if (value > 255) return std::nullopt;
        address = (address << 8) | value;
    }
    // Anything left after the fourth part refuses the whole text, so "1.2.3.4.5" is no address.
    if (pos != text.size()) return std::nullopt;
    return address;
}

std::optional<std::uint32_t> ParseContiguousMask(std::string_view text) {
    auto mask = ParseDottedAddress(text);
    if (!mask) return std::nullopt;
    const std::uint32_t inverted = ~*mask;
    if ((inverted & (inverted + 1U)) != 0) return std::nullopt;
    return mask;
}

namespace {

std::string BinaryPrefix(std::uint32_t address) {
    std::string bits;
    for (int i = 31; i >= 0; --i) bits.push_back(((address >> i) & 1U) ? '1' : '0');
    while (!bits.empty() && bits.back() == '0') bits.pop_back();
    return bits;
}

// Why ParseDottedAddress refuses the text, in the words the console shows.
std::string AddressProblem(std::string_view text) {
    if (text.empty()) return "is empty";
    if (text.find('/') != std::string_view::npos) return "holds a \"/\"";
    if (text.find_first_of(" \t") != std::string_view::npos) return "holds a blank";
    if (text.find_first_not_of("0123456789.") == std::string_view::npos) {
        std::size_t start = 0;
        for (;;) {
            std::size_t dot = text.find('.', start);
            // For the last part dot is npos, and substr cuts the oversized count to the end of the
            // text.
            std::string_view part = text.substr(start, dot - start);
            if (part.size() > 3) return "has a part over three digits";
            unsigned value = 0;
            std::from_chars(part.data(), part.data() + part.size(), value);
            // An empty part leaves value at 0 and is passed over here, so "1..2.3" ends with the
            // general wording below.
            if (!part.empty() && value > 255) return "has a part above 255";
            if (dot == std::string_view::npos) break;
            start = dot + 1;
        }
    }
    return "is not four numbers 0-255";
}

}  // namespace

bool AddressEntry::Matches(std::uint32_t client) const {
    switch (match) {
        case AddressMatch::kExact:
            return client == address;
        case AddressMatch::kNetwork:
            return (client & mask) == (address & mask);
        case AddressMatch::kOlderRule:
            break;
    }
    // The client's leading bits against the entry's prefix.
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        // Character i of the prefix stands for bit 31 - i. An empty prefix never enters the loop
        // and so matches every client.
        const bool bit = (client >> (31 - i)) & 1U;
        if (bit != (prefix[i] == '1')) return false;
    }
    return true;
}

AddressReading ReadAddressEntry(std::string_view address, std::string_view mask) {
    AddressReading reading;
    auto parsed = ParseDottedAddress(address);
    if (!parsed) {
        reading.problem = AddressProblem(address);
        return reading;
    }
    AddressEntry entry;
    entry.address = *parsed;
    // An empty mask leaves the default kExact in place. A mask that is not a dotted address at all
    // also takes the older rule, rather than refusing the entry.
    if (!mask.empty()) {
        if (auto contiguous = ParseContiguousMask(mask)) {
            entry.match = AddressMatch::kNetwork;
            entry.mask = *contiguous;
        } else {
            entry.match = AddressMatch::kOlderRule;
            entry.prefix = BinaryPrefix(*parsed);
        }
    }
    reading.entry = std::move(entry);
    return reading;
}

AddressReading ReadAddressLine(std::string_view value, std::string* address, std::string* mask) {
    const std::size_t comma = value.find(',');
    // Both texts are handed back before any check, so the caller has them even when the line is
    // refused; without a comma the address is the whole value.
    if (address) *address = std::string(value.substr(0, comma));
    if (mask)
        *mask =
            comma == std::string_view::npos ? std::string() : std::string(value.substr(comma + 1));
    if (comma == std::string_view::npos) {
        AddressReading reading;
        reading.no_comma = true;
        reading.problem = "has no comma after the address (the line is address, comma, mask)";
        return reading;
    }
    return ReadAddressEntry(value.substr(0, comma), value.substr(comma + 1));
}

namespace {

std::string Dotted(std::uint32_t address) {
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFFU) + "." +
           std::to_string((address >> 8) & 0xFFU) + "." + std::to_string(address & 0xFFU);
}

}  // namespace

std::optional<std::string> OlderRuleNote(const AddressEntry& entry) {
    if (entry.match != AddressMatch::kOlderRule) return std::nullopt;
    // The prefix ends at the address's last 1-bit: the address is the first
    // one admitted, and every bit after the prefix may be anything.
    const std::size_t free = 32 - entry.prefix.size();
    const std::uint32_t span = free >= 32 ? 0xFFFFFFFFU : (std::uint32_t{1} << free) - 1U;
    return "older rule: admits " + Dotted(entry.address & ~span) + " to " +
           Dotted(entry.address | span);
}

std::optional<std::string> TypedMaskProblem(std::string_view mask) {
    if (mask.empty() || ParseContiguousMask(mask)) return std::nullopt;
    return "is not a subnet mask the server applies (four numbers from 0 to 255 whose 1-bits "
           "stand together from the left, such as 255.255.255.0; blank for one address)";
}

}  // namespace veltrane::common
