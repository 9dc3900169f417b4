// The rule log-on applies to a typed password before it looks at what the
// account stores. The server's check and the console, which takes a new
// account password, read it from here, so the console never stores a
// password log-on would refuse.
#pragma once

#include <string_view>

namespace veltrane::common {

// A blank password is refused while blank passwords are not allowed
// (POPServerAllowBlankPasswords).
inline bool BlankPasswordRefused(std::string_view password, bool allowBlankPasswords) {
    return password.empty() && !allowBlankPasswords;
}

}  // namespace veltrane::common
