// The inbound SMTP session.
#include "server/mail/smtp_in/smtp_session.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "common/base32_text.h"
#include "common/store_form.h"
#include "platform/sys/ascii.h"
#include "platform/sys/file.h"
#include "platform/sys/path.h"
#include "platform/sys/thread.h"
#include "server/engine/base/log.h"
#include "server/engine/base/text_utils.h"
#include "server/engine/config/audit_event_codes.h"
#include "server/mail/delivery/local_delivery.h"
#include "server/mail/filter/ravelin_filter.h"
#include "server/mail/lists/auto_cc.h"
#include "server/mail/smtp_in/hop_count.h"
#include "server/mail/smtp_in/recipient_sorting.h"
#include "server/mail/store/file_copy.h"
#include "server/mail/store/header_readers.h"
#include "server/mail/store/mailbox_folder.h"
#include "server/mail/store/server_messages.h"

namespace veltrane::mail {

using engine::LogEvent;

namespace {

// Speaks the server's side of SMTP with one client. Run admits the client, then reads a line at a
// time and picks a handler by its first four bytes; the handler answers through Reply and returns
// whether the session goes on. Mail opens a transaction, Rcpt adds to its recipient lists, and
// Data receives the message and passes it through the filter, the sorting and the commit, after
// which ResetTransaction clears the shared transaction members. ReadLine and ReadData draw on one
// buffer, so commands pipelined behind others are kept. EHLO's extended_ flag opens ETRN and the
// address parameters.
constexpr std::size_t kMaxLine = 4096;
// A message that could not be stored whole (a full disk): the client keeps
// it and tries again later.
constexpr const char* kNoStorageReply =
    "452 Requested action not taken: insufficient system storage";
// Longest client name kept, in bytes; Helo cuts a longer one instead of refusing it.
constexpr std::size_t kHeloField = 511;
// Empty lines in a row that are put up with: the 11th closes the session, and a line with content
// sets the count back to 0.
constexpr int kEmptyLineLimit = 10;

std::string Trimmed(std::string text) {
    engine::TrimTextInPlace(text, 1);
    return text;
}

// The ESMTP items of a parameter text, blank-separated; none when malformed.
std::optional<std::vector<std::pair<std::string, std::string>>> ParameterItems(
    std::string_view text) {
    std::vector<std::pair<std::string, std::string>> items;
    // Checked before anything is split, so no returned item can hold a control byte; Mail joins
    // such items into the text that travels with the message.
    if (HasControlByte(text)) return std::nullopt;
    for (;;) {
        std::string name;
        std::string value;
        // SplitNameValue returns the bytes it consumed. Zero ends the list, and a negative result
        // voids all of it, including the items already read.
        const int used = engine::SplitNameValue(text, name, value);
        if (used == 0) break;
        if (used < 0) return std::nullopt;
        items.emplace_back(name, value);
        text = text.substr(static_cast<std::size_t>(used));
    }
    return items;
}

// A NOTIFY value: NEVER alone, or any of SUCCESS, FAILURE and DELAY.
bool NotifyValueValid(const std::string& value) {
    // The words are noted first and judged together at the end, because NEVER may stand before or
    // after the others. "SUCCESS,DELAY" passes; "NEVER,DELAY" sets both flags and fails.
    bool never = false;
    bool other = false;
    bool bad = false;
    for (const auto& word : engine::SplitCommaFields(value, 64)) {
        if (sys::EqualsNoCase(word, "NEVER"))
            never = true;
        else if (sys::EqualsNoCase(word, "SUCCESS") || sys::EqualsNoCase(word, "FAILURE") ||
                 sys::EqualsNoCase(word, "DELAY"))
            other = true;
        else if (!word.empty() || value.empty())
            bad = true;
    }
    return !bad && !(never && other);
}

// The parameters a RCPT TO may carry: NOTIFY and a non-empty ORCPT.
bool RecipientParametersValid(std::string_view parameters) {
    const auto items = ParameterItems(parameters);
    if (!items) return false;
    // A name other than these two makes the whole text invalid; unlike in Mail, no setting lets
    // unknown parameters through.
    bool bad = false;
    for (const auto& [name, value] : *items) {
        if (sys::EqualsNoCase(name, "NOTIFY")) {
            if (!NotifyValueValid(value)) bad = true;
        } else if (sys::EqualsNoCase(name, "ORCPT")) {
            if (value.empty()) bad = true;
        } else {
            bad = true;
        }
    }
    return !bad;
}

}  // namespace

// Only the protocol word is decided here, from the kind of greeting; the text is built by
// ComposeReceivedHeaderVia.
std::string ComposeReceivedHeader(const MailContext& context, const std::string& helo,
                                  const std::string& ip, bool extended,
                                  const std::vector<std::string>& addresses) {
    return ComposeReceivedHeaderVia(context, helo, ip, extended ? "ESMTP" : "SMTP", addresses);
}

// Builds one Received header or, for many recipients, several in a row. Each repeats the same
// opening and date, and the text ends with CR LF, so it can be written directly in front of the
// message. Names and addresses are inserted as given, so the caller must have removed control
// bytes from helo.
std::string ComposeReceivedHeaderVia(const MailContext& context, const std::string& helo,
                                     const std::string& ip, std::string_view protocol,
                                     const std::vector<std::string>& addresses) {
    const std::string host = context.PrimaryDomain();
    const std::string opening = "Received: from " + helo + " [" + ip + "] by " + host + " with";
    // Taken once, so that all the headers of a split list carry the same time.
    const std::string date = DateHeaderText(context.clock);
    const std::string with = " " + std::string(protocol);
    std::string text = opening + with;
    std::vector<AddressParts> listed;
    // An address that does not parse is left out. When the setting is off or none is left, the
    // header goes without its "for" part.
    if (context.state.writeHeaderAddresses.load()) {
        for (const auto& address : addresses) {
            AddressParts parts;
            if (LookupRecipient(context, address, &parts) != kInvalidRecipient)
                listed.push_back(parts);
        }
    }
    if (!listed.empty()) {
        text += " for\r\n ";
        // Both counters add up user and domain lengths only, not the brackets, at signs and
        // separators, so the limits below apply to an approximate length.
        const std::size_t startLength = ReceivedStartLength(helo.size() + host.size() + ip.size());
        std::size_t line = 0;
        std::size_t header = startLength;
        for (std::size_t i = 0; i < listed.size(); ++i) {
            const auto& parts = listed[i];
            line += parts.user.size() + parts.domain.size();
            header += parts.user.size() + parts.domain.size();
            // Folds the list. With addresses of 30 bytes the sum runs 30, 60, 90, so the third
            // goes onto a new line; the sum restarts at 0 without it, and the sixth is the next to
            // move.
            if (line > 75) {
                text += "\r\n ";
                line = 0;
                header += 1;
            }
            text += "<" + parts.user + "@" + parts.domain + ">";
            // Separators stand only between addresses; the last one is followed by the closing
            // date after the loop.
            if (i + 1 < listed.size()) {
                // The split is decided after an address has been written, so no address is cut in
                // two and each header names at least one. Past the limit this header is closed
                // with its date and a new one is opened.
                if (header <= kReceivedSplitLength) {
                    text += ", ";
                } else {
                    text += ";\r\n " + date + "\r\n" + opening + with + " for\r\n ";
                    line = 0;
                    header = startLength;
                }
            }
        }
    }
    text += ";\r\n " + date + "\r\n";
    return text;
}

// The peer address and the primary domain are copied once, so the replies and the addresses
// completed here keep the same values for the whole session. The buffer is 64 KiB, far more than
// kMaxLine, which Fill relies on to find room.
SmtpSession::SmtpSession(MailContext& context, SmtpConnection& connection)
    : context_(context), connection_(connection), buffer_(64 * 1024) {
    prefix_ = "[" + common::Base32Text(static_cast<unsigned>(connection.Id())) + "] ";
    peer_ = connection.PeerAddress();
    primary_ = context.PrimaryDomain();
}

// Appends one receive behind the bytes held between bufferStart_ and bufferEnd_, and returns
// Receive's result: a count, or zero or less when nothing more comes. Held bytes may move, so a
// caller must take its pointers into the buffer anew after each call.
int SmtpSession::Fill() {
    if (bufferStart_ == bufferEnd_) bufferStart_ = bufferEnd_ = 0;
    // Move what is held to the front before the room runs short: pipelined
    // commands fill the buffer from the front and would otherwise leave a
    // receive with no room at all.
    if (bufferStart_ > 0 && buffer_.size() - bufferEnd_ < kMaxLine) {
        // Reached once bufferEnd_ passes 61440 of the 65536 bytes. ReadLine gives up at kMaxLine
        // held bytes and ReadData fills only an empty buffer, so the move leaves ample room. The
        // ranges may overlap, hence memmove.
        std::memmove(buffer_.data(), buffer_.data() + bufferStart_, bufferEnd_ - bufferStart_);
        bufferEnd_ -= bufferStart_;
        bufferStart_ = 0;
    }
    const int n = connection_.Receive(buffer_.data() + bufferEnd_, buffer_.size() - bufferEnd_);
    if (n > 0) {
        bufferEnd_ += static_cast<std::size_t>(n);
        connection_.Touch();
    }
    return n;
}

// Returns the length of the next line with its CR LF included, -1 when it exceeds kMaxLine, or
// Fill's result of zero or less when the connection gives no more. A lone CR or LF does not end a
// line. Bytes behind the line stay in the buffer for the next call or for ReadData.
int SmtpSession::ReadLine(std::string& line) {
    line.clear();
    // Where the search for the line's end goes on once more has come: from
    // the start each time, a client that sends a byte at a time would cost
    // the square of the line's length.
    std::size_t searched = 1;
    for (;;) {
        const char* begin = buffer_.data() + bufferStart_;
        const std::size_t held = bufferEnd_ - bufferStart_;
        for (std::size_t i = searched; i < held; ++i) {
            if (begin[i] == '\n' && begin[i - 1] == '\r') {
                // The length counts CR LF, so a command may have at most 4094 bytes of text.
                if (i + 1 > kMaxLine) return -1;
                line.assign(begin, i + 1);
                bufferStart_ += i + 1;
                return static_cast<int>(line.size());
            }
        }
        // The next search starts at the first byte not yet seen and looks back one for the CR, so
        // a pair split between two receives is found: with "NOOP\r" held it goes on at index 5,
        // where the LF arrives. The minimum of 1 keeps that look back inside the buffer.
        searched = std::max<std::size_t>(held, 1);
        if (held >= kMaxLine) return -1;
        const int n = Fill();
        if (n <= 0) return n;
    }
}

// Receives message data up to the terminator and writes it to fd. Bytes that may still begin the
// terminator wait in pending; the others pass through emit, which counts and converts them into
// out, and flush writes that in chunks. After a failed write or an exceeded limit it reads on to
// the terminator without storing, so the next command is still found in its place. If the
// connection ends first, complete stays false. A limit of 0 means none.
ReceivedData SmtpSession::ReadData(int fd, long long limit) {
    static const char kEnd[] = "\r\n.\r\n";
    ReceivedData result;
    std::string out;
    // Seeding it lets an empty message end at once: ".\r\n" as the first bytes completes the five
    // bytes of the terminator.
    std::string pending = "\r\n";  // the line end before the data counts for the terminator
    // The seeded CR LF was never sent by the client. When it leaves pending, emit drops these two
    // bytes, so they are neither stored nor counted.
    int virtualBytes = 2;
    long long stored = 0;
    long long quotingDots = 0;
    char before[2] = {'\r', '\n'};  // the last two bytes of the data, the line end before it first
    // The data ends only at CR LF "." CR LF, found in the bytes as received;
    // what comes before it is stored in the store's form, so a bare CR or LF
    // (and a "." line it makes) cannot end the message at a next hop.
    common::StoreFormWriter storeForm(common::StoreFormSource::kWireForm);
    HopCounter hops(primary_);
    // Clears out even when nothing is written any more, so memory stays bounded for a message
    // already refused. After the first failed write no other is tried, and the log gets one entry.
    const auto flush = [&]() {
        if (out.empty()) return;
        if (!result.writeFailed && !result.tooLarge) {
            if (!sys::WriteAll(fd, out).ok()) {
                LogEvent(engine::kLogNone, prefix_ + "- 1:File failure while writing message");
                result.writeFailed = true;
            }
        }
        out.clear();
    };
    const auto emit = [&](char c) {
        if (virtualBytes > 0) {
            --virtualBytes;
            return;
        }
        // A dot at the start of a line is the client's quoting and does not count towards the
        // limit. For the line "..x" the first dot is counted here; the second has LF and a dot
        // before it and is not.
        if (c == '.' && before[0] == '\r' && before[1] == '\n') ++quotingDots;
        before[0] = before[1];
        before[1] = c;
        ++stored;
        hops.Put(c);
        // Once set it stays set: from then on bytes are counted and shown to the hop counter but
        // no longer stored.
        if (limit > 0 && stored - quotingDots > limit) result.tooLarge = true;
        if (!result.tooLarge && !result.writeFailed) storeForm.Put(c, out);
    };
    for (;;) {
        if (bufferStart_ == bufferEnd_) {
            // What is ready is written out before the wait for the client.
            flush();
            const int n = Fill();
            if (n <= 0) {
                LogEvent(engine::kLogInformational,
                         prefix_ + "- Error occurred while receiving data");
                // The bytes still in pending are left unwritten; Data discards a message that is
                // not complete.
                return result;
            }
        }
        const char* data = buffer_.data() + bufferStart_;
        const std::size_t held = bufferEnd_ - bufferStart_;
        std::size_t used = 0;
        while (used < held) {
            if (pending.empty()) {
                // Fast path: everything up to the next CR is data.
                const void* cr = std::memchr(data + used, '\r', held - used);
                // Without a CR in the rest of the buffer, all of it is data. This path is open
                // only while pending is empty, since a held beginning of the terminator must be
                // settled first.
                const std::size_t upto =
                    cr ? static_cast<std::size_t>(static_cast<const char*>(cr) - data) : held;
                for (std::size_t i = used; i < upto; ++i) emit(data[i]);
                result.bytes += static_cast<long long>(upto - used);
                used = upto;
                if (used == held) break;
            }
            pending.push_back(data[used++]);
            // Counts bytes as received, terminator and quoting dots included. "Hi\r\n.\r\n" gives
            // 7, from which the message size below takes 3 for the last line and arrives at 4.
            ++result.bytes;
            // Releases bytes from the front until the rest is again a beginning of the terminator.
            // After "\r\r" the first CR goes out and the second stays, so a line end behind a
            // stray CR is recognised; after "\r\n.a" all four go out in turn.
            while (!pending.empty() && std::strncmp(pending.c_str(), kEnd, pending.size()) != 0) {
                emit(pending.front());
                pending.erase(0, 1);
            }
            // Five bytes that still match are the whole terminator.
            if (pending.size() == 5) {
                // Steps past the terminator only, so a command pipelined behind it is there for
                // ReadLine.
                bufferStart_ += used;
                // Finish is given out to complete, so it has to run before the last flush.
                if (!result.tooLarge && !result.writeFailed) storeForm.Finish(out);
                flush();
                result.complete = true;
                result.hops = hops.Finish();
                // The line end before the "." belongs to the message.
                result.messageSize = result.bytes - 3 - quotingDots;
                return result;
            }
            // Keeps out near 64 KiB while a full buffer is worked through.
            if (out.size() >= 64 * 1024) flush();
        }
        bufferStart_ += used;
        sys::YieldThread();
    }
}

// Adds the last CR LF itself: the text comes without it, but a multi-line text carries its inner
// line ends and codes. False means the reply did not go out, which the handlers turn into
// Step::End.
bool SmtpSession::Reply(std::string_view text) {
    std::string line(text);
    line += "\r\n";
    std::string logged(text);
    // A multi-line reply is logged as it is sent.
    LogEvent(engine::kLogVerbose, prefix_ + "> " + logged);
    return connection_.Send(line) == 0;
}

// The counter belongs to the whole server: 0 picks a, 2 picks b, another value c, and each call
// advances it. A caller cannot tell which wording goes out, so all three must carry the same reply
// code.
std::string SmtpSession::Rotating(const char* a, const char* b, const char* c) {
    const int counter = context_.state.replyWordingCounter.load();
    const char* chosen = counter == 0 ? a : counter == 2 ? b : c;
    engine::AdvanceReplyRotation(context_.state);
    return chosen;
}

// Ends the transaction but not the session: the greeting, the size limit and the empty-line count
// stay. sender_ keeps its old text, which does no harm to the next message: Data needs a
// recipient, and a recipient needs a new MAIL.
void SmtpSession::ResetTransaction() {
    recipients_.clear();
    headerRecipients_.clear();
    mailParameters_.reset();
    recipientCount_ = 0;
    senderGiven_ = false;
    inTransaction_ = false;
    nullSender_ = false;
    senderClass_ = kInvalidRecipient;
    // Mail may have withdrawn the priority for one sender; the next one starts again from the
    // verdict on the client's address.
    priorityPermitted_ = priorityAtConnect_;
}

// The setting chooses between the recipients after AutoCC has rewritten and extended them and
// those the client named, so it decides whether readers of the message can see the additions.
std::string SmtpSession::ReceivedHeader() const {
    std::vector<std::string> addresses;
    const auto& source =
        context_.state.expandListsInHeaders.load() ? recipients_ : headerRecipients_;
    for (const auto& r : source) addresses.push_back(r.address);
    return ComposeReceivedHeader(context_, heloName_, peer_, extended_, addresses);
}

// Returns when the client quits, a reply cannot be sent, a handler ends the session, or ReadLine
// gives no line. The size limit and the priority verdict must be set before the loop, as the
// handlers build on them.
void SmtpSession::Run() {
    auto& state = context_.state;
    const int clients = connection_.ClientCount();
    // The count includes this connection: MaxSMTPClients sessions are
    // admitted and the next one is refused, as the setting's name says (and
    // as the POP3 server counts), not the last of them.
    if (clients > state.maxSMTPClients.load()) {
        const std::string reply = "421 " + primary_ + " Service currently unavailable";
        // Reply would log the line to the main log. With refusal lines set, it is logged there
        // under the peer's address and then sent directly, so that it is not logged twice.
        if (!refusalLines_) {
            (void)Reply(reply);
            return;
        }
        refusalLines_->Log(engine::kLogVerbose, peer_, prefix_ + "> " + reply);
        (void)connection_.Send(reply + "\r\n");
        return;
    }
    auto& peak = context_.runtime.audit.peaks[2];  // SMTP clients
    int recorded = peak.load();
    // Raises the shared peak without a lock. A failed exchange reloads recorded, so the loop ends
    // when this count is stored or another session has stored one at least as high.
    while (clients > recorded && !peak.compare_exchange_weak(recorded, clients)) {
    }
    // After a successful exchange recorded still holds the old, lower value, so only the session
    // that raised the peak sets its time.
    if (clients > recorded) context_.runtime.audit.peakTimes[2] = context_.clock.Now();
    connection_.SetStatusLines("IP connected", std::nullopt, std::nullopt);
    std::string greeting = "220 " + primary_ + " SMTP ready to do business";
    const auto greetingTemplate = state.systemMessages.Read([](const auto& m) {
        return engine::SystemMessageAt(m, engine::SystemMessageSlot::kSmtpGreeting).subject;
    });
    // A configured text replaces the wording only; the code 220 stays in front of it.
    if (greetingTemplate && !greetingTemplate->empty()) greeting = "220 " + *greetingTemplate;
    if (!Reply(greeting)) {
        LogEvent(engine::kLogVerbose, prefix_ + "Client failed connection before sending data");
        return;
    }
    // The general limit, which stands until the greeting lets ApplySizeException replace it.
    sizeLimit_ = state.maxSMTPInboundMessageSize.load();
    if (context_.hooks.audit) context_.hooks.audit(engine::kAuditSmtpConnect, peer_, "", 0);
    // Without a list every client may use priority; with one, any result but 0 for the address
    // takes it away.
    priorityAtConnect_ =
        !(state.priorityRestrictIP && state.priorityRestrictIP->CheckIpSecurity(peer_) != 0);
    priorityPermitted_ = priorityAtConnect_;
    connection_.SetStatusText("Client connected");

    std::string line;
    while (!quit_) {
        sys::YieldThread();
        const int n = ReadLine(line);
        // A closed connection, a failure and an overlong line all end the session here without a
        // reply.
        if (n <= 0) return;
        // A line returned by ReadLine ends with CR LF, so there are at least two bytes to cut.
        std::string shown = line.substr(0, line.size() - 2);
        LogEvent(engine::kLogVerbose, prefix_ + "< " + shown);
        if (line == "\r\n" || line[0] == '\0') {
            // Empty lines count towards the limit whatever their form.
            if (++emptyLines_ > kEmptyLineLimit) {
                LogEvent(engine::kLogVerbose, prefix_ + "Closing invalid connection");
                return;
            }
            // Only a blank line is answered; one that begins with a zero byte is logged and
            // counted.
            if (line == "\r\n") {
                if (!Reply("500 Give me more info")) return;
            } else {
                LogEvent(engine::kLogDiagnostic, prefix_ + "Remote host sent 0 byte packet");
            }
            continue;
        }
        emptyLines_ = 0;
        // These four bytes alone choose the branch; what follows them is the handler's to judge. A
        // shorter line, such as "A\r\n", matches none and gets the 500 at the end.
        const std::string verb = line.substr(0, 4);
        Step step = Step::Continue;
        bool sent = true;
        if (sys::StartsWithNoCase(verb, "QUIT"))
            step = Quit();
        else if (sys::StartsWithNoCase(verb, "HELO"))
            step = Helo(line, false);
        else if (sys::StartsWithNoCase(verb, "EHLO"))
            step = Helo(line, true);
        else if (sys::StartsWithNoCase(verb, "ETRN"))
            step = Etrn(line);
        else if (sys::StartsWithNoCase(verb, "MAIL"))
            step = Mail(line);
        else if (sys::StartsWithNoCase(verb, "DATA"))
            step = Data(line);
        else if (sys::StartsWithNoCase(verb, "RCPT"))
            step = Rcpt(line);
        else if (sys::StartsWithNoCase(verb, "RSET")) {
            // Clears the transaction only: after RSET the client needs no new greeting, and a
            // second one is still answered 503.
            ResetTransaction();
            sent = Reply("250 Buffers have been cleaned, ready to start over");
            connection_.SetStatusLines("Session reset, buffers cleared", "", "");
        } else if (sys::StartsWithNoCase(verb, "HELP"))
            step = Help(line);
        else if (sys::StartsWithNoCase(verb, "TURN") || sys::StartsWithNoCase(verb, "SEND") ||
                 sys::StartsWithNoCase(verb, "SOML") || sys::StartsWithNoCase(verb, "SAML"))
            sent = Reply("502 We do not do that here");
        else if (sys::StartsWithNoCase(verb, "NOOP"))
            sent = Reply("250 Lah la Lah");
        else
            sent = Reply("500 I dont know that dialect");
        // sent stands for the replies made in this chain, step for those made in the handlers;
        // either one ends the session when the reply was lost.
        if (!sent || step == Step::End) return;
    }
}

SmtpSession::Step SmtpSession::Quit() {
    quit_ = true;
    (void)Reply("221 " + primary_ + Rotating(" Hasta la vista buddy", " signing off", " goodbye"));
    return Step::End;
}

// Replaces the general limit by that of the client's address, if one is listed. It runs at the
// greeting, before the SIZE line is composed, so the limit EHLO offers is the one Mail and Data
// hold the client to. An entry of 0 lifts the limit, as the three of them take 0 for none.
void SmtpSession::ApplySizeException() {
    if (!context_.state.enforceMaxSMTPInboundSize.load() || !context_.state.inboundSizeExceptions)
        return;
    engine::IpSecurityEntry matched;
    // The entry that matches gives its limit, whatever the list's mode says.
    (void)context_.state.inboundSizeExceptions->CheckIpSecurity(peer_, &matched);
    // No entry holds a negative limit (its line is discarded); one never
    // stands in for the main limit.
    if (!matched.address.empty() && matched.value >= 0) sizeLimit_ = matched.value;
}

// The first greeting fixes the client's name and the kind of session. A later one is answered 503
// and changes nothing, so a session begun with HELO cannot become an extended one.
SmtpSession::Step SmtpSession::Helo(const std::string& line, bool extended) {
    if (greeted_) {
        const std::string reply = Rotating("503 Hello again", "503 My arent we being friendly",
                                           "503 I already said hello");
        connection_.SetStatusText("SMTP greeting received from client");
        return Reply(reply) ? Step::Continue : Step::End;
    }
    // The name goes into a header: control bytes never reach it.
    std::string name;
    // The name starts at index 5, behind the verb and a blank; a bare "HELO" leaves it empty, and
    // that is accepted.
    for (char c : Trimmed(line.size() > 5 ? line.substr(5) : std::string()))
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) name.push_back(c);
    if (name.size() > kHeloField) name.resize(kHeloField);
    heloName_ = name;
    greeted_ = true;
    extended_ = extended;
    ApplySizeException();
    const std::string hello = primary_ + ". Hello " + heloName_ + " [" + peer_ + "]";
    if (!extended) {
        connection_.SetStatusText("SMTP greeting received from client");
        connection_.SetStatusLines("HELO greeting accepted from", heloName_, std::nullopt);
        return Reply("250 " + hello) ? Step::Continue : Step::End;
    }
    std::string reply = "250-" + hello + "\r\n250-DSN\r\n";
    // SIZE is offered always, with the limit only when one is enforced
    // (RFC 1870's form for "no fixed limit"): MAIL takes the SIZE parameter
    // either way, and a client sends it only where SIZE is offered.
    const bool enforced = context_.state.enforceMaxSMTPInboundSize.load() && sizeLimit_ > 0;
    reply +=
        enforced ? "250-SIZE " + std::to_string(sizeLimit_) + "\r\n" : std::string("250-SIZE\r\n");
    // The blank after 250 marks the last line of the reply, so a further capability has to be
    // added above this one, with a hyphen.
    reply += "250-ETRN\r\n250 HELP";
    connection_.SetStatusText("ESMTP greeting received from client");
    connection_.SetStatusLines("HELO greeting accepted from", heloName_, std::nullopt);
    return Reply(reply) ? Step::Continue : Step::End;
}

