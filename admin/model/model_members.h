// The console's binding tables: each catalogued number, flag and option paired
// with the model member that holds it, and each text the model keeps as the
// file writes it with the member that holds that. A fresh model takes its
// defaults from them, the readers derive their plain rows from them (with the
// row's file, reader_support.h), and the form pages find their member in
// them, so a setting is tied to the model in one place.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "admin/model/admin_model.h"
#include "common/setting.h"

namespace veltrane::admin {

struct NumberBinding {
    const common::Setting& setting;
    std::int32_t AdminModel::*member;
};

// Every row of the table, in the model's order.
std::span<const NumberBinding> NumberBindings();

// A text the model holds as the file writes it.
struct TextBinding {
    const common::Setting& setting;
    void (*store)(AdminModel&, std::string_view value);
};

std::span<const TextBinding> TextBindings();

// The model's member that holds a catalogued number, flag or option; none for
// a setting the model keeps otherwise (a text, a list) or not at all.
std::int32_t AdminModel::*CatalogueNumberMember(const common::Setting& setting);
// The member of a setting the table holds. The readers and the form pages
// build their rows from it once, at first use: a setting without a row there
// stops the program at once instead of leaving a row that stores nowhere.
std::int32_t AdminModel::*BoundMember(const common::Setting& setting);

}  // namespace veltrane::admin
