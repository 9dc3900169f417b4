// The SMTP dialogue over a scripted connection.
#include "server/mail/smtp_in/smtp_session.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <functional>

#include "common/des.h"
#include "platform/sys/ascii.h"
#include "server/mail/lists/auto_replies.h"
#include "server/mail/store/server_messages.h"
#include "tests/server/mail/fault_points.h"
#include "tests/server/mail/mail_fixture.h"

namespace veltrane::mail {
namespace {

using testing::MailFixture;

// Hands the client's bytes to the session in small pieces and keeps the replies.
class ScriptedConnection : public SmtpConnection {
  public:
    explicit ScriptedConnection(std::string input, std::size_t piece = 7)
        : input_(std::move(input)), piece_(piece) {}
    int Send(std::string_view text) override {
        output_.append(text);
        durableAtReply_.push_back(testing::DurableMessageCount());
        if (onReply) onReply(text);
        return 0;
    }
    // Called with each reply as it is sent.
    std::function<void(std::string_view)> onReply;
    // As the socket connection does, one byte of the room is kept for a zero.
    int Receive(char* buffer, std::size_t size) override {
        if (size < 2) return -1;
        const std::size_t n = std::min({size - 1, piece_, input_.size() - at_});
        std::copy_n(input_.data() + at_, n, buffer);
        at_ += n;
        return static_cast<int>(n);
    }
    std::string PeerAddress() const override { return "127.0.0.1"; }
    int Id() const override { return 42; }
    int ClientCount() const override { return clients_; }
    // Each change of the status lines: its first line, and its second after " / ".
    void SetStatusLines(std::optional<std::string_view> line1,
                        std::optional<std::string_view> line2,
                        std::optional<std::string_view>) override {
        if (!line1) return;
        statusLines_.push_back(std::string(*line1) +
                               (line2 && !line2->empty() ? " / " + std::string(*line2) : ""));
    }
    std::vector<std::string> statusLines_;

    // The reply lines, without their line ends.
    std::vector<std::string> Replies() const {
        std::vector<std::string> lines;
        std::size_t start = 0;
        for (std::size_t end; (end = output_.find("\r\n", start)) != std::string::npos;
             start = end + 2)
            lines.push_back(output_.substr(start, end - start));
        return lines;
    }
    int clients_ = 1;
    // DurableMessageCount() as each reply went out.
    std::vector<std::uint64_t> durableAtReply_;