// The first condition that fails chooses the reply: no EHLO, an open transaction, no name, the
// service off, an unknown queue, a disabled one, or one the hook could not start. None of them
// touches the transaction or ends the session.
SmtpSession::Step SmtpSession::Etrn(const std::string& line) {
    std::string reply;
    const std::string name = Trimmed(line.size() > 4 ? line.substr(4) : std::string());
    if (!extended_) {
        reply = "500 Say EHLO before requesting that service";
    } else if (inTransaction_) {
        reply = "501 Finish your current transaction first";
    } else if (name.empty()) {
        reply = "501 Please provide a queue name";
    } else if (!context_.state.enableETRNServer.load()) {
        reply = "500 Function has been disabled on this server";
    } else {
        // Only a queue the server holds, and holds enabled, is started.
        std::shared_ptr<const engine::EtrnServerQueue> queue;
        // The shared pointer is copied out of the tables, so the queue stays valid after Read
        // returns, even if the tables are replaced meanwhile.
        context_.state.etrn.Read([&](const engine::EtrnTables& tables) {
            // One leading "#" or "@" is dropped, so "@veltrane.test" is looked up as
            // "veltrane.test". Queue names are searched before domains, so a key found in both
            // gives the queue of that name.
            const std::string key = name[0] == '#' || name[0] == '@' ? name.substr(1) : name;
            if (const auto* q = tables.byQueueName.Find(key))
                queue = *q;
            else if (const auto* d = tables.byDomain.Find(key))
                queue = *d;
        });
        // An unknown or disabled queue is refused with RFC 1985's replies
        // rather than answered 250: a client told its queue runs would wait
        // for mail that never comes.
        if (!queue) {
            reply = "458 Unable to queue messages for node " + name;
        } else if (!queue->enabled) {
            reply = "459 Node " + name + " not allowed: queue disabled";
        } else if (context_.hooks.runEtrnQueue && !context_.hooks.runEtrnQueue(queue->queueName)) {
            // Nothing was started (outside sending off, say; the log tells
            // why): "activated" would promise mail that never comes.
            reply = "458 Unable to queue messages for node " + name;
        } else {
            reply = "250 Queue " + name + " has been activated";
            connection_.SetStatusText("ETRN queue activated");
        }
    }
    return Reply(reply) ? Step::Continue : Step::End;
}

