// What the mailbox manager changes on disk: removing mailboxes (their folders
// and their records in USERS.DAT and USERLINK.DAT), emptying them, moving or
// copying messages under the store's lock files, deleting single messages and
// editing a mailbox's forwarding file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/mailbox_door.h"
#include "platform/sys/result.h"

namespace veltrane::cardell {

struct MailboxRef {
    std::string name;
    std::string domain;  // empty for the primary domain
};

// Texts the window shows for skipped messages.
inline constexpr std::string_view kFilesInUseText =
    "At least one file was in use during message copy operation.  Some mailboxes or files may "
    "not have been deleted.";
inline constexpr std::string_view kFilesInUseCaption = "Files In Use";
inline constexpr std::string_view kLockedNotDeletedText =
    "At least one message is being written or read by the server and was not deleted.  Try "
    "again when the server has finished with it.";

// Whether the server holds the message: a lock stands beside it.
bool IsLocked(std::string_view messagePath);

// Deletes a folder with everything below it; failures are passed over. Each
// entry is handled by its name relative to its folder and no link is
// followed: a folder swapped for a link is removed as the link, never what
// it names.
void DeleteMailboxTree(const std::string& folder);

// Marks the account records of a removed mailbox in USERS.DAT's content: the
// numbered group (Directory<n> = name, EMailName<n>, MemberDomain<n>) and the
// UserAccount lines whose mail store field names the mailbox. Returns the
// (offset, mark) pairs to write over the file; line lengths never change.
struct Patch {
    std::size_t offset;
    std::string bytes;
};
std::vector<Patch> PatchUsersDat(std::string_view content, const MailboxRef& mailbox);
// The first UserName line of USERLINK.DAT whose value is the mailbox name.
std::vector<Patch> PatchUserlinkDat(std::string_view content, const MailboxRef& mailbox);

// Removes the mailboxes: records sorted by domain, folders deleted, the two
// configuration files patched in place (neither when one cannot be opened),
// then "~reset.tmp" written. `status` receives the progress texts.
struct RemovalReport {
    int removed = 0;
    bool configurationPatched = false;
};
RemovalReport RemoveMailboxes(const std::string& base, std::vector<MailboxRef> mailboxes,
                              const std::function<void(std::string_view)>& status = {});

// Deletes every message of a mailbox folder except those whose lock exists;
// its companions (read marks among them) stay.
struct DeleteReport {
    int deleted = 0;
    int locked = 0;  // skipped: the server holds them
    int failed = 0;
};
DeleteReport EmptyMailbox(const std::string& folder);
// Deletes the named messages of a folder with their read marks (the mark
// first), skipping locked ones.
DeleteReport DeleteMessages(const std::string& folder, const std::vector<std::string>& names);

// Moves or copies the messages of cut-marked mailboxes into one target, each
// placed by the mailbox door's transaction: a stop at any step leaves the
// copy whole or not there, and a move's source goes only once its copy is
// whole (recovery finishes a move a stop cut short). The read state is not
// carried: a copy is unread.
class MessagePaste {
  public:
    // base: the base directory of the mailboxes, which a move's record names
    // its source relative to.
    MessagePaste(std::string base, std::string targetFolder, bool deleteSource)
        : base_(std::move(base)), target_(std::move(targetFolder)), deleteSource_(deleteSource) {}

    // Called after each block: bytes copied of the message's size; false cancels.
    using Progress = std::function<bool(std::int64_t copied, std::int64_t size)>;
    // Called before each message: its index and the mailbox's message count.
    using MessageStart = std::function<void(int index, int count)>;

    // Copies every message of one source folder; false when cancelled.
    bool CopyMailbox(const std::string& sourceFolder, const Progress& progress = {},
                     const MessageStart& start = {});

    bool FileInUse() const { return fileInUse_; }
    int Copied() const { return copied_; }
    int Failed() const { return failed_; }

  private:
    enum class Outcome { Copied, InUse, Failed, Cancelled };
    Outcome CopyMessage(const common::MailboxDoor& from, std::string_view name,
                        const Progress& progress);

    std::string base_;
    std::string target_;
    bool deleteSource_;
    std::uint32_t counter_ = 1000;
    bool fileInUse_ = false;
    int copied_ = 0;
    int failed_ = 0;
};

// The contents dialog's list.
struct MessageEntry {
    std::string name;
    std::string time;  // 24-character local time text
    std::int64_t size = 0;
};
std::vector<MessageEntry> ListMailboxMessages(const std::string& folder);

// A mailbox's forwarding file.
struct UserlinkSettings {
    bool netNotify = true;
    bool keepCopy = true;
    bool forwardOn = false;
    std::string forwardTo;
    bool forwardAttached = false;
};
sys::Result<UserlinkSettings> ReadUserlinkFile(const std::string& path);
std::string FormatUserlinkFile(const UserlinkSettings& s);
sys::Status WriteUserlinkFile(const std::string& path, const UserlinkSettings& s);

}  // namespace veltrane::cardell
