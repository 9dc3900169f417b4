// The header router and the spool, pick-up and outbox passes.
#include "server/mail/spool_routing.h"

#include <gtest/gtest.h>

#include "platform/sys/file.h"
#include "tests/server/mail/mail_fixture.h"

namespace veltrane::mail {
namespace {

// Runs the pick-up, spool and outbox passes one at a time over files in the fixture's base folder
// and judges each by the files left and the lines logged. The constructor fills the state the
// passes draw on: header field names, a hosted domain, two accounts, the postmaster's address and
// a pick-up folder. A test then adds its files and calls the pass directly.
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
            // The pattern is upper case while the tests drop 1.msg, so the pass has to match names
            // without regard to case.
            f.searchPattern = f.path + "\\*.MSG";
            l.push_back(f);
        });
    }
    std::string Read(const std::string& relative) {
        auto text = sys::ReadWholeFile(folder.Path(relative));
        return text.ok() ? *text : std::string();
    }
};

TEST_F(SpoolRoutingTest, PickupMessageIsStoredQueuedOnceAndDeduplicated) {
    const std::string message =
        "From: Sam <sam@else.org>\r\nTo: alice@example.com, B@Else.org, a@else.org, "
        "ALICE@example.com\r\nMessage-Id: <one@else.org>\r\nX-Priority: 2\r\n\r\n.dot\r\n";
    folder.WriteFile("pickup/1.msg", message);
    folder.WriteFile("pickup/2.msg", message);
    folder.WriteFile("pickup/3.MSG", message);
    folder.WriteFile("pickup/3.lck", "");
    routing.MailscanPass();
    // 3.MSG stays because 3.lck stands beside it. The expected order ignores case; byte order
    // would put 3.MSG first.
    EXPECT_EQ(Files("pickup"), (std::vector<std::string>{"3.lck", "3.MSG"}));
    // The header names alice twice in different case and two files carry the same Message-Id, yet
    // she gets one copy.
    ASSERT_EQ(Files("users/alice").size(), 1u);
    EXPECT_TRUE(Logged("Discarding duplicate message"));
    auto outbox = Files("Outbox");
    ASSERT_EQ(outbox.size(), 3u);  // MSG, MSR, PRI
    const std::string stem = outbox[0].substr(0, 8);
    // The sender's line comes first, then the outside recipients sorted without regard to case: a
    // before B, though the header has B first.
    EXPECT_EQ(Read("Outbox/" + stem + ".MSR"),
              "<sam@else.org>\r\n<a@else.org>\r\n<B@Else.org>\r\n");
    // The length 4 must be given, or the string would end at the first zero byte; priority 2 is
    // stored low byte first.
    EXPECT_EQ(Read("Outbox/" + stem + ".PRI"), std::string("\x02\0\0\0", 4));
    EXPECT_NE(Read("Outbox/" + stem + ".MSG").find("\r\n..dot\r\n"), std::string::npos);
    EXPECT_EQ(runtime.spoolDue[engine::kMailscan].load(),
              kStart + state.processMailscanDirs.load());
}

TEST_F(SpoolRoutingTest, SpoolDropsOutsideRecipientsAndFallsBackToPostmaster) {
    folder.WriteFile("spool/1.MSG", "From: sam@else.org\r\nTo: out@else.org\r\n\r\nx\r\n");
    // The extension must match whole: .msgx is not taken, so alice, its only recipient, gets
    // nothing.
    folder.WriteFile("spool/2.msgx", "To: alice@example.com\r\n\r\nx\r\n");
    routing.MailSpoolerPass();
    EXPECT_TRUE(Logged("No users survived message parsing"));
    EXPECT_EQ(Files("users/postmaster").size(), 1u);
    EXPECT_TRUE(Files("Outbox").empty());
    EXPECT_EQ(Files("spool"), (std::vector<std::string>{"2.msgx"}));
    EXPECT_TRUE(Files("users/alice").empty());
}

// Only a.MSG has neither a list nor a lock beside it, so it alone goes in the first pass.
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
    // The callback only records the list and returns 1; removing d.MSL and d.MSG is left to the
    // pass.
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
        // Both go ahead of the local folder, so a pass that stopped at the first unusable one
        // would never reach pickup.
        l.insert(l.begin(), {netware, drive});
    });
    folder.WriteFile("pickup/1.msg", "To: alice@example.com\r\n\r\nx\r\n");
    routing.MailscanPass();
    routing.MailscanPass();
    int logged = 0;
    for (const auto& line : log.OfflineLines())
        if (line.find("cannot be scanned") != std::string::npos) ++logged;
    // Two passes over two such folders would give four lines if the pass did not remember what it
    // had logged.
    EXPECT_EQ(logged, 2);                        // once per folder
    EXPECT_EQ(Files("users/alice").size(), 1u);  // the local folder after them is still scanned
}

}  // namespace
}  // namespace veltrane::mail
