// Fields of the server's records: see record_text.h.
#include "common/record_text.h"

namespace veltrane::common {

namespace {

constexpr char kEscape = '\\';
constexpr std::string_view kHexDigits = "0123456789ABCDEF";

bool Escaped(unsigned char c) {
    return c < 0x20 || c == 0x7F || c == kEscape;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;  // the writer's digits are upper case
}

}  // namespace

std::string EscapeRecordField(std::string_view field) {
    std::string text;
    text.reserve(field.size());
    for (const char c : field) {
        const auto byte = static_cast<unsigned char>(c);
        if (!Escaped(byte)) {
            text.push_back(c);
            continue;
        }
        // The high four bits come first, so a line feed (0x0A) becomes \0A. The backslash is
        // escaped too, as \5C: without that, a field that really holds the three characters \0A
        // would be read back as a line feed.
        text.push_back(kEscape);
        text.push_back(kHexDigits[byte >> 4]);
        text.push_back(kHexDigits[byte & 0x0F]);
    }
    return text;
}

std::string UnescapeRecordField(std::string_view text) {
    std::string field;
    field.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text, so a backslash among its last two characters is
        // copied as it stands.
        if (text[i] == kEscape && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
            HexValue(text[i + 2]) >= 0) {
            // For \5C this gives 5 * 16 + 12 = 92, the backslash. The loop then moves past both
            // digits, so \5C0A comes back as \0A and is not decoded twice.
            field.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
            i += 2;
            continue;
        }
        field.push_back(text[i]);
    }
    return field;
}

bool BreaksRecordLine(std::string_view text) {
    // The length 3 keeps the NUL in the set; a view made from the literal alone would end before
    // it.
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

}  // namespace veltrane::common
