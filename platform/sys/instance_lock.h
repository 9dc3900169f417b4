// A named lock that one process at a time may hold, such as "one server per
// base directory" or "one tray tool per user". It lives in a private runtime
// folder and goes away with the process, also when the process dies.
#pragma once

#include <string>
#include <string_view>

#include "platform/sys/file.h"
#include "platform/sys/result.h"

namespace veltrane::sys {

// $XDG_RUNTIME_DIR/veltrane, else /tmp/veltrane-<uid>.
std::string RuntimeFolder();

class SingleInstanceLock {
  public:
    // Takes the lock named name (any text; bytes other than letters, digits,
    // '.', '-' and '_' become '_' in the file name). Code EWOULDBLOCK when
    // another holder has it.
    static Result<SingleInstanceLock> Acquire(std::string_view name);
    // Takes the lock of the file at path itself (made 0600 when missing), so
    // that every user of that file is caught, and writes this process's id
    // into it. Code EWOULDBLOCK when another process holds it: holder, when
    // given, then receives the id that process wrote (0 when none is readable).
    static Result<SingleInstanceLock> AcquireFile(const std::string& path, long* holder = nullptr);

    SingleInstanceLock(SingleInstanceLock&&) = default;
    SingleInstanceLock& operator=(SingleInstanceLock&&) = default;
    // Releases the lock.
    ~SingleInstanceLock() = default;

  private:
    explicit SingleInstanceLock(UniqueFd fd) : fd_(std::move(fd)) {}
    UniqueFd fd_;
};

}  // namespace veltrane::sys
