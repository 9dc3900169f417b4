// A console command written as text (ConfigCommand::Text) split back into its
// six fields: verb, type or method, key, file, section and the rest
// (everything after the fifth comma). The console never reads its commands
// back; tests and the fuzzer write commands as text and need them as fields.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "admin/model/config_command.h"

namespace veltrane::test {

// None when one of the first five fields is missing or empty.
inline std::optional<admin::ConfigCommand> ParseConfigCommand(std::string_view text) {
    std::string fields[5];
    for (std::string& field : fields) {
        std::size_t comma = text.find(',');
        if (comma == std::string_view::npos || comma == 0) return std::nullopt;
        field.assign(text.substr(0, comma));
        text.remove_prefix(comma + 1);
    }
    return admin::ConfigCommand{fields[0], fields[1], fields[2], fields[3], fields[4], std::string(text)};
}

}  // namespace veltrane::test
