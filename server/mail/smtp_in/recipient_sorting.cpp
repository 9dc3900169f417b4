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

    std::string msr;
    std::string msl;
    std::vector<RecipientStatus> statuses;
    std::vector<EtrnHold> holds;
    bool tooLarge = false;
    bool queuedAfterTooLarge = false;
    bool writeFailed = false;
    bool storeFailed = false;
    MessageBatch& copies = sorting.copies;
    // The spool copies are routed by their header, which names the envelope
    // recipients again (To:, Cc:, the Received line): they carry the
    // recipients this transaction serves, so that the spool pass serves only
    // the others.
    std::vector<MessageSave> spooled;
    RoutingRecord served;

    // The outbound limit is held to the message as it was received, as the
    // inbound limit is: the lines this server adds to the file (its Received
    // header, a From line for a null sender) never make a message of the
    // size EHLO offered too large after its transfer.
    const auto messageSize = [&]() -> std::int64_t {
        if (receivedSize) return *receivedSize;
        const off_t end = ::lseek(fd, 0, SEEK_END);
        (void)::lseek(fd, 0, SEEK_SET);
        return end;
    };

    for (const auto& recipient : recipients) {
        sys::YieldThread();
        AddressParts given;
        (void)LookupRecipient(context, recipient.address, &given);
        if (!given.user.empty() && !given.domain.empty()) served.Add(given.Address());
        // A responder's reply commits with the message: one that could not
        // be made refuses it for now, as a local copy that could not be
        // stored does.
        const int answered = context.hooks.checkAutoResponders
                                 ? context.hooks.checkAutoResponders(given, sender, fd, copies)
                                 : kResponderNone;
        if (answered == kResponderFailed) {
            storeFailed = true;
            break;
        }
        if (answered == kResponderConsumed) continue;
        AddressParts parts;
        const RecipientClass cls = LookupRewrittenRecipient(context, given, parts);
        if (!parts.user.empty() && !parts.domain.empty()) served.Add(parts.Address());
        switch (cls) {
            case kServerRecipient:
                LogEvent(engine::kLogDiagnostic, "Request to server initiated");
                (void)::lseek(fd, 0, SEEK_SET);
                HandleServerAddressedMail(context, fd, {}, clientAddress);
                sorting.placed = true;
                break;
            case kExternalRecipient: {
                const std::int64_t limit = context.state.maxSMTPOutboundMessageSize.load();
                if (context.state.enforceMaxSMTPOutboundSize.load() && messageSize() > limit) {
                    LogEvent(engine::kLogDiagnostic,
                             "User attempted to send mail with size greater than allowed");
                    tooLarge = true;
                    queuedAfterTooLarge = false;
                    statuses.push_back({parts.Address(), recipient.parameters, kTooLargeOutbound});
                    break;
                }
                bool held = false;
                {
                    const std::string queueName = EtrnQueueHolding(context, given.domain);
                    if (!queueName.empty()) {
                        EtrnHold* hold = nullptr;
                        for (auto& h : holds)
                            if (sys::EqualsNoCase(h.queueName, queueName)) hold = &h;
                        if (!hold) {
                            holds.push_back({queueName, senderLine, {}});
                            hold = &holds.back();
                        }
                        hold->lines += RecipientListLine(parts, recipient.parameters);
                        held = true;
                    }
                }
                if (held) break;
                msr += RecipientListLine(parts, recipient.parameters);
                queuedAfterTooLarge = true;
                break;
            }
            case kLocalRecipient: {
                if (SpoolIfListedName(context, parts.user, fd, socket, spooled)) {
                    sorting.placed = true;
                    break;
                }
                const LocalCopy stored =
                    StoreLocalMessageInBatch(context, {parts}, fd, activity, sender, copies)
                        .recipients[0];
                if (stored == LocalCopy::kStored) {
                    sorting.placed = true;
                    statuses.push_back({parts.Address(), recipient.parameters, kStoredLocally});
                } else if (stored == LocalCopy::kFailed) {
                    storeFailed = true;
                    break;  // answered for the whole message below
                } else if (context.state.divertUnknownSMTPToPostMaster.load() &&
                           senderClass == kExternalRecipient) {
                    LogEvent(engine::kLogVerbose,
                             "Recipient is not found, forwarding message to PostMaster");
                    if (DeliverToPostmaster(context, fd, sender, &copies) == 0) {
                        sorting.placed = true;
                    } else {
                        // Nobody holds a copy: the sender is told, with the
                        // message returned.
                        statuses.push_back(
                            {parts.Address(), recipient.parameters, kCriticalProblem});
                    }
                } else {
                    statuses.push_back({parts.Address(), recipient.parameters, kNoMailbox});
                }
                break;
            }
            case kRemoteRecipient:
                if (SpoolIfListedName(context, parts.user, fd, socket, spooled)) {
                    sorting.placed = true;
                    break;
                }
                msl += RecipientListLine(parts, recipient.parameters);
                queuedAfterTooLarge = true;
                break;
            default:
                // An address that reaches nobody, most often one the rules
                // left without a domain: the sender hears of it as of a
                // mailbox that does not exist.
                statuses.push_back({given.domain.empty() ? recipient.address : given.Address(),
                                    recipient.parameters, kNoMailbox});
                break;
        }
    }

    // The lists are written by the message's commit, in this order, with
    // the message; a list that cannot be written fails the commit, and so the
    // message as a whole.
    if (!msr.empty()) {
        message.Add(Companion::kRemoteListLowerCase, senderLine + msr);
        if (priority > 0) message.Add(Companion::kPriorityLowerCase, PriorityFileContent(priority));
    }
    if (!msl.empty()) message.Add(Companion::kRemoteDomainListLowerCase, senderLine + msl);
    const bool queued = !msr.empty() || !msl.empty();

    for (auto& hold : holds) {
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
        if (!copied || !copies.Add(std::move(*copy))) {
            LogEvent(engine::kLogNone,
                     "Disk failure storing message list for ETRN queue " + hold.queueName);
            writeFailed = true;
            continue;
        }
        sorting.placed = true;
    }
    if (!spooled.empty()) {
        for (const auto& named : namedAtRcpt) {
            AddressParts given;
            (void)LookupRecipient(context, named.address, &given);
            if (!given.user.empty() && !given.domain.empty()) served.Add(given.Address());
        }
        // The spool names themselves are no recipients the spool pass would
        // serve (it drops them), so the record need not name them.
        const auto spoolNames = context.state.smtpToSpoolDir.Snapshot();
        std::erase_if(served.addresses, [&](const std::string& address) {
            const std::string user = address.substr(0, address.rfind('@'));
            return std::any_of(spoolNames.begin(), spoolNames.end(), [&](const std::string& name) {
                return sys::EqualsNoCase(name, user);
            });
        });
    }
    for (auto& spool : spooled) {
        // A spool copy for nobody else routes as any spool message does.
        if (!served.addresses.empty())
            spool.Add(Companion::kRoutingRecord, FormatRoutingRecord(served));
        if (!copies.Add(std::move(spool))) writeFailed = true;
    }

    // Every copy is owed or none: the sender hears a temporary failure and
    // sends again, so what was made already would be a duplicate.
    const auto refuseForNow = [&] {
        LogEvent(engine::kLogNone, "Message refused for now: not every copy could be stored");
        copies.Discard();
        sorting.placed = false;
        sorting.result = SortOutcome::kRefusedForNow;
        (void)::lseek(fd, 0, SEEK_SET);
    };
    if (storeFailed || writeFailed) {
        refuseForNow();
        return sorting;
    }

    if (queued) sorting.placed = true;
    std::string notice;
    if (!statuses.empty()) {
        (void)::lseek(fd, 0, SEEK_SET);
        notice = SendReturnNotification(context, sender, statuses, fd, mailParameters,
                                        std::nullopt, false, -1, -1, &copies);
    }
    (void)::lseek(fd, 0, SEEK_SET);

    if (queued)
        sorting.result =
            (tooLarge && !queuedAfterTooLarge) ? SortOutcome::kTooLarge : SortOutcome::kQueued;
    else if (tooLarge)
        sorting.result = SortOutcome::kTooLarge;
    else
        sorting.result = SortOutcome::kNothingQueued;

    // A recipient that was not served and of whom the sender hears nothing
    // (the sender has no mailbox, is no address, or asked for no notice)
    // would leave the message nowhere after its 250: the PostMaster gets it,
    // or the bad-message folder. When neither takes it, the client hears a
    // temporary failure instead of the 250.
    const bool acknowledged = sorting.result != SortOutcome::kTooLarge || sorting.placed;
    const bool anyFailed = std::any_of(statuses.begin(), statuses.end(), [](const auto& s) {
        return s.status != kStoredLocally && s.status != kRelayedNonDsn;
    });
    if (acknowledged && anyFailed && notice.empty()) {
        LogEvent(engine::kLogVerbose,
                 "Sender cannot be notified, forwarding message to PostMaster");
        if (DeliverToPostmaster(context, fd, sender, &copies) == 0)
            sorting.placed = true;
        else
            refuseForNow();
        (void)::lseek(fd, 0, SEEK_SET);
    }
    return sorting;
}

}  // namespace veltrane::mail
