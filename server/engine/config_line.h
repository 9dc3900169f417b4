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

namespace veltrane::engine {

// Results of ReadConfigLine and ReadConfigLineLong.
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
// As ReadConfigLine, but the value has no length limit.
int ReadConfigLineLong(std::FILE* file, std::string& key, std::string& value);

// Runs the reading loop over a whole file: lines that begin with a blank, ";",
// "#" or "[", lines without "=", and lines whose trimmed key or value is empty
// are skipped; every other line goes to `setting` trimmed of blanks. Returns
// the code of the last line; kConfigLineTooLong means the file is corrupt.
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
// path without regard to case. Null when it cannot be opened.
ConfigFile OpenConfigFile(const std::string& path);

// "Y" rule: on when the first character is "Y" or "y".
bool YRule(std::string_view value);
// "N" rule: off when the first character is "N" or "n", on otherwise.
bool NRule(std::string_view value);
// The first character upper-cased, or 0 for an empty value.
char FirstLetter(std::string_view value);
using sys::EqualsNoCase;

// An optional sign and digits up to the first other character; 0 without
// digits. Held in 64 bits so that no value wraps before its range test.
std::int64_t ParseConfigNumber(std::string_view value);
// A port is the value's lower 16 bits; 0 gives the default port.
std::uint16_t ParseConfigPort(std::string_view value, std::uint16_t defaultPort);

}  // namespace veltrane::engine
