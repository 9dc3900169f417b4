// How a value written in a configuration file is read, given its row of the
// catalogue: the one reading of a switch, an option, a number and a cache age
// that the server, the console and the wizards share.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/setting.h"

namespace veltrane::common {

// What a decimal reading takes for a number past its reach.
enum class DecimalReach : std::uint8_t {
    // The 32-bit bound it passed: a setting's value, which every program
    // holds in 32 bits.
    kInt32,
    // Its first twelve significant digits, the rest passed over: a number of
    // bytes, or one scaled to bytes, passes 32 bits whole, and no run of
    // digits overflows.
    kTwelveDigits,
};

// What a decimal reading passes over before the sign.
enum class DecimalLead : std::uint8_t {
    // Blanks and tabs: what the server passes over in the files and delta
    // lines.
    kBlanksAndTabs,
    // Blanks and every ASCII white space, tab to carriage return: a number
    // typed in the console, which records the number read, never the text.
    kWhiteSpace,
};

// The one reading of a decimal number as the files and delta lines write it:
// the lead, an optional sign, the digits up to the first other character;
// none without digits. Past its reach, as the caller's rule says.
std::optional<std::int64_t> ReadDecimalDigits(std::string_view text, DecimalReach reach,
                                              DecimalLead lead = DecimalLead::kBlanksAndTabs);
// The same, 0 without digits.
std::int64_t ReadDecimal(std::string_view text, DecimalReach reach,
                         DecimalLead lead = DecimalLead::kBlanksAndTabs);
// A number a peer sends, read as ReadDecimal reads a number of bytes and held
// to [lowest, highest] (highest below 10^11, where that reach still counts
// every digit): none when no digit follows the blanks and the sign, or the
// number lies outside the range, however many digits it has.
std::optional<std::int64_t> ReadDecimalWithin(std::string_view text, std::int64_t lowest,
                                              std::int64_t highest);

// A setting's number as the files write it (ReadDecimal, kInt32).
std::int64_t ReadConfigNumber(std::string_view value);
// A number typed in the console, read as the files' number is, with the same
// 32-bit bounds; only its lead is wider (kWhiteSpace), as the console writes
// the number read and never the text typed. 0 without digits. The small
// programs read the numbers of their own settings and fields so too.
std::int32_t ReadWholeNumber(std::string_view text);

// The number held for the row: the file's number (as the row reads its
// text), then the row's rule for a value out of its range; none where that
// rule leaves the earlier value.
std::optional<std::int64_t> ReadSettingNumber(const Setting& setting, std::string_view value);

// A switch by the row's rule; the letter in either case.
bool ReadSwitch(const Setting& setting, std::string_view value);
// A switch by the rule given.
bool ReadSwitch(SwitchRule rule, std::string_view value);

// An option by the first letter of the value, in either case: the option
// whose word begins with it, else the row's value for an unknown one.
std::int64_t ReadOption(const Setting& setting, std::string_view value);

// A cache age in seconds; none when the age is switched off (a value that
// begins with "D", or a negative number).
std::optional<std::int64_t> ReadCacheAge(std::string_view value);

// What a domain line's action field asks for mail to a recipient not found:
// by its first letter in either case, "D" discard, "R" reply, else the
// postmaster. The values are the ones both programs keep.
enum class DomainActionRead : std::int32_t {
    kPostmaster = 0,
    kReply = 1,
    kDiscard = 2,
};
DomainActionRead ReadDomainAction(std::string_view field);

}  // namespace veltrane::common
