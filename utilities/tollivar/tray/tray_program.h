// What the tray programs share at start: their command line as one text and
// the wait for the desktop's notification area.
#pragma once

#include <string>

namespace veltrane::tray {

// The command line as one text, the way the tools read it: the program's own
// path, then each argument; an argument holding a blank is quoted whole.
std::string ProgramCommandLine(int argc, char** argv);

// A desktop's notification area answers shortly after the connection to the
// display is made; waits a moment for it. False when there is none.
bool WaitForNotificationArea();

}  // namespace veltrane::tray
