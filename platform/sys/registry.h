// The registry: a small store of keys and values in our own text files, one
// machine-wide root and one per-user root. Key paths are backslash paths
// ("Software\Trenmoor\Veltrane\Config"); key and value names are compared
// without regard to case. Values are texts or numbers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/sys/result.h"

namespace veltrane::sys {

enum class RegistryRoot { kMachine, kUser };

// The environment variable that moves both roots into one folder (tests).
inline constexpr const char* kRegistryRootVariable = "VELTRANE_REGISTRY_ROOT";

// The file that holds a root: machine.reg in $VELTRANE_REGISTRY_ROOT, else in
// /var/lib/veltrane/registry (or, when that can be neither written nor read,
// in the per-user folder); user.reg in $XDG_CONFIG_HOME/veltrane/registry,
// else ~/.config/veltrane/registry.
std::string RegistryStorePath(RegistryRoot root);

// A key of one root. Every call reads the store afresh; every change rewrites
// it atomically under a lock, so several programs may share it.
class RegistryKey {
  public:
    // An existing key; code ENOENT when there is none.
    static Result<RegistryKey> Open(RegistryRoot root, std::string_view path);
    // The key, made with any missing parent keys when it does not exist.
    static Result<RegistryKey> Create(RegistryRoot root, std::string_view path);

    // Code ENOENT when the value (or the key) is missing, EINVAL when it has
    // the other type.
    Result<std::string> ReadString(std::string_view name) const;
    Result<std::int64_t> ReadNumber(std::string_view name) const;
    // Code ENOENT when the key was deleted in the meantime.
    Status WriteString(std::string_view name, std::string_view value) const;
    Status WriteNumber(std::string_view name, std::int64_t value) const;
    // Code ENOENT when there is no such value.
    Status DeleteValue(std::string_view name) const;

    RegistryRoot root() const { return root_; }
    const std::string& path() const { return path_; }

  private:
    RegistryKey(RegistryRoot root, std::string path) : root_(root), path_(std::move(path)) {}
    RegistryRoot root_;
    std::string path_;
};

// Deletes a key with all its values and subkeys; code ENOENT when missing.
Status DeleteRegistryKey(RegistryRoot root, std::string_view path);

}  // namespace veltrane::sys
