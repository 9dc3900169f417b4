// Delivery to defined remote domains against a scripted host connector: who
// is sent in the local look-up mode, and how a remote-domain list's lines
// and result follow the connector's answers.
#include <gtest/gtest.h>

#include <filesystem>

#include "server/mail/smtp_out/outbound_queue.h"
#include "server/mail/smtp_out/smtp_sender.h"
#include "tests/server/mail/mail_fixture.h"
#include "tests/server/mail/smtp_sender_fake.h"
#include "tests/support/engine_fakes.h"

namespace veltrane::mail {
namespace {

using testing::MailFixture;
using testing::ScriptedLinks;

// A peer that takes n recipients and the message.
std::vector<std::string> Accepting(int n) {
    std::vector<std::string> replies = {"220 hi\r\n", "250 hub\r\n", "250 ok\r\n"};
    for (int i = 0; i < n; ++i) replies.push_back("250 ok\r\n");
    for (const char* r : {"354 go\r\n", "250 ok\r\n", "221 bye\r\n"}) replies.push_back(r);
    return replies;
}
// A peer that refuses its only recipient with the given reply.
std::vector<std::string> Refusing(const std::string& reply) {
    return {"220 hi\r\n", "250 hub\r\n", "250 ok\r\n", reply, "221 bye\r\n"};
}

engine::DomainEntry Branch(bool lookUp, engine::DomainAction action, const std::string& forward) {
    engine::DomainEntry entry;
    entry.kind = engine::DomainKind::Remote;
    entry.name = "branch.test";
    entry.enabled = true;
    entry.destinationHost = "hub.test";
    entry.lookUpLocalUsers = lookUp;
    entry.action = action;
    entry.forwardAccountName = forward;
    return entry;
}

std::vector<std::string> Rcpts(const ScriptedLinks& links) {
    std::vector<std::string> out;
    for (const auto& c : links.record.commands)
        if (c.rfind("RCPT TO:", 0) == 0) out.push_back(c.substr(8));
    return out;
}

TEST(SendToRemoteDomain, LocalLookUpDecidesWhoIsSent) {
    using A = engine::DomainAction;
    struct Case {
        const char* name;
        bool lookUp;
        A action;
        const char* forward;
        std::vector<std::string> expected;  // RCPT addresses; empty: no connection at all
    } cases[] = {
        {"look-up off sends everyone",
         false,
         A::Postmaster,
         "",
         {"<ann@branch.test>", "<zed@branch.test>"}},
        {"look-up keeps the local accounts", true, A::Postmaster, "desk", {"<ann@branch.test>"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MailFixture mail;
        mail.AddAccount("ann");
        ScriptedLinks links;
        const auto script = Accepting(static_cast<int>(c.expected.size()));
        links.replies.assign(script.begin(), script.end());
        std::vector<OutboundRecipient> group = {{"ann", "branch.test", std::nullopt, 0},
                                                {"zed", "branch.test", std::nullopt, 0}};
        const int fd = mail.OpenMessage("m.MSG", "Subject: x\r\n\r\nbody\r\n");
        EXPECT_EQ(SendToRemoteDomain(mail.context, links, group, 2, "me@example.com",
                                     Branch(c.lookUp, c.action, c.forward), fd, std::nullopt),
                  0);
        ::close(fd);
        EXPECT_EQ(links.record.connects, (std::vector<std::string>{"hub.test:25"}));
        EXPECT_EQ(Rcpts(links), c.expected);
        EXPECT_EQ(group[0].result, kAcceptedWithoutDsn);
    }

    // Nobody local: the forward name takes the mail, unless the domain
    // discards it or has no forward name.
    struct Empty {
        A action;
        const char* forward;
        const char* expected;  // nullptr: discarded
    } empties[] = {{A::Postmaster, "desk", "<desk@branch.test>"},
                   {A::Reply, "desk", "<desk@branch.test>"},
                   {A::Discard, "desk", nullptr},
                   {A::Postmaster, "", nullptr}};
    for (const Empty& e : empties) {
        SCOPED_TRACE(e.forward);
        MailFixture mail;
        ScriptedLinks links;
        const auto script = Accepting(1);
        links.replies.assign(script.begin(), script.end());
        std::vector<OutboundRecipient> group = {{"zed", "branch.test", std::nullopt, 0}};
        const int fd = mail.OpenMessage("m.MSG", "Subject: x\r\n\r\nbody\r\n");
        EXPECT_EQ(SendToRemoteDomain(mail.context, links, group, 1, "me@example.com",
                                     Branch(true, e.action, e.forward), fd, std::nullopt),
                  0);
        ::close(fd);
        if (e.expected) {
            EXPECT_EQ(Rcpts(links), (std::vector<std::string>{e.expected}));
            EXPECT_TRUE(mail.Logged("No recipients after lookup for remote domain, forwarding"));
        } else {
            EXPECT_TRUE(links.record.connects.empty());
            EXPECT_TRUE(
                mail.Logged("No recipients after lookup for remote domain, discarding mail"));
        }
    }
}

class DomainListTest : public ::testing::Test {
  protected:
    DomainListTest() {
        mail_.AddHostedDomain("example.com");
        mail_.AddAccount("me");
        mail_.state.domains->AddRemoteDomain(Branch(false, engine::DomainAction::Postmaster, ""));
        mail_.state.enableSMTPOutRemoteDomain = true;
    }
    std::string Path(const std::string& name) { return mail_.folder.Path("Outbox/" + name); }
    std::string Read(const std::string& name) { return engine::testing::ReadWholeFile(Path(name)); }
    void Queue(const std::string& list) {
        mail_.folder.WriteFile("Outbox/00000001.MSG", "Subject: test\r\n\r\nbody\r\n");
        mail_.folder.WriteFile("Outbox/00000001.MSL", list);
    }
    void Script(const std::vector<std::string>& replies) {
        links_.replies.insert(links_.replies.end(), replies.begin(), replies.end());
    }
    int Run() { return ProcessDomainRecipientList(mail_.context, links_, Path("00000001.MSL")); }
    // lookup.test: a domain whose addresses are looked up among the accounts here.
    void AddLookUpDomain() {
        auto entry = Branch(true, engine::DomainAction::Postmaster, "");
        entry.name = "lookup.test";
        mail_.state.domains->AddRemoteDomain(entry);
    }

    MailFixture mail_;
    ScriptedLinks links_;
};

TEST_F(DomainListTest, SentLinesAreBlankedAndATemporaryRefusalKeepsTheList) {
    Queue("<me@example.com>\r\n<ann@branch.test>\r\n<bob@branch.test>\r\n");
    Script(Accepting(1));
    Script(Refusing("450 busy\r\n"));
    EXPECT_EQ(Run(), kDomainListTryAgain);
    EXPECT_TRUE(mail_.Logged("Sending message to remote server"));
    // One transaction per recipient, each through the domain's host.
    EXPECT_EQ(links_.record.connects, (std::vector<std::string>{"hub.test:25", "hub.test:25"}));
    EXPECT_EQ(Read("00000001.MSL"),
              "<me@example.com>\r\n                 \r\n<bob@branch.test>\r\n");

    // The next pass sends only what is left.
    links_.record = {};
    Script(Accepting(1));
    EXPECT_EQ(Run(), kDomainListFinished);
    EXPECT_EQ(Rcpts(links_), (std::vector<std::string>{"<bob@branch.test>"}));
    EXPECT_EQ(mail_.Files("users/me").size(), 0u);
}

// A recipient the host connector took leaves the list before QUIT goes, its
// forwarded copy let go first: a stop while QUIT is answered sends neither
// again.
TEST_F(DomainListTest, WhatThePeerTookLeavesTheListBeforeQuit) {
    AddLookUpDomain();
    mail_.AddAccount("both", "me@example.com", true);
    Queue("<x@example.com>\r\n<both@lookup.test>\r\n");
    Script({"220 hi\r\n", "250 hub\r\n", "250 ok\r\n", "250 ok\r\n", "354 go\r\n", "250 ok\r\n",
            "221 bye\r\n"});
    std::string atQuit;
    std::size_t forwardedAtQuit = 0;
    links_.onCommand = [&](const std::string& command) {
        if (command != "QUIT") return;
        atQuit = Read("00000001.MSL");
        forwardedAtQuit = mail_.Files("users/me").size();
    };
    EXPECT_EQ(Run(), kDomainListFinished);
    EXPECT_EQ(atQuit, "<x@example.com>\r\n                  \r\n");
    EXPECT_EQ(forwardedAtQuit, 1u);
    EXPECT_EQ(mail_.Files("users/me").size(), 1u);
}

TEST_F(DomainListTest, RefusedOrNoLongerDefinedRecipientsFinishAndTheSenderIsTold) {
    Queue("<me@example.com>\r\n<ann@branch.test>\r\n<cy@nowhere.test>\r\n");
    Script(Refusing("550 no such user\r\n"));
    EXPECT_EQ(Run(), kDomainListFinished);
    EXPECT_TRUE(mail_.Logged("Remote domain unknown"));
    EXPECT_EQ(links_.record.connects.size(), 1u);
    EXPECT_EQ(Read("00000001.MSL"),
              "<me@example.com>\r\n                 \r\n                 \r\n");
    ASSERT_EQ(mail_.Files("users/me").size(), 1u);
    const std::string notice =
        engine::testing::ReadWholeFile(mail_.folder.Path("users/me/" + mail_.Files("users/me")[0]));
    EXPECT_NE(notice.find("ann@branch.test"), std::string::npos);
    EXPECT_NE(notice.find("cy@nowhere.test"), std::string::npos);
}

TEST_F(DomainListTest, SwitchedOffOrUnreadableListsWaitAndCorruptOnesMoveAside) {
    Queue("<me@example.com>\r\n<ann@branch.test>\r\n");
    mail_.state.enableSMTPOutRemoteDomain = false;
    EXPECT_EQ(Run(), kDomainListTryAgain);
    EXPECT_TRUE(
        mail_.Logged("Defined host connector is disabled!  Check TCP/Ports page in ADMIN.EXE"));
    EXPECT_TRUE(links_.record.connects.empty());

    mail_.state.enableSMTPOutRemoteDomain = true;
    EXPECT_EQ(ProcessDomainRecipientList(mail_.context, links_, Path("00000009.MSL")),
              kDomainListTryAgain);

    Queue("<me@example.com>\r\nnot an address\r\n");
    EXPECT_EQ(Run(), kDomainListFinished);
    EXPECT_TRUE(mail_.Logged("Corrupt MSL file detected, saving message in BadMsgs folder"));
    EXPECT_EQ(mail_.Files("BadMsgs").size(), 1u);
    EXPECT_TRUE(links_.record.connects.empty());
}

TEST_F(DomainListTest, LocalAccountsThatForwardAreForwardedAndSentOnlyWithAKeptCopy) {
    mail_.state.domains->AddRemoteDomain([] {
        auto entry = Branch(true, engine::DomainAction::Postmaster, "");
        entry.name = "lookup.test";
        return entry;
    }());
    mail_.AddAccount("away", "me@example.com", false);
    mail_.AddAccount("both", "me@example.com", true);
    mail_.AddAccount("loop", "loop@lookup.test", false);
    Queue("<x@example.com>\r\n<away@lookup.test>\r\n<both@lookup.test>\r\n<loop@lookup.test>\r\n");
    Script(Refusing("450 busy\r\n"));
    Script(Accepting(1));
    EXPECT_EQ(Run(), kDomainListTryAgain);
    // The account without a kept copy is forwarded and not sent; the one
    // keeping a copy is forwarded only once its send is finished. A forward
    // to the address itself is not made, the mail is sent.
    EXPECT_EQ(mail_.Files("users/me").size(), 1u);
    EXPECT_EQ(Rcpts(links_),
              (std::vector<std::string>{"<both@lookup.test>", "<loop@lookup.test>"}));
    EXPECT_TRUE(mail_.Logged("Warning: Mail forwarding configured to same maildrop!"));
    EXPECT_EQ(mail_.Files("Outbox"), (std::vector<std::string>{"00000001.MSG", "00000001.MSL"}));

    links_.record = {};
    Script(Accepting(1));
    EXPECT_EQ(Run(), kDomainListFinished);
    EXPECT_EQ(Rcpts(links_), (std::vector<std::string>{"<both@lookup.test>"}));
    EXPECT_EQ(mail_.Files("users/me").size(), 2u);
    EXPECT_EQ(Read("00000001.MSL"),
              "<x@example.com>\r\n                  \r\n"
              "                  \r\n                  \r\n");
}

// A forwarded copy that cannot be stored (the target's mailbox folder is a
// file) keeps the recipient's line, unsent, for the next pass, which makes
// the copy once and finishes the line.
TEST_F(DomainListTest, AForwardedCopyThatCannotBeStoredKeepsTheLine) {
    mail_.state.domains->AddRemoteDomain([] {
        auto entry = Branch(true, engine::DomainAction::Postmaster, "");
        entry.name = "lookup.test";
        return entry;
    }());
    for (const bool keepCopy : {false, true}) {
        SCOPED_TRACE(keepCopy ? "sent and forwarded" : "forwarded only");
        mail_.AddAccount(keepCopy ? "both" : "away", "me@example.com", keepCopy);
        const std::string line = keepCopy ? "<both@lookup.test>" : "<away@lookup.test>";
        Queue("<x@example.com>\r\n" + line + "\r\n");
        links_.record = {};
        std::filesystem::remove_all(mail_.folder.Path("users/me"));
        mail_.folder.WriteFile("users/me", "");
        EXPECT_EQ(Run(), kDomainListTryAgain);
        EXPECT_EQ(Read("00000001.MSL"), "<x@example.com>\r\n" + line + "\r\n");
        EXPECT_TRUE(links_.record.connects.empty());

        std::filesystem::remove(mail_.folder.Path("users/me"));
        mail_.folder.MakeFolder("users/me");
        if (keepCopy) Script(Accepting(1));
        EXPECT_EQ(Run(), kDomainListFinished);
        EXPECT_EQ(mail_.Files("users/me").size(), 1u);
        EXPECT_EQ(Rcpts(links_).size(), keepCopy ? 1u : 0u);
        EXPECT_EQ(Read("00000001.MSL").find(line), std::string::npos);
    }
}

// A refusal nobody can be told of yet (the sender's mailbox folder and the
// bad-message folder are files; the PostMaster is nobody) stays pending
// beside the list with its line blanked: the next passes neither send nor
// forward it again, also after a stop between the record and the blank.
// Once the sender can be told, it is told once and the record goes.
TEST_F(DomainListTest, ARefusalNobodyCanBeToldIsNeitherSentNorForwardedAgain) {
    mail_.state.domains->AddRemoteDomain([] {
        auto entry = Branch(true, engine::DomainAction::Postmaster, "");
        entry.name = "lookup.test";
        return entry;
    }());
    mail_.AddAccount("carl");
    mail_.AddAccount("both", "carl@example.com", true);
    Queue("<me@example.com>\r\n<both@lookup.test>\r\n");
    const std::string listed = Read("00000001.MSL");
    const auto unusable = [&](bool gone) {
        for (const std::string folder : {"users/me", "BadMsgs"}) {
            std::filesystem::remove_all(mail_.folder.Path(folder));
            if (gone)
                mail_.folder.WriteFile(folder, "");
            else
                mail_.folder.MakeFolder(folder);
        }
    };
    unusable(true);
    Script(Refusing("550 no such user\r\n"));
    EXPECT_EQ(Run(), kDomainListTryAgain);
    EXPECT_EQ(Rcpts(links_).size(), 1u);
    EXPECT_EQ(mail_.Files("users/carl").size(), 1u);
    EXPECT_EQ(mail_.Files("Outbox"),
              (std::vector<std::string>{"00000001.MSG", "00000001.MSL", "00000001.RFD"}));

    mail_.folder.WriteFile("Outbox/00000001.MSL", listed);  // the blank never reached the disk
    for (int pass = 0; pass < 2; ++pass) {
        links_.record = {};
        EXPECT_EQ(Run(), kDomainListTryAgain);
        EXPECT_TRUE(links_.record.connects.empty());
        EXPECT_EQ(mail_.Files("users/carl").size(), 1u);
    }
    EXPECT_EQ(Read("00000001.MSL"), "<me@example.com>\r\n                  \r\n");

    unusable(false);
    EXPECT_EQ(Run(), kDomainListFinished);
    EXPECT_TRUE(links_.record.connects.empty());
    EXPECT_EQ(mail_.Files("users/carl").size(), 1u);
    ASSERT_EQ(mail_.Files("users/me").size(), 1u);
    EXPECT_NE(engine::testing::ReadWholeFile(
                  mail_.folder.Path("users/me/" + mail_.Files("users/me")[0]))
                  .find("both@lookup.test"),
              std::string::npos);
    EXPECT_EQ(mail_.Files("Outbox"), (std::vector<std::string>{"00000001.MSG", "00000001.MSL"}));
}

}  // namespace
}  // namespace veltrane::mail
