// The header router and the spool, pick-up and outbox passes.
#include "server/mail/route/spool_routing.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "common/des.h"
#include "platform/sys/file.h"
#include "server/mail/store/routing_record.h"
#include "server/mail/store/store_upkeep.h"
#include "tests/server/mail/fault_points.h"
#include "tests/server/mail/mail_fixture.h"

namespace veltrane::mail {
namespace {

struct SpoolRoutingTest : testing::MailFixture, ::testing::Test {
    SpoolRouting routing{context};
    SpoolRoutingTest() {
        state.parseTo.Write([](auto& l) { l = {"TO:", "CC:"}; });
        state.parseFrom.Write([](auto& l) { l = {"FROM:"}; });
        state.priorityHeaderField.Write([](auto& l) { l = {"X-Priority"}; });
        state.priorityLevelAccepted[1] = true;
        AddHostedDomain("example.com");
        AddAccount("alice");
        AddAccount("postmaster");
        state.postmasterAddress.Set("postmaster@example.com");
        folder.MakeFolder("pickup");
        state.scanFolders.Write([this](auto& l) {
            engine::ScanFolder f;
            f.path = folder.Path("pickup");
            f.searchPattern = f.path + "\\*.MSG";
            l.push_back(f);
        });
    }
    std::string Read(const std::string& relative) {
        auto text = sys::ReadWholeFile(folder.Path(relative));
        return text.ok() ? *text : std::string();
    }
    // A pick-up or spool pass in a child process killed at the nth time of
    // step, then the start after it (records settled, the store recovered):
    // false when the child was not killed there.
    // beforeStart, when given, looks at what the kill left.
    bool PassKilledAt(const testing::StopPoint& kill, int nth, bool pickup,
                      const std::function<void()>& beforeStart = {}) {
        const pid_t child = ::fork();
        if (child < 0) return false;
        if (child == 0) {
            testing::KillInChildAt(kill, nth);
            if (pickup)
                routing.MailscanPass();
            else
                routing.MailSpoolerPass();
            ::_exit(0);
        }
        int status = 0;
        if (::waitpid(child, &status, 0) != child || !WIFSIGNALED(status) ||
            WTERMSIG(status) != SIGKILL)
            return false;
        if (beforeStart) beforeStart();
        (void)SettleRoutingRecords(folder.Path("spool"), RoutingRecordReach(context));
        (void)RecoverStore(context, {});
        return true;
    }
};

// The server's working folder for as long as it lives: a record that names
// a file by a bare name reaches the file of that name there.
class WorkingFolder {
  public:
    explicit WorkingFolder(const std::string& path) {
        char here[4096];
        if (::getcwd(here, sizeof here)) back_ = here;
        EXPECT_EQ(::chdir(path.c_str()), 0);
    }
    ~WorkingFolder() {
        if (!back_.empty()) (void)::chdir(back_.c_str());
    }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

