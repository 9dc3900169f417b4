// Older configuration files in the tests are written with LF for reading;
// the files themselves end their lines with CR LF.
#pragma once

#include <string>
#include <string_view>

namespace veltrane::wizards {

inline std::string Crlf(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out.push_back('\r');
        out.push_back(c);
    }
    return out;
}

}  // namespace veltrane::wizards
