#include "common/ini_line.h"

namespace veltrane::common {
namespace {

// Reads the key part of a line. Returns -1 when the key ended at "=",
// otherwise the result code to hand back.
int ReadKey(std::FILE* file, std::string& key) {
    key.clear();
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

std::string ShownStart(std::string_view text) {
    constexpr std::size_t kShown = 40;
    if (text.size() <= kShown) return std::string(text);
    std::size_t cut = kShown;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return std::string(text.substr(0, cut)) + "...";
}

int ReadIniLine(std::FILE* file, std::string& key, std::string& value) {
    value.clear();
    int code = ReadKey(file, key);
    if (code >= 0) return code;
    while (value.size() < kIniFieldLimit) {
        int c = std::getc(file);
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
        if (result.lastCode != kIniEndOfFile) ++result.lineNumber;
        // Judged before trimming: blanks count towards the limit.
        result.lineTooLong =
            result.lastCode == kIniLineCut &&
            (key.size() >= kIniFieldLimit || (!longValues && value.size() >= kIniFieldLimit));
        if (result.lastCode == kIniNoEquals) continue;
        if (rule == IniLineRule::kConfigFile) {
            // The server takes nothing from a line it cannot read whole, so
            // its cut start is not a setting either.
            if (!result.lineTooLong && TakeConfigFileLine(key, value)) setting(key, value);
            continue;
        }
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
