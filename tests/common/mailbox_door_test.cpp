#include "common/mailbox_door.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/mailbox_step_kill.h"
#include "tests/support/sys_temp_folder.h"

namespace veltrane::common {
namespace {

std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Names holding pattern characters are names like any other: removing one
// takes that file and its read mark, never a file the pattern would match.
TEST(MailboxDoor, ExpungeTakesExactlyTheNamedMessage) {
    struct {
        const char* expunged;
        bool readMarkListed;
        std::vector<std::string> left;
    } cases[] = {
        {"x*.MSG", true, {"x?.MSG", "xa.LST", "xa.MSG", "xb.MSG"}},
        {"x?.MSG", false, {"x*.LST", "x*.MSG", "xa.LST", "xa.MSG", "xb.MSG"}},
        {"xa.MSG", true, {"x*.LST", "x*.MSG", "x?.MSG", "xb.MSG"}},
    };
    for (const auto& c : cases) {
        test::TempFolder box;
        for (const char* name : {"x*.MSG", "x*.LST", "x?.MSG", "xa.MSG", "xa.lst", "xb.MSG"})
            box.WriteFile(name, "m");
        auto door = MailboxDoor::Open(box.path());
        ASSERT_TRUE(door.ok());
        ASSERT_TRUE(door->Expunge(c.expunged, c.readMarkListed).ok()) << c.expunged;
        std::vector<std::string> left = c.left;
        for (std::string& name : left)
            if (name == "xa.LST") name = "xa.lst";  // a mark keeps its writer's spelling
        std::sort(left.begin(), left.end());
        EXPECT_EQ(Entries(box.path()), left) << c.expunged;
        // A name already gone is reported, not looked for under another case.
        EXPECT_FALSE(door->Expunge(c.expunged, false).ok());
    }
}

// A message is removed by the names its maker or a listing gave, exactly: a
// name not there is passed over, and a file spelled otherwise is not it.
TEST(MailboxDoor, AMessageIsRemovedByItsExactNamesOnly) {
    test::TempFolder box;
    for (const char* name : {"0000ABCD.MSG", "0000ABCD.LCK", "0000abcd.msg", "0000abcd.lst"})
        box.WriteFile(name, "m");
    auto folder = sys::Folder::Open(box.path());
    ASSERT_TRUE(folder.ok());
    RemoveMessageWithCompanions(*folder, {"0000ABCD.MSG", "0000ABCD.LCK", "0000ABCD.LST",
                                          "0000ABCD.LCC", "0000ABCD.PRI"});
    EXPECT_EQ(Entries(box.path()), (std::vector<std::string>{"0000abcd.lst", "0000abcd.msg"}));
}

TEST(MailboxDoor, ListsLocksAndReadMarksAndWritesTheStoreSpelling) {
    test::TempFolder box;
    box.WriteFile("a.MSG", "hello");
    box.WriteFile("b.msg", "hi");
    box.WriteFile("b.lck", "lck");
    box.WriteFile("c.MSG", "");
    box.WriteFile("c.Lst", "lst");
    box.WriteFile("notes.txt", "x");
    box.MakeFolder("d.MSG");
    auto door = MailboxDoor::Open(box.path());
    ASSERT_TRUE(door.ok());
    auto listed = door->List(MailboxDoor::Detail::kWithIds);
    ASSERT_TRUE(listed.ok());
    ASSERT_EQ(listed->size(), 3u);
    for (const MailboxMessage& m : *listed) {
        EXPECT_EQ(m.locked, m.name == "b.msg") << m.name;
        EXPECT_EQ(m.readMark, m.name == "c.MSG") << m.name;
        // An empty message gets no unique id; the others end with their stem.
        EXPECT_EQ(m.uniqueId.empty(), m.size == 0) << m.name;
    }

    ASSERT_TRUE(door->MarkRead("a.MSG").ok());
    EXPECT_EQ(box.ReadFile("a.LST"), "lst");
    {
        auto lock = door->Lock("a.MSG");
        ASSERT_TRUE(lock.ok());
        EXPECT_EQ(box.ReadFile("a.LCK"), "lck");
        EXPECT_EQ(door->Lock("A.msg").error().code, EEXIST);
        EXPECT_TRUE(door->IsLocked("a.MSG"));
    }
    EXPECT_FALSE(door->IsLocked("a.MSG"));

    ASSERT_TRUE(door->PlaceWelcome("To: x\r\n").ok());
    EXPECT_EQ(box.ReadFile("welcome.msg"), "To: x\r\n");
    EXPECT_FALSE(box.Exists("welcome.lck"));
}

// A read mark or a welcome message that is a further name of a file outside
// the mailbox is never written through: the outside file keeps its content.
TEST(MailboxDoor, NothingIsTruncatedThroughASecondName) {
    test::TempFolder base;
    base.WriteFile("outside/mark.txt", "keep");
    base.WriteFile("outside/welcome.txt", "keep too");
    base.WriteFile("box/a.MSG", "hello");
    base.WriteFile("box/b.MSG", "hello");
    ASSERT_EQ(::link(base.Path("outside/mark.txt").c_str(), base.Path("box/a.LST").c_str()), 0);
    ASSERT_EQ(
        ::link(base.Path("outside/welcome.txt").c_str(), base.Path("box/welcome.msg").c_str()), 0);
    auto door = MailboxDoor::Open(base.Path("box"));
    ASSERT_TRUE(door.ok());

    EXPECT_EQ(door->MarkRead("a.MSG").error().code, EMLINK);
    EXPECT_FALSE(door->PlaceWelcome("To: x\r\n").ok());
    EXPECT_EQ(base.ReadFile("outside/mark.txt"), "keep");
    EXPECT_EQ(base.ReadFile("outside/welcome.txt"), "keep too");
    // The refused welcome leaves neither its lock nor its mark.
    EXPECT_EQ(Entries(base.Path("box")),
              (std::vector<std::string>{"a.LST", "a.MSG", "b.MSG", "welcome.msg"}));

    // An ordinary mark beside them is written.
    ASSERT_TRUE(door->MarkRead("b.MSG").ok());
    EXPECT_EQ(base.ReadFile("box/b.LST"), "lst");
}

TEST(MailboxDoor, AWelcomeLockThatStandsBelongsToAnotherWriter) {
    test::TempFolder box;
    box.WriteFile("welcome.lck", "lck");
    auto door = MailboxDoor::Open(box.path());
    ASSERT_TRUE(door.ok());
    auto placed = door->PlaceWelcome("To: x\r\n");
    ASSERT_FALSE(placed.ok());
    EXPECT_EQ(placed.error().code, EEXIST);
    EXPECT_EQ(Entries(box.path()), (std::vector<std::string>{"welcome.lck"}));
}

// What a writer does between the recovery's reading of the folder and its
// decision. The recovery acts on what stands when it decides, never on the
// reading alone: a writer that ended meanwhile keeps its message, and a
// live writer's lock the reading did not show (it was made as the reading
// passed its place) still counts.
struct WriterMeanwhile {
    const MailboxDoor* door = nullptr;
    std::optional<MailboxLock>* lock = nullptr;
    bool commit = false;  // the mark goes, then the lock; else the lock is taken
};
WriterMeanwhile meanwhile;

bool ActMeanwhile(MailboxStep step) {
    if (step != MailboxStep::kRecoveryRead || !meanwhile.door) return false;
    if (meanwhile.commit) {
        std::filesystem::remove(meanwhile.door->path() + "/m.LCC");
        meanwhile.lock->reset();
    } else if (auto taken = meanwhile.door->Lock("m.MSG"); taken.ok()) {
        meanwhile.lock->emplace(std::move(*taken));
    }
    meanwhile.door = nullptr;
    return false;
}

TEST(MailboxDoor, ARecoveryActsOnWhatStandsWhenItDecides) {
    struct {
        bool commit;
        std::vector<std::string> left;
    } cases[] = {
        {true, {"m.MSG"}},
        {false, {"m.LCC", "m.LCK", "m.MSG"}},
    };
    for (const auto& c : cases) {
        test::TempFolder box;
        box.WriteFile("m.MSG", "whole");
        box.WriteFile("m.LCC", "");
        auto door = MailboxDoor::Open(box.path());
        ASSERT_TRUE(door.ok());
        std::optional<MailboxLock> lock;
        if (c.commit) {
            auto taken = door->Lock("m.MSG");
            ASSERT_TRUE(taken.ok());
            lock.emplace(std::move(*taken));
        }
        meanwhile = {&*door, &lock, c.commit};
        SetMailboxStepHook(&ActMeanwhile);
        const MailboxRecovery done = RecoverMailbox(*door, 0);
        SetMailboxStepHook(nullptr);
        EXPECT_EQ(done.removed, 0) << c.commit;
        EXPECT_EQ(Entries(box.path()), c.left) << c.commit;
    }
}

using test::KilledAt;

// A welcome placing killed at each step, into an empty mailbox and over an
// older welcome: its lock, which nobody holds any more, does not stop the
// recovery, and afterwards the older welcome or the new one is there whole,
// never neither, never empty or cut short, and no temporary is left.
TEST(MailboxDoor, AWelcomeKilledAtAnyStepLeavesTheOldOrTheNewOneWhole) {
    const std::string welcome(70000, 'w');
    const std::string older = "To: x\r\n\r\nthe older welcome\r\n";
    for (const bool replacing : {false, true}) {
        for (const MailboxStep step :
             {MailboxStep::kLocked, MailboxStep::kMade, MailboxStep::kWritten,
              MailboxStep::kFlushed, MailboxStep::kCommitted}) {
            const std::string which =
                std::to_string(static_cast<int>(step)) + (replacing ? " over an older one" : "");
            test::TempFolder box;
            if (replacing) box.WriteFile("welcome.msg", older);
            ASSERT_TRUE(KilledAt(step, [&] {
                auto door = MailboxDoor::Open(box.path());
                if (door) (void)door->PlaceWelcome(welcome);
            })) << which;
            auto door = MailboxDoor::Open(box.path());
            ASSERT_TRUE(door.ok());
            EXPECT_TRUE(box.Exists("welcome.lck")) << which;
            EXPECT_EQ(door->LockHolderOf("welcome.msg"), LockHolder::kNobody) << which;
            (void)RecoverMailbox(*door, 0);
            if (step == MailboxStep::kCommitted || replacing)
                EXPECT_EQ(Entries(box.path()), (std::vector<std::string>{"welcome.msg"})) << which;
            else
                EXPECT_EQ(Entries(box.path()), (std::vector<std::string>{})) << which;
            if (box.Exists("welcome.msg")) {
                EXPECT_EQ(box.ReadFile("welcome.msg"),
                          step == MailboxStep::kCommitted ? welcome : older)
                    << which;
            }
        }
    }
}

// A move of an empty message killed once its copy is committed: the
// recovery finishes the move, and the empty copy is the message now, never
// taken for the remnant of a writer that made its file before its mark.
TEST(MailboxDoor, AMovedEmptyMessageIsFinishedNeverTakenForARemnant) {
    for (const MailboxStep step : {MailboxStep::kCommitted, MailboxStep::kSourceRemoved}) {
        test::TempFolder base;
        base.WriteFile("users/from/a.MSG", "");
        base.MakeFolder("users/to");
        ASSERT_TRUE(KilledAt(step, [&] {
            auto from = MailboxDoor::Open(base.Path("users/from"), base.path());
            auto to = MailboxDoor::Open(base.Path("users/to"), base.path());
            if (!from || !to) return;
            auto source = from->Lock("a.MSG");
            auto placing = MailboxPlacing::Begin(*to, "b.msg");
            if (!source || !placing || !placing->RecordMove(*from, "a.MSG") ||
                !placing->Commit())
                return;
            (void)placing->FinishMove();
        })) << static_cast<int>(step);
        auto to = MailboxDoor::Open(base.Path("users/to"), base.path());
        auto from = MailboxDoor::Open(base.Path("users/from"), base.path());
        ASSERT_TRUE(to.ok() && from.ok());
        (void)RecoverMailbox(*to, 0);
        (void)RecoverMailbox(*from, 0);
        EXPECT_EQ(Entries(base.Path("users/to")), (std::vector<std::string>{"b.msg"}))
            << static_cast<int>(step);
        EXPECT_EQ(Entries(base.Path("users/from")), (std::vector<std::string>{}))
            << static_cast<int>(step);
    }
}

// A move records its source relative to the base, and only a source in a
// mailbox folder of the base: from any other folder, or through a door that
// knows no base, nothing is recorded and the copy is taken back.
TEST(MailboxDoor, AMoveIsRecordedOnlyFromAMailboxFolderOfItsBase) {
    test::TempFolder base;
    test::TempFolder outside;
    base.MakeFolder("users/to");
    for (const char* folder : {"users/from", "DOMAIN/d.org/from", "config", "users"})
        base.WriteFile(std::string(folder) + "/a.MSG", "moved");
    outside.WriteFile("users/from/a.MSG", "moved");
    const struct {
        std::string source;
        std::string base;    // the target door's
        std::string record;  // the source's folder as recorded; empty: none
    } cases[] = {
        {base.Path("users/from"), base.path(), "users/from"},
        {base.Path("DOMAIN/d.org/from"), base.path(), "DOMAIN/d.org/from"},
        {base.Path("config"), base.path(), ""},
        {base.Path("users"), base.path(), ""},
        {outside.Path("users/from"), base.path(), ""},
        {base.Path("users/from"), "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source + " in " + c.base);
        auto from = MailboxDoor::Open(c.source, c.base);
        auto to = MailboxDoor::Open(base.Path("users/to"), c.base);
        ASSERT_TRUE(from.ok() && to.ok());
        struct stat st {};
        ASSERT_EQ(::stat((c.source + "/a.MSG").c_str(), &st), 0);
        {
            auto placing = MailboxPlacing::Begin(*to, "b.msg");
            ASSERT_TRUE(placing.ok());
            ASSERT_TRUE(placing->Write("moved").ok());
            EXPECT_EQ(placing->RecordMove(*from, "a.MSG").ok(), !c.record.empty());
            if (!c.record.empty()) {
                EXPECT_EQ(base.ReadFile("users/to/b.MVR"),
                          MailboxPlacing::MoveRecordText(c.record, "a.MSG", st.st_size,
                                                         st.st_mtim.tv_sec));
            }
        }
        EXPECT_TRUE(Entries(base.Path("users/to")).empty());
    }
}

// What a lock made under a temporary name looks like just before it is
// named: the name is not there yet, and the temporary is held already.
struct LockNamingSeen {
    std::string folder;
    int looks = 0;
    bool nameStood = false;
    bool temporaryUnheld = false;
};
LockNamingSeen namingSeen;

bool LookWhileNaming(MailboxStep step) {
    if (step != MailboxStep::kLockNaming) return false;
    ++namingSeen.looks;
    for (const std::string& name : Entries(namingSeen.folder)) {
        if (name == "m.LCK") namingSeen.nameStood = true;
        const int fd = ::open((namingSeen.folder + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) == 0) namingSeen.temporaryUnheld = true;
        if (fd >= 0) ::close(fd);
    }
    return false;
}

// Where the file system makes no unnamed files, a lock is made under a
// temporary name, held, filled and then linked to its name: no look ever
// finds it unheld, the temporary is gone once the lock is made, and a name
// that stands is refused without a temporary left behind.
TEST(MailboxDoor, ALockMadeWithoutUnnamedFilesIsHeldBeforeItIsNamed) {
    test::TempFolder box;
    auto door = MailboxDoor::Open(box.path());
    ASSERT_TRUE(door.ok());
    namingSeen = LockNamingSeen{box.path()};
    MakeLocksWithoutUnnamedFiles(true);
    SetMailboxStepHook(LookWhileNaming);
    {
        auto lock = door->Lock("m.MSG");
        ASSERT_TRUE(lock.ok());
        EXPECT_EQ(Entries(box.path()), std::vector<std::string>{"m.LCK"});
        EXPECT_EQ(box.ReadFile("m.LCK"), "lck");
        EXPECT_EQ(door->LockHolderOf("m.MSG"), LockHolder::kWriter);
        SetMailboxStepHook(nullptr);
        auto again = MakeHeldLock(door->folder().fd(), "m.LCK");
        ASSERT_FALSE(again.ok());
        EXPECT_EQ(again.error().code, EEXIST);
        EXPECT_EQ(Entries(box.path()), std::vector<std::string>{"m.LCK"});
    }
    MakeLocksWithoutUnnamedFiles(false);
    EXPECT_EQ(namingSeen.looks, 1);
    EXPECT_FALSE(namingSeen.nameStood);
    EXPECT_FALSE(namingSeen.temporaryUnheld);
    EXPECT_TRUE(Entries(box.path()).empty());
}

}  // namespace
}  // namespace veltrane::common
