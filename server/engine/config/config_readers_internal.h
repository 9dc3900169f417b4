// Shared pieces of the configuration readers, and of the plain settings'
// table (plain_settings.h), which enters its rows into the readers' key
// tables. Nothing else in the engine uses them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/setting_reading.h"
#include "common/settings_catalogue.h"
#include "platform/sys/ascii.h"
#include "server/engine/base/fault_seam.h"
#include "server/engine/config/config_files.h"
#include "server/engine/config/config_line.h"

namespace veltrane::engine::config_detail {

// Which of a catalogued setting's names a reader takes. The server's own
// older names are always taken; some older names of the console were never
// read by the server, and a few settings it reads under their older name only.
enum class NamesRead { kAll, kNotOlderNames, kOnlyOlderNames };

// A test's watcher, set through the engine's seam (ActiveSeam), told of every
// setting a reader's table takes, with the names it takes it under.
class ReaderKeysWatch {
  public:
    virtual void ReaderTakes(const common::Setting& setting, NamesRead names) = 0;

  protected:
    ~ReaderKeysWatch() = default;
};

// Handlers by key, in any case; a setting may be entered under several names,
// and a name entered again takes the later handler. An older name that
// several settings share (one older line for several current settings)
// sets each of them, in the order they were entered. A table whose handlers
// are handed what they read into can be made once and read by every reading.
template <class Handler>
class KeyTableOf {
  public:
    void Add(const common::Setting& setting, Handler handler, NamesRead names = NamesRead::kAll) {
        auto enter = [&](std::string_view name, bool older) {
            Entry& entry = handlers_[std::string(name)];
            if (older && entry.olderNameOf && entry.olderNameOf != &setting) {
                entry.handler = [first = entry.handler, then = handler](auto&... args) {
                    first(args...);
                    then(args...);
                };
            } else {
                entry.handler = handler;
            }
            entry.olderNameOf = older ? &setting : nullptr;
        };
        if (names != NamesRead::kOnlyOlderNames) enter(setting.key, false);
        if (names != NamesRead::kNotOlderNames) {
            for (std::string_view older = setting.olderNames; !older.empty();) {
                const std::size_t bar = older.find('|');
                enter(older.substr(0, bar), true);
                older.remove_prefix(bar == std::string_view::npos ? older.size() : bar + 1);
            }
        }
        entered_.emplace_back(&setting, names);
    }
    // False when the key is not known.
    template <class... Args>
    bool Apply(std::string_view key, Args&&... args) const {
        auto it = handlers_.find(key);
        if (it == handlers_.end()) return false;
        it->second.handler(std::forward<Args>(args)...);
        return true;
    }
    bool Knows(std::string_view key) const { return handlers_.find(key) != handlers_.end(); }
    // Tells a test's seam, if there is one, of every setting entered, so that
    // it can hold the readers against the catalogue; a reading does so each
    // time it uses the table.
    void Announce() const {
        ReaderKeysWatch* watch = ActiveSeam<ReaderKeysWatch>().load(std::memory_order_relaxed);
        if (watch == nullptr) return;
        for (const auto& [setting, names] : entered_) watch->ReaderTakes(*setting, names);
    }

  private:
    struct Entry {
        Handler handler;
        const common::Setting* olderNameOf = nullptr;  // entered as that setting's older name
    };
    std::unordered_map<std::string, Entry, sys::NoCaseHash, sys::NoCaseEqual> handlers_;
    std::vector<std::pair<const common::Setting*, NamesRead>> entered_;
};

// A reading's own table: its handlers receive the trimmed value.
using KeyHandler = std::function<void(std::string& value)>;
using KeyTable = KeyTableOf<KeyHandler>;
// A table made once: its handlers receive the state to read into as well.
using StateKeyHandler = std::function<void(EngineState& state, std::string& value)>;
using StateKeyTable = KeyTableOf<StateKeyHandler>;

// What a reading appended to a list held newest first (behind the `before`
// entries it held) goes in front of it, the last line first: the order that
// putting each line in front as it came would give, without moving the whole
// list for every line.
template <class T>
void TurnAppendedToFront(std::vector<T>& list, std::size_t before) {
    std::reverse(list.begin() + static_cast<std::ptrdiff_t>(before), list.end());
    std::rotate(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(before), list.end());
}

// For the length of a reading whose handlers append to a list held newest
// first; at its end the lines read go in front (TurnAppendedToFront). Nobody
// else reads the list while the configuration is read.
template <class T>
class NewestFirstReading {
  public:
    explicit NewestFirstReading(Guarded<std::vector<T>>& list)
        : list_(list), before_(list.Read([](const std::vector<T>& l) { return l.size(); })) {}
    ~NewestFirstReading() {
        list_.Write([this](std::vector<T>& l) { TurnAppendedToFront(l, before_); });
    }
    NewestFirstReading(const NewestFirstReading&) = delete;
    NewestFirstReading& operator=(const NewestFirstReading&) = delete;

  private:
    Guarded<std::vector<T>>& list_;
    const std::size_t before_;
};

// Reads every setting line of an open file, logs "Reading parameter - <file>: <key>"
// at level 4 and applies the keys the table knows. Returns the last line code.
int ReadSettings(std::FILE* file, const char* lowerName, const KeyTable& table,
                 bool longValues = false);

// Adds "address,mask" to an IP list, with the readers' warnings.
void AddIpListLine(IpSecurityList& list, std::string_view value);

}  // namespace veltrane::engine::config_detail
