// The mailbox folders of the accounts.
#include "server/mail/store/mailbox_folder.h"

#include "platform/sys/file.h"
#include "platform/sys/path.h"
#include "server/engine/base/log.h"
#include "server/mail/store/message_files.h"

namespace veltrane::mail {

// Maps an account to its folder below the users folder and decides whether that folder may be used
// and is there. MailboxFolder joins the names without checking them, so callers ask
// MailStoreDirectoryRefusal first, as MailboxFolderGone does.
std::string MailboxFolder(const MailContext& context, const engine::UserRecord& account) {
    return WithSeparator(context.Folder(engine::kUsersDir) + account.mailStoreDirectory);
}

std::optional<std::string> MailStoreDirectoryRefusal(const engine::UserRecord& account) {
    const std::string& directory = account.mailStoreDirectory;
    // Two dots anywhere refuse the directory, so a plain name such as "a..b" is refused too.
    if (directory.find("..") != std::string::npos)
        return "Mail store directory " + directory + " of " + account.accountName +
               " leaves the users folder";
    if (sys::NamesForeignVolume(directory))
        return "Mail store directory " + directory + " of " + account.accountName +
               " names a drive or volume";
    return std::nullopt;
}

bool MailboxFolderGone(const MailContext& context, const engine::UserRecord& account,
                       std::string_view recipient) {
    // An empty directory would name the users folder itself, so it is ruled out before the path is
    // built; false here does not mean that the mailbox exists.
    if (account.mailStoreDirectory.empty() || MailStoreDirectoryRefusal(account)) return false;
    const std::string folder = MailboxFolder(context, account);
    if (sys::PathExists(folder)) return false;
    engine::LogEventFormat2(engine::kLogNone, "Mailbox folder %s of %s does not exist", folder,
                            recipient);
    return true;
}

}  // namespace veltrane::mail
