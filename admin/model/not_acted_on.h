// The words the console shows beside a control whose value nothing in this
// system acts on, wherever such a control stands (a form page, a list, an
// item dialog).
#pragma once

namespace veltrane::admin {

// The tooltip of a control whose setting this server never acts on: the
// control still reads and writes its key, for the files' sake.
inline constexpr const char* kNotActedOnText = "This server does not act on this setting";

}  // namespace veltrane::admin
