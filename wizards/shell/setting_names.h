// How the wizards name a catalogued setting in the lines they write: by its
// key, or by the name the numbered layout gives it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/setting.h"

namespace veltrane::wizards {

// The first older name of a setting, the one the numbered layout writes (""
// when it has none).
constexpr std::string_view OlderName(const common::Setting& setting) {
    return setting.olderNames.substr(0, setting.olderNames.find('|'));
}

// "Key=value", the line of a configuration file without its line end.
inline std::string SettingLine(std::string_view key, std::string_view value) {
    return std::string(key).append("=").append(value);
}

// The setting's one default, in the form a file writes it: a number, "Yes" or
// "No", the option's word, a text.
inline std::string DefaultText(const common::Setting& setting) {
    const std::int64_t value = setting.server.defaultValue;
    switch (setting.kind) {
        case common::SettingKind::kNumber:
            return std::to_string(value);
        case common::SettingKind::kFlag:
            return value != 0 ? "Yes" : "No";
        case common::SettingKind::kOption: {
            std::string_view words = setting.options;
            for (std::int64_t i = 0; i < value; ++i) {
                std::size_t bar = words.find('|');
                if (bar == std::string_view::npos) return {};
                words.remove_prefix(bar + 1);
            }
            return std::string(words.substr(0, words.find('|')));
        }
        case common::SettingKind::kText:
        case common::SettingKind::kEncodedPassword:
            break;
    }
    return std::string(setting.defaultText);
}

}  // namespace veltrane::wizards
