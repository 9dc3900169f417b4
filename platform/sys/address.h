// IPv4 addresses as texts: the dotted-decimal form the log and the access
// lists use, and its reading.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veltrane::sys {

// Writes the dotted-decimal text of an address held in network byte order
// (as in in_addr.s_addr) into buffer, which holds at least 16 bytes.
void FormatIpAddress(char* buffer, std::uint32_t address_network_order);
std::string FormatIpAddress(std::uint32_t address_network_order);

// The address (network byte order) of a dotted-decimal text "a.b.c.d";
// nothing for any other text.
std::optional<std::uint32_t> ParseIpAddress(std::string_view text);

}  // namespace veltrane::sys
