// Where a collected message goes besides its first file: the recipient list
// of a message forwarded to an outside address, the account's own
// forwarding after a mailbox download, the redirect to another SMTP server,
// and the treatment of an oversize message of which only the header was
// fetched (the note that ends the stored header and the notice to its
// sender).
#pragma once

#include <optional>
#include <string>

#include "server/engine/config/user_directory.h"
#include "server/mail/address/addresses.h"
#include "server/mail/mail_context.h"
#include "server/mail/smtp_out/smtp_sender.h"
#include "server/mail/store/message_store.h"

namespace veltrane::mail {

// The recipient list of a collected message queued in the Outbox for one
// address: the message's answer address (or the server's sender), then
// user@domain. Added to the message (MSR for an outside address, MSL for a
// defined remote domain) and written by its commit. The list's kind.
Companion AddCollectedRecipientList(MailContext& context, MessageSave& message,
                                    const AddressParts& recipient, RecipientClass cls);

// The account's forwarding of a message just collected into its mailbox
// (fd: the mailbox copy), as local delivery forwards, with the server's own
// address as the sender. True when the mailbox copy is to go: the forwarding
// took the message and the account keeps no copy by local delivery's rule
// (KeepsOwnCopy). A forwarding that failed leaves the copy: the message may
// be gone from the outside server already.
bool ForwardCollectedMessage(MailContext& context, const engine::UserRecord& account, int fd);

// Sends the collected message to the redirect server for the one redirect
// recipient. True when the server accepted it.
bool RedirectCollectedMessage(MailContext& context, SmtpSenderLinks& links, int fd,
                              const std::string& server, const std::string& sender,
                              const std::string& recipient, const std::string& logPrefix);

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
// maximum is the entry's maximum size in bytes.
void SendOversizeNotice(MailContext& context, int fd, long long maximum);

}  // namespace veltrane::mail
