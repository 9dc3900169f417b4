// The server's default of a catalogued setting, in the unit the engine holds it.
#pragma once

#include <cstdint>

#include "common/settings_catalogue.h"

namespace veltrane::engine {

constexpr std::int32_t ServerDefault(const common::Setting& setting, std::int32_t unit = 1) {
    return static_cast<std::int32_t>(setting.server.defaultValue * unit);
}
constexpr bool ServerDefaultOn(const common::Setting& setting) {
    return setting.server.defaultValue != 0;
}

}  // namespace veltrane::engine
