// The sorting of the recipients of a received message.
#include "server/mail/smtp_in/recipient_sorting.h"

#include <unistd.h>

#include <algorithm>

#include "common/etrn_queue_name.h"
#include "platform/sys/ascii.h"
#include "platform/sys/path.h"
#include "platform/sys/thread.h"
#include "server/engine/base/log.h"
#include "server/engine/base/text_utils.h"
#include "server/mail/delivery/delivery_notifications.h"
#include "server/mail/delivery/local_delivery.h"
#include "server/mail/delivery/self_service.h"
#include "server/mail/store/header_readers.h"
#include "server/mail/store/routing_record.h"

namespace veltrane::mail {

using engine::LogEvent;

std::string EtrnQueueHolding(MailContext& context, std::string_view domain) {
    std::string queueName;
    if (!context.state.enableETRNServer.load()) return queueName;
    context.state.etrn.Read([&](const engine::EtrnTables& tables) {
        if (tables.serverQueues.empty()) return;
        const auto* queue = tables.byDomain.Find(domain);
        if (queue && *queue && (*queue)->enabled) queueName = (*queue)->queueName;
    });
    return queueName;
}

bool ListedSpoolName(MailContext& context, std::string_view user) {
    const auto names = context.state.smtpToSpoolDir.Snapshot();
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& name) { return sys::EqualsNoCase(name, user); });
}

int SpoolIfListedName(MailContext& context, std::string_view user, int messageFd, int socket,
                      std::vector<MessageSave>& spooled) {
    const auto names = context.state.smtpToSpoolDir.Snapshot();
    for (const auto& name : names) {
        if (!sys::EqualsNoCase(name, user)) continue;
        auto spool = MessageSave::InSpool(context, socket);
        if (!spool) continue;
        (void)::lseek(messageFd, 0, SEEK_SET);
        if (CopyFileData(context, spool->fd(), messageFd) < 0) continue;
        spooled.push_back(std::move(*spool));
        return 1;
    }
    return 0;
}

