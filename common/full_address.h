// The full mail address a setting names one mailbox by (the postmaster's,
// the auditor's, the manager's copies): a user, one "@" and a domain. The
// server splits such an address at its "@" and takes it for no recipient
// when either part is missing; the console refuses such a text as it is
// typed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace veltrane::common {

// The longest address such a setting holds.
inline constexpr std::size_t kFullAddressLimit = 255;

// Why `address` is no full address, as words that follow it ("has no
// \"@\"", "has nothing after its \"@\""), or empty when it is one. An empty
// text is left to the caller: some settings may stay empty.
std::string FullAddressProblem(std::string_view address);

}  // namespace veltrane::common
