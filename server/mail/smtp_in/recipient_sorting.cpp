// The sorting of the recipients of a received message.
#include "server/mail/smtp_in/recipient_sorting.h"

#include <unistd.h>

#include <algorithm>

#include "platform/sys/ascii.h"
#include "platform/sys/path.h"
#include "platform/sys/thread.h"
#include "server/engine/base/log.h"
#include "server/engine/base/text_utils.h"
#include "server/mail/delivery/delivery_notifications.h"
#include "server/mail/delivery/local_delivery.h"
#include "server/mail/delivery/self_service.h"
#include "server/mail/store/header_readers.h"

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

int SpoolIfListedName(MailContext& context, std::string_view user, int messageFd, int socket) {
    const auto names = context.state.smtpToSpoolDir.Snapshot();
    for (const auto& name : names) {
        if (!sys::EqualsNoCase(name, user)) continue;
        auto spool = FreeSpoolFile(context, socket);
        if (!spool) continue;
        (void)::lseek(messageFd, 0, SEEK_SET);
        if (CopyFileData(context, spool->fd(), messageFd) < 0 ||
            FlushMessage(spool->fd(), spool->messagePath) != 0) {
            DiscardMessage(*spool);
            continue;
        }
        spool->file.reset();
        (void)RemoveFileIfPresent(spool->lockPath);
        return 1;
    }
    return 0;
}