// Judges the sender and its parameters before it changes any member of the transaction, so after a
// refused MAIL the client can simply send another.
SmtpSession::Step SmtpSession::Mail(const std::string& raw) {
    auto& state = context_.state;
    const std::string line = Trimmed(raw);
    const auto reply = [&](const std::string& text) {
        return Reply(text) ? Step::Continue : Step::End;
    };
    // "MAIL FROM:" alone has 10 characters, so a line no longer than that names nobody.
    if (line.size() <= 10) return reply("501 Please specify the sender");
    if (senderGiven_) return reply("503 You cannot tell me that twice");
    if (!sys::StartsWithNoCase(line, "MAIL FROM")) return reply("501 Error in command syntax");
    const std::string text = line.substr(5);
    const std::size_t colon = text.find(':');
    // For "MAIL FROM:<a@b>" text is "FROM:<a@b>" and the address begins behind the first colon.
    const std::string addressText = colon == std::string::npos ? text : text.substr(colon + 1);
    AddressParts parts;
    RecipientClass cls = LookupRecipient(context_, addressText, &parts);
    bool nullSender = false;
    if (cls == kInvalidRecipient) {
        // Only a bracketed path with nothing in it, such as "<>", passes as the null sender. The
        // test stops at the ">" so that parameters behind it do not make the path look filled.
        const std::size_t close = addressText.find('>');
        if (!engine::IsEmptyPath(addressText.substr(
                0, close == std::string::npos ? addressText.size() : close + 1)) ||
            addressText.find('<') == std::string::npos)
            return reply("501 Sender is invalid");
        // The null sender goes on under a name of this server and as a local sender, so the
        // setting against foreign clients does not apply to it.
        parts.user = "VeltraneServer";
        parts.domain = primary_;
        cls = kLocalRecipient;
        nullSender = true;
    }
    // Runs after the null sender has been given its address, so that address is checked against
    // the list too. A result of 1 means refused.
    if (state.senderRejection &&
        state.senderRejection->CheckAddressSecurity(parts.Address()) == 1) {
        LogEvent(engine::kLogInformational, prefix_ + "> 501 Sender is rejected by this server");
        return reply("501 Sender is rejected by this server");
    }
    // The checks that follow can only take the permission away; none gives it back to a client
    // whose address was denied at connect.
    bool priority = priorityPermitted_;
    if (cls == kExternalRecipient && !state.allowExternalPriorityActivation.load())
        priority = false;
    // The address list's mode decides what a listed sender gets.
    if (cls != kInvalidRecipient && priority && state.priorityRestrictEMail &&
        !state.priorityRestrictEMail->PassesSender(parts.Address(), parts.domain))
        priority = false;
    if (cls == kExternalRecipient && !state.acceptFromForeignClients.load()) {
        LogEvent(engine::kLogInformational, prefix_ + "> 501 Sender is rejected by this server");
        return reply("501 Sender is rejected by this server");
    }
    std::optional<std::string> kept;
    // After HELO, parameters are ignored rather than refused, and none are kept.
    if (extended_) {
        const auto parameters = GetAddressParameters(addressText);
        if (parameters) {
            const auto items = ParameterItems(*parameters);
            if (!items) return reply("501 Bad parameter in MAIL command");
            std::string keep;
            for (const auto& [name, value] : *items) {
                if (sys::EqualsNoCase(name, "RET")) {
                    if (!sys::EqualsNoCase(value, "FULL") && !sys::EqualsNoCase(value, "HDRS"))
                        return reply("501 Bad parameter in MAIL command");
                } else if (sys::EqualsNoCase(name, "ENVID")) {
                    if (value.empty()) return reply("501 Bad parameter in MAIL command");
                } else if (sys::EqualsNoCase(name, "SIZE")) {
                    // The declared size is judged now; it is not kept.
                    const bool digits = !value.empty() && value.size() <= 18 &&
                                        std::all_of(value.begin(), value.end(),
                                                    [](char c) { return c >= '0' && c <= '9'; });
                    // At most 18 digits were let through, so the conversion below cannot overflow
                    // a 64-bit number, which holds any value of that length.
                    if (!digits) return reply("501 Bad parameter in MAIL command");
                    if (state.enforceMaxSMTPInboundSize.load() && sizeLimit_ > 0 &&
                        std::stoll(value) > sizeLimit_)
                        return reply("552 Message exceeds allowable limit");
                    continue;
                } else if (state.allowInvalidESMTPOptions.load()) {
                    LogEvent(engine::kLogLimited,
                             ">> Warning! Invalid command detected on SMTP command line. This");
                    LogEvent(engine::kLogLimited,
                             ">> message may not be able to be forwarded and the sender of the");
                    LogEvent(engine::kLogLimited,
                             ">> message should be warned that their e-mail package probably");
                    LogEvent(engine::kLogLimited,
                             ">> contains proprietary options which should be turned off for");
                    LogEvent(engine::kLogLimited, ">> internet based e-mail transmission.");
                    continue;
                } else {
                    return reply("501 Bad parameter in MAIL command");
                }
                // Only RET and ENVID travel with the message.
                if (!keep.empty()) keep += " ";
                // Rebuilds the text from the checked items, for example "RET=HDRS ENVID=abc"; SIZE
                // and tolerated unknown items have left the loop pass before this.
                keep += name + "=" + value;
            }
            if (!keep.empty()) kept = keep;
        }
    }
    // Last of the checks, as it may have to ask the network: a sender refused for another reason
    // costs no lookup. The null sender is exempt, and so is every sender when no lookup hook is
    // set.
    if (state.doMailFromMXLookup.load() && !nullSender && context_.hooks.hasMxHost) {
        connection_.SetStatusText("Verifying MX record of sender");
        if (!DomainReachable(parts.domain, true))
            return reply("451 Addressing error, cannot resolve host name with MX lookup");
    }
    // From here the sender is accepted, and the members set together open the transaction that
    // Rcpt asks for.
    sender_ = parts.Address();
    senderClass_ = cls;
    nullSender_ = nullSender;
    priorityPermitted_ = priority;
    mailParameters_ = kept;
    senderGiven_ = true;
    inTransaction_ = true;
    // Given up only on acceptance: a client whose MAIL was refused still counts against its
    // address's share.
    if (pendingPlace_) pendingPlace_->Release();
    connection_.SetStatusText("Client sent source address");
    connection_.SetStatusLines("MAIL FROM accepted:", sender_, std::nullopt);
    return reply("250 OK, give me your best shot");
}