namespace {

int ReadPriority(MailContext& context, int fd) {
    engine::ReaderPool* pool =
        context.runtime.first ? &context.runtime.first->priorityFields : nullptr;
    if (pool) pool->LockShared();
    std::optional<std::string> value;
    for (const auto& field : context.state.priorityHeaderField.Snapshot()) {
        (void)::lseek(fd, 0, SEEK_SET);
        bool memoryFailed = false;
        value = HeaderLineScan(field, fd, &memoryFailed);
        if (value || memoryFailed) break;
    }
    if (pool) pool->UnlockShared();
    (void)::lseek(fd, 0, SEEK_SET);
    if (!value) return 0;
    std::string text = *value;
    engine::TrimTextInPlace(text, 1);
    const int number = std::atoi(text.c_str());
    if (number < 1 || number > 5) {
        engine::LogEventFormat(engine::kLogDiagnostic, "Priority requested (%s) is out of bounds",
                               std::to_string(number));
        return 0;
    }
    if (!context.state.priorityLevelAccepted[static_cast<std::size_t>(number - 1)].load()) return 0;
    LogEvent(engine::kLogDiagnostic, "Inbound message priority is " + std::to_string(number));
    return number;
}

struct EtrnHold {
    std::string queueName;
    std::string senderLine;
    std::string lines;
};

// What the sorting gathers over the recipients before it adds or stores any
// list.
struct SortedRecipients {
    std::string msr;
    std::string msl;
    std::vector<RecipientStatus> statuses;
    std::vector<EtrnHold> holds;
    bool tooLarge = false;
    bool queuedAfterTooLarge = false;
    bool writeFailed = false;
    bool storeFailed = false;
    // The spool copies are routed by their header, which names the envelope
    // recipients again (To:, Cc:, the Received line): they carry the
    // recipients this transaction serves, so that the spool pass serves only
    // the others.
    std::vector<MessageSave> spooled;
    RoutingRecord served;
};

// The size the outbound limit is held to: the message as it was received,
// as the inbound limit is. The lines this server adds to the file (its
// Received header, a From line for a null sender) never make a message of
// the size EHLO offered too large after its transfer.
std::int64_t OutboundSizeOf(int fd, std::optional<std::int64_t> receivedSize) {
    if (receivedSize) return *receivedSize;
    const off_t end = ::lseek(fd, 0, SEEK_END);
    (void)::lseek(fd, 0, SEEK_SET);
    return end;
}

// An outside recipient: refused when the message is over the outbound limit,
// held for the ETRN queue of its domain, or else put on the MSR list.
void SortExternalRecipient(MailContext& context, const SmtpRecipient& recipient,
                           const AddressParts& given, const AddressParts& parts,
                           const std::string& senderLine, int fd,
                           std::optional<std::int64_t> receivedSize, SortedRecipients& sorted) {
    const std::int64_t limit = context.state.maxSMTPOutboundMessageSize.load();
    if (context.state.enforceMaxSMTPOutboundSize.load() &&
        OutboundSizeOf(fd, receivedSize) > limit) {
        LogEvent(engine::kLogDiagnostic,
                 "User attempted to send mail with size greater than allowed");
        sorted.tooLarge = true;
        sorted.queuedAfterTooLarge = false;
        sorted.statuses.push_back({parts.Address(), recipient.parameters, kTooLargeOutbound});
        return;
    }
    const std::string queueName = EtrnQueueHolding(context, given.domain);
    if (!queueName.empty()) {
        EtrnHold* hold = nullptr;
        for (auto& h : sorted.holds)
            if (sys::EqualsNoCase(h.queueName, queueName)) hold = &h;
        if (!hold) {
            sorted.holds.push_back({queueName, senderLine, {}});
            hold = &sorted.holds.back();
        }
        hold->lines += RecipientListLine(parts, recipient.parameters);
        return;
    }
    sorted.msr += RecipientListLine(parts, recipient.parameters);
    sorted.queuedAfterTooLarge = true;
}

// A recipient in a hosted domain: a spool name's copy, else a mailbox copy;
// an unknown one goes to the PostMaster when the settings say so, or the
// sender hears of it.
void SortLocalRecipient(MailContext& context, const SmtpRecipient& recipient,
                        const AddressParts& parts, int fd, int socket, const CopyActivity& activity,
                        const std::string& sender, RecipientClass senderClass,
                        RecipientSorting& sorting, SortedRecipients& sorted) {
    MessageBatch& copies = sorting.copies;
    if (SpoolIfListedName(context, parts.user, fd, socket, sorted.spooled)) {
        sorting.placed = true;
        return;
    }
    const LocalCopy stored =
        StoreLocalMessageInBatch(context, {parts}, fd, activity, sender, copies).recipients[0];
    if (stored == LocalCopy::kStored) {
        sorting.placed = true;
        sorted.statuses.push_back({parts.Address(), recipient.parameters, kStoredLocally});
    } else if (stored == LocalCopy::kFailed) {
        sorted.storeFailed = true;  // answered for the whole message
    } else if (context.state.divertUnknownSMTPToPostMaster.load() &&
               senderClass == kExternalRecipient) {
        LogEvent(engine::kLogVerbose, "Recipient is not found, forwarding message to PostMaster");
        if (DeliverToPostmaster(context, fd, sender, &copies) == 0) {
            sorting.placed = true;
        } else {
            // Nobody holds a copy: the sender is told, with the message
            // returned.
            sorted.statuses.push_back({parts.Address(), recipient.parameters, kCriticalProblem});
        }
    } else {
        sorted.statuses.push_back({parts.Address(), recipient.parameters, kNoMailbox});
    }
}

// Adds the lists for delivery elsewhere (and the priority) to the message,
// whose commit writes them, in this order, with the message; a list that
// cannot be written fails the commit, and so the message as a whole. True
// when a list was added.
bool AddRecipientLists(MessageSave& message, const std::string& senderLine,
                       const SortedRecipients& sorted, int priority) {
    if (!sorted.msr.empty()) {
        message.Add(Companion::kRemoteListLowerCase, senderLine + sorted.msr);
        if (priority > 0) message.Add(Companion::kPriorityLowerCase, PriorityFileContent(priority));
    }
    if (!sorted.msl.empty())
        message.Add(Companion::kRemoteDomainListLowerCase, senderLine + sorted.msl);
    return !sorted.msr.empty() || !sorted.msl.empty();
}

// A copy of the message, with its list, in the folder of each ETRN queue that
// holds some of its recipients.
void StoreEtrnHolds(MailContext& context, const std::vector<EtrnHold>& holds, int fd,
                    const CopyActivity& activity, RecipientSorting& sorting, bool& writeFailed) {
    for (const auto& hold : holds) {
        LogEvent(engine::kLogVerbose, "Storing message in ETRN queue - " + hold.queueName);
        if (common::EtrnQueueNameProblem(hold.queueName)) {
            LogEvent(engine::kLogNone,
                     "Disk failure storing message for ETRN queue " + hold.queueName);
            writeFailed = true;
            continue;
        }
        const std::string folder =
            context.Folder(engine::kBaseDir) + "ETRN/" + hold.queueName + "/";
        (void)sys::CreateFolderPath(folder);
        auto copy = MessageSave::InFolder(context, folder, true);
        if (!copy) {
            LogEvent(engine::kLogNone,
                     "Disk failure storing message for ETRN queue " + hold.queueName);
            writeFailed = true;
            continue;
        }
        (void)::lseek(fd, 0, SEEK_SET);
        const bool copied = CopyFileData(context, copy->fd(), fd, activity) >= 0;
        if (copied) copy->Add(Companion::kRemoteListLowerCase, hold.senderLine + hold.lines);
        if (!copied || !sorting.copies.Add(std::move(*copy))) {
            LogEvent(engine::kLogNone,
                     "Disk failure storing message list for ETRN queue " + hold.queueName);
            writeFailed = true;
            continue;
        }
        sorting.placed = true;
    }
}

// Adds the spool copies to the batch, each with the record of the recipients
// this transaction serves: those named at RCPT as well, but not the spool
// names themselves, which are no recipients the spool pass serves.
void AddSpoolCopies(MailContext& context, const std::vector<SmtpRecipient>& namedAtRcpt,
                    SortedRecipients& sorted, MessageBatch& copies) {
    RoutingRecord& served = sorted.served;
    if (!sorted.spooled.empty()) {
        for (const auto& named : namedAtRcpt) {
            AddressParts given;
            (void)LookupRecipient(context, named.address, &given);
            if (!given.user.empty() && !given.domain.empty()) served.Add(given.Address());
        }
        const auto spoolNames = context.state.smtpToSpoolDir.Snapshot();
        std::erase_if(served.addresses, [&](const std::string& address) {
            const std::string user = address.substr(0, address.rfind('@'));
            return std::any_of(spoolNames.begin(), spoolNames.end(), [&](const std::string& name) {
                return sys::EqualsNoCase(name, user);
            });
        });
    }
    for (auto& spool : sorted.spooled) {
        // A spool copy for nobody else routes as any spool message does.
        if (!served.addresses.empty())
            spool.Add(Companion::kRoutingRecord, FormatRoutingRecord(served));
        if (!copies.Add(std::move(spool))) sorted.writeFailed = true;
    }
}

SortOutcome OutcomeOf(bool queued, const SortedRecipients& sorted) {
    if (queued)
        return (sorted.tooLarge && !sorted.queuedAfterTooLarge) ? SortOutcome::kTooLarge
                                                                : SortOutcome::kQueued;
    return sorted.tooLarge ? SortOutcome::kTooLarge : SortOutcome::kNothingQueued;
}

// Every copy is owed or none: the sender hears a temporary failure and sends
// again, so what was made already would be a duplicate.
void RefuseForNow(int fd, RecipientSorting& sorting) {
    LogEvent(engine::kLogNone, "Message refused for now: not every copy could be stored");
    sorting.copies.Discard();
    sorting.placed = false;
    sorting.result = SortOutcome::kRefusedForNow;
    (void)::lseek(fd, 0, SEEK_SET);
}

}  // namespace

