// The SET lines of delta files: one row per catalogued setting that the
// running server takes at once, with the handler that reads and stores the
// value, the level-1 line it logs and the update group a change calls for.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "common/setting.h"
#include "server/engine/config/update_groups.h"
#include "server/engine/runtime/services.h"

namespace veltrane::engine {


struct LiveSetting;

// Reads the value text, stores it and logs the row's message; false when
// the value equals what the server holds (nothing is logged then).
using SetHandler =
    std::function<bool(EngineContext&, std::string_view value, const LiveSetting& row)>;

struct LiveSetting {
    const common::Setting* setting = nullptr;
    // The level-1 line logged on a change: the value stands in its "%s", or
    // behind it; a switch's "enabled" or "disabled" goes behind it. Where each
    // value has a line of its own, this is the lines' common start.
    std::string message;
    SetHandler apply;
    int group = kNoGroup;
    // Named on the line by the setting's older name rather than its delta name.
    bool byOlderName = false;

    std::string_view Name() const {
        return byOlderName ? setting->olderNames : setting->DeltaName();
    }
};

// The rows, built once.
std::span<const LiveSetting> LiveSettings();

// The start of the level-1 line the server logs when this setting changes
// live: the text before the value, or before "enabled" or "disabled"; empty
// when a change of it logs nothing.
std::string_view LiveLogText(const common::Setting& setting);

// A SET line, given the text after "SET,": the group of a changed setting, or -1.
int ApplyUpdateSet(EngineContext& context, std::string_view text);

}  // namespace veltrane::engine
