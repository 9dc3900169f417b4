// The outbound queue against a scripted peer: lines blanked for finished
// recipients, transactions by domain, the recipient limit per run, the
// retry count with its delay notices and the failure notice.
#include "server/mail/smtp_out/outbound_queue.h"

#include <gtest/gtest.h>

#include "tests/server/mail/fault_points.h"
#include "tests/server/mail/mail_fixture.h"
#include "tests/server/mail/smtp_sender_fake.h"
#include "tests/support/engine_fakes.h"

namespace veltrane::mail {
namespace {

using testing::kClose;
using testing::MailFixture;
using testing::ScriptedLinks;

// The replies of a peer that takes n recipients and the message.
std::vector<std::string> Accepting(int n) {
    std::vector<std::string> replies = {"220 hi\r\n", "250 far\r\n", "250 ok\r\n"};
    for (int i = 0; i < n; ++i) replies.push_back("250 ok\r\n");
    for (const char* r : {"354 go\r\n", "250 ok\r\n", "221 bye\r\n"}) replies.push_back(r);
    return replies;
}

class OutboundQueueTest : public ::testing::Test {
  protected:
    OutboundQueueTest() {
        mail_.AddHostedDomain("example.com");
        mail_.AddAccount("me");
        mail_.state.enableSMTPOutExternalDomain = true;
        mail_.state.relayMode = true;
        mail_.state.smtpRelayHost.Set("relay.test");
        mail_.state.popWithSMTPConnect = false;
    }

    std::string Path(const std::string& name) { return mail_.folder.Path("Outbox/" + name); }
    std::string Read(const std::string& name) { return engine::testing::ReadWholeFile(Path(name)); }
    // Queues message 00000001 with its list, locked as the initiator leaves it.
    void Queue(const std::string& list) {
        mail_.folder.WriteFile("Outbox/00000001.MSG", "Subject: test\r\n\r\nbody");
        mail_.folder.WriteFile("Outbox/00000001.MSR", list);
        mail_.folder.WriteFile("Outbox/00000001.LCK", "lck");
    }
    void Script(const std::vector<std::string>& replies) {
        links_.replies.insert(links_.replies.end(), replies.begin(), replies.end());
    }
    int RunList() {
        return ProcessRemoteRecipientList(mail_.context, links_, Path("00000001.MSR"), -1, "");
    }
    void Exec() {
        OutboundLinks links{links_, shared_};
        OutboxExecArgument argument;
        argument.listPath = Path("00000001.MSR");
        EXPECT_EQ(OutboxFileExec(mail_.context, links, argument), 0);
    }
    // An attempt the peer turns away for now: 450 to the recipient.
    void ExecGreylisted() {
        Script({"220 hi\r\n", "250 far\r\n", "250 ok\r\n", "450 greylisted\r\n", "221 bye\r\n"});
        Exec();
    }
    // Every notice stored in the sender's mailbox, joined.
    std::string Notices() {
        std::string all;
        for (const auto& name : mail_.Files("users/me"))
            all += engine::testing::ReadWholeFile(mail_.folder.Path("users/me/" + name));
        return all;
    }
    int NoticeCount() { return static_cast<int>(mail_.Files("users/me").size()); }

