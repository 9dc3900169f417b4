// Case-blind ASCII comparisons (see ascii.h).
#include "platform/sys/ascii.h"

#include <algorithm>
#include <cstdint>

namespace veltrane::sys {

// Folds, compares, searches, orders and hashes text without regard to ASCII letter case, working
// byte by byte through the single-character Upper and Lower. StartsWithNoCase is the base on which
// the equality, suffix and search functions rest.
std::string Upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = Upper(c);
    return out;
}

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = Lower(c);
    return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b) noexcept {
    // With equal lengths, the prefix test covers the whole text.
    return a.size() == b.size() && StartsWithNoCase(a, b);
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) noexcept {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (Upper(text[i]) != Upper(prefix[i])) return false;
    return true;
}

bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           StartsWithNoCase(text.substr(text.size() - suffix.size()), suffix);
}

std::size_t FindNoCase(std::string_view text, std::string_view pattern) {
    if (pattern.size() > text.size()) return std::string_view::npos;
    // The bound lets the loop run once even for two empty texts, which is how an empty pattern is
    // found at 0 there.
    for (std::size_t i = 0; i + pattern.size() <= text.size(); ++i)
        if (StartsWithNoCase(text.substr(i), pattern)) return i;
    return std::string_view::npos;
}

bool LessNoCase(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(Upper(a[i]));
        const auto y = static_cast<unsigned char>(Upper(b[i]));
        if (x != y) return x < y;
    }
    if (a.size() != b.size()) return a.size() < b.size();
    // Breaks the tie between texts that differ only in case, so "File" comes before "file" and
    // neither counts as equal.
    return a < b;
}

int CompareNoCase(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        // In lower case '_' (95) comes before 'a' (97), while LessNoCase compares it with 'A' (65)
        // and puts it after; a list sorted by one must not be searched with the other.
        const auto x = static_cast<unsigned char>(Lower(a[i]));
        const auto y = static_cast<unsigned char>(Lower(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

// FNV-1a over the upper-cased bytes: names that differ only in case meet.
std::size_t NoCaseHash::operator()(std::string_view text) const noexcept {
    std::uint64_t hash = 14695981039346656037ULL;
    for (char c : text) {
        // Must fold case as EqualsNoCase does, or equal keys would land in different buckets.
        hash ^= static_cast<unsigned char>(Upper(c));
        hash *= 1099511628211ULL;
    }
    return static_cast<std::size_t>(hash);
}

}  // namespace veltrane::sys
