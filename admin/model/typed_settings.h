// The values typed into the form pages that the server could not start or
// run on: an empty primary domain or postmaster, an address without its "@",
// a listener port another listener holds, a bind address or DNS server that
// is no IPv4 address, a binding ticked without its address, a relay host no
// connection can reach. A page asks only about a value that differs from the
// model's, so a base already holding such a value opens and saves; it shows
// the refusal and keeps the field's last value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "admin/model/admin_model.h"
#include "common/setting.h"

namespace veltrane::admin {

// The refusal of `text` typed for a text setting (a whole message naming the
// field and saying why), or nothing when the setting takes it.
std::optional<std::string> TypedTextRefusal(const common::Setting& setting, std::string_view text,
                                            const AdminModel& model);

// The refusal of `value` typed for a number setting, or nothing.
std::optional<std::string> TypedNumberRefusal(const common::Setting& setting, std::int32_t value,
                                              const AdminModel& model);

// The refusal of ticking (`ticked`) or unticking a switch, or nothing.
std::optional<std::string> SwitchRefusal(const common::Setting& setting, bool ticked,
                                         const AdminModel& model);

}  // namespace veltrane::admin
