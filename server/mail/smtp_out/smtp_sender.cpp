// The SMTP client dialogue of outbound mail and ETRN requests.
#include "server/mail/smtp_out/smtp_sender.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <optional>
#include <random>
#include <thread>

#include "common/base32_text.h"
#include "common/store_form.h"
#include "platform/sys/ascii.h"
#include "platform/sys/file.h"
#include "platform/sys/thread.h"
#include "server/engine/base/log.h"
#include "server/engine/config/audit_event_codes.h"
#include "server/mail/address/addresses.h"

namespace veltrane::mail {

namespace {

using engine::LogEvent;

constexpr std::string_view kCrLf = "\r\n";
// A sender whose user part is this name goes out as the empty path, MAIL FROM:<>, which gives the
// other side no address to send a bounce to.
constexpr std::string_view kNullSenderUser = "VeltraneServer_NoReturnAddress";
// A reply line longer than this is a broken peer.
constexpr std::size_t kMaxReplyLine = 2048;
// What is kept of one reply (the lines of a long EHLO answer past it are
// read and logged, but not kept), and how many lines a reply may have.
constexpr std::size_t kMaxReplyKept = 4096;
// Ends a reply whose continuation lines go on without a last one; Read then fails as if the
// connection had broken.
constexpr int kMaxReplyLines = 1000;
// The audit's peak of SMTP connections: the sender connections made at once.
constexpr std::size_t kSenderPeak = 3;

constexpr const char* kBadSyntax = "(?] Remote SMTP host responded with bad syntax";
constexpr const char* kUnavailable = "(421) Remote SMTP host is currently unavailable";
constexpr const char* kBadParameters =
    "(501) Remote SMTP host thinks we have bad parameters?  Contact ISP.";
constexpr const char* kBadSyntax500 =
    "(500) Remote SMTP host thinks we have bad syntax?  Contact ISP.";
constexpr const char* kCannotDo = "(504) Remote SMTP host cannot do this command, contact ISP.";
constexpr const char* kProblem451 = "(451) Remote SMTP host has a problem, try again later";
constexpr const char* kSequence503 =
    "(503) Remote SMTP host thinks my command sequence is wrong, contact ISP.";
constexpr const char* kTransaction554 = "(554) Transaction failed, try again later";

// A negative descriptor means that no transcript is wanted. A failed write is ignored: the
// transcript reports on the send and must not change its outcome.
void Transcript(int fd, std::string_view text) {
    if (fd >= 0) (void)sys::WriteAll(fd, text);
}

long long FileSize(int fd) {
    struct stat info {};
    return fd >= 0 && ::fstat(fd, &info) == 0 ? static_cast<long long>(info.st_size) : 0;
}

// One reply of the peer: every line, read to the last one.
struct Reply {
    std::string code;                // the three characters of the last line
    std::string text;                // the lines kept, each with its CR LF
    std::vector<std::string> lines;  // the same, without line ends

    bool Is(std::string_view c) const { return code == c; }
    bool StartsWith(char c) const { return !code.empty() && code[0] == c; }
};

// One SMTP session over a channel that is already connected. Run calls the steps in protocol
// order; each reads the peer's answer into reply_ and says through Next how to go on. The outcome
// has two parts: result_ for the transaction as a whole, and the result in each recipient, which
// keepResults_ lets stand or not.
class Dialogue {
  public:
    // The caller must have limited count to the size of recipients, as the steps index up to it
    // unchecked; SmtpSend clamps it. The object keeps references, so request, channel and
    // recipients must outlive it.
    Dialogue(MailContext& context, SmtpSenderLinks& links, SmtpSenderChannel& channel,
             const SmtpSendRequest& request, std::vector<OutboundRecipient>& recipients, int count,
             std::string host)
        : context_(context),
          links_(links),
          channel_(channel),
          request_(request),
          recipients_(recipients),
          count_(count),
          host_(std::move(host)),
          prefix_("[" + common::Base32Text(static_cast<std::uint32_t>(channel.Id())) + "] ") {}

    int Run();

  private:
    // kGoOn runs the next step. kQuit ends the dialogue with a proper QUIT exchange in Quit().
    // kEnd leaves without one: the connection failed, the peer refused the step, or the step has
    // sent its own QUIT.
    enum class Next { kGoOn, kQuit, kEnd };

    bool Send(std::string_view line);
    int ReadLine(std::string& line);
    bool Read();
    void Log3(const char* text) { LogEvent(engine::kLogVerbose, text); }
    struct RefusalText {
        const char* code;
        const char* text;
        bool permanent;  // the transaction fails for good, not for now
    };
    void LogRefusal(std::initializer_list<RefusalText> known, const char* other5xx,
                    const char* otherwise);
    // The step of the dialogue, on the second status line.
    void Step(std::string_view text) { channel_.SetStatusLines(std::nullopt, text, std::nullopt); }
    void Audit(engine::AuditEvent outboundCode, engine::AuditEvent otherCode) {
        if (!context_.hooks.audit) return;
        const engine::AuditEvent code =
            request_.callerKind == kOutboundQueueCaller ? outboundCode : otherCode;
        context_.hooks.audit(code, request_.sender, host_, size_);
    }
    int Fail() const { return request_.failureTranscript; }
    int Success() const { return request_.successTranscript; }

    Next Greeting();
    Next Hello();
    Next Extensions();
    Next Etrn();
    Next MailFrom();
    Next Recipients();
    Next Data();
    void Quit();

    MailContext& context_;
    SmtpSenderLinks& links_;
    SmtpSenderChannel& channel_;
    const SmtpSendRequest& request_;
    std::vector<OutboundRecipient>& recipients_;
    const int count_;
    const std::string host_;
    const std::string prefix_;

