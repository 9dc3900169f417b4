// Outbound mail over real loopback sockets: the MX look-up through the DNS
// client, the exchanger's name resolved for call_socket, and the SMTP
// dialogue through the socket layer's SMTP Sender connections.
#include "server/mail/smtp_out/outbound_services.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/sys/socket.h"
#include "server/engine/base/job_threads.h"
#include "tests/server/mail/dns_fake_server.h"
#include "tests/server/mail/mail_fixture.h"
#include "tests/support/sys_listen_socket.h"

namespace veltrane::mail {
namespace {

using testing::MailFixture;

// A minimal receiving SMTP server for one connection: accepts everything
// and keeps what it was told.
class TinySmtpPeer {
  public:
    // Port 0 lets the system pick a free port, which port() then reports. The thread starts in the
    // constructor body, after the listener is in place and after mutex_ and transcript_, declared
    // below thread_, are constructed, so Serve never touches an unbuilt member.
    TinySmtpPeer() {
        auto listener = test::ListenTcp("127.0.0.1", 0);
        if (listener) listener_ = std::move(*listener);
        thread_ = std::thread([this] { Serve(); });
    }
    ~TinySmtpPeer() {
        // Shutting the listener down comes before the join so that a Serve still waiting in Accept
        // can return; joining first could hang a test in which no client ever connected.
        listener_.Shutdown();
        thread_.join();
    }
    std::uint16_t port() const { return listener_.LocalPort(); }
    std::string transcript() const {
        std::lock_guard lock(mutex_);
        return transcript_;
    }

  private:
    // Handles one client and then ends: on a failed accept, a failed or empty receive, QUIT, or
    // after 1000 receives, so a client that keeps talking cannot hold the thread forever.
    void Serve() {
        auto client = test::Accept(listener_);
        if (!client) return;
        (void)client->SendAll("220 tiny ready\r\n");
        std::string in;
        bool data = false;
        char chunk[4096];
        for (int rounds = 0; rounds < 1000; ++rounds) {
            auto got = client->Receive(chunk, sizeof chunk, 5000);
            if (!got || *got == 0) return;
            // A receive may bring part of a line or several lines at once, so bytes gather here
            // and the inner loop takes out each complete item; an unfinished tail waits for the
            // next round.
            in.append(chunk, *got);
            for (;;) {
                // Commands end at CRLF, the message at a dot alone on its line. "Subject:
                // hi\r\n\r\nhello\r\n.\r\n" thus becomes one item, "Subject: hi\r\n\r\nhello", and
                // the erase below drops the five terminator bytes as well.
                const std::size_t end = in.find(data ? "\r\n.\r\n" : "\r\n");
                if (end == std::string::npos) break;
                const std::string item = in.substr(0, end);
                in.erase(0, end + (data ? 5 : 2));
                {
                    // Recorded before the reply goes out, so a client that has read the answer to
                    // a command will find that command in transcript().
                    std::lock_guard lock(mutex_);
                    transcript_ += item + "\n";
                }
                std::string reply = "250 ok\r\n";
                // The item was the message itself: return to command mode and let the default 250
                // accept it.
                if (data) {
                    data = false;
                } else if (item.rfind("EHLO", 0) == 0) {
                    // Offering DSN here is what lets the test expect kAcceptedWithDsn.
                    reply = "250-tiny\r\n250 DSN\r\n";
                } else if (item == "DATA") {
                    reply = "354 go ahead\r\n";
                    data = true;
                } else if (item == "QUIT") {
                    (void)client->SendAll("221 bye\r\n");
                    return;
                }
                (void)client->SendAll(reply);
            }
        }
    }

