// The test process's own memory, for tests that a flood leaves it flat: the
// peak resident size since the last reset, from the kernel's counters.
#pragma once

#include <cstddef>
#include <fstream>
#include <string>

namespace veltrane::test {

// Starts a new peak from the resident size of now.
inline void ResetPeakResident() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The peak resident size in bytes since the last reset (0 when unknown).
inline std::size_t PeakResidentBytes() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmHWM:") {
            std::size_t kilobytes = 0;
            status >> kilobytes;
            return kilobytes * 1024;
        }
        status.ignore(1 << 12, '\n');
    }
    return 0;
}

}  // namespace veltrane::test
