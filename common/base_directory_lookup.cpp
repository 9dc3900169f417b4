/*
 * Tries each source in turn, with an empty string standing for nothing found, so an unreadable
 * key, an absent value and an empty value all lead on to the next source. The registry is reached
 * through a reader passed in, so the lookup itself does not depend on the platform layer; the
 * two-argument BaseDirectoryLookup supplies SystemRegistryReader. StoreBaseDirectory writes the
 * machine-wide value, which the lookup reads ahead of the per-user one.
 */
#include "common/base_directory_lookup.h"

#include "platform/sys/registry.h"

namespace veltrane::common {
namespace {

constexpr std::size_t kRegistryBuffer = 1024;

std::string ReadConfigDir(const RegistryStringReader& read, RegistryHive hive,
                          std::string_view key) {
    // Calling an empty std::function throws, so a missing reader counts as nothing found.
    if (!read) return {};
    std::optional<std::string> value = read(hive, key, kConfigDirValue);
    // The size is tested before the cut at the first zero: 1023 bytes pass, 1024 are refused even
    // when a zero stands early.
    if (!value || value->size() >= kRegistryBuffer) return {};
    // The value was read into a zero-filled buffer: a text ends at its first zero.
    std::size_t zero = value->find('\0');
    if (zero != std::string::npos) value->resize(zero);
    return *value;
}

}  // namespace

std::string JoinCommandLine(int argc, const char* const* argv) {
    std::string line;
    for (int i = 0; i < argc; ++i) {
        if (i > 0) line.push_back(' ');
        line.append(argv[i]);
    }
    return line;
}

std::string PathSwitchValue(std::string_view commandLine) {
    std::size_t at = commandLine.find("/path=\"");
    std::size_t start;
    if (at != std::string_view::npos) {
        start = at + 7;
    } else {
        at = commandLine.find("/path=");
        if (at == std::string_view::npos) return {};
        start = at + 6;
    }
    // Only the end of the line ends the value, so blanks stay in it, and so would a switch written
    // after it.
    std::string_view value = commandLine.substr(start);
    while (!value.empty() && value.back() == '"') value.remove_suffix(1);
    return std::string(value);
}

std::string BaseDirectoryLookup(bool useCommandLine, std::string_view commandLine,
                                const RegistryStringReader& readRegistry) {
    if (useCommandLine) {
        std::string fromSwitch = PathSwitchValue(commandLine);
        if (!fromSwitch.empty()) return fromSwitch;
    }
    std::string value = ReadConfigDir(readRegistry, RegistryHive::kLocalMachine, kConfigKey);
    if (value.empty()) {
        value = ReadConfigDir(readRegistry, RegistryHive::kCurrentUser, kLegacyConfigKey);
    }
    return value;
}

RegistryStringReader SystemRegistryReader() {
    return [](RegistryHive hive, std::string_view key,
              std::string_view value) -> std::optional<std::string> {
        auto root = hive == RegistryHive::kLocalMachine ? sys::RegistryRoot::kMachine
                                                        : sys::RegistryRoot::kUser;
        sys::Result<sys::RegistryKey> opened = sys::RegistryKey::Open(root, key);
        if (!opened) return std::nullopt;
        sys::Result<std::string> text = opened->ReadString(value);
        if (!text) return std::nullopt;
        return std::move(text).value();
    };
}

std::string BaseDirectoryLookup(bool useCommandLine, std::string_view commandLine) {
    return BaseDirectoryLookup(useCommandLine, commandLine, SystemRegistryReader());
}

bool StoreBaseDirectory(std::string_view baseDirectory) {
    sys::Result<sys::RegistryKey> key =
        sys::RegistryKey::Create(sys::RegistryRoot::kMachine, kConfigKey);
    // The write is tried only once the key is open; either failure gives false.
    return key && key->WriteString(kConfigDirValue, baseDirectory).ok();
}

}  // namespace veltrane::common
