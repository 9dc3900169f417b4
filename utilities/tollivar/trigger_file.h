// The trigger file that asks the running server for one run of its mail jobs,
// and the activation tool's command line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/sys/result.h"

namespace veltrane::tollivar {

inline constexpr std::string_view kDefaultTriggerPath = "F:\\VELTRANE\\TOLLIVAR\\~POLL.TMP";
inline constexpr std::string_view kDefaultOptions = "1110";
inline constexpr std::size_t kMaxOptionLength = 32;

struct TollivarSettings {
    std::string triggerPath{kDefaultTriggerPath};
    std::string options{kDefaultOptions};
};

// The tokens of a command line as the small tools read it: a token runs to the
// first blank outside double quotes (a token left open at the end is dropped);
// each is trimmed, loses a quote at its start and at its end and is trimmed
// again. A token shorter than 2 characters ends the list.
std::vector<std::string> CommandLineTokens(std::string_view line);

// "/f=path" and "/o=options" (either case, "-" or "/"); later ones win.
TollivarSettings ParseTollivarCommandLine(std::string_view line);

// The built-in path names a drive, which cannot be opened here (paths with a
// drive letter are refused): a Tollivar left on it writes the trigger file
// the installation's desktop entry names, Tollivar/~POLL.TMP in the base
// directory, when one is given.
void UseInstalledTriggerFile(TollivarSettings& settings, std::string_view baseDirectory);

// Writes the option string as the whole content of the trigger file: under a
// temporary name in the same folder, then renamed, so the server never reads
// half a file. No folder is made.
sys::Status WriteTriggerFile(std::string_view path, std::string_view options);

}  // namespace veltrane::tollivar
