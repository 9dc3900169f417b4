// Auto-responders: a reply made of a subject, a text file and attached files
// (base64) to the sender of mail for one address, optionally restricted to
// listed senders, and the mailing-list subscriptions a responder makes.
// Replies carry "Auto-Submitted: auto-replied", and mail that is itself
// automatic is never answered, so two responders cannot answer each other
// for ever.
#pragma once

#include <string>
#include <string_view>

#include "server/mail/address/addresses.h"
#include "server/mail/lists/auto_cc.h"
#include "server/mail/mail_context.h"
#include "server/mail/store/message_batch.h"

namespace veltrane::mail {

// 0 no responder answered, 1 answered (the mail counts as consumed), 2
// answered with the retain flag (the mail goes on as if unanswered),
// kReplyNotMade when the reply it owes could not be made: nothing of it is
// left, and the caller refuses the message for now, so that it comes again.
// `messageFd` is the message being routed (or -1): when its header marks it
// as automatic mail the responder still takes it (same result, same list
// changes) but sends no reply, so responders cannot answer each other.
// With a batch the reply joins it, to be committed with the message it
// answers; without one it is committed on its own.
int CheckAutoResponders(MailContext& context, SubscriptionFile& subscriptions,
                        const AddressParts& recipient, std::string_view sender, int messageFd = -1,
                        MessageBatch* batch = nullptr);

inline constexpr int kReplyNotMade = -2;

// Writes the reply of the responder at `responder` to `sender`: 0, -1 when no
// enabled responder has that address, kReplyNotMade when the reply could not
// be written (nothing of it stays). With a batch the reply joins it.
int SendAutoResponse(MailContext& context, std::string_view responder, std::string_view sender,
                     MessageBatch* batch = nullptr);

// True when the message's header marks it as automatic mail that no
// responder answers: Auto-Submitted other than "no", or Precedence bulk,
// list or junk. The file is rewound.
bool IsAutomaticMail(int fd);

// A responder's message file as the reply carries it. A resource file made
// by the console begins with the MIME header of its text (such as
// "Content-Type: text/plain; charset=us-ascii" and
// "Content-Transfer-Encoding: 7bit") and an empty line: that block is the
// header of the reply's text, not text of it. A file without such a block
// is all body, sent as plain US-ASCII text.
struct MessageFileText {
    std::string header;  // Content- fields, each ended by CR LF
    std::string body;
};
MessageFileText SplitMessageFile(std::string_view file);

// The body text of a file attached in base64: 72 characters a line, each
// line ended by CR LF.
std::string Base64Lines(std::string_view data);

// Points the context's responder door at CheckAutoResponders, the reply
// joining the batch the door is given.
void InstallAutoResponders(MailContext& context, SubscriptionFile& subscriptions);

}  // namespace veltrane::mail
