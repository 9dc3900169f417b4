// One row per plain setting of the server: the catalogue row, the engine
// member it is held in, the unit, how a file's value reads, the level-1 line
// a live change logs and the update group that follows it. The start-up
// readers, the delta file's SET lines, the engine's defaults and the second
// reading of a file all take a plain setting from here, so a setting is read
// one way wherever it is read. Settings with a reading of their own (lists,
// options, the log's settings, the cache ages) stay with their readers.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "common/setting.h"
#include "server/engine/config/config_readers_internal.h"
#include "server/engine/config/engine_state.h"
#include "server/engine/config/update_groups.h"

namespace veltrane::engine {

// Where a row's value is held.
using FlagAt = AtomicFlag& (*)(EngineState&);
using NumberAt = AtomicInt& (*)(EngineState&);
using PortAt = AtomicPort& (*)(EngineState&);
using TextAt = SharedText& (*)(EngineState&);
using BoundMember = std::variant<FlagAt, NumberAt, PortAt, TextAt>;

// How a text is taken live: an empty value clears it, or every value is kept.
enum class TextRule : std::uint8_t { kClearable, kKept };

struct SettingBinding {
    const common::Setting* setting = nullptr;
    BoundMember member;
    // Numbers: what one of the catalogue's units is held as (60 for minutes
    // held in seconds). The catalogue's range and rule for a value out of it
    // hold for every reading.
    std::int32_t unit = 1;
    TextRule textRule = TextRule::kClearable;
    // What a text is held as, when not as written (upper case, decoded).
    std::string (*convert)(std::string_view) = nullptr;
    // The level-1 line of a live change: the value stands in its "%s", or
    // behind it; a switch's word goes behind it. None: a SET line does not
    // name the row, or asks for its file to be read again.
    std::string liveText;
    // A switch's words for on and off behind the line ("enabled", "disabled"
    // when none); a number's line when the value is 0; a text's line when it
    // is cleared (none: the postmaster's warnings).
    const char* onWord = nullptr;
    const char* offWord = nullptr;
    // A number shown on the line otherwise than as digits.
    std::string (*shown)(long long) = nullptr;
    int group = kNoGroup;
    config_detail::NamesRead names = config_detail::NamesRead::kAll;
    // The level-2 line the start-up reader logs: a switch's for on and for
    // off; a number's or a text's with the file's value in its "%s".
    const char* startLine = nullptr;
    const char* startOffLine = nullptr;
    // What the start-up reader does besides, after storing the value.
    void (*atStart)(EngineState&, std::string_view value) = nullptr;
};

// A number as a SET line gives it: leading blanks, a sign, the digits up to
// the first other character; no digits give 0. Twelve digits count, so that a
// size in bytes passes 32 bits whole (common::ReadDecimal, kTwelveDigits).
long long DeltaNumber(std::string_view text);

// The rows, in the order of the files.
std::span<const SettingBinding> SettingBindings();

// Every bound member given the server's default, as before any file is read.
void ResetBoundSettings(EngineState& state);

// Enters the rows of one configuration file ("VELTRANE.DAT") into a reader's
// table: one of this reading, or one made once, whose handlers are handed the
// state. The catalogue row of each binding names its file, so a reader lists
// no keys of its own beside the ones whose reading is its own. The rows are
// the server's, or the ones given (the same reading of other rows).
void AddBoundKeys(config_detail::KeyTable& table, EngineState& state, std::string_view file);
void AddBoundKeys(config_detail::KeyTable& table, EngineState& state, std::string_view file,
                  std::span<const SettingBinding> rows);
void AddBoundKeys(config_detail::StateKeyTable& table, std::string_view file);

// Stores a file's value of the row, as the start-up reader does.
void ReadBoundValue(const SettingBinding& row, EngineState& state, std::string_view value);

// Copies the row's value from a state read afresh into the running one.
void TakeBoundValue(const SettingBinding& row, const EngineState& read, EngineState& running);

// Applies a SET line's value of the row to the running server and logs its
// line; false when the value equals what the server holds (nothing logged).
bool ApplyBoundValue(const SettingBinding& row, EngineState& state, std::string_view value);

}  // namespace veltrane::engine
