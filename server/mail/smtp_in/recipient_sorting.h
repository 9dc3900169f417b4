// The recipient sorting after a message has been received: it stores the
// local copies, spools or holds for ETRN what is listed so, and gives the
// received message its outbound recipient lists, which its commit writes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/mail/address/addresses.h"
#include "server/mail/delivery/local_delivery.h"
#include "server/mail/mail_context.h"
#include "server/mail/store/file_copy.h"
#include "server/mail/store/message_batch.h"
#include "server/mail/store/message_save.h"

namespace veltrane::mail {

// The name of the enabled ETRN server queue that holds mail for the domain
// (as the client gave it), or empty when none does or the ETRN server is off.
std::string EtrnQueueHolding(MailContext& context, std::string_view domain);

// Whether the user part is one of the names of SMTPToSpoolDir, whose mail
// goes to the spool folder rather than to a mailbox.
bool ListedSpoolName(MailContext& context, std::string_view user);
// Copies the message to the spool folder when the user part is one of the
// names of SMTPToSpoolDir: 1 taken, else 0. The copy made is not let go yet:
// it is added to spooled, for its caller to give it the record of the
// recipients its transaction served and to commit it with the other copies.
int SpoolIfListedName(MailContext& context, std::string_view user, int messageFd, int socket,
                      std::vector<MessageSave>& spooled);

// What the sorting decided, and so what the session answers the client.
enum class SortOutcome {
    // Lists written for delivery elsewhere: the message is kept; 250.
    kQueued,
    // Nothing queued (served here only, or by nobody): 250, and the message
    // itself is not kept.
    kNothingQueued,
    // Too large for delivery elsewhere: "552 Message too large" when no copy
    // was placed, else 250.
    kTooLarge,
    // A copy it owed could not be stored (a full disk): the copies it made
    // are taken back; "452 Requested action not taken: insufficient system
    // storage", so the sender tries again later.
    kRefusedForNow,
};

// What the sorting did.
struct RecipientSorting {
    SortOutcome result = SortOutcome::kNothingQueued;
    bool placed = false;  // some copy was stored, spooled, held or queued
    // The copies made elsewhere (mailboxes, the spool, ETRN queues), on disk
    // but not let go: the caller commits them as one with the message itself,
    // or takes them all back when it refuses the message, since the client's
    // next try would deliver them twice.
    MessageBatch copies;
};

// Sorts the recipients of a received message. The lists for delivery
// elsewhere (and the priority) are added to the message; the copies made
// elsewhere are in copies, after those of madeBefore (what the message made
// before it was sorted: the attachment filter's messages); the caller commits
// all as one.
// receivedSize is the size of the message as the client sent it, which the
// outbound limit is held to; without it the message file is measured.
// namedAtRcpt: the recipients as RCPT TO named them, before a mailing list
// was replaced by its members (the spool copies count them as served).
// clientAddress: the SMTP client's, for a request to the server's own address
// (self-service), whose password check waits as the client's log-ons do.
RecipientSorting BuildRecipientListFiles(MailContext& context, MessageSave& message,
                                         const std::vector<SmtpRecipient>& recipients,
                                         const std::string& sender, int socket,
                                         const std::optional<std::string>& mailParameters,
                                         bool nullSender, bool priorityPermitted,
                                         const CopyActivity& activity = {},
                                         std::optional<std::int64_t> receivedSize = std::nullopt,
                                         const std::vector<SmtpRecipient>& namedAtRcpt = {},
                                         MessageBatch madeBefore = MessageBatch(),
                                         std::string_view clientAddress = {});

}  // namespace veltrane::mail