// Goes from syntax through policy to lookups, and adds nothing before AcceptRecipient. A refused
// recipient therefore leaves the transaction and the recipients already taken as they were.
SmtpSession::Step SmtpSession::Rcpt(const std::string& raw) {
    auto& state = context_.state;
    const std::string line = Trimmed(raw);
    const auto reply = [&](const std::string& text) {
        return Reply(text) ? Step::Continue : Step::End;
    };
    if (line.size() < 6) return reply("501 Please specify the recipient");
    // Exactly MaxRCPTTO recipients are taken in a transaction, not one more:
    // the limit the console names is the one a client meets.
    const int maxRcpt = state.maxRCPTTO.load();
    // 0 means no limit. The count can rise by more than one per command, so it may pass the limit
    // without ever equalling it.
    if (maxRcpt != 0 && recipientCount_ >= maxRcpt)
        return reply("552 Too many recipients, send in smaller fragments");
    if (!sys::StartsWithNoCase(line, "RCPT TO")) return reply("501 Error in command syntax");
    if (!inTransaction_) return reply("503 Need MAIL FROM first");
    const std::string text = RecipientPathText(line);
    AddressParts parts;
    const RecipientClass cls = ClassifyRecipient(text, parts);
    SmtpRecipient recipient;
    recipient.address = parts.Address();
    // The call may complete parts and recipient with the primary domain, so both are used below as
    // it leaves them.
    if (const auto refusal = RecipientRefusal(cls, parts, recipient)) return reply(*refusal);
    // Only external domains are looked up; mail for the server's own domains needs no MX host.
    if (cls == kExternalRecipient && state.doRcptToMXLookup.load() && context_.hooks.hasMxHost) {
        connection_.SetStatusText("Verifying MX record of recipient");
        if (!DomainReachable(parts.domain, false))
            return reply("451 Addressing error, cannot resolve host name with MX lookup");
    }
    if (extended_) {
        const auto parameters = GetAddressParameters(text);
        if (parameters) {
            if (!RecipientParametersValid(*parameters))
                return reply("501 Bad parameter in RCPT command");
            recipient.parameters = *parameters;
        }
    }
    // Element 0 is the recipient itself, possibly under a rewritten address; anything behind it is
    // an added copy.
    const std::vector<SmtpRecipient> chain = WithAutoCC(cls, recipient);
    const bool autoCCAdded = chain.size() > 1;
    // An unknown local user is refused here only if nobody else would get the mail: no AutoCC copy
    // was added and unknown recipients are not diverted to the postmaster. Without a user table
    // nothing can be said, and the recipient passes.
    if (!autoCCAdded && state.rejectRecipientsAtRcptTo.load() &&
        !state.divertUnknownSMTPToPostMaster.load() && cls == kLocalRecipient && state.users &&
        !state.users->ResolveAlias(parts.user))
        return reply("550 User not local to this system");
    // Asked about the address after AutoCC, since that is the one the message is sorted by.
    if (RulesLoseRecipient(context_, chain[0].address))
        return reply("550 User not local to this system");
    // A 450 is temporary, so the client keeps the message and can deliver it once the folder is
    // back.
    if (MailboxFolderGoneFor(chain[0].address))
        return reply("450 Requested mail action not taken: mailbox unavailable");
    return AcceptRecipient(recipient, chain);
}

