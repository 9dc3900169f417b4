// The SMTP sender against a scripted peer: the dialogue, the result of each
// recipient, multi-line replies, greylisting, SIZE, a dropped QUIT, a send
// that fails midway, MX fall-back and the transcripts.
#include "server/mail/smtp_out/smtp_sender.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include "tests/server/mail/mail_fixture.h"
#include "tests/server/mail/smtp_sender_fake.h"
#include "tests/support/engine_fakes.h"

namespace veltrane::mail {
namespace {

using testing::kClose;
using testing::MailFixture;
using testing::ScriptedLinks;

// Runs the real sender end to end in one process, with real files for the message and both
// transcripts, while the connection, MX lookup and clock are fakes. A test loads the peer's
// replies, builds a recipient list, calls Send, and then compares the return value, the result
// written into each recipient, the recorded commands and the transcript text. A return of 0 means
// the message was delivered to someone, -1 a permanent failure and -2 that it stays queued. The
// link record and the transcripts carry over from one Send to the next within a test, so a test
// that sends twice and checks the record clears it in between.
class SmtpSenderTest : public ::testing::Test {
  protected:
    SmtpSenderTest() {
        // The port reappears in every expected connect string, as in "relay.test:2525", so
        // changing it here breaks those comparisons.
        mail_.state.smtpSendPort = 2525;
        message_ = mail_.OpenMessage("Outbox/1.MSG", std::string(kMessage));
        failure_ = Open("Outbox/1.TRF");
        success_ = Open("Outbox/1.TRS");
    }
    // The body of a destructor runs before the members are destroyed, so the descriptors are
    // closed while mail_ and its folder still exist. The test for fd >= 0 skips a file that could
    // not be opened.
    ~SmtpSenderTest() override {
        for (int fd : {message_, failure_, success_})
            if (fd >= 0) ::close(fd);
    }
    // Creates the file or empties an existing one and returns its descriptor, or -1 on failure.
    // The caller owns the descriptor.
    int Open(const std::string& relative) {
        return ::open(mail_.folder.Path(relative).c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    }
    // Reads by path and not through the open descriptor, so looking at a transcript does not move
    // the offset the sender writes at.
    std::string Read(const std::string& relative) {
        return engine::testing::ReadWholeFile(mail_.folder.Path(relative));
    }

    // Sends to the given recipients through the relay host "relay.test".
    int Send(std::vector<OutboundRecipient>& recipients, bool relay = true,
             const std::string& host = "relay.test") {
        SmtpSendRequest request;
        // The request points at the caller's vector, so the sender writes each result straight
        // into the list that the test inspects afterwards.
        request.recipients = &recipients;
        request.count = static_cast<int>(recipients.size());
        request.sender = sender_;
        request.host = host;
        request.messageFd = message_;
        request.mailParameters = mailParameters_;
        request.relayMode = relay;
        request.failureTranscript = failure_;
        request.successTranscript = success_;
        // Null unless a test sets it. When set, the sender both reads its starting host from it
        // and stores where the next attempt should begin, so the variable has to outlive the call.
        request.nextMxHost = nextMxHost_;
        return SmtpSend(mail_.context, links_, request);
    }
    // Two recipients in one domain, without DSN parameters and with result 0. Tests that reuse the
    // variable assign a new list first when they need results free of the previous send.
    static std::vector<OutboundRecipient> Two() {
        return {{"ann", "far.test", std::nullopt, 0}, {"bob", "far.test", std::nullopt, 0}};
    }
    static std::vector<int> Results(const std::vector<OutboundRecipient>& recipients) {
        std::vector<int> out;
        for (const auto& r : recipients) out.push_back(r.result);
        return out;
    }
    // Replaces the whole reply queue, so replies left over from an earlier send cannot leak into
    // the next one. It leaves the record of commands and data as it was.
    void Script(std::initializer_list<std::string> replies) { links_.replies = replies; }

    // 26 bytes in the stored wire form: CR LF line ends, the dot line already stuffed as "..dot",
    // and no line end at the close. The size tests and the block tests depend on this exact length
    // and layout.
    static constexpr std::string_view kMessage = "Subject: hi\r\n\r\nline\r\n..dot";
    MailFixture mail_;
    ScriptedLinks links_;
    std::string sender_ = "me@example.com";
    std::optional<std::string> mailParameters_;
    // Stays null for tests that do not follow the host position across attempts.
    std::size_t* nextMxHost_ = nullptr;
    int message_ = -1;
    int failure_ = -1;
    int success_ = -1;
};

TEST_F(SmtpSenderTest, MultiLineRepliesAreReadWholeAndResultsFollowEachRecipient) {
    // Each string is one complete reply, in the order the commands need them: greeting, EHLO,
    // MAIL, one for each RCPT, DATA, end of data, QUIT. A sender that stopped at the first line of
    // "250-Sender" would take "250 ok" for the answer to the first RCPT, and every later result
    // would shift by one.
    Script({"220-far.test ESMTP\r\n220-second line\r\n220 ready\r\n",
            "250-far.test greets you\r\n250-DSN\r\n250-SIZE 100000\r\n250 HELP\r\n",
            "250-Sender\r\n250 ok\r\n", "550-No such\r\n550-user\r\n550 here\r\n", "250 ok\r\n",
            "354 go\r\n", "250-queued\r\n250 as 1234\r\n", "221-bye\r\n221 now\r\n"});
    auto recipients = Two();
    EXPECT_EQ(Send(recipients), 0);
    // ann's 550 does not stop the transaction. bob gets the DSN variant of acceptance because the
    // EHLO reply listed DSN.
    EXPECT_EQ(Results(recipients), (std::vector<int>{kRefusedAccessDenied, kAcceptedWithDsn}));
    EXPECT_EQ(links_.record.connects, (std::vector<std::string>{"relay.test:2525"}));
    EXPECT_EQ(links_.record.commands,
              (std::vector<std::string>{"EHLO example.com", "MAIL FROM:<me@example.com>",
                                        "RCPT TO:<ann@far.test>", "RCPT TO:<bob@far.test>", "DATA",
                                        "QUIT"}));
    // The stored wire form goes out unchanged, then the terminator.
    EXPECT_EQ(links_.record.data, std::string(kMessage) + "\r\n.\r\n");
    // The failure transcript holds the refused recipient's command and its whole reply, while the
    // success transcript below holds the accepted one together with the reply to the data. Neither
    // mentions the other recipient.
    EXPECT_EQ(Read("Outbox/1.TRF"),
              "RCPT TO:<ann@far.test>... 550-No such\r\n550-user\r\n550 here\r\n");
    EXPECT_EQ(Read("Outbox/1.TRS"),
              "RCPT TO:<bob@far.test>... 250 ok\r\nDATA command: 250-queued\r\n250 as 1234\r\n");
    EXPECT_TRUE(mail_.Logged("[1a] 550-user"));
    EXPECT_TRUE(mail_.Logged("(550) Remote SMTP host denied me access, contact ISP if persists."));
    // One copy for the message, although it had two recipients.
    EXPECT_EQ(links_.managerCopies, 1);

    // What the status overview showed, the data's progress aside; and the
    // day's peak of sender connections.
    std::vector<std::string> shown;
    for (const auto& s : links_.status)
        if (s.rfind("text: Sending data - ", 0) != 0) shown.push_back(s);
    EXPECT_EQ(shown, (std::vector<std::string>{
                         "text: Establishing connection",
                         "text: Establishing connection to relay.test",
                         "text: Established connection to relay.test",
                         "line1: Connected to relay.test",
                         "text: Sending message to multiple recipients",
                         "line2: Sending greeting to server",
                         "line2: Sending source address to server",
                         "line2: Sending recipient addresses to server",
                         "line2: Sending recipient addresses to server",
                         "line2: Sending message data to server",
                         "line3: Message size: 26 bytes",
                         "line2: Message sent, waiting for reply",
                         "text: Message sent, waiting for reply",
                         "line2: Sending disconnect request to server",
                     }));
    // Slot 3 holds the peak of sender connections. This single send raises it to 1, stamped with
    // the fixture's start time.
    EXPECT_EQ(mail_.runtime.audit.peaks[3].load(), 1);
    EXPECT_EQ(mail_.runtime.audit.peakTimes[3].load(), MailFixture::kStart);
}

TEST_F(SmtpSenderTest, EveryRecipientReplyHasItsResult) {
    // Every row becomes one RCPT in a single transaction, so a 421 or 503 to one recipient must
    // not end the session for those after it. The final 251 is the only acceptance: it makes the
    // send return 0 and lets the DATA replies be used. Its result is the variant without DSN
    // because the EHLO reply offers none. 399 shows that an unexpected code counts as temporary.
    const std::vector<std::pair<std::string, int>> table = {
        {"500", kPermanentRefusal}, {"501", kPermanentRefusal},    {"503", kPermanentRefusal},
        {"421", kTemporaryRefusal}, {"550", kRefusedAccessDenied}, {"551", kWillNotRoute},
        {"552", kTooLarge},         {"553", kMailboxDisallowed},   {"450", kTemporaryRefusal},
        {"451", kTemporaryRefusal}, {"452", kTemporaryRefusal},    {"399", kTemporaryRefusal},
        {"554", kPermanentRefusal}, {"251", kAcceptedWithoutDsn}};
    std::vector<OutboundRecipient> recipients;
    links_.replies = {"220 hi\r\n", "250 far.test\r\n", "250 ok\r\n"};
    // Recipient i and reply i are added together, which keeps the row number, the RCPT order and
    // the reply order the same. The replies for DATA and QUIT must therefore be appended after
    // this loop.
    for (std::size_t i = 0; i < table.size(); ++i) {
        recipients.push_back({"u" + std::to_string(i), "far.test", std::nullopt, 0});
        links_.replies.push_back(table[i].first + " said\r\n");
    }
    for (const char* r : {"354 go\r\n", "250 ok\r\n", "221 bye\r\n"}) links_.replies.push_back(r);
    EXPECT_EQ(Send(recipients), 0);
    for (std::size_t i = 0; i < table.size(); ++i)
        EXPECT_EQ(recipients[i].result, table[i].second) << table[i].first;
}

TEST_F(SmtpSenderTest, GreylistingIsTemporaryNotABounce) {
    // Every recipient refused for now: the message stays queued.
    Script({"220 hi\r\n", "250 far.test\r\n", "250 ok\r\n", "450 greylisted\r\n",
            "451 try later\r\n", "221 bye\r\n"});
    auto recipients = Two();
    // No recipient was accepted, so the sender goes from the last RCPT to QUIT without DATA. The
    // script has no 354 for that reason.
    EXPECT_EQ(Send(recipients), -2);
    EXPECT_EQ(Results(recipients), (std::vector<int>{kTemporaryRefusal, kTemporaryRefusal}));
    EXPECT_EQ(links_.record.commands.back(), "QUIT");
    EXPECT_TRUE(links_.record.data.empty());
    EXPECT_TRUE(mail_.Logged("Server rejected all listed recipients"));

    // One refused for now and one for good: still no bounce of the whole.
    Script({"220 hi\r\n", "250 far.test\r\n", "250 ok\r\n", "450 greylisted\r\n", "550 unknown\r\n",
            "221 bye\r\n"});
    recipients = Two();
    // A single temporary refusal is enough to turn the outcome from -1 into -2, while the
    // recipient refused for good keeps its own result.
    EXPECT_EQ(Send(recipients), -2);
    EXPECT_EQ(Results(recipients), (std::vector<int>{kTemporaryRefusal, kRefusedAccessDenied}));

    // Refused for good, every one: a permanent failure.
    Script({"220 hi\r\n", "250 far.test\r\n", "250 ok\r\n", "550 no\r\n", "553 no\r\n",
            "221 bye\r\n"});
    recipients = Two();
    EXPECT_EQ(Send(recipients), -1);
    EXPECT_EQ(Results(recipients), (std::vector<int>{kRefusedAccessDenied, kMailboxDisallowed}));

    // One greylisted beside one accepted: the message goes to the one.
    Script({"220 hi\r\n", "250 far.test\r\n", "250 ok\r\n", "450 later\r\n", "250 ok\r\n",
            "354 go\r\n", "250 ok\r\n", "221 bye\r\n"});
    recipients = Two();
    // Here the return value describes the delivery that happened, so the greylisted recipient can
    // be recognised only by its own kTemporaryRefusal.
    EXPECT_EQ(Send(recipients), 0);
    EXPECT_EQ(Results(recipients), (std::vector<int>{kTemporaryRefusal, kAcceptedWithoutDsn}));
}

// A list whose only recipient has no user part asks the peer for nobody, and
// the log says so rather than blaming the peer.
TEST_F(SmtpSenderTest, AListOfNoValidRecipientSendsNoneAndSaysSo) {
    Script({"220 hi\r\n", "250 far.test\r\n", "250 ok\r\n", "221 bye\r\n"});
    // The empty user part is what makes the entry invalid. The script has no reply for a RCPT, so
    // if one were sent it would consume the 221.
    std::vector<OutboundRecipient> recipients = {{"", "far.test", std::nullopt, 0}};
    EXPECT_EQ(Send(recipients), -1);
    const std::vector<std::string> commands = {"EHLO example.com", "MAIL FROM:<" + sender_ + ">",
                                               "QUIT"};
    EXPECT_EQ(links_.record.commands, commands);
    EXPECT_TRUE(mail_.Logged("No valid recipient listed, none was sent"));
    EXPECT_FALSE(mail_.Logged("Server rejected all listed recipients"));
    EXPECT_EQ(Read("Outbox/1.TRF"), "No valid recipient listed, none was sent\r\n");
}

// The advertised limit of 10 is compared with the 26 bytes of the message before MAIL is sent, so
// the peer sees only EHLO and QUIT. Both recipients are marked too large, and the transcript gets
// one line for the message instead of one for each recipient.
TEST_F(SmtpSenderTest, PeerSizeTooSmallFailsEveryRecipientAtOnce) {
    Script({"220 hi\r\n", "250-far.test\r\n250-SIZE 10\r\n250 DSN\r\n", "221 bye\r\n"});
    auto recipients = Two();
    EXPECT_EQ(Send(recipients), -1);
    EXPECT_EQ(Results(recipients), (std::vector<int>{kTooLarge, kTooLarge}));
    EXPECT_EQ(links_.record.commands, (std::vector<std::string>{"EHLO example.com", "QUIT"}));
    EXPECT_EQ(Read("Outbox/1.TRF"), "Message is too large for remote system\r\n");

    // A limit of 0 means none, and a large one is no obstacle.
    Script({"220 hi\r\n", "250-far.test\r\n250-SIZE 0\r\n250 SIZE 99999\r\n", "250 ok\r\n",
            "250 ok\r\n", "250 ok\r\n", "354 go\r\n", "250 ok\r\n", "221 bye\r\n"});
    recipients = Two();
    EXPECT_EQ(Send(recipients), 0);
}

// Once the peer has answered the end of data with 250 it has taken responsibility for the message.
// Treating a bad QUIT as a failure would queue the message again and deliver it twice, so a closed
// connection, a 500 and an unknown 999 all leave the return value and the results alone.
TEST_F(SmtpSenderTest, AfterTheDataIsAcceptedQuitCannotUndoIt) {
    for (const std::vector<std::string>& quitReplies :
         {std::vector<std::string>{kClose},
          std::vector<std::string>{"500 what\r\n", "500 what\r\n"},
          std::vector<std::string>{"999 odd\r\n"}}) {
        // Assigned afresh on each pass, so replies the previous QUIT case did not use are gone
        // before the next dialogue starts.
        links_.replies = {"220 hi\r\n", "250-far.test\r\n250 DSN\r\n",
                          "250 ok\r\n", "250 ok\r\n",
                          "250 ok\r\n", "354 go\r\n",
                          "250 ok\r\n"};
        for (const auto& r : quitReplies) links_.replies.push_back(r);
        auto recipients = Two();
        EXPECT_EQ(Send(recipients), 0);
        EXPECT_EQ(Results(recipients), (std::vector<int>{kAcceptedWithDsn, kAcceptedWithDsn}));
    }
}

// After the 354 the peer reads everything as message text until the terminator. A terminator after
// a partial body would deliver a truncated message as complete, and a QUIT would be read as text,
// so DATA has to remain the last command.
TEST_F(SmtpSenderTest, SendFailingMidwayNeverEndsTheData) {
    links_.failDataAfter = 5;
    Script({"220 hi\r\n", "250 far.test\r\n", "250 ok\r\n", "250 ok\r\n", "250 ok\r\n",
            "354 go\r\n", "250 ok\r\n", "221 bye\r\n"});
    auto recipients = Two();
    EXPECT_EQ(Send(recipients), -2);
    // Both recipients had been accepted with 250, but that counts for nothing without the data, so
    // their results return to 0.
    EXPECT_EQ(Results(recipients), (std::vector<int>{0, 0}));
    EXPECT_TRUE(links_.record.data.empty());  // no terminator ever reached the peer
    EXPECT_EQ(links_.record.commands.back(), "DATA");
    EXPECT_TRUE(mail_.Logged("Send message failed, re-queueing for next processing run"));
}

// A manager's copy that cannot be made keeps the message queued, unsent:
// the copy is owed only by a message the peer took.
TEST_F(SmtpSenderTest, AManagerCopyThatCannotBeMadeKeepsTheMessageUnsent) {
    links_.refuseManagerCopy = true;
    // The script goes from the accepted recipients straight to the 221, because the copy is
    // attempted before DATA. At that point the sender can still leave with QUIT and the peer has
    // taken nothing.
    Script({"220 hi\r\n", "250 far.test\r\n", "250 ok\r\n", "250 ok\r\n", "250 ok\r\n",
            "221 bye\r\n"});
    auto recipients = Two();
    EXPECT_EQ(Send(recipients), -2);
    // The acceptances are withdrawn, so the next run offers the message to both recipients again.
    EXPECT_EQ(Results(recipients), (std::vector<int>{0, 0}));
    EXPECT_EQ(links_.record.commands.back(), "QUIT");
    EXPECT_TRUE(links_.record.data.empty());
    EXPECT_TRUE(mail_.Logged("ManagerCC copy failed, re-queueing for next processing run"));
}

TEST_F(SmtpSenderTest, FailuresBeforeTheEndResetEveryResult) {
    struct Case {
        const char* what;
        std::vector<std::string> replies;
        int expected;
    };
    // A 5xx reply to the transaction as a whole gives -1. A 4xx, a line without a code, a closed
    // connection or an endless line gives -2. In "5xx at HELO" the 500 to EHLO only causes the
    // fall-back to HELO, and it is the 550 to HELO that makes the failure permanent.
    const std::vector<Case> cases = {
        {"5xx greeting", {"554 go away\r\n"}, -1},
        {"421 greeting", {"421 busy\r\n"}, -2},
        {"odd greeting", {"hello\r\n"}, -2},
        {"closed at EHLO", {"220 hi\r\n", kClose}, -2},
        {"5xx at HELO", {"220 hi\r\n", "500 no EHLO\r\n", "550 no\r\n"}, -1},
        {"5xx at MAIL", {"220 hi\r\n", "250 x\r\n", "553 bad sender\r\n"}, -1},
        {"452 at MAIL", {"220 hi\r\n", "250 x\r\n", "452 full\r\n"}, -2},
        {"451 at DATA",
         {"220 hi\r\n", "250 x\r\n", "250 ok\r\n", "250 ok\r\n", "250 ok\r\n", "451 later\r\n"},
         -2},
        {"554 after the data",
         {"220 hi\r\n", "250 x\r\n", "250 ok\r\n", "250 ok\r\n", "250 ok\r\n", "354 go\r\n",
          "554 spam\r\n"},
         -1},
        {"closed after the data",
         {"220 hi\r\n", "250 x\r\n", "250 ok\r\n", "250 ok\r\n", "250 ok\r\n", "354 go\r\n",
          kClose},
         -2},
        {"a reply that never ends", {"220 hi\r\n", std::string(3000, 'x')}, -2},
    };
    for (const auto& c : cases) {
        links_.replies.assign(c.replies.begin(), c.replies.end());
        links_.record = {};
        auto recipients = Two();
        EXPECT_EQ(Send(recipients), c.expected) << c.what;
        // The cases that fail at DATA or later had already accepted both recipients with 250, so
        // they prove that the results are really reset and not just left untouched.
        EXPECT_EQ(Results(recipients), (std::vector<int>{0, 0})) << c.what;
    }
}

// The first send falls back to HELO after a 500, and HELO announces no extensions. A peer that did
// not offer DSN may reject the parameters as a syntax error, so both the MAIL and the RCPT
// parameters are dropped and the result reports acceptance without DSN.
TEST_F(SmtpSenderTest, ParametersGoOnlyToADsnAwarePeer) {
    mailParameters_ = "RET=HDRS ENVID=x1";
    std::vector<OutboundRecipient> recipients = {{"ann", "far.test", "NOTIFY=NEVER", 0}};
    Script({"220 hi\r\n", "500 what\r\n", "250 hello\r\n", "250 ok\r\n", "250 ok\r\n", "354 go\r\n",
            "250 ok\r\n", "221 bye\r\n"});
    EXPECT_EQ(Send(recipients), 0);
    EXPECT_EQ(recipients[0].result, kAcceptedWithoutDsn);
    EXPECT_EQ(links_.record.commands[1], "HELO example.com");
    EXPECT_EQ(links_.record.commands[2], "MAIL FROM:<me@example.com>");
    EXPECT_EQ(links_.record.commands[3], "RCPT TO:<ann@far.test>");

    links_.record = {};
    // The keyword is in lower case here, so the match must ignore case, as it should for EHLO
    // keywords.
    Script({"220 hi\r\n", "250-x\r\n250 dsn\r\n", "250 ok\r\n", "250 ok\r\n", "354 go\r\n",
            "250 ok\r\n", "221 bye\r\n"});
    EXPECT_EQ(Send(recipients), 0);
    // With HELO gone, MAIL moves from index 2 to index 1 in the record, and this relies on the
    // record having been cleared above.
    EXPECT_EQ(links_.record.commands[1], "MAIL FROM:<me@example.com> RET=HDRS ENVID=x1");
    EXPECT_EQ(links_.record.commands[2], "RCPT TO:<ann@far.test> NOTIFY=NEVER");
}

TEST_F(SmtpSenderTest, NullSenderIsSentAsEmptyPath) {
    // The sender recognises this address and writes "<>" in its place. An empty reverse path tells
    // other servers not to return a bounce, which prevents bounce loops.
    sender_ = "VeltraneServer_NoReturnAddress@example.com";
    auto recipients = Two();
    Script({"220 hi\r\n", "250 x\r\n", "250 ok\r\n", "250 ok\r\n", "250 ok\r\n", "354 go\r\n",
            "250 ok\r\n", "221 bye\r\n"});
    EXPECT_EQ(Send(recipients), 0);
    EXPECT_EQ(links_.record.commands[1], "MAIL FROM:<>");
}

TEST_F(SmtpSenderTest, DirectModeTriesTheExchangersThenLooksPastTheCache) {
    // The flag separates a cached answer from a fresh one. The cached hosts are both unreachable,
    // so delivery succeeds only if the sender asks again with the flag false and gets the new
    // host.
    links_.mx = [](const std::string&, bool cacheAllowed) {
        if (cacheAllowed)
            return std::vector<MxHostRecord>{{10, 0, "old1.far.test"}, {20, 0, "old2.far.test"}};
        return std::vector<MxHostRecord>{{10, 0, "new.far.test"}};
    };
    links_.unreachable = {"old1.far.test", "old2.far.test"};
    Script({"220 hi\r\n", "250 x\r\n", "250 ok\r\n", "250 ok\r\n", "250 ok\r\n", "354 go\r\n",
            "250 ok\r\n", "221 bye\r\n"});
    auto recipients = Two();
    EXPECT_EQ(Send(recipients, false, "far.test"), 0);
    EXPECT_EQ(links_.record.connects,
              (std::vector<std::string>{"old1.far.test:2525", "old2.far.test:2525",
                                        "new.far.test:2525"}));
    // Exactly two lookups, the cached one first. The fresh one is made only after every cached
    // host has failed.
    EXPECT_EQ(links_.lookups,
              (std::vector<std::pair<std::string, bool>>{{"far.test", true}, {"far.test", false}}));
    EXPECT_TRUE(mail_.Logged("Connection to host old1.far.test failed for far.test"));
    EXPECT_TRUE(mail_.Logged("Contacting next host - old2.far.test"));
}

TEST_F(SmtpSenderTest, DomainWithoutExchangersIsTriedDirectly) {
    Script({"220 hi\r\n", "250 x\r\n", "250 ok\r\n", "250 ok\r\n", "250 ok\r\n", "354 go\r\n",
            "250 ok\r\n", "221 bye\r\n"});
    auto recipients = Two();
    // With no exchanger found, the domain name itself is used as the host, as SMTP prescribes for
    // a domain without MX records.
    EXPECT_EQ(Send(recipients, false, "far.test"), 0);
    EXPECT_EQ(links_.record.connects, (std::vector<std::string>{"far.test:2525"}));
    EXPECT_TRUE(mail_.Logged("Attempting connection direct to far.test"));

    links_.record = {};
    links_.unreachable = {"far.test"};
    recipients = Two();
    // An unreachable domain is a temporary failure, so the message stays queued even though the
    // transcript already names the problem.
    EXPECT_EQ(Send(recipients, false, "far.test"), -2);
    EXPECT_EQ(Read("Outbox/1.TRF"), "<far.test> Could not locate mail host for this domain\r\n");
}

// The hosts h0.far.test .. h<n-1>.far.test, none of which can be reached.
std::vector<std::string> UnreachableHosts(ScriptedLinks& links, int n) {
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i) names.push_back("h" + std::to_string(i) + ".far.test");
    links.unreachable.insert(names.begin(), names.end());
    // The names are captured by value because the lambda stays in the fake after this function has
    // returned. The same list is returned for cached and fresh lookups, and all preferences are
    // equal, so the order of the attempts is the order of the names.
    links.mx = [names](const std::string&, bool) {
        std::vector<MxHostRecord> hosts;
        for (const auto& name : names) hosts.push_back({10, 0, name});
        return hosts;
    };
    return names;
}

TEST_F(SmtpSenderTest, AnAttemptTriesAFewHostsAndTheNextGoesOnWhereItStopped) {
    const auto names = UnreachableHosts(links_, 25);
    // Stands for the position a caller keeps between attempts. It carries over from one Send to
    // the next, and that is what the table below checks.
    std::size_t next = 0;
    nextMxHost_ = &next;
    // Returns the hosts contacted since the last call, without their ports, and clears the record.
    // Calling it twice after one send would give an empty list the second time.
    const auto tried = [this] {
        std::vector<std::string> hosts;
        for (const auto& c : links_.record.connects) hosts.push_back(c.substr(0, c.find(':')));
        links_.record = {};
        return hosts;
    };
    const auto slice = [&](std::initializer_list<int> order) {
        std::vector<std::string> hosts;
        for (int i : order) hosts.push_back(names[static_cast<std::size_t>(i)]);
        return hosts;
    };
    struct Attempt {
        std::vector<std::string> hosts;
        std::size_t next;
    };
    // 25 hosts, 10 an attempt: the third wraps round to the first ones.
    const Attempt attempts[] = {
        {slice({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}), 10},
        {slice({10, 11, 12, 13, 14, 15, 16, 17, 18, 19}), 20},
        {slice({20, 21, 22, 23, 24, 0, 1, 2, 3, 4}), 5},
    };
    for (const Attempt& attempt : attempts) {
        auto recipients = Two();
        EXPECT_EQ(Send(recipients, false, "far.test"), -2);
        EXPECT_EQ(tried(), attempt.hosts);
        EXPECT_EQ(next, attempt.next);
        EXPECT_EQ(links_.lookups.size(), 1u);  // the cache is not looked past: the cap ended it
        links_.lookups.clear();
    }
    // The log counts from 1, so this is the line of the second attempt, which stored 20 as its
    // next index.
    EXPECT_TRUE(
        mail_.Logged("Tried 10 mail hosts of far.test in this attempt, the next goes on "
                     "from host 21 of 25"));

    // Slow hosts: the attempt ends when its time is up, whatever the count.
    links_.onConnect = [this](const std::string&) { mail_.clock.AdvanceSeconds(4 * 60); };
    next = 0;
    auto recipients = Two();
    EXPECT_EQ(Send(recipients, false, "far.test"), -2);
    EXPECT_EQ(tried(), slice({0, 1, 2}));
    EXPECT_EQ(next, 3u);

    // A host reached ends the search, and the next attempt starts again at
    // the first host.
    links_.onConnect = nullptr;
    // The position is still 3 from the slow attempt, so h3 fails first and then h4 answers. Its
    // 421 still counts as a host reached, so the position returns to 0 although the message was
    // not delivered.
    links_.unreachable.erase(names[4]);
    Script({"421 busy\r\n"});
    recipients = Two();
    EXPECT_EQ(Send(recipients, false, "far.test"), -2);
    EXPECT_EQ(tried(), slice({3, 4}));
    EXPECT_EQ(next, 0u);
}

TEST_F(SmtpSenderTest, NullMxFailsForGoodWithoutAConnection) {
    // A single default record stands for the null MX, by which a domain declares that it takes no
    // mail. It differs from an empty answer, which leads to a direct connection, and so it must
    // fail before any host is tried.
    links_.mx = [](const std::string&, bool) { return std::vector<MxHostRecord>{MxHostRecord{}}; };
    auto recipients = Two();
    EXPECT_EQ(Send(recipients, false, "far.test"), -1);
    EXPECT_TRUE(links_.record.connects.empty());
    EXPECT_EQ(Results(recipients), (std::vector<int>{kPermanentRefusal, kPermanentRefusal}));
    EXPECT_EQ(Read("Outbox/1.TRF"),
              "<far.test> This domain accepts no mail (its MX record is null)\r\n");
    EXPECT_EQ(links_.senders, 0);
}

TEST_F(SmtpSenderTest, AReplyDrippedPastItsTimeEndsTheTransaction) {
    // Each byte two seconds after the last, the line never ended: as at the
    // greeting, so in the middle of a multi-line reply.
    const auto drip = [this](char* buffer, std::size_t) {
        mail_.clock.AdvanceSeconds(2);
        buffer[0] = 'x';
        return 1;
    };
    // The second opening completes two lines of the EHLO reply before the dripping starts. The
    // same bounds hold for it, so finished lines do not restart the time allowed for the reply.
    const std::initializer_list<std::string> openings[] = {
        {"220 "}, {"220 hi\r\n", "250-far.test\r\n250-DSN\r\n"}};
    for (const auto& opening : openings) {
        links_.receive = drip;
        Script(opening);
        const std::int64_t start = mail_.clock.SteadyMilliseconds();
        auto recipients = Two();
        // Seeded with an old success so that the reset can be seen. Without it a sender that
        // ignored the results would pass as well.
        recipients[0].result = kAcceptedWithDsn;
        EXPECT_EQ(Send(recipients), -2);
        const std::int64_t spent = mail_.clock.SteadyMilliseconds() - start;
        EXPECT_GE(spent, 300 * 1000);
        // The clock moves in steps of two seconds, so the limit may be noticed up to one step
        // late.
        EXPECT_LE(spent, 302 * 1000);
        EXPECT_EQ(Results(recipients), (std::vector<int>{kNoFinalOutcome, kNoFinalOutcome}));
        EXPECT_EQ(links_.senders, 0);
    }
    EXPECT_TRUE(mail_.Logged(
        "[1a] Reply not complete within 300 seconds of its first byte, closing connection"));
}

TEST_F(SmtpSenderTest, NoConnectionAndNoHost) {
    links_.unreachable = {"relay.test"};
    auto recipients = Two();
    EXPECT_EQ(Send(recipients), -2);
    EXPECT_TRUE(mail_.Logged("Failed socket connection"));
    EXPECT_EQ(Read("Outbox/1.TRF"), "TCP/IP error - Failed connection domain relay.test\r\n");
    // An empty relay host is a temporary failure too: the message waits until a host is
    // configured.
    EXPECT_EQ(Send(recipients, true, ""), -2);
    EXPECT_TRUE(mail_.Logged("Relay host has not been defined"));
    EXPECT_EQ(links_.senders, 0);  // every sender was released
}

// The connection is made and the greeting is scripted, but no SMTP command follows. Each recipient
// is still reported as accepted, so callers see the same outcome as after a real delivery.
TEST_F(SmtpSenderTest, TestModeConnectsButSendsNothing) {
    mail_.state.fakeSMTP = true;
    Script({"220 hi\r\n"});
    auto recipients = Two();
    EXPECT_EQ(Send(recipients), 0);
    EXPECT_EQ(Results(recipients), (std::vector<int>{kAcceptedWithDsn, kAcceptedWithDsn}));
    EXPECT_EQ(links_.record.connects.size(), 1u);
    EXPECT_TRUE(links_.record.commands.empty());
}

TEST_F(SmtpSenderTest, ShutDownWhileWaitingForASenderSlot) {
    mail_.state.maximumSMTPSendThreads = 1;
    // The only slot is already taken and the shutdown flag is set before the call, so the sender
    // has to leave its wait without connecting. The message stays queued.
    links_.senders = 1;
    mail_.runtime.shutDown = true;
    auto recipients = Two();
    EXPECT_EQ(Send(recipients), -2);
    EXPECT_TRUE(links_.record.connects.empty());
    EXPECT_EQ(Read("Outbox/1.TRF"), "System shut down during processing");
}

// Another sender slipping in between the count and the registration makes
// this one wait for the next free slot, not give the message up.
TEST_F(SmtpSenderTest, ASenderThatLostItsSlotWaitsForTheNext) {
    mail_.state.maximumSMTPSendThreads = 1;
    links_.others = 1;
    links_.othersFor = 3;  // seen at the registration and twice more while waiting
    links_.senders = 0;
    Script({"220 hi\r\n", "250 far.test\r\n", "250 ok\r\n", "250 ok\r\n", "250 ok\r\n",
            "354 go\r\n", "250 ok\r\n", "221 bye\r\n"});
    auto recipients = Two();
    EXPECT_EQ(Send(recipients), 0);
    // Zero shows that the wait lasted until the other sender was gone, and the empty failure
    // transcript below that the message was not given up on the way.
    EXPECT_EQ(links_.othersFor, 0);
    EXPECT_EQ(links_.record.connects.size(), 1u);
    EXPECT_EQ(Read("Outbox/1.TRF"), "");
}

// The end of data travels with the last piece of the body, in one send, so
// the peer never waits for a piece that holds only the terminator.
TEST_F(SmtpSenderTest, EndOfDataGoesWithTheLastPieceOfTheBody) {
    // Keeps each Send call as a separate string, so the test can check where the pieces are cut
    // and not only their joined text. The text is copied because a string_view need not outlive
    // the call.
    struct Recorder : SmtpConnection {
        int Send(std::string_view text) override {
            sends.emplace_back(text);
            return 0;
        }
        int Receive(char*, std::size_t) override { return -1; }
        std::string PeerAddress() const override { return {}; }
        int Id() const override { return 1; }
        std::vector<std::string> sends;
    };
    const long long size = static_cast<long long>(kMessage.size());  // 26 bytes
    const struct {
        std::size_t block;
        std::vector<std::string> sends;
    } cases[] = {
        // A CR at the end of a block waits to see whether an LF follows.
        {10, {"Subject: h", "i\r\n\r\nline", "\r\n..dot\r\n.\r\n"}},
        {9, {"Subject: ", "hi\r\n\r\nlin", "e\r\n..dot\r\n.\r\n"}},
        {4096, {std::string(kMessage) + "\r\n.\r\n"}},
    };
    for (const auto& c : cases) {
        Recorder peer;
        ASSERT_EQ(SendMessage(mail_.context, message_, size, peer, c.block, 0, "\r\n.\r\n"), 0);
        EXPECT_EQ(peer.sends, c.sends) << c.block;
    }
    Recorder empty;
    const int none = mail_.OpenMessage("Outbox/2.MSG", "");
    ASSERT_EQ(SendMessage(mail_.context, none, 0, empty, 10, 0, "\r\n.\r\n"), 0);
    // An empty body has no last piece to carry the terminator, so it is sent on its own.
    EXPECT_EQ(empty.sends, std::vector<std::string>{"\r\n.\r\n"});
    ::close(none);
    // A stored message with bare line ends leaves with CR LF only, and its
    // "." lines stuffed, so no next hop ends the data early.
    const std::string old = "a\n.\r\nMAIL\r.\nb\r\n.\rc\n.";
    const int stored = mail_.OpenMessage("Outbox/3.MSG", old);
    Recorder converted;
    ASSERT_EQ(SendMessage(mail_.context, stored, static_cast<long long>(old.size()), converted, 5,
                          0, "\r\n.\r\n"),
              0);
    std::string wire;
    for (const auto& piece : converted.sends) wire += piece;
    EXPECT_EQ(wire, "a\r\n..\r\nMAIL\r\n..\r\nb\r\n..\r\nc\r\n..\r\n.\r\n");
    ::close(stored);
}

TEST_F(SmtpSenderTest, EtrnRequestAsksForTheQueue) {
    Script({"220 hi\r\n", "250-x\r\n250 ETRN\r\n", "250 queuing started\r\n", "221 bye\r\n"});
    // The result is -2 both here and for the host without ETRN below, so the return value does not
    // tell whether the request was accepted. The recorded commands and the log do.
    EXPECT_EQ(SendEtrnRequest(mail_.context, links_, "far.test", "relay.test"), -2);
    EXPECT_EQ(links_.record.commands,
              (std::vector<std::string>{"EHLO example.com", "ETRN far.test", "QUIT"}));

    links_.record = {};
    // The EHLO reply does not list ETRN, so the script goes directly to the 221 for QUIT, with no
    // reply for an ETRN command.
    Script({"220 hi\r\n", "250 x\r\n", "221 bye\r\n"});
    EXPECT_EQ(SendEtrnRequest(mail_.context, links_, "far.test", "relay.test"), -2);
    EXPECT_TRUE(mail_.Logged("Host does not support ETRN, quitting session"));
}

}  // namespace
}  // namespace veltrane::mail
