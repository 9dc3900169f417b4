/*
 * Turns a setting's catalogue row into the command that edits its line in a configuration file.
 * SetCommand yields a finished SET, while ListCommand yields a head to which operator+ appends the
 * entry.
 */
#include "admin/model/config_command.h"

namespace veltrane::admin {
namespace {

// How the line carries the value: a number as digits, a flag or option by
// its label.
std::string SetMethod(const common::Setting& setting) {
    // With OPT the pending value is an index into the labels: under "OPT|No|Yes" the value 1 is
    // written as Yes.
    switch (setting.kind) {
        case common::SettingKind::kNumber:
            return "INT";
        case common::SettingKind::kFlag:
            return "OPT|No|Yes";
        case common::SettingKind::kOption:
            return "OPT|" + std::string(setting.options);
        case common::SettingKind::kText:
        case common::SettingKind::kEncodedPassword:
            break;
    }
    return "STR";
}

std::string ConsoleFile(const common::Setting& setting) {
    return "config\\" + std::string(setting.file);
}

}  // namespace

// An empty rest still passes, since a SET without an older name has none.
bool ConfigCommand::Complete() const {
    return !verb.empty() && !method.empty() && !key.empty() && !file.empty() && !section.empty();
}

std::string ConfigCommand::Text() const {
    return verb + "," + method + "," + key + "," + file + "," + section + "," + rest;
}

ConfigCommand operator+(ConfigCommand command, std::string_view more) {
    command.rest += more;
    return command;
}

ConfigCommand SetCommand(const common::Setting& setting) {
    // For "A|B" rest becomes "A"; with no bar, find gives npos and substr keeps the whole text.
    const std::string_view older = setting.olderNames;
    return {"SET",
            SetMethod(setting),
            std::string(setting.key),
            ConsoleFile(setting),
            std::string(setting.section),
            std::string(older.substr(0, older.find('|')))};
}

ConfigCommand ListCommand(std::string_view verb, std::string_view method,
                          const common::Setting& setting) {
    return {std::string(verb),          std::string(method),           std::string(setting.key),
            ConsoleFile(setting),       std::string(setting.section), {}};
}

std::size_t SetLineLength(const ConfigCommand& command, std::string_view value) {
    // Key "Port" with value "8080" counts 4 + 1 + 4 = 9; under OPT it counts 5.
    bool option = command.method.compare(0, 4, "OPT|") == 0;
    return command.key.size() + 1 + (option ? 0 : value.size());
}

}  // namespace veltrane::admin