// Follows the address the way its mail would go: first the rules, then the spool names, then the
// alias. True only for a known account that keeps its own copy and whose folder is gone; every
// other case returns false and leaves the verdict to the other checks.
bool SmtpSession::MailboxFolderGoneFor(const std::string& address) {
    const auto ruled = RecipientAfterRules(context_, address);
    if (!ruled || ruled->cls != kLocalRecipient || !context_.state.users) return false;
    const std::string& user = ruled->parts.user;
    // Mail for such a name goes to the spool folder, so no mailbox is needed.
    if (ListedSpoolName(context_, user)) return false;
    const auto account = context_.state.users->ResolveAlias(user);
    return account && KeepsOwnCopyFirst(*account) && MailboxFolderGone(context_, *account, user);
}

// Cuts the path and its parameters out of the command and gives a name without a domain the
// primary one. An empty path is returned as it is, so that ClassifyRecipient can find it invalid.
std::string SmtpSession::RecipientPathText(const std::string& line) {
    std::string text = Trimmed(line.size() > 8 ? line.substr(8) : std::string());
    // "RCPT TO:" has 8 characters, so the colon is normally gone already; this takes the form with
    // a blank before it.
    if (!text.empty() && text[0] == ':') text = Trimmed(text.substr(1));
    // An empty forward-path ("<>", "< >") names nobody: it is no local name
    // to complete with the primary domain.
    const std::size_t pathEnd = text.find('>');
    // npos is the largest value. A "<" without ">" therefore counts as a path reaching to the end
    // of the text, while a text without "<" never counts as an empty path.
    const bool emptyPath = text.find('<') < pathEnd &&
                           engine::IsEmptyPath(std::string_view(text).substr(
                               0, pathEnd == std::string::npos ? text.size() : pathEnd + 1));
    // The domain goes to the end of the name, not of the text: "<bob>" gets it before the ">",
    // "bob" at its end, and "bob NOTIFY=NEVER" before the blank. In "<bob> NOTIFY=NEVER" the blank
    // lies behind the ">", so the bracket decides.
    if (!emptyPath && text.find('@') == std::string::npos) {
        LogEvent(engine::kLogDiagnostic, "Recipient domain not found, assuming local domain");
        const std::size_t close = text.find('>');
        const std::size_t blank = text.find(' ');
        if (close != std::string::npos && (blank == std::string::npos || blank > close))
            text.insert(close, "@" + primary_);
        else if (close == std::string::npos && blank == std::string::npos)
            text += "@" + primary_;
        else
            text.insert(blank, "@" + primary_);
    }
    return text;
}

