// Small helpers the fuzz targets share: the input as text, split into a
// leading choice byte and the rest, or into parts at a separator byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane::fuzz {

inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// The first byte (0 when there is none) and the text after it.
struct Choice {
    unsigned char byte = 0;
    std::string_view rest;
};
inline Choice TakeChoice(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return {};
    return {data[0], AsText(data + 1, size - 1)};
}

// The text cut at every occurrence of the separator.
inline std::vector<std::string_view> SplitAt(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(separator, start)) != std::string_view::npos;
         start = at + 1)
        parts.push_back(text.substr(start, at - start));
    parts.push_back(text.substr(start));
    return parts;
}

// A property of the reader that does not hold: a fault in the plain replay
// as in the fuzzer.
[[noreturn]] inline void PropertyFailed(const char* what) {
    std::fprintf(stderr, "fuzz property failed: %s\n", what);
    std::abort();
}

}  // namespace veltrane::fuzz
