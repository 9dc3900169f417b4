// Numbers in base 32 with the digits 0-9 and a-v: how the suite names its
// connections, log files and delta files.
#pragma once

#include <cstdint>
#include <string>

namespace veltrane::common {

// No leading zeros; 0 is "0".
std::string Base32Text(std::uint64_t value);

}  // namespace veltrane::common