RecipientSorting BuildRecipientListFiles(
    MailContext& context, MessageSave& message, const std::vector<SmtpRecipient>& recipients,
    const std::string& sender, int socket, const std::optional<std::string>& mailParameters,
    bool nullSender, bool priorityPermitted, const CopyActivity& activity,
    std::optional<std::int64_t> receivedSize, const std::vector<SmtpRecipient>& namedAtRcpt,
    MessageBatch madeBefore, std::string_view clientAddress) {
    LogEvent(engine::kLogDiagnostic, "Building recipient list files");
    RecipientSorting sorting;
    sorting.copies = std::move(madeBefore);
    const int fd = message.fd();
    const int priority = priorityPermitted ? ReadPriority(context, fd) : 0;

    AddressParts senderParts;
    const RecipientClass senderClass = LookupRecipient(context, sender, &senderParts);
    const std::string senderLine = SenderListLine(senderParts, nullSender, mailParameters);

    SortedRecipients sorted;
    MessageBatch& copies = sorting.copies;
    for (const auto& recipient : recipients) {
        sys::YieldThread();
        AddressParts given;
        (void)LookupRecipient(context, recipient.address, &given);
        if (!given.user.empty() && !given.domain.empty()) sorted.served.Add(given.Address());
        // A responder's reply commits with the message: one that could not
        // be made refuses it for now, as a local copy that could not be
        // stored does.
        const int answered = context.hooks.checkAutoResponders
                                 ? context.hooks.checkAutoResponders(given, sender, fd, copies)
                                 : kResponderNone;
        if (answered == kResponderFailed) {
            sorted.storeFailed = true;
            break;
        }
        if (answered == kResponderConsumed) continue;
        AddressParts parts;
        const RecipientClass cls = LookupRewrittenRecipient(context, given, parts);
        if (!parts.user.empty() && !parts.domain.empty()) sorted.served.Add(parts.Address());
        switch (cls) {
            case kServerRecipient:
                LogEvent(engine::kLogDiagnostic, "Request to server initiated");
                (void)::lseek(fd, 0, SEEK_SET);
                HandleServerAddressedMail(context, fd, {}, clientAddress);
                sorting.placed = true;
                break;
            case kExternalRecipient:
                SortExternalRecipient(context, recipient, given, parts, senderLine, fd,
                                      receivedSize, sorted);
                break;
            case kLocalRecipient:
                SortLocalRecipient(context, recipient, parts, fd, socket, activity, sender,
                                   senderClass, sorting, sorted);
                break;
            case kRemoteRecipient:
                if (SpoolIfListedName(context, parts.user, fd, socket, sorted.spooled)) {
                    sorting.placed = true;
                    break;
                }
                sorted.msl += RecipientListLine(parts, recipient.parameters);
                sorted.queuedAfterTooLarge = true;
                break;
            default:
                // An address that reaches nobody, most often one the rules
                // left without a domain: the sender hears of it as of a
                // mailbox that does not exist.
                sorted.statuses.push_back(
                    {given.domain.empty() ? recipient.address : given.Address(),
                     recipient.parameters, kNoMailbox});
                break;
        }
    }

    const bool queued = AddRecipientLists(message, senderLine, sorted, priority);
    StoreEtrnHolds(context, sorted.holds, fd, activity, sorting, sorted.writeFailed);
    AddSpoolCopies(context, namedAtRcpt, sorted, copies);
    if (sorted.storeFailed || sorted.writeFailed) {
        RefuseForNow(fd, sorting);
        return sorting;
    }

    if (queued) sorting.placed = true;
    std::string notice;
    if (!sorted.statuses.empty()) {
        (void)::lseek(fd, 0, SEEK_SET);
        notice = SendReturnNotification(context, sender, sorted.statuses, fd, mailParameters,
                                        std::nullopt, false, -1, -1, &copies);
    }
    (void)::lseek(fd, 0, SEEK_SET);
    sorting.result = OutcomeOf(queued, sorted);

    // A recipient that was not served and of whom the sender hears nothing
    // (the sender has no mailbox, is no address, or asked for no notice)
    // would leave the message nowhere after its 250: the PostMaster gets it,
    // or the bad-message folder. When neither takes it, the client hears a
    // temporary failure instead of the 250.
    const bool acknowledged = sorting.result != SortOutcome::kTooLarge || sorting.placed;
    const bool anyFailed = std::any_of(
        sorted.statuses.begin(), sorted.statuses.end(),
        [](const auto& s) { return s.status != kStoredLocally && s.status != kRelayedNonDsn; });
    if (acknowledged && anyFailed && notice.empty()) {
        LogEvent(engine::kLogVerbose,
                 "Sender cannot be notified, forwarding message to PostMaster");
        if (DeliverToPostmaster(context, fd, sender, &copies) == 0)
            sorting.placed = true;
        else
            RefuseForNow(fd, sorting);
        (void)::lseek(fd, 0, SEEK_SET);
    }
    return sorting;
}

}  // namespace veltrane::mail