  private:
    std::string input_;
    std::size_t at_ = 0;
    std::size_t piece_;
    std::string output_;
};

struct SessionFixture : MailFixture {
    SessionFixture() {
        AddHostedDomain("example.com");
        AddAccount("alice");
        state.enableMultiMessage = false;
        state.serverScope = engine::ServerScope::Primary;
        state.antiRelay->AddIpSecurityAddress("127.0.0.1", "");  // allow mode: loopback may relay
    }
    std::vector<std::string> Talk(const std::string& script, std::size_t piece = 7) {
        ScriptedConnection connection(script, piece);
        SmtpSession session(context, connection);
        session.Run();
        return connection.Replies();
    }
    // One message to alice, its data given with its end: the message as
    // stored, behind its Received header.
    std::string DeliverData(const std::string& dataAndEnd, std::size_t piece) {
        auto replies = Talk(
            "EHLO client.test\r\nMAIL FROM:<alice@example.com>\r\n"
            "RCPT TO:<alice@example.com>\r\nDATA\r\n" +
                dataAndEnd + "QUIT\r\n",
            piece);
        if (replies.size() != 11u || replies[9] != "250 Message accepted for delivery")
            return "(not accepted)";
        const auto box = Files("users/alice");
        if (box.size() != 1u) return "(" + std::to_string(box.size()) + " messages stored)";
        const std::string stored = folder.ReadFile("users/alice/" + box[0]);
        const std::string headerEnd = DateHeaderText(clock) + "\r\n";
        const std::size_t at = stored.find(headerEnd);
        return at == std::string::npos ? "(no Received header)"
                                       : stored.substr(at + headerEnd.size());
    }
};

TEST(SmtpSession, LocalDeliveryIsTheDataPlusTheReceivedHeader) {
    SessionFixture f;
    const std::string body = "Subject: hi\r\n\r\n..dot line\r\nlast line";
    for (std::size_t piece : {1u, 3u, 4096u}) {
        auto replies = f.Talk(
            "EHLO client.test\r\nMAIL FROM:<alice@example.com>\r\nRCPT TO:<alice@example.com>\r\n"
            "DATA\r\n" +
                body + "\r\n.\r\nQUIT\r\n",
            piece);
        ASSERT_EQ(replies.size(), 11u);
        EXPECT_EQ(replies[0], "220 example.com SMTP ready to do business");
        EXPECT_EQ(replies[1], "250-example.com. Hello client.test [127.0.0.1]");
        EXPECT_EQ(replies[2], "250-DSN");
        EXPECT_EQ(replies[3], "250-SIZE");
        EXPECT_EQ(replies[4], "250-ETRN");
        EXPECT_EQ(replies[5], "250 HELP");
        EXPECT_EQ(replies[6], "250 OK, give me your best shot");
        EXPECT_EQ(replies[7], "250 OK Recipient accepted");
        EXPECT_EQ(replies[8], "354 Start mail input; end with <CRLF>.<CRLF>");
        EXPECT_EQ(replies[9], "250 Message accepted for delivery");
        EXPECT_EQ(replies[10], "221 example.com Hasta la vista buddy");
    }
    const auto box = f.Files("users/alice");
    ASSERT_EQ(box.size(), 3u);
    for (const auto& name : box) {
        EXPECT_EQ(name.substr(8), ".MSG");
        const std::string stored = f.folder.ReadFile("users/alice/" + name);
        const std::string date = DateHeaderText(f.clock);
        EXPECT_EQ(stored,
                  "Received: from client.test [127.0.0.1] by example.com with ESMTP for\r\n"
                  " <alice@example.com>;\r\n " +
                      date + "\r\n" + body);
    }
    EXPECT_TRUE(f.Files("Outbox").empty());
}

// DATA ends only at CR LF "." CR LF; a bare CR or LF before it is stored as
// CR LF, and a "." line it makes is stuffed, so the message cannot end early
// at a next hop that takes a bare line end for one.
TEST(SmtpSession, BareLineEndsAreStoredAsCrLfAndTheirDotLinesStuffed) {
    const struct {
        const char* data;
        const char* stored;
    } cases[] = {
        {"a\n.\r\nMAIL", "a\r\n..\r\nMAIL"},   {"a\n.\nMAIL", "a\r\n..\r\nMAIL"},
        {"a\r.\r\nMAIL", "a\r\n..\r\nMAIL"},   {"a\r\n.\rMAIL", "a\r\n..\r\nMAIL"},
        {"a\r.\nMAIL", "a\r\n..\r\nMAIL"},      {"a\nb\rc\r\n..d", "a\r\nb\r\nc\r\n..d"},
        {"a\r\n.\r\r\nb", "a\r\n..\r\n\r\nb"}, {"a\n.", "a\r\n.."},
    };
    for (const auto& c : cases) {
        for (std::size_t piece : {1u, 4096u}) {
            SessionFixture f;
            EXPECT_EQ(f.DeliverData(std::string(c.data) + "\r\n.\r\n", piece), c.stored)
                << c.data << piece;
        }
    }
}

// The end of the data is found however the receives cut it, and counts the
// line end before it: a "." line right after the go-ahead is an empty
// message, and a stuffed "." line before the end is data.
TEST(SmtpSession, TheEndOfDataIsFoundWhereverTheReceivesCutIt) {
    const struct {
        const char* data;  // after the go-ahead, up to and with the end of data
        const char* stored;
    } cases[] = {
        {".\r\n", ""},
        {"..\r\n\r\n.\r\n", "..\r\n"},
        {"Hello\r\n.\r\n", "Hello"},
    };
    for (const auto& c : cases) {
        for (std::size_t piece : {1u, 2u, 3u, 4u, 4096u}) {
            SCOPED_TRACE(std::string(c.data) + " in pieces of " + std::to_string(piece));
            SessionFixture f;
            EXPECT_EQ(f.DeliverData(c.data, piece), c.stored);
        }
    }
}

// The 250 after the data goes out only once every copy is on disk: one for
// the local mailbox and one for the outbox, each flushed with its folder.
TEST(SmtpSession, MessageIsFlushedBeforeIts250) {
    SessionFixture f;
    ScriptedConnection connection(
        "HELO client.test\r\nMAIL FROM:<alice@example.com>\r\nRCPT TO:<alice@example.com>\r\n"
        "RCPT TO:<someone@remote.test>\r\nDATA\r\nSubject: x\r\n\r\nbody\r\n.\r\n");
    SmtpSession session(f.context, connection);
    session.Run();
    const auto replies = connection.Replies();
    ASSERT_EQ(replies.size(), 7u);
    ASSERT_EQ(replies[5].substr(0, 4), "354 ");
    ASSERT_EQ(replies[6].substr(0, 4), "250 ");
    EXPECT_EQ(connection.durableAtReply_[6] - connection.durableAtReply_[5], 2u);
}

// Its sending may start at once: the message is handed on without its lock,
// which would make the initiator pass it over. A local copy starts nothing.
TEST(SmtpSession, OutsideRecipientIsQueuedWithItsListAndHandedOn) {
    SessionFixture f;
    std::vector<std::vector<std::string>> handedOn;  // the Outbox at each hand-over
    f.context.hooks.outboundQueued = [&] { handedOn.push_back(f.Files("Outbox")); };
    auto replies = f.Talk(
        "HELO c\r\nMAIL FROM:<alice@example.com>\r\nRCPT "
        "TO:<bob@far.net>\r\nDATA\r\nx\r\n.\r\nQUIT\r\n");
    EXPECT_EQ(replies[5], "250 Message accepted for delivery");
    const std::vector<std::string> queued{"01lcvb00.MSG", "01lcvb00.msr"};
    EXPECT_EQ(f.Files("Outbox"), queued);
    EXPECT_EQ(f.folder.ReadFile("Outbox/01lcvb00.msr"), "<alice@example.com>\r\n<bob@far.net>\r\n");
    EXPECT_EQ(handedOn, std::vector<std::vector<std::string>>{queued});

    replies = f.Talk(
        "HELO c\r\nMAIL FROM:<alice@example.com>\r\nRCPT "
        "TO:<alice@example.com>\r\nDATA\r\nx\r\n.\r\nQUIT\r\n");
    EXPECT_EQ(replies[5].substr(0, 4), "250 ");
    EXPECT_EQ(handedOn.size(), 1u);
}

TEST(SmtpSession, RepliesToBadCommandsAndOrder) {
    SessionFixture f;
    auto replies = f.Talk(
        "RCPT TO:<alice@example.com>\r\nDATA\r\nMAIL FROM:\r\nMAIL FROM:<>\r\nMAIL "
        "FROM:<a@b.c>\r\nFOO\r\n"
        "TURN\r\nNOOP\r\n\r\nETRN x\r\nHELO a\r\nHELO b\r\nRSET\r\nRCPT\r\nQUIT\r\n");
    const std::vector<std::string> expected{
        "220 example.com SMTP ready to do business",
        "503 Need MAIL FROM first",
        "503 Where is the message going",
        "501 Please specify the sender",
        "250 OK, give me your best shot",
        "503 You cannot tell me that twice",
        "500 I dont know that dialect",
        "502 We do not do that here",
        "250 Lah la Lah",
        "500 Give me more info",
        "500 Say EHLO before requesting that service",
        "250 example.com. Hello a [127.0.0.1]",
        "503 Hello again",
        "250 Buffers have been cleaned, ready to start over",
        "501 Please specify the recipient",
        "221 example.com Hasta la vista buddy",
    };
    EXPECT_EQ(replies, expected);
}

TEST(SmtpSession, RelayRuleAndRefusedRecipientsLeaveNothing) {
    SessionFixture f;
    f.state.antiRelay->Clear();
    f.state.antiRelay->AddIpSecurityAddress("10.0.0.1", "");  // loopback not listed: refused
    auto replies = f.Talk(
        "HELO a\r\nMAIL FROM:<x@far.net>\r\nRCPT TO:<y@far.net>\r\nRSET\r\n"
        "MAIL FROM:<alice@example.com>\r\nRCPT TO:<y@far.net>\r\nRCPT TO:<bad\x01@example.com>\r\n"
        "RCPT TO:<nobody>\r\nQUIT\r\n");
    EXPECT_EQ(replies[3], "501 This server will not relay");
    EXPECT_EQ(replies[6], "501 This server will not relay");
    EXPECT_EQ(replies[7], "501 Recipient is invalid");
    EXPECT_EQ(replies[8], "250 OK Recipient accepted");
    EXPECT_TRUE(f.Files("Outbox").empty());
}

// An empty forward-path names nobody, with or without a domain after its at
// sign; a bare name in angle brackets is still a user of the primary domain.
TEST(SmtpSession, EmptyForwardPathsAreInvalidRecipients) {
    SessionFixture f;
    const struct {
        const char* path;
        const char* reply;
    } cases[] = {
        {"<>", "501 Recipient is invalid"},
        {"< >", "501 Recipient is invalid"},
        {"<@example.com>", "501 Recipient is invalid"},
        {"< @example.com>", "501 Recipient is invalid"},
        {"<@far.net>", "501 Recipient is invalid"},
        {"<> NOTIFY=NEVER", "501 Recipient is invalid"},
        {"<alice>", "250 OK Recipient accepted"},
        {"alice", "250 OK Recipient accepted"},
    };
    for (const auto& c : cases) {
        auto replies = f.Talk(std::string("HELO a\r\nMAIL FROM:<alice@example.com>\r\nRCPT TO:") +
                              c.path + "\r\nQUIT\r\n");
        ASSERT_GE(replies.size(), 4u);
        EXPECT_EQ(replies[3], c.reply) << c.path;
    }
    EXPECT_TRUE(f.Logged("No recipient in address field"));
    EXPECT_TRUE(f.Files("Outbox").empty());
}

// A recipient the rules turn into an address without a domain is refused
// while the client is there to hear it; when a retaining auto-responder
// takes it first, the rules decide only once the message is in, and the
// sender gets a failure notice instead.
TEST(SmtpSession, RecipientTheRulesLoseIsRefusedOrReported) {
    SessionFixture f;
    f.state.replaceRules.Write([](auto& rules) { rules.push_back({"sales", "anna"}); });
    auto replies = f.Talk(
        "HELO a\r\nMAIL FROM:<alice@example.com>\r\nRCPT TO:<sales@example.com>\r\n"
        "RCPT TO:<sales@far.net>\r\nRCPT TO:<sales>\r\nRCPT TO:<alice@example.com>\r\n"
        "DATA\r\nSubject: kept\r\n\r\nx\r\n.\r\nQUIT\r\n");
    EXPECT_EQ(replies[3], "550 User not local to this system");
    EXPECT_EQ(replies[4], "550 User not local to this system");
    EXPECT_EQ(replies[5], "550 User not local to this system");
    EXPECT_EQ(replies[6], "250 OK Recipient accepted");
    EXPECT_EQ(replies[8], "250 Message accepted for delivery");
    EXPECT_EQ(f.Files("users/alice").size(), 1u);  // her copy, no notice

    SubscriptionFile subscriptions;
    InstallAutoResponders(f.context, subscriptions);
    engine::ResponderEntry responder;
    responder.address = "sales@example.com";
    responder.enabled = true;
    responder.retain = true;
    f.state.responders.Write([&](auto& list) { list.push_back(responder); });
    replies = f.Talk(
        "HELO a\r\nMAIL FROM:<alice@example.com>\r\nRCPT TO:<sales@example.com>\r\n"
        "DATA\r\nSubject: lost\r\n\r\nx\r\n.\r\nQUIT\r\n");
    EXPECT_EQ(replies[3], "250 OK Recipient accepted");
    EXPECT_EQ(replies[5], "250 Message accepted for delivery");
    const auto box = f.Files("users/alice");
    ASSERT_EQ(box.size(), 2u);
    std::string notice;
    for (const auto& name : box) notice += f.folder.ReadFile("users/alice/" + name);
    EXPECT_NE(notice.find("to sales@example.com.\r\n"), std::string::npos) << notice;
    EXPECT_NE(notice.find("The mailbox does not exist on this system."), std::string::npos);
    EXPECT_TRUE(f.Files("Outbox").empty());
}

TEST(SmtpSession, RecipientLimitMeansWhatItSays) {
    SessionFixture f;
    f.state.maxRCPTTO = 2;
    auto replies = f.Talk(
        "HELO a\r\nMAIL FROM:<alice@example.com>\r\nRCPT TO:<alice@example.com>\r\n"
        "RCPT TO:<alice@example.com>\r\nRCPT TO:<alice@example.com>\r\nQUIT\r\n");
    EXPECT_EQ(replies[3], "250 OK Recipient accepted");
    EXPECT_EQ(replies[4], "250 OK Recipient accepted");
    EXPECT_EQ(replies[5], "552 Too many recipients, send in smaller fragments");
}

// The greeting template is the 24th, numbered as the template files are.
TEST(SmtpSession, GreetingFromTheSystemMessage) {
    SessionFixture f;
    f.NumberSystemMessages();
    EXPECT_EQ(f.Talk("QUIT\r\n")[0], "220 template 24");
}

TEST(SmtpSession, ClientLimitIncludesTheNewConnection) {
    SessionFixture f;
    f.state.maxSMTPClients = 2;
    ScriptedConnection at("QUIT\r\n");
    at.clients_ = 2;
    SmtpSession(f.context, at).Run();
    EXPECT_EQ(at.Replies()[0], "220 example.com SMTP ready to do business");
    ScriptedConnection over("QUIT\r\n");
    over.clients_ = 3;
    SmtpSession(f.context, over).Run();
    EXPECT_EQ(over.Replies(),
              (std::vector<std::string>{"421 example.com Service currently unavailable"}));
}

TEST(SmtpSession, SizeLimitDeclaredAndTransferred) {
    SessionFixture f;
    f.state.enforceMaxSMTPInboundSize = true;
    f.state.maxSMTPInboundMessageSize = 20;
    // 18 bytes and their line end: a message of exactly the offered size.
    const std::string fits(18, 'a');
    auto replies = f.Talk(
        "EHLO a\r\nMAIL FROM:<alice@example.com> SIZE=21\r\nMAIL FROM:<alice@example.com> "
        "SIZE=20\r\n"
        "RCPT TO:<alice@example.com>\r\nDATA\r\n" +
        fits +
        "\r\n.\r\n"
        "MAIL FROM:<alice@example.com>\r\nRCPT TO:<alice@example.com>\r\nDATA\r\n" +
        fits +
        "b\r\n.\r\n"
        "RCPT TO:<alice@example.com>\r\nQUIT\r\n");
    EXPECT_EQ(replies[3], "250-SIZE 20");
    EXPECT_EQ(replies[6], "552 Message exceeds allowable limit");
    EXPECT_EQ(replies[7], "250 OK, give me your best shot");
    EXPECT_EQ(replies[10], "250 Message accepted for delivery");
    EXPECT_EQ(replies[14], "552 Message exceeds allowable limit");
    // The failed DATA ended its transaction.
    EXPECT_EQ(replies[15], "503 Need MAIL FROM first");
    EXPECT_EQ(f.Files("users/alice").size(), 1u);
    EXPECT_TRUE(f.Files("Outbox").empty());
}

TEST(SmtpSession, TheSizeCountsTheMessageNotItsTransfer) {
    // The limit is 20: what counts is the message with its line ends, not the
    // closing "." line nor the dots that quote a line beginning with ".".
    struct Case {
        std::string wire;  // the data before the closing "." line
        bool accepted;
    };
    const std::vector<Case> cases = {
        {std::string(18, 'a') + "\r\n", true},
        {std::string(19, 'a') + "\r\n", false},
        {"..a\r\n..b\r\n" + std::string(10, 'c') + "\r\n", true},  // 20 once unquoted
        {"..a\r\n..b\r\n" + std::string(11, 'c') + "\r\n", false},
        {"a\r\n\r\n" + std::string(14, '.') + "\r\n", true},  // only the first dot quotes
    };
    for (const Case& c : cases) {
        SessionFixture f;
        f.state.enforceMaxSMTPInboundSize = true;
        f.state.maxSMTPInboundMessageSize = 20;
        auto replies = f.Talk(
            "HELO a\r\nMAIL FROM:<alice@example.com>\r\nRCPT TO:<alice@example.com>\r\n"
            "DATA\r\n" +
            c.wire + ".\r\nQUIT\r\n");
        EXPECT_EQ(replies[5], c.accepted ? "250 Message accepted for delivery"
                                         : "552 Message exceeds allowable limit")
            << c.wire;
    }
}

TEST(SmtpSession, TheClientsSizeExceptionGivesItsLimit) {
    struct Case {
        const char* entry;  // address of the exception; the client is 127.0.0.1
        bool accepted;
    };
    for (const Case& c : {Case{"127.0.0.1", true}, Case{"127.0.0.2", false}}) {
        SessionFixture f;
        f.state.enforceMaxSMTPInboundSize = true;
        f.state.maxSMTPInboundMessageSize = 20;
        ASSERT_EQ(f.state.inboundSizeExceptions->AddIpSecurityEntry(c.entry, "", 100), 0);
        auto replies = f.Talk(
            "HELO a\r\nMAIL FROM:<alice@example.com>\r\nRCPT TO:<alice@example.com>\r\n"
            "DATA\r\n" +
            std::string(60, 'a') + "\r\n.\r\nQUIT\r\n");
        EXPECT_EQ(replies[5], c.accepted ? "250 Message accepted for delivery"
                                         : "552 Message exceeds allowable limit")
            << c.entry;
    }
}

// A header naming more hops than MaxSMTPHops is refused at the end of its
// data, and nothing of it is kept; the count reads the header alone, and 0
// counts nothing.
TEST(SmtpSession, AHeaderWithMoreHopsThanMaxSMTPHopsIsRefused) {
    struct Case {
        int limit;
        int hops;
        int bodyHops;
        bool accepted;
    };
    const Case cases[] = {
        {30, 31, 0, false}, {30, 30, 0, true}, {3, 4, 0, false},
        {3, 0, 50, true},   {0, 300, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "limit " << c.limit << ", " << c.hops << " hops");
        SessionFixture f;
        f.state.maxSMTPHops = c.limit;
        std::string data;
        for (int i = 0; i < c.hops; ++i)
            data += "Received: from hop" + std::to_string(i) + ".test by hop.test; " +
                    DateHeaderText(f.clock) + "\r\n";
        data += "Subject: hops\r\n\r\ntext\r\n";
        for (int i = 0; i < c.bodyHops; ++i) data += "Received: quoted\r\n";
        auto replies = f.Talk(
            "HELO a\r\nMAIL FROM:<alice@example.com>\r\nRCPT TO:<alice@example.com>\r\nDATA\r\n" +
                data + ".\r\nRCPT TO:<alice@example.com>\r\nQUIT\r\n",
            5);
        ASSERT_EQ(replies.size(), 8u);
        EXPECT_EQ(replies[5], c.accepted ? "250 Message accepted for delivery"
                                         : "554 Too many hops, this message may be looping");
        EXPECT_EQ(replies[6], "503 Need MAIL FROM first");  // the transaction ended
        EXPECT_EQ(f.Files("users/alice").size(), c.accepted ? 1u : 0u);
        EXPECT_TRUE(f.Files("Outbox").empty());
        EXPECT_EQ(f.Logged("Message refused: its header names " + std::to_string(c.hops) +
                           " hops, more than MaxSMTPHops (" + std::to_string(c.limit) + ")"),
                  !c.accepted);
    }
}

TEST(SmtpSession, PriorityFollowsTheSenderListAndItsMode) {
    using engine::SecurityMode;
    struct Case {
        SecurityMode mode;
        const char* entry;  // none: an empty list
        const char* sender;
        bool kept;
    };
    const Case cases[] = {
        {SecurityMode::Allow, nullptr, "alice@example.com", true},
        {SecurityMode::Deny, nullptr, "alice@example.com", true},
        {SecurityMode::Allow, "bob@example.com", "bob@example.com", true},
        {SecurityMode::Allow, "bob@example.com", "alice@example.com", false},
        {SecurityMode::Deny, "bob@example.com", "bob@example.com", false},
        {SecurityMode::Deny, "bob@example.com", "alice@example.com", true},
        {SecurityMode::Allow, "EXAMPLE.com", "alice@example.com", true},
        {SecurityMode::Deny, "example.com", "bob@example.com", false},
    };
    for (const Case& c : cases) {
        SessionFixture f;
        f.AddAccount("bob");
        f.state.priorityLevelAccepted[0] = true;
        f.state.priorityHeaderField.Write([](auto& fields) { fields = {"X-PRIORITY:"}; });
        f.state.priorityRestrictEMail->SetMode(c.mode);
        if (c.entry) f.state.priorityRestrictEMail->AddNameSecurityEntry(c.entry);
        auto replies = f.Talk("HELO c\r\nMAIL FROM:<" + std::string(c.sender) +
                              ">\r\nRCPT TO:<carol@far.net>\r\nDATA\r\nX-Priority: 1\r\n\r\n"
                              "x\r\n.\r\nQUIT\r\n");
        const std::string which = std::string(c.mode == SecurityMode::Deny ? "Deny " : "Allow ") +
                                  (c.entry ? c.entry : "(empty)") + " " + c.sender;
        ASSERT_EQ(replies[5], "250 Message accepted for delivery") << which;
        const auto outbox = f.Files("Outbox");
        const bool tagged = std::any_of(outbox.begin(), outbox.end(), [](const std::string& n) {
            return sys::EndsWithNoCase(n, ".pri");
        });
        EXPECT_EQ(tagged, c.kept) << which;
        EXPECT_EQ(f.Logged("Inbound message priority is 1"), c.kept) << which;
    }
}

TEST(SmtpSession, ParametersAreCheckedAndOnlyRetAndEnvidKept) {
    SessionFixture f;
    f.state.allowInvalidESMTPOptions = true;
    auto replies = f.Talk(
        "EHLO a\r\nMAIL FROM:<alice@example.com> RET=FULL BODY=8BITMIME ENVID=e1 SIZE=5\r\n"
        "RCPT TO:<b@far.net> NOTIFY=NEVER,DELAY\r\nRCPT TO:<b@far.net> NOTIFY=SUCCESS,FAILURE "
        "ORCPT=rfc822;b@far.net\r\n"
        "DATA\r\nx\r\n.\r\nMAIL FROM:<alice@example.com> RET=ALL\r\nQUIT\r\n");
    EXPECT_EQ(replies[6], "250 OK, give me your best shot");
    EXPECT_EQ(replies[7], "501 Bad parameter in RCPT command");
    EXPECT_EQ(replies[8], "250 OK Recipient accepted");
    EXPECT_EQ(replies[11], "501 Bad parameter in MAIL command");
    EXPECT_EQ(f.folder.ReadFile("Outbox/01lcvb00.msr"),
              "<alice@example.com> RET=FULL ENVID=e1\r\n<b@far.net> NOTIFY=SUCCESS,FAILURE "
              "ORCPT=rfc822;b@far.net\r\n");
}

// An outside sender's mail for a domain an enabled ETRN queue holds is
// accepted and held; with the queue disabled, the ETRN server off, or the
// client on the anti-relay list, it is refused as relaying.
TEST(SmtpSession, EtrnQueueTakesTheMailItHoldsFromOutsideSenders) {
    struct Case {
        const char* name;
        bool serverOn;
        bool queueOn;
        bool clientListed;
        const char* reply;
    };
    const Case cases[] = {
        {"held", true, true, true, "250 OK Recipient accepted"},
        {"queue disabled", true, false, true, "501 This server will not relay"},
        {"ETRN server off", false, true, true, "501 This server will not relay"},
        {"client refused", true, true, false, "501 This server will not relay"},
    };
    for (const auto& c : cases) {
        SessionFixture f;
        f.state.allowSMTPRelaying = false;
        f.state.enableETRNServer = c.serverOn;
        if (!c.clientListed) {
            f.state.antiRelay->Clear();
            f.state.antiRelay->AddIpSecurityAddress("10.0.0.1", "");
        }
        const bool queueOn = c.queueOn;
        f.state.etrn.Write([queueOn](engine::EtrnTables& t) {
            t.serverQueues.push_back(std::make_shared<engine::EtrnServerQueue>(
                engine::EtrnServerQueue{"oldq", "etrn.test", "", queueOn}));
            t.Reindex();
        });
        auto replies = f.Talk(
            "HELO a\r\nMAIL FROM:<ext@far.example>\r\nRCPT TO:<user@etrn.test>\r\n"
            "RCPT TO:<other@far.example>\r\nDATA\r\nSubject: q\r\n\r\nx\r\n.\r\nQUIT\r\n");
        ASSERT_GE(replies.size(), 5u) << c.name;
        EXPECT_EQ(replies[3], c.reply) << c.name;
        EXPECT_EQ(replies[4], "501 This server will not relay") << c.name;
        const bool held = std::string(c.reply).rfind("250", 0) == 0;
        EXPECT_EQ(f.Files("ETRN/oldq").size(), held ? 2u : 0u) << c.name;
        if (held) {
            EXPECT_EQ(f.folder.ReadFile("ETRN/oldq/" + f.Files("ETRN/oldq")[1]),
                      "<ext@far.example>\r\n<user@etrn.test>\r\n")
                << c.name;
        }
        EXPECT_TRUE(f.Files("Outbox").empty()) << c.name;
    }
}

TEST(SmtpSession, EtrnOnlyStartsKnownEnabledQueues) {
    SessionFixture f;
    f.state.enableETRNServer = true;
    f.state.etrn.Write([](engine::EtrnTables& t) {
        t.serverQueues.push_back(std::make_shared<engine::EtrnServerQueue>(
            engine::EtrnServerQueue{"Q1", "q1.test", "", true}));
        t.serverQueues.push_back(std::make_shared<engine::EtrnServerQueue>(
            engine::EtrnServerQueue{"Q2", "q2.test", "", false}));
        t.serverQueues.push_back(std::make_shared<engine::EtrnServerQueue>(
            engine::EtrnServerQueue{"Q3", "q3.test", "", true}));
        t.Reindex();
    });
    // Q3's run does not start (as with outside sending off): the client is
    // not told that it was activated.
    std::vector<std::string> started;
    f.context.hooks.runEtrnQueue = [&](const std::string& q) {
        started.push_back(q);
        return q != "Q3";
    };
    auto replies =
        f.Talk("EHLO a\r\nETRN\r\nETRN q1\r\nETRN q2.test\r\nETRN nowhere\r\nETRN Q3\r\nQUIT\r\n");
    EXPECT_EQ(replies[6], "501 Please provide a queue name");
    EXPECT_EQ(replies[7], "250 Queue q1 has been activated");
    EXPECT_EQ(replies[8], "459 Node q2.test not allowed: queue disabled");
    EXPECT_EQ(replies[9], "458 Unable to queue messages for node nowhere");
    EXPECT_EQ(replies[10], "458 Unable to queue messages for node Q3");
    EXPECT_EQ(started, (std::vector<std::string>{"Q1", "Q3"}));
}

// What the session is doing shows in the connection's status lines: the MX
// check of a domain without MX host, the AutoCC copies and each accepted
// recipient.
TEST(SmtpSession, StatusLinesFollowTheMxCheckAndTheRecipients) {
    SessionFixture f;
    f.state.doMailFromMXLookup = true;
    f.state.doRcptToMXLookup = true;
    f.context.hooks.hasMxHost = [](const std::string& d) {
        return d == "example.com" || d == "mx.test";
    };
    f.context.hooks.isDirectSmtpHost = [](const std::string& d) { return d == "direct.test"; };
    engine::AutoCCEntry watched;
    watched.watchedAddress = "alice@example.com";
    watched.smtpMail = true;
    watched.targets = {"copy@example.com"};
    f.state.autoCC.Write([&](auto& list) { list = {watched}; });
    ScriptedConnection connection(
        "HELO c\r\nMAIL FROM:<x@nowhere.test>\r\nMAIL FROM:<alice@example.com>\r\n"
        "RCPT TO:<b@nowhere.test>\r\nRCPT TO:<b@direct.test>\r\nRCPT TO:<alice@example.com>\r\n"
        "RCPT TO:<b@mx.test>\r\nQUIT\r\n");
    SmtpSession session(f.context, connection);
    session.Run();
    const auto replies = connection.Replies();
    ASSERT_EQ(replies.size(), 9u);
    EXPECT_EQ(replies[2], "451 Addressing error, cannot resolve host name with MX lookup");
    EXPECT_EQ(replies[4], "451 Addressing error, cannot resolve host name with MX lookup");
    EXPECT_EQ(replies[6], "250 OK multiple recipients accepted");
    EXPECT_EQ(connection.statusLines_, (std::vector<std::string>{
                                           "IP connected",
                                           "HELO greeting accepted from / c",
                                           "MX host not located, testing direct connection",
                                           "MX record lookup failed for sender",
                                           "MAIL FROM accepted: / alice@example.com",
                                           "MX host not located, testing direct connection",
                                           "MX record lookup failed for recipient",
                                           "MX host not located, testing direct connection",
                                           "Sender specifying recipients",
                                           "Replicating AutoCC recipients / copy@example.com",
                                           "Sender specifying recipient",
                                           "Sender specifying recipients",
                                       }));
    EXPECT_TRUE(f.Logged("Could not locate MX host, testing direct connection to domain"));
    EXPECT_TRUE(f.Logged("Domain refers to a direct SMTP host, accepting recipient"));
    EXPECT_FALSE(f.Logged("Senders domain is a direct SMTP host"));
}

// Mail to the server's own address is a self-service request: the sorting
// of the received message carries it out.
TEST(SmtpSession, MailToTheServerAddressIsASelfServiceRequest) {
    SessionFixture f;
    engine::UserRecord alice = *f.state.users->FindUser("alice");
    alice.passwordText = common::MakeAccountPasswordText("alice", "secret");
    alice.userUpdate = true;
    f.state.users->ReplaceUser(alice);
    auto replies = f.Talk(
        "HELO a\r\nMAIL FROM:<alice@example.com>\r\nRCPT TO:<VeltraneServer@example.com>\r\n"
        "DATA\r\nSubject: 'alice' 'secret' 'FORWARD' 'YES'\r\n\r\nx\r\n.\r\nQUIT\r\n");
    EXPECT_EQ(replies[5], "250 Message accepted for delivery");
    EXPECT_TRUE(f.state.users->FindUser("alice")->forwarding);
    EXPECT_EQ(f.folder.ReadFile("users/alice.upd"), "ACCOUNT=alice\r\nFORWARD=YES\r\n");
}

TEST(SmtpSession, EmptyLinesCountAndControlBytesStayOutOfTheHeader) {
    SessionFixture f;
    std::string script = "HELO bad\x01name\r\n";
    for (int i = 0; i < 11; ++i) script += "\r\n";
    script += "QUIT\r\n";
    auto replies = f.Talk(script);
    EXPECT_EQ(replies[1], "250 example.com. Hello badname [127.0.0.1]");
    EXPECT_EQ(replies.size(), 12u);  // greeting, HELO, ten 500s, and the 11th empty line closes
}

TEST(SmtpSession, NullSenderMessageWithoutFromGetsOne) {
    SessionFixture f;
    auto replies = f.Talk(
        "HELO a\r\nMAIL FROM:<>\r\nRCPT TO:<alice@example.com>\r\nDATA\r\nSubject: "
        "s\r\n\r\nb\r\n.\r\nQUIT\r\n");
    EXPECT_EQ(replies[5], "250 Message accepted for delivery");
    const auto box = f.Files("users/alice");
    ASSERT_EQ(box.size(), 1u);
    const std::string stored = f.folder.ReadFile("users/alice/" + box[0]);
    EXPECT_EQ(stored.substr(0, 21), "FROM: MAILER-DAEMON\r\n");
}

// With both limits alike, a message of the size EHLO offers goes out: the
// Received header this server writes in front of it does not count.
TEST(SmtpSession, AMessageOfTheOfferedSizeIsTakenForOutside) {
    SessionFixture f;
    f.state.enforceMaxSMTPInboundSize = true;
    f.state.enforceMaxSMTPOutboundSize = true;
    f.state.maxSMTPInboundMessageSize = 20;
    f.state.maxSMTPOutboundMessageSize = 20;
    const std::string exact = "Subject: s\r\n\r\n1234\r\n";  // 20 octets
    auto replies = f.Talk(
        "EHLO a\r\nMAIL FROM:<alice@example.com> SIZE=20\r\nRCPT TO:<b@far.net>\r\nDATA\r\n" +
        exact + ".\r\nQUIT\r\n");
    EXPECT_EQ(replies[3], "250-SIZE 20");
    EXPECT_EQ(replies[9], "250 Message accepted for delivery");
    EXPECT_EQ(f.Files("Outbox").size(), 2u);  // the message and its list
}

TEST(SmtpSession, TooLargeForOutsideAfterALocalCopyIsAcceptedAndReported) {
    SessionFixture f;
    f.state.enforceMaxSMTPOutboundSize = true;
    f.state.maxSMTPOutboundMessageSize = 10;
    auto replies = f.Talk(
        "HELO a\r\nMAIL FROM:<alice@example.com>\r\nRCPT TO:<alice@example.com>\r\n"
        "RCPT TO:<b@far.net>\r\nDATA\r\nSubject: big\r\n\r\nlonger than ten\r\n.\r\n"
        "MAIL FROM:<alice@example.com>\r\nRCPT TO:<b@far.net>\r\nDATA\r\n"
        "also longer than ten\r\n.\r\nQUIT\r\n");
    // A retry would duplicate the delivered copy: 250, and a notice for the refused recipient.
    EXPECT_EQ(replies[6], "250 Message accepted for delivery");
    EXPECT_EQ(replies[10], "552 Message too large");
    const auto box = f.Files("users/alice");
    ASSERT_EQ(box.size(), 3u);  // the copy and two notices
    int notices = 0;
    for (const auto& name : box)
        if (f.folder.ReadFile("users/alice/" + name)
                .find("Message size exceeds outbound routing limit.") != std::string::npos)
            ++notices;
    EXPECT_EQ(notices, 2);
    EXPECT_TRUE(f.Files("Outbox").empty());
}

TEST(SmtpSession, AFullDiskNeverAnswers250AndLeavesNothing) {
    SessionFixture f;
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = 2000;  // a file may not grow past 2000 bytes, as on a full disk
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto replies = f.Talk(
        "HELO a\r\nMAIL FROM:<alice@example.com>\r\nRCPT TO:<alice@example.com>\r\nDATA\r\n" +
            std::string(100, 'z') + "\r\n" + std::string(5000, 'y') + "\r\n.\r\nQUIT\r\n",
        4096);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old), 0);
    EXPECT_EQ(replies[5], "452 Requested action not taken: insufficient system storage");
    EXPECT_EQ(replies[6], "221 example.com Hasta la vista buddy");
    EXPECT_TRUE(f.Files("Outbox").empty());
    EXPECT_TRUE(f.Files("users/alice").empty());
}

