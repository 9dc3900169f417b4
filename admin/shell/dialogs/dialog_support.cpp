/*
 * Trims by narrowing a string_view from both ends, so text is copied just once, for the result.
 */
#include "admin/shell/dialogs/dialog_support.h"

namespace veltrane::admin {

std::string TrimBlanks(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return std::string(text);
}

}  // namespace veltrane::admin