  private:
    std::string back_;
};

// A pick-up file's name, chosen by whoever drops the file, that would add
// lines to the routing record written as it stands: a commit appending to a
// file of the working folder, and a second file taken.
const std::string kCraftedName = "x\nServing <x@y.z>\nAppended 0 999999999 victim.txt\nTaken q.MSG";
const std::string kVictim(3400, 'v');

// The crafted name beside a file of the server's working folder, and an
// ordinary pick-up file: each is delivered once, and the file in the
// working folder keeps every byte.
TEST_F(SpoolRoutingTest, APickupFileNameNeverWritesALineOfTheRoutingRecord) {
    folder.WriteFile("working/victim.txt", kVictim);
    WorkingFolder working(folder.Path("working"));
    folder.WriteFile("pickup/" + kCraftedName,
                     "From: sam@else.org\r\nTo: alice@example.com\r\n\r\ncrafted\r\n");
    folder.WriteFile("pickup/plain.msg",
                     "From: sam@else.org\r\nTo: alice@example.com\r\n\r\nplain\r\n");
    routing.MailscanPass();
    routing.MailSpoolerPass();
    EXPECT_EQ(folder.ReadFile("working/victim.txt").size(), kVictim.size());
    std::vector<std::string> bodies;
    for (const auto& name : Files("users/alice")) {
        const std::string text = Read("users/alice/" + name);
        bodies.push_back(text.substr(text.rfind('\n') + 1));
    }
    std::sort(bodies.begin(), bodies.end());
    EXPECT_EQ(bodies, (std::vector<std::string>{"crafted", "plain"}));
    EXPECT_TRUE(Files("pickup").empty());
    EXPECT_TRUE(Files("spool").empty());
}

// The crafted name taken into the spool and the server killed before the
// pick-up file is removed: the record holds the name on its one Taken line,
// escaped; the next start removes the pick-up file, and the message is
// delivered once.
TEST_F(SpoolRoutingTest, APickupFileTakenBeforeAStopIsRemovedByTheNextStartWhateverItsName) {
    folder.WriteFile("working/victim.txt", kVictim);
    WorkingFolder working(folder.Path("working"));
    folder.WriteFile("pickup/" + kCraftedName,
                     "From: sam@else.org\r\nTo: alice@example.com\r\n\r\ncrafted\r\n");
    ASSERT_TRUE(PassKilledAt(FaultPoint::kRoutingTakenIntoSpool, 1, true, [&] {
        std::string record;
        for (const auto& name : Files("spool"))
            if (common::HasExtensionOf(name, common::Companion::kRoutingRecord))
                record = Read("spool/" + name);
        EXPECT_TRUE(record.starts_with("Picked up\r\nTaken ")) << record;
        EXPECT_TRUE(record.ends_with(" " + folder.Path("pickup") +
                                     "/x\\0AServing <x@y.z>\\0AAppended 0 999999999 "
                                     "victim.txt\\0ATaken q.MSG\r\n"))
            << record;
        EXPECT_EQ(std::count(record.begin(), record.end(), '\n'), 2);
    }));
    EXPECT_TRUE(Files("pickup").empty());
    routing.MailscanPass();
    routing.MailSpoolerPass();
    EXPECT_EQ(Files("users/alice").size(), 1u);
    EXPECT_TRUE(Files("spool").empty());
    EXPECT_EQ(folder.ReadFile("working/victim.txt").size(), kVictim.size());
}

// A record an earlier build wrote from such a name, found at the start: it
// names a file of the working folder to cut back, which no routing record
// may name. It is logged and kept, nothing it names is touched, and its
// message is routed whole.
TEST_F(SpoolRoutingTest, ARecordNamingAFileBeyondItsReachIsKeptAndItsMessageRoutedWhole) {
    folder.WriteFile("working/victim.txt", kVictim);
    WorkingFolder working(folder.Path("working"));
    folder.WriteFile("spool/01lcvb00.MSG",
                     "From: sam@else.org\r\nTo: alice@example.com\r\n\r\nforged\r\n");
    const std::string forged = "Picked up\r\nTaken 1 2 3 4 " + folder.Path("pickup") +
                               "/x\r\nServing <x@y.z>\r\nAppended 0 999999999 victim.txt\r\n";
    folder.WriteFile("spool/01lcvb00.RTE", forged);
    (void)SettleRoutingRecords(folder.Path("spool"), RoutingRecordReach(context));
    EXPECT_EQ(Read("spool/01lcvb00.RTE"), forged);
    EXPECT_TRUE(
        Logged("The routing record " + folder.Path("spool") + "/01lcvb00.RTE", "kept unread"));
    EXPECT_TRUE(Logged("its Appended line names no .upd file of the users folder: victim.txt"));
    routing.MailSpoolerPass();
    EXPECT_EQ(folder.ReadFile("working/victim.txt").size(), kVictim.size());
    EXPECT_EQ(Files("users/alice").size(), 1u);
    EXPECT_TRUE(Files("spool").empty());
}

// An address a Received line names is taken as it stands: one holding a
// control byte is no recipient, and no recipient list gains a line for it.
TEST_F(SpoolRoutingTest, AReceivedAddressHoldingAControlByteGetsNoListLine) {
    state.scanReceivedLines = true;
    const char message[] =
        "Received: from a by b for <x\0Serving <y@z>@else.org>; today\r\n"
        "From: sam@else.org\r\nTo: carl@else.org\r\n\r\nbody\r\n";
    folder.WriteFile("pickup/1.msg", std::string(message, sizeof message - 1));
    routing.MailscanPass();
    routing.MailSpoolerPass();
    const auto outbox = Files("Outbox");
    ASSERT_EQ(outbox.size(), 2u);  // MSG, MSR
    EXPECT_EQ(Read("Outbox/" + outbox[0].substr(0, 8) + ".MSR"),
              "<sam@else.org>\r\n<carl@else.org>\r\n");
}

// The spool pass runs on a thread of its own, beside the pick-up pass that
// makes spool copies: here it runs at the moment a pick-up message's spool
// copy has only one of its two files, and must leave it to its maker.
TEST_F(SpoolRoutingTest, ASpoolPassLeavesAMessageStillBeingMade) {
    folder.WriteFile("pickup/1.msg", "From: sam@else.org\r\nTo: alice@example.com\r\n\r\nx\r\n");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        bool ran = false;
        testing::WatchFaultPoints([&](common::MailboxStep point) {
            if (point != common::MailboxStep::kNamingMessage || ran) return;
            ran = true;
            routing.MailSpoolerPass();
        });
        routing.MailscanPass();
        ::_exit(ran ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the spool pass did not run";
    routing.MailSpoolerPass();
    EXPECT_EQ(Files("users/alice").size(), 1u);
    EXPECT_TRUE(Files("users/postmaster").empty());
    EXPECT_TRUE(Files("spool").empty());
    EXPECT_TRUE(Files("pickup").empty());
}

TEST_F(SpoolRoutingTest, PickupMessageIsStoredQueuedOnceAndDeduplicated) {
    const std::string message =
        "From: Sam <sam@else.org>\r\nTo: alice@example.com, B@Else.org, a@else.org, "
        "ALICE@example.com\r\nMessage-Id: <one@else.org>\r\nX-Priority: 2\r\n\r\n.dot\r\n";
    folder.WriteFile("pickup/1.msg", message);
    folder.WriteFile("pickup/2.msg", message);
    folder.WriteFile("pickup/3.MSG", message);
    folder.WriteFile("pickup/3.lck", "");
    routing.MailscanPass();
    EXPECT_EQ(Files("pickup"), (std::vector<std::string>{"3.lck", "3.MSG"}));
    ASSERT_EQ(Files("users/alice").size(), 1u);
    EXPECT_TRUE(Logged("Discarding duplicate message"));
    auto outbox = Files("Outbox");
    ASSERT_EQ(outbox.size(), 3u);  // MSG, MSR, PRI
    const std::string stem = outbox[0].substr(0, 8);
    EXPECT_EQ(Read("Outbox/" + stem + ".MSR"),
              "<sam@else.org>\r\n<a@else.org>\r\n<B@Else.org>\r\n");
    EXPECT_EQ(Read("Outbox/" + stem + ".PRI"), std::string("\x02\0\0\0", 4));
    // Both copies in the store's form: dot-stuffed, the last line end given
    // back by the closing "." line.
    const std::string stored = "X-Priority: 2\r\n\r\n..dot";
    EXPECT_TRUE(Read("Outbox/" + stem + ".MSG").ends_with(stored));
    EXPECT_TRUE(Read("users/alice/" + Files("users/alice")[0]).ends_with(stored));
    EXPECT_EQ(runtime.spoolDue[engine::kMailscan].load(),
              kStart + state.processMailscanDirs.load());
}

// A pick-up message leaves its folder only once its Outbox copies are
// whole: a copy that fails at any step of its commit leaves nothing in the
// Outbox, and the message is routed again at the next pass.
TEST_F(SpoolRoutingTest, PickupMessageWhoseOutboxCopyCannotBeMadeWholeIsKept) {
    struct FailNoMore {
        ~FailNoMore() { testing::FailAtFaultPoint(FaultPoint::kNone); }
    } failNoMore;
    AddRemoteDomain("remote.test");
    routing.remote().sendToRemoteDomain =
        [](std::vector<OutboundRecipient>&, const std::string&, const engine::DomainEntry&, int,
           const std::function<void()>&) { return -1; };
    const std::string message =
        "From: sam@else.org\r\nTo: far@else.org, desk@remote.test\r\nX-Priority: 2\r\n\r\nx\r\n";
    for (common::MailboxStep step :
         {common::MailboxStep::kFlushData, common::MailboxStep::kWriteCompanion,
          common::MailboxStep::kFlushCompanion, common::MailboxStep::kFlushFolder}) {
        SCOPED_TRACE(static_cast<int>(step));
        folder.WriteFile("pickup/1.msg", message);
        testing::FailAtFaultPoint(step);
        routing.MailscanPass();
        testing::FailAtFaultPoint(FaultPoint::kNone);
        EXPECT_EQ(Files("pickup"), (std::vector<std::string>{"1.msg"}));
        EXPECT_TRUE(Files("Outbox").empty());
    }
    routing.MailscanPass();
    EXPECT_TRUE(Files("pickup").empty());
    std::vector<std::string> extensions;
    for (const auto& name : Files("Outbox")) extensions.push_back(name.substr(9));
    std::sort(extensions.begin(), extensions.end());
    EXPECT_EQ(extensions, (std::vector<std::string>{"MSG", "MSG", "MSL", "MSR", "PRI"}));
}

TEST_F(SpoolRoutingTest, PickupMessageOverTheOutboundLimitIsRefusedForOutsideRecipients) {
    state.enforceMaxSMTPOutboundSize = true;
    state.maxSMTPOutboundMessageSize = 1024;
    for (const std::size_t body : {900u, 1100u}) {
        folder.WriteFile("pickup/1.msg",
                         "From: alice@example.com\r\nTo: alice@example.com, "
                         "far@else.org\r\n\r\n" +
                             std::string(body, 'x') + "\r\n");
        routing.MailscanPass();
        EXPECT_TRUE(Files("pickup").empty());
    }
    // The small one went out; the large one only to alice, who is told.
    std::size_t lists = 0;
    for (const auto& name : Files("Outbox"))
        if (name.ends_with(".MSR")) ++lists;
    EXPECT_EQ(lists, 1u);
    EXPECT_TRUE(Logged("User attempted to send mail with size greater than allowed"));
    const auto mailbox = Files("users/alice");
    ASSERT_EQ(mailbox.size(), 3u);
    EXPECT_NE(Read("users/alice/" + mailbox[2]).find("Final-Recipient: rfc822;far@else.org"),
              std::string::npos);
}

// A pick-up message refused for its size whose sender's notice the store
// cannot take (the sender's mailbox folder is gone) is kept, refused
// recipients and all; once the folder is back the sender is told once and
// the message goes, nobody else served twice.
TEST_F(SpoolRoutingTest, ARefusalNobodyCouldBeToldOfKeepsThePickupMessage) {
    AddAccount("sam");
    const struct {
        const char* name;
        bool inbound;  // over the inbound limit, else the outbound one
        std::size_t toAlice;
    } cases[] = {{"inbound", true, 0}, {"outbound", false, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        state.enforceMaxSMTPInboundSize = c.inbound;
        state.enforceMaxSMTPOutboundSize = !c.inbound;
        state.maxSMTPInboundMessageSize = 64;
        state.maxSMTPOutboundMessageSize = 64;
        const std::size_t alice = Files("users/alice").size();
        ASSERT_EQ(::rmdir(folder.Path("users/sam").c_str()), 0);
        folder.WriteFile("pickup/1.msg",
                         "From: sam@example.com\r\nTo: alice@example.com, far@else.org\r\n\r\n" +
                             std::string(100, 'x') + "\r\n");
        routing.MailscanPass();
        routing.MailSpoolerPass();
        EXPECT_TRUE(Logged("Failed to create return notification message for local user"));
        EXPECT_FALSE(Files("pickup").empty() && Files("spool").empty());
        folder.MakeFolder("users/sam");
        routing.MailscanPass();
        routing.MailSpoolerPass();
        EXPECT_TRUE(Files("pickup").empty());
        EXPECT_TRUE(Files("spool").empty());
        EXPECT_EQ(Files("users/sam").size(), 1u);
        EXPECT_EQ(Files("users/alice").size(), alice + c.toAlice);
        for (const auto& name : Files("users/sam"))
            ASSERT_TRUE(sys::DeleteFile(folder.Path("users/sam/" + name)).ok());
    }
}

// Entries whose names would leave the folder if they were joined to its
// path ("..\\outside\\x.msg", "sub\\x.msg" beside a link "sub" to an
// outside folder) are left in place and logged once, and never make the
// pass read or delete the outside files; the plain file beside them goes.
TEST_F(SpoolRoutingTest, PickupEntriesAreNamesInTheirFolderNeverPaths) {
    const std::string outsider = "From: sam@else.org\r\nTo: alice@example.com\r\n\r\noutside\r\n";
    folder.WriteFile("outside/x.msg", outsider);
    folder.MakeFolder("pickup/deeper");
    state.scanFolders.Write([this](auto& l) {
        l[0].path = folder.Path("pickup/deeper");
        l[0].searchPattern = l[0].path + "\\*.MSG";
    });
    ASSERT_EQ(::symlink(folder.Path("outside").c_str(), folder.Path("pickup/deeper/sub").c_str()),
              0);
    const std::vector<std::string> hostile = {"..\\..\\outside\\x.msg", "sub\\x.msg"};
    for (const auto& name : hostile)
        folder.WriteFile("pickup/deeper/" + name, "To: alice@example.com\r\n\r\nentry\r\n");
    folder.WriteFile("pickup/deeper/plain.msg", "To: alice@example.com\r\n\r\nplain\r\n");
    for (int pass = 0; pass < 3; ++pass) routing.MailscanPass();

    EXPECT_EQ(Read("outside/x.msg"), outsider);
    const auto mailbox = Files("users/alice");
    ASSERT_EQ(mailbox.size(), 1u);
    EXPECT_NE(Read("users/alice/" + mailbox[0]).find("plain"), std::string::npos);
    const auto lines = log.OfflineLines();
    for (const auto& name : hostile) {
        EXPECT_TRUE(folder.Exists("pickup/deeper/" + name)) << name;
        const std::string path = folder.Path("pickup/deeper/" + name);
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [&](const std::string& line) {
                                    return line.find("left in place: " + path) != std::string::npos;
                                }),
                  1)
            << name;
    }
}

// A pick-up file over the enforced inbound limit, measured by the size it
// gives itself (a sparse file costs little disk), reaches no mailbox: its
// sender is told with its header alone, and the file goes.
TEST_F(SpoolRoutingTest, PickupFileOverTheInboundLimitIsRefusedToItsSender) {
    state.enforceMaxSMTPInboundSize = true;
    state.maxSMTPInboundMessageSize = 1024 * 1024;
    AddAccount("bob");
    folder.WriteFile("pickup/large.msg",
                     "From: alice@example.com\r\nTo: bob@example.com\r\nSubject: large\r\n\r\n");
    ASSERT_EQ(::truncate(folder.Path("pickup/large.msg").c_str(), 8 * 1024 * 1024), 0);
    folder.WriteFile(
        "pickup/small.msg",
        "From: alice@example.com\r\nTo: bob@example.com\r\nSubject: small\r\n\r\nx\r\n");
    routing.MailscanPass();

    EXPECT_TRUE(Files("pickup").empty());
    const auto bob = Files("users/bob");
    ASSERT_EQ(bob.size(), 1u);
    EXPECT_NE(Read("users/bob/" + bob[0]).find("Subject: small"), std::string::npos);
    const auto alice = Files("users/alice");
    ASSERT_EQ(alice.size(), 1u);
    const std::string notice = Read("users/alice/" + alice[0]);
    EXPECT_NE(notice.find("Final-Recipient: rfc822;bob@example.com"), std::string::npos);
    EXPECT_NE(notice.find("Subject: large"), std::string::npos);
    EXPECT_LT(notice.size(), 16u * 1024);
    EXPECT_TRUE(Logged("exceeds the inbound size limit"));
}

TEST_F(SpoolRoutingTest, SpoolDropsOutsideRecipientsAndFallsBackToPostmaster) {
    folder.WriteFile("spool/1.MSG", "From: sam@else.org\r\nTo: out@else.org\r\n\r\nx\r\n");
    folder.WriteFile("spool/2.msgx", "To: alice@example.com\r\n\r\nx\r\n");
    routing.MailSpoolerPass();
    EXPECT_TRUE(Logged("No users survived message parsing"));
    EXPECT_EQ(Files("users/postmaster").size(), 1u);
    EXPECT_TRUE(Files("Outbox").empty());
    EXPECT_EQ(Files("spool"), (std::vector<std::string>{"2.msgx"}));
    EXPECT_TRUE(Files("users/alice").empty());
}

// One recipient's copy failing (its mailbox folder is gone) holds back that
// recipient alone: the others are served once, the message keeps the one
// still to serve (a pick-up message moves into the spool for it, and leaves
// its own folder), every pass tries it again, and once its folder is back
// it gets its copy, once.
TEST_F(SpoolRoutingTest, AFailedCopyIsRetriedForItsRecipientAloneNeverDoublingTheOthers) {
    AddAccount("bob");
    AddAccount("carl");
    for (const bool pickup : {true, false}) {
        SCOPED_TRACE(pickup);
        ASSERT_EQ(::rmdir(folder.Path("users/carl").c_str()), 0);
        const std::string message =
            "From: sam@else.org\r\nTo: alice@example.com, carl@example.com\r\nCc: "
            "bob@example.com\r\nMessage-Id: <" +
            std::to_string(pickup) + "@else.org>\r\n\r\nbody\r\n";
        folder.WriteFile(pickup ? "pickup/1.msg" : "spool/1.MSG", message);
        const std::size_t alice = Files("users/alice").size();
        const std::size_t bob = Files("users/bob").size();
        for (int pass = 0; pass < 3; ++pass) {
            routing.MailscanPass();
            routing.MailSpoolerPass();
        }
        EXPECT_TRUE(Files("pickup").empty());
        const auto spool = Files("spool");
        ASSERT_EQ(spool.size(), 2u);
        EXPECT_EQ(Read("spool/" + spool[1]), std::string(pickup ? "Pending pick-up" : "Pending") +
                                                 "\r\n<carl@example.com>\r\n");
        EXPECT_TRUE(Logged("does not exist"));
        folder.MakeFolder("users/carl");
        routing.MailSpoolerPass();
        routing.MailSpoolerPass();
        EXPECT_TRUE(Files("spool").empty());
        EXPECT_EQ(Files("users/alice").size(), alice + 1);
        EXPECT_EQ(Files("users/bob").size(), bob + 1);
        const auto carl = Files("users/carl");
        ASSERT_EQ(carl.size(), 1u);
        // The spool copy of a pick-up message is in the store's form already.
        EXPECT_TRUE(Read("users/carl/" + carl[0]).ends_with(pickup ? "\r\n\r\nbody" : "body\r\n"));
        ASSERT_EQ(::unlink(folder.Path("users/carl/" + carl[0]).c_str()), 0);
    }
}

// A pass killed at any of its steps, then started again as the server
// starts (records settled, the store recovered) and run to its end: alice
// and bob hold one copy each, and nothing is left in the spool or the
// pick-up folder.
TEST_F(SpoolRoutingTest, APassKilledAtAnyStepServesEveryRecipientOnce) {
    AddAccount("bob");
    state.dedupe = false;  // the Message-Id is no guard against a second copy
    struct KillPoint {
        bool pickup;
        FaultPoint step;
        int nth;  // the step's nth time in the pass
    };
    // The two copies are named by one record, then let go one by one.
    const KillPoint points[] = {
        {true, FaultPoint::kRoutingTakenIntoSpool, 1},
        {true, FaultPoint::kRoutingCommitting, 1},
        {true, FaultPoint::kRoutingCommitted, 1},
        {true, FaultPoint::kRoutingCommitted, 2},
        {true, FaultPoint::kRoutingRemoving, 1},
        {true, FaultPoint::kRoutingRemovingRecord, 1},
        {false, FaultPoint::kRoutingCommitting, 1},
        {false, FaultPoint::kRoutingCommitted, 1},
        {false, FaultPoint::kRoutingCommitted, 2},
        {false, FaultPoint::kRoutingRemoving, 1},
        {false, FaultPoint::kRoutingRemovingRecord, 1},
    };
    int id = 0;
    for (const KillPoint& point : points) {
        SCOPED_TRACE(std::to_string(point.pickup) + " step " +
                     std::to_string(static_cast<int>(point.step)) + " #" +
                     std::to_string(point.nth));
        const std::string message =
            "From: sam@else.org\r\nTo: alice@example.com, bob@example.com\r\n"
            "Message-Id: <" +
            std::to_string(++id) + "@else.org>\r\n\r\nbody\r\n";
        folder.WriteFile(point.pickup ? "pickup/1.msg" : "spool/1.MSG", message);
        const std::size_t alice = Files("users/alice").size();
        const std::size_t bob = Files("users/bob").size();
        ASSERT_TRUE(PassKilledAt(point.step, point.nth, point.pickup)) << "not killed";
        routing.MailscanPass();
        routing.MailSpoolerPass();
        EXPECT_EQ(Files("users/alice").size(), alice + 1);
        EXPECT_EQ(Files("users/bob").size(), bob + 1);
        EXPECT_TRUE(Files("spool").empty());
        EXPECT_TRUE(Files("pickup").empty());
    }
}

// Each recipient's copies (its own and the manager's) are let go as one
// batch. Killed at any pass through any step of those commits, then started
// as the server starts and run again: a recipient whose batch the store's
// recovery took back is served again, one whose batch stayed is not, so
// alice and bob hold one copy each and the manager one per recipient.
TEST_F(SpoolRoutingTest, ARecipientWhoseBatchIsCutIsServedOnceAfterRecovery) {
    AddAccount("bob");
    AddAccount("boss");
    state.dedupe = false;
    state.managerCCMailbox.Set("boss@example.com");
    state.enableManagerCC = true;
    state.enableManagerLocalSMTPCC = true;
    int id = 0;
    const auto route = [&] {
        folder.WriteFile("spool/1.MSG",
                         "From: sam@else.org\r\nTo: alice@example.com, "
                         "bob@example.com\r\nMessage-Id: <" +
                             std::to_string(++id) + "@else.org>\r\n\r\nbody\r\n");
        routing.MailSpoolerPass();
    };
    const auto counts = [this] {
        return std::vector<std::size_t>{Files("users/alice").size(), Files("users/bob").size(),
                                        Files("users/boss").size()};
    };
    std::vector<std::pair<common::MailboxStep, int>> passes;
    testing::KillAtFaultPoint(FaultPoint::kNone, 0);
    route();
    for (const common::MailboxStep step : testing::kCommitSteps)
        for (int pass = 1; pass <= testing::FaultPointPasses(step); ++pass)
            passes.emplace_back(step, pass);
    ASSERT_EQ(counts(), (std::vector<std::size_t>{1, 1, 2}));
    for (const auto& [step, pass] : passes) {
        SCOPED_TRACE("step " + std::to_string(static_cast<int>(step)) + ", pass " +
                     std::to_string(pass));
        auto expected = counts();
        expected[0] += 1;
        expected[1] += 1;
        expected[2] += 2;
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            testing::KillAtFaultPoint(step, pass);
            route();
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "not killed";
        ++id;
        (void)SettleRoutingRecords(folder.Path("spool"), RoutingRecordReach(context));
        (void)RecoverStore(context, {});
        routing.MailSpoolerPass();
        EXPECT_EQ(counts(), expected);
        EXPECT_TRUE(Files("spool").empty());
    }
}

// A recipient left pending whose account is deleted before the next pass
// goes where an unknown one goes when first routed: to the PostMaster, or
// nowhere in a domain that discards such mail. The message leaves the spool.
TEST_F(SpoolRoutingTest, APendingRecipientWhoseAccountIsDeletedIsNotKeptForever) {
    AddHostedDomain("quiet.com", engine::DomainAction::Discard);
    for (const char* domain : {"example.com", "quiet.com"}) {
        SCOPED_TRACE(domain);
        AddAccount("carl");
        ASSERT_EQ(::rmdir(folder.Path("users/carl").c_str()), 0);
        folder.WriteFile("spool/1.MSG", std::string("From: sam@else.org\r\nTo: carl@") + domain +
                                            ", alice@example.com\r\n\r\nbody\r\n");
        routing.MailSpoolerPass();
        ASSERT_EQ(Files("spool").size(), 2u);  // the message and its record
        const std::size_t postmaster = Files("users/postmaster").size();
        ASSERT_EQ(state.users->RemoveUserByName("carl"), 0);
        routing.MailSpoolerPass();
        EXPECT_TRUE(Files("spool").empty());
        EXPECT_EQ(Files("users/postmaster").size(),
                  postmaster + (std::string(domain) == "quiet.com" ? 0 : 1));
    }
    EXPECT_TRUE(Logged("Discarding unknown recipient carl@quiet.com"));
}

// A spool copy made for a spool name carries the recipients its SMTP
// transaction served: the spool pass serves the header's other recipients
// only, and with nobody else left the PostMaster gets nothing. A spool
// message without that record is routed as it always was.
TEST_F(SpoolRoutingTest, ASpoolCopyServesOnlyTheRecipientsItsTransactionDidNot) {
    AddAccount("bob");
    state.scanReceivedLines = true;
    state.smtpToSpoolDir.Write([](auto& names) { names = {"router"}; });
    const std::string received =
        "Received: from client [127.0.0.1] by example.com with ESMTP for\r\n <alice@example.com>, "
        "<router@example.com>;\r\n Mon, 01 Jan 2001 00:00:00 +0000\r\nFrom: sam@else.org\r\n";
    const std::string served = "Served\r\n<alice@example.com>\r\n";
    folder.WriteFile("spool/1.MSG",
                     received + "To: alice@example.com\r\nCc: bob@example.com\r\n\r\nx\r\n");
    folder.WriteFile("spool/1.RTE", served);
    folder.WriteFile("spool/2.MSG", received + "To: Alice@Example.COM\r\n\r\nx\r\n");
    folder.WriteFile("spool/2.RTE", served);
    folder.WriteFile("spool/3.MSG", "From: sam@else.org\r\nTo: alice@example.com\r\n\r\nx\r\n");
    routing.MailSpoolerPass();
    EXPECT_TRUE(Files("spool").empty());
    EXPECT_EQ(Files("users/alice").size(), 1u);  // from the message without a record
    EXPECT_EQ(Files("users/bob").size(), 1u);
    EXPECT_TRUE(Files("users/postmaster").empty());
    EXPECT_FALSE(Logged("No users survived message parsing"));
}

// A request to the server's own address acts once through a stop at any step
// of its pass: whether the stop came before its notice and .upd lines stood
// (the next pass makes them, the lines cut short taken back) or after (the
// next pass finishes the message without acting again).
TEST_F(SpoolRoutingTest, ARequestToTheServerActsOnceThroughAStopAtAnyStep) {
    engine::UserRecord alice = *state.users->FindUser("alice");
    alice.passwordText = common::MakeAccountPasswordText("alice", "secret");
    alice.userUpdate = true;
    state.users->ReplaceUser(alice);
    const auto notices = [this] {
        int count = 0;
        for (const auto& name : Files("users/alice"))
            if (Read("users/alice/" + name).find("Subject: Forwarding Status") != std::string::npos)
                ++count;
        return count;
    };
    int stops = 0;
    for (const testing::StopPoint& step : std::initializer_list<testing::StopPoint>{
             common::MailboxStep::kFlushData, common::MailboxStep::kWriteCompanion,
             common::MailboxStep::kFlushCompanion, common::MailboxStep::kRemoveMark,
             common::MailboxStep::kFlushFolder, common::MailboxStep::kReleaseLock,
             FaultPoint::kRoutingTakenIntoSpool, FaultPoint::kRoutingCommitting,
             FaultPoint::kRoutingRemoving, FaultPoint::kRoutingRemovingRecord}) {
        for (int nth = 1;; ++nth) {
            SCOPED_TRACE(step.Name() + " #" + std::to_string(nth));
            for (const auto& name : Files("users/alice"))
                (void)sys::DeleteFile(folder.Path("users/alice/" + name));
            (void)sys::DeleteFile(folder.Path("users/alice.upd"));
            folder.WriteFile("pickup/1.msg",
                             "From: alice@example.com\r\nTo: VeltraneServer@example.com\r\n"
                             "Subject: 'alice' 'secret' 'FORWARD' 'YES'\r\n\r\nplease\r\n");
            const bool stopped = PassKilledAt(step, nth, true);
            routing.MailscanPass();
            routing.MailSpoolerPass();
            EXPECT_EQ(notices(), 1);
            EXPECT_EQ(Read("users/alice.upd"), "ACCOUNT=alice\r\nFORWARD=YES\r\n");
            EXPECT_TRUE(Files("spool").empty());
            EXPECT_TRUE(Files("pickup").empty());
            if (!stopped) break;
            ++stops;
        }
    }
    EXPECT_GE(stops, 10);
}

// A request whose notice cannot be made changes nothing: its .upd lines are
// taken back, the account stays as it was, and the message waits in the
// spool; the next pass carries the request out once.
TEST_F(SpoolRoutingTest, ARequestWhoseNoticeCannotBeMadeWaitsWhole) {
    struct FailNoMore {
        ~FailNoMore() { testing::FailAtFaultPoint(FaultPoint::kNone); }
    } failNoMore;
    engine::UserRecord alice = *state.users->FindUser("alice");
    alice.passwordText = common::MakeAccountPasswordText("alice", "secret");
    alice.userUpdate = true;
    state.users->ReplaceUser(alice);
    folder.WriteFile("spool/1.MSG",
                     "From: alice@example.com\r\nTo: VeltraneServer@example.com\r\n"
                     "Subject: 'alice' 'secret' 'FORWARD' 'YES'\r\n\r\nplease\r\n");
    testing::FailAtFaultPoint(common::MailboxStep::kFlushFolder);
    routing.MailSpoolerPass();
    testing::FailAtFaultPoint(FaultPoint::kNone);
    EXPECT_EQ(Files("spool"), (std::vector<std::string>{"1.MSG"}));
    EXPECT_TRUE(Files("users/alice").empty());
    EXPECT_EQ(Read("users/alice.upd"), "");
    EXPECT_FALSE(state.users->FindUser("alice")->forwarding);

    routing.MailSpoolerPass();
    EXPECT_TRUE(Files("spool").empty());
    EXPECT_EQ(Files("users/alice").size(), 1u);
    EXPECT_EQ(Read("users/alice.upd"), "ACCOUNT=alice\r\nFORWARD=YES\r\n");
    EXPECT_TRUE(state.users->FindUser("alice")->forwarding);
}

// A group the host connector has taken is recorded served the moment it
// is, before the connection ends: a stop then does not hand it off again.
TEST_F(SpoolRoutingTest, AGroupThePeerTookIsNotHandedOffAgainAfterAStop) {
    AddRemoteDomain("remote.test");
    bool stopAfterTaken = true;
    int sends = 0;
    routing.remote().sendToRemoteDomain = [&](std::vector<OutboundRecipient>&, const std::string&,
                                              const engine::DomainEntry&, int,
                                              const std::function<void()>& taken) {
        ++sends;
        taken();
        if (stopAfterTaken) ::raise(SIGKILL);
        return 0;
    };
    folder.WriteFile("spool/1.MSG",
                     "From: sam@else.org\r\nTo: desk@remote.test, alice@example.com\r\n\r\nx\r\n");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        routing.MailSpoolerPass();
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    (void)SettleRoutingRecords(folder.Path("spool"), RoutingRecordReach(context));
    (void)RecoverStore(context, {});
    stopAfterTaken = false;
    routing.MailSpoolerPass();
    EXPECT_EQ(sends, 0);
    EXPECT_EQ(Files("users/alice").size(), 1u);
    EXPECT_TRUE(Files("spool").empty());
    EXPECT_TRUE(Files("Outbox").empty());
}

// A spool message nobody is left for goes to the PostMaster by the class of
// its address; the log says where it went (the queued line at level 3, the
// bad-message folder at level 0).
TEST_F(SpoolRoutingTest, NobodyLeftGoesToThePostmasterByItsClass) {
    AddRemoteDomain("remote.test");
    std::vector<std::string> sentToRemote;
    routing.remote().sendToRemoteDomain = [&](std::vector<OutboundRecipient>& group,
                                              const std::string& sender, const engine::DomainEntry&,
                                              int, const std::function<void()>&) {
        for (const auto& r : group)
            sentToRemote.push_back(sender + " -> " + r.user + "@" + r.domain);
        return 0;
    };
    ShowLogUpTo(engine::kLogInformational);
    const struct {
        const char* postmaster;
        std::size_t stored;  // in the PostMaster's mailbox here
        const char* list;    // of the Outbox copy
        bool sentToRemote;
        const char* logged;  // and not shown at level 2
        const char* shown;
    } cases[] = {
        {"postmaster@example.com", 1, nullptr, false, nullptr, nullptr},
        {"pm@far.net", 0, "<sam@else.org>\r\n<pm@far.net>\r\n", false,
         "Queued message for PostMaster", nullptr},
        {"VeltraneServer@example.com", 0, "<sam@else.org>\r\n<VeltraneServer@example.com>\r\n",
         false, "Queued message for PostMaster", nullptr},
        {"pm@remote.test", 0, nullptr, true, nullptr, nullptr},
        {"", 0, nullptr, false, nullptr,
         "No PostMaster defined, moving message to bad message folder"},
        {"nobody", 0, nullptr, false, nullptr,
         "Could not decipher correct postmaster address, check config"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.postmaster);
        for (const char* relative : {"Outbox", "BadMsgs", "users/postmaster"})
            for (const auto& name : Files(relative))
                (void)sys::DeleteFile(folder.Path(std::string(relative) + "/" + name));
        sentToRemote.clear();
        shown.clear();
        state.postmasterAddress.Set(c.postmaster);
        folder.WriteFile("spool/1.MSG", "From: sam@else.org\r\nTo: out@else.org\r\n\r\nx\r\n");
        routing.MailSpoolerPass();
        EXPECT_TRUE(Files("spool").empty());
        EXPECT_EQ(Files("users/postmaster").size(), c.stored);
        const auto outbox = Files("Outbox");
        if (c.list) {
            ASSERT_EQ(outbox.size(), 2u);  // the copy and its list, released
            EXPECT_EQ(Read("Outbox/" + outbox[1]), c.list);
        } else {
            EXPECT_TRUE(outbox.empty());
        }
        EXPECT_EQ(sentToRemote, c.sentToRemote ? std::vector<std::string>{"sam@else.org -> "
                                                                          "pm@remote.test"}
                                               : std::vector<std::string>{});
        const bool bad = !c.stored && !c.list && !c.sentToRemote;
        EXPECT_EQ(Files("BadMsgs").size(), bad ? 1u : 0u);
        EXPECT_EQ(Shown("No PostMaster defined, moving message to bad message folder"), bad);
        if (c.logged) {
            EXPECT_TRUE(Logged(c.logged) && !Shown(c.logged));
        }
        if (c.shown) {
            EXPECT_TRUE(Shown(c.shown));
        }
    }
}

// A message nobody is left for, its pass killed at any step or its copy's
// commit failing, then routed again as the server starts: the PostMaster
// (or the bad-message folder) holds exactly one copy, and the message goes
// only once it does.
TEST_F(SpoolRoutingTest, ThePostmasterGetsOneCopyWhateverStopsThePass) {
    struct FailNoMore {
        ~FailNoMore() { testing::FailAtFaultPoint(FaultPoint::kNone); }
    } failNoMore;
    const struct {
        const char* postmaster;
        const char* holder;  // where its copy lands
    } targets[] = {
        {"postmaster@example.com", "users/postmaster"},
        {"pm@far.net", "Outbox"},  // the copy and its list
        {"", "BadMsgs"},
    };
    const struct {
        FaultPoint kill;  // kRemovingRecord with failAt: no kill, a failed commit
        testing::StopPoint failAt;
    } stops[] = {
        {FaultPoint::kRoutingCommitting, FaultPoint::kNone},
        {FaultPoint::kRoutingCommitted, FaultPoint::kNone},
        {FaultPoint::kRoutingRemoving, FaultPoint::kNone},
        {FaultPoint::kRoutingRemovingRecord, FaultPoint::kNone},
        {FaultPoint::kRoutingRemovingRecord, common::MailboxStep::kFlushData},
        {FaultPoint::kRoutingRemovingRecord, common::MailboxStep::kFlushFolder},
    };
    for (const auto& target : targets) {
        for (const auto& stop : stops) {
            SCOPED_TRACE(std::string(target.postmaster) + " step " +
                         std::to_string(static_cast<int>(stop.kill)) + " fail " +
                         stop.failAt.Name());
            state.postmasterAddress.Set(target.postmaster);
            for (const char* relative : {"Outbox", "BadMsgs", "users/postmaster"})
                for (const auto& name : Files(relative))
                    ASSERT_TRUE(
                        sys::DeleteFile(folder.Path(std::string(relative) + "/" + name)).ok());
            folder.WriteFile("spool/1.MSG", "From: sam@else.org\r\nTo: out@else.org\r\n\r\nx\r\n");
            if (!stop.failAt.None()) {
                testing::FailAtFaultPoint(stop.failAt);
                routing.MailSpoolerPass();
                testing::FailAtFaultPoint(FaultPoint::kNone);
                EXPECT_TRUE(Files(target.holder).empty());
                EXPECT_TRUE(folder.Exists("spool/1.MSG"));
            } else {
                ASSERT_TRUE(PassKilledAt(stop.kill, 1, false)) << "not killed";
            }
            routing.MailSpoolerPass();
            routing.MailSpoolerPass();
            EXPECT_TRUE(Files("spool").empty());
            EXPECT_EQ(Files(target.holder).size(),
                      std::string(target.holder) == "Outbox" ? 2u : 1u);
        }
    }
}

// Each failure on the way to the PostMaster is logged, and the copy goes to
// the bad-message folder instead.
TEST_F(SpoolRoutingTest, PostmasterCopyThatCannotBeQueuedIsKept) {
    ShowLogUpTo(engine::kLogInformational);
    state.postmasterAddress.Set("pm@far.net");
    state.folders[engine::kOutboxDir] = folder.Path("missing") + "/";
    folder.WriteFile("spool/1.MSG", "From: sam@else.org\r\nTo: out@else.org\r\n\r\nx\r\n");
    routing.MailSpoolerPass();
    EXPECT_TRUE(Shown("Failed to create message file for PostMaster"));
    EXPECT_TRUE(Files("spool").empty());
    EXPECT_EQ(Files("BadMsgs").size(), 1u);

    state.folders[engine::kOutboxDir] = folder.Path("Outbox") + "/";
    const int unreadable = OpenMessage("m.msg", "x");
    const int writeOnly = ::open(folder.Path("m.msg").c_str(), O_WRONLY);
    EXPECT_FALSE(QueueForPostmaster(context, writeOnly, "pm@far.net", kExternalRecipient,
                                    "sam@else.org", kSpoolPostmasterTexts));
    ::close(writeOnly);
    ::close(unreadable);
    EXPECT_TRUE(Logged("Failed to queue message for PostMaster"));
    EXPECT_FALSE(Shown("Failed to queue message for PostMaster"));
    EXPECT_TRUE(Files("Outbox").empty());
}

TEST_F(SpoolRoutingTest, OutboxPassRemovesOrphansOnly) {
    folder.WriteFile("Outbox/a.MSG", "x");
    folder.WriteFile("Outbox/b.MSG", "x");
    folder.WriteFile("Outbox/b.MSR", "<>\r\n<x@y>\r\n");
    folder.WriteFile("Outbox/c.MSG", "x");
    folder.WriteFile("Outbox/c.LCK", "lck");
    folder.WriteFile("Outbox/d.MSG", "x");
    folder.WriteFile("Outbox/d.MSL", "<>\r\n<x@remote>\r\n");
    routing.OutboxProcessorPass();
    // Without the remote-domain delivery the list waits for a later pass.
    EXPECT_EQ(Files("Outbox"),
              (std::vector<std::string>{"b.MSG", "b.MSR", "c.LCK", "c.MSG", "d.MSG", "d.MSL"}));
    std::vector<std::string> delivered;
    routing.remote().processDomainRecipientList = [&](const std::string& list) {
        delivered.push_back(list);
        return 1;
    };
    routing.OutboxProcessorPass();
    EXPECT_EQ(delivered.size(), 1u);
    EXPECT_EQ(Files("Outbox"), (std::vector<std::string>{"b.MSG", "b.MSR", "c.LCK", "c.MSG"}));
}

TEST_F(SpoolRoutingTest, NetworkVolumeFoldersAreLoggedOnceAndSkipped) {
    state.scanFolders.Write([](auto& l) {
        engine::ScanFolder netware;
        netware.path = "SERVER/SYS:MAIL";
        netware.searchPattern = "SERVER/SYS:MAIL\\*.MSG";
        netware.serverName = "SERVER";
        engine::ScanFolder drive;
        drive.path = "C:\\PICKUP";
        drive.searchPattern = "C:\\PICKUP\\*.MSG";
        l.insert(l.begin(), {netware, drive});
    });
    folder.WriteFile("pickup/1.msg", "To: alice@example.com\r\n\r\nx\r\n");
    routing.MailscanPass();
    routing.MailscanPass();
    int logged = 0;
    for (const auto& line : log.OfflineLines())
        if (line.find("cannot be scanned") != std::string::npos) ++logged;
    EXPECT_EQ(logged, 2);                        // once per folder
    EXPECT_EQ(Files("users/alice").size(), 1u);  // the local folder after them is still scanned
}

}  // namespace
}  // namespace veltrane::mail
