// Dotted-decimal IPv4 texts.
#include "platform/sys/address.h"

#include <arpa/inet.h>

#include <cstdio>

namespace veltrane::sys {

// Converts IPv4 addresses between 32-bit values in network byte order and dotted-decimal text.
void FormatIpAddress(char* buffer, std::uint32_t address_network_order) {
    std::uint32_t host = ntohl(address_network_order);
    std::snprintf(buffer, 16, "%u.%u.%u.%u", (host >> 24) & 0xFF, (host >> 16) & 0xFF,
                  (host >> 8) & 0xFF, host & 0xFF);
}

std::string FormatIpAddress(std::uint32_t address_network_order) {
    char buffer[16];
    FormatIpAddress(buffer, address_network_order);
    return buffer;
}

std::optional<std::uint32_t> ParseIpAddress(std::string_view text) {
    if (text.size() > 15) return std::nullopt;
    // inet_pton needs a terminating zero, which a string_view does not promise.
    std::string copy(text);
    in_addr address{};
    if (::inet_pton(AF_INET, copy.c_str(), &address) != 1) return std::nullopt;
    return address.s_addr;
}

}  // namespace veltrane::sys
