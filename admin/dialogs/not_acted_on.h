// The hint of a control whose setting this server does not act on, shared by
// the pages and the dialogs that show such controls.
#pragma once

namespace veltrane::admin {

// The tooltip of a control whose setting this server never acts on: the
// control still reads and writes its key, for the files' sake.
inline constexpr const char* kNotActedOnText = "This server does not act on this setting";

}  // namespace veltrane::admin