TEST(SmtpSession, ACopyThatDoesNotFitTakesBackTheCopiesMadeAndAnswers452) {
    SessionFixture f;
    f.AddAccount("carol");
    f.AddAccount("wrapper", "carol@example.com", false, true);
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    // The message and alice's copy fit; the copy wrapped for carol does not.
    small.rlim_cur = 2000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string script =
        "HELO a\r\nMAIL FROM:<alice@example.com>\r\nRCPT TO:<alice@example.com>\r\n"
        "RCPT TO:<wrapper@example.com>\r\nDATA\r\nSubject: s\r\n\r\n" +
        std::string(1600, 'w') + "\r\n.\r\nQUIT\r\n";
    auto replies = f.Talk(script, 4096);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old), 0);
    ASSERT_EQ(replies.size(), 8u);
    EXPECT_EQ(replies[6], "452 Requested action not taken: insufficient system storage");
    EXPECT_TRUE(f.Files("users/alice").empty());
    EXPECT_TRUE(f.Files("users/carol").empty());
    EXPECT_TRUE(f.Files("Outbox").empty());
    EXPECT_TRUE(f.Logged("Failed to store message for carol (disk full or write error)"));
    // With room the same message reaches both.
    replies = f.Talk(script, 4096);
    EXPECT_EQ(replies[6], "250 Message accepted for delivery");
    EXPECT_EQ(f.Files("users/alice").size(), 1u);
    EXPECT_EQ(f.Files("users/carol").size(), 1u);
}

