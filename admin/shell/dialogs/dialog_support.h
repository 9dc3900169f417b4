// Small helpers the console's item dialogs share.
#pragma once

#include <string>
#include <string_view>

namespace veltrane::admin {

// The text without blanks, tabs and line ends at either end.
std::string TrimBlanks(std::string_view text);

}  // namespace veltrane::admin
