// The edit of a configuration file that a pending change carries to Save &&
// Apply. It is made once, where the change is recorded, from the setting's
// catalogue row, and travels as its fields to the editing engine: nothing on
// the way splits a text to find the file, the key or the verb again.
#pragma once

#include <string>
#include <string_view>

#include "common/setting.h"

namespace veltrane::admin {

struct ConfigCommand {
    std::string verb;     // SET, ADD, MOD, DEL or MOVE
    std::string method;   // SET: how the value is written ("INT", "STR", "OPT|No|Yes");
                          // the others: the kind of edit ("AddSetting", ...)
    std::string key;      // the line's key
    std::string file;     // "config\\name" as the console spells it
    std::string section;  // "[Logging]"
    std::string rest;     // SET: the older key it replaces; the others: the entry and its text

    bool operator==(const ConfigCommand&) const = default;

    // Verb, method, key, file and section are all given: the engine can make
    // the edit.
    bool Complete() const;
    // The six fields joined by commas, as the command is shown.
    std::string Text() const;
};

// The command with `more` added to its last field: a list edit's head
// followed by the entry it names.
ConfigCommand operator+(ConfigCommand command, std::string_view more);

// The SET of a catalogued setting's line: its type, key, file and section,
// and its first older key (a line of which the edit removes).
ConfigCommand SetCommand(const common::Setting& setting);

// The head of a list edit of a catalogued setting's lines: the verb, the
// kind of edit, the setting's key, file and section, and nothing after.
ConfigCommand ListCommand(std::string_view verb, std::string_view method,
                          const common::Setting& setting);

// The length of the line key=value the command writes for `value` (the
// option label of an OPT command is short and not counted).
std::size_t SetLineLength(const ConfigCommand& command, std::string_view value);

}  // namespace veltrane::admin
