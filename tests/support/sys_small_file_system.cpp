// A small file system of its own for the tests of a full disk.
#include "tests/support/sys_small_file_system.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace veltrane::test {
namespace {

bool WriteText(const char* path, const std::string& text) {
    int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

// The child's part, between fork and _exit: system calls only, on texts made
// before the fork. Its errno when it fails, 0 when the file system is
// mounted.
int MountInNamespaces(const std::string& uidMap, const std::string& gidMap,
                      const std::string& point, const std::string& options) {
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0) {
        // An unprivileged namespace maps this user to its root, and only
        // after giving up supplementary groups.
        if (!WriteText("/proc/self/setgroups", "deny") ||
            !WriteText("/proc/self/uid_map", uidMap) || !WriteText("/proc/self/gid_map", gidMap))
            return errno ? errno : EPERM;
    } else if (::geteuid() != 0 || ::unshare(CLONE_NEWNS) != 0) {
        return errno;
    }
    // Nothing mounted here may reach the test's own namespace.
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return errno;
    if (::mount("tmpfs", point.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
        return errno;
    return 0;
}

}  // namespace

SmallFileSystem::SmallFileSystem(std::size_t kilobytes) {
    const std::string uidMap = "0 " + std::to_string(::geteuid()) + " 1";
    const std::string gidMap = "0 " + std::to_string(::getegid()) + " 1";
    const std::string options = "size=" + std::to_string(kilobytes) + "k,mode=0700";
    int ready[2], hold[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) {
        why_ = std::strerror(errno);
        return;
    }
    if (::pipe2(hold, O_CLOEXEC) != 0) {
        why_ = std::strerror(errno);
        ::close(ready[0]);
        ::close(ready[1]);
        return;
    }
    const pid_t child = ::fork();
    int failure = errno;
    if (child == 0) {
        ::close(ready[0]);
        ::close(hold[1]);
        failure = MountInNamespaces(uidMap, gidMap, mountPoint_.path(), options);
        (void)!::write(ready[1], &failure, sizeof failure);
        char byte;
        if (failure == 0)
            while (::read(hold[0], &byte, 1) != 0) {
            }
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(hold[0]);
    if (child > 0 && ::read(ready[0], &failure, sizeof failure) != sizeof failure) failure = EIO;
    ::close(ready[0]);
    if (child > 0 && failure == 0) {
        child_ = child;
        hold_ = hold[1];
        path_ = "/proc/" + std::to_string(child) + "/root" + mountPoint_.path();
        return;
    }
    ::close(hold[1]);
    if (child > 0) ::waitpid(child, nullptr, 0);
    why_ = std::string("no file system of its own can be mounted here: ") + std::strerror(failure);
}

SmallFileSystem::~SmallFileSystem() {
    if (child_ <= 0) return;
    ::close(hold_);
    ::waitpid(child_, nullptr, 0);
}

void SmallFileSystem::Fill() const {
    int fd = ::open((path_ + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::vector<char> block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    // A part of a block may still be free.
    while (::write(fd, block.data(), 1) > 0) {
    }
    ::close(fd);
}

void SmallFileSystem::Free() const {
    ::unlink((path_ + "/filler").c_str());
}

}  // namespace veltrane::test
