// Putting converted configuration files in place of the live ones so that a
// kill at any point leaves each file as it was or converted, never missing:
// a record naming every step is written first, and whoever comes next
// (Halvern's next run, the server's start) finishes what it names.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace veltrane::common {

// One file of the swap, by its exact names in the folder.
struct SwapStep {
    std::string converted;  // renamed to target
    std::string target;     // the name the readers open
    std::string live;       // the file target replaces or follows; empty when none stands
    std::string backup;     // the second name live keeps; a name no entry has
};

// The record of a swap under way, in the configuration folder.
inline constexpr std::string_view kSwapRecordName = "UPGRADE.SWP";

// Records the steps, then carries each out: live gets its backup name as a
// second name (a hard link, else a flushed copy), converted is renamed over
// target, and a live file of another name than target goes. The record is
// removed once every name is flushed. Returns one line per failure.
std::vector<std::string> SwapInConvertedFiles(const std::string& folder,
                                              const std::vector<SwapStep>& steps);

// Finishes the swap whose record stands in folder, as SwapInConvertedFiles
// would have. False when no record stands.
bool FinishCutShortSwap(const std::string& folder, std::vector<std::string>& failures);

}  // namespace veltrane::common
