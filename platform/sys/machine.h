// What the machine has, as the server sizes its own buffers by it.
#pragma once

#include <cstdint>

namespace veltrane::sys {

// The machine's physical memory in bytes; 0 when the system does not say.
std::uint64_t PhysicalMemory();

}  // namespace veltrane::sys
