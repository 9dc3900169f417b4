/*
 * Exercises the operations that change a mail store on disk: pasting messages between mailboxes,
 * emptying and deleting, patching the configuration when mailboxes are removed, and the forwarding
 * file. The tests work on real files in a temporary folder and judge an operation mainly by what
 * is left there. Messages whose lock file exists must be left alone, and a message must never be
 * visible half written. One test kills a paste at chosen steps and runs the recovery on target and
 * source to show that the message is neither lost nor damaged.
 */
#include "utilities/cardell/store_operations.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <thread>

#include "common/mailbox_door.h"
#include "platform/sys/file.h"
#include "tests/support/mailbox_step_kill.h"
#include "tests/support/sys_temp_folder.h"
#include "utilities/cardell/mailbox_list.h"

namespace veltrane::cardell {
namespace {

class StoreTest : public ::testing::Test {
  protected:
    // Returns the names in the order FindFiles gives them. The expected lists rely on that order
    // ignoring case, with a.LST before B.LCK and b.MSG. A failed search gives an empty list too,
    // so an empty result does not prove that the folder exists.
    std::vector<std::string> Names(const std::string& relative) {
        std::vector<std::string> names;
        if (auto found = sys::FindFiles(base_.Path(relative + "/*"))) {
            for (const auto& f : *found) names.push_back(f.name);
        }
        return names;
    }
    test::TempFolder base_;
};

TEST_F(StoreTest, MoveNamesCopiesInLowerCaseHexadecimalAndEmptiesTheSource) {
    base_.WriteFile("USERS/ann/a.MSG", "one");
    base_.WriteFile("USERS/ann/b.MSG", "two");
    base_.WriteFile("USERS/ann/c.msg", "three");
    base_.MakeFolder("USERS/bob");
    // Takes the second name a paste would give, in the other case. New names count up from
    // 000003e8, so the three messages get e8, ea and eb: e9 must count as taken although its
    // spelling differs.
    base_.WriteFile("USERS/bob/000003E9.msg", "existing");
    MessagePaste paste(base_.path(), base_.Path("USERS/bob"), true);
    EXPECT_TRUE(paste.CopyMailbox(base_.Path("USERS/ann")));
    EXPECT_EQ(paste.Copied(), 3);
    EXPECT_FALSE(paste.FileInUse());
    EXPECT_TRUE(Names("USERS/ann").empty());
    EXPECT_EQ(Names("USERS/bob"), (std::vector<std::string>{"000003e8.msg", "000003E9.msg",
                                                            "000003ea.msg", "000003eb.msg"}));
    // The contents show which message got which name: a.MSG the first free one, c.msg the last.
    EXPECT_EQ(base_.ReadFile("USERS/bob/000003e8.msg"), "one");
    EXPECT_EQ(base_.ReadFile("USERS/bob/000003eb.msg"), "three");

    // A second paste starts at 000003e8 again; with the option off the source stays.
    base_.WriteFile("USERS/cy/x.MSG", "four");
    // The names e8 to eb are all taken by now, so the single message lands on 000003ec.
    MessagePaste copy(base_.path(), base_.Path("USERS/bob"), false);
    EXPECT_TRUE(copy.CopyMailbox(base_.Path("USERS/cy")));
    EXPECT_EQ(base_.ReadFile("USERS/bob/000003ec.msg"), "four");
    EXPECT_EQ(base_.ReadFile("USERS/cy/x.MSG"), "four");
}

TEST_F(StoreTest, LockedMessagesStayAndACancelLeavesNoPartialCopy) {
    base_.WriteFile("USERS/ann/a.MSG", "held by the server");
    base_.WriteFile("USERS/ann/a.lck", "lck");
    // Large enough that the progress callback is called a second time before the message is
    // complete, which the cancel below depends on.
    base_.WriteFile("USERS/ann/b.MSG", std::string(300000, 'b'));
    base_.MakeFolder("USERS/bob");
    MessagePaste paste(base_.path(), base_.Path("USERS/bob"), true);
    int blocks = 0;
    const bool finished =
        paste.CopyMailbox(base_.Path("USERS/ann"), [&](std::int64_t, std::int64_t) {
            // The first call returns true and the second false, so the copy stops with part of b
            // already read.
            return ++blocks < 2;  // cancel in the middle of b
        });
    EXPECT_FALSE(finished);
    // Set by a.MSG, which was passed over because of its lock. It stays set although the run ended
    // by the cancel.
    EXPECT_TRUE(paste.FileInUse());
    EXPECT_TRUE(Names("USERS/bob").empty());
    EXPECT_EQ(Names("USERS/ann"), (std::vector<std::string>{"a.lck", "a.MSG", "b.MSG"}));
}

TEST_F(StoreTest, AScannerNeverSeesAnUnfinishedMessage) {
    const int kMessages = 40;
    std::set<std::string> contents;
    for (int i = 0; i < kMessages; ++i) {
        // Lengths run from 100000 to 139000 bytes, so no two bodies are equal and the set holds
        // one entry for each message.
        std::string body(100000 + i * 1000, static_cast<char>('a' + i % 26));
        base_.WriteFile("USERS/ann/m" + std::to_string(i) + ".MSG", body);
        contents.insert(body);
    }
    base_.MakeFolder("USERS/bob");
    std::atomic<bool> done{false};
    std::atomic<int> seen{0};
    std::atomic<int> bad{0};
    // Lists the target as the server's mailbox listing does: a message whose
    // lock exists is left alone; every other one must be complete.
    std::thread scanner([&] {
        while (!done.load()) {
            auto found = sys::FindFiles(base_.Path("USERS/bob/*.MSG"));
            if (!found) continue;
            for (const auto& f : *found) {
                const std::string path = base_.Path("USERS/bob/" + f.name);
                // The lock is looked at before the text is read. The other way round, a
                // half-written message could be read, its lock released, and the partial text then
                // counted as bad.
                if (IsLocked(path)) continue;
                auto text = sys::ReadWholeFile(path);
                // A message that cannot be read at this moment proves nothing either way and is
                // not counted.
                if (!text) continue;
                ++seen;
                if (!contents.count(*text)) ++bad;
            }
        }
    });
    MessagePaste paste(base_.path(), base_.Path("USERS/bob"), true);
    EXPECT_TRUE(paste.CopyMailbox(base_.Path("USERS/ann")));
    // Set only after the paste has returned, so the scanner runs alongside the whole of it. The
    // join must come before the counters are judged and before the fixture removes the folder
    // being scanned.
    done = true;
    scanner.join();
    EXPECT_EQ(bad.load(), 0);
    // Without this the test would also pass if the scanner had never read a message.
    EXPECT_GT(seen.load(), 0);
    EXPECT_EQ(paste.Copied(), kMessages);
    EXPECT_EQ(Names("USERS/bob").size(), static_cast<std::size_t>(kMessages));
    EXPECT_TRUE(Names("USERS/ann").empty());
}

TEST_F(StoreTest, EmptyingSkipsLockedMessagesAndKeepsCompanions) {
    base_.WriteFile("USERS/ann/a.MSG", "x");
    base_.WriteFile("USERS/ann/a.LST", "lst");
    base_.WriteFile("USERS/ann/b.MSG", "y");
    base_.WriteFile("USERS/ann/B.LCK", "lck");
    // B.LCK protects b.MSG although the case differs. The companion a.LST outlives its message
    // here, whereas DeleteMessages takes the .LST file away together with the message it deletes.
    const DeleteReport r = EmptyMailbox(base_.Path("USERS/ann"));
    EXPECT_EQ(r.deleted, 1);
    EXPECT_EQ(r.locked, 1);
    EXPECT_EQ(Names("USERS/ann"), (std::vector<std::string>{"a.LST", "B.LCK", "b.MSG"}));
    // Naming a message outright does not override its lock: it is counted as locked and stays.
    const DeleteReport single = DeleteMessages(base_.Path("USERS/ann"), {"b.MSG"});
    EXPECT_EQ(single.locked, 1);
    EXPECT_TRUE(base_.Exists("USERS/ann/b.MSG"));
}

TEST(ConfigurationPatches, NumberedGroupsAccountLinesAndUserNameLines) {
    // Group 2 has no MemberDomain line and so means the primary bob, while group 3 means bob at
    // example.com. The account line for bobby is there to catch a comparison that stops after the
    // first three letters.
    const std::string users =
        "[Users]\r\n"
        "Directory2=bob\r\n"
        "EMailName2=bob\r\n"
        "Directory3=bob\r\n"
        "EMailName3=bob\r\n"
        "MemberDomain3=example.com\r\n"
        "UserAccount=bob,Bob B,bob,AB12,Yes,No,No,,No,No,No,No,,,No,0,\r\n"
        "UserAccount=bobby,Bobby,bobby,AB12,Yes,No,No,,No,No,No,No,,,No,0,";
    // Only group 3 matches. The UserAccount line for bob stays as it is, since with a domain given
    // it is not the same mailbox.
    auto patches = PatchUsersDat(users, {"bob", "example.com"});
    ASSERT_EQ(patches.size(), 1u);
    EXPECT_EQ(users.substr(patches[0].offset, 10), "EMailName3");
    // Nine bytes, exactly the length of EMailName, so the line turns into a comment in place and
    // no later offset in the file moves. The number and the value after it remain.
    EXPECT_EQ(patches[0].bytes, ";Erased  ");
    // The name is compared without regard to case. An empty domain picks group 2 and the account
    // line, and passes over group 3.
    patches = PatchUsersDat(users, {"BOB", ""});
    ASSERT_EQ(patches.size(), 2u);
    EXPECT_EQ(users.substr(patches[0].offset, 10), "EMailName2");
    EXPECT_EQ(users.substr(patches[1].offset, 15), "UserAccount=bob");
    // The length of UserAccount: the patch is padded to whatever key it overwrites.
    EXPECT_EQ(patches[1].bytes.size(), 11u);
    // The last line, without its line end, is read too.
    patches = PatchUsersDat(users, {"bobby", ""});
    ASSERT_EQ(patches.size(), 1u);
    EXPECT_EQ(users.substr(patches[0].offset, 17), "UserAccount=bobby");
    EXPECT_TRUE(PatchUsersDat("UserAccount=ann,Ann,ann\r\n", {"bob", ""}).empty());

    const std::string userlink = "FullName=bob\r\nUserName=bob\r\nUserName=bob\r\n";
    // One patch although the UserName line stands twice, and FullName=bob does not count as a
    // match.
    patches = PatchUserlinkDat(userlink, {"bob", ""});
    ASSERT_EQ(patches.size(), 1u);
    EXPECT_EQ(userlink.substr(patches[0].offset, 12), "UserName=bob");
}

TEST_F(StoreTest, RemovingMailboxesDeletesFoldersPatchesFilesAndWritesTheResetMark) {
    base_.WriteFile("USERS/bob/a.MSG", "x");
    base_.WriteFile("USERS/bob/sub/deep.txt", "x");
    base_.WriteFile("DOMAIN/example.com/cy/a.MSG", "x");
    base_.WriteFile("config/users.dat",
                    "UserAccount=bob,Bob,bob,,Yes,No,No,,No,No,No,No,,,No,0,\r\n"
                    "UserAccount=ann,Ann,ann,,Yes,No,No,,No,No,No,No,,,No,0,\r\n");
    base_.WriteFile("config/USERLINK.DAT", "UserName=bob\r\nUserName=ann\r\n");
    std::vector<std::string> said;
    // Given with the domain mailbox first on purpose: the messages checked at the end show that
    // the primary one is handled first all the same.
    const RemovalReport r = RemoveMailboxes(base_.path(), {{"cy", "example.com"}, {"bob", ""}},
                                            [&](std::string_view s) { said.emplace_back(s); });
    EXPECT_EQ(r.removed, 2);
    EXPECT_TRUE(r.configurationPatched);
    EXPECT_FALSE(base_.Exists("USERS/bob"));
    EXPECT_FALSE(base_.Exists("DOMAIN/example.com/cy"));
    // UserAccount is overwritten by the same number of bytes, the mark and four spaces, so the
    // line for ann keeps its place and its text.
    EXPECT_EQ(base_.ReadFile("config/users.dat"),
              ";Erased    =bob,Bob,bob,,Yes,No,No,,No,No,No,No,,,No,0,\r\n"
              "UserAccount=ann,Ann,ann,,Yes,No,No,,No,No,No,No,,,No,0,\r\n");
    EXPECT_EQ(base_.ReadFile("config/USERLINK.DAT"), ";Erased =bob\r\nUserName=ann\r\n");
    EXPECT_TRUE(base_.Exists("~reset.tmp"));
    EXPECT_EQ(said[3], "Deleting mailbox: bob");  // primary first after the sort
    EXPECT_EQ(said[4], "Deleting mailbox: cy@example.com");
}

TEST_F(StoreTest, NothingMarkedStillWritesTheResetMark) {
    // An empty list is not a reason to return early: the mark is written even when no mailbox
    // goes.
    const RemovalReport r = RemoveMailboxes(base_.path(), {});
    EXPECT_EQ(r.removed, 0);
    EXPECT_TRUE(base_.Exists("~reset.tmp"));
}

TEST_F(StoreTest, ForwardingFile) {
    // Bare line feeds, no end on the last line and no KeepCopy line: the reader must accept all
    // three, and the missing key reads as yes.
    base_.WriteFile("USERS/ann/USERLINK.DAT", "ForwardOn=yes\nNetNotify=no\nForwardTo=x@y.org");
    auto s = ReadUserlinkFile(base_.Path("USERS/ann/userlink.dat"));
    ASSERT_TRUE(s.ok());
    EXPECT_FALSE(s->netNotify);
    EXPECT_TRUE(s->forwardOn);
    EXPECT_TRUE(s->keepCopy);
    EXPECT_EQ(s->forwardTo, "x@y.org");
    // The path is spelled in lower case while the file is in capitals. The write must reach that
    // same file and not make a second one beside it.
    ASSERT_TRUE(WriteUserlinkFile(base_.Path("USERS/ann/userlink.dat"), *s));
    // Writing puts the keys in a fixed order with capital values and full line ends, and adds
    // ForwardAttached, which the input did not have.
    EXPECT_EQ(base_.ReadFile("USERS/ann/USERLINK.DAT"),
              "NetNotify=NO\r\nKeepCopy=YES\r\nForwardOn=YES\r\nForwardTo=x@y.org\r\n"
              "ForwardAttached=NO\r\n");
    // A missing file is reported as an error and not as default settings.
    EXPECT_FALSE(ReadUserlinkFile(base_.Path("USERS/none/USERLINK.DAT")).ok());
}

TEST_F(StoreTest, ContentsList) {
    base_.WriteFile("USERS/ann/a.MSG", "12345");
    base_.WriteFile("USERS/ann/a.LCK", "lck");
    // The lock hides nothing from the contents list, and the lock file itself is not listed as a
    // message.
    const auto list = ListMailboxMessages(base_.Path("USERS/ann"));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "a.MSG");
    EXPECT_EQ(list[0].size, 5);
    // Only the length is checked, since the text depends on when the file was written.
    EXPECT_EQ(list[0].time.size(), 24u);
}

using test::KilledAt;

// What the server's pass over the mailboxes makes of a folder once the
// killed paste's locks, which nobody holds any more, count as stale.
void RecoverBoth(const std::string& base, const std::string& target, const std::string& source) {
    // The target comes before the source, because the source's fate depends on whether the move
    // was committed there. The pending sources are read afresh for the second call, after the
    // target has been recovered.
    auto to = common::MailboxDoor::Open(target, base);
    auto from = common::MailboxDoor::Open(source, base);
    ASSERT_TRUE(to.ok() && from.ok());
    // As the pass goes: the mailboxes holding move records first.
    (void)common::RecoverMailbox(*to, 0, common::PendingMoveSources(*to));
    (void)common::RecoverMailbox(*from, 0, common::PendingMoveSources(*to));
}

// A paste killed at each step of the transaction, then recovered: a copy is
// in both mailboxes or only in its source, a move in exactly one of them,
// and whatever stands is whole and unlocked.
TEST_F(StoreTest, APasteKilledAtAnyStepLeavesTheMessageWholeAndOnceMoved) {
    using common::MailboxStep;
    const std::string body(216464, 'm');
    for (const bool move : {false, true}) {
        for (const MailboxStep step :
             {MailboxStep::kLocked, MailboxStep::kMarked, MailboxStep::kMade,
              MailboxStep::kWritten, MailboxStep::kFlushed, MailboxStep::kRecorded,
              MailboxStep::kCommitted, MailboxStep::kSourceRemoved, MailboxStep::kDone}) {
            // These three steps are run for a move only, so there are 6 runs for the copy and 9
            // for the move.
            if (!move && (step == MailboxStep::kRecorded || step == MailboxStep::kSourceRemoved ||
                          step == MailboxStep::kDone))
                continue;
            // A new store for each run, in place of the fixture's, so that nothing left by one
            // kill can influence the next.
            test::TempFolder base;
            base.WriteFile("USERS/bob/a.MSG", body);
            base.MakeFolder("USERS/alice");
            const std::string trace = std::string(move ? "move" : "copy") + " killed at step " +
                                      std::to_string(static_cast<int>(step));
            // If the paste was not killed at this step, the checks below would say nothing about
            // recovery, so the test ends here.
            ASSERT_TRUE(KilledAt(step, [&] {
                MessagePaste paste(base.path(), base.Path("USERS/alice"), move);
                (void)paste.CopyMailbox(base.Path("USERS/bob"));
            })) << trace;
            RecoverBoth(base.path(), base.Path("USERS/alice"), base.Path("USERS/bob"));
            std::vector<std::string> held;
            // Takes in whatever lies in the two folders, not just messages: a lock or record left
            // behind would show up as an extra name and fail the comparison. The target is listed
            // first, as in the expected list.
            for (const char* box : {"USERS/alice", "USERS/bob"}) {
                for (auto& name : [&] {
                         std::vector<std::string> names;
                         if (auto found = sys::FindFiles(base.Path(std::string(box) + "/*")))
                             for (const auto& f : *found) names.push_back(f.name);
                         return names;
                     }()) {
                    held.push_back(std::string(box) + "/" + name);
                    EXPECT_EQ(base.ReadFile(std::string(box) + "/" + name), body) << trace;
                }
            }
            // The commit is the turning point. Killed before it, even with the move recorded, the
            // target must end up empty. Killed right at it, a move has its source still to be
            // removed, and recovery has to finish that.
            const bool committed = step == MailboxStep::kCommitted ||
                                   step == MailboxStep::kSourceRemoved ||
                                   step == MailboxStep::kDone;
            std::vector<std::string> expected;
            if (committed) expected.push_back("USERS/alice/000003e8.msg");
            if (!move || !committed) expected.push_back("USERS/bob/a.MSG");
            EXPECT_EQ(held, expected) << trace;
        }
    }
}

// Moved messages take their read marks with them out of the source, and a
// message copied in later under a name a moved one had is unread.
TEST_F(StoreTest, ReadMarksGoWithTheirMessagesAndNeverPassToANewOne) {
    base_.WriteFile("USERS/alice/a.MSG", "one");
    base_.WriteFile("USERS/alice/a.LST", "lst");
    base_.WriteFile("USERS/alice/b.MSG", "two");
    base_.WriteFile("USERS/alice/b.lst", "lst");
    // A mark without a message. Reusing the name 000003e8 would make the new message count as
    // read, so the numbering has to start at 000003e9.
    base_.WriteFile("USERS/bob/000003e8.LST", "lst");  // left by an older message
    MessagePaste move(base_.path(), base_.Path("USERS/bob"), true);
    EXPECT_TRUE(move.CopyMailbox(base_.Path("USERS/alice")));
    EXPECT_TRUE(Names("USERS/alice").empty());
    // The copies are unread: the standing mark's name was passed over.
    EXPECT_EQ(Names("USERS/bob"),
              (std::vector<std::string>{"000003e8.LST", "000003e9.msg", "000003ea.msg"}));

    // Marks the moved message as read, so that deleting it can be seen to remove the mark as well
    // and leave nothing for a later message of that name.
    base_.WriteFile("USERS/bob/000003e9.LST", "lst");
    const DeleteReport deleted = DeleteMessages(base_.Path("USERS/bob"), {"000003e9.msg"});
    EXPECT_EQ(deleted.deleted, 1);
    EXPECT_FALSE(base_.Exists("USERS/bob/000003e9.LST"));
}

// A mailbox swapped for a link to another folder is removed as the link:
// what it names stays whole.
TEST_F(StoreTest, RemovingAMailboxNeverFollowsALink) {
    base_.WriteFile("elsewhere/keep.MSG", "x");
    base_.MakeFolder("USERS");
    ASSERT_EQ(::symlink(base_.Path("elsewhere").c_str(), base_.Path("USERS/bob").c_str()), 0);
    base_.WriteFile("USERS/ann/inner/deep.txt", "x");
    // A second link, deep inside a real folder: the check for links must hold at each level of the
    // deletion, not just for the mailbox itself.
    ASSERT_EQ(::symlink(base_.Path("elsewhere").c_str(), base_.Path("USERS/ann/inner/link").c_str()),
              0);
    // The trailing slash matters: on POSIX systems a link's path ending in a slash resolves to the
    // folder it names, so the slash must not reach the test for a link.
    DeleteMailboxTree(base_.Path("USERS/bob/"));
    DeleteMailboxTree(base_.Path("USERS/ann/"));
    EXPECT_FALSE(base_.Exists("USERS/bob"));
    EXPECT_FALSE(base_.Exists("USERS/ann"));
    EXPECT_EQ(base_.ReadFile("elsewhere/keep.MSG"), "x");
}

}  // namespace
}  // namespace veltrane::cardell