// Adds one rule to LookupRecipient: a user part of nothing or only blanks is invalid.
// RecipientRefusal cannot complete such a name and refuses it.
RecipientClass SmtpSession::ClassifyRecipient(const std::string& text, AddressParts& parts) {
    RecipientClass cls = LookupRecipient(context_, text, &parts);
    // Nothing before the at sign ("<@veltrane.test>") names nobody either.
    if (cls != kInvalidRecipient && parts.user.find_first_not_of(' ') == std::string::npos) {
        LogEvent(engine::kLogDiagnostic, "No recipient in address field");
        cls = kInvalidRecipient;
    }
    return cls;
}

// Returns the refusal to send, or nothing when the recipient may go on. Refusing is not its only
// effect: a plain name without a domain is completed in both parts and recipient.
std::optional<std::string> SmtpSession::RecipientRefusal(RecipientClass cls, AddressParts& parts,
                                                         SmtpRecipient& recipient) {
    auto& state = context_.state;
    // A listed address gets the same text as a malformed one, so the reply does not tell that a
    // list refused it.
    if (state.recipientRejection &&
        state.recipientRejection->CheckAddressSecurity(parts.Address()) == 1)
        return "501 Recipient is invalid";
    if (cls == kInvalidRecipient) {
        // The name is about to be put between brackets, so one that holds a bracket, a blank or a
        // control byte is refused instead of completed.
        if (parts.domain.empty() && !parts.user.empty() && !primary_.empty() &&
            !HasControlByte(parts.user) && parts.user.find_first_of("<> ") == std::string::npos) {
            LogEvent(engine::kLogDiagnostic, "Adding local primary domain to recipient name");
            parts.domain = primary_;
            recipient.address = "<" + parts.user + "@" + primary_ + ">";
        } else {
            if (parts.domain.empty() && !parts.user.empty())
                LogEvent(engine::kLogDiagnostic, "Recipient deciphered as invalid");
            return "501 Recipient is invalid";
        }
    }
    if (cls == kExternalRecipient && RelayRefused(parts.domain))
        return "501 This server will not relay";
    return std::nullopt;
}

// Decides whether mail for an external domain is refused. An address the anti-relay list refuses
// is turned down in every case; the settings, the sender's class and the ETRN queues only decide
// about the others. With relaying off, an external sender writing to an external domain that no
// queue holds is refused.
bool SmtpSession::RelayRefused(const std::string& domain) {
    auto& state = context_.state;
    const bool antiRelayRefuses = state.antiRelay && state.antiRelay->IsIpRefused(peer_);
    // Mail for a domain an ETRN queue holds is this server's to keep,
    // whoever sends it: it is no relaying, only the anti-relay list can
    // refuse it.
    if (state.allowSMTPRelaying.load() || senderClass_ == kLocalRecipient ||
        senderClass_ == kRemoteRecipient || !EtrnQueueHolding(context_, domain).empty()) {
        if (!antiRelayRefuses) return false;
        LogEvent(engine::kLogDiagnostic, "Remote recipient rejected by anti-relay system");
        return true;
    }
    if (nullSender_) {
        if (!antiRelayRefuses) return false;
        LogEvent(engine::kLogDiagnostic, "Remote receipt rejected with anti-relay system");
        return true;
    }
    LogEvent(engine::kLogDiagnostic, "Remote recipient rejected with anti-relay system");
    return true;
}

// The result is never empty: the caller can count on element 0 being the recipient. Recipients of
// the server class are passed through without a look at the list.
std::vector<SmtpRecipient> SmtpSession::WithAutoCC(RecipientClass cls,
                                                   const SmtpRecipient& recipient) {
    std::vector<SmtpRecipient> chain{recipient};
    if (cls == kServerRecipient) return chain;
    const bool hasList = !context_.state.autoCC.Read([](const auto& list) { return list.empty(); });
    if (!hasList) return chain;
    LogEvent(engine::kLogDiagnostic, "Processing AutoCC list for incoming message");
    auto expanded = ExpandAutoCC(context_, recipient.address, senderClass_ == kExternalRecipient);
    if (expanded.empty()) return chain;
    // The expansion puts the recipient's own address first, possibly changed, and the additions
    // behind it; an empty expansion leaves the recipient untouched.
    chain[0].address = expanded[0];
    if (expanded.size() > 1)
        LogEvent(engine::kLogDiagnostic, "Replicating CC list to recipient list");
    for (std::size_t i = 1; i < expanded.size(); ++i) {
        // An added copy takes over the parameters of the recipient that caused it, so its delivery
        // notices follow the same request.
        chain.push_back({expanded[i], recipient.parameters});
        LogEvent(engine::kLogDiagnostic, "Replicated mail to " + expanded[i]);
        connection_.SetStatusLines("Replicating AutoCC recipients", expanded[i], std::nullopt);
    }
    return chain;
}

