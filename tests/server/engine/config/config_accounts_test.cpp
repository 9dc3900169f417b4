// USERS.DAT and ALIAS.DAT, the account directory, password checks and the
// start-up clean-up of the mailbox folders.
#include <gtest/gtest.h>

#include "common/des.h"
#include "platform/sys/ascii.h"
#include "tests/server/engine/config_fixture.h"

namespace veltrane::engine::testing {
namespace {

TEST(UserAccountLineTest, FieldsAndSwitches) {
    // Fields go by position, so the empty fourteenth one must stay for Yes, 2048 and strict to
    // reach their members. The switches mix Enabled, enabled, Yes, yes and Y to show that neither
    // case nor the short form matters.
    auto r = ParseUserAccountLine(
        "joe,Joe "
        "Bloggs,joe,ABCD,Enabled,enabled,Disabled,station,Yes,yes,No,Y,joe@else.test,,Yes,2048,"
        "strict");
    EXPECT_EQ(r.accountName, "joe");
    EXPECT_EQ(r.fullName, "Joe Bloggs");
    EXPECT_EQ(r.mailStoreDirectory, "joe");
    EXPECT_EQ(r.passwordText, "ABCD");
    EXPECT_TRUE(r.enabled);
    EXPECT_TRUE(r.userUpdate);
    EXPECT_FALSE(r.netNotify);
    EXPECT_TRUE(r.forwarding);
    EXPECT_TRUE(r.forwardExternal);
    EXPECT_FALSE(r.keepCopy);
    EXPECT_TRUE(r.forwardAsAttachment);
    EXPECT_EQ(r.forwardTo, "joe@else.test");
    EXPECT_TRUE(r.useNetWarePassword);
    EXPECT_EQ(r.mailboxSizeLimitKb, 2048);
    EXPECT_EQ(r.ravelinRule, "strict");

    // A line may stop after the name: the switches left out are off and the size limit is 0.
    auto bare = ParseUserAccountLine("only");
    EXPECT_EQ(bare.accountName, "only");
    EXPECT_FALSE(bare.enabled || bare.netNotify || bare.keepCopy || bare.forwarding);
    EXPECT_EQ(bare.mailboxSizeLimitKb, 0);
}

TEST(UserPasswordTest, ChecksAgainstTheStoredText) {
    UserRecord joe = ParseUserAccountLine("joe");
    joe.passwordText = common::MakeAccountPasswordText("joe", "pa55");
    EXPECT_EQ(CheckUserPassword(joe, "pa55", true), 1);
    EXPECT_EQ(CheckUserPassword(joe, "wrong", true), 0);
    // The third argument does not let an empty password past a stored one; it matters only for an
    // account without password text, as below.
    EXPECT_EQ(CheckUserPassword(joe, "", true), 0);
    joe.passwordText = sys::Lower(joe.passwordText);
    EXPECT_EQ(CheckUserPassword(joe, "pa55", true), 0);  // lower-case hex does not verify

    // With no stored text, an empty password passes only when the third argument is true, and a
    // non-empty one fails even then.
    UserRecord open = ParseUserAccountLine("open");
    EXPECT_EQ(CheckUserPassword(open, "", true), 1);
    EXPECT_EQ(CheckUserPassword(open, "", false), 0);
    EXPECT_EQ(CheckUserPassword(open, "x", true), 0);
}

TEST(UserDirectoryTest, AliasChainsEndAfterFifteenSteps) {
    UserDirectory directory;
    ASSERT_EQ(directory.AddUser(ParseUserAccountLine("target")), 0);
    // Builds a0 -> target, a1 -> a0 and so on up to a15 -> a14, so resolving aN passes through N +
    // 1 aliases: 15 for a14, which is still allowed, and 16 for a15, which is not.
    for (int i = 0; i < 16; ++i) {
        std::string next = i == 0 ? "target" : "a" + std::to_string(i - 1);
        ASSERT_EQ(directory.AddAlias("a" + std::to_string(i), next), 0);
    }
    EXPECT_TRUE(directory.ResolveAlias("A14").has_value());   // 15 aliases
    EXPECT_FALSE(directory.ResolveAlias("a15").has_value());  // 16 aliases
    // The target is not checked when an alias is added, so pong can be named before it exists and
    // a circle can form. Resolving a circle ends with no account instead of running on.
    ASSERT_EQ(directory.AddAlias("ping", "pong"), 0);
    ASSERT_EQ(directory.AddAlias("pong", "ping"), 0);
    EXPECT_FALSE(directory.ResolveAlias("ping").has_value());
    EXPECT_EQ(directory.AddAlias("PING", "x"), -1);
    // Pointing ping at target breaks the circle, so pong now resolves through ping.
    EXPECT_EQ(directory.ChangeAliasTarget("ping", "target"), 0);
    EXPECT_TRUE(directory.ResolveAlias("pong").has_value());
    EXPECT_EQ(directory.RemoveAlias("ping"), 0);
    EXPECT_EQ(directory.RemoveAlias("ping"), -1);
}

TEST(UserDirectoryTest, ReplaceRemoveAndInUseMark) {
    UserDirectory directory;
    ASSERT_EQ(directory.AddUser(ParseUserAccountLine("joe,Joe")), 0);
    // Account names are compared without regard to case; a duplicate is refused with -2 and the
    // first record stays.
    EXPECT_EQ(directory.AddUser(ParseUserAccountLine("JOE,Other")), -2);
    EXPECT_TRUE(directory.TryMarkInUse("joe"));
    EXPECT_FALSE(directory.TryMarkInUse("Joe"));
    EXPECT_EQ(directory.ReplaceUser(ParseUserAccountLine("joe,New Name")), 0);
    EXPECT_EQ(directory.FindUser("joe")->fullName, "New Name");
    EXPECT_TRUE(directory.FindUser("joe")->inUse);  // a live update keeps the session's mark
    directory.ClearInUse("joe");
    EXPECT_TRUE(directory.TryMarkInUse("joe"));
    EXPECT_EQ(directory.ReplaceUser(ParseUserAccountLine("nobody")), -1);
    EXPECT_EQ(directory.RemoveUserByName("JOE"), 0);
    // An unknown name gives 2 here, whereas ReplaceUser gives -1 for one.
    EXPECT_EQ(directory.RemoveUserByName("joe"), 2);
    EXPECT_EQ(directory.UserCount(), 0u);
}

TEST_F(ConfigTest, UsersAndAliasesAreRead) {
    // Key names match in any case, so bob is read as well; the section heading and the unknown key
    // Other are passed over without failing the read.
    Config("USERS.DAT",
           "[UserNames]\r\nUserAccount=alice,Alice,alice,,Enabled\r\nuseraccount=bob,Bob\r\nOther="
           "x\r\n");
    // An alias line without a comma is not an error: Read still returns 0.
    Config("ALIAS.DAT", "AliasAccount=postmaster,alice\r\nAliasAccount=nocomma\r\n");
    ASSERT_EQ(Read(), 0);
    EXPECT_EQ(state_.users->UserCount(), 2u);
    EXPECT_TRUE(Logged("Imported account: bob"));
    EXPECT_EQ(state_.users->ResolveAlias("POSTMASTER")->accountName, "alice");
    EXPECT_TRUE(Logged("Alias entry found for POSTMASTER"));
}

TEST_F(ConfigTest, SameAccountTwiceInAnotherCaseStopsTheStart) {
    Config("USERS.DAT", "UserAccount=alice\r\nUserAccount=ALICE\r\n");
    EXPECT_EQ(Read(), -1);
    EXPECT_TRUE(Logged("Duplicate account in USERS.DAT: ALICE"));
    EXPECT_TRUE(Logged("Memory failure during user import"));
}

TEST_F(ConfigTest, RefusedAliasFailsAfterTheWholeFile) {
    // PM repeats pm and is refused, yet the reader goes on to x. That leaves two aliases, pm and
    // x, although Read reports -1. Neither alice nor y is an account here, which does not matter
    // to the reader.
    Config("ALIAS.DAT", "AliasAccount=pm,alice\r\nAliasAccount=PM,bob\r\nAliasAccount=x,y\r\n");
    EXPECT_EQ(Read(), -1);
    EXPECT_EQ(state_.users->AliasCount(), 2u);
}

}  // namespace
}  // namespace veltrane::engine::testing
