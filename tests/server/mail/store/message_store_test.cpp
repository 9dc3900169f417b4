// The store's names, companions, creators, listing and crash recovery.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <thread>
#include <vector>

#include "platform/sys/ascii.h"
#include "platform/sys/path.h"
#include "server/mail/store/message_creation.h"
#include "server/mail/store/message_files.h"
#include "server/mail/store/message_save.h"
#include "server/mail/store/store_upkeep.h"
#include "tests/server/mail/fault_points.h"
#include "tests/server/mail/mail_fixture.h"

namespace veltrane::mail {
namespace {

using testing::MailFixture;

TEST(MessageFileName, BaseThirtyTwoWithLeadingZeros) {
    EXPECT_EQ(MessageFileName(static_cast<std::uint32_t>(946684800ull * 1000ull)), "01lcvb00");
    EXPECT_EQ(MessageFileName(0), "00000000");
    EXPECT_EQ(MessageFileName(31), "0000000v");
    EXPECT_EQ(MessageFileName(0xFFFFFFFFu), "03vvvvvv");
}

TEST(MessageStore, SameSecondGivesConsecutiveNamesWithLocks) {
    MailFixture f;
    auto first = GetFreeOutBoxFile(f.context);
    auto second = GetFreeOutBoxFile(f.context);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(sys::FileNameOf(first->messagePath), "01lcvb00.MSG");
    EXPECT_EQ(sys::FileNameOf(second->messagePath), "01lcvb01.MSG");
    EXPECT_EQ(sys::FileNameOf(first->lockPath), "01lcvb00.LCK");
    EXPECT_EQ(f.folder.ReadFile("Outbox/01lcvb00.LCK"), "lck");
    EXPECT_EQ(sys::FileNameOf(first->Companion(Companion::kRemoteListLowerCase)), "01lcvb00.msr");
    EXPECT_TRUE(f.Logged("Spooling inbound message to " + first->messagePath));
}

TEST(MessageStore, ExistingNameInAnyCaseIsPassedOverNeverOverwritten) {
    MailFixture f;
    f.folder.WriteFile("Outbox/01LCVB00.msg", "old");
    f.folder.WriteFile("Outbox/01lcvb01.lck", "lck");  // a lock alone also holds the name
    auto message = GetFreeOutBoxFile(f.context);
    ASSERT_TRUE(message);
    EXPECT_EQ(sys::FileNameOf(message->messagePath), "01lcvb02.MSG");
    EXPECT_EQ(f.folder.ReadFile("Outbox/01LCVB00.msg"), "old");
}

// Names taken by a message or a lock are passed over a run at a time: the
// name made is still the first free one from the creation's first value, a
// stem that has only other companions breaks a run, and a creator without a
// lock passes over a message only.
TEST(MessageStore, RunsOfTakenNamesArePassedOverToTheFirstFreeName) {
    MailFixture f;
    const auto start = static_cast<std::uint32_t>(MailFixture::kStart * 1000);
    const auto name = [&](std::uint32_t offset, std::string_view extension) {
        return MessageFileName(start + offset) + "." + std::string(extension);
    };
    for (std::uint32_t i = 0; i < 10; ++i) f.folder.WriteFile("Outbox/" + sys::Upper(name(i, "msg")), "old");
    f.folder.WriteFile("Outbox/" + name(10, "MSR"), "<a@b.c>\r\n");
    for (std::uint32_t i = 11; i < 20; ++i) f.folder.WriteFile("Outbox/" + name(i, "lck"), "lck");
    f.folder.WriteFile("Outbox/" + name(20, "Msg"), "old");

    std::vector<std::string> made;
    for (int i = 0; i < 3; ++i) {
        auto message = GetFreeOutBoxFile(f.context);
        ASSERT_TRUE(message);
        made.emplace_back(sys::FileNameOf(message->messagePath));
    }
    EXPECT_EQ(made, (std::vector<std::string>{name(10, "MSG"), name(21, "MSG"), name(22, "MSG")}));

    const std::string badMsgs = f.state.folders[engine::kBadMsgsDir];
    f.folder.WriteFile("BadMsgs/" + name(3, "LCK"), "lck");
    f.folder.WriteFile("BadMsgs/" + name(4, "MSG"), "old");
    f.runtime.messageNameCounter = 3;
    auto unlocked = GetFreeMessageFile(f.context, badMsgs, false);
    ASSERT_TRUE(unlocked);
    EXPECT_EQ(sys::FileNameOf(unlocked->messagePath), name(3, "MSG"));
    auto locked = GetFreeMessageFile(f.context, badMsgs, true);
    ASSERT_TRUE(locked);
    EXPECT_EQ(sys::FileNameOf(locked->messagePath), name(5, "MSG"));
}

// Past 1,002 names in one second the counter starts again among the names
// just made: each creation still takes the first free value, so the names of
// a busy second follow each other without a gap.
TEST(MessageStore, MoreNamesInASecondThanTheCounterHoldsFollowEachOther) {
    MailFixture f;
    const auto start = static_cast<std::uint32_t>(MailFixture::kStart * 1000);
    constexpr std::uint32_t kMade = 2500;
    for (std::uint32_t i = 0; i < kMade; ++i) {
        auto message = GetFreeOutBoxFile(f.context);
        ASSERT_TRUE(message);
        ASSERT_EQ(std::string(sys::FileNameOf(message->messagePath)), MessageFileName(start + i) + ".MSG");
    }
}

// What the creators know of a folder is kept between creations; a name made
// since by someone else, in a spelling of their own, must still be passed
// over once the clock has moved on, and a folder made anew is read anew.
TEST(MessageStore, NewNameNeverEqualsAnExistingOneInAnyCase) {
    MailFixture f;
    f.AddAccount("alice");
    const engine::UserRecord alice = *f.state.users->FindUser("alice");
    f.folder.WriteFile("users/alice/01LCVB00.Msg", "old");
    auto first = FreeMailFile(f.context, alice);
    ASSERT_TRUE(first);
    EXPECT_EQ(sys::FileNameOf(first->messagePath), "01lcvb01.MSG");

    // Another program writes the next second's first names while this one
    // runs: a message and a lock alone, in upper case.
    const auto upper = [](std::string_view name) { return sys::Upper(name); };
    const auto next = static_cast<std::uint32_t>((MailFixture::kStart + 1) * 1000);
    f.folder.WriteFile("users/alice/" + upper(MessageFileName(next)) + ".MSG", "theirs");
    f.folder.WriteFile("users/alice/" + upper(MessageFileName(next + 1)) + ".lck", "lck");
    f.clock.AdvanceSeconds(1);
    f.runtime.messageNameCounter = 0;
    auto second = FreeMailFile(f.context, alice);
    ASSERT_TRUE(second);
    EXPECT_EQ(sys::FileNameOf(second->messagePath), MessageFileName(next + 2) + ".MSG");

    // Within one second, a name written by someone else in the exact
    // spelling is found by the create itself.
    f.folder.WriteFile("users/alice/" + MessageFileName(next + 3) + ".MSG", "exact");
    auto third = FreeMailFile(f.context, alice);
    ASSERT_TRUE(third);
    EXPECT_EQ(sys::FileNameOf(third->messagePath), MessageFileName(next + 4) + ".MSG");

    // So is a lock alone in the exact spelling, by the lock's own create: the
    // message just made for that name is taken back, their lock left alone.
    const std::string theirLock = "users/alice/" + MessageFileName(next + 5) + ".LCK";
    f.folder.WriteFile(theirLock, "theirs");
    auto fourth = FreeMailFile(f.context, alice);
    ASSERT_TRUE(fourth);
    EXPECT_EQ(sys::FileNameOf(fourth->messagePath), MessageFileName(next + 6) + ".MSG");
    EXPECT_FALSE(f.folder.Exists("users/alice/" + MessageFileName(next + 5) + ".MSG"));
    EXPECT_EQ(f.folder.ReadFile(theirLock), "theirs");

    std::set<std::string> folded;
    for (const auto& name : f.Files("users/alice"))
        EXPECT_TRUE(folded.insert(upper(name)).second) << name;
    EXPECT_EQ(f.folder.ReadFile("users/alice/" + upper(MessageFileName(next)) + ".MSG"), "theirs");
}

TEST(MessageStore, AFolderMadeAnewIsReadAnew) {
    MailFixture f;
    const std::string folder = f.state.folders[engine::kBadMsgsDir];
    ASSERT_TRUE(GetFreeMessageFile(f.context, folder, false));
    std::filesystem::remove_all(f.folder.Path("BadMsgs"));
    ASSERT_TRUE(sys::CreateFolder(f.folder.Path("BadMsgs")).ok());
    f.folder.WriteFile("BadMsgs/01LCVB01.MSG", "theirs");
    auto message = GetFreeMessageFile(f.context, folder, false);
    ASSERT_TRUE(message);
    EXPECT_EQ(sys::FileNameOf(message->messagePath), "01lcvb02.MSG");
}

// Once the store has forgotten what it knew of its folders, the next creation
// reads the folder again, even within the clock's second of the last reading.
TEST(MessageStore, AfterForgettingItsFoldersTheStoreSeesANameMadeMeanwhile) {
    MailFixture f;
    ASSERT_TRUE(GetFreeOutBoxFile(f.context));  // 01lcvb00: the Outbox is read
    f.folder.WriteFile("Outbox/01LCVB01.MSG", "theirs");
    ForgetFolderNames();
    auto message = GetFreeOutBoxFile(f.context);
    ASSERT_TRUE(message);
    EXPECT_EQ(sys::FileNameOf(message->messagePath), "01lcvb02.MSG");
}

TEST(MessageStore, CounterRunsToOneThousandAndOneThenStartsAgain) {
    MailFixture f;
    f.runtime.messageNameCounter = 1001;
    EXPECT_EQ(FirstNameValue(f.context),
              1001u + static_cast<std::uint32_t>(MailFixture::kStart * 1000));
    EXPECT_EQ(f.runtime.messageNameCounter.load(), 0);
    EXPECT_EQ(FirstNameValue(f.context), static_cast<std::uint32_t>(MailFixture::kStart * 1000));
    EXPECT_EQ(f.runtime.messageNameCounter.load(), 1);
}

TEST(MessageStore, ConcurrentCreatorsInOneFolderNeverShareANameAndAllFlush) {
    MailFixture f;
    const std::string folder = f.state.folders[engine::kBadMsgsDir];
    constexpr int kThreads = 8;
    constexpr int kEach = 25;
    std::vector<std::vector<std::string>> made(kThreads);
    std::atomic<int> flushed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                auto message = GetFreeMessageFile(f.context, folder, true);
                if (!message) continue;
                made[t].emplace_back(sys::FileNameOf(message->messagePath));
                // Threads flush one folder at the same time: each still
                // returns once a flush that covers its entries has finished.
                if (FlushMessage(message->fd(), message->messagePath) == 0) ++flushed;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    std::set<std::string> names;
    for (const auto& list : made) names.insert(list.begin(), list.end());
    EXPECT_EQ(names.size(), static_cast<std::size_t>(kThreads * kEach));
    EXPECT_EQ(flushed.load(), kThreads * kEach);
    EXPECT_EQ(f.Files("BadMsgs").size(), static_cast<std::size_t>(2 * kThreads * kEach));
}

TEST(MessageStore, CreatorsPlaceFilesAndLocksAsTheirFolderWants) {
    MailFixture f;
    f.AddAccount("alice");
    auto mail = FreeMailFile(f.context, *f.state.users->FindUser("alice"));
    ASSERT_TRUE(mail);
    EXPECT_TRUE(f.folder.Exists("users/alice/01lcvb00.LCK"));
    auto bad = GetFreeMessageFile(f.context, f.state.folders[engine::kBadMsgsDir], false);
    ASSERT_TRUE(bad);
    EXPECT_TRUE(bad->lockPath.empty());
    EXPECT_EQ(f.Files("BadMsgs").size(), 1u);
    auto safe = ReplicateInbound(f.context);
    ASSERT_TRUE(safe);
    EXPECT_EQ(f.Files("Safe").size(), 1u);
    auto spool = FreeSpoolFile(f.context, 42);
    ASSERT_TRUE(spool);
    EXPECT_TRUE(f.Logged("[1a] Spooling message to " + spool->messagePath));

    engine::UserRecord noFolder;
    noFolder.accountName = "x";
    EXPECT_FALSE(FreeMailFile(f.context, noFolder));
    noFolder.mailStoreDirectory = "../../etc";
    EXPECT_FALSE(FreeMailFile(f.context, noFolder));
}

TEST(MessageStore, CompanionFilesAreByteExactAndNeverReplaced) {
    MailFixture f;
    const std::string path = f.folder.Path("Outbox/x.pri");
    EXPECT_EQ(WriteCompanionFile(path, PriorityFileContent(3)), 0);
    EXPECT_EQ(f.folder.ReadFile("Outbox/x.pri"), std::string("\x03\x00\x00\x00", 4));
    EXPECT_EQ(WriteCompanionFile(path, "other"), -1);
    EXPECT_EQ(f.folder.ReadFile("Outbox/x.pri").size(), 4u);
    EXPECT_EQ(PriorityFileContent(0x01020304), std::string("\x04\x03\x02\x01", 4));
}

// Locks and marks hold their bytes however they are made, a mark's name is
// made only once, and nothing else shows in the folder, also after every
// earlier lock and mark has gone.
TEST(MessageStore, LocksAndMarksHoldTheirBytesAndLeaveNothingElse) {
    MailFixture f;
    for (int round = 0; round < 3; ++round) {
        auto message = GetFreeOutBoxFile(f.context);
        ASSERT_TRUE(message);
        const std::string mark = message->Companion(Companion::kReceivingMark);
        ASSERT_EQ(WriteCompanionFile(mark, kReceivingContent), 0);
        EXPECT_NE(WriteCompanionFile(mark, kReceivingContent), 0);
        EXPECT_EQ(f.folder.ReadFile("Outbox/" + std::string(sys::FileNameOf(message->lockPath))),
                  "lck");
        EXPECT_EQ(f.folder.ReadFile("Outbox/" + std::string(sys::FileNameOf(mark))), "lcc");
        EXPECT_EQ(f.Files("Outbox").size(), 3u);
        DiscardMessage(*message);
        EXPECT_TRUE(f.Files("Outbox").empty()) << round;
    }
}

TEST(MessageStore, FlushTakesTheReceivingMarkAwayAndKeepsTheCompanions) {
    MailFixture f;
    auto message = GetFreeOutBoxFile(f.context);
    ASSERT_TRUE(message);
    ASSERT_EQ(WriteCompanionFile(message->Companion(Companion::kReceivingMark), kReceivingContent),
              0);
    ASSERT_EQ(WriteCompanionFile(message->Companion(Companion::kRemoteListLowerCase), "<a@b>\r\n"),
              0);
    ASSERT_TRUE(sys::WriteAll(message->fd(), "body").ok());
    EXPECT_EQ(FlushMessage(message->fd(), message->messagePath,
                           {message->Companion(Companion::kRemoteListLowerCase),
                            message->Companion(Companion::kRemoteDomainListLowerCase)}),
              0);
    const std::string stem(sys::FileNameOf(message->messagePath).substr(0, 8));
    EXPECT_EQ(f.Files("Outbox"),
              (std::vector<std::string>{stem + ".LCK", stem + ".MSG", stem + ".msr"}));
}

TEST(MessageSave, CommitLeavesTheMessageAndItsCompanionsWholeAndLetsGo) {
    MailFixture f;
    auto save = MessageSave::InOutbox(f.context);
    ASSERT_TRUE(save);
    const std::string stem(sys::FileNameOf(save->path()).substr(0, 8));
    ASSERT_TRUE(sys::WriteAll(save->fd(), "body").ok());
    save->Add(Companion::kRemoteListLowerCase, "<a@b>\r\n<c@d>\r\n");
    save->Add(Companion::kPriorityLowerCase, PriorityFileContent(2));
    EXPECT_EQ(f.Files("Outbox"), (std::vector<std::string>{stem + ".LCC", stem + ".LCK",
                                                            stem + ".MSG"}));
    const std::uint64_t durable = testing::DurableMessageCount();
    ASSERT_TRUE(save->Commit());
    EXPECT_EQ(testing::DurableMessageCount(), durable + 1);
    save.reset();  // a committed save is let go, not discarded
    EXPECT_EQ(f.Files("Outbox"),
              (std::vector<std::string>{stem + ".MSG", stem + ".msr", stem + ".pri"}));
    EXPECT_EQ(f.folder.ReadFile("Outbox/" + stem + ".msr"), "<a@b>\r\n<c@d>\r\n");
    EXPECT_EQ(f.folder.ReadFile("Outbox/" + stem + ".pri"), std::string("\2\0\0\0", 4));
}

// A message handed on still held for the filter: whole and durable, its
// receiving mark gone, its lock kept and its held mark naming the rule, until
// the filter releases it, or the save lets it go when no filter took it.
TEST(MessageSave, ACommitHeldForTheFilterKeepsTheLockAndAMarkNamingTheRuleUntilReleased) {
    MailFixture f;
    auto save = MessageSave::InSpool(f.context, -1);
    ASSERT_TRUE(save);
    const std::string stem(sys::FileNameOf(save->path()).substr(0, 8));
    ASSERT_TRUE(sys::WriteAll(save->fd(), "body").ok());
    const std::uint64_t durable = testing::DurableMessageCount();
    save->HoldForFilter("Strip zips");
    ASSERT_TRUE(save->Commit());
    EXPECT_EQ(testing::DurableMessageCount(), durable + 1);
    const std::string path = save->path();
    save.reset();  // held, not discarded
    EXPECT_EQ(f.Files("spool"),
              (std::vector<std::string>{stem + ".LCK", stem + ".MSG", stem + ".RVH"}));
    EXPECT_EQ(f.folder.ReadFile("spool/" + stem + ".RVH"), "Strip zips");
    ReleaseHeld(path);
    EXPECT_EQ(f.Files("spool"), (std::vector<std::string>{stem + ".MSG"}));

    save = MessageSave::InSpool(f.context, -1);
    ASSERT_TRUE(save);
    save->HoldForFilter("Strip zips");
    ASSERT_TRUE(save->Commit());
    save->Release();
    EXPECT_EQ(f.Files("spool").size(), 2u);  // the two messages alone
}

TEST(MessageSave, ASaveLeftUncommittedOrFailingAtAnyStepLeavesNothing) {
    MailFixture f;
    {
        auto save = MessageSave::InOutbox(f.context);
        ASSERT_TRUE(save);
        ASSERT_TRUE(sys::WriteAll(save->fd(), "half").ok());
    }
    EXPECT_TRUE(f.Files("Outbox").empty());

    for (common::MailboxStep step :
         {common::MailboxStep::kFlushData, common::MailboxStep::kWriteCompanion,
          common::MailboxStep::kFlushCompanion, common::MailboxStep::kFlushFolder}) {
        testing::FailAtFaultPoint(step);
        auto save = MessageSave::InOutbox(f.context);
        ASSERT_TRUE(save);
        ASSERT_TRUE(sys::WriteAll(save->fd(), "body").ok());
        save->Add(Companion::kRemoteList, "<a@b>\r\n");
        save->Add(Companion::kRemoteDomainList, "<a@b>\r\n");
        EXPECT_FALSE(save->Commit()) << static_cast<int>(step);
        testing::FailAtFaultPoint(FaultPoint::kNone);
        EXPECT_TRUE(f.Files("Outbox").empty()) << static_cast<int>(step);
    }
}

TEST(MessageSave, CompanionNamesKeepTheSpellingOfTheirWriters) {
    EXPECT_EQ(CompanionPath("/b/Outbox/01lcvb00.MSG", Companion::kRemoteListLowerCase),
              "/b/Outbox/01lcvb00.msr");
    EXPECT_EQ(CompanionPath("/b/Outbox/01lcvb00.msr", Companion::kLock), "/b/Outbox/01lcvb00.LCK");
    EXPECT_EQ(CompanionPath("/b/spool.d/01lcvb00", Companion::kRemoteList),
              "/b/spool.d/01lcvb00.MSR");
    EXPECT_EQ(CompanionPattern("/b/Outbox/", Companion::kPriority), "/b/Outbox/*.PRI");
    EXPECT_TRUE(HasExtensionOf("/b/spool/01lcvb00.msg", Companion::kMessage));
    EXPECT_TRUE(HasExtensionOf("01LCVB00.Msr", Companion::kRemoteList));
    for (const char* other : {"01lcvb00msg", "msg", "01lcvb00.MSGX", "01lcvb00.MSR"})
        EXPECT_FALSE(HasExtensionOf(other, Companion::kMessage)) << other;
}

TEST(MessageStore, CompanionOfANewMessageStillMeetsANameInOtherCase) {
    MailFixture f;
    f.folder.WriteFile("Outbox/01LCVB00.MSR", "stray");  // holds no name by itself
    auto message = GetFreeOutBoxFile(f.context);
    ASSERT_TRUE(message);
    ASSERT_EQ(sys::FileNameOf(message->messagePath), "01lcvb00.MSG");
    EXPECT_EQ(WriteCompanionFile(message->Companion(Companion::kRemoteListLowerCase), "<a@b>\r\n"),
              -1);
    EXPECT_EQ(f.folder.ReadFile("Outbox/01LCVB00.MSR"), "stray");
    EXPECT_EQ(WriteCompanionFile(message->Companion(Companion::kReceivingMark), kReceivingContent),
              0);
    EXPECT_EQ(RemoveFileIfPresent(message->Companion(Companion::kRemoteListLowerCase)), 0);
    EXPECT_EQ(RemoveFileIfPresent(message->Companion(Companion::kReceivingMark)), 0);
    EXPECT_EQ(RemoveFileIfPresent(message->Companion(Companion::kPriorityLowerCase)), 0);
    EXPECT_EQ(f.Files("Outbox"), (std::vector<std::string>{"01lcvb00.LCK", "01lcvb00.MSG"}));
}

// What is known of a folder may be older than the folder: a companion name
// that was taken when the folder was read and has gone since is made.
TEST(MessageStore, CompanionNameThatWentSinceTheFolderWasReadIsMade) {
    MailFixture f;
    f.folder.WriteFile("Outbox/01LCVB00.LCC", "stale");  // holds no name by itself
    auto message = GetFreeOutBoxFile(f.context);
    ASSERT_TRUE(message);
    ASSERT_EQ(sys::FileNameOf(message->messagePath), "01lcvb00.MSG");
    std::filesystem::remove(f.folder.Path("Outbox/01LCVB00.LCC"));
    EXPECT_EQ(WriteCompanionFile(message->Companion(Companion::kReceivingMark), kReceivingContent),
              0);
    EXPECT_EQ(f.folder.ReadFile("Outbox/01lcvb00.LCC"), "lcc");
}

TEST(MessageStore, RemoveFileIfPresentFindsAnyLetterCase) {
    MailFixture f;
    f.folder.WriteFile("Outbox/a.LST", "x");
    f.folder.WriteFile("Outbox/b.lst", "x");
    EXPECT_EQ(RemoveFileIfPresent(f.folder.Path("Outbox/a.LST")), 0);
    EXPECT_EQ(RemoveFileIfPresent(f.folder.Path("Outbox/b.LST")), 0);
    EXPECT_EQ(RemoveFileIfPresent(f.folder.Path("Outbox/c.LST")), 0);
    EXPECT_TRUE(f.Files("Outbox").empty());
}

TEST(OutboxRecovery, UnacknowledgedMessageGoesWithItsCompanionsAcknowledgedOneIsReleased) {
    MailFixture f;
    for (const char* name : {"00000001.MSG", "00000001.LCK", "00000001.LCC", "00000001.msr"})
        f.folder.WriteFile(std::string("Outbox/") + name, "x");
    for (const char* name : {"00000002.MSG", "00000002.LCK", "00000002.msr"})
        f.folder.WriteFile(std::string("Outbox/") + name, "x");
    f.AddAccount("carol");
    f.folder.WriteFile("users/carol/00000003.MSG", "cut sh");
    f.folder.WriteFile("users/carol/00000003.LCC", "lcc");
    f.folder.WriteFile("users/carol/00000004.MSG", "whole");
    EXPECT_EQ(RecoverStore(f.context, {}), 2);
    EXPECT_EQ(f.Files("Outbox"), (std::vector<std::string>{"00000002.MSG", "00000002.msr"}));
    EXPECT_EQ(f.Files("users/carol"), (std::vector<std::string>{"00000004.MSG"}));
}

}  // namespace
}  // namespace veltrane::mail
