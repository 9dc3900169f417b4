// server/mail/smtp_out: the SMTP sender and what feeds it (Outbox queue, initiator, ETRN).
//
// The outbound half of SMTP: SmtpSend runs one client transaction for one
// stored message and a list of recipients against the relay host or the MX
// hosts of one domain, and records a result per recipient; in ETRN mode it
// asks a peer to start one of its queues. The dialogue speaks through the
// SMTP line connection, opened by a channel that the socket layer (or a
// test's script) provides.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/engine/base/indexes.h"
#include "server/mail/address/addresses.h"
#include "server/mail/dns/dns_message.h"
#include "server/mail/mail_context.h"
#include "server/mail/smtp_out/smtp_connection.h"
#include "server/mail/store/message_batch.h"

namespace veltrane::mail {

// One outbound connection: registered as an SMTP Sender from its making to
// its destruction (which closes it), connected once.
class SmtpSenderChannel : public SmtpConnection {
  public:
    // Connects to a host name or dotted address; false when no connection
    // could be made.
    virtual bool Connect(const std::string& host, std::uint16_t port) = 0;
    std::string PeerAddress() const override { return std::string(); }
    // Receive, waiting at most milliseconds for something to arrive (-1
    // when nothing did).
    virtual int ReceiveWithin(char* buffer, std::size_t size, int /*milliseconds*/) {
        return Receive(buffer, size);
    }
};

// What SmtpSend reaches the network through.
class SmtpSenderLinks {
  public:
    virtual ~SmtpSenderLinks() = default;
    // The SMTP Sender connections registered now (the sender slots in use).
    virtual int SenderCount() = 0;
    // Registers a new sender; none when it cannot be made.
    virtual std::unique_ptr<SmtpSenderChannel> OpenSender() = 0;
    // The mail exchangers of a domain, lowest preference first. A domain
    // that takes no mail (a null MX) gives one record with an empty host.
    virtual std::vector<MxHostRecord> LookupMX(const std::string& domain, bool cacheAllowed) = 0;
    // Seam tests fill (as MailHooks' seams): the manager copy of a message
    // about to be sent (kind 0 local, 1 outbound), made into copies, which
    // the sender lets go once the peer has taken the message. False when a
    // copy is owed and cannot be made: the message is not sent this time.
    // Production: SocketSenderLinks, with the AutoCC code's ApplyManagerCC;
    // a test's links count the copies.
    virtual bool ApplyManagerCC(int /*messageFd*/, int /*kind*/, MessageBatch& /*copies*/) {
        return true;
    }
};

// Who calls: the outbound queue, a remote-domain host connector, or ETRN.
enum SmtpCallerKind : int { kEtrnCaller = 0, kRemoteDomainCaller = 1, kOutboundQueueCaller = 2 };

// What one direct attempt at a domain may spend before it leaves the rest of
// the domain's mail hosts to the next attempt: a domain that lists hundreds
// of hosts no one can reach would otherwise hold a sender place for days.
inline constexpr std::size_t kMxHostsPerAttempt = 10;
inline constexpr std::int64_t kMxAttemptMilliseconds = 10 * 60 * 1000;
// Each reply of the peer, all its lines, arrives within this time of its
// first byte: a peer that drips its reply cannot hold a sender for ever.
inline constexpr int kReplyTimeLimitMilliseconds = 5 * 60 * 1000;

// LookupMX's answer for a domain that takes no mail.
inline bool IsNullMx(const std::vector<MxHostRecord>& hosts) {
    return hosts.size() == 1 && hosts[0].host.empty();
}

struct SmtpSendRequest {
    std::vector<OutboundRecipient>* recipients = nullptr;
    int count = 0;       // how many of the recipients to send (the caller's MaxRCPTTO)
    std::string sender;  // the stored envelope sender; the queue name in ETRN mode
    std::string host;    // relay mode: the host; direct mode: the recipients' domain
    int messageFd = -1;
    int callerKind = kOutboundQueueCaller;
    std::optional<std::string> mailParameters;  // RET, ENVID
    bool relayMode = false;
    bool etrnMode = false;
    int failureTranscript = -1;  // <n>.TRF, or -1
    int successTranscript = -1;  // <n>.TRS, or -1
    // Direct mode: where in the domain's list of mail hosts this attempt
    // starts (0: the first), set on return to where the next attempt goes on
    // (0 again unless a cap of the attempt ended it before the list did).
    std::size_t* nextMxHost = nullptr;
    int replyTimeLimitMs = kReplyTimeLimitMilliseconds;
    // Called once the peer has taken the message (250 to the data), before
    // QUIT goes, with the recipients' results: the caller records the
    // delivery there, so that a stop while QUIT is answered, or a reply
    // that never comes, cannot have the message sent a second time.
    std::function<void(const std::vector<OutboundRecipient>&)> taken;
};

// 0 the message was accepted (the end of data answered 250; whatever QUIT
// brings then, the recipients' results are final) or test mode; -1 a
// permanent failure; -2 nothing final happened. Recipient results stay set
// after 250 to the data, after a peer's SIZE refusal (every recipient 6), and
// when no recipient was accepted; after any other failure they are all 0.
int SmtpSend(MailContext& context, SmtpSenderLinks& links, const SmtpSendRequest& request);

// Asks host to start the queue (ETRN mode, relay mode, no recipients).
int SendEtrnRequest(MailContext& context, SmtpSenderLinks& links, const std::string& queue,
                    const std::string& host);

// Hands the first count recipients of a defined remote domain to the
// domain's host connector (relay mode, caller kind 1). When the domain looks
// its recipients up locally, only those with a local account go; when none
// has one, the mail goes to the domain's forward name, or is discarded (for
// the discard action or without a forward name). The SmtpSend result, 0 when
// the mail was discarded. taken, when given, is called as the request's is.
int SendToRemoteDomain(MailContext& context, SmtpSenderLinks& links,
                       std::vector<OutboundRecipient>& recipients, int count,
                       const std::string& sender, const engine::DomainEntry& domain, int messageFd,
                       const std::optional<std::string>& mailParameters, int failureTranscript = -1,
                       int successTranscript = -1, std::function<void()> taken = {});

// Streams the stored message from offset, in blocks of bufferSize: 0, or -1
// on a read or send error. trailer (the end of data) goes out in one send
// with the last block, so the peer never waits on a piece of it alone.
int SendMessage(MailContext& context, int messageFd, long long size, SmtpConnection& connection,
                std::size_t bufferSize, long long offset = 0, std::string_view trailer = {});

}  // namespace veltrane::mail
