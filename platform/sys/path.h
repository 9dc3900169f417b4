// Path texts as the system writes them (backslashes, any letter case) turned
// into paths on this machine: separators, refusal of drive and volume names,
// the case-insensitive resolver, and Windows-style wildcard matching.
#pragma once

#include <string>
#include <string_view>

#include "platform/sys/ascii.h"  // names here compare without regard to case
#include "platform/sys/result.h"

namespace veltrane::sys {

// Every '\' becomes '/'.
std::string ToSlashes(std::string_view path);

// True for a path that starts with a drive letter ("C:\mail", "c:") or a
// NetWare volume ("SYS:", "VOL1:\mail"): a name before the first ':' that
// comes ahead of any separator. Test a path typed into a setting with this
// before joining it to a folder: "/base/C:\mail" would not look foreign.
bool NamesForeignVolume(std::string_view path);

// ToSlashes, and an Error (code EINVAL) for a drive or volume path, whose
// reason says so and names the path, ready for a log line.
Result<std::string> NormalizePath(std::string_view path);

// NormalizePath, then each component is replaced by an existing entry whose
// name matches it without regard to (ASCII) case; from the first component
// with no match on, the given spelling is kept. An exact match wins; among
// several case variants the first in byte order is taken. The result need
// not exist: creating it creates the given spelling.
Result<std::string> ResolvePath(std::string_view path);

// a + "/" + b, without doubling a separator; b as is when a is empty.
std::string JoinPath(std::string_view a, std::string_view b);
// The part after the last '/' (or '\'), and the part before it ("." when none).
std::string_view FileNameOf(std::string_view path);
std::string FolderOf(std::string_view path);

bool HasWildcard(std::string_view name);
// Windows file-name matching, without regard to case: '*' any run of bytes,
// '?' one byte (or none at the end of the name or before a '.'), "*.*" every
// name, "*." names without a '.', and "*.ext" the text after the last '.'
// (so "*.msg" never matches "x.msgx").
bool MatchesWildcard(std::string_view pattern, std::string_view name);

}  // namespace veltrane::sys