    sys::Socket listener_;
    std::thread thread_;
    // Guards transcript_, written by the serving thread and read by the test's; mutable so that
    // the const transcript() can lock it.
    mutable std::mutex mutex_;
    std::string transcript_;
};

TEST(OutboundServices, DirectSendFindsTheExchangerAndDeliversOverLoopback) {
    MailFixture mail;
    engine::CSystemSocketManager manager(mail.clock);
    engine::EngineServices services;
    engine::JobThreads jobs;
    engine::EngineContext engine{mail.state, mail.runtime, mail.log, mail.clock, services, jobs};
    engine::CreateSemaphoresFirstBatch(mail.runtime);

    TinySmtpPeer peer;
    testing::FakeDnsServer dns("127.0.0.1", 0, [](const testing::DnsQuestionSeen& q) {
        using namespace testing;
        // The exchanger name is the two-byte label "mx" followed by a pointer to offset 12, where
        // the question's name starts after the DNS header; for far.test it reads mx.far.test. Any
        // other question type gets the address 127.0.0.1.
        if (q.type == kDnsTypeMx)
            return std::vector<std::string>{Answer(
                q.id, q.name, q.type, {MxRecord(Pointer(12), 60, 10, "\x02mx" + Pointer(12))})};
        return std::vector<std::string>{
            Answer(q.id, q.name, q.type, {ARecord(Pointer(12), 60, 127, 0, 0, 1)})};
    });
    ASSERT_TRUE(dns.ok());
    // These settings steer the look-up and the SMTP connection to the two local servers on their
    // system-chosen ports.
    mail.state.dnsServer[0].Set("127.0.0.1");
    mail.state.dnsQueryPort = dns.port();
    mail.state.smtpSendPort = peer.port();

    OutboundServices outbound(engine, manager, mail.context);
    outbound.Install(services);
    ASSERT_TRUE(services.smtpInitiator);

    const int message = mail.OpenMessage("Outbox/1.MSG", "Subject: hi\r\n\r\nhello");
    std::vector<OutboundRecipient> recipients = {{"ann", "far.test", std::nullopt, 0}};
    SmtpSendRequest request;
    request.recipients = &recipients;
    request.count = 1;
    request.sender = "me@example.com";
    request.host = "far.test";
    request.messageFd = message;
    DnsClient client(mail.state, mail.runtime, mail.clock);
    SocketSenderLinks links(mail.context, manager, client);
    EXPECT_EQ(SmtpSend(mail.context, links, request), 0);
    ::close(message);
    EXPECT_EQ(recipients[0].result, kAcceptedWithDsn);
    EXPECT_EQ(manager.Count(engine::kSmtpSenderKind), 0);

    const std::string seen = peer.transcript();
    // The peer stores "\n" in place of the CRLF, so this match also shows that no parameter
    // followed the address.
    EXPECT_NE(seen.find("RCPT TO:<ann@far.test>\n"), std::string::npos);
    EXPECT_NE(seen.find("Subject: hi\r\n\r\nhello\n"), std::string::npos);
    // One MX question, then the exchanger's address for call_socket.
    ASSERT_EQ(dns.Seen().size(), 2u);
    EXPECT_EQ(dns.Seen()[0].name, "far.test");
    EXPECT_EQ(dns.Seen()[1].name, "mx.far.test");
    EXPECT_TRUE(mail.Logged("Resolved mx.far.test to 127.0.0.1"));
}

// managerCC must be on for any copy; then kind 1 follows outboundCC and kind 0 follows localCC.
// The last two rows have the same switches and differ only in kind, giving 0 copies and 1.
TEST(OutboundServices, ManagerCopyOfSentMailFollowsTheSwitches) {
    struct Case {
        bool managerCC, outboundCC, localCC;
        int kind;  // 0 a host connector's send, 1 the outbound queue's
        std::size_t copies;
    } cases[] = {{false, true, true, 1, 0},
                 {true, true, false, 1, 1},
                 {true, false, true, 1, 0},
                 {true, false, true, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        MailFixture mail;
        engine::CreateSemaphoresFirstBatch(mail.runtime);
        engine::CSystemSocketManager manager(mail.clock);
        DnsClient client(mail.state, mail.runtime, mail.clock);
        SocketSenderLinks links(mail.context, manager, client);
        mail.AddHostedDomain("example.com");
        mail.AddAccount("boss");
        mail.state.managerCCMailbox.Set("boss@example.com");
        mail.state.enableManagerCC = c.managerCC;
        mail.state.enableManagerOutboundCC = c.outboundCC;
        mail.state.enableManagerLocalSMTPCC = c.localCC;

        const int message = mail.OpenMessage("Outbox/1.MSG", "Subject: hi\r\n\r\nhello");
        (void)::lseek(message, 7, SEEK_SET);
        MessageBatch copies;
        // True is expected in the rows without a copy too: having nothing to do counts as success.
        EXPECT_TRUE(links.ApplyManagerCC(message, c.kind, copies));
        EXPECT_TRUE(copies.Commit());
        // The sender's own position in the file is left as it was.
        EXPECT_EQ(::lseek(message, 0, SEEK_CUR), 7);
        ::close(message);
        EXPECT_EQ(mail.Files("users/boss").size(), c.copies);
    }
}

}  // namespace
}  // namespace veltrane::mail