namespace {

// Writes a whole list file exclusively and flushes it; false on any failure
// (nothing is left behind then).
bool WriteListFile(const std::string& path, const std::string& content) {
    auto created = sys::CreateFileExclusive(path, O_WRONLY);
    if (!created.ok()) return false;
    sys::UniqueFd fd = std::move(*created);
    bool ok = sys::WriteAll(fd.get(), content).ok() && sys::FlushFile(fd.get()).ok();
    ok = fd.Close().ok() && ok;
    if (!ok) (void)sys::DeleteFile(path);
    return ok;
}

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

RecipientSorting BuildRecipientListFiles(MailContext& context, NewMessage& message,
                                         const std::vector<SmtpRecipient>& recipients,
                                         const std::string& sender, int socket,
                                         const std::optional<std::string>& mailParameters,
                                         bool nullSender, bool priorityPermitted,
                                         const CopyActivity& activity) {
    LogEvent(engine::kLogDiagnostic, "Building recipient list files");
    RecipientSorting sorting;
    const int fd = message.fd();
    const int priority = priorityPermitted ? ReadPriority(context, fd) : 0;

    AddressParts senderParts;
    const RecipientClass senderClass = LookupRecipient(context, sender, &senderParts);
    const std::string senderLine = SenderListLine(senderParts, nullSender, mailParameters);

    std::string msr;
    std::string msl;
    std::vector<RecipientStatus> msrEntries;  // for a list that cannot be written
    std::vector<RecipientStatus> mslEntries;
    std::vector<RecipientStatus> statuses;
    std::vector<EtrnHold> holds;
    bool tooLarge = false;
    bool queuedAfterTooLarge = false;
    bool writeFailed = false;
    LocalStoreOutcome stored;  // local copies and ETRN copies made, for a take-back

    const auto messageSize = [&]() -> std::int64_t {
        const off_t end = ::lseek(fd, 0, SEEK_END);
        (void)::lseek(fd, 0, SEEK_SET);
        return end;
    };

    for (const auto& recipient : recipients) {
        sys::YieldThread();
        AddressParts given;
        (void)LookupRecipient(context, recipient.address, &given);
        if (context.hooks.checkAutoResponders &&
            context.hooks.checkAutoResponders(given, sender, fd))
            continue;
        AddressParts parts;
        const RecipientClass cls = LookupRewrittenRecipient(context, given, parts);
        switch (cls) {
            case kServerRecipient:
                LogEvent(engine::kLogDiagnostic, "Request to server initiated");
                (void)::lseek(fd, 0, SEEK_SET);
                HandleServerAddressedMail(context, fd);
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
                msrEntries.push_back({parts.Address(), recipient.parameters, kCriticalProblem});
                queuedAfterTooLarge = true;
                break;
            }
            case kLocalRecipient: {
                if (SpoolIfListedName(context, parts.user, fd, socket)) {
                    sorting.placed = true;
                    break;
                }
                if (StoreLocalMessage(context, {parts}, fd, activity, sender, false, &stored) ==
                    1) {
                    sorting.placed = true;
                    statuses.push_back({parts.Address(), recipient.parameters, kStoredLocally});
                } else if (stored.failed) {
                    break;  // answered for the whole message below
                } else if (context.state.divertUnknownSMTPToPostMaster.load() &&
                           senderClass == kExternalRecipient) {
                    LogEvent(engine::kLogVerbose,
                             "Recipient is not found, forwarding message to PostMaster");
                    if (DeliverToPostmaster(context, fd, sender) == 0) {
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
                if (SpoolIfListedName(context, parts.user, fd, socket)) {
                    sorting.placed = true;
                    break;
                }
                msl += RecipientListLine(parts, recipient.parameters);
                mslEntries.push_back({parts.Address(), recipient.parameters, kCriticalProblem});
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

    bool queued = false;
    if (!msr.empty()) {
        const std::string path = message.Companion("msr");
        if (WriteListFile(path, senderLine + msr)) {
            queued = true;
            sorting.listFiles.push_back(path);
            if (priority > 0) {
                const std::string pri = message.Companion("pri");
                if (WriteListFile(pri, PriorityFileContent(priority)))
                    sorting.listFiles.push_back(pri);
                else
                    LogEvent(engine::kLogNone, "Failed to write priority tag file");
            }
        } else {
            writeFailed = true;
            statuses.insert(statuses.end(), msrEntries.begin(), msrEntries.end());
        }
    }
    if (!msl.empty()) {
        const std::string path = message.Companion("msl");
        if (WriteListFile(path, senderLine + msl)) {
            queued = true;
            sorting.listFiles.push_back(path);
        } else {
            writeFailed = true;
            statuses.insert(statuses.end(), mslEntries.begin(), mslEntries.end());
        }
    }

    for (auto& hold : holds) {
        LogEvent(engine::kLogVerbose, "Storing message in ETRN queue - " + hold.queueName);
        if (hold.queueName.find('/') != std::string::npos ||
            hold.queueName.find("..") != std::string::npos) {
            LogEvent(engine::kLogNone,
                     "Disk failure storing message for ETRN queue " + hold.queueName);
            writeFailed = true;
            continue;
        }
        const std::string folder =
            context.Folder(engine::kBaseDir) + "ETRN/" + hold.queueName + "/";
        (void)sys::CreateFolderPath(folder);
        auto copy = GetFreeMessageFile(context, folder, true);
        if (!copy) {
            LogEvent(engine::kLogNone,
                     "Disk failure storing message for ETRN queue " + hold.queueName);
            writeFailed = true;
            continue;
        }
        (void)::lseek(fd, 0, SEEK_SET);
        const std::string list = copy->Companion("msr");
        if (CopyFileData(context, copy->fd(), fd, activity) < 0 ||
            !WriteListFile(list, hold.senderLine + hold.lines) ||
            FlushMessage(copy->fd(), copy->messagePath, {list}) != 0) {
            LogEvent(engine::kLogNone,
                     "Disk failure storing message list for ETRN queue " + hold.queueName);
            DiscardMessage(*copy);
            writeFailed = true;
            continue;
        }
        copy->file.reset();
        (void)RemoveFileIfPresent(copy->lockPath);
        stored.made.push_back(list);
        stored.made.push_back(copy->messagePath);
        sorting.placed = true;
    }

    // Every copy is owed or none: the sender hears a temporary failure and
    // sends again, so what was made already would be a duplicate.
    const auto refuseForNow = [&] {
        LogEvent(engine::kLogNone, "Message refused for now: not every copy could be stored");
        for (const auto& list : sorting.listFiles) (void)RemoveFileIfPresent(list);
        sorting.listFiles.clear();
        TakeBackCopies(stored);
        sorting.placed = false;
        sorting.result = SortOutcome::kRefusedForNow;
        (void)::lseek(fd, 0, SEEK_SET);
    };
    if (stored.failed || writeFailed) {
        refuseForNow();
        return sorting;
    }

    if (queued) sorting.placed = true;
    std::string notice;
    if (!statuses.empty()) {
        (void)::lseek(fd, 0, SEEK_SET);
        notice = SendReturnNotification(context, sender, statuses, fd, mailParameters);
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
        if (DeliverToPostmaster(context, fd, sender) == 0)
            sorting.placed = true;
        else
            refuseForNow();
        (void)::lseek(fd, 0, SEEK_SET);
    }
    return sorting;
}

}  // namespace veltrane::mail