    MailFixture mail_;
    ScriptedLinks links_;
    OutboundShared shared_;
};

TEST_F(OutboundQueueTest, FinishedRecipientsAreBlankedAndTheRestStay) {
    Queue("<me@example.com>\r\n<ann@far.test>\r\n<bob@far.test>\r\n<cid@far.test>\r\n");
    Script({"220 hi\r\n", "250 far\r\n", "250 ok\r\n", "550 no such user\r\n", "450 later\r\n",
            "250 ok\r\n", "354 go\r\n", "250 ok\r\n", "221 bye\r\n"});
    EXPECT_EQ(RunList(), kListTryAgain);
    EXPECT_EQ(Read("00000001.MSR"),
              "<me@example.com>\r\n              \r\n<bob@far.test>\r\n              \r\n");
    EXPECT_EQ(links_.record.connects, (std::vector<std::string>{"relay.test:25"}));
    // The refused recipient is reported to the sender; the one relayed to a
    // peer without DSN is not (success notices are off by default).
    const std::string notice = Notices();
    EXPECT_NE(notice.find("Final-Recipient: rfc822;ann@far.test"), std::string::npos);
    EXPECT_EQ(notice.find("cid@far.test"), std::string::npos);
    EXPECT_EQ(notice.find("bob@far.test"), std::string::npos);
    EXPECT_NE(Read("00000001.TRF").find("RCPT TO:<ann@far.test>... 550 no such user"),
              std::string::npos);

    // The next attempt sends only to the one left.
    links_.record = {};
    Script(Accepting(1));
    EXPECT_EQ(RunList(), kListFinished);
    EXPECT_EQ(links_.record.commands[2], "RCPT TO:<bob@far.test>");
    EXPECT_EQ(links_.record.commands.size(), 5u);
}

// When QUIT goes, the list on disk no longer names the recipients the peer
// took: a stop while QUIT is answered, or a peer that never answers it,
// cannot have the message sent to them again. The refused one stays until
// its sender is told.
TEST_F(OutboundQueueTest, WhatThePeerTookLeavesTheListBeforeQuit) {
    Queue("<me@example.com>\r\n<ann@far.test>\r\n<bob@far.test>\r\n");
    Script({"220 hi\r\n", "250 far\r\n", "250 ok\r\n", "550 no such user\r\n", "250 ok\r\n",
            "354 go\r\n", "250 ok\r\n", kClose});
    std::string atQuit;
    links_.onCommand = [&](const std::string& command) {
        if (command == "QUIT") atQuit = Read("00000001.MSR");
    };
    EXPECT_EQ(RunList(), kListFinished);
    EXPECT_EQ(atQuit, "<me@example.com>\r\n<ann@far.test>\r\n              \r\n");
    EXPECT_EQ(Read("00000001.MSR"), "<me@example.com>\r\n              \r\n              \r\n");
}

TEST_F(OutboundQueueTest, DirectModeSendsOneTransactionPerDomain) {
    mail_.state.relayMode = false;
    Queue("<me@example.com>\r\n<x@b.test>\r\n<y@A.test>\r\n<z@a.test>\r\n");
    // a.test (both of its recipients in one go) refuses the sender for good;
    // b.test is busy. A permanent failure at one domain must not bounce the
    // recipients of another that failed only for now.
    Script({"220 hi\r\n", "250 a\r\n", "553 sender refused\r\n", "421 busy\r\n"});
    EXPECT_EQ(RunList(), kListTryAgain);
    EXPECT_EQ(links_.record.connects, (std::vector<std::string>{"A.test:25", "b.test:25"}));
    EXPECT_NE(Read("00000001.MSR").find("<x@b.test>"), std::string::npos);
    EXPECT_EQ(NoticeCount(), 0);

    // Once b.test has taken its recipient, the permanent failure stands.
    links_.record = {};
    Script({"220 hi\r\n", "250 a\r\n", "553 sender refused\r\n"});
    Script(Accepting(1));
    EXPECT_EQ(RunList(), kListPermanentFailure);
    EXPECT_EQ(Read("00000001.MSR"),
              "<me@example.com>\r\n          \r\n<y@A.test>\r\n<z@a.test>\r\n");
}

TEST_F(OutboundQueueTest, RecipientLimitSendsSomeEachRun) {
    mail_.state.maxRCPTTO = 2;
    Queue("<me@example.com>\r\n<a@far.test>\r\n<b@far.test>\r\n<c@far.test>\r\n");
    Script(Accepting(2));
    EXPECT_EQ(RunList(), kListMoreRemain);
    Script(Accepting(1));
    EXPECT_EQ(RunList(), kListFinished);
    EXPECT_EQ(links_.record.commands[links_.record.commands.size() - 3], "RCPT TO:<c@far.test>");
}

TEST_F(OutboundQueueTest, ListEdgeCases) {
    Queue("<>\r\n<ann@far.test>\r\n");
    Script(Accepting(1));
    EXPECT_EQ(RunList(), kListFinished);
    EXPECT_EQ(links_.record.commands[1], "MAIL FROM:<>");

    Queue("<me@example.com>\r\n              \r\n");  // its one recipient finished earlier
    EXPECT_EQ(RunList(), kListFinished);
    EXPECT_TRUE(mail_.Logged("No recipients in MSR file, removing message"));

    Queue("<me@example.com>\r\nno address here\r\n");
    EXPECT_EQ(RunList(), kListFinished);
    EXPECT_TRUE(mail_.Logged("Corrupt MSR file detected, saving message in BadMsgs folder"));
    EXPECT_EQ(mail_.Files("BadMsgs").size(), 1u);

    mail_.state.enableSMTPOutExternalDomain = false;  // kept for later, nothing sent
    Queue("<me@example.com>\r\n<ann@far.test>\r\n");
    links_.record = {};
    EXPECT_EQ(RunList(), kListMoreRemain);
    EXPECT_TRUE(links_.record.connects.empty());
}

// A message whose list is corrupt is copied whole into the bad-message
// folder and the PostMaster hears of it; a copy that cannot be made whole
// leaves nothing there to be taken for the message, and the message stays
// queued for the next run to try again.
TEST_F(OutboundQueueTest, CorruptListMovesAWholeCopyToBadMessagesOrNone) {
    const std::string warning = "Warning: Bad message create failed, message may be lost!";
    Queue("<me@example.com>\r\nno address here\r\n");
    EXPECT_EQ(RunList(), kListFinished);
    const auto bad = mail_.Files("BadMsgs");
    ASSERT_EQ(bad.size(), 1u);
    EXPECT_EQ(engine::testing::ReadWholeFile(mail_.folder.Path("BadMsgs/" + bad[0])),
              "Subject: test\r\n\r\nbody");
    EXPECT_FALSE(mail_.Logged(warning));
    const auto spool = mail_.Files("spool");
    ASSERT_EQ(spool.size(), 1u);
    EXPECT_NE(engine::testing::ReadWholeFile(mail_.folder.Path("spool/" + spool[0]))
                  .find("The remote recipient list (MSR) was corrupt."),
              std::string::npos);

    ASSERT_TRUE(sys::DeleteFile(mail_.folder.Path("BadMsgs/" + bad[0])).ok());
    for (const common::MailboxStep step :
         {common::MailboxStep::kFlushData, common::MailboxStep::kFlushFolder}) {
        testing::FailAtFaultPoint(step);
        Queue("<me@example.com>\r\nno address here\r\n");
        EXPECT_EQ(RunList(), kListMoreRemain);
        testing::FailAtFaultPoint(FaultPoint::kNone);
        EXPECT_TRUE(mail_.Logged(warning));
        EXPECT_TRUE(mail_.Files("BadMsgs").empty()) << static_cast<int>(step);
        EXPECT_EQ(Read("00000001.MSG"), "Subject: test\r\n\r\nbody") << static_cast<int>(step);
    }
}

TEST_F(OutboundQueueTest, TemporaryFailuresAreRetriedWithDelayNoticesThenReturned) {
    mail_.state.smtpRequeueLimit = 2;
    mail_.state.transientFailureNotificationFrequency = 1;
    Queue("<me@example.com>\r\n<ann@far.test>\r\n");
    ExecGreylisted();
    EXPECT_EQ(Read("00000001.REQ"), "1\r\n");
    EXPECT_FALSE(sys::PathExists(Path("00000001.LCK")));
    EXPECT_TRUE(sys::PathExists(Path("00000001.MSG")));
    EXPECT_TRUE(mail_.Logged("Failed to send " + Path("00000001.MSG") + ", requeing"));
    EXPECT_EQ(NoticeCount(), 1);
    EXPECT_NE(Notices().find("Mail has not been delivered after 1 attempt.\r\n\r\n"
                             "1 more attempts will be made at 30 minute intervals before"),
              std::string::npos);

    // Not due yet: nothing is sent.
    auto created = sys::GetFileInfo(Path("00000001.REQ"))->created;
    mail_.clock.SetNow(created + 1800);
    links_.record = {};
    Exec();
    EXPECT_TRUE(links_.record.connects.empty());
    EXPECT_EQ(Read("00000001.REQ"), "1\r\n");

    mail_.clock.SetNow(created + 1801);
    ExecGreylisted();
    EXPECT_TRUE(mail_.Logged("Reprocessing " + Path("00000001.MSG")));
    EXPECT_EQ(Read("00000001.REQ"), "2\r\n");
    EXPECT_EQ(NoticeCount(), 2);
    EXPECT_NE(Notices().find("One final attempt in approximately 30 minutes will be made"),
              std::string::npos);

    mail_.clock.SetNow(sys::GetFileInfo(Path("00000001.REQ"))->created + 1801);
    ExecGreylisted();
    EXPECT_TRUE(mail_.Logged("Mail failed, returning to sender"));
    EXPECT_EQ(NoticeCount(), 3);
    EXPECT_NE(Notices().find("Mail sending failed after 2 attempts."), std::string::npos);
    EXPECT_TRUE(mail_.Files("Outbox").empty());
}

// An interval of 0 waits for nothing: the retry falls due as soon as the
// retry record's creation time lies before now, a second later.
TEST_F(OutboundQueueTest, RequeueIntervalZeroRetriesAtOnce) {
    mail_.state.smtpRequeueInterval = 0;
    Queue("<me@example.com>\r\n<ann@far.test>\r\n");
    ExecGreylisted();
    ASSERT_EQ(Read("00000001.REQ"), "1\r\n");
    const auto created = sys::GetFileInfo(Path("00000001.REQ"))->created;

    mail_.clock.SetNow(created);
    links_.record = {};
    Exec();
    EXPECT_TRUE(links_.record.connects.empty());

    mail_.clock.SetNow(created + 1);
    ExecGreylisted();
    EXPECT_EQ(links_.record.connects.size(), 1u);
    EXPECT_TRUE(mail_.Logged("Reprocessing " + Path("00000001.MSG")));
    EXPECT_EQ(Read("00000001.REQ"), "2\r\n");
}

TEST_F(OutboundQueueTest, TheRetryRecordKeepsWhereTheNextAttemptGoesOnAmongTheMailHosts) {
    mail_.state.relayMode = false;
    std::vector<std::string> names;
    for (int i = 0; i < 15; ++i) names.push_back("h" + std::to_string(i) + ".far.test");
    links_.unreachable.insert(names.begin(), names.end());
    links_.mx = [names](const std::string&, bool) {
        std::vector<MxHostRecord> hosts;
        for (const auto& name : names) hosts.push_back({10, 0, name});
        return hosts;
    };
    Queue("<me@example.com>\r\n<ann@Far.test>\r\n");
    Exec();
    EXPECT_EQ(links_.record.connects.size(), 10u);
    EXPECT_EQ(Read("00000001.REQ"), "1\r\nfar.test 10\r\n");

    // The next attempt takes the hosts the first did not reach, then the
    // first ones again; a list run to its end leaves no place behind.
    mail_.clock.SetNow(sys::GetFileInfo(Path("00000001.REQ"))->created + 1801);
    links_.record = {};
    Exec();
    ASSERT_EQ(links_.record.connects.size(), 10u);
    EXPECT_EQ(links_.record.connects[0], "h10.far.test:25");
    EXPECT_EQ(links_.record.connects[5], "h0.far.test:25");
    EXPECT_EQ(Read("00000001.REQ"), "2\r\nfar.test 5\r\n");

    links_.unreachable.erase("h5.far.test");
    Script({"421 busy\r\n"});
    mail_.clock.SetNow(sys::GetFileInfo(Path("00000001.REQ"))->created + 1801);
    links_.record = {};
    Exec();
    EXPECT_EQ(links_.record.connects, (std::vector<std::string>{"h5.far.test:25"}));
    EXPECT_EQ(Read("00000001.REQ"), "3\r\n");
}

TEST_F(OutboundQueueTest, NullMxReturnsTheMessageAtOnceSayingTheDomainTakesNoMail) {
    mail_.state.relayMode = false;
    links_.mx = [](const std::string&, bool) { return std::vector<MxHostRecord>{MxHostRecord{}}; };
    Queue("<me@example.com>\r\n<ann@far.test>\r\n");
    Exec();
    EXPECT_TRUE(links_.record.connects.empty());
    const std::string notice = Notices();
    EXPECT_NE(notice.find("Mail sending failed due to permanent failure"), std::string::npos);
    EXPECT_NE(notice.find("<far.test> This domain accepts no mail (its MX record is null)"),
              std::string::npos);
    EXPECT_NE(notice.find("Final-Recipient: rfc822;ann@far.test"), std::string::npos);
    EXPECT_TRUE(mail_.Files("Outbox").empty());
}

TEST_F(OutboundQueueTest, PermanentFailureReturnsAtOnceAndSuccessClearsTheFiles) {
    Queue("<me@example.com>\r\n<ann@far.test>\r\n");
    Script({"220 hi\r\n", "250 far\r\n", "550 you are not welcome\r\n"});
    Exec();
    EXPECT_NE(Notices().find("Mail sending failed due to permanent failure"), std::string::npos);
    EXPECT_TRUE(mail_.Files("Outbox").empty());

    Queue("<me@example.com>\r\n<ann@far.test>\r\n");
    mail_.folder.WriteFile("Outbox/00000001.PRI", std::string("\x01\0\0\0", 4));
    mail_.folder.WriteFile("Outbox/00000001.MSL", "<me@example.com>\r\n<x@remote.test>\r\n");
    Script(Accepting(1));
    Exec();
    // The remote-domain list still needs the message.
    EXPECT_EQ(mail_.Files("Outbox"), (std::vector<std::string>{"00000001.MSG", "00000001.MSL"}));
}

// A peer that refuses every recipient for good fails the whole message: the
// sender gets one failure notice with the notice text and the peer's replies.
TEST_F(OutboundQueueTest, RecipientsAllRefusedForGoodReturnTheMessageWithItsTranscript) {
    Queue("<me@example.com>\r\n<ann@far.test>\r\n");
    Script({"220 hi\r\n", "250 far\r\n", "250 ok\r\n", "550 no such user\r\n", "221 bye\r\n"});
    Exec();
    EXPECT_TRUE(mail_.Logged("Mail failed, returning to sender"));
    EXPECT_EQ(NoticeCount(), 1);
    std::string notice = Notices();
    EXPECT_NE(notice.find("Your message failed to be delivered\r\nto ann@far.test.\r\n\r\n"
                          "Mail sending failed due to permanent failure\r\n"),
              std::string::npos)
        << notice;
    const std::size_t transcript = notice.find("  ---- Transcript of message ----\r\n\r\n");
    ASSERT_NE(transcript, std::string::npos) << notice;
    EXPECT_NE(notice.find("RCPT TO:<ann@far.test>... 550 no such user\r\n", transcript),
              std::string::npos);
    EXPECT_NE(notice.find("Final-Recipient: rfc822;ann@far.test\r\nAction: failed"),
              std::string::npos);
    EXPECT_NE(notice.find("Subject: test"), std::string::npos);  // the message returned
    EXPECT_TRUE(mail_.Files("Outbox").empty());

    // Several recipients refused: still one notice, each with its reason.
    Queue("<me@example.com>\r\n<ann@far.test>\r\n<bob@far.test>\r\n");
    Script({"220 hi\r\n", "250 far\r\n", "250 ok\r\n", "550 no such user\r\n", "553 not here\r\n",
            "221 bye\r\n"});
    Exec();
    EXPECT_EQ(NoticeCount(), 2);
    notice = Notices().substr(notice.size());
    EXPECT_NE(notice.find("<ann@far.test>  (Access denied when attempting to send message)"),
              std::string::npos)
        << notice;
    EXPECT_NE(notice.find("<bob@far.test>  (Remote system would not accept message for recipient)"),
              std::string::npos);
    EXPECT_NE(notice.find("RCPT TO:<bob@far.test>... 553 not here"), std::string::npos);
    EXPECT_TRUE(mail_.Files("Outbox").empty());
}

// A recipient refused for good of whom the sender is not told leaves the
// message with the PostMaster, or in the bad-message folder when the refused
// copy was the PostMaster's own (so the two never go round). The null
// sender's mail is never answered and goes nowhere else either.
TEST_F(OutboundQueueTest, RefusedMailNobodyIsToldOfIsKept) {
    mail_.AddAccount("postmaster");
    struct Case {
        const char* name;
        const char* list;
        const char* postmaster;
        int toPostmaster, toBadMsgs, notices;
    };
    const Case cases[] = {
        {"sender without a mailbox", "<ghost@example.com>\r\n<ann@far.test>\r\n",
         "postmaster@example.com", 1, 0, 0},
        {"notice not wanted", "<me@example.com>\r\n<ann@far.test> NOTIFY=NEVER\r\n",
         "postmaster@example.com", 1, 0, 0},
        {"the PostMaster's own copy", "<ghost@example.com>\r\n<ann@far.test>\r\n", "ann@far.test",
         0, 1, 0},
        {"null sender", "<>\r\n<ann@far.test>\r\n", "postmaster@example.com", 0, 0, 0},
        {"the sender is told", "<me@example.com>\r\n<ann@far.test>\r\n", "postmaster@example.com",
         0, 0, 1},
    };
    for (const auto& c : cases) {
        mail_.state.postmasterAddress.Set(c.postmaster);
        const auto postmaster = mail_.Files("users/postmaster").size();
        const auto bad = mail_.Files("BadMsgs").size();
        const int notices = NoticeCount();
        Queue(c.list);
        Script({"220 hi\r\n", "250 far\r\n", "250 ok\r\n", "550 no such user\r\n", "221 bye\r\n"});
        Exec();
        EXPECT_EQ(mail_.Files("users/postmaster").size() - postmaster,
                  static_cast<std::size_t>(c.toPostmaster))
            << c.name;
        EXPECT_EQ(mail_.Files("BadMsgs").size() - bad, static_cast<std::size_t>(c.toBadMsgs))
            << c.name;
        EXPECT_EQ(NoticeCount() - notices, c.notices) << c.name;
        EXPECT_TRUE(mail_.Files("Outbox").empty()) << c.name;
    }
    const auto kept = mail_.Files("users/postmaster");
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(Read("../users/postmaster/" + kept[0]), "Subject: test\r\n\r\nbody");
}

// A failure the sender cannot be told of, nor the PostMaster given (every
// commit of the store failing), keeps the entry with its refused recipient
// listed; the next run, the store mended, tells the sender once and ends it.
TEST_F(OutboundQueueTest, AReturnNoticeThatCannotBeStoredKeepsTheEntry) {
    struct FailNoMore {
        ~FailNoMore() { testing::FailAtFaultPoint(FaultPoint::kNone); }
    } failNoMore;
    const std::vector<std::string> refusals[] = {
        // refused at RCPT: the transaction fails, its recipients are returned
        {"220 hi\r\n", "250 far\r\n", "250 ok\r\n", "550 no such user\r\n", "221 bye\r\n"},
        // refused at MAIL: the failure notice of the run
        {"220 hi\r\n", "250 far\r\n", "550 you are not welcome\r\n"},
    };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal[2]);
        const int notices = NoticeCount();
        Queue("<me@example.com>\r\n<ann@far.test>\r\n");
        testing::FailAtFaultPoint(common::MailboxStep::kFlushData);
        Script(refusal);
        Exec();
        testing::FailAtFaultPoint(FaultPoint::kNone);
        EXPECT_EQ(NoticeCount(), notices);
        EXPECT_TRUE(mail_.Files("BadMsgs").empty());
        EXPECT_EQ(Read("00000001.MSR"), "<me@example.com>\r\n<ann@far.test>\r\n");
        EXPECT_TRUE(sys::PathExists(Path("00000001.MSG")));
        ASSERT_TRUE(sys::PathExists(Path("00000001.REQ")));

