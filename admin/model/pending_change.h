// One change that waits for Save && Apply: what the running server is told
// (verb, setting name, value text: one line of the delta file) and how the
// configuration file is edited (the command the editing engine runs).
#pragma once

#include <list>
#include <optional>
#include <string>
#include <string_view>

#include "admin/model/config_command.h"
#include "admin/model/fixed_text.h"

namespace veltrane::admin {

// The verb of a change that edits the file and tells the running server
// nothing: Save && Apply writes no delta line for it.
inline constexpr std::string_view kIgnoredChange = "IGNORE";

struct PendingChange {
    FixedText<16> verb;                  // SET, IGNORE, MOD, DEL, ADD, MOVE or LOADSYSM
    FixedText<64> setting_name;          // the delta file's second field
    std::string value;                   // the delta file's third field
    std::optional<ConfigCommand> command;  // none: the change edits no file
    // Left from a Save && Apply that could not write it: it goes before the
    // changes made since, which may build on it.
    bool kept = false;

    PendingChange() = default;
    PendingChange(std::string_view v, std::string_view name, std::string value_text,
                  std::optional<ConfigCommand> file_edit)
        : verb(v),
          setting_name(name),
          value(std::move(value_text)),
          command(std::move(file_edit)) {}
};

// The pending list: recorders append at the back, change builders put their
// block in front. Save && Apply alone empties it.
using PendingChangeList = std::list<PendingChange>;

}  // namespace veltrane::admin
