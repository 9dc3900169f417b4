// Local delivery and the PostMaster path.
#include "server/mail/delivery/local_delivery.h"

#include <unistd.h>

#include <algorithm>

#include "common/store_form.h"
#include "platform/sys/file.h"
#include "platform/sys/path.h"
#include "server/engine/base/log.h"
#include "server/engine/config/audit_event_codes.h"
#include "server/mail/lists/auto_cc.h"
#include "server/mail/store/mailbox_folder.h"
#include "server/mail/store/message_files.h"
#include "server/mail/store/message_save.h"
#include "server/mail/store/server_messages.h"
#include "server/mail/store/store_upkeep.h"

namespace veltrane::mail {

using engine::LogEvent;

namespace {

std::string ForwardSubject(MailContext& context) {
    auto subject = TemplateSubject(context, engine::SystemMessageSlot::kForwardedAsAttachment);
    return subject ? *subject : std::string("Auto forward message attached");
}

// Writes text; false on a write error.
bool Put(int fd, std::string_view text) {
    return sys::WriteAll(fd, text).ok();
}

// Copies the message (wrapped when asked) into a new open file. False when
// any write failed.
bool WriteCopy(MailContext& context, int destination, int source, const CopyActivity& activity,
               bool wrap, const std::string& to, const std::string& sender) {
    std::string boundary;
    if (wrap) {
        boundary = MakeMessageId(context);
        if (!Put(destination,
                 ServerMessageHeader(context, to, ForwardSubject(context), sender, false, 0)) ||
            !Put(destination, MimeWrapperHeader(boundary)))
            return false;
    }
    (void)::lseek(source, 0, SEEK_SET);
    if (CopyFileData(context, destination, source, activity) < 0) return false;
    if (wrap && !Put(destination, MimeWrapperClose(boundary))) return false;
    return true;
}

// The list an Outbox copy made here is queued with: msl for a defined remote
// domain, else msr, in local delivery's lower-case spelling (Companion).
Companion OutboxList(RecipientClass cls) {
    return cls == kRemoteRecipient ? Companion::kRemoteDomainListLowerCase
                                   : Companion::kRemoteListLowerCase;
}

// The copies of one call being made: they go into the batch, which the
// caller lets go or takes back as one; failed is set when a copy owed could
// not be made whole.
struct CopyRun {
    MessageBatch& batch;
    bool failed = false;
    std::string trace;  // heads each copy queued in the Outbox
};

int StoreLocal(MailContext& context, const std::vector<AddressParts>& recipients, int messageFd,
               const CopyActivity& activity, const std::string& sender, bool wrap,
               std::vector<std::string>& chain, CopyRun& outcome);

// What one forwarding did, and whether a copy it cut short ends the call.
struct ForwardResult {
    Forwarding forwarding;
    bool cutShort = false;
};

// The one forwarding of an account that forwards (ForwardOn with a ForwardTo
// address): into another local mailbox, or queued in the Outbox for a defined
// remote domain (msl) or an outside address (msr). The sender is the From of
// a wrapper and the sender the forwarded local copy is stored for; chain
// holds the accounts this message was forwarded through.
ForwardResult Forward(MailContext& context, const engine::UserRecord& account, int messageFd,
                      const CopyActivity& activity, const std::string& sender,
                      std::vector<std::string>& chain, CopyRun& outcome) {
    LogEvent(engine::kLogLimited, "Forwarding message to " + account.forwardTo);
    AddressParts target;
    RecipientClass cls = LookupRecipient(context, account.forwardTo, &target);
    if (account.forwardExternal) cls = kExternalRecipient;
    const auto storeFailed = [&] {
        engine::LogEventFormat(engine::kLogNone,
                               "Failed to store message for %s (disk full or write error)",
                               account.forwardTo);
        outcome.failed = true;
    };
    if (cls == kExternalRecipient || cls == kRemoteRecipient) {
        auto out = MessageSave::InOutbox(context);
        if (!out) {
            storeFailed();
            return {Forwarding::kFailed};
        }
        if (!Put(out->fd(), outcome.trace) ||
            !WriteCopy(context, out->fd(), messageFd, activity, account.forwardAsAttachment,
                       account.forwardTo, sender)) {
            storeFailed();
            return {Forwarding::kFailed, true};
        }
        auto replyTo = GetReplyTo(context, messageFd);
        std::string first;
        if (replyTo) {
            first = *replyTo;
        } else {
            const std::string primary = context.PrimaryDomain();
            first = "VeltraneServer" + (primary.empty() ? std::string() : "@" + primary);
        }
        const Companion list = OutboxList(cls);
        out->Add(list, ListLine(first) + ListLine(target.Address()));
        if (!outcome.batch.Add(std::move(*out))) {
            storeFailed();
            return {Forwarding::kFailed};
        }
        return {Forwarding::kDone};
    }
    if (cls != kLocalRecipient) {
        engine::LogEventFormat(engine::kLogLimited, "Warning: Forward address is no mailbox (%s)",
                               account.forwardTo);
        return {Forwarding::kStoredNothing};
    }
    auto forwarded =
        context.state.users ? context.state.users->ResolveAlias(target.user) : std::nullopt;
    if (!forwarded) {
        engine::LogEventFormat(engine::kLogLimited, "Warning: Forwarded user not found (%s)",
                               account.forwardTo);
        return {Forwarding::kStoredNothing};
    }
    if (sys::EqualsNoCase(forwarded->accountName, account.accountName)) {
        LogEvent(engine::kLogLimited, "Warning: Mail forwarding configured to same maildrop!");
        return {Forwarding::kStoredNothing};
    }
    if (std::any_of(chain.begin(), chain.end(), [&](const std::string& name) {
            return sys::EqualsNoCase(name, forwarded->accountName);
        })) {
        // Accounts that forward to each other would go round for ever.
        engine::LogEventFormat2(engine::kLogLimited,
                                "Warning: Mail forwarding loop between %s and %s stopped",
                                account.accountName, forwarded->accountName);
        return {Forwarding::kStoredNothing};
    }
    // Whether the target's delivery failed is told apart from a failure of
    // an earlier recipient of the caller's.
    const bool failedBefore = outcome.failed;
    outcome.failed = false;
    chain.push_back(account.accountName);
    const int stored = StoreLocal(context, {target}, messageFd, activity, sender,
                                  account.forwardAsAttachment, chain, outcome);
    chain.pop_back();
    const bool failed = outcome.failed;
    outcome.failed = failedBefore || failed;
    if (stored == 1) return {Forwarding::kDone};
    return {failed ? Forwarding::kFailed : Forwarding::kStoredNothing};
}

int StoreLocal(MailContext& context, const std::vector<AddressParts>& recipients, int messageFd,
               const CopyActivity& activity, const std::string& sender, bool wrap,
               std::vector<std::string>& chain, CopyRun& outcome) {
    int result = 0;
    // A copy that could not be made whole: logged with its reason, never
    // mistaken for an unknown mailbox.
    const auto storeFailed = [&](const std::string& where) {
        engine::LogEventFormat(engine::kLogNone,
                               "Failed to store message for %s (disk full or write error)", where);
        outcome.failed = true;
    };
    for (const auto& recipient : recipients) {
        (void)::lseek(messageFd, 0, SEEK_SET);
        if (!context.state.users) continue;
        auto account = context.state.users->ResolveAlias(recipient.user);
        if (!account) continue;

        // An account that keeps a copy whatever its forwarding does stores
        // it first, in the order of delivery's steps (the copy, its filter,
        // the manager's copy, then the forwards); otherwise the forwarding
        // goes first, since only what it did tells whether a copy is kept
        // (KeepsOwnCopy).
        const bool forwards = account->forwarding && !account->forwardTo.empty();
        Forwarding forwarding = forwards ? Forwarding::kDone : Forwarding::kNone;
        const bool keptFirst = KeepsOwnCopyFirst(*account);
        // False when a copy cut short ends the call.
        const auto forward = [&] {
            const ForwardResult done =
                Forward(context, *account, messageFd, activity, sender, chain, outcome);
            forwarding = done.forwarding;
            if (forwarding == Forwarding::kDone) result = 1;
            return !done.cutShort;
        };
        if (forwards && !keptFirst && !forward()) return 0;

        if (KeepsOwnCopy(*account, forwarding)) {
            auto copy = MessageSave::InMailbox(context, *account);
            if (!copy && !account->mailStoreDirectory.empty()) {
                // A folder that is gone is no full disk: the log says which.
                // A refused directory was logged with its reason already; it
                // is answered for now as well, so the operator can mend it.
                if (MailStoreDirectoryRefusal(*account) ||
                    MailboxFolderGone(context, *account, recipient.user)) {
                    outcome.failed = true;
                } else {
                    storeFailed(recipient.user);
                }
            }
            if (copy) {
                engine::LogEventFormat(engine::kLogLimited, "Storing message for %s",
                                       recipient.user);
                if (!WriteCopy(context, copy->fd(), messageFd, activity, wrap, recipient.Address(),
                               sender)) {
                    // A partial copy never becomes visible: the save discards it.
                    storeFailed(recipient.user);
                    return 0;
                }
                // The one call upward (see MailHooks): the filter stands above
                // delivery. It reads the copy while it is still being made.
                // What the filter sends commits with this delivery's copies.
                if (!account->ravelinRule.empty() && context.hooks.ravelinRuleLookup) {
                    (void)::lseek(copy->fd(), 0, SEEK_SET);
                    if (!context.hooks.ravelinRuleLookup(copy->fd(), copy->path(),
                                                         account->ravelinRule, outcome.batch)) {
                        storeFailed(recipient.user);
                        return 0;
                    }
                }
                const off_t size = ::lseek(copy->fd(), 0, SEEK_END);
                if (!outcome.batch.Add(std::move(*copy))) {
                    storeFailed(recipient.user);
                    return 0;
                }
                if (context.state.enableManagerCC.load()) {
                    AddressParts manager;
                    const RecipientClass cls =
                        LookupRecipient(context, context.state.managerCCMailbox.Value(), &manager);
                    if (cls != kInvalidRecipient &&
                        (!sys::EqualsNoCase(manager.user, recipient.user) ||
                         !sys::EqualsNoCase(manager.domain, recipient.domain))) {
                        (void)::lseek(messageFd, 0, SEEK_SET);
                        // The manager's copy commits with the recipient's.
                        if (!ApplyManagerCC(context, messageFd, kManagerLocal, &outcome.batch)) {
                            storeFailed(recipient.user);
                            return 0;
                        }
                    }
                }
                if (context.hooks.audit)
                    context.hooks.audit(engine::kAuditLocalStored, sender, account->accountName,
                                        size);
                const std::string& queue = account->autoPrintQueue;
                if (!queue.empty() && queue.size() <= 48) {
                    // No print service exists here: every job answers "disk or RAM failure".
                    LogEvent(engine::kLogInformational, "Printing message->" + queue);
                    LogEvent(engine::kLogLimited, "Failed to print message, disk or RAM failure");
                    LogEvent(engine::kLogLimited, "Queue name: " + queue);
                    if (context.hooks.audit)
                        context.hooks.audit(engine::kAuditPrintFailed, queue, "Disk or RAM failure",
                                            0);
                }
                result = 1;
            }
        }

        if (forwards && keptFirst && !forward()) return 0;
    }
    return result;
}

}  // namespace

bool KeepsOwnCopy(const engine::UserRecord& account, Forwarding forwarding) {
    switch (forwarding) {
        case Forwarding::kNone:
        case Forwarding::kStoredNothing:
            return true;
        case Forwarding::kDone:
        case Forwarding::kFailed:
            break;
    }
    return account.keepCopy;
}

bool KeepsOwnCopyFirst(const engine::UserRecord& account) {
    const bool forwards = account.forwarding && !account.forwardTo.empty();
    return KeepsOwnCopy(account, forwards ? Forwarding::kDone : Forwarding::kNone);
}

bool LocalStoreOutcome::Failed() const {
    return std::find(recipients.begin(), recipients.end(), LocalCopy::kFailed) != recipients.end();
}

bool LocalStoreOutcome::Stored() const {
    return std::find(recipients.begin(), recipients.end(), LocalCopy::kStored) != recipients.end();
}

LocalStoreOutcome StoreLocalMessageInBatch(MailContext& context,
                                           const std::vector<AddressParts>& recipients,
                                           int messageFd, const CopyActivity& activity,
                                           const std::string& sender, MessageBatch& copies,
                                           bool wrap) {
    LocalStoreOutcome outcome;
    // One recipient at a time, so that what befalls one (a failed copy, a
    // forward that stores nothing) is told for it alone and never cuts short
    // or hides the others.
    for (const auto& recipient : recipients) {
        std::vector<std::string> chain;
        CopyRun run{copies};
        const int stored =
            StoreLocal(context, {recipient}, messageFd, activity, sender, wrap, chain, run);
        outcome.recipients.push_back(run.failed    ? LocalCopy::kFailed
                                     : stored == 1 ? LocalCopy::kStored
                                                   : LocalCopy::kNone);
    }
    return outcome;
}

int StoreLocalMessage(MailContext& context, const std::vector<AddressParts>& recipients,
                      int messageFd, const CopyActivity& activity, const std::string& sender,
                      bool wrap) {
    if (recipients.empty()) return 0;
    std::vector<std::string> chain;
    MessageBatch copies;
    CopyRun run{copies};
    const int stored =
        StoreLocal(context, recipients, messageFd, activity, sender, wrap, chain, run);
    // A copy that failed fails the whole call, which says nothing was stored:
    // the copies made before it go too, or a retry would double them.
    if (run.failed) {
        copies.Discard();
        return 0;
    }
    return copies.Commit() ? stored : 0;
}

Forwarding ForwardMessage(MailContext& context, const engine::UserRecord& account, int messageFd,
                          const std::string& sender, MessageBatch* into, const std::string& trace) {
    if (!account.forwarding || account.forwardTo.empty()) return Forwarding::kNone;
    std::vector<std::string> chain;
    MessageBatch own;
    CopyRun run{into ? *into : own, false, trace};
    const Forwarding done = Forward(context, account, messageFd, {}, sender, chain, run).forwarding;
    // The forwarded copies become whole together, or none does.
    if (!into && done == Forwarding::kDone && !own.Commit()) return Forwarding::kFailed;
    return done;
}

int WriteServerNotice(MailContext& context, const engine::UserRecord& account,
                      const std::string& subject, const std::string& body, MessageBatch* batch) {
    auto message = WriteMailboxMessageHeader(context, account, subject);
    if (!message || !Put(message->fd(), common::ToStoreFormEnding(body))) return -1;
    return (batch ? batch->Add(std::move(*message)) : message->Commit()) ? 0 : -1;
}

namespace {

int SendWireNotice(MailContext& context, const std::string& to, const std::string& subject,
                   const std::string& wireBody, MessageBatch* batch = nullptr) {
    // An outside address is sent to from the Outbox, as every notice for one
    // is: the spool drops outside recipients, and the notice would land with
    // the PostMaster instead.
    AddressParts parts;
    const RecipientClass cls = LookupRecipient(context, to, &parts);
    const bool outside = cls == kExternalRecipient || cls == kRemoteRecipient;
    auto message = WriteServerMessageHeader(context, to, subject, std::nullopt, outside);
    // The body ends the message: its last line end is the closing "." line's.
    std::string ending = wireBody;
    common::DropLastLineEnd(ending);
    if (!message || !Put(message->fd(), ending)) return -1;
    // The null sender: nobody answers a notice with another.
    if (outside) message->Add(OutboxList(cls), ListLine("") + ListLine(parts.Address()));
    return (batch ? batch->Add(std::move(*message)) : message->Commit()) ? 0 : -1;
}

}  // namespace

int SendServerNotice(MailContext& context, const std::string& to, const std::string& subject,
                     const std::string& body, MessageBatch* batch) {
    return SendWireNotice(context, to, subject, DotStuff(body), batch);
}

bool MoveToBadMessages(MailContext& context, int messageFd, std::string_view reason) {
    // The copy and the PostMaster's notice of it are let go together: a
    // copy nobody is told of would lie unseen, and a notice of a copy that
    // was never made would send the operator looking for nothing.
    MessageBatch moved;
    if (!CopyToBadMessages(context, messageFd, &moved) ||
        SendServerNotice(context, context.state.postmasterAddress.Value(),
                         "Veltrane server notification, Bad message created",
                         "A message has been moved to the bad messages folder.\r\n" +
                             std::string(reason) + "\r\n\r\n" + "The file is located in " +
                             context.Folder(engine::kBadMsgsDir) + "\r\n",
                         &moved) != 0 ||
        !moved.Commit()) {
        LogEvent(engine::kLogNone, "Warning: Bad message create failed, message may be lost!");
        return false;
    }
    return true;
}

extern const PostmasterTexts kDeliveryPostmasterTexts{
    "Failed to create message file for Postmaster", "Failed to queue message for Postmaster",
    "Failed to create remote recipient list for Postmaster", "Queued message for Postmaster",
    "No PostMaster defined or postage failed, moving to bad message folder"};

bool QueueForPostmaster(MailContext& context, int messageFd, const std::string& postmaster,
                        RecipientClass cls, const std::string& sender, const PostmasterTexts& texts,
                        MessageBatch* batch) {
    auto out = MessageSave::InOutbox(context);
    if (!out) {
        LogEvent(engine::kLogNone, texts.createFailed);
        return false;
    }
    (void)::lseek(messageFd, 0, SEEK_SET);
    if (CopyFileData(context, out->fd(), messageFd) < 0) {
        LogEvent(engine::kLogVerbose, texts.copyFailed);
        return false;
    }
    AddressParts senderParts;
    const bool senderOk = LookupRecipient(context, sender, &senderParts) != kInvalidRecipient;
    out->Add(OutboxList(cls),
             ListLine(senderOk ? senderParts.Address() : std::string()) + ListLine(postmaster));
    if (batch ? !batch->Add(std::move(*out)) : !out->Commit()) {
        LogEvent(engine::kLogVerbose, texts.listFailed);
        return false;
    }
    LogEvent(engine::kLogVerbose, texts.queued);
    return true;
}

int CopyToBadMessageFolder(MailContext& context, int messageFd, const PostmasterTexts& texts,
                           MessageBatch* batch) {
    LogEvent(engine::kLogNone, texts.toBadFolder);
    // Whole or none: the caller keeps the message when it is none.
    if (!CopyToBadMessages(context, messageFd, batch)) {
        LogEvent(engine::kLogNone, "Failure copying file to bad message folder");
        return -1;
    }
    return 0;
}

int DeliverToPostmaster(MailContext& context, int messageFd, const std::string& sender,
                        MessageBatch* batch) {
    bool delivered = false;
    const std::string postmaster = context.state.postmasterAddress.Value();
    if (!postmaster.empty()) {
        AddressParts parts;
        const RecipientClass cls = LookupRecipient(context, postmaster, &parts);
        if (cls == kInvalidRecipient || cls == kServerRecipient) {
            LogEvent(engine::kLogNone,
                     "Could not decipher correct postmaster address, check config");
        } else if (cls == kLocalRecipient) {
            delivered =
                batch ? StoreLocalMessageInBatch(context, {parts}, messageFd, {}, sender, *batch)
                                .recipients[0] == LocalCopy::kStored
                      : StoreLocalMessage(context, {parts}, messageFd, {}, sender) == 1;
        } else {
            delivered = QueueForPostmaster(context, messageFd, postmaster, cls, sender,
                                           kDeliveryPostmasterTexts, batch);
        }
    }
    if (delivered) return 0;
    return CopyToBadMessageFolder(context, messageFd, kDeliveryPostmasterTexts, batch);
}

bool SendAccountInfo(MailContext& context, const std::string& to,
                     const engine::UserRecord& account, MessageBatch* batch) {
    // An account's details go to the address asked for or nowhere: sent on
    // regardless, a notice for no mailbox would end with the PostMaster.
    AddressParts parts;
    const RecipientClass cls = LookupRecipient(context, to, &parts);
    const bool reachable = cls == kExternalRecipient || cls == kRemoteRecipient ||
                           (cls == kLocalRecipient && context.state.users &&
                            context.state.users->ResolveAlias(parts.user).has_value());
    if (!reachable) {
        engine::LogEventFormat(engine::kLogLimited,
                               "Account information not sent, no mailbox at %s", to);
        return false;
    }
    std::string subject = "Requested e-mail account information";
    const auto yesNo = [](bool on) { return std::string(on ? "Yes" : "No"); };
    std::string body = "Your e-mail account details are recorded as follows:\r\n\r\n";
    body += "POP Account Name: " + account.accountName + "\r\n";
    body += "Real Name: " + account.fullName + "\r\n";
    body += "Mail Notification: " + yesNo(account.netNotify) + "\r\n";
    body += "Mail Forwarding: " + yesNo(account.forwarding) + "\r\n";
    if (!account.forwardTo.empty()) body += "Forward Address: " + account.forwardTo + "\r\n";
    body += "Forward as attachment: " + yesNo(account.forwardAsAttachment) + "\r\n\r\n";
    body +=
        "You may update these details by sending a message to VeltraneServer with\r\n"
        "a subject line as follows:\r\n\r\n"
        "'POP Name' 'Password' 'Option' 'Value'\r\n\r\n"
        "You must include the single quote character in the subject line.  Available\r\n"
        "options and values are:\r\n\r\n"
        "'FULLNAME' 'new name'        - Change your real name on the server (not your login "
        "name)\r\n"
        "'PASSWORD' 'new password' 'new password' - Change your mail password\r\n"
        "'NOTIFY' 'YES or NO'         - Turn network notification on or off\r\n"
        "'FORWARD' 'YES or NO'        - Turn mail forwarding on or off\r\n"
        "'FORWARDTO' 'e-mail address' - Change the address mail is forwarded to\r\n"
        "'FORWARDATTACHED' 'YES or NO'- Specifies whether forwarded mail is sent a MIME "
        "attachment\r\n"
        "'HELP' 'e-mail address'      - Request this help page\r\n";
    if (auto templateBody = TemplateBody(context, engine::SystemMessageSlot::kAccountInfo)) {
        // Templates are held in wire form already.
        if (auto templateSubject =
                TemplateSubject(context, engine::SystemMessageSlot::kAccountInfo))
            subject = *templateSubject;
        return SendWireNotice(context, to, subject, *templateBody, batch) == 0;
    }
    return SendServerNotice(context, to, subject, body, batch) == 0;
}

}  // namespace veltrane::mail
