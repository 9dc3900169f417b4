// The mailbox folders of the accounts.
#include "server/mail/store/mailbox_folder.h"

#include "platform/sys/path.h"
#include "server/mail/store/message_files.h"

namespace veltrane::mail {

std::string MailboxFolder(const MailContext& context, const engine::UserRecord& account) {
    return WithSeparator(context.Folder(engine::kUsersDir) + account.mailStoreDirectory);
}

std::optional<std::string> MailStoreDirectoryRefusal(const engine::UserRecord& account) {
    const std::string& directory = account.mailStoreDirectory;
    if (directory.find("..") != std::string::npos)
        return "Mail store directory " + directory + " of " + account.accountName +
               " leaves the users folder";
    if (sys::NamesForeignVolume(directory))
        return "Mail store directory " + directory + " of " + account.accountName +
               " names a drive or volume";
    return std::nullopt;
}

}  // namespace veltrane::mail
