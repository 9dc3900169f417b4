// Small text routines that the mail handling shares: trims, hex digits,
// name=value pairs, path parts and comma-field splitting.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane::engine {

// Leading blanks, then trailing blanks (mode 1: trailing blanks, CR and LF).
void TrimTextInPlace(std::string& text, int mode);
void ByteToHex(char* buffer, std::uint8_t byte);  // two upper-case digits
// "RET=FULL ENVID=x": name and value of the first pair; the index of the
// character that ended the value, 0 for an empty text, -1 when malformed.
int SplitNameValue(std::string_view text, std::string& name, std::string& value);
void SplitPath(std::string_view path, std::string& drive, std::string& directory,
               std::string& name);

// The comma-separated fields of a list line, never trimmed. At most `count`
// fields; missing ones are empty. With `lastTakesRest` the last field keeps any
// further commas.
std::vector<std::string> SplitCommaFields(std::string_view text, std::size_t count,
                                          bool lastTakesRest = false);

}  // namespace veltrane::engine