// Keeps two lists in step: headerRecipients_ holds what the client named, recipients_ what the
// message is sorted by. ReceivedHeader chooses between them, and QueueMessage passes both on.
SmtpSession::Step SmtpSession::AcceptRecipient(const SmtpRecipient& recipient,
                                               const std::vector<SmtpRecipient>& chain) {
    headerRecipients_.push_back(recipient);
    recipients_.insert(recipients_.end(), chain.begin(), chain.end());
    // A recipient with its copies counts as 3 at most: a chain of 2 adds 2 and a chain of 10 adds
    // 3, so a long AutoCC list does not use up MaxRCPTTO on its own.
    recipientCount_ += static_cast<int>(std::min<std::size_t>(chain.size(), 3));
    const bool one = chain.size() == 1;
    connection_.SetStatusLines(one ? "Sender specifying recipients" : "Sender specifying recipient",
                               std::nullopt, std::nullopt);
    return Reply(one ? "250 OK Recipient accepted" : "250 OK multiple recipients accepted")
               ? Step::Continue
               : Step::End;
}

// Asks for an MX host first and then for a host that takes SMTP directly. The caller must have
// checked that hasMxHost is set, as it is called here untested; a missing isDirectSmtpHost counts
// as not reachable. sender changes only the wording of the status and the log.
bool SmtpSession::DomainReachable(const std::string& domain, bool sender) {
    if (context_.hooks.hasMxHost(domain)) return true;
    connection_.SetStatusLines("MX host not located, testing direct connection", std::nullopt,
                               std::nullopt);
    LogEvent(engine::kLogVerbose, "Could not locate MX host, testing direct connection to domain");
    if (!context_.hooks.isDirectSmtpHost || !context_.hooks.isDirectSmtpHost(domain)) {
        connection_.SetStatusLines(
            sender ? "MX record lookup failed for sender" : "MX record lookup failed for recipient",
            std::nullopt, std::nullopt);
        return false;
    }
    LogEvent(engine::kLogVerbose, sender
                                      ? "Senders domain is a direct SMTP host, accepting connection"
                                      : "Domain refers to a direct SMTP host, accepting recipient");
    return true;
}

// Receives the message and takes it through its checks: complete, size, hops, stored on disk, then
// the From line, the filter and the sorting. Once the data is complete, a refusal goes through
// RefuseData and the session continues; a broken transfer ends it.
SmtpSession::Step SmtpSession::Data(const std::string&) {
    auto& state = context_.state;
    // A recipient is accepted only inside a transaction, so this also covers a missing MAIL.
    if (recipients_.empty())
        return Reply("503 Where is the message going") ? Step::Continue : Step::End;
    // Until it is committed the message carries its receiving mark, and any
    // return before that discards it with everything made beside it.
    auto message = MessageSave::InOutbox(context_);
    if (!message) {
        (void)Reply("451 Could not allocate local file for storage");
        return Step::End;
    }
    connection_.SetStatusText("Client transmitting message data");
    connection_.SetStatusLines("Receiving message from client", std::nullopt, std::nullopt);
    // Written before the 354, so it stands in front of the client's data in the file. A failed
    // write is kept in headerWritten and answered together with a failure in the data.
    const std::string header = ReceivedHeader();
    const bool headerWritten = sys::WriteAll(message->fd(), header).ok();
    if (!Reply("354 Start mail input; end with <CRLF>.<CRLF>")) return Step::End;
    const bool enforced = state.enforceMaxSMTPInboundSize.load() && sizeLimit_ != 0;
    // ReadData's running count leaves out the line end before the final dot, so the finished size
    // is compared again below. With a limit of 3, "Hi\r\n" passes the running count at 2 bytes but
    // is refused at its size of 4.
    ReceivedData data = ReadData(message->fd(), enforced ? sizeLimit_ : 0);
    connection_.SetStatusText("Client message transmit complete");
    connection_.SetStatusLines("Message receive complete", std::nullopt, std::nullopt);
    // Recorded before the checks, so refused and broken-off messages are audited too, with the
    // bytes as they came over the wire.
    if (context_.hooks.audit)
        context_.hooks.audit(
            engine::kAuditSmtpReceived, sender_,
            recipients_.size() == 1 ? recipients_[0].address : "Multiple recipients", data.bytes);
    // The terminator never came, so the position in the client's stream is lost and the session
    // cannot go on to another command.
    if (!data.complete) {
        message->Discard();
        (void)Reply("554 Server is having some problems right now");
        return Step::End;
    }
    // The limit is the size EHLO offers and MAIL's SIZE is held to, counted
    // the same way (without the terminator), so a message of exactly the
    // offered size is taken.
    if (data.tooLarge || (enforced && data.messageSize > sizeLimit_)) {
        connection_.SetStatusLines(std::nullopt, std::nullopt, "Message rejected - too large");
        return RefuseData(message, "552 Message exceeds allowable limit");
    }
    // A message that has passed more servers than MaxSMTPHops allows is
    // taken to be going round a loop: refused for good, so the sender hears
    // of it and no copy goes round again.
    const int maxHops = state.maxSMTPHops.load();
    // 0 turns the check off, and a message with exactly the permitted number of hops is still
    // taken.
    if (maxHops > 0 && data.hops > maxHops) {
        LogEvent(engine::kLogLimited, prefix_ + "Message refused: its header names " +
                                          std::to_string(data.hops) +
                                          " hops, more than MaxSMTPHops (" +
                                          std::to_string(maxHops) + ") allows; a mail loop?");
        return RefuseData(message, "554 Too many hops, this message may be looping");
    }
    if (data.writeFailed || !headerWritten) {
        LogEvent(engine::kLogNone,
                 prefix_ + "Message refused for now: it could not be written to disk");
        return RefuseData(message, kNoStorageReply);
    }
    if (nullSender_ && !AddMailerDaemonFrom(message))
        return RefuseData(message, "554 Server is having some problems right now");
    (void)::lseek(message->fd(), 0, SEEK_SET);
    // The filter's forwards, replies and alerts are copies this message
    // makes: they commit with it, or go back with it.
    MessageBatch filterMessages;
    // A failed scan is answered with the temporary 452, so no message gets past the filter because
    // the filter could not do its work.
    if (!ScanWithFilter(*message, filterMessages)) return RefuseData(message, kNoStorageReply);
    return QueueMessage(message, data.messageSize, std::move(filterMessages));
}

// Gives up the message before answering, and with it the transaction: the client has to begin
// again with MAIL, but stays connected if the reply goes out.
SmtpSession::Step SmtpSession::RefuseData(std::optional<MessageSave>& message, const char* text) {
    message.reset();
    ResetTransaction();
    return Reply(text) ? Step::Continue : Step::End;
}

// Gives a message of the null sender a From line if its header has none. False is returned only
// when the second file could not be filled; if it could not be created, the message goes on
// unchanged. On success the optional holds a different file, so a descriptor taken earlier is no
// longer the message's.
bool SmtpSession::AddMailerDaemonFrom(std::optional<MessageSave>& message) {
    (void)::lseek(message->fd(), 0, SEEK_SET);
    if (HeaderLineScan("FROM:", message->fd())) return true;
    auto second = MessageSave::InOutbox(context_);
    if (!second) {
        LogEvent(engine::kLogVerbose,
                 prefix_ + "Could not allocate local file for storage, 'From' line not written");
        return true;
    }
    (void)::lseek(message->fd(), 0, SEEK_SET);
    // A line cannot be inserted into a file, so the From line starts a new one and the whole
    // message, Received header included, is copied behind it. The callback marks the connection
    // active during a long copy.
    if (!sys::WriteAll(second->fd(), "FROM: MAILER-DAEMON\r\n").ok() ||
        CopyFileData(context_, second->fd(), message->fd(), [this] { connection_.Touch(); }) < 0)
        return false;
    // The copy with its From line is the message from now on.
    message->Discard();
    message = std::move(second);
    return true;
}

