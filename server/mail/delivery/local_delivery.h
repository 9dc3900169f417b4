// server/mail/delivery: local mailboxes, delivery and engine notices, self-service.
//
// Local delivery: copies of a message into the mailbox folders of local
// accounts, with forwarding; server notices into a mailbox or the spool; the
// PostMaster's copy with the bad-message folder as last resort; and the
// account-information reply of the self-service mailbox.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "server/engine/config/user_directory.h"
#include "server/mail/address/addresses.h"
#include "server/mail/mail_context.h"
#include "server/mail/store/file_copy.h"
#include "server/mail/store/message_batch.h"

namespace veltrane::mail {

// What became of one recipient of a StoreLocalMessage call.
enum class LocalCopy {
    kNone,    // nothing was owed or made: no such account, or nothing stored for it
    kStored,  // its copy was stored or forwarded, every one it is owed
    kFailed,  // a copy it is owed could not be made whole and durable (a full
              // disk, a mailbox folder that is gone)
};

// What a StoreLocalMessage call did, recipient by recipient, whatever the
// order of the steps: a later forward or a later failed copy never hides
// what happened to an earlier recipient.
struct LocalStoreOutcome {
    std::vector<LocalCopy> recipients;  // one per recipient given, in order
    bool Failed() const;                // some recipient's copy failed
    bool Stored() const;                // some recipient was served
};

// Stores the copies for local recipients (with their forwarding) into
// copies, which the caller commits or takes back as one: the copies of a
// failed recipient stay in the batch with the others, so a caller that
// finishes recipients one by one gives each its own batch.
LocalStoreOutcome StoreLocalMessageInBatch(MailContext& context,
                                           const std::vector<AddressParts>& recipients,
                                           int messageFd, const CopyActivity& activity,
                                           const std::string& sender, MessageBatch& copies,
                                           bool wrap = false);
// As StoreLocalMessageInBatch, its copies committed here before it returns:
// 1 when at least one copy was stored or forwarded, else 0.
int StoreLocalMessage(MailContext& context, const std::vector<AddressParts>& recipients,
                      int messageFd, const CopyActivity& activity, const std::string& sender,
                      bool wrap = false);

// What an account's forwarding did with a message.
enum class Forwarding {
    kNone,           // the account does not forward (ForwardOn without a ForwardTo address too)
    kDone,           // stored in another mailbox or queued in the Outbox
    kStoredNothing,  // a target that is no mailbox or does not exist, the account itself, a loop
    kFailed,         // a copy could not be written: the caller answers for now
};

// The one rule for an account's own mailbox copy, whichever way its mail
// came (SMTP, a pick-up folder, the spool, the collector in either mode): a
// copy is kept when the account does not forward, when it keeps a copy as it
// forwards, and when its forwarding stored nothing. Mail for an account that
// exists so ends once, in that account, never routed again nor answered as
// for a mailbox that does not exist. When even that copy cannot be stored
// (its mail store directory refused by MailStoreDirectoryRefusal, a folder
// that is gone, a full disk) the caller answers for now, as it does for a
// forwarding that failed: the message is offered again, and a copy made now
// would be a second one then.
bool KeepsOwnCopy(const engine::UserRecord& account, Forwarding forwarding);
// Whether the account keeps its own copy whatever its forwarding does: it
// does not forward, or it keeps a copy as it forwards. That copy is stored
// before any forward is tried.
bool KeepsOwnCopyFirst(const engine::UserRecord& account);

// Forwards the message for an account that forwards (ForwardOn with a
// ForwardTo address) as local delivery does: into another local mailbox, or
// queued in the Outbox for a defined remote domain or an outside address,
// with the warnings for a target that is no mailbox or unknown, the same
// maildrop and a loop. sender is the From of a wrapper (a forward as
// attachment) and the sender a forwarded local copy is stored for: the
// message's sender, or the server's own address for mail it collected.
// The copies commit on their own, or, given into, wait there for the
// caller's commit, so that they become whole with the message they came
// from; after kFailed such a batch holds part of them and is not committed.
// trace, when given, heads every copy queued in the Outbox: the Received
// header of a hop the message made without one (collected mail).
Forwarding ForwardMessage(MailContext& context, const engine::UserRecord& account, int messageFd,
                          const std::string& sender, MessageBatch* into = nullptr,
                          const std::string& trace = {});

// A server-made message in the account's mailbox: 0, or -1. With a batch
// the notice joins it, to be let go with what it tells of.
int WriteServerNotice(MailContext& context, const engine::UserRecord& account,
                      const std::string& subject, const std::string& body,
                      MessageBatch* batch = nullptr);
// The same through the spool folder, routed by its To: line: 0, or -1.
// With a batch the notice joins it, to be let go with what it tells of.
int SendServerNotice(MailContext& context, const std::string& to, const std::string& subject,
                     const std::string& body, MessageBatch* batch = nullptr);
// Sets a message that cannot be handled aside: a whole copy in the
// bad-message folder and a notice to the PostMaster saying why (reason, one
// line), let go together; true when both were made, false when neither was
// (the caller keeps the message to try again). The caller removes the
// message only after: a crash between the two sets it aside a second time,
// the lesser evil beside a message set aside nowhere.
bool MoveToBadMessages(MailContext& context, int messageFd, std::string_view reason);
// A copy to the PostMaster, or to the bad-message folder when that fails:
// 0, or -1 when neither took it (the caller must keep the message). With a
// batch either copy joins it, to be committed with what finishes the
// message it copies.
int DeliverToPostmaster(MailContext& context, int messageFd, const std::string& sender,
                        MessageBatch* batch = nullptr);

// The log texts of a PostMaster path: the delivery above and the header
// router's fallback each have their own wording.
struct PostmasterTexts {
    const char* createFailed;  // level 0
    const char* copyFailed;    // level 3
    const char* listFailed;    // level 3
    const char* queued;        // level 3
    const char* toBadFolder;   // level 0
};
// The steps the PostMaster paths share. A copy of the message queued in the
// Outbox for the PostMaster with its list (msl for a defined remote domain,
// else msr; the sender line "<>" when the sender is no address): true when
// queued. And a copy in the bad-message folder: 0, or -1 when none was made.
// With a batch, each copy joins it instead of being let go at once.
// The texts DeliverToPostmaster logs.
extern const PostmasterTexts kDeliveryPostmasterTexts;
bool QueueForPostmaster(MailContext& context, int messageFd, const std::string& postmaster,
                        RecipientClass cls, const std::string& sender, const PostmasterTexts& texts,
                        MessageBatch* batch = nullptr);
int CopyToBadMessageFolder(MailContext& context, int messageFd, const PostmasterTexts& texts,
                           MessageBatch* batch = nullptr);
// The self-service HELP answer, sent to an outside address or a local
// mailbox; false when it was not sent (no such mailbox, or it could not be
// written). With a batch the answer joins it.
bool SendAccountInfo(MailContext& context, const std::string& to,
                     const engine::UserRecord& account, MessageBatch* batch = nullptr);

}  // namespace veltrane::mail
