/*
 * Reads key-and-value lines from a file byte by byte and hands the settings among them to a
 * callback. ForEachIniSetting drives the loop: a line reader fills the key and then the value, the
 * result code decides whether to go on, and the chosen rule decides whether the pair is a setting.
 * The key and value strings are reused from line to line, so a handler must copy what it keeps.
 * The remaining functions make texts fit to show in messages and cut them between whole
 * characters.
 */
#include "common/ini_line.h"

namespace veltrane::common {
namespace {

// Reads the key part of a line. Returns -1 when the key ended at "=",
// otherwise the result code to hand back.
int ReadKey(std::FILE* file, std::string& key) {
    key.clear();
    // The size is tested before the next byte is read, so a key of exactly 1024 bytes is cut even
    // when "=" follows at once.
    while (key.size() < kIniFieldLimit) {
        int c = std::getc(file);
        if (c == EOF) return kIniEndOfFile;
        if (c == '=') return -1;
        if (c == '\r') continue;
        if (c == '\n') return kIniNoEquals;
        key.push_back(static_cast<char>(c));
    }
    return kIniLineCut;
}

}  // namespace

namespace {

// The length of the UTF-8 character at text[i] (shortest form, no
// surrogates, at most U+10FFFF), or 0 when none starts there.
std::size_t Utf8CharLength(std::string_view text, std::size_t i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = byte(i);
    if (c < 0x80) return 1;
    // C0 and C1 could only begin an overlong form, and bytes from F5 up would pass U+10FFFF, so
    // neither counts as a first byte.
    std::size_t length = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3
                         : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (length == 0 || i + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k)
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
    // The remaining bad forms show in the second byte: E0 80 is overlong, ED A0 begins a
    // surrogate, F0 80 is overlong and F4 90 lies beyond U+10FFFF.
    const unsigned char second = byte(i + 1);
    if ((c == 0xE0 && second < 0xA0) || (c == 0xED && second > 0x9F) ||
        (c == 0xF0 && second < 0x90) || (c == 0xF4 && second > 0x8F))
        return 0;
    return length;
}

}  // namespace

std::string ShownText(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = Utf8CharLength(text, i);
        if (length == 0) {
            // One bad byte makes the whole text Latin-1, including any parts that were valid
            // UTF-8. Each byte from 0x80 up becomes two: E9 turns into C3 A9.
            std::string shown;
            for (unsigned char c : text) {
                if (c < 0x80) {
                    shown += static_cast<char>(c);
                } else {
                    shown += static_cast<char>(0xC0 | (c >> 6));
                    shown += static_cast<char>(0x80 | (c & 0x3F));
                }
            }
            return shown;
        }
        i += length;
    }
    return std::string(text);
}

std::string ShownStart(std::string_view original) {
    // Converted before it is measured, because Latin-1 bytes double in length and the cut must
    // fall between characters of the text that is shown.
    const std::string shownText = ShownText(original);
    const std::string_view text = shownText;
    constexpr std::size_t kShown = 40;
    if (text.size() <= kShown) return std::string(text);
    return std::string(WholeCharacterStart(text, kShown)) + "...";
}

std::string_view WholeCharacterStart(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    // text[cut] is the first byte left out. If it continues a character, the cut moves back to
    // that character's first byte: with a limit of 40 and a two-byte character at 39 and 40, 39
    // bytes remain.
    std::size_t cut = maxBytes;
    // A character has at most three bytes after its first: a text that is
    // not UTF-8 loses no more than that.
    for (int back = 0;
         back < 3 && cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80; ++back)
        --cut;
    return text.substr(0, cut);
}

int ReadIniLine(std::FILE* file, std::string& key, std::string& value) {
    value.clear();
    int code = ReadKey(file, key);
    if (code >= 0) return code;
    while (value.size() < kIniFieldLimit) {
        int c = std::getc(file);
        // A last line without a line end also comes back as kIniLineCut, with its value complete;
        // ForEachIniSetting tells it from an overlong line by the sizes.
        if (c == EOF) return kIniLineCut;
        if (c == '\r') continue;
        if (c == '\n') return kIniLineRead;
        value.push_back(static_cast<char>(c));
    }
    return kIniLineCut;
}

int ReadIniLineLong(std::FILE* file, std::string& key, std::string& value, std::size_t& capacity) {
    value.clear();
    int code = ReadKey(file, key);
    if (code >= 0) return code;
    // Only the key has a limit here; the value runs to the line end or the end of the file.
    for (;;) {
        int c = std::getc(file);
        if (c == EOF) return kIniLineCut;
        if (c == '\r') continue;
        if (c == '\n') return kIniLineRead;
        value.push_back(static_cast<char>(c));
        if (value.size() >= capacity) capacity += kIniFieldLimit;
    }
}

void TrimSpaces(std::string& text) {
    std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        text.clear();
        return;
    }
    std::size_t last = text.find_last_not_of(' ');
    text = text.substr(first, last - first + 1);
}

std::size_t FindNextComma(std::string_view text, std::size_t offset) {
    if (offset > text.size()) return std::string_view::npos;
    return text.find(',', offset);
}

bool TakeConfigFileLine(std::string& key, std::string& value) {
    if (key.empty()) return false;
    // Tested before trimming, so an indented line is no setting. When this test fails, key and
    // value stay untrimmed.
    const char first = key.front();
    if (first == ' ' || first == ';' || first == '#' || first == '[') return false;
    TrimSpaces(key);
    TrimSpaces(value);
    return !key.empty() && !value.empty();
}

IniReadResult ForEachIniSetting(std::FILE* file, const IniSettingHandler& setting, bool longValues,
                                IniLineRule rule) {
    std::string key;
    std::string value;
    std::size_t capacity = kIniFieldLimit;
    IniReadResult result;
    do {
        result.lastCode = longValues ? ReadIniLineLong(file, key, value, capacity)
                                     : ReadIniLine(file, key, value);
        // At kIniEndOfFile the key may hold leftover text, but the value was cleared by the
        // reader, so both rules pass it by and it is not counted as a line.
        if (result.lastCode != kIniEndOfFile) ++result.lineNumber;
        // Judged before trimming: blanks count towards the limit.
        result.lineTooLong =
            result.lastCode == kIniLineCut &&
            (key.size() >= kIniFieldLimit || (!longValues && value.size() >= kIniFieldLimit));
        // In a do-while loop, continue goes to the condition, which lets this code through to the
        // next line. After an overlong line the loop ends instead, since the unread rest of that
        // line would be taken for a new one.
        if (result.lastCode == kIniNoEquals) continue;
        if (rule == IniLineRule::kConfigFile) {
            // The server takes nothing from a line it cannot read whole, so
            // its cut start is not a setting either.
            if (!result.lineTooLong && TakeConfigFileLine(key, value)) setting(key, value);
            continue;
        }
        // Unlike the branch above, this one does not test lineTooLong: a value cut at its limit is
        // still handed on, and the caller learns of the cut from the result.
        if (key.empty() || value.empty()) continue;
        char first = key.front();
        if (first == ' ' || first == ';' || first == '#' || first == '[') continue;
        TrimSpaces(key);
        TrimSpaces(value);
        setting(key, value);
    } while (result.lastCode == kIniLineRead || result.lastCode == kIniNoEquals);
    return result;
}

}  // namespace veltrane::common