// True means the message may go on, whether it was scanned or not; false means the scan failed.
// What the filter itself sends is gathered in filterMessages and not committed here.
bool SmtpSession::ScanWithFilter(MessageSave& message, MessageBatch& filterMessages) {
    // The null sender is classed as local, so without this test its messages would be scanned
    // under the local rule.
    if (nullSender_ || senderClass_ == kServerRecipient) return true;
    auto& state = context_.state;
    const char* format = nullptr;
    std::string rule;
    if (senderClass_ == kExternalRecipient) {
        rule = state.ravelinPortalFromSMTPExternalRule.Value();
        format = "Ravelin scanning external incoming message (rule=%s)";
    } else if (senderClass_ == kLocalRecipient) {
        rule = state.ravelinPortalFromSMTPLocalRule.Value();
        format = "Ravelin scanning local incoming message (rule=%s)";
    } else if (senderClass_ == kRemoteRecipient) {
        rule = state.ravelinPortalFromSMTPRemoteRule.Value();
        format = "Ravelin scanning remote incoming message (rule=%s)";
    }
    // An empty rule means that no scan is configured for this class of sender.
    if (!format || rule.empty()) return true;
    engine::LogEventFormat(engine::kLogVerbose, format, rule);
    if (RavelinRuleLookup(context_, message.fd(), message.path(), rule, &filterMessages) < 0)
        return false;
    (void)::lseek(message.fd(), 0, SEEK_SET);
    return true;
}

// Lets the sorting place the copies, decides whether the message itself must be kept, and commits
// everything before the 250. Until that commit each refusal takes back the message and its copies
// together.
SmtpSession::Step SmtpSession::QueueMessage(std::optional<MessageSave>& message,
                                            long long messageSize, MessageBatch filterMessages) {
    RecipientSorting sorting = BuildRecipientListFiles(
        context_, *message, recipients_, sender_, connection_.Id(), mailParameters_, nullSender_,
        priorityPermitted_, [this] { connection_.Touch(); }, messageSize, headerRecipients_,
        std::move(filterMessages), peer_);
    // Either list shows that the message is still needed for delivery elsewhere.
    const bool listed = message->Has(Companion::kRemoteListLowerCase) ||
                        message->Has(Companion::kRemoteDomainListLowerCase);
    // A message too large for some deliveries is kept all the same when the sorting wrote a list
    // for others.
    const bool keep = sorting.result == SortOutcome::kQueued ||
                      (sorting.result == SortOutcome::kTooLarge && listed);
    // The copies are not committed here: they are taken back with the message, so the client's
    // next try does not deliver them twice.
    if (sorting.result == SortOutcome::kRefusedForNow) return RefuseData(message, kNoStorageReply);
    if (sorting.result == SortOutcome::kTooLarge && !sorting.placed) {
        // Refused for good, the message is not sent again: the notice that
        // reports it still goes.
        (void)sorting.copies.Commit();
        return RefuseData(message, "552 Message too large");
    }
    // The 250 goes out only once the message, its lists and the copies the
    // sorting made are on disk, committed as one; the commit also takes
    // their receiving marks away durably. When it fails, they are all taken
    // back: the client sends the message again, and they would be delivered
    // twice. A message kept nowhere here needs no commit: it keeps its mark
    // until it is discarded, so a crash in between leaves only what start-up
    // recovery removes.
    const bool queuedOutside = keep && message->Has(Companion::kRemoteListLowerCase);
    // Add takes the message over, so its lists had to be looked at before this line. If Add fails,
    // Commit is not called and nothing is let go.
    if ((keep && !sorting.copies.Add(std::move(*message))) || !sorting.copies.Commit()) {
        LogEvent(engine::kLogNone,
                 prefix_ + "Message refused for now: it could not be flushed to disk");
        return RefuseData(message, kNoStorageReply);
    }
    // The outcome is settled, so the transaction is closed before the reply; a reply that gets
    // lost ends the session but does not undo the delivery.
    ResetTransaction();
    const bool sent = Reply(Rotating("250 Message accepted for delivery",
                                     "250 Your message will be delivered", "250 OK"));
    if (!keep) message->Discard();
    // Called after the commit, when the outbound side can find the message complete, and also when
    // the reply could not be sent, since the message is this server's by then.
    if (queuedOutside && context_.hooks.outboundQueued) context_.hooks.outboundQueued();
    return sent ? Step::Continue : Step::End;
}

SmtpSession::Step SmtpSession::Help(const std::string& line) {
    std::string topic = line.size() > 5 ? line.substr(5) : std::string();
    while (!topic.empty() && (topic.back() == '\r' || topic.back() == '\n')) topic.pop_back();
    std::string reply;
    // "HELP X" with its CR LF has 8 bytes; anything shorter has no topic and gets the list of
    // commands.
    if (line.size() < 6 + 2 || topic.empty()) {
        reply = std::string("214-You are talking to Veltrane server ") + kProductVersionText + "." +
                context_.state.programBuildNumber +
                " running on Novell NetWare\r\n214- \r\n214-Available commands:\r\n"
                "214-    HELO    EHLO    MAIL    RCPT    DATA\r\n"
                "214-    RSET    NOOP    QUIT    HELP    DSN\r\n214 End of help";
        return Reply(reply) ? Step::Continue : Step::End;
    }
    // Each text ends with CR LF, because the closing "214 End of help" is put directly behind it.
    static const std::pair<const char*, const char*> kTopics[] = {
        {"HELO", "214-HELO <hostname>\r\n214-    Identify yourself\r\n"},
        {"EHLO", "214-HELO <hostname>\r\n214-    Identify yourself for ESMTP session\r\n"},
        {"MAIL",
         "214-MAIL FROM: <sender> [ <parameters> ]\r\n214-    Specify the sender.  Parameters "
         "available in "
         "ESMTP.\r\n    See HELP DSN for ESMTP parameters\r\n"},
        {"RCPT",
         "214-RCPT TO: <recipient> [ <parameters> ]\r\n214-    Specify the recipient.  Send "
         "multiple times for "
         "additional recipients\r\n    Parameters available in ESMTP.\r\n    See HELP DSN for "
         "ESMTP "
         "parameters\r\n"},
        {"DATA", "214-DATA\r\n214-    Send the message, end with a period on a line by itself\r\n"},
        {"RSET", "214-RSET\r\n214-    Reset SMTP session to defaults\r\n"},
        {"NOOP", "214-NOOP\r\n214-    Reply but do nothing\r\n"},
        {"QUIT", "214-QUIT\r\n214-    End SMTP session\r\n"},
        {"HELP",
         "214-HELP <parameter>\r\n214-    Display help index or specific topic with parameter\r\n"},
        {"DSN",
         "214-MAIL FROM: <sender> [ RET={ FULL | HDRS } ] [ ENVID=<envid> ]\r\n214-RCPT TO: "
         "<recipient> [ "
         "NOTIFY={NEVER|{SUCCESS,FAILURE,DELAY}} ]\r\n214-                     [ ORCPT=<recipient> "
         "]\r\n"},
    };
    reply = "214-What?\r\n214-    I can only provide help for the things I know!\r\n";
    // The topic has to equal a name as a whole, in any letter case: "mail" finds its text, while
    // "MAIL FROM" keeps the default answer.
    for (const auto& [name, text] : kTopics)
        if (sys::EqualsNoCase(topic, name)) reply = text;
    reply += "214 End of help";
    return Reply(reply) ? Step::Continue : Step::End;
}

}  // namespace veltrane::mail
