// File work shared by the three wizards: names the system fixes are found
// without regard to case and created in the server's spelling; configuration
// files are private and, when rewritten whole, replaced atomically.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sys/result.h"

namespace veltrane::wizards {

namespace fs = std::filesystem;

// A base directory as typed (it may hold "\" separators) turned into a path.
fs::path BasePath(std::string_view base);

// The entry of `folder` whose name equals `name` without regard to case, or
// nothing. An exact match wins over other spellings.
std::optional<fs::path> FindEntryNoCase(const fs::path& folder, std::string_view name);

// `relative` ("config\\USERS.DAT" or "config/USERS.DAT") below `base`, each
// component reusing an existing entry of any letter case; components that do
// not exist keep the spelling given.
fs::path ResolveNoCase(const fs::path& base, std::string_view relative);

// Creates one folder level (0700). True when it exists afterwards.
bool MakeFolder(const fs::path& folder);

// Whether `path` names an existing folder / regular file.
bool FolderExists(const fs::path& path);
bool FileExists(const fs::path& path);

sys::Result<std::string> ReadWholeFile(const fs::path& path);

// Writes `bytes` to a temporary name beside `path` (0600), flushes it and
// renames it over `path`.
sys::Status WriteFileAtomic(const fs::path& path, std::string_view bytes);

// Creates (or truncates) `path` as a private file and writes `bytes`.
sys::Status WriteFileFresh(const fs::path& path, std::string_view bytes);

// Appends `bytes` to `path`, creating it private when missing.
sys::Status AppendToFile(const fs::path& path, std::string_view bytes);

// Copies `from` to `to`, replacing `to`. The copy is private (0600), or
// 0700 when it is a program.
sys::Status CopyOneFileTo(const fs::path& from, const fs::path& to, bool executable = false);

// Names of the regular files of `folder`, in name order.
std::vector<std::string> ListFiles(const fs::path& folder);

// The spelling in which the server names a folder of the base directory
// ("Config\Ravelin" -> "config/ravelin", "Apps" -> "APPS"); names the server
// does not fix keep the spelling given.
std::string ServerSpelling(std::string_view folder);

// The trigger file the activation tool writes for a base directory: inside
// its Tollivar folder, so the installed tool and the server's first
// configuration name one file that exists on this machine.
fs::path TollivarTriggerFile(std::string_view base);

// Creates each folder below `base` (one level each, existing folders reused
// in any letter case, new ones in the server's spelling). Failures are
// ignored: what cannot be made shows up when files are written into it.
void CreateBaseFolders(const fs::path& base, std::initializer_list<std::string_view> folders);

// Makes an account's mailbox folder, `directory` in the users folder of the
// base directory, so that the account logs on and takes mail from the
// start: one level, an existing folder of any letter case left as it is. A
// directory that is empty or would lead out of users or below it (".",
// "..", one holding "/" or "\") gets none. True when the folder exists
// afterwards.
bool MakeMailboxFolder(const fs::path& base, std::string_view directory);

}  // namespace veltrane::wizards