// A message commit that fails at any step (its data, a list, their flush,
// the folder's) leaves no lock, no receiving mark, no list and no copy
// anywhere: the client hears a temporary failure and sends the message
// again, and nothing of the first try is delivered twice. Where a copy the
// sorting makes fails before the message's own commit, the sorting refuses.
TEST(SmtpSession, ACommitFailingAtAnyStepNeverAnswers250AndLeavesNothing) {
    struct Scenario {
        const char* name;
        std::vector<std::string> recipients;
        bool local;  // a copy in alice's mailbox and one in the spool
        bool held;   // a copy in an ETRN queue
    };
    const Scenario scenarios[] = {
        {"outside and remote", {"bob@far.net", "desk@branch.example"}, false, false},
        {"outside and local",
         {"bob@far.net", "alice@example.com", "router@example.com"},
         true,
         false},
        {"outside, local and held",
         {"bob@far.net", "alice@example.com", "router@example.com", "a@held.test"},
         true,
         true},
    };
    const char* const kOwn = "Message refused for now: it could not be flushed to disk";
    const char* const kCopy = "Message refused for now: not every copy could be stored";
    struct Case {
        const char* name;
        testing::StopPoint step;
        const char* logged[3];  // per scenario, the refusal logged
    };
    const Case cases[] = {
        {"none", FaultPoint::kNone, {nullptr, nullptr, nullptr}},
        // The mailbox and spool copies go to disk as they are made: they
        // fail first.
        {"data flush", common::MailboxStep::kFlushData, {kOwn, kCopy, kCopy}},
        // The spool copy has its routing record, the ETRN queue's copy its list.
        {"list write", common::MailboxStep::kWriteCompanion, {kOwn, kCopy, kCopy}},
        {"list flush", common::MailboxStep::kFlushCompanion, {kOwn, kCopy, kCopy}},
        // The folders are flushed once, by the commit of the message and its
        // copies together.
        {"folder flush", common::MailboxStep::kFlushFolder, {kOwn, kOwn, kOwn}},
    };
    struct NoFailureAfter {
        ~NoFailureAfter() { testing::FailAtFaultPoint(FaultPoint::kNone); }
    } reset;
    for (const auto& c : cases) {
        for (std::size_t i = 0; i < std::size(scenarios); ++i) {
            const Scenario& sc = scenarios[i];
            const std::string name = std::string(c.name) + " fails, " + sc.name;
            SessionFixture f;
            f.AddRemoteDomain("branch.example");
            f.AddEtrnHeldDomain("Held", "held.test");
            f.state.smtpToSpoolDir.Write([](auto& names) { names.push_back("router"); });
            std::string script = "HELO a\r\nMAIL FROM:<alice@example.com>\r\n";
            for (const auto& to : sc.recipients) script += "RCPT TO:<" + to + ">\r\n";
            script += "DATA\r\nSubject: s\r\n\r\nbody\r\n.\r\nQUIT\r\n";
            testing::FailAtFaultPoint(c.step);
            const auto replies = f.Talk(script);
            testing::FailAtFaultPoint(FaultPoint::kNone);
            ASSERT_EQ(replies.size(), sc.recipients.size() + 6) << name;
            const std::string& answer = replies[sc.recipients.size() + 4];
            if (c.logged[i]) {
                EXPECT_EQ(answer, "452 Requested action not taken: insufficient system storage")
                    << name;
                EXPECT_TRUE(f.Logged(c.logged[i])) << name;
                EXPECT_TRUE(f.Files("Outbox").empty()) << name;
                EXPECT_TRUE(f.Files("users/alice").empty()) << name;
                EXPECT_TRUE(f.Files("spool").empty()) << name;
                EXPECT_TRUE(f.Files("ETRN/Held").empty()) << name;
                continue;
            }
            EXPECT_EQ(answer, "250 Message accepted for delivery") << name;
            EXPECT_FALSE(f.Logged("Message refused for now")) << name;
            const auto outbox = f.Files("Outbox");
            ASSERT_EQ(outbox.size(), sc.local ? 2u : 3u) << name;
            const std::string stem = "Outbox/" + outbox[0].substr(0, 8);
            EXPECT_EQ(outbox[0].substr(8), ".MSG") << name;
            EXPECT_NE(f.folder.ReadFile(stem + ".MSG").find("Subject: s\r\n\r\nbody"),
                      std::string::npos)
                << name;
            EXPECT_EQ(f.folder.ReadFile(stem + ".msr"), "<alice@example.com>\r\n<bob@far.net>\r\n")
                << name;
            if (!sc.local) {
                EXPECT_EQ(f.folder.ReadFile(stem + ".msl"),
                          "<alice@example.com>\r\n<desk@branch.example>\r\n")
                    << name;
            }
            EXPECT_EQ(f.Files("users/alice").size(), sc.local ? 1u : 0u) << name;
            // The spool copy with the record of the recipients served here.
            EXPECT_EQ(f.Files("spool").size(), sc.local ? 2u : 0u) << name;
            const auto etrn = f.Files("ETRN/Held");
            ASSERT_EQ(etrn.size(), sc.held ? 2u : 0u) << name;
            if (sc.held) {
                EXPECT_EQ(f.folder.ReadFile("ETRN/Held/" + etrn[1]),
                          "<alice@example.com>\r\n<a@held.test>\r\n")
                    << name;
            }
        }
    }
}

