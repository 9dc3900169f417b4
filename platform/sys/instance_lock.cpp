// Single-instance locks: flock on a private file in the runtime folder.
#include "platform/sys/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/sys/path.h"

namespace veltrane::sys {

namespace {

// The folder must be ours and closed to others: in a shared /tmp someone else
// could have made it first.
Status MakePrivateFolder(const std::string& folder) {
    // The mode given to mkdir is narrowed by the umask, so chmod sets it exactly. A folder that
    // already exists is no error here: it goes on to the checks below, and its mode is never
    // changed.
    if (::mkdir(folder.c_str(), 0700) == 0)
        ::chmod(folder.c_str(), 0700);  // whatever the umask
    else if (errno != EEXIST)
        return MakeError("cannot create " + folder + ": " + std::strerror(errno), errno);
    struct stat st;
    // lstat describes a link itself, so a symbolic link standing in for the folder fails S_ISDIR.
    if (::lstat(folder.c_str(), &st) != 0)
        return MakeError("cannot read " + folder + ": " + std::strerror(errno), errno);
    // 077 covers every group and other bit: mode 0700 passes, 0750 is refused with EPERM.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
        return MakeError(folder + " is not a private folder of this user", EPERM);
    return {};
}

}  // namespace

std::string RuntimeFolder() {
    // A relative or empty XDG_RUNTIME_DIR counts as unset; the lock folder must not depend on the
    // working directory.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/')
        return JoinPath(runtime, "veltrane");
    return "/tmp/veltrane-" + std::to_string(::geteuid());
}

Result<SingleInstanceLock> SingleInstanceLock::Acquire(std::string_view name) {
    std::string folder = RuntimeFolder();
    if (Status made = MakePrivateFolder(folder); !made) return made.error();
    std::string file_name;
    for (char c : name) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '.' || c == '-' || c == '_';
        // No '/' gets through, so the file stays directly in the folder. Names that differ only in
        // replaced bytes share one lock: "a/b" and "a_b" both give "a_b.lock".
        file_name += plain ? c : '_';
    }
    std::string path = JoinPath(folder, file_name + ".lock");
    // O_CLOEXEC matters for the lock's life: flock belongs to the open file, so a started program
    // that inherited the descriptor would keep the lock held after this process ends.
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid())
        return MakeError("cannot open the lock " + path + ": " + std::strerror(errno), errno);
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        int code = errno == EAGAIN ? EWOULDBLOCK : errno;
        return MakeError("the lock " + std::string(name) + " is held by another process", code);
    }
    return SingleInstanceLock(std::move(fd));
}

Result<SingleInstanceLock> SingleInstanceLock::AcquireFile(const std::string& path, long* holder) {
    // Cleared before anything can fail, so a caller never reads a stale id.
    if (holder) *holder = 0;
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid())
        return MakeError("cannot open the lock " + path + ": " + std::strerror(errno), errno);
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        const int code = errno == EAGAIN ? EWOULDBLOCK : errno;
        if (holder && code == EWOULDBLOCK) {
            char text[32] = {};
            // One byte less than the buffer is read, so the zeroed last byte ends the text for
            // strtol, which stops at the newline and gives 0 when there are no digits.
            const ssize_t n = ::pread(fd.get(), text, sizeof text - 1, 0);
            if (n > 0) *holder = std::strtol(text, nullptr, 10);
        }
        return MakeError("the lock " + path + " is held by another process", code);
    }
    // The holder's id, for whoever finds the lock taken.
    const std::string id = std::to_string(::getpid()) + "\n";
    // Written only once the lock is held, so a failed attempt never disturbs the holder's id.
    // Emptying comes first, as "678\n" over "12345\n" would leave "678\n5\n".
    if (::ftruncate(fd.get(), 0) != 0 ||
        ::pwrite(fd.get(), id.data(), id.size(), 0) != static_cast<ssize_t>(id.size()))
        return MakeError("cannot write the lock " + path + ": " + std::strerror(errno), errno);
    return SingleInstanceLock(std::move(fd));
}

}  // namespace veltrane::sys
