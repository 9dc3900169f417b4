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

// Tells the user why the program ends: a message box captioned with the
// program's name (without a display, its line on standard error), as a
// program started from a desktop menu would otherwise vanish unexplained.
void ReportNoNotificationArea(const std::string& program);

}  // namespace veltrane::tray