        mail_.clock.SetNow(sys::GetFileInfo(Path("00000001.REQ"))->created + 1801);
        Script(refusal);
        Exec();
        EXPECT_EQ(NoticeCount(), notices + 1);
        EXPECT_TRUE(mail_.Files("Outbox").empty());
    }
}

TEST(OutboundNotices, DelayAndFailureTexts) {
    EXPECT_EQ(DelayNoticeText(3, 8, 30),
              "\r\n"
              "  ***********************************************\r\n"
              "  **** THIS IS A STATUS MESSAGE ONLY, YOU DO ****\r\n"
              "  ****    NOT NEED TO RESEND YOUR MESSAGE    ****\r\n"
              "  ***********************************************\r\n"
              "\r\n"
              "Mail has not been delivered after 3 attempts.\r\n"
              "\r\n"
              "5 more attempts will be made at 30 minute intervals before\r\n"
              "the message is returned as failed.\r\n"
              "\r\n");
    EXPECT_NE(DelayNoticeText(8, 8, 30).find("One final attempt in approximately 30 minutes will "
                                             "be made\r\nbefore the message is returned as "
                                             "failed.\r\n\r\n"),
              std::string::npos);
    EXPECT_EQ(FailureNoticeText(8, false), "Mail sending failed after 8 attempts.");
    EXPECT_EQ(FailureNoticeText(3, true), "Mail sending failed due to permanent failure");
}

}  // namespace
}  // namespace veltrane::mail
