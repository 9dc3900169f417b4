// How a value written in a configuration file is read, given its row of the
// catalogue: the one reading of a switch, an option, a number and a cache age
// that the server, the console and the wizards share.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/setting.h"

namespace veltrane::common {

// A decimal number as the files write it: leading blanks, an optional sign,
// the digits up to the first other character; 0 without digits. A number
// beyond 32 bits is taken as the 32-bit bound it passed.
std::int64_t ReadConfigNumber(std::string_view value);

// The number held for the row: the file's number, then the row's rule for a
// value out of its range; none where that rule leaves the earlier value.
std::optional<std::int64_t> ReadSettingNumber(const Setting& setting, std::string_view value);

// A switch by the row's rule; the letter in either case.
bool ReadSwitch(const Setting& setting, std::string_view value);

// An option by the first letter of the value, in either case: the option
// whose word begins with it, else the row's value for an unknown one.
std::int64_t ReadOption(const Setting& setting, std::string_view value);

// A cache age in seconds; none when the age is switched off (a value that
// begins with "D", or a negative number).
std::optional<std::int64_t> ReadCacheAge(std::string_view value);

// Whether an AutoCC line is an entry, given its option field and its target
// list: the option field holds all nine digits (writers write sixteen) and
// the target list is not empty. Any other line is passed by.
bool IsAutoCCEntry(std::string_view options, std::string_view targets);

}  // namespace veltrane::common
