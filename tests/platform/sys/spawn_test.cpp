/*
 * Starts real programs and checks what the child saw and how it ended, or which number a failed
 * start reports. In the first test a script writes its working folder and arguments to files,
 * which are read only after the wait for its exit. The second walks a table of starts that must
 * fail.
 */
#include "platform/sys/spawn.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/support/sys_temp_folder.h"

namespace veltrane::sys {
namespace {

TEST(SpawnTest, StartsWithArgumentsAndFolderUntouchedByAnyShell) {
    test::TempFolder temp;
    // The script writes its folder to the file named by the first argument, drops that argument
    // and prints the rest in brackets, so even the empty last one leaves a visible [].
    temp.WriteFile(
        "Apps/report",
        "#!/bin/sh\npwd > \"$1\"\nshift\nfor a; do echo \"[$a]\"; done >> \"$OUT\"\nexit 7\n");
    ::chmod(temp.Path("Apps/report").c_str(), 0700);
    temp.MakeFolder("work");
    test::ScopedEnvironmentVariable out("OUT", temp.Path("args.txt"));

    // Program and folder were made as Apps/report and work, so this start also relies on
    // backslashes and letter case being resolved.
    Result<int> pid =
        StartProgram(temp.Path("APPS\\REPORT"),
                     {temp.Path("pwd.txt"), "a b", "$HOME", "; rm -rf x", ""}, temp.Path("WORK"));
    ASSERT_TRUE(pid.ok()) << pid.error().reason;
    EXPECT_EQ(WaitForProgram(*pid).value(), 7);
    EXPECT_EQ(temp.ReadFile("pwd.txt"), temp.Path("work") + "\n");
    EXPECT_EQ(temp.ReadFile("args.txt"), "[a b]\n[$HOME]\n[; rm -rf x]\n[]\n");

    Result<int> from_path = StartProgram("true", {});
    ASSERT_TRUE(from_path.ok());
    EXPECT_EQ(WaitForProgram(*from_path).value(), 0);
}

TEST(SpawnTest, FailuresCarryShellErrorNumbers) {
    test::TempFolder temp;
    temp.WriteFile("noexec", "#!/bin/sh\n");
    ::chmod(temp.Path("noexec").c_str(), 0600);
    temp.WriteFile("garbage", "\x01\x02\x03 not a program");
    ::chmod(temp.Path("garbage").c_str(), 0700);
    temp.MakeFolder("folder");

    // A missing file in an existing folder and a missing folder on the way to it have different
    // numbers.
    struct Case {
        std::string executable;
        std::string folder;
        int number;
    } cases[] = {
        {temp.Path("missing"), "", kShellFileNotFound},
        {"veltrane-no-such-program", "", kShellFileNotFound},
        {temp.Path("nowhere/missing"), "", kShellPathNotFound},
        {"C:\\APPS\\ADMIN.EXE", "", kShellPathNotFound},
        {"/bin/true", temp.Path("nowhere"), kShellPathNotFound},
        {temp.Path("noexec"), "", kShellAccessDenied},
        {temp.Path("folder"), "", kShellAccessDenied},
        {temp.Path("garbage"), "", kShellBadFormat},
    };
    for (const Case& c : cases) {
        Result<int> started = StartProgram(c.executable, {}, c.folder);
        ASSERT_FALSE(started.ok()) << c.executable;
        EXPECT_EQ(started.error().code, c.number) << c.executable << ": " << started.error().reason;
    }
}

}  // namespace
}  // namespace veltrane::sys
