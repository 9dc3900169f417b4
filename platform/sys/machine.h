// The machine's memory: how much there is, and giving freed memory back.
#pragma once

#include <cstdint>

namespace veltrane::sys {

// The machine's physical memory in bytes; 0 when the system does not say.
std::uint64_t PhysicalMemory();

// Gives the memory freed so far back to the system, where the allocator
// would keep it for later allocations of the same thread.
void ReturnFreeMemory();

}  // namespace veltrane::sys
