// Case-blind comparison of the system's names, keys and protocol words: the one
// home of these helpers for every program. ASCII only: a byte outside A-Z and
// a-z is taken as it is, whatever locale the program runs in (the window layer
// sets one, and std::toupper would follow it).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace veltrane::sys {

constexpr char Upper(char c) noexcept {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
constexpr char Lower(char c) noexcept {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
std::string Upper(std::string_view text);
std::string Lower(std::string_view text);

bool EqualsNoCase(std::string_view a, std::string_view b) noexcept;
bool StartsWithNoCase(std::string_view text, std::string_view prefix) noexcept;
bool EndsWithNoCase(std::string_view text, std::string_view suffix);
// Where pattern first occurs in text, or npos; an empty pattern is found at 0.
std::size_t FindNoCase(std::string_view text, std::string_view pattern);

// Orders as the file searches list names: by upper-cased bytes, then by bytes.
bool LessNoCase(std::string_view a, std::string_view b);
// -1, 0 or 1 by lower-cased bytes (so '_' sorts after letters), a text before
// the longer texts it begins.
int CompareNoCase(std::string_view a, std::string_view b);

// Hash and equality for unordered containers keyed without regard to case.
// Both are transparent, so a lookup by std::string_view builds no string.
struct NoCaseHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept;
};
struct NoCaseEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept {
        return EqualsNoCase(a, b);
    }
};

}  // namespace veltrane::sys
