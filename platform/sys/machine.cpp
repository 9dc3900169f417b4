// The machine's memory.
#include "platform/sys/machine.h"

#include <malloc.h>
#include <unistd.h>

namespace veltrane::sys {

std::uint64_t PhysicalMemory() {
    // sysconf gives -1 for a value it cannot determine.
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long size = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || size <= 0) return 0;
    // Both factors are widened first, so the product is computed in 64 bits.
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(size);
}

void ReturnFreeMemory() {
    (void)::malloc_trim(0);
}

}  // namespace veltrane::sys
