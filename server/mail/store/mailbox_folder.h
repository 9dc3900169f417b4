// An account's mailbox folder, and whether its mail store directory may be
// used at all.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "server/mail/mail_context.h"

namespace veltrane::mail {

// The mailbox folder of an account (with a trailing separator).
std::string MailboxFolder(const MailContext& context, const engine::UserRecord& account);
// Why the account's mail store directory may not be used, as a log line
// naming the account; none when it may. The one check that delivery, POP3
// and the self-service record all ask: the directory stays inside the users
// folder.
std::optional<std::string> MailStoreDirectoryRefusal(const engine::UserRecord& account);
// Whether the account's mailbox folder is gone (removed while the server
// runs, say) though its mail store directory may be used: set, and not
// refused above. Then logged, naming the folder and the name the mail was
// for, so that it is never taken for a full disk.
bool MailboxFolderGone(const MailContext& context, const engine::UserRecord& account,
                       std::string_view recipient);

}  // namespace veltrane::mail
