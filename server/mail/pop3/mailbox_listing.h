// The mailbox listing that POP3 works from: the messages of an account's
// mailbox in creation-time order, with their sizes, unique ids and read marks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
// 0 with the listing, or -1.
int GetMailBoxStatus(MailContext& context, const engine::UserRecord& account,
                     MailboxListing& listing, bool statusOnly);

}  // namespace veltrane::mail
