// The mailbox listing: the mailbox door's list of the folder, with the
// messages POP3 does not serve (being written, empty, unreadable) left out.
#include "server/mail/pop3/mailbox_listing.h"

#include "common/mailbox_door.h"
#include "platform/sys/file.h"
#include "server/engine/base/log.h"
#include "server/mail/store/mailbox_folder.h"
#include "server/mail/store/message_files.h"

namespace veltrane::mail {

using engine::LogEvent;

int GetMailBoxStatus(MailContext& context, const engine::UserRecord& account,
                     MailboxListing& listing, bool statusOnly,
                     std::optional<common::MailboxDoor>* door) {
    listing.entries.clear();
    if (door) door->reset();
    if (context.state.users && context.state.users->UserCount() == 0) {
        LogEvent(engine::kLogInformational, "No POP clients configured on this server");
        return -1;
    }
    if (account.mailStoreDirectory.empty()) {
        LogEvent(engine::kLogInformational, "No mail store found for " + account.accountName);
        return -1;
    }
    // POP3 deletes what it serves: a folder delivery would refuse is never read.
    if (const auto refusal = MailStoreDirectoryRefusal(account)) {
        LogEvent(engine::kLogNone, *refusal);
        return -1;
    }
    const std::string folder = MailboxFolder(context, account);
    if (!sys::IsFolder(folder)) {
        engine::LogEventFormat(engine::kLogInformational, "Directory %s not found", folder);
        return -1;
    }
    // One reading of the folder through the mailbox door gives the messages
    // with their locks and read marks.
    auto opened = common::MailboxDoor::Open(folder);
    auto messages = opened ? opened->List(statusOnly ? common::MailboxDoor::Detail::kStatus
                                                     : common::MailboxDoor::Detail::kWithIds)
                           : sys::Result<std::vector<common::MailboxMessage>>(opened.error());
    if (!messages) {
        LogEvent(engine::kLogInformational,
                 "Dir failed for " + CompanionPattern(folder, Companion::kMessage));
        return -1;
    }
    if (!statusOnly) listing.entries.reserve(messages->size());
    for (common::MailboxMessage& message : *messages) {
        // A message still being written is left out.
        if (message.locked) continue;
        if (!message.statusRead) {
            LogEvent(engine::kLogLimited,
                     "Failed to get file details for " + folder + message.name);
            continue;
        }
        if (message.size == 0) {
            LogEvent(engine::kLogDiagnostic, "Skipping zero byte message file");
            continue;
        }
        listing.octets += message.size;
        ++listing.count;
        if (statusOnly) continue;
        MailboxEntry& entry = listing.entries.emplace_back();
        entry.size = message.size;
        entry.readMark = message.readMark;
        entry.fileName = std::move(message.name);
        entry.uniqueId = std::move(message.uniqueId);
    }
    if (door) door->emplace(std::move(*opened));
    return 0;
}

}  // namespace veltrane::mail
