// The store's recovery at start, the receiving mark every creator under a
// lock writes, the expiry of safe copies and the copy into the bad-message
// folder.
#include "server/mail/store/store_upkeep.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "common/mailbox_door.h"
#include "platform/sys/file.h"
#include "platform/sys/folder.h"
#include "platform/sys/path.h"
#include "server/mail/store/message_files.h"
#include "server/mail/store/message_save.h"
#include "server/mail/store/server_messages.h"
#include "tests/server/mail/fault_points.h"
#include "tests/server/mail/mail_fixture.h"
#include "tests/support/mailbox_step_kill.h"
#include "tests/support/sys_temp_folder.h"

namespace veltrane::mail {
namespace {

using testing::MailFixture;
using Files = std::vector<std::string>;
using Handed = std::vector<std::pair<std::string, std::string>>;

// Every kind of folder recovery looks at (a mailbox, an ETRN queue), and a
// pick-up folder it never looks at.
struct StoreFolders : MailFixture {
    StoreFolders() {
        AddAccount("carol");
        folder.MakeFolder("ETRN");
        folder.MakeFolder("ETRN/q1");
        folder.MakeFolder("pickup");
    }
};

// What a crash or a stop leaves in each store folder, and what the next start
// makes of it; a pick-up folder, whose locks are other programs', is never
// looked at.
TEST(RecoverStore, RemnantsGoHeldMessagesGoBackToTheFilterStaleLocksGo) {
    StoreFolders f;
    const Files folders = {"Outbox", "spool", "BadMsgs", "ETRN/q1", "users/carol", "pickup"};
    for (const auto& folder : folders) {
        const auto plant = [&](const char* name, const char* content) {
            f.folder.WriteFile(folder + "/" + name, content);
        };
        // Cut short while it was written: it goes with every companion.
        plant("00000001.MSG", "To: a@b\r\nSubj");
        plant("00000001.LCK", "lck");
        plant("00000001.LCC", "lcc");
        plant("00000001.msr", "<a@b>\r\n");
        // Whole, its lock left by a run that ended: the lock goes.
        plant("00000002.MSG", "To: a@b\r\n\r\nwhole\r\n");
        plant("00000002.LCK", "lck");
        plant("00000002.MSR", "<a@b>\r\n<c@d>\r\n");
        // Made, but nothing written before the crash.
        plant("00000003.MSG", "");
        plant("00000003.LCK", "lck");
        // Whole and held for the filter: back to it, still held.
        plant("00000004.MSG", "To: a@b\r\n\r\nzip\r\n");
        plant("00000004.LCK", "lck");
        plant("00000004.RVH", "Strip zips\r\n");
        // Held, its lock gone before the crash: held again.
        plant("00000005.MSG", "To: a@b\r\n\r\nzip\r\n");
        plant("00000005.rvh", "Strip zips");
        // A held mark whose message went.
        plant("00000006.RVH", "Strip zips");
    }
    Handed handed;
    EXPECT_EQ(
        RecoverStore(f.context, [&](const std::string& path,
                                    const std::string& rule) { handed.emplace_back(path, rule); }),
        10);

    Handed expected;
    for (const auto& folder : folders) {
        SCOPED_TRACE(folder);
        if (folder == "pickup") {
            EXPECT_EQ(f.Files(folder).size(), 15u);
            continue;
        }
        EXPECT_EQ(f.Files(folder),
                  (Files{"00000002.MSG", "00000002.MSR", "00000004.LCK", "00000004.MSG",
                         "00000004.RVH", "00000005.LCK", "00000005.MSG", "00000005.rvh"}));
        for (const char* name : {"00000004.MSG", "00000005.MSG"})
            expected.emplace_back(f.folder.Path(folder) + "/" + name, "Strip zips");
    }
    std::sort(handed.begin(), handed.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(handed, expected);
    EXPECT_TRUE(f.Logged("Removed unacknowledged inbound message " + f.folder.Path("Outbox") +
                         "/00000001.MSG"));
    EXPECT_TRUE(f.Logged("Removed incomplete mailbox message " + f.folder.Path("users/carol") +
                         "/00000001.MSG"));
}

// A rewrite killed before its rename leaves its temporary file beside the
// file it was to replace; the next start removes it in every folder it
// recovers, and nothing that merely looks like one.
TEST(RecoverStore, TemporaryFilesOfKilledRewritesGoAndNothingElse) {
    StoreFolders f;
    const Files recovered = {"Outbox",      "spool", "BadMsgs", "ETRN/q1",
                             "users/carol", "work",  "UID",     "config"};
    const Files alike = {"020j9gdi.REQ.~7ap4S",  "020j9gdi.REQ.~7ap4Sf9", "020j9gdi.REQ.~7ap-Sf",
                         "020j9gdi.REQ~7ap4Sfx", "020j9gdi.REQ.-7ap4Sf",  ".~7ap4Sf"};
    // Either writer: the one by path, and the one by name in a folder held
    // open (the routing record's).
    const auto killedRewrite = [&](const std::string& folder, bool inHeldFolder = false) {
        f.folder.WriteFile(folder + "/020j9gdi.REQ", "1\r\n");
        // The writer is killed while it writes: the file system refuses a
        // file past 16 bytes with SIGXFSZ.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const rlimit none{0, 0}, small{16, 16};
            (void)::setrlimit(RLIMIT_CORE, &none);
            (void)::setrlimit(RLIMIT_FSIZE, &small);
            if (inHeldFolder) {
                auto held = sys::Folder::Open(f.folder.Path(folder));
                if (held.ok()) (void)held->WriteAtomically("020j9gdi.REQ", std::string(64, '2'));
            } else {
                (void)sys::WriteFileAtomically(f.folder.Path(folder + "/020j9gdi.REQ"),
                                               std::string(64, '2'));
            }
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "not killed";
        for (const auto& name : alike) f.folder.WriteFile(folder + "/" + name, "x");
        ASSERT_EQ(f.Files(folder).size(), 2 + alike.size()) << "no temporary file left";
    };
    for (const auto& folder : recovered) killedRewrite(folder, folder == "spool");
    killedRewrite("pickup");
    // The console may be writing in the configuration as the server starts:
    // only a temporary that has stood a while is taken for a killed one.
    for (const auto& name : f.Files("config")) {
        const timespec old[2] = {{MailFixture::kStart - 3600, 0}, {MailFixture::kStart - 3600, 0}};
        if (sys::IsAtomicWriteTemporary(name)) {
            ASSERT_EQ(::utimensat(AT_FDCWD, f.folder.Path("config/" + name).c_str(), old, 0), 0);
        }
    }
    f.folder.WriteFile("config/USERS.DAT.~4kq0Zb", "being written");

    EXPECT_EQ(RecoverStore(f.context, {}), 0);
    EXPECT_EQ(f.folder.ReadFile("config/USERS.DAT.~4kq0Zb"), "being written");
    ASSERT_TRUE(sys::DeleteFile(f.folder.Path("config/USERS.DAT.~4kq0Zb")).ok());
    for (const auto& folder : recovered) {
        SCOPED_TRACE(folder);
        Files expected = alike;
        expected.push_back("020j9gdi.REQ");
        std::sort(expected.begin(), expected.end());
        Files left = f.Files(folder);
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, expected);
        EXPECT_EQ(f.folder.ReadFile(folder + "/020j9gdi.REQ"), "1\r\n");
    }
    EXPECT_EQ(f.Files("pickup").size(), 2 + alike.size());
    EXPECT_TRUE(
        f.Logged("Removed the temporary file " + f.folder.Path("Outbox") + "/020j9gdi.REQ.~"));
}

// The filter's witness of a run (a message in the work folder that holds the
// held message's path, committed with the run's messages) is kept at start
// only while the held mark of its message names it, for the repeated run to
// read; one still marked, one no mark names and one whose message is gone
// were left by a run killed before its mark named them or after it ended.
// Nothing else in the folder is touched.
TEST(RecoverStore, OnlyTheWitnessAHeldMarkNamesStaysInTheWorkFolder) {
    MailFixture f;
    f.AddAccount("alice");
    const std::string work = f.folder.Path("work") + "/";
    const auto witness = [&](const std::string& message, bool committed) {
        if (!committed) {  // as a run killed before its batch's commit leaves it
            for (const char* extension : {".MSG", ".LCK", ".LCC"})
                f.folder.WriteFile(std::string("work/0000000m") + extension, message);
            return work + "0000000m.MSG";
        }
        auto save = MessageSave::InFolder(f.context, work, true);
        EXPECT_TRUE(save && sys::WriteAll(save->fd(), message).ok() && save->Commit());
        return save->path();
    };
    const auto held = [&](const std::string& name, const std::string& named) {
        f.folder.WriteFile("users/alice/" + name + ".MSG", "Subject: held\r\n\r\nbody\r\n");
        f.folder.WriteFile("users/alice/" + name + ".LCK", "lck");
        f.folder.WriteFile("users/alice/" + name + ".RVH", "strip\r\n" + named);
        return f.folder.Path("users/alice/" + name + ".MSG");
    };
    const std::string kept = witness(f.folder.Path("users/alice/00000010.MSG"), true);
    held("00000010", kept);
    const std::string marked = witness(f.folder.Path("users/alice/00000011.MSG"), false);
    held("00000011", marked);
    const std::string unnamed = witness(held("00000012", kept), true);
    const std::string gone = witness(f.folder.Path("users/alice/00000013.MSG"), true);
    f.folder.WriteFile("users/alice/00000013.RVH", "strip\r\n" + gone);
    const Files alike = {"notes.MSG", "0000001a.TXT", "x.~abc", "USERS.DAT", "0000001b.LST"};
    for (const auto& name : alike) f.folder.WriteFile("work/" + name, "x");

    Handed handed;
    (void)RecoverStore(f.context, [&](const std::string& path, const std::string& rule) {
        handed.emplace_back(path, rule);
    });
    Files expected = alike;
    expected.push_back(std::string(sys::FileNameOf(kept)));
    std::sort(expected.begin(), expected.end());
    Files left = f.Files("work");
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, expected);
    EXPECT_EQ(handed.size(), 3u);
}

// A batch record a crash left names saves that were never let go: they go,
// wherever they are, unless the name now holds another file (a message made
// anew under it); a record that cannot be read goes alone.
TEST(RecoverStore, AStandingBatchRecordTakesBackTheSavesItNames) {
    StoreFolders f;
    const auto inode = [&](const std::string& relative) {
        struct stat st {};
        EXPECT_EQ(::stat(f.folder.Path(relative).c_str(), &st), 0);
        return std::to_string(st.st_ino);
    };
    const auto named = [&](const std::string& relative, const std::string& number) {
        std::string entry = f.folder.Path(relative);
        entry.push_back('\0');
        entry += number;
        entry.push_back('\0');
        return entry;
    };
    // Let go of their marks, not yet of their locks.
    f.folder.WriteFile("users/carol/00000011.MSG", "copy");
    f.folder.WriteFile("users/carol/00000011.LCK", "lck");
    f.folder.WriteFile("Outbox/00000012.MSG", "forward");
    f.folder.WriteFile("Outbox/00000012.msr", "<a@b>\r\n<c@d>\r\n");
    f.folder.WriteFile("Outbox/00000012.LCK", "lck");
    // Made anew under a name the record holds.
    f.folder.WriteFile("spool/00000013.MSG", "a later message");
    const std::string record =
        named("users/carol/00000011.MSG", inode("users/carol/00000011.MSG")) +
        named("Outbox/00000012.MSG", inode("Outbox/00000012.MSG")) +
        named("spool/00000013.MSG", inode("spool/00000013.MSG") + "0");
    f.folder.WriteFile("users/carol/00000011.BCR", record);
    f.folder.WriteFile("BadMsgs/00000014.BCR", std::string("cut\0sh", 6));

    EXPECT_EQ(RecoverStore(f.context, {}), 2);
    EXPECT_TRUE(f.Files("users/carol").empty());
    EXPECT_TRUE(f.Files("Outbox").empty());
    EXPECT_EQ(f.Files("spool"), Files{"00000013.MSG"});
    EXPECT_TRUE(f.Files("BadMsgs").empty());
    EXPECT_TRUE(f.Logged("Removed message " + f.folder.Path("Outbox") +
                         "/00000012.MSG of a batch cut short"));
}

// What the configuration read once cleaned in the mailboxes, the store's
// recovery cleans now.
TEST(RecoverStore, StartUpCleansTheMailboxFolders) {
    MailFixture f;
    f.AddAccount("alice");
    f.folder.WriteFile("users/alice/00000001.LCK", "");
    f.folder.WriteFile("users/alice/00000002.msg", "");
    f.folder.WriteFile("users/alice/00000003.MSG", "Subject: kept\r\n\r\nbody\r\n");
    f.folder.WriteFile("users/alice/notes.txt", "");
    EXPECT_EQ(RecoverStore(f.context, {}), 1);
    EXPECT_EQ(f.Files("users/alice"), (Files{"00000003.MSG", "notes.txt"}));
    EXPECT_TRUE(f.Logged("Removing empty message file (00000002.msg)"));
}

// The mailbox manager's move, as it copies a message into another mailbox:
// the source under its lock, the copy placed, recorded, committed, the source
// removed. It stops after the flush (and says so on ready) until go is
// written; kill names a step at which it dies.
struct Mover {
    static inline int ready = -1;
    static inline int go = -1;
    static inline std::optional<common::MailboxStep> kill;

