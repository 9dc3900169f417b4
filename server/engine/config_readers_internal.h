// Shared pieces of the configuration readers (not used outside them).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "server/engine/config_files.h"
#include "server/engine/config_line.h"

namespace veltrane::engine::config_detail {

// A key's handler receives the trimmed value.
using KeyHandler = std::function<void(std::string& value)>;

// Handlers by upper-cased key; a key may be entered under several names.
class KeyTable {
  public:
    void Add(std::initializer_list<const char*> names, KeyHandler handler) {
        for (const char* name : names) handlers_[ToUpper(name)] = handler;
    }
    // False when the key is not known.
    bool Apply(const std::string& key, std::string& value) const {
        auto it = handlers_.find(ToUpper(key));
        if (it == handlers_.end()) return false;
        it->second(value);
        return true;
    }
    bool Knows(const std::string& key) const { return handlers_.count(ToUpper(key)) != 0; }

  private:
    std::unordered_map<std::string, KeyHandler> handlers_;
};

// Reads every setting line of an open file, logs "Reading parameter - <file>: <key>"
// at level 4 and applies the keys the table knows. Returns the last line code.
int ReadSettings(std::FILE* file, const char* lowerName, const KeyTable& table,
                 bool longValues = false);

// Adds "address,mask" to an IP list, with the readers' warnings.
void AddIpListLine(IpSecurityList& list, std::string_view value);

// A number in range, or the fallback.
inline std::int32_t InRangeOr(std::string_view value, std::int64_t low, std::int64_t high,
                              std::int32_t fallback) {
    std::int64_t n = ParseConfigNumber(value);
    return (n < low || n > high) ? fallback : static_cast<std::int32_t>(n);
}

}  // namespace veltrane::engine::config_detail
