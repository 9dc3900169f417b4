// The line reader of the server's configuration files and the rules every
// reader shares: which lines are settings, how switches, numbers and ports are
// read, and how a file of the set is found without regard to case.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/sys/ascii.h"
#include "platform/sys/file.h"
#include "platform/sys/result.h"

namespace veltrane::engine {

// Results of reading one line (ReadConfigLine, ForEachConfigSetting).
enum ConfigLineCode : int {
    kConfigLineRead = 0,     // a setting line ended by a line feed
    kConfigNoEquals = 1,     // a line feed came before any "="
    kConfigLastLine = 2,     // the file ended inside the value: key and value usable
    kConfigEndOfFile = 3,    // the file ended before any "="
    kConfigLineTooLong = 4,  // key or value reached 1024 bytes, or a read error
};

inline constexpr std::size_t kConfigFieldLimit = 1024;

// Reads one line byte by byte; carriage returns are dropped wherever they stand.
int ReadConfigLine(std::FILE* file, std::string& key, std::string& value);

// Runs the reading loop over a whole file: lines that begin with a blank, ";",
// "#" or "[", lines without "=", and lines whose trimmed key or value is empty
// are skipped; every other line goes to `setting` trimmed of blanks. Returns
// the code of the last line; kConfigLineTooLong means the file is corrupt.
// With longValues a value has no length limit (a key still has).
using ConfigSettingHandler = std::function<void(const std::string& key, std::string& value)>;
int ForEachConfigSetting(std::FILE* file, const ConfigSettingHandler& setting,
                         bool longValues = false);

struct FileCloser {
    void operator()(std::FILE* file) const {
        if (file) std::fclose(file);
    }
};
using ConfigFile = std::unique_ptr<std::FILE, FileCloser>;

// Opens a file for reading in binary mode, finding every component of the
// path without regard to case and following links. Null when it cannot be
// opened or is not a regular file (that is logged, naming the path).
ConfigFile OpenConfigFile(const std::string& path);
// The same for a file an administrator keeps that the server reads by its
// path while it runs (a responder's text, a filter's template): opened or
// read whole only when it is a regular file; a refusal is logged as there.
sys::Result<sys::UniqueFd> OpenKeptFile(const std::string& path);
sys::Result<std::string> ReadKeptFile(const std::string& path);

// A list line's field (or a file of the server's own) read by its first
// letter; a catalogued setting's value is read through its row instead
// (common/setting_reading.h).
// "Y" rule: on when the first character is "Y" or "y".
bool YRule(std::string_view value);
using sys::EqualsNoCase;

}  // namespace veltrane::engine
