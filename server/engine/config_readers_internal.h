// Shared pieces of the configuration readers (not used outside them).
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/settings_catalogue.h"
#include "server/engine/config_files.h"
#include "server/engine/config_line.h"

namespace veltrane::engine::config_detail {

// A key's handler receives the trimmed value.
using KeyHandler = std::function<void(std::string& value)>;

// Which of a catalogued setting's names a reader takes. The server's own
// older names are always taken; some older names of the console were never
// read by the server, and a few settings it reads under their older name only.
enum class NamesRead { kAll, kNotOlderNames, kOnlyOlderNames };

// Told of every setting a reader's table takes, so that a walk can hold the
// readers against the catalogue; none outside tests.
using ReaderKeyObserver = std::function<void(const common::Setting&, NamesRead)>;
void ObserveReaderKeys(ReaderKeyObserver observer);

// Handlers by upper-cased key; a setting may be entered under several names.
class KeyTable {
  public:
    void Add(const common::Setting& setting, KeyHandler handler, NamesRead names = NamesRead::kAll);
    // False when the key is not known.
    bool Apply(const std::string& key, std::string& value) const {
        auto it = handlers_.find(sys::Upper(key));
        if (it == handlers_.end()) return false;
        it->second(value);
        return true;
    }
    bool Knows(const std::string& key) const { return handlers_.count(sys::Upper(key)) != 0; }

  private:
    std::unordered_map<std::string, KeyHandler> handlers_;
};

// Reads every setting line of an open file, logs "Reading parameter - <file>: <key>"
// at level 4 and applies the keys the table knows. Returns the last line code.
int ReadSettings(std::FILE* file, const char* lowerName, const KeyTable& table,
                 bool longValues = false);

// Adds "address,mask" to an IP list, with the readers' warnings.
void AddIpListLine(IpSecurityList& list, std::string_view value);

// A number in the server's range of the setting, or what the server takes in
// place of one out of range.
inline std::int32_t InRangeOr(std::string_view value, const common::Setting& setting) {
    const common::SettingRange& r = setting.server;
    std::int64_t n = ParseConfigNumber(value);
    return static_cast<std::int32_t>((n < r.minimum || n > r.maximum) ? r.FieldDefault() : n);
}

// A number moved to the nearest bound of the server's range of the setting.
inline std::int32_t Clamped(std::string_view value, const common::Setting& setting) {
    return static_cast<std::int32_t>(
        std::clamp(ParseConfigNumber(value), setting.server.minimum, setting.server.maximum));
}

}  // namespace veltrane::engine::config_detail