    // Bytes received but not yet handed out as lines. They outlast a single reply, so anything the
    // peer sent early is there for the next Read.
    std::string buffer_;
    Reply reply_;
    std::int64_t replyStartMs_ = -1;  // when the reply being read began; -1 not yet
    // Changes the log text alone: a reply that ran out of time and a broken connection both make
    // Read fail.
    bool replyTooSlow_ = false;
    long long size_ = 0;
    bool esmtp_ = false;
    bool dsn_ = false;
    bool etrnOffered_ = false;
    // What an accepted recipient gets as its result: kAcceptedWithDsn once the peer has offered
    // DSN, kAcceptedWithoutDsn until then.
    int defaultSuccess_ = kAcceptedWithoutDsn;
    // Starts as "try again", so a step that ends early without a verdict leaves the message to a
    // later attempt. -1 is a failure for good, 0 a delivered message.
    int result_ = -2;
    bool keepResults_ = false;   // the recipients' results are the peer's final word
    bool dataAccepted_ = false;  // 250 after the data: the message is delivered
    // Set by Run when the manager's mailbox is itself among the recipients; Data then makes no
    // copy.
    bool managerGuard_ = false;
};

bool Dialogue::Send(std::string_view line) {
    LogEvent(engine::kLogInformational, prefix_ + std::string(line));
    return channel_.Send(std::string(line) + std::string(kCrLf)) == 0;
}

// 1 a line (with its line end), 0 the peer closed, -1 an error, a line too
// long, or a reply that took too long.
int Dialogue::ReadLine(std::string& line) {
    // Serves lines from buffer_ first and receives more just when it holds no whole line. If one
    // receive brings "250-a" and "250 b" together, the first call returns the first line and the
    // next call the second without touching the channel.
    for (;;) {
        const std::size_t end = buffer_.find('\n');
        if (end != std::string::npos) {
            // The limit includes the line end. The test is needed although the buffer is checked
            // below: up to 2047 bytes may be waiting when a chunk of 1024 is added, so a line of
            // up to 3071 bytes can turn up complete.
            if (end + 1 > kMaxReplyLine) return -1;
            line = buffer_.substr(0, end + 1);
            buffer_.erase(0, end + 1);
            return 1;
        }
        // With 2048 bytes and still no line end, whatever line comes of it would be over the
        // limit, so there is no point in reading on.
        if (buffer_.size() >= kMaxReplyLine) return -1;
        char chunk[1024];
        int got;
        // Before the first byte the time limit does not run: a peer may take long to start its
        // answer, but not to finish it.
        if (replyStartMs_ < 0) {
            got = channel_.Receive(chunk, sizeof chunk);
        } else {
            // The reply has begun: what is left of its time is all the
            // peer gets, however it spreads its bytes.
            const std::int64_t left =
                request_.replyTimeLimitMs - (context_.clock.SteadyMilliseconds() - replyStartMs_);
            // With a limit of 30000 ms and a reply begun 21000 ms ago, the next receive may wait
            // 9000 ms. At 0 or below it is not called at all, which also keeps a negative time
            // from reaching ReceiveWithin.
            if (left <= 0) {
                replyTooSlow_ = true;
                return -1;
            }
            got = channel_.ReceiveWithin(chunk, sizeof chunk, static_cast<int>(left));
            // ReceiveWithin gives -1 for a time-out and for an error alike, so the clock decides
            // whether the limit was the cause.
            if (got < 0 &&
                context_.clock.SteadyMilliseconds() - replyStartMs_ >= request_.replyTimeLimitMs)
                replyTooSlow_ = true;
        }
        if (got <= 0) return got;
        // The clock starts with the first bytes of the reply and is not set again by later chunks,
        // so a trickle of bytes gains the peer no time.
        if (replyStartMs_ < 0) replyStartMs_ = context_.clock.SteadyMilliseconds();
        buffer_.append(chunk, static_cast<std::size_t>(got));
    }
}

// Reads one whole reply, continuation lines ("250-") up to the last line, so
// that the next command's reply is never taken from this one.
bool Dialogue::Read() {
    reply_ = Reply{};
    // Bytes already read ahead are the start of this reply.
    replyStartMs_ = buffer_.empty() ? -1 : context_.clock.SteadyMilliseconds();
    for (int count = 0; count < kMaxReplyLines; ++count) {
        std::string line;
        if (ReadLine(line) <= 0) {
            if (replyTooSlow_)
                LogEvent(engine::kLogInformational,
                         prefix_ + "Reply not complete within " +
                             std::to_string(request_.replyTimeLimitMs / 1000) +
                             " seconds of its first byte, closing connection");
            return false;
        }
        // The line end is stripped whatever its form, so a peer that ends its lines with a bare LF
        // is understood too.
        std::string bare = line;
        while (!bare.empty() && (bare.back() == '\n' || bare.back() == '\r')) bare.pop_back();
        LogEvent(engine::kLogInformational, prefix_ + bare);
        // A line that would pass the cap is dropped whole, but reading goes on to the last line so
        // that the next command gets its own reply. An extension named in a dropped line is not
        // seen by Extensions.
        if (reply_.text.size() + line.size() <= kMaxReplyKept) {
            reply_.text += bare + std::string(kCrLf);
            reply_.lines.push_back(bare);
        }
        // A '-' in the fourth place announces another line: "250-SIZE 1000" goes on, "250 OK" and
        // a bare "250" end the reply. A line of under four characters ends it too, and a code such
        // as "25" then matches nothing.
        if (bare.size() < 4 || bare[3] != '-') {
            reply_.code = bare.substr(0, 3);
            return true;
        }
    }
    return false;
}

// Logs what the peer's refusal of a command means: a code of `known` by its
// row, any other 5xx as `other5xx` (a failure for good), anything else as
// `otherwise`.
void Dialogue::LogRefusal(std::initializer_list<RefusalText> known, const char* other5xx,
                          const char* otherwise) {
    // A row for the exact code goes before the general 5xx rule.
    for (const RefusalText& row : known) {
        if (!reply_.Is(row.code)) continue;
        // result_ is only ever moved to -1 here. A refusal for now leaves it as it stands, which
        // is -2 until a step has decided otherwise.
        if (row.permanent) result_ = -1;
        Log3(row.text);
        return;
    }
    if (reply_.StartsWith('5')) {
        result_ = -1;
        Log3(other5xx);
        return;
    }
    Log3(otherwise);
}

Dialogue::Next Dialogue::Greeting() {
    // The peer speaks first in SMTP, so the dialogue opens with a read. Nothing may be sent before
    // the 220.
    if (!Read()) return Next::kEnd;
    if (!reply_.Is("220")) {
        Transcript(Fail(), "Connecting to host: " + reply_.text);
        LogRefusal({{"421", kUnavailable, false}}, "(5xx) Remote SMTP host failed our connection",
                   kBadSyntax);
        return Next::kEnd;
    }
    Audit(engine::kAuditExternalConnected, engine::kAuditRemoteDomainConnected);
    return Next::kGoOn;
}

Dialogue::Next Dialogue::Hello() {
    const std::string primary = context_.PrimaryDomain();
    // Tries EHLO first and falls back to HELO on the same connection.
    if (!context_.state.disableESMTP.load()) {
        if (!Send("EHLO " + primary) || !Read()) return Next::kEnd;
        // With 421 the peer is closing the connection, so trying HELO would be useless. result_
        // stays -2 and the message can be tried again.
        if (reply_.Is("421")) {
            Log3(kUnavailable);
            Transcript(Fail(), std::string("EHLO command: ") + kUnavailable + std::string(kCrLf));
            return Next::kEnd;
        }
        // This and the following refusals of EHLO are logged but not counted as failures: esmtp_
        // stays false and HELO gets its chance below.
        if (reply_.Is("500")) {
            Log3("(500) Remote host does not support ESMTP, will use SMTP");
        } else if (reply_.Is("501")) {
            Log3(kBadParameters);
        } else if (reply_.Is("504")) {
            Log3(kCannotDo);
        } else if (!reply_.StartsWith('2')) {
            Log3(kBadSyntax);
        } else {
            esmtp_ = true;
        }
    }
    // A peer offers ETRN in its answer to EHLO, so without such an answer there is nothing to go
    // on with.
    if (request_.etrnMode && !esmtp_) {
        LogEvent(engine::kLogLimited, "Cannot use SMTP host for ETRN, quitting session");
        (void)Send("QUIT");
        return Next::kEnd;
    }
    Step("Sending greeting to server");
    defaultSuccess_ = kAcceptedWithoutDsn;
    if (esmtp_) return Extensions();

    if (!Send("HELO " + primary) || !Read()) return Next::kEnd;
    if (reply_.Is("250")) return Next::kGoOn;
    Transcript(Fail(), "HELO command: " + reply_.text);
    // Here nothing is left to fall back on, so the codes that were harmless after EHLO fail the
    // transaction for good. 421 still means a later attempt.
    LogRefusal({{"500", "(500) Remote SMTP Host thinks we have bad syntax?  Contact ISP.", true},
                {"501", kBadParameters, true},
                {"504", kCannotDo, true},
                {"421", kUnavailable, false}},
               "(5xx) Permanent failure detected at HELO.", kBadSyntax);
    return Next::kEnd;
}

Dialogue::Next Dialogue::Extensions() {
    bool tooLarge = false;
    for (const std::string& line : reply_.lines) {
        if (line.size() < 4) continue;
        // Cuts off the code and the mark after it: "250-SIZE 1000" becomes "SIZE 1000". The loop
        // before made sure of at least four characters.
        const std::string_view rest = std::string_view(line).substr(4);
        if (sys::EqualsNoCase(rest, "DSN")) {
            LogEvent(engine::kLogDiagnostic, "Will use delivery status notification if required");
            dsn_ = true;
            defaultSuccess_ = kAcceptedWithDsn;
        } else if (sys::EqualsNoCase(rest, "ETRN")) {
            etrnOffered_ = true;
        } else if (rest.size() >= 5 && sys::EqualsNoCase(rest.substr(0, 5), "SIZE ")) {
            // A value of 0, or one that is no number, gives 0 and is taken as no limit. With SIZE
            // 1000 a file of 1000 bytes passes and one of 1001 is too large.
            const long long limit = std::atoll(std::string(rest.substr(5)).c_str());
            if (!request_.etrnMode && limit > 0 && limit < size_) tooLarge = true;
        }
    }
    if (tooLarge) {
        // The peer will take this message for nobody: every recipient has
        // failed for good, not only the first.
        for (int i = 0; i < count_; ++i)
            if (!recipients_[static_cast<std::size_t>(i)].user.empty())
                recipients_[static_cast<std::size_t>(i)].result = kTooLarge;
        Log3("Message is too large for remote system");
        Transcript(Fail(), "Message is too large for remote system\r\n");
        // Without this, Run would set the kTooLarge results back to kNoFinalOutcome at its end,
        // and the recipients would be tried again and again.
        keepResults_ = true;
        result_ = -1;
        return Next::kQuit;
    }
    return Next::kGoOn;
}

Dialogue::Next Dialogue::Etrn() {
    if (!etrnOffered_) {
        LogEvent(engine::kLogLimited, "Host does not support ETRN, quitting session");
        (void)Send("QUIT");
        return Next::kEnd;
    }
    // In ETRN mode the request's sender field carries the queue's name, not an address.
    if (!Send("ETRN " + request_.sender) || !Read()) return Next::kEnd;
    return Next::kQuit;
}

Dialogue::Next Dialogue::MailFrom() {
    Step("Sending source address to server");
    AddressParts sender;
    // SmtpSend has already checked the originator; this second lookup is for its user and domain
    // parts, from which the command is built.
    if (LookupRecipient(context_, request_.sender, &sender) == kInvalidRecipient) {
        LogEvent(engine::kLogInformational,
                 "Originator invalid, check outbox files for corruption (.MSR & .MSL)");
        LogEvent(engine::kLogInformational, "Originator was " + request_.sender);
        (void)Send("QUIT");
        Transcript(Fail(), "Originator invalid: " + request_.sender + std::string(kCrLf));
        return Next::kEnd;
    }
    std::string command = sender.user == kNullSenderUser
                              ? std::string("MAIL FROM:<>")
                              : "MAIL FROM:<" + sender.user + "@" + sender.domain + ">";
    // The parameters go to a peer that has offered DSN. One that has not could refuse the whole
    // command because of them.
    if (dsn_ && request_.mailParameters) command += " " + *request_.mailParameters;
    if (!Send(command) || !Read()) return Next::kEnd;
    if (reply_.Is("250")) return Next::kGoOn;

    Transcript(Fail(), "MAIL FROM:<" + sender.user + "@" + sender.domain + ">... " + reply_.text);
    // A refused originator stops the message for all recipients, so the verdict goes into result_;
    // Run clears the recipients' own results.
    LogRefusal({{"500", kBadSyntax500, true},
                {"501", kBadParameters, true},
                {"552", "(552) Remote SMTP host will not store this much data for us?", true},
                {"421", kUnavailable, false},
                {"451", kProblem451, false},
                {"452", "(452) Remote SMTP host is out of storage space during", false}},
               "(5xx) Arbitrary permanent failure response",
               "(?] Remote SMTP host responded with bad syntax during");
    return Next::kEnd;
}

// One row per reply code to RCPT TO. Unlike RefusalText, which judges the whole transaction,
// result here goes to the one recipient that was refused.
struct RefusalRow {
    const char* code;
    const char* text;
    int result;
};
// The 4xx codes leave the recipient for a later attempt, the 5xx codes are final. 552 gives
// kTooLarge, the same result that Extensions sets when the peer's SIZE limit is too low.
constexpr RefusalRow kRefusals[] = {
    {"500", kBadSyntax500, kPermanentRefusal},
    {"501", kBadParameters, kPermanentRefusal},
    {"503", kSequence503, kPermanentRefusal},
    {"421", kUnavailable, kTemporaryRefusal},
    {"550", "(550) Remote SMTP host denied me access, contact ISP if persists.",
     kRefusedAccessDenied},
    {"551", "(551) Remote SMTP host will not route mail, contact ISP.", kWillNotRoute},
    {"552", "(552) Remote SMTP host will not store this much data for us", kTooLarge},
    {"553", "(553) Remote SMTP host says mailbox disallowed, contact ISP.", kMailboxDisallowed},
    {"450", "(450) Remote SMTP host says mailbox unavailable/busy, try later", kTemporaryRefusal},
    {"451", kProblem451, kTemporaryRefusal},
    {"452", "(452) Remote SMTP host is out of storage space", kTemporaryRefusal},
};

// Asks for each recipient in turn; one acceptance is enough to go on to the data. With answers
// 250, 550 and 450 the message is sent for the first, while the other two carry their own refusals
// in result.
Dialogue::Next Dialogue::Recipients() {
    int accepted = 0;
    int sent = 0;
    bool temporary = false;
    for (int i = 0; i < count_; ++i) {
        OutboundRecipient& recipient = recipients_[static_cast<std::size_t>(i)];
        // An entry without a user stands for no valid recipient. It is neither sent nor counted,
        // and its result is not set here.
        if (recipient.user.empty()) continue;
        ++sent;
        Step("Sending recipient addresses to server");
        const std::string address = "<" + recipient.user + "@" + recipient.domain + ">";
        std::string command = "RCPT TO:" + address;
        if (dsn_ && recipient.parameters) command += " " + *recipient.parameters;
        // If the connection fails in the middle of the list, the acceptances so far are worth
        // nothing, as no data has followed. Run wipes them.
        if (!Send(command) || !Read()) return Next::kEnd;
        const std::string echo = "RCPT TO:" + address + "... " + reply_.text;
        // 251 means that the user is not local but the peer will forward the message, so it is an
        // acceptance like 250.
        if (reply_.Is("250") || reply_.Is("251")) {
            Transcript(Success(), echo);
            ++accepted;
            recipient.result = defaultSuccess_;
            continue;
        }
        Transcript(Fail(), echo);
        const RefusalRow* row = nullptr;
        for (const RefusalRow& r : kRefusals)
            if (reply_.Is(r.code)) row = &r;
        // Known codes go by the table, other 5xx codes are final. Anything else counts as
        // temporary: an unlisted 455, say, keeps the recipient queued instead of bouncing the
        // message.
        if (row) {
            Log3(row->text);
            recipient.result = row->result;
        } else if (reply_.StartsWith('5')) {
            Log3("(5xx) Remote SMTP host sent arbitrary failure");
            recipient.result = kPermanentRefusal;
        } else {
            Log3("(?] Remote SMTP Host responded with bad syntax");
            recipient.result = kTemporaryRefusal;
        }
        if (recipient.result == kTemporaryRefusal) temporary = true;
    }
    if (accepted == 0) {
        // A list whose every recipient is invalid asked the peer for nobody.
        const char* what = sent == 0 ? "No valid recipient listed, none was sent"
                                     : "Server rejected all listed recipients";
        LogEvent(engine::kLogVerbose, what);
        Transcript(Fail(), std::string(what) + "\r\n");
        // The refusals are the peer's word on each recipient. A recipient
        // refused for now is no bounce: the message stays queued for it.
        keepResults_ = true;
        // Refusals of 550 and 450 give -2, since the second recipient may still get the message;
        // two of 550 give -1. With no valid recipient at all it is -1 as well.
        result_ = temporary ? -2 : -1;
        return Next::kQuit;
    }
    return Next::kGoOn;
}

Dialogue::Next Dialogue::Data() {
    // The manager's copy is made whole before the data goes and let go once
    // the peer has taken the message, before its queue entry can go. One
    // that cannot be made keeps the message queued, unsent: a failed copy
    // never has a message sent twice.
    MessageBatch managerCopy;
    // An ETRN request has no message to copy. The kind passed on is 0 for a remote domain's host
    // and 1 for the outbound queue.
    if (!managerGuard_ && request_.callerKind != kEtrnCaller &&
        !links_.ApplyManagerCC(request_.messageFd,
                               request_.callerKind == kRemoteDomainCaller ? 0 : 1, managerCopy)) {
        LogEvent(engine::kLogInformational,
                 "ManagerCC copy failed, re-queueing for next processing run");
        Transcript(Fail(), "Local system could not store the manager's copy\r\n");
        return Next::kQuit;
    }
    Step("Sending message data to server");
    if (!Send("DATA") || !Read()) return Next::kEnd;
    // The message may follow 354 alone. Sent after any other answer, its lines would be read by
    // the peer as commands.
    if (!reply_.Is("354")) {
        Transcript(Fail(), "DATA command: " + reply_.text);
        LogRefusal({{"500", kBadSyntax500, true},
                    {"501", kBadParameters, true},
                    {"503", kSequence503, true},
                    {"554", kTransaction554, true},
                    {"421", kUnavailable, false},
                    {"451", kProblem451, false}},
                   "(5xx) Transaction failed, try again later", kBadSyntax);
        return Next::kEnd;
    }

    const std::string sizeLine = "Message size: " + std::to_string(size_) + " bytes";
    channel_.SetStatusLines(std::nullopt, std::nullopt, sizeLine);
    // At least one byte plus the 128 extra, so a packet size set to 0 or below still gives a
    // working buffer.
    const std::size_t bufferSize =
        static_cast<std::size_t>(std::max(1, context_.state.tcpPacketSize.load())) + 128;
    // The trailer ends the last line and then sends the single dot that closes the data.
    // SendMessage adds it after the last block.
    if (SendMessage(context_, request_.messageFd, size_, channel_, bufferSize, 0, "\r\n.\r\n") !=
        0) {
        // Ending the data with "." would hand the peer a cut message as if it
        // were whole: the connection is dropped instead, and the message
        // stays queued.
        LogEvent(engine::kLogInformational,
                 "Send message failed, re-queueing for next processing run");
        Transcript(Fail(), "Local system out of memory during processing\r\n");
        Audit(engine::kAuditExternalFailed, engine::kAuditRemoteDomainFailed);
        return Next::kEnd;
    }
    Step("Message sent, waiting for reply");
    channel_.SetStatusText("Message sent, waiting for reply");
    LogEvent(engine::kLogInformational, prefix_ + ".");
    Audit(engine::kAuditExternalSent, engine::kAuditRemoteDomainSent);

    // Without an answer nothing says that the peer took the message, so result_ stays -2 and the
    // recipients get no final outcome.
    if (!Read()) return Next::kEnd;
    if (reply_.Is("250")) {
        Transcript(Success(), "DATA command: " + reply_.text);
        // 0 says that the peer took the message, not that everyone gets it: recipients refused at
        // RCPT TO keep their refusals, so a caller has to look at each result as well.
        result_ = 0;
        dataAccepted_ = true;
        keepResults_ = true;
        // The message is already out and cannot be called back, so a failed commit is logged and
        // does not change the outcome.
        if (!managerCopy.Commit())
            LogEvent(engine::kLogNone, "ManagerCC copy of a message sent could not be stored");
        // Called before QUIT, so the caller can record the delivery before the dialogue waits on
        // the peer once more.
        if (request_.taken) request_.taken(recipients_);
        return Next::kQuit;
    }
    Transcript(Fail(), "DATA command: " + reply_.text);
    // The peer has read the whole message and turned it down. Its code decides between -1 and
    // another attempt, and the acceptances given at RCPT TO are cleared by Run.
    LogRefusal({{"552", "(552) Remote SMTP host will not store this much data for us", true},
                {"554", kTransaction554, true},
                {"451", kProblem451, false},
                {"452", "(452) Remote SMTP host is out of storage space", false}},
               "(5xx) Data transfer was failed by remote", kBadSyntax);
    return Next::kEnd;
}

// A bad end of QUIT makes the transaction a failure only while nothing
// final has happened; after 250 to the data the message is delivered.
void Dialogue::Quit() {
    Step("Sending disconnect request to server");
    bool good = false;
    if (Send("QUIT") && Read()) {
        if (reply_.Is("221")) {
            good = true;
        } else if (reply_.Is("500")) {
            // A 500 gets one more try, since the peer may have misread the command; a second 500
            // is written to the transcript.
            Log3("(500) QUIT failed (apparently on my syntax), retrying!");
            if (Send("QUIT") && Read()) {
                if (reply_.Is("221")) {
                    good = true;
                } else if (reply_.Is("500")) {
                    Transcript(Fail(), reply_.text +
                                           "Note: Message may have been delivered, check with "
                                           "recipient\r\n");
                } else {
                    Log3(kBadSyntax);
                }
            }
        } else {
            Log3(kBadSyntax);
        }
    }
    // keepResults_ is set in three cases: message too large, no recipient accepted, and data
    // accepted. In each the outcome is settled before QUIT, so a peer that hangs up here cannot
    // change it.
    if (!good && !keepResults_) result_ = -1;
}

int Dialogue::Run() {
    // An ETRN request has no message file, so its size is 0 and the SIZE check in Extensions is
    // left out as well.
    size_ = request_.etrnMode ? 0 : FileSize(request_.messageFd);
    const std::string connectedLine = "Connected to " + host_;
    channel_.SetStatusLines(connectedLine, std::nullopt, std::nullopt);
    if (request_.etrnMode)
        channel_.SetStatusText("Activating ETRN Queue - " + request_.sender);
    else if (count_ == 1)
        channel_.SetStatusText("Sending message to " + recipients_[0].user + "@" +
                               recipients_[0].domain);
    else
        channel_.SetStatusText("Sending message to multiple recipients");
    Next next = Greeting();
    // Each step runs only if the one before it returned kGoOn; the first other value is carried
    // down to the QUIT test.
    if (next == Next::kGoOn) next = Hello();
    // Etrn returns kQuit or kEnd, so none of the mail steps below run in ETRN mode.
    if (next == Next::kGoOn && request_.etrnMode) next = Etrn();
    if (next == Next::kGoOn) {
        // No manager copy of a message that already goes to the manager's mailbox.
        AddressParts manager;
        const std::string mailbox = context_.state.managerCCMailbox.Value();
        // The setting is resolved to user and domain first, so that it is compared with the
        // recipients in the same form, without regard to case.
        if (!mailbox.empty() && LookupRecipient(context_, mailbox, &manager) != kInvalidRecipient) {
            for (int i = 0; i < count_; ++i) {
                const auto& r = recipients_[static_cast<std::size_t>(i)];
                if (sys::EqualsNoCase(r.user, manager.user) &&
                    sys::EqualsNoCase(r.domain, manager.domain))
                    managerGuard_ = true;
            }
        }
        next = MailFrom();
    }
    if (next == Next::kGoOn) next = Recipients();
    if (next == Next::kGoOn) next = Data();
    // After kEnd no QUIT is sent here.
    if (next == Next::kQuit) Quit();
    // Protects against half-made results: a recipient accepted at RCPT TO just before the
    // connection broke would otherwise count as sent and be dropped from the queue. The whole
    // vector is reset, beyond count_ too.
    if (!keepResults_) {
        for (auto& r : recipients_) r.result = kNoFinalOutcome;
    }
    return result_;
}

}  // namespace

// Sends the file from offset up to size in blocks, each passed through the store form writer, then
// the trailer. 0 means that all of it was handed to the connection; after -1 an unknown part may
// have gone out, so the caller must not go on with the same dialogue.
int SendMessage(MailContext& context, int messageFd, long long size, SmtpConnection& connection,
                std::size_t bufferSize, long long offset, std::string_view trailer) {
    // The descriptor's position is wherever the last reader left it, so it is set outright and not
    // relied on.
    if (::lseek(messageFd, static_cast<off_t>(offset), SEEK_SET) < 0) {
        LogEvent(engine::kLogDiagnostic, "Read from disk failed during SendMessage");
        return -1;
    }
    // A block of 0 would make read return 0, which looks like the end of the file.
    const std::size_t block = std::max<std::size_t>(bufferSize, 1);
    std::string buffer(block, '\0');
    std::string wire;
    // A stored message may hold a bare CR or LF: it leaves in the store's form
    // all the same, so no next hop can take one for the end of the data.
    common::StoreFormWriter storeForm(common::StoreFormSource::kWireForm);
    long long remaining = size - offset;
    long long sent = 0;
    bool trailerSent = trailer.empty();
    const auto send = [&connection](std::string_view piece) {
        if (connection.Send(piece) == 0) return true;
        LogEvent(engine::kLogDiagnostic, "Write to socket failed during SendMessage");
        return false;
    };
    while (remaining > 0) {
        if (context.ShuttingDown()) return -1;
        const std::size_t want =
            static_cast<std::size_t>(std::min<long long>(remaining, static_cast<long long>(block)));
        ssize_t got;
        // A signal can interrupt the read before any byte has come; that is no disk error, so the
        // read is repeated.
        do {
            got = ::read(messageFd, buffer.data(), want);
        } while (got < 0 && errno == EINTR);
        if (got < 0) {
            LogEvent(engine::kLogDiagnostic, "Read from disk failed during SendMessage");
            return -1;
        }
        if (got == 0) break;
        // Marks activity for each block, so that the idle watchdog does not close the connection
        // during a long message.
        connection.Touch();
        wire.clear();
        storeForm.Add(std::string_view(buffer.data(), static_cast<std::size_t>(got)), wire);
        // The trailer travels in the same piece as the last block. With 5000 bytes and blocks of
        // 2048 the reads are 2048, 2048 and 904, and the third brings the remainder to 0. Finish
        // must come before the trailer, as it completes the message's own text.
        if (remaining - got == 0 && !trailerSent) {
            storeForm.Finish(wire);
            wire += trailer;
            trailerSent = true;
        }
        if (!send(wire)) return -1;
        remaining -= got;
        sent += got;
        // The share is reckoned in bytes read from the file, not in bytes sent after conversion:
        // 4096 of 5000 shows as 81.
        if (size > 0)
            connection.SetStatusText("Sending data - " + std::to_string(sent * 100 / size) +
                                     "% complete");
    }
    // When size equals offset the loop does not run at all, and the trailer goes out here.
    if (!trailerSent) {
        wire.clear();
        storeForm.Finish(wire);
        wire += trailer;
        if (!send(wire)) return -1;
    }
    return 0;
}

namespace {

// Waits for a free sender slot and takes it, the count of senders with this
// one in senders; null when the server shuts down first or no channel opens.
// When another sender took the slot between the count and this one's
// registration, this one gives it back and waits again: the message keeps its
// turn instead of going back to the queue.
std::unique_ptr<SmtpSenderChannel> TakeSenderSlot(MailContext& context, SmtpSenderLinks& links,
                                                  int failure, int& senders) {
    const int maximum = std::max(1, static_cast<int>(context.state.maximumSMTPSendThreads.load()));
    // Seeded from the thread's id, so that threads waiting at the same time draw different pauses.
    std::minstd_rand backOff(
        static_cast<unsigned>(std::hash<std::thread::id>{}(std::this_thread::get_id())));
    for (;;) {
        // Polls every 100 ms without a time limit; a free slot or the shutdown ends the wait.
        while (links.SenderCount() >= maximum) {
            if (!sys::WaitWatchingStop(100, context.runtime.shutDown)) {
                Transcript(failure, "System shut down during processing");
                return nullptr;
            }
        }
        std::unique_ptr<SmtpSenderChannel> channel = links.OpenSender();
        if (!channel) return nullptr;
        // Counted again after registration, now with this sender included. With a maximum of 4,
        // two threads may both see 3 and both register; each then finds 5 and steps back, for
        // between 1 and 50 ms.
        senders = links.SenderCount();
        if (senders <= maximum) return channel;
        channel.reset();
        // Apart by a moment, so two senders that met here do not meet again.
        if (!sys::WaitWatchingStop(1 + static_cast<int>(backOff() % 50),
                                   context.runtime.shutDown)) {
            Transcript(failure, "System shut down during processing");
            return nullptr;
        }
    }
}

// Keeps the day's peak of sender connections, with the time it was reached.
void RecordSenderPeak(MailContext& context, int senders) {
    auto& peak = context.runtime.audit.peaks[kSenderPeak];
    int recorded = peak.load();
    // A failed exchange loads the current peak into recorded, so the loop ends when this thread
    // has stored its count or another has stored one at least as high.
    while (senders > recorded && !peak.compare_exchange_weak(recorded, senders)) {
    }
    // After a successful exchange recorded still holds the old, lower peak, so the test is true
    // for the thread that raised it and false for one that was overtaken.
    if (senders > recorded) context.runtime.audit.peakTimes[kSenderPeak] = context.clock.Now();
}

// Used where no dialogue came about: the event names the host asked for and a size of 0, and its
// code depends on the caller as in Dialogue::Audit.
void AuditNoConnection(MailContext& context, const SmtpSendRequest& request) {
    if (context.hooks.audit)
        context.hooks.audit(request.callerKind == kOutboundQueueCaller
                                ? engine::kAuditExternalFailed
                                : engine::kAuditRemoteDomainFailed,
                            request.sender, request.host, 0);
}

// The four cases lead to different ends in ConnectToNextHop: kNoHosts makes it try the domain's
// own address, kNoneAnswered means a later attempt, and kAcceptsNoMail fails all recipients for
// good.
enum class MxHostsReached { kConnected, kNoneAnswered, kNoHosts, kAcceptsNoMail };

// Connects channel to one of the domain's MX hosts (connectedHost names it).
// One attempt tries a few of the hosts for a capped time, going on from where
// an earlier attempt stopped; the hosts it does not reach are the next
// attempt's, so each is tried in its turn.
MxHostsReached ConnectToMxHost(MailContext& context, SmtpSenderLinks& links,
                               SmtpSenderChannel& channel, const SmtpSendRequest& request,
                               std::string& connectedHost) {
    const std::uint16_t port = context.state.smtpSendPort.load();
    const std::string& host = request.host;
    const std::size_t resume = request.nextMxHost ? *request.nextMxHost : 0;
    // Set back to the top at once, so every way out except the cap makes the next attempt start
    // with the first host again.
    if (request.nextMxHost) *request.nextMxHost = 0;
    const std::int64_t deadline = context.clock.SteadyMilliseconds() + kMxAttemptMilliseconds;
    std::size_t tried = 0;
    bool capped = false;
    bool foundHosts = false;
    bool connected = false;
    // The first pass may use a cached host list. If nobody on it answers, the second asks the DNS
    // afresh, as the list may be out of date.
    for (int pass = 0; pass < 2 && !connected && !capped; ++pass) {
        std::vector<MxHostRecord> hosts = links.LookupMX(host, pass == 0);
        // On the first pass this leads to kNoHosts. On the second foundHosts is already set, so it
        // ends as kNoneAnswered and the domain's own address is not tried.
        if (hosts.empty()) break;
        if (IsNullMx(hosts)) {
            // RFC 7505: the domain says it takes no mail, which no later
            // attempt changes, and its address record is no mail host.
            LogEvent(engine::kLogLimited,
                     "Domain " + host + " accepts no mail (null MX record), not sending");
            Transcript(request.failureTranscript,
                       "<" + host + "> This domain accepts no mail (its MX record is null)\r\n");
            return MxHostsReached::kAcceptsNoMail;
        }
        foundHosts = true;
        // The list may have become shorter since the place was stored: place 5 in a list of 3
        // starts at 2. The second pass starts at the top of its fresh list.
        const std::size_t first = pass == 0 ? resume % hosts.size() : 0;
        std::string previous;
        for (std::size_t k = 0; k < hosts.size() && !connected; ++k) {
            // Wraps round, so each host gets its turn in a pass: starting at 2 in a list of 3 the
            // order is 2, 0, 1.
            const std::size_t at = (first + k) % hosts.size();
            // The count and the deadline cover both passes together. They are checked before each
            // connection, so one already under way is not cut short.
            if (tried == kMxHostsPerAttempt || context.clock.SteadyMilliseconds() >= deadline) {
                capped = true;
                // Stores the first host not tried. Had hosts 0 and 1 of 5 been tried, 2 is kept
                // and the log speaks of host 3 of 5.
                if (request.nextMxHost) *request.nextMxHost = at;
                LogEvent(engine::kLogLimited,
                         "Tried " + std::to_string(tried) + " mail hosts of " + host +
                             " in this attempt, the next goes on from host " +
                             std::to_string(at + 1) + " of " + std::to_string(hosts.size()));
                break;
            }
            const std::string& mx = hosts[at].host;
            if (tried == 0) {
                channel.SetStatusText("Establishing connection to " + mx);
                LogEvent(engine::kLogLimited, "Establishing connection to " + mx);
            } else {
                channel.SetStatusText("Attempting connection to " + mx);
                engine::LogEventFormat2(engine::kLogVerbose, "Connection to host %s failed for ",
                                        previous, host);
                LogEvent(engine::kLogLimited, "Contacting next host - " + mx);
            }
            ++tried;
            if (channel.Connect(mx, port)) {
                connected = true;
                connectedHost = mx;
            }
            previous = mx;
        }
        // Without the MX cache the first lookup was already a fresh one, so a second pass would
        // bring nothing new.
        if (!context.state.enableMXCache.load()) break;
    }
    if (connected) return MxHostsReached::kConnected;
    return foundHosts ? MxHostsReached::kNoneAnswered : MxHostsReached::kNoHosts;
}

// Connects channel to the next hop: the relay host in relay mode, else one of
// the domain's MX hosts or, when it has none, the domain itself. Nothing once
// connected (connectedHost names the host); else what SmtpSend returns, the
// failure written to the transcript.
std::optional<int> ConnectToNextHop(MailContext& context, SmtpSenderLinks& links,
                                    SmtpSenderChannel& channel, const SmtpSendRequest& request,
                                    std::vector<OutboundRecipient>& recipients, int count,
                                    std::string& connectedHost) {
    const std::uint16_t port = context.state.smtpSendPort.load();
    const std::string& host = request.host;
    const int failure = request.failureTranscript;
    bool connected = false;
    // A relay host is contacted by its own name: no MX lookup, and no other host when it fails.
    if (request.relayMode) {
        if (host.empty()) {
            LogEvent(engine::kLogLimited, "Relay host has not been defined");
        } else {
            channel.SetStatusText("Establishing connection to " + host);
            LogEvent(engine::kLogLimited, "Establishing connection to " + host);
            connected = channel.Connect(host, port);
        }
    } else if (host.empty()) {
        LogEvent(engine::kLogLimited, "Host has not been defined");
    } else {
        switch (ConnectToMxHost(context, links, channel, request, connectedHost)) {
            case MxHostsReached::kConnected:
                connected = true;
                break;
            case MxHostsReached::kNoneAnswered:
                break;
            case MxHostsReached::kAcceptsNoMail:
                // No later attempt can succeed, so the recipients get a final result here, where
                // no Dialogue will set one, and -1 goes with it.
                for (int i = 0; i < count; ++i)
                    recipients[static_cast<std::size_t>(i)].result = kPermanentRefusal;
                return -1;
            case MxHostsReached::kNoHosts:
                // A domain without MX records takes mail at its own address, as the SMTP standard
                // has it.
                channel.SetStatusText("Attempting direct connection to " + host);
                LogEvent(engine::kLogLimited, "Attempting connection direct to " + host);
                if (!channel.Connect(host, port)) {
                    Transcript(failure,
                               "<" + host + "> Could not locate mail host for this domain\r\n");
                    AuditNoConnection(context, request);
                    return -2;
                }
                connected = true;
                break;
        }
    }
    // Reached by a relay that failed, by MX hosts of which none answered and by an empty host
    // name. Nothing final is known, so the recipients are left alone and -2 asks for another
    // attempt.
    if (!connected) {
        channel.SetStatusText("Failed connection to " + host);
        LogEvent(engine::kLogInformational, "Failed socket connection");
        Transcript(failure, "TCP/IP error - Failed connection domain " + host + std::string(kCrLf));
        AuditNoConnection(context, request);
        return -2;
    }
    return std::nullopt;
}

}  // namespace

int SmtpSend(MailContext& context, SmtpSenderLinks& links, const SmtpSendRequest& request) {
    std::vector<OutboundRecipient> none;
    std::vector<OutboundRecipient>& recipients = request.recipients ? *request.recipients : none;
    // Makes the bounds right for everything below, which indexes recipients up to count unchecked.
    // An ETRN request brings no vector and works on the empty one.
    const int count = std::clamp(request.count, 0, static_cast<int>(recipients.size()));
    const int failure = request.failureTranscript;

    // Checked before a slot is taken, so a damaged message holds up no other sender. For ETRN the
    // field holds a queue name and is not looked up as an address.
    if (!request.etrnMode && LookupRecipient(context, request.sender) == kInvalidRecipient) {
        LogEvent(engine::kLogInformational,
                 "Originator invalid, check outbox files for corruption (.MSR & .MSL)");
        LogEvent(engine::kLogInformational, "Originator was " + request.sender);
        Transcript(failure,
                   "Invalid originator in message: " + request.sender + std::string(kCrLf));
        return -2;
    }
    int senders = 0;
    std::unique_ptr<SmtpSenderChannel> channel = TakeSenderSlot(context, links, failure, senders);
    if (!channel) return -2;
    RecordSenderPeak(context, senders);
    channel->SetStatusText("Establishing connection");
    // Preset for the relay and the direct connection, which leave it as it is; ConnectToMxHost
    // replaces it with the MX host that answered.
    std::string connectedHost = request.host;
    if (const std::optional<int> failed =
            ConnectToNextHop(context, links, *channel, request, recipients, count, connectedHost))
        return *failed;
    channel->SetStatusText("Established connection to " + connectedHost);
    if (context.ShuttingDown()) {
        Transcript(failure, "System shut down during processing");
        return -2;
    }
    if (context.state.fakeSMTP.load()) {
        LogEvent(engine::kLogNone,
                 "Test procedure skipping SMTP send, flagging recipients as sent");
        // In test mode the connection is still made, but no dialogue follows and request.taken is
        // not called. Each recipient is marked as accepted, so the caller goes on as after a real
        // send.
        for (auto& r : recipients) r.result = kAcceptedWithDsn;
        return 0;
    }
    Dialogue dialogue(context, links, *channel, request, recipients, count, connectedHost);
    return dialogue.Run();
}

int SendToRemoteDomain(MailContext& context, SmtpSenderLinks& links,
                       std::vector<OutboundRecipient>& recipients, int count,
                       const std::string& sender, const engine::DomainEntry& domain, int messageFd,
                       const std::optional<std::string>& mailParameters, int failureTranscript,
                       int successTranscript, std::function<void()> taken) {
    count = std::clamp(count, 0, static_cast<int>(recipients.size()));
    std::vector<OutboundRecipient> found;
    std::vector<std::size_t> origin;  // where each found recipient stands in recipients
    std::vector<OutboundRecipient>* send = &recipients;
    // For such a domain the recipients are first checked against the server's own users, and just
    // those found are sent, from a separate list. The others keep the result they came in with.
    if (domain.lookUpLocalUsers) {
        for (int i = 0; i < count; ++i) {
            const OutboundRecipient& r = recipients[static_cast<std::size_t>(i)];
            if (r.user.empty() || !context.state.users) continue;
            if (!context.state.users->ResolveAlias(r.user)) continue;
            found.push_back({r.user, r.domain, r.parameters, kNoFinalOutcome});
            origin.push_back(static_cast<std::size_t>(i));
        }
        if (found.empty()) {
            // 0 is returned here without any connection, and the recipients' results are not
            // touched.
            if (domain.action == engine::DomainAction::Discard ||
                domain.forwardAccountName.empty()) {
                LogEvent(engine::kLogLimited,
                         "No recipients after lookup for remote domain, discarding mail");
                return 0;
            }
            LogEvent(engine::kLogLimited,
                     "No recipients after lookup for remote domain, forwarding");
            // The message goes once to the domain's forward account. origin stays empty, so the
            // answer for that account is not written to any of the caller's recipients.
            found.push_back(
                {domain.forwardAccountName, domain.name, std::nullopt, kNoFinalOutcome});
        }
        send = &found;
        count = static_cast<int>(found.size());
    }
    SmtpSendRequest request;
    request.recipients = send;
    request.count = count;
    request.sender = sender;
    request.host = domain.destinationHost;
    request.messageFd = messageFd;
    request.callerKind = kRemoteDomainCaller;
    request.mailParameters = mailParameters;
    // The domain's configured host is used as a relay, so no MX records are asked for.
    request.relayMode = true;
    request.failureTranscript = failureTranscript;
    request.successTranscript = successTranscript;
    // Holding taken by reference is enough, because the request is not used after SmtpSend
    // returns, and that is before this function ends.
    if (taken) request.taken = [&taken](const std::vector<OutboundRecipient>&) { taken(); };
    const int result = SmtpSend(context, links, request);
    // The peer's answer for each recipient that was sent on its own name.
    for (std::size_t i = 0; i < origin.size(); ++i) recipients[origin[i]].result = found[i].result;
    return result;
}

int SendEtrnRequest(MailContext& context, SmtpSenderLinks& links, const std::string& queue,
                    const std::string& host) {
    SmtpSendRequest request;
    // The queue name goes in the sender field, where Dialogue::Etrn picks it up. There are no
    // recipients and no message, and relay mode sends the request to host itself.
    request.sender = queue;
    request.host = host;
    request.callerKind = kEtrnCaller;
    request.relayMode = true;
    request.etrnMode = true;
    return SmtpSend(context, links, request);
}

}  // namespace veltrane::mail
