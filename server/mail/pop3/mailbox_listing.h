// The mailbox listing that POP3 works from: the messages of an account's
// mailbox in creation-time order, with their sizes, unique ids and read marks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/mailbox_door.h"
#include "server/mail/mail_context.h"

namespace veltrane::mail {

// The mailbox listing: entries in creation-time order, oldest first.
struct MailboxEntry {
    std::string fileName;
    std::int64_t size = 0;
    std::string uniqueId;
    bool readMark = false;  // its <n>.LST companion exists
};
struct MailboxListing {
    int count = 0;
    std::int64_t octets = 0;
    std::vector<MailboxEntry> entries;  // empty when only the status was asked for
};
// 0 with the listing, or -1. With door, the folder the listing was read
// from is handed out open: whoever serves or changes the listed messages
// works on that folder, whatever has since been put in its place.
int GetMailBoxStatus(MailContext& context, const engine::UserRecord& account,
                     MailboxListing& listing, bool statusOnly,
                     std::optional<common::MailboxDoor>* door = nullptr);

}  // namespace veltrane::mail
