/*
 * Checks that a text has exactly one "@" with something on each side, and returns the first
 * problem found; the length is tested first, and an empty text counts as having no "@".
 */
#include "common/full_address.h"

namespace veltrane::common {

std::string FullAddressProblem(std::string_view address) {
    if (address.size() > kFullAddressLimit)
        return "is longer than " + std::to_string(kFullAddressLimit) + " characters";
    const std::size_t at = address.find('@');
    if (at == std::string_view::npos) return "has no \"@\"";
    if (address.find('@', at + 1) != std::string_view::npos) return "holds more than one \"@\"";
    if (at == 0) return "has nothing before its \"@\"";
    if (at + 1 == address.size()) return "has nothing after its \"@\"";
    return {};
}

}  // namespace veltrane::common
