// Program starts through posix_spawn, which reports a failed exec to the caller.
#include "platform/sys/spawn.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/sys/file.h"
#include "platform/sys/path.h"

extern char** environ;

namespace veltrane::sys {

namespace {

// ENOENT comes back both for a missing file and for a missing folder on the way to it, so
// folder_missing decides between the two. Codes without a case count as file not found.
int ShellNumberOf(int code, bool folder_missing) {
    switch (code) {
        case ENOENT:
            return folder_missing ? kShellPathNotFound : kShellFileNotFound;
        case ENOTDIR:
        case ELOOP:
        case ENAMETOOLONG:
            return kShellPathNotFound;
        case EACCES:
        case EPERM:
        case EISDIR:
        case ETXTBSY:
            return kShellAccessDenied;
        case ENOMEM:
        case EAGAIN:
        case E2BIG:
            return kShellOutOfMemory;
        case ENOEXEC:
        case ELIBBAD:
        case EINVAL:
            return kShellBadFormat;
        default:
            return kShellFileNotFound;
    }
}

// The code is a shell number, not an errno, so it can go to ShellErrorText; the detailed cause
// survives in the reason.
Error StartError(std::string_view executable, int shell_number, const std::string& why) {
    return MakeError("cannot start " + std::string(executable) + ": " + why, shell_number);
}

}  // namespace

Result<int> StartProgram(std::string_view executable, const std::vector<std::string>& arguments,
                         std::string_view working_folder) {
    // A bare name such as "tool" is looked up along PATH by posix_spawnp; a name with a slash or
    // backslash, such as "bin/tool", goes through ResolvePath instead.
    const bool search_path = executable.find_first_of("/\\") == std::string_view::npos;
    std::string program(executable);
    if (!search_path) {
        Result<std::string> resolved = ResolvePath(executable);
        if (!resolved) return StartError(executable, kShellPathNotFound, resolved.error().reason);
        program = *resolved;
    }
    std::string folder;
    if (!working_folder.empty()) {
        Result<std::string> resolved = ResolvePath(working_folder);
        // Checked ahead, since a failed change of folder in the child would come back as the same
        // ENOENT as a missing program.
        if (!resolved || !IsFolder(*resolved))
            return StartError(executable, kShellPathNotFound,
                              "no working folder " + std::string(working_folder));
        folder = *resolved;
    }

    std::vector<char*> argv;
    std::string name(executable);
    argv.push_back(name.data());
    // posix_spawn wants non-const char pointers, so argv points into these copies, which must stay
    // alive and unresized until the call returns. The program sees its name as the caller wrote
    // it, not the resolved path.
    std::vector<std::string> copies(arguments);
    for (std::string& argument : copies) argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
    // The new program starts with default signal handling and nothing blocked,
    // whatever this process set up for itself (SIGPIPE ignored, for one).
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    ::posix_spawnattr_setsigdefault(&attributes, &all);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    if (!folder.empty()) ::posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());

    pid_t pid = -1;
    int rc =
        search_path
            ? ::posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ)
            : ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    if (rc != 0) {
        bool folder_missing = !search_path && !IsFolder(FolderOf(program));
        return StartError(executable, ShellNumberOf(rc, folder_missing), std::strerror(rc));
    }
    // The caller owes this child one WaitForProgram or ForgetProgram; otherwise it normally stays
    // a zombie after it ends.
    return static_cast<int>(pid);
}

Result<int> WaitForProgram(int pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return MakeError(
                "cannot wait for process " + std::to_string(pid) + ": " + std::strerror(errno),
                errno);
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // As shells do it: exit code 3 gives 3, an end by SIGKILL (9) gives 128 + 9 = 137. A program
    // that itself exits with 137 looks the same.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return status;
}

void ForgetProgram(int pid) {
    // The detached thread reaps the child while the caller goes on. waitpid hands out an exit
    // status once, so nothing else should wait for the same pid.
    std::thread([pid] { (void)WaitForProgram(pid); }).detach();
}

}  // namespace veltrane::sys