    static bool AtStep(common::MailboxStep step) {
        if (step == common::MailboxStep::kFlushed) {
            char byte = 0;
            (void)!::write(ready, "r", 1);
            (void)!::read(go, &byte, 1);
        }
        if (kill && step == *kill) ::raise(SIGKILL);
        return false;
    }

    // Whether the message was moved; nothing happens to one that is locked.
    static bool Move(const std::string& base, const std::string& from, const std::string& name,
                     const std::string& to, const std::string& copyName) {
        auto source = common::MailboxDoor::Open(from, base);
        auto target = common::MailboxDoor::Open(to, base);
        if (!source || !target) return false;
        auto sourceLock = source->Lock(name);
        if (!sourceLock) return false;
        auto content = sys::ReadWholeFile(sys::JoinPath(from, name));
        auto placing = common::MailboxPlacing::Begin(*target, copyName);
        if (!content || !placing || !placing->Write(*content) || !placing->Flush() ||
            !placing->RecordMove(*source, name) || !placing->Commit() || !placing->FinishMove())
            return false;
        placing->Release();
        sourceLock->Release();
        return true;
    }
};

// How many message files of alice and dave hold content, and how many move
// records and receiving marks stand there.
struct PairCount {
    int copies = 0;
    int left = 0;
};
PairCount CountInPair(const MailFixture& f, const std::string& content) {
    PairCount count;
    for (const char* box : {"users/alice", "users/dave"})
        for (const auto& name : f.Files(box)) {
            if (common::HasExtensionOf(name, common::Companion::kReceivingMark) ||
                common::HasExtensionOf(name, common::Companion::kMoveRecord))
                ++count.left;
            if (common::HasExtensionOf(name, common::Companion::kMessage) &&
                f.folder.ReadFile(std::string(box) + "/" + name) == content)
                ++count.copies;
        }
    return count;
}

// Other programs work in the mailboxes while the server starts: a move into
// alice that goes on after the start-up recovery read alice (finishing, or
// killed at a step past its flush) is judged by what stands once its writer
// has ended, never by that older reading. A copy whose mark went since is
// whole and stays; a copy whose move record stands is never removed as cut
// short while its source is gone: the move is finished or undone whole, and
// the message is in exactly one of the two mailboxes.
TEST(RecoverStore, AMoveGoingOnAfterTheReadingEndsInExactlyOneMailbox) {
    using common::MailboxStep;
    const std::optional<MailboxStep> kills[] = {std::nullopt, MailboxStep::kRecorded,
                                                MailboxStep::kCommitted,
                                                MailboxStep::kSourceRemoved, MailboxStep::kDone};
    const std::string moved = "Subject: moved\r\n\r\nbody\r\n";
    for (const auto& kill : kills) {
        SCOPED_TRACE(kill ? static_cast<int>(*kill) : -1);
        MailFixture f;
        f.AddAccount("alice");
        f.AddAccount("dave");
        f.folder.WriteFile("users/dave/0000000a.MSG", moved);
        // Held for the filter in alice, under a name read before the copy's:
        // the recovery hands it back after reading alice, before it decides
        // on the copy, and there the mover goes on.
        f.folder.WriteFile("users/alice/00000001.MSG", "Subject: held\r\n\r\nzip\r\n");
        f.folder.WriteFile("users/alice/00000001.RVH", "Strip zips");
        int ready[2];
        int go[2];
        ASSERT_EQ(::pipe(ready), 0);
        ASSERT_EQ(::pipe(go), 0);
        const pid_t mover = ::fork();
        ASSERT_GE(mover, 0);
        if (mover == 0) {
            Mover::ready = ready[1];
            Mover::go = go[0];
            Mover::kill = kill;
            common::SetMailboxStepHook(&Mover::AtStep);
            ::_exit(Mover::Move(f.folder.path(), f.folder.Path("users/dave"), "0000000a.MSG",
                                f.folder.Path("users/alice"), "000003fb.MSG")
                        ? 0
                        : 1);
        }
        char byte = 0;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the mover did not reach its flush";
        int status = -1;
        (void)RecoverStore(f.context, [&](const std::string&, const std::string&) {
            if (status != -1) return;
            (void)!::write(go[1], "g", 1);
            (void)::waitpid(mover, &status, 0);
        });
        for (const int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
        ASSERT_NE(status, -1) << "the recovery did not hand back the held message";
        if (kill)
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "not killed";
        else
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the move failed";
        const PairCount count = CountInPair(f, moved);
        EXPECT_EQ(count.copies, 1);
        EXPECT_EQ(count.left, 0);
    }
}

// A move killed after its commit, before its source went, leaves the source
// under its mover's lock and the copy with the record naming the source. At
// the next start that source stays locked until the move is finished: another
// move starting meanwhile (as the server starts, between the recoveries of
// the two mailboxes) cannot take it, so the message is not made twice. Moves
// both ways, so that whichever mailbox is recovered first holds a source.
TEST(RecoverStore, ASourceStaysLockedUntilItsMoveIsFinished) {
    MailFixture f;
    f.AddAccount("alice");
    f.AddAccount("dave");
    const auto canonical = [&](const char* box) {
        return std::filesystem::canonical(f.folder.Path(box)).string();
    };
    struct Pending {
        const char* from;
        const char* to;
        std::string content;
    };
    const Pending moves[] = {{"users/alice", "users/dave", "Subject: one\r\n\r\nbody\r\n"},
                             {"users/dave", "users/alice", "Subject: two\r\n\r\nbody\r\n"}};
    for (const Pending& move : moves) {
        const std::string from = move.from;
        const std::string to = move.to;
        f.folder.WriteFile(from + "/0000000a.MSG", move.content);
        f.folder.WriteFile(from + "/0000000a.LCK", "lck");
        f.folder.WriteFile(to + "/000003e8.MSG", move.content);
        f.folder.WriteFile(to + "/000003e8.LCK", "lck");
        struct stat st;
        ASSERT_EQ(::stat(f.folder.Path(from + "/0000000a.MSG").c_str(), &st), 0);
        // As the build before wrote it: the source's absolute folder, its
        // name and its inode.
        f.folder.WriteFile(to + "/000003e8.MVR", canonical(move.from) + '\0' + "0000000a.MSG" +
                                                     '\0' + std::to_string(st.st_ino));
        // Held for the filter, read first: handed back while its mailbox is
        // recovered.
        f.folder.WriteFile(from + "/00000001.MSG", "Subject: held\r\n\r\nzip\r\n");
        f.folder.WriteFile(from + "/00000001.RVH", "Strip zips");
    }
    int handed = 0;
    (void)RecoverStore(f.context, [&](const std::string&, const std::string&) {
        // While the second mailbox is recovered, the mailbox manager moves
        // what it finds unlocked.
        if (++handed != 2) return;
        for (const Pending& move : moves)
            (void)Mover::Move(f.folder.path(), f.folder.Path(move.from), "0000000a.MSG",
                              f.folder.Path(move.to), "000003f0.MSG");
    });
    ASSERT_EQ(handed, 2);
    for (const Pending& move : moves) {
        SCOPED_TRACE(move.from);
        const PairCount count = CountInPair(f, move.content);
        EXPECT_EQ(count.copies, 1);
        EXPECT_EQ(count.left, 0);
    }
}

// The names a move record holds as the mailbox manager wrote it, NULs
// between: an earlier build's absolute form, or this build's relative one.
std::string EarlierMoveRecord(const std::string& folder, const std::string& name,
                              const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return folder + '\0' + name + '\0' + std::to_string(st.st_ino);
}
std::string MoveRecord(const std::string& relative, const std::string& name,
                       const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return common::MailboxPlacing::MoveRecordText(relative, name, st.st_size, st.st_mtim.tv_sec);
}

// A move record that names anything but a message of a mailbox folder of
// this base (another folder, one of the base's other folders, a way out of
// the mailbox folders) is kept as it is and logged once, by the start and
// the sweeps after it; the file it names keeps every byte, and its copy is
// served as any message.
TEST(RecoverStore, AMoveRecordNamingAFolderOutsideTheBaseTouchesNothing) {
    test::TempFolder outside;
    const std::string secret = outside.Path("folder/secret.txt");
    const struct {
        const char* what;
        std::function<std::string(const MailFixture&)> record;
        std::string named;  // the file it names, relative to the base ("" outside)
    } cases[] = {
        {"an absolute folder elsewhere",
         [&](const MailFixture&) {
             return EarlierMoveRecord(std::filesystem::canonical(outside.Path("folder")).string(),
                                      "secret.txt", secret);
         },
         ""},
        {"an absolute folder of the base that holds no mailbox",
         [](const MailFixture& f) {
             return EarlierMoveRecord(std::filesystem::canonical(f.folder.Path("config")).string(),
                                      "secret.txt", f.folder.Path("config/secret.txt"));
         },
         "config/secret.txt"},
        {"a folder of the base that holds no mailbox",
         [](const MailFixture& f) {
             return MoveRecord("config", "secret.txt", f.folder.Path("config/secret.txt"));
         },
         "config/secret.txt"},
        {"a way out of the mailbox folders",
         [](const MailFixture& f) {
             return MoveRecord("users/..", "secret.txt", f.folder.Path("secret.txt"));
         },
         "secret.txt"},
        {"no record at all", [](const MailFixture&) { return std::string("/x\0y"); }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MailFixture f;
        f.AddAccount("alice");
        outside.WriteFile("folder/secret.txt", "secret");
        if (!c.named.empty()) f.folder.WriteFile(c.named, "secret");
        f.folder.WriteFile("users/alice/00000777.msg", "Subject: copy\r\n\r\nbody\r\n");
        f.folder.WriteFile("users/alice/00000777.MVR", c.record(f));
        (void)RecoverStore(f.context, {});
        (void)SweepMailboxes(f.context, 0);
        (void)SweepMailboxes(f.context, 0);
        EXPECT_EQ(outside.ReadFile("folder/secret.txt"), "secret");
        if (!c.named.empty()) {
            EXPECT_EQ(f.folder.ReadFile(c.named), "secret");
        }
        EXPECT_EQ(f.Files("users/alice"), (Files{"00000777.msg", "00000777.MVR"}));
        int times = 0;
        for (const auto& line : f.log.OfflineLines())
            if (line.find("Move record kept unread") != std::string::npos &&
                line.ends_with(f.folder.Path("users/alice") + "/00000777.MVR"))
                ++times;
        EXPECT_EQ(times, 1);
        EXPECT_TRUE(
            f.Logged("Both kept: its copy " + f.folder.Path("users/alice") + "/00000777.msg"));
    }
}

// Kills a move at its commit: the copy whole, the source not yet removed.
bool KillAtCommit(common::MailboxStep step) {
    if (step == common::MailboxStep::kCommitted) ::raise(SIGKILL);
    return false;
}

// The files below a folder with their contents and times.
std::map<std::string, std::string> TreeOf(const std::string& folder) {
    std::map<std::string, std::string> tree;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        struct stat st {};
        (void)::lstat(entry.path().c_str(), &st);
        std::string seen = std::to_string(st.st_ino) + " " + std::to_string(st.st_mtim.tv_nsec);
        if (entry.is_regular_file()) seen += " " + *sys::ReadWholeFile(entry.path().string());
        tree[entry.path().string()] = seen;
    }
    return tree;
}

// A base copied (cp -a, as an administrator moves it to a new disk) while a
// move in it is interrupted, the copy committed and its source not yet
// removed; the copy of the base is started, then the original: each
// finishes its own move, holding the message once, and the copy's start
// leaves every file of the original as it was.
TEST(RecoverStore, ACopiedBaseFinishesItsOwnInterruptedMoveAndLeavesTheOriginalAlone) {
    const std::string moved = "Subject: moved\r\n\r\nbody\r\n";
    MailFixture original;
    original.AddAccount("alice");
    original.AddAccount("dave");
    original.folder.WriteFile("users/dave/0000000a.MSG", moved);
    const pid_t mover = ::fork();
    ASSERT_GE(mover, 0);
    if (mover == 0) {
        common::SetMailboxStepHook(&KillAtCommit);
        (void)Mover::Move(original.folder.path(), original.folder.Path("users/dave"),
                          "0000000a.MSG", original.folder.Path("users/alice"), "000003e8.MSG");
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(mover, &status, 0), mover);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the move was not killed";
    ASSERT_EQ(CountInPair(original, moved).copies, 2);

    MailFixture copied;
    copied.AddAccount("alice");
    copied.AddAccount("dave");
    const pid_t cp = ::fork();
    ASSERT_GE(cp, 0);
    if (cp == 0) {
        ::execlp("cp", "cp", "-a", (original.folder.path() + "/.").c_str(),
                 copied.folder.path().c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_EQ(::waitpid(cp, &status, 0), cp);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "cp -a failed";

    const auto before = TreeOf(original.folder.path());
    (void)RecoverStore(copied.context, {});
    EXPECT_EQ(TreeOf(original.folder.path()), before);
    const PairCount inCopy = CountInPair(copied, moved);
    EXPECT_EQ(inCopy.copies, 1);
    EXPECT_EQ(inCopy.left, 0);

    (void)RecoverStore(original.context, {});
    const PairCount inOriginal = CountInPair(original, moved);
    EXPECT_EQ(inOriginal.copies, 1);
    EXPECT_EQ(inOriginal.left, 0);
    EXPECT_EQ(CountInPair(copied, moved).copies, 1);
}

// Every message made under a lock carries its receiving mark from the moment
// it is made, whoever makes it, until its commit: a crash while it is
// written (recovery runs on what it left) leaves nothing to be taken for a
// whole message. A message made without a lock has no mark.
TEST(MessageSave, EveryCreatorUnderALockMarksTheMessageUntilItIsWhole) {
    MailFixture f;
    f.AddAccount("carol");
    f.folder.MakeFolder("ETRN");
    f.folder.MakeFolder("ETRN/q1");
    const auto carol = *f.state.users->FindUser("carol");
    struct Case {
        const char* folder;
        std::function<std::optional<MessageSave>()> make;
        bool locked;
    };
    const Case cases[] = {
        {"Outbox", [&] { return MessageSave::InOutbox(f.context); }, true},
        {"spool", [&] { return MessageSave::InSpool(f.context, -1); }, true},
        {"users/carol", [&] { return MessageSave::InMailbox(f.context, carol); }, true},
        {"users/carol", [&] { return WriteMailboxMessageHeader(f.context, carol, "A notice", 0); },
         true},
        {"ETRN/q1",
         [&] { return MessageSave::InFolder(f.context, f.folder.Path("ETRN/q1") + "/", true); },
         true},
        {"Safe", [&] { return MessageSave::InSafe(f.context); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        // A crash: the process that writes ends in the middle, and with it
        // every lock it held.
        const pid_t writer = ::fork();
        if (writer == 0) {
            auto save = c.make();
            const bool written = save && sys::WriteAll(save->fd(), "Subject: half").ok();
            ::_exit(written ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(writer, &status, 0), writer);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_EQ(f.Files(c.folder).size(), c.locked ? 3u : 1u);
        EXPECT_EQ(RecoverStore(f.context, {}), c.locked ? 1 : 0);
        EXPECT_EQ(f.Files(c.folder).size(), c.locked ? 0u : 1u);
        for (const std::string& left : f.Files(c.folder))
            ASSERT_TRUE(sys::DeleteFile(f.folder.Path(std::string(c.folder) + "/" + left)).ok());
        // A commit: nothing but the message is left.
        auto save = c.make();
        ASSERT_TRUE(save);
        ASSERT_TRUE(sys::WriteAll(save->fd(), "Subject: whole").ok());
        const std::string stem(sys::FileNameOf(save->path()).substr(0, 8));
        const Files whileWritten = c.locked ? Files{stem + ".LCC", stem + ".LCK", stem + ".MSG"}
                                            : Files{stem + ".MSG"};
        EXPECT_EQ(f.Files(c.folder), whileWritten);
        ASSERT_TRUE(save->Commit());
        EXPECT_EQ(f.Files(c.folder), Files{stem + ".MSG"});
        ASSERT_TRUE(sys::DeleteFile(save->path()).ok());
    }
}

// A mailbox lock is stale only when nobody holds it: the start-up recovery
// and the pass over the mailboxes while the server runs leave a live
// writer's message alone, and recover what a writer that died left.
TEST(SweepMailboxes, ALockNobodyHoldsIsStaleAndALiveOneIsNeverTaken) {
    MailFixture f;
    f.AddAccount("carol");
    const auto carol = *f.state.users->FindUser("carol");
    // A delivery still being written here, and a mailbox manager holding a
    // whole message: both live.
    auto live = MessageSave::InMailbox(f.context, carol);
    ASSERT_TRUE(live);
    f.folder.WriteFile("users/carol/0000held.MSG", "Subject: held");
    auto door = common::MailboxDoor::Open(f.folder.Path("users/carol"));
    ASSERT_TRUE(door.ok());
    auto held = door->Lock("0000held.MSG");
    ASSERT_TRUE(held.ok());
    // Left by writers that died: a delivery cut short, and a lock over a
    // whole message.
    const pid_t writer = ::fork();
    if (writer == 0) {
        auto save = MessageSave::InMailbox(f.context, carol);
        ::_exit(save && sys::WriteAll(save->fd(), "Subject: half").ok() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    f.folder.WriteFile("users/carol/0000dead.MSG", "Subject: whole");
    f.folder.WriteFile("users/carol/0000dead.LCK", "lck");
    ASSERT_EQ(f.Files("users/carol").size(), 3u + 2u + 3u + 2u);

    EXPECT_EQ(SweepMailboxes(f.context, common::kStaleTemporarySeconds), 2);
    EXPECT_EQ(f.Files("users/carol").size(), 3u + 2u + 1u);
    EXPECT_EQ(f.folder.ReadFile("users/carol/0000dead.MSG"), "Subject: whole");
    EXPECT_EQ(RecoverStore(f.context, {}), 0);
    EXPECT_EQ(f.Files("users/carol").size(), 6u);
    ASSERT_TRUE(live->Commit());
    held->Release();
    EXPECT_EQ(f.Files("users/carol").size(), 3u);
}

// One rule judges a mailbox lock at start and in the sweep: a lock a live
// writer holds stays whatever its age, and one nobody holds is stale
// whatever its age, its whole message served again.
TEST(SweepMailboxes, StartAndSweepJudgeALockByOneRule) {
    const struct {
        bool held;
        std::int64_t age;
    } locks[] = {{true, 0}, {true, 7200}, {false, 0}, {false, 7200}};
    for (const bool atStart : {true, false}) {
        for (const auto& c : locks) {
            const std::string trace = std::string(atStart ? "at start" : "in the sweep") +
                                      (c.held ? ", held" : ", nobody holds it") + ", age " +
                                      std::to_string(c.age);
            MailFixture f;
            f.AddAccount("carol");
            const std::string box = "users/carol/";
            f.folder.WriteFile(box + "0000abcd.MSG", "Subject: whole");
            auto door = common::MailboxDoor::Open(f.folder.Path(box));
            ASSERT_TRUE(door.ok());
            std::optional<common::MailboxLock> held;
            if (c.held) {
                auto lock = door->Lock("0000abcd.MSG");
                ASSERT_TRUE(lock.ok()) << trace;
                held.emplace(std::move(*lock));
            } else {
                f.folder.WriteFile(box + "0000abcd.LCK", "lck");
            }
            const timespec then{::time(nullptr) - c.age, 0};
            const timespec times[2] = {then, then};
            ASSERT_EQ(::utimensat(AT_FDCWD, f.folder.Path(box + "0000abcd.LCK").c_str(), times, 0),
                      0);
            if (atStart)
                (void)RecoverStore(f.context, {});
            else
                (void)SweepMailboxes(f.context, common::kStaleTemporarySeconds);
            EXPECT_EQ(f.folder.Exists(box + "0000abcd.LCK"), c.held) << trace;
            EXPECT_EQ(f.folder.ReadFile(box + "0000abcd.MSG"), "Subject: whole") << trace;
        }
    }
}

// A delivery into a mailbox passes the mailbox door's steps: killed at any
// of them, the next start serves the message once, whole, when the kill came
// after its commit (the moment delivery answers for it), and otherwise not
// at all; never a part of it. Without a kill it is served once.
TEST(MessageSave, ADeliveryKilledAtAnyStepIsServedOnceOrNotAtAll) {
    using common::MailboxStep;
    const std::string body = "Subject: once\r\n\r\n" + std::string(100000, 'd') + "\r\n";
    const std::optional<MailboxStep> steps[] = {
        MailboxStep::kLocked,  MailboxStep::kMarked,    MailboxStep::kMade, MailboxStep::kWritten,
        MailboxStep::kFlushed, MailboxStep::kCommitted, std::nullopt,
    };
    for (const auto& step : steps) {
        const std::string trace = step ? "killed at " + std::to_string(static_cast<int>(*step))
                                       : std::string("not killed");
        MailFixture f;
        f.AddAccount("carol");
        const auto carol = *f.state.users->FindUser("carol");
        const auto deliver = [&] {
            auto save = MessageSave::InMailbox(f.context, carol);
            if (save && sys::WriteAll(save->fd(), body).ok()) (void)save->Commit();
        };
        if (step)
            ASSERT_TRUE(test::KilledAt(*step, deliver)) << trace;
        else
            deliver();
        (void)RecoverStore(f.context, {});
        auto door = common::MailboxDoor::Open(f.folder.Path("users/carol"));
        ASSERT_TRUE(door.ok());
        auto served = door->List(common::MailboxDoor::Detail::kWithIds);
        ASSERT_TRUE(served.ok());
        const bool once = !step || *step == MailboxStep::kCommitted;
        ASSERT_EQ(served->size(), once ? 1u : 0u) << trace;
        EXPECT_EQ(f.Files("users/carol").size(), served->size()) << trace;
        if (once) {
            EXPECT_FALSE(served->front().locked) << trace;
            EXPECT_EQ(f.folder.ReadFile("users/carol/" + served->front().name), body) << trace;
        }
    }
}

// A mailbox is recovered by one recovery at start and in the sweep: what
// writers that died left (their locks old enough for the sweep) ends the
// same way whichever runs. An empty message under a dead writer's lock was
// made before anything was written to it and goes; a whole one is served
// again; one cut short goes; a read mark without its message goes.
TEST(RecoverStore, StartAndSweepRecoverAMailboxAlike) {
    for (const bool atStart : {true, false}) {
        SCOPED_TRACE(atStart ? "at start" : "in the sweep");
        MailFixture f;
        f.AddAccount("carol");
        const std::string box = "users/carol/";
        const std::pair<const char*, const char*> planted[] = {
            {"00000001.MSG", ""},
            {"00000001.LCK", "lck"},
            {"00000002.MSG", "Subject: whole\r\n\r\nbody\r\n"},
            {"00000002.LCK", "lck"},
            {"00000003.MSG", "Subj"},
            {"00000003.LCK", "lck"},
            {"00000003.LCC", "lcc"},
            {"00000004.LST", "lst"},
        };
        const timespec twoMinutesAgo{::time(nullptr) - 120, 0};
        const timespec times[2] = {twoMinutesAgo, twoMinutesAgo};
        for (const auto& [name, content] : planted) {
            f.folder.WriteFile(box + name, content);
            ASSERT_EQ(::utimensat(AT_FDCWD, f.folder.Path(box + name).c_str(), times, 0), 0);
        }
        if (atStart)
            (void)RecoverStore(f.context, {});
        else
            (void)SweepMailboxes(f.context, common::kStaleTemporarySeconds);
        EXPECT_EQ(f.Files("users/carol"), Files{"00000002.MSG"});
    }
}

// The temporaries of the mailbox door's writers (a move record, a welcome
// message written whole before their rename, a lock made under a temporary
// name before it is linked to its own) that a dead writer left go
// while the server runs, once they are a minute old and their lock is held
// by nobody; a younger one, one under a live writer's lock, and another
// program's temporary stay.
TEST(SweepMailboxes, TheDoorsTemporariesAMinuteOldGo) {
    MailFixture f;
    f.AddAccount("carol");
    const std::string box = "users/carol/";
    const struct {
        const char* name;
        bool old;
        bool gone;
    } cases[] = {
        {"0000abcd.MVR.~Ab12Cd", true, true},  {"0000abce.mvr.~Ab12Ce", true, true},
        {"welcome.msg.~Qw56Rt", true, true},   {"0000abcf.MVR.~Xy34Ef", false, false},
        {"0000held.MVR.~Lk09Mn", true, false}, {"notes.txt.~Zz12Yy", true, false},
        {"0000abd0.LCK.~Tm01Pq", true, true},  {"0000held.LCK.~Tm02Pq", true, false},
    };
    const timespec minuteAgo{::time(nullptr) - 61, 0};
    const timespec times[2] = {minuteAgo, minuteAgo};
    for (const auto& c : cases) {
        f.folder.WriteFile(box + c.name, "partial");
        if (c.old) {
            ASSERT_EQ(::utimensat(AT_FDCWD, f.folder.Path(box + c.name).c_str(), times, 0), 0);
        }
    }
    auto door = common::MailboxDoor::Open(f.folder.Path(box));
    ASSERT_TRUE(door.ok());
    auto held = door->Lock("0000held.MSG");
    ASSERT_TRUE(held.ok());
    for (int sweep = 0; sweep < 2; ++sweep)
        (void)SweepMailboxes(f.context, common::kStaleTemporarySeconds);
    for (const auto& c : cases) EXPECT_EQ(f.folder.Exists(box + c.name), !c.gone) << c.name;
}

// A delivery never takes a name whose read mark, receiving mark or move
// record still stands: the new message would start out read, or be taken
// for one cut short.
TEST(MessageSave, AMailboxNameWithStandingMarksIsPassedOver) {
    MailFixture f;
    f.AddAccount("carol");
    const auto carol = *f.state.users->FindUser("carol");
    const auto first = static_cast<std::uint32_t>(MailFixture::kStart * 1000);
    f.folder.WriteFile("users/carol/" + MessageFileName(first) + ".LST", "lst");
    f.folder.WriteFile("users/carol/" + MessageFileName(first + 1) + ".lcc", "lcc");
    f.folder.WriteFile("users/carol/" + MessageFileName(first + 2) + ".MVR", "x");
    auto save = MessageSave::InMailbox(f.context, carol);
    ASSERT_TRUE(save);
    EXPECT_EQ(std::string(sys::FileNameOf(save->path())), MessageFileName(first + 3) + ".MSG");
    ASSERT_TRUE(save->Commit());
}

TEST(CleanSafeFolder, SafeCopiesOlderThanTheirLifetimeAreRemoved) {
    MailFixture f;
    f.state.safeFileTTL = 14;
    struct Case {
        int days_later;
        bool removed;
    };
    for (Case c : {Case{13, false}, Case{15, true}}) {
        SCOPED_TRACE(c.days_later);
        f.folder.WriteFile("Safe/copy.MSG", "x");
        f.folder.WriteFile("Safe/copy.txt", "x");
        f.clock.SetNow(::time(nullptr) + c.days_later * 86400);
        CleanSafeFolder(f.context);
        EXPECT_EQ(f.folder.Exists("Safe/copy.MSG"), !c.removed);
        EXPECT_TRUE(f.folder.Exists("Safe/copy.txt"));  // only message copies are touched
        EXPECT_EQ(
            f.Logged("Removed expired safe file " + f.state.folders[engine::kSafeDir] + "copy.MSG"),
            c.removed);
        EXPECT_TRUE(f.Logged("Completed safe directory cleanup"));
    }
}

TEST(CleanSafeFolder, EmptySafeFolderSaysSo) {
    MailFixture f;
    CleanSafeFolder(f.context);
    const auto seen = f.log.OfflineLines();
    const auto at = [&](const std::string& text) {
        return std::find_if(
                   seen.begin(), seen.end(),
                   [&](const std::string& l) { return l.find(text) != std::string::npos; }) -
               seen.begin();
    };
    EXPECT_LT(at("Scanning safe directory for outdated files"),
              at("No files have expired in safe directory"));
    EXPECT_LT(at("No files have expired in safe directory"),
              at("Completed safe directory cleanup"));
    EXPECT_LT(at("Completed safe directory cleanup"), static_cast<long>(seen.size()));
}

// The copy into the bad-message folder is whole or none: a source that
// cannot be read, a folder that is gone, a commit that fails each leave the
// folder as it was, and the caller keeps its original.
TEST(CopyToBadMessages, WholeOrNone) {
    struct Case {
        const char* name;
        bool readable;
        bool folderThere;
        testing::StopPoint failing;
        bool whole;
    };
    const Case cases[] = {
        {"whole", true, true, FaultPoint::kNone, true},
        {"read error", false, true, FaultPoint::kNone, false},
        {"folder gone", true, false, FaultPoint::kNone, false},
        {"data flush fails", true, true, common::MailboxStep::kFlushData, false},
        {"folder flush fails", true, true, common::MailboxStep::kFlushFolder, false},
    };
    const std::string original = "Subject: bad\r\n\r\nbody\r\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MailFixture f;
        f.folder.WriteFile("m.msg", original);
        const int fd = ::open(f.folder.Path("m.msg").c_str(), c.readable ? O_RDONLY : O_WRONLY);
        ASSERT_GE(fd, 0);
        (void)::lseek(fd, 5, SEEK_SET);
        if (!c.folderThere) std::filesystem::remove_all(f.folder.Path("BadMsgs"));
        testing::FailAtFaultPoint(c.failing);
        EXPECT_EQ(CopyToBadMessages(f.context, fd), c.whole);
        testing::FailAtFaultPoint(FaultPoint::kNone);
        EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 0);
        ::close(fd);
        const Files bad = f.Files("BadMsgs");
        if (c.whole) {
            ASSERT_EQ(bad.size(), 1u);
            EXPECT_EQ(f.folder.ReadFile("BadMsgs/" + bad[0]), original);
        } else {
            EXPECT_TRUE(bad.empty());
        }
        EXPECT_EQ(f.folder.ReadFile("m.msg"), original);
    }
}

}  // namespace
}  // namespace veltrane::mail
