// Starting another program directly, without a shell: the executable, its
// arguments and a working folder. Failures carry the error numbers the
// Windows shell reports, which is what the programs show to their users.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/sys/result.h"

namespace veltrane::sys {

inline constexpr int kShellFileNotFound = 2;
inline constexpr int kShellPathNotFound = 3;
inline constexpr int kShellAccessDenied = 5;
inline constexpr int kShellOutOfMemory = 8;
inline constexpr int kShellBadFormat = 11;

// Starts executable (a path, resolved as every path is, or a bare name looked
// up in PATH) with arguments (not counting the program name) in
// working_folder (empty: the current one). Returns the process id; on
// failure Error::code is one of the kShell numbers above.
Result<int> StartProgram(std::string_view executable, const std::vector<std::string>& arguments,
                         std::string_view working_folder = {});

// Waits for a started program to end: its exit status, or 128 plus the
// number of the signal that ended it.
Result<int> WaitForProgram(int pid);
// For a program nobody waits for: collects its exit in the background so no
// finished process is left behind.
void ForgetProgram(int pid);

}  // namespace veltrane::sys
