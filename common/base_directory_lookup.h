// Finding the base directory a wizard or tool works on: a "/path=" switch on
// the command line, else the machine-wide ConfigDir value of the registry,
// else the same value under the older per-user key.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace veltrane::common {

inline constexpr std::string_view kConfigKey = "Software\\Trenmoor\\Veltrane\\Config";
inline constexpr std::string_view kLegacyConfigKey = "Software\\Trenmoor\\Veltrane\\admin\\config";
inline constexpr std::string_view kConfigDirValue = "ConfigDir";

enum class RegistryHive { kLocalMachine, kCurrentUser };

// Reads one string value; nullopt when the key or the value cannot be read.
using RegistryStringReader = std::function<std::optional<std::string>(
    RegistryHive hive, std::string_view key, std::string_view value)>;

// The process's command line as one text: the arguments joined by blanks.
std::string JoinCommandLine(int argc, const char* const* argv);

// The value of the first "/path=" switch of a command line: after `/path="`
// everything to the end of the line, less any trailing double quotes. A shell
// strips the quotes, so `/path=` without a quote is taken the same way.
// Empty when there is no switch or nothing follows it.
std::string PathSwitchValue(std::string_view commandLine);

// The lookup itself. A registry value of 1024 bytes or more does not fit the
// reader's buffer and counts as unreadable.
std::string BaseDirectoryLookup(bool useCommandLine, std::string_view commandLine,
                                const RegistryStringReader& readRegistry);

// Reads values from the platform layer's registry store.
RegistryStringReader SystemRegistryReader();

// The lookup over the registry store.
std::string BaseDirectoryLookup(bool useCommandLine, std::string_view commandLine);

// Writes ConfigDir under the machine-wide key, as the programs do when their
// base directory is changed. Returns false when the store cannot be written.
bool StoreBaseDirectory(std::string_view baseDirectory);

}  // namespace veltrane::common
