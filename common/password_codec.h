// The keyless, reversible scrambling that stores passwords in configuration
// and settings files as upper-case hexadecimal text.
#pragma once

#include <string>
#include <string_view>

namespace veltrane::common {

// Encodes a password into hexadecimal text: the bytes rotated left by one,
// then a running byte sum (starting at the first byte) written as two digits
// each. A one-byte text is encoded as that byte followed by a zero byte (four
// digits), so it decodes back whole.
std::string EncodePasswordText(std::string_view plain);

// Decodes such a text. A decoded text that holds a zero byte ends there. A
// text of two digits (one byte doubled: a file may hold a one-character
// password so) decodes to that byte halved.
std::string DecodePasswordText(std::string_view text);

// The combined entry point under its given name: mode 0 encodes, any other
// value decodes.
std::string PasswordTextCodec(std::string_view input, int mode);

// Writes bytes as upper-case hexadecimal, two digits each.
std::string BytesToHex(std::string_view bytes);

}  // namespace veltrane::common
