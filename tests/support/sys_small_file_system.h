// A file system of a few kilobytes for the tests of a full disk, made without
// privilege: a child process takes a user and a mount namespace of its own
// and mounts a tmpfs there; this process reaches it through the child's root
// (/proc/<child>/root/...). It goes when the object does. Where namespaces
// are not allowed (some containers) it is unavailable and says why.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "tests/support/sys_temp_folder.h"

namespace veltrane::test {

class SmallFileSystem {
  public:
    explicit SmallFileSystem(std::size_t kilobytes);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool available() const { return child_ > 0; }
    const std::string& unavailable_because() const { return why_; }
    // The file system's root as this process names it.
    const std::string& path() const { return path_; }

    // Takes every free block with one file; Free gives them back.
    void Fill() const;
    void Free() const;

  private:
    TempFolder mountPoint_;
    pid_t child_ = -1;
    int hold_ = -1;  // the child lives while this end stays open
    std::string path_;
    std::string why_;
};

}  // namespace veltrane::test
