// Starting the suite's programs through the platform layer.
#include "wizards/shell/program_starter.h"

#include "platform/sys/shell_error_text.h"
#include "platform/sys/spawn.h"

namespace veltrane::wizards {

int SystemProgramStarter::Start(const std::string& program,
                                const std::vector<std::string>& arguments,
                                const std::string& workingFolder) {
    sys::Result<int> pid = sys::StartProgram(program, arguments, workingFolder);
    if (!pid) return pid.error().code > 0 ? pid.error().code : -1;
    // The caller ends right after starting the next wizard: nobody waits.
    sys::ForgetProgram(*pid);
    return 0;
}

std::string StartFailureReason(int code) {
    const char* text = sys::ShellErrorText(code);
    return text ? text : "";
}

}  // namespace veltrane::wizards