// A local recipient whose mailbox folder is gone (its mailbox removed while
// the server runs) is refused for now at RCPT, alone: the other recipients'
// copies are stored. Only a recipient that would be given a copy in that
// folder is refused.
TEST(SmtpSession, RecipientWhoseMailboxFolderIsGoneIsRefusedAlone) {
    SessionFixture f;
    f.AddAccount("bob");
    ASSERT_EQ(::rmdir(f.folder.Path("users/bob").c_str()), 0);
    auto replies = f.Talk(
        "HELO a\r\nMAIL FROM:<sam@example.com>\r\nRCPT TO:<alice@example.com>\r\n"
        "RCPT TO:<bob@example.com>\r\nDATA\r\nSubject: s\r\n\r\nx\r\n.\r\nQUIT\r\n");
    EXPECT_EQ(replies[3], "250 OK Recipient accepted");
    EXPECT_EQ(replies[4], "450 Requested mail action not taken: mailbox unavailable");
    EXPECT_EQ(replies[6], "250 Message accepted for delivery");
    EXPECT_EQ(f.Files("users/alice").size(), 1u);
    EXPECT_TRUE(
        f.Logged("Mailbox folder " + f.folder.Path("users/bob") + "/ of bob does not exist"));
    EXPECT_TRUE(f.Files("Outbox").empty());

    struct Case {
        const char* name;
        std::function<void(SessionFixture&)> account;  // makes carol
        bool refused;
        const char* to = "carol";
    };
    // carol keeps her mail; her folder is gone.
    const auto keeping = [](SessionFixture& s, const std::string& forwardTo = "",
                            bool keepCopy = true) {
        s.AddAccount("carol", forwardTo, keepCopy);
        ASSERT_EQ(::rmdir(s.folder.Path("users/carol").c_str()), 0);
    };
    const Case cases[] = {
        {"keeps its mail", [&](SessionFixture& s) { keeping(s); }, true},
        {"reached by an alias",
         [&](SessionFixture& s) {
             keeping(s);
             s.state.users->AddAlias("caz", "carol");
         },
         true, "caz"},
        {"forwards keeping a copy", [&](SessionFixture& s) { keeping(s, "alice@example.com"); },
         true},
        {"forwards without a copy",
         [&](SessionFixture& s) { keeping(s, "alice@example.com", false); }, false},
        {"folder there", [](SessionFixture& s) { s.AddAccount("carol"); }, false},
        // Refused with its own reason when delivery tries it, as before.
        {"directory the server refuses",
         [](SessionFixture& s) {
             engine::UserRecord record;
             record.accountName = "carol";
             record.mailStoreDirectory = "../carol";
             s.state.users->AddUser(record);
         },
         false},
        // Its copy goes to the spool, not to a mailbox.
        {"spool name",
         [&](SessionFixture& s) {
             keeping(s);
             s.state.smtpToSpoolDir.Write([](auto& names) { names.push_back("CAROL"); });
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionFixture s;
        c.account(s);
        replies = s.Talk("HELO a\r\nMAIL FROM:<sam@example.com>\r\nRCPT TO:<" + std::string(c.to) +
                         "@example.com>\r\nQUIT\r\n");
        EXPECT_EQ(replies[3], c.refused ? "450 Requested mail action not taken: mailbox unavailable"
                                        : "250 OK Recipient accepted");
    }
}

// An account forwarding without keeping a copy needs no mailbox folder: its
// mail goes on to the account it names.
TEST(SmtpSession, ForwardingWithoutACopyTakesMailWithItsFolderGone) {
    SessionFixture f;
    f.AddAccount("carol", "alice@example.com", false);
    ASSERT_EQ(::rmdir(f.folder.Path("users/carol").c_str()), 0);
    auto replies = f.Talk(
        "HELO a\r\nMAIL FROM:<sam@example.com>\r\nRCPT TO:<carol@example.com>\r\n"
        "DATA\r\nSubject: s\r\n\r\nx\r\n.\r\nQUIT\r\n");
    EXPECT_EQ(replies[3], "250 OK Recipient accepted");
    EXPECT_EQ(replies[5], "250 Message accepted for delivery");
    EXPECT_EQ(f.Files("users/alice").size(), 1u);
}

// A mailbox folder that goes between RCPT and the end of DATA is logged as
// such, not as a full disk; the client hears a temporary failure for the
// message and tries again.
TEST(SmtpSession, MissingMailboxFolderIsNamedInTheLog) {
    SessionFixture f;
    f.AddAccount("carol");
    ScriptedConnection connection(
        "HELO a\r\nMAIL FROM:<alice@example.com>\r\nRCPT TO:<carol@example.com>\r\n"
        "DATA\r\nSubject: s\r\n\r\nx\r\n.\r\nQUIT\r\n");
    connection.onReply = [&](std::string_view reply) {
        if (reply.starts_with("354")) {
            ASSERT_EQ(::rmdir(f.folder.Path("users/carol").c_str()), 0);
        }
    };
    SmtpSession session(f.context, connection);
    session.Run();
    const auto replies = connection.Replies();
    EXPECT_EQ(replies[3], "250 OK Recipient accepted");
    EXPECT_EQ(replies[5], "452 Requested action not taken: insufficient system storage");
    EXPECT_TRUE(
        f.Logged("Mailbox folder " + f.folder.Path("users/carol") + "/ of carol does not exist"));
    EXPECT_FALSE(f.Logged("disk full or write error"));
    EXPECT_TRUE(f.Files("Outbox").empty());
}

TEST(SmtpSession, PipelinedCommandsBeyondTheReadBufferAreAllAnsweredInOrder) {
    SessionFixture f;
    // Lines of two lengths, received in pieces that never line up with the buffer.
    std::string script = "HELO a\r\n";
    std::vector<std::string> expected;
    for (int i = 0; i < 12000; ++i) {
        script += i % 2 ? "NOOP\r\n" : "HELP NOOP\r\n";
        if (i % 2) {
            expected.push_back("250 Lah la Lah");
        } else {
            for (const char* line : {"214-NOOP", "214-    Reply but do nothing", "214 End of help"})
                expected.push_back(line);
        }
    }
    script += "QUIT\r\n";
    expected.push_back("221 example.com Hasta la vista buddy");
    for (std::size_t piece : {4093u, 65536u}) {
        auto replies = f.Talk(script, piece);
        ASSERT_EQ(replies.size(), expected.size() + 2) << piece;
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), replies.begin() + 2)) << piece;
    }
}

TEST(ReceivedHeader, FoldsPastSeventyFiveAndSplitsPastTwoHundred) {
    MailFixture f;
    std::vector<std::string> addresses;
    for (int i = 0; i < 8; ++i)
        addresses.push_back("user" + std::to_string(i) + "@domain-number-" + std::to_string(i) +
                            ".test");
    const std::string text = ComposeReceivedHeader(f.context, "h", "1.2.3.4", false, addresses);
    const std::string date = DateHeaderText(f.clock);
    const std::string expected =
        "Received: from h [1.2.3.4] by example.com with SMTP for\r\n"
        " <user0@domain-number-0.test>, <user1@domain-number-1.test>, "
        "<user2@domain-number-2.test>, \r\n"
        " <user3@domain-number-3.test>, <user4@domain-number-4.test>, "
        "<user5@domain-number-5.test>;\r\n"
        " " +
        date +
        "\r\n"
        "Received: from h [1.2.3.4] by example.com with SMTP for\r\n"
        " <user6@domain-number-6.test>, <user7@domain-number-7.test>;\r\n"
        " " +
        date + "\r\n";
    EXPECT_EQ(text, expected);
}

}  // namespace
}  // namespace veltrane::mail
