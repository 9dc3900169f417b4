// Forwarding, redirect and oversize treatment of collected messages.

#include "server/mail/collect/collector_delivery.h"

#include <unistd.h>

#include <vector>

#include "platform/sys/ascii.h"
#include "platform/sys/file.h"
#include "platform/sys/path.h"
#include "server/engine/base/log.h"
#include "server/mail/delivery/local_delivery.h"
#include "server/mail/store/file_copy.h"
#include "server/mail/store/header_readers.h"
#include "server/mail/store/server_messages.h"

namespace veltrane::mail {

using engine::LogEvent;

namespace {

// Settles where a collected message goes once its text is in an open descriptor: a recipient list
// beside it, forwarded copies, a relay to another SMTP server, or, after a header-only fetch, a
// closing note and a notice to the sender. Forwarded copies and notices are only added to the
// caller's batch; committing it is left to the caller. Reading or sending a message moves the
// offset of its descriptor, so the redirect and oversize functions go back to the end before
// anything more is appended. Lookups by LookupRecipient decide both whether an address is usable
// and which kind of list it needs.
bool Put(int fd, std::string_view text) {
    return sys::WriteAll(fd, text).ok();
}

}  // namespace

Companion AddCollectedRecipientList(MailContext& context, MessageSave& message,
                                    const AddressParts& recipient, RecipientClass cls) {
    const auto replyTo = GetReplyTo(context, message.fd());
    // The class only picks the kind of list and is not checked: every value other than
    // kRemoteRecipient gives kRemoteList, so the caller must already know that the message belongs
    // in the Outbox.
    const Companion list =
        cls == kRemoteRecipient ? Companion::kRemoteDomainList : Companion::kRemoteList;
    // Order matters: the sender's line comes first and the recipient's second, as in the list that
    // SendOversizeNotice builds. A message without an answer address still gets a first line, from
    // the server's own sender.
    message.Add(list, ListLine(replyTo ? *replyTo : ServerSenderAddress(context)) +
                          ListLine(recipient.Address()));
    return list;
}

CollectedForward ForwardCollectedMessage(MailContext& context, const engine::UserRecord& account,
                                         int fd, MessageBatch& batch, const std::string& trace) {
    // Collected mail has no sender of this server's: the server's own
    // address heads a wrapper and stands as the sender of a local copy.
    const Forwarding done =
        ForwardMessage(context, account, fd, ServerSenderAddress(context), &batch, trace);
    // Failure is told apart before anything else, because the caller must then drop the batch
    // instead of merely keeping the mailbox copy.
    if (done == Forwarding::kFailed) return CollectedForward::kFailed;
    // The mailbox copy is given up only when both tests agree. A finished forwarding for an
    // account that keeps copies gives kKeepCopy, and so does a forwarding that did not take place,
    // so the message always remains somewhere.
    return done == Forwarding::kDone && !KeepsOwnCopy(account, done)
               ? CollectedForward::kForwardedOnly
               : CollectedForward::kKeepCopy;
}

bool RedirectCollectedMessage(MailContext& context, SmtpSenderLinks& links, int fd,
                              const std::string& server, const std::string& sender,
                              const std::string& recipient, const std::string& logPrefix,
                              const std::function<void()>& taken) {
    AddressParts parts;
    // One lookup does two jobs: it refuses a bad address before any connection is made, and it
    // fills parts with the user and domain that the request needs separately.
    if (LookupRecipient(context, recipient, &parts) == kInvalidRecipient) {
        LogEvent(engine::kLogLimited,
                 logPrefix + "Redirect recipient address is invalid, check advanced settings");
        return false;
    }
    std::vector<OutboundRecipient> recipients(1);
    recipients[0].user = parts.user;
    recipients[0].domain = parts.domain;
    SmtpSendRequest request;
    // The request borrows the local vector, and its callback captures locals by reference, so all
    // of them must outlive the SmtpSend call. The per-recipient result is read from this same
    // vector afterwards.
    request.recipients = &recipients;
    request.count = 1;
    request.sender = sender;
    request.host = server;
    request.messageFd = fd;
    request.relayMode = true;
    bool accepted = false;
    // The flag is set before the caller's callback runs, so acceptance is on record here even if
    // no callback was given.
    request.taken = [&](const std::vector<OutboundRecipient>&) {
        accepted = true;
        if (taken) taken();
    };
    const int result = SmtpSend(context, links, request);
    (void)::lseek(fd, 0, SEEK_END);
    // Either sign of acceptance is enough. If the server takes the data and the dialogue then
    // breaks, result may be non-zero but accepted is true, and the message does not count as
    // failed. Without the callback's word, both a zero result and an accepting recipient code are
    // required.
    return accepted || (result == 0 && (recipients[0].result == kAcceptedWithDsn ||
                                        recipients[0].result == kAcceptedWithoutDsn));
}

std::optional<std::string> QuotedBoundary(const std::string& contentType) {
    // The search runs on a lower-case copy, but the value is cut from the original, because
    // boundaries are case-sensitive. Offsets from one are used in the other, so both must have the
    // same length.
    const std::string lower = sys::Lower(contentType);
    const std::size_t at = lower.find("boundary=\"");
    if (at == std::string::npos) return std::nullopt;
    // Ten is the length of boundary=" with its quote. For multipart/mixed; BOUNDARY="aB1" the
    // match is at 17, start is 27 and end is 30, which gives aB1.
    const std::size_t start = at + 10;
    const std::size_t end = contentType.find('"', start);
    // A missing closing quote and an empty value both count as no boundary, so TruncationNote
    // never writes a delimiter line without a name.
    if (end == std::string::npos || end == start) return std::nullopt;
    return contentType.substr(start, end - start);
}

std::string TruncationNote(const std::optional<std::string>& boundary,
                           const std::optional<std::string>& templateBody) {
    // These two line ends finish the last header line and leave a blank one, so what follows is
    // body text even if the stored header lacks its own blank line.
    std::string note = "\r\n\r\n";
    if (boundary)
        note += "\r\n\r\n--" + *boundary + "\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n";
    if (templateBody)
        note += "\r\n\r\n" + *templateBody + "\r\n";
    else
        note +=
            "\r\n\r\nThe body of this message was truncated due to exceeding the maximum\r\n"
            "allowed inbound message size.  The subject and original sender remain\r\n"
            "the same for your reference.\r\n";
    // The closing delimiter ends the multipart that the header announced. With boundary aB1 the
    // note opens its part with --aB1 and ends with --aB1--.
    if (boundary) note += "\r\n\r\n--" + *boundary + "--\r\n";
    return note;
}

int CompleteOversizeHeader(MailContext& context, int fd) {
    (void)::lseek(fd, 0, SEEK_SET);
    // The header is read before the note is written; the scan moves the offset, which is why the
    // end is sought again before Put.
    const auto contentType = HeaderLineScan("CONTENT-TYPE:", fd);
    const auto boundary = contentType ? QuotedBoundary(*contentType) : std::nullopt;
    (void)::lseek(fd, 0, SEEK_END);
    const auto note = TemplateBody(context, engine::SystemMessageSlot::kOversizeNote);
    return Put(fd, TruncationNote(boundary, note)) ? 0 : -1;
}

bool SendOversizeNotice(MailContext& context, int fd, long long maximum, MessageBatch& batch) {
    const auto sender = GetReplyTo(context, fd);
    // With nobody to answer, no notice is owed, so this is success and the caller may go on.
    if (!sender) return true;
    AddressParts parts;
    const RecipientClass cls = LookupRecipient(context, *sender, &parts);
    // The server's own address would read the notice as a self-service request.
    if (cls == kInvalidRecipient || cls == kServerRecipient) return true;
    const std::string to = parts.Address();
    const std::string postmaster = "Postmaster@" + context.PrimaryDomain();
    LogEvent(engine::kLogInformational, "Returning oversize message notification to " + to);
    const auto subject = TemplateSubject(context, engine::SystemMessageSlot::kOversizeNotice);
    const bool outbox = cls != kLocalRecipient;
    auto notice = WriteServerMessageHeader(
        context, to,
        subject ? *subject : std::string("Mail delivery failure notification - Message too large"),
        postmaster, outbox);
    if (!notice) return false;
    bool written;
    if (const auto body = TemplateBody(context, engine::SystemMessageSlot::kOversizeNotice)) {
        written = Put(notice->fd(), *body);
    } else {
        // The limit is shown in whole kilobytes, rounded down: 1536000 bytes reads as 1500Kb. Only
        // this built-in text is followed by the original header; a loaded template stands alone.
        written = Put(notice->fd(),
                      "A message that you sent was larger than the locally defined\r\n"
                      "maximum message size of " +
                          std::to_string(maximum / 1024) +
                          "Kb.  The body of this message\r\n"
                          "contains the original header for your reference.\r\n\r\n\r\n"
                          "--------- Original message header ---------\r\n\r\n");
        (void)::lseek(fd, 0, SEEK_SET);
        // The header is copied only if the introduction was written. The offset goes back to the
        // end in either case.
        written = written && CopyFileData(context, notice->fd(), fd) >= 0;
        (void)::lseek(fd, 0, SEEK_END);
    }
    if (!written) return false;
    const Companion list =
        cls == kRemoteRecipient ? Companion::kRemoteDomainList : Companion::kRemoteList;
    if (outbox) notice->Add(list, ListLine(postmaster) + ListLine(to));
    // The path is taken now because the notice is moved into the batch on the next line, and the
    // log entry after a failed Add still needs it.
    const std::string listPath = outbox ? notice->CompanionPath(list) : std::string();
    if (batch.Add(std::move(*notice))) return true;
    if (outbox) LogEvent(engine::kLogNone, "Failed to create recipient list file " + listPath);
    return false;
}

}  // namespace veltrane::mail
