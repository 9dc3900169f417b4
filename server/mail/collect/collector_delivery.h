// Where a collected message goes besides its first file: the recipient list
// of a message forwarded to an outside address, the account's own
// forwarding after a mailbox download, the redirect to another SMTP server,
// and the treatment of an oversize message of which only the header was
// fetched (the note that ends the stored header and the notice to its
// sender).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "server/engine/config/user_directory.h"
#include "server/mail/address/addresses.h"
#include "server/mail/mail_context.h"
#include "server/mail/smtp_out/smtp_sender.h"
#include "server/mail/store/message_batch.h"
#include "server/mail/store/message_files.h"
#include "server/mail/store/message_save.h"

namespace veltrane::mail {

// The recipient list of a collected message queued in the Outbox for one
// address: the message's answer address (or the server's sender), then
// user@domain. Added to the message (MSR for an outside address, MSL for a
// defined remote domain) and written by its commit. The list's kind.
Companion AddCollectedRecipientList(MailContext& context, MessageSave& message,
                                    const AddressParts& recipient, RecipientClass cls);

// What the account's forwarding of a collected message asks of its mailbox
// copy.
enum class CollectedForward {
    kKeepCopy,       // kept: no forwarding, or one that keeps a copy or stored nothing
    kForwardedOnly,  // the forwarding took it and the account keeps no copy (KeepsOwnCopy)
    kFailed,         // a forwarded copy could not be made: batch is not to be committed
};
// The account's forwarding of a message just collected into its mailbox
// (fd: the mailbox copy), as local delivery forwards, with the server's own
// address as the sender. The forwarded copies wait in batch, to be let go
// with the message before the outside server deletes it; those queued in
// the Outbox are headed by trace, the Received header of the collection.
CollectedForward ForwardCollectedMessage(MailContext& context, const engine::UserRecord& account,
                                         int fd, MessageBatch& batch, const std::string& trace);

// Sends the collected message to the redirect server for the one redirect
// recipient. True when the server accepted it. taken is called the moment it
// has (its 250 to the data), before QUIT goes: what the caller records there
// stands whatever becomes of the rest of the dialogue.
bool RedirectCollectedMessage(MailContext& context, SmtpSenderLinks& links, int fd,
                              const std::string& server, const std::string& sender,
                              const std::string& recipient, const std::string& logPrefix,
                              const std::function<void()>& taken);

// The boundary of a Content-Type value that holds boundary="...", else none.
std::optional<std::string> QuotedBoundary(const std::string& contentType);
// What ends a header-only download: the truncation note (system message 16's
// body when loaded, in wire form), inside a text part of the boundary when
// the message has one.
std::string TruncationNote(const std::optional<std::string>& boundary,
                           const std::optional<std::string>& templateBody);
// Appends the truncation note to the header stored in fd. 0, or -1.
int CompleteOversizeHeader(MailContext& context, int fd);

// Tells the sender of an oversize message that only its header was fetched;
// maximum is the entry's maximum size in bytes. The notice waits in batch,
// to be let go with the message. False when a notice is owed and cannot be
// made.
bool SendOversizeNotice(MailContext& context, int fd, long long maximum, MessageBatch& batch);

}  // namespace veltrane::mail
