// The configuration line reader and the shared value rules.
#include "server/engine/config_line.h"

#include <stdio.h>

#include <thread>

#include "platform/sys/path.h"

namespace veltrane::engine {

namespace {

// Bytes go to the key up to the first "=" and to the value after it, so "a=b=c" gives "a" and
// "b=c". Both strings are emptied first, which lets a caller reuse them from line to line.
int ReadLine(std::FILE* file, std::string& key, std::string& value, bool longValue) {
    key.clear();
    value.clear();
    bool inValue = false;
    for (;;) {
        // A reader's file is its own: no other thread reads it, so the
        // stream need not be locked for every byte.
        int c = getc_unlocked(file);
        if (c == EOF) {
            // A read error shares the code of an overlong line, so callers report a corrupt file
            // instead of taking the cut for a normal end.
            if (std::ferror(file)) return kConfigLineTooLong;
            return inValue ? kConfigLastLine : kConfigEndOfFile;
        }
        if (c == '\r') continue;
        if (c == '\n') {
            if (!inValue) return kConfigNoEquals;
            if (!longValue) std::this_thread::yield();
            return kConfigLineRead;
        }
        if (!inValue) {
            if (c == '=') {
                inValue = true;
                continue;
            }
            key.push_back(static_cast<char>(c));
            // The longest key accepted has 1023 bytes. The limit also covers text without "=",
            // remarks included, and holds when long values are allowed.
            if (key.size() >= kConfigFieldLimit) return kConfigLineTooLong;
        } else {
            value.push_back(static_cast<char>(c));
            if (!longValue && value.size() >= kConfigFieldLimit) return kConfigLineTooLong;
        }
    }
}

// Only the space character counts as a blank here, so tabs stay in the text.
void TrimBlanks(std::string& text) {
    std::size_t start = text.find_first_not_of(' ');
    if (start == std::string::npos) {
        text.clear();
        return;
    }
    std::size_t end = text.find_last_not_of(' ');
    text = text.substr(start, end - start + 1);
}

}  // namespace

int ReadConfigLine(std::FILE* file, std::string& key, std::string& value) {
    return ReadLine(file, key, value, false);
}

int ReadConfigLineLong(std::FILE* file, std::string& key, std::string& value) {
    return ReadLine(file, key, value, true);
}

int ForEachConfigSetting(std::FILE* file, const ConfigSettingHandler& setting, bool longValues) {
    std::string key;
    std::string value;
    for (;;) {
        int code = ReadLine(file, key, value, longValues);
        if (code == kConfigLineRead || code == kConfigLastLine) {
            // Tested before trimming, because a leading blank is itself a reason to skip the line.
            // The last line is handled here too before its code ends the loop.
            bool skipped =
                key.empty() || key[0] == ' ' || key[0] == ';' || key[0] == '#' || key[0] == '[';
            if (!skipped) {
                TrimBlanks(key);
                TrimBlanks(value);
                if (!key.empty() && !value.empty()) setting(key, value);
            }
        }
        if (code != kConfigLineRead && code != kConfigNoEquals) return code;
    }
}

ConfigFile OpenConfigFile(const std::string& path) {
    auto resolved = sys::ResolvePath(path);
    if (!resolved) return nullptr;
    return ConfigFile(std::fopen(resolved->c_str(), "rb"));
}

bool YRule(std::string_view value) {
    return !value.empty() && (value[0] == 'Y' || value[0] == 'y');
}

bool NRule(std::string_view value) {
    return value.empty() || (value[0] != 'N' && value[0] != 'n');
}

char FirstLetter(std::string_view value) {
    if (value.empty()) return 0;
    return sys::Upper(value[0]);
}

std::int64_t ParseConfigNumber(std::string_view value) {
    std::size_t i = 0;
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
    bool negative = false;
    if (i < value.size() && (value[i] == '-' || value[i] == '+')) negative = value[i++] == '-';
    std::int64_t number = 0;
    constexpr std::int64_t kCap = 1'000'000'000'000'000LL;  // far beyond every range
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
        // Digits past the cap are read but dropped, which keeps the number below 10^16 and within
        // 64 bits however long the text is.
        if (number < kCap) number = number * 10 + (value[i] - '0');
    }
    return negative ? -number : number;
}

std::uint16_t ParseConfigPort(std::string_view value, std::uint16_t defaultPort) {
    // The unsigned step gives negative numbers defined lower bits: "-1" becomes 65535. "65546"
    // becomes 10, and "65536" becomes 0 and so the default.
    auto port =
        static_cast<std::uint16_t>(static_cast<std::uint64_t>(ParseConfigNumber(value)) & 0xFFFF);
    return port == 0 ? defaultPort : port;
}

}  // namespace veltrane::engine
