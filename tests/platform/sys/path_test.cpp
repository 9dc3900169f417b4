/*
 * Checks the text rules that turn DOS-style paths into local ones, and the resolver that matches
 * them to what is on disk. Splitting, joining, wildcards and volume names are tested on strings
 * alone; ResolvePath runs on temporary folders, since its answer depends on the entries present.
 */
#include "platform/sys/path.h"

#include <gtest/gtest.h>

#include "tests/support/sys_temp_folder.h"

namespace veltrane::sys {
namespace {

TEST(PathTest, SlashesAndForeignVolumes) {
    EXPECT_EQ(ToSlashes("HTTP\\RES\\TYPES.DAT"), "HTTP/RES/TYPES.DAT");
    // A volume is a non-empty name before a colon in the first part of the path. In "config\\a:b"
    // the colon comes after a separator, and in ":x" nothing stands before it.
    struct Case {
        const char* path;
        bool foreign;
    } cases[] = {{"C:\\mail", true},    {"c:", true},         {"SYS:", true},
                 {"VOL1:\\mail", true}, {"/srv/mail", false}, {"config\\a:b", false},
                 {"", false},           {":x", false}};
    for (const Case& c : cases) EXPECT_EQ(NamesForeignVolume(c.path), c.foreign) << c.path;

    Result<std::string> refused = NormalizePath("C:\\Veltrane\\config");
    ASSERT_FALSE(refused.ok());
    // The message must quote the path as it was given, backslashes included.
    EXPECT_NE(refused.error().reason.find("C:\\Veltrane\\config"), std::string::npos);
    EXPECT_EQ(*NormalizePath("config\\VELTRANE.DAT"), "config/VELTRANE.DAT");
}

TEST(PathTest, WildcardsFollowWindowsRules) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*.msg", "0000ABCD.MSG", true},
        {"*.msg", "x.msgx", false},
        {"*.msg", "a.b.msg", true},
        {"*.msg", "msg", false},
        {"*.MSG", ".msg", true},
        {"*", "README", true},
        {"*.*", "README", true},
        {"*.*", "a.b", true},
        {"*.", "README", true},
        {"*.", "a.b", false},
        {"sysm????", "SYSM0001", true},
        {"sysm????", "sysm0001.txt", false},
        {"sysm????", "SYSM12", true},
        {"sysm????", "SYSM00011", false},
        {"????????.lck", "0A1B2C3D.LCK", true},
        {"a?c", "abc", true},
        {"a?c", "ac", false},
        {"VELTRANE.DAT", "veltrane.dat", true},
        {"VELTRANE.DAT", "veltrane.da", false},
        {"*a*b", "xaxxb", true},
        {"*a*b", "xaxxbc", false},
        {"", "", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchesWildcard(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
}

TEST(PathTest, ResolverReusesAnyCaseAndKeepsGivenSpellingOtherwise) {
    test::TempFolder temp;
    temp.WriteFile("Config/Veltrane.dat", "x");
    temp.MakeFolder("users/Postmaster");
    const std::string root = temp.path();

    EXPECT_EQ(*ResolvePath(root + "\\CONFIG\\VELTRANE.DAT"), root + "/Config/Veltrane.dat");
    // Parts that exist take their spelling from disk, here Config; the missing last part stays as
    // given.
    EXPECT_EQ(*ResolvePath(root + "/config/USERS.DAT"), root + "/Config/USERS.DAT");
    EXPECT_EQ(*ResolvePath(root + "/USERS/postmaster/0000ABCD.MSG"),
              root + "/users/Postmaster/0000ABCD.MSG");
    EXPECT_EQ(*ResolvePath(root + "/Outbox/new/X.MSG"), root + "/Outbox/new/X.MSG");
    EXPECT_EQ(*ResolvePath(root + "/config/"), root + "/Config/");
    EXPECT_FALSE(ResolvePath("SYS:\\MAIL").ok());
}

TEST(PathTest, ResolverPrefersExactNameAmongCaseVariants) {
    test::TempFolder temp;
    temp.WriteFile("outbox/a", "");
    temp.WriteFile("OUTBOX/b", "");
    EXPECT_EQ(*ResolvePath(temp.Path("OUTBOX/b")), temp.Path("OUTBOX/b"));
    // The choice is made part by part without looking ahead: OUTBOX sorts before outbox and is
    // taken, although the file a is only in outbox.
    EXPECT_EQ(*ResolvePath(temp.Path("Outbox/a")), temp.Path("OUTBOX/a"));  // first in byte order
}

TEST(PathTest, JoinAndSplit) {
    // A leading slash on the second part does not make it absolute; the two meet with a single
    // slash.
    EXPECT_EQ(JoinPath("/base/", "/config"), "/base/config");
    EXPECT_EQ(JoinPath("/base", "config"), "/base/config");
    EXPECT_EQ(JoinPath("", "config"), "config");
    EXPECT_EQ(FileNameOf("Outbox\\*.msg"), "*.msg");
    EXPECT_EQ(FolderOf("Outbox\\*.msg"), "Outbox");
    EXPECT_EQ(FolderOf("/x"), "/");
    EXPECT_EQ(FolderOf("x"), ".");
}

}  // namespace
}  // namespace veltrane::sys
