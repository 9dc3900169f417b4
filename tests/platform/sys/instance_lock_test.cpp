/*
 * Checks that a SingleInstanceLock keeps out a second holder until it is released, both for locks
 * named in the runtime folder and for locks on a file of the caller's choosing. XDG_RUNTIME_DIR is
 * pointed at a temporary folder where named locks are used, so the tests do not meet those of a
 * running program.
 */
#include "platform/sys/instance_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "tests/support/sys_temp_folder.h"

namespace veltrane::sys {
namespace {

TEST(InstanceLockTest, OneHolderAtATime) {
    test::TempFolder temp;
    test::ScopedEnvironmentVariable runtime("XDG_RUNTIME_DIR", temp.path());
    EXPECT_EQ(RuntimeFolder(), temp.Path("veltrane"));

    // Held in an optional so that reset() can release the lock in the middle of the test.
    std::optional<SingleInstanceLock> first(
        SingleInstanceLock::Acquire("Norvik /srv/base").value());
    // The same process is refused too, so the lock must belong to the open file; record locks
    // owned by a process would not conflict here.
    Result<SingleInstanceLock> second = SingleInstanceLock::Acquire("Norvik /srv/base");
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().code, EWOULDBLOCK);
    EXPECT_TRUE(SingleInstanceLock::Acquire("Pelloran").ok());  // another name is another lock

    struct stat st;
    // The space and the slashes each become an underscore, so "Norvik /srv/base" gives
    // "Norvik__srv_base".
    ASSERT_EQ(::stat(temp.Path("veltrane/Norvik__srv_base.lock").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(temp.Path("veltrane").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    first.reset();
    EXPECT_TRUE(SingleInstanceLock::Acquire("Norvik /srv/base").ok());
}

// A lock on a file of its own (a base directory's): the holder's process id
// is in it for whoever finds it taken, and it is free again once released.
TEST(InstanceLockTest, FileLockNamesItsHolder) {
    test::TempFolder temp;
    const std::string path = temp.Path("norvik.lock");
    std::optional<SingleInstanceLock> first(SingleInstanceLock::AcquireFile(path).value());
    // Starts at a value that is neither a process id nor 0, so both results below must have been
    // written by AcquireFile.
    long holder = -1;
    Result<SingleInstanceLock> second = SingleInstanceLock::AcquireFile(path, &holder);
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().code, EWOULDBLOCK);
    EXPECT_EQ(holder, static_cast<long>(::getpid()));
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    first.reset();
    EXPECT_TRUE(SingleInstanceLock::AcquireFile(path, &holder).ok());
    EXPECT_EQ(holder, 0);
    EXPECT_FALSE(SingleInstanceLock::AcquireFile(temp.Path("none/norvik.lock")).ok());
}

TEST(InstanceLockTest, RefusesAFolderOthersCanReach) {
    test::TempFolder temp;
    test::ScopedEnvironmentVariable runtime("XDG_RUNTIME_DIR", temp.path());
    temp.MakeFolder("veltrane");
    ::chmod(temp.Path("veltrane").c_str(), 0777);
    // A folder with open permissions makes the lock fail; it is not tightened and then used.
    Result<SingleInstanceLock> lock = SingleInstanceLock::Acquire("Norvik");
    ASSERT_FALSE(lock.ok());
    EXPECT_EQ(lock.error().code, EPERM);

    test::ScopedEnvironmentVariable none("XDG_RUNTIME_DIR", std::nullopt);
    EXPECT_EQ(RuntimeFolder(), "/tmp/veltrane-" + std::to_string(::geteuid()));
}

}  // namespace
}  // namespace veltrane::sys
