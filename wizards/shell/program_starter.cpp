// posix_spawn-based start of the suite's programs.
#include "wizards/shell/program_starter.h"

#include <spawn.h>

#include <cerrno>

extern char** environ;

namespace veltrane::wizards {

int SpawnProgramStarter::Start(const std::string& program,
                               const std::vector<std::string>& arguments,
                               const std::string& workingFolder) {
    std::vector<std::string> argv_text;
    argv_text.push_back(program);
    argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& text : argv_text) argv.push_back(text.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return ENOMEM;
    if (!workingFolder.empty()) {
        int rc = posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
        if (rc != 0) {
            posix_spawn_file_actions_destroy(&actions);
            return rc;
        }
    }
    // Not waited for: the caller ends right after starting the next wizard.
    pid_t pid = 0;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc;
}

std::string StartFailureReason(int error) {
    switch (error) {
        case ENOMEM: return "There was not enough memory to complete the operation.";
        case ENOENT: return "The specified file was not found.";
        case ENOTDIR: return "The specified path was not found.";
        case EACCES:
        case EPERM: return "The operating system denied access to the specified file.";
        case ENOEXEC: return "The .EXE file is invalid (non-Win32 .EXE or error in .EXE image).";
        case ETXTBSY: return "A sharing violation occurred.";
        case EAGAIN: return "The operating system is out of memory or resources.";
        default: return "";
    }
}

}  // namespace veltrane::wizards
