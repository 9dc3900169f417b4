// The configuration line reader and the shared value rules.
#include "server/engine/config/config_line.h"

#include <stdio.h>

#include <cerrno>

#include "common/ini_line.h"
#include "platform/sys/file.h"
#include "platform/sys/thread.h"
#include "server/engine/base/log.h"

namespace veltrane::engine {

namespace {

int ReadLine(std::FILE* file, std::string& key, std::string& value, bool longValue) {
    key.clear();
    value.clear();
    bool inValue = false;
    for (;;) {
        // A reader's file is its own: no other thread reads it, so the
        // stream need not be locked for every byte.
        int c = getc_unlocked(file);
        if (c == EOF) {
            if (std::ferror(file)) return kConfigLineTooLong;
            return inValue ? kConfigLastLine : kConfigEndOfFile;
        }
        if (c == '\r') continue;
        if (c == '\n') {
            if (!inValue) return kConfigNoEquals;
            if (!longValue) sys::YieldThread();
            return kConfigLineRead;
        }
        if (!inValue) {
            if (c == '=') {
                inValue = true;
                continue;
            }
            key.push_back(static_cast<char>(c));
            if (key.size() >= kConfigFieldLimit) return kConfigLineTooLong;
        } else {
            value.push_back(static_cast<char>(c));
            if (!longValue && value.size() >= kConfigFieldLimit) return kConfigLineTooLong;
        }
    }
}

}  // namespace

int ReadConfigLine(std::FILE* file, std::string& key, std::string& value) {
    return ReadLine(file, key, value, false);
}

int ForEachConfigSetting(std::FILE* file, const ConfigSettingHandler& setting, bool longValues) {
    std::string key;
    std::string value;
    for (;;) {
        int code = ReadLine(file, key, value, longValues);
        if (code == kConfigLineRead || code == kConfigLastLine) {
            if (common::TakeConfigFileLine(key, value)) setting(key, value);
        }
        if (code != kConfigLineRead && code != kConfigNoEquals) return code;
    }
}

namespace {

// Administrators link their files to where they keep them; a FIFO, a device
// or a folder in a file's place is refused without waiting on it, and the
// reader goes on as for a missing file.
template <class T>
sys::Result<T> LogRefusal(sys::Result<T> opened) {
    if (!opened && opened.error().code == EINVAL)
        LogEvent(kLogNone, "Veltrane: Configuration file refused, " + opened.error().reason + "\n");
    return opened;
}

}  // namespace

sys::Result<sys::UniqueFd> OpenKeptFile(const std::string& path) {
    return LogRefusal(sys::OpenRegularFile(path));
}

sys::Result<std::string> ReadKeptFile(const std::string& path) {
    return LogRefusal(sys::ReadWholeFile(path));
}

ConfigFile OpenConfigFile(const std::string& path) {
    sys::Result<sys::UniqueFd> fd = OpenKeptFile(path);
    if (!fd) return nullptr;
    ConfigFile file(::fdopen(fd->get(), "rb"));
    if (file) fd->release();
    return file;
}

bool YRule(std::string_view value) {
    return !value.empty() && (value[0] == 'Y' || value[0] == 'y');
}

}  // namespace veltrane::engine
