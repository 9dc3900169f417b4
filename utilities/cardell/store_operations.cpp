// Changing the mail store and the account files for the mailbox manager. Every
// message is listed, locked, copied and removed through the mailbox door, and
// a message leaves its source only after its copy is on disk and verified.
#include "utilities/cardell/store_operations.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <optional>

#include "common/account_lines.h"
#include "common/ini_line.h"
#include "common/mailbox_door.h"
#include "common/settings_catalogue.h"
#include "platform/sys/ascii.h"
#include "platform/sys/file.h"
#include "platform/sys/path.h"
#include "utilities/cardell/mailbox_list.h"

namespace veltrane::cardell {
namespace {

// Removes, empties, copies and lists mailboxes, and edits the account files that name them.
// RemoveMailboxes deletes the folders first and then blanks out matching lines in USERS.DAT and
// USERLINK.DAT; SplitLines and Usable find those lines, and ApplyPatches overwrites them in place
// without changing the file length. DeleteMessages and EmptyMailbox share one routine that locks
// each message before deleting it. MessagePaste holds the source lock while it writes, verifies
// and commits a copy, and adds up the outcomes in its members. The forwarding settings are read
// with the same line rules.
struct Line {
    std::size_t offset = 0;
    bool hasEquals = false;
    std::string key;
    std::string value;
};

// Lines ended by LF (a CR anywhere is dropped); the last one needs no end.
std::vector<Line> SplitLines(std::string_view content) {
    std::vector<Line> lines;
    std::size_t pos = 0;
    while (pos < content.size()) {
        std::size_t end = content.find('\n', pos);
        if (end == std::string_view::npos) end = content.size();
        Line line;
        // The offset counts bytes of the raw content, including any dropped CR, because patches
        // are written to the file at this position.
        line.offset = pos;
        std::string text;
        for (char c : content.substr(pos, end - pos)) {
            if (c != '\r') text += c;
        }
        const std::size_t eq = text.find('=');
        // Without "=", eq is npos and the key takes the whole line; hasEquals tells this apart
        // from a key with an empty value.
        line.hasEquals = eq != std::string::npos;
        line.key = text.substr(0, eq);
        if (line.hasEquals) line.value = text.substr(eq + 1);
        lines.push_back(std::move(line));
        pos = end + 1;
    }
    return lines;
}

// The common skipping rules; key and value come back trimmed.
bool Usable(const Line& line, bool allowEmptyValue, std::string& key, std::string& value) {
    if (!line.hasEquals || line.key.empty()) return false;
    // Tested before trimming, so an indented line is skipped too. The ";" case also hides lines
    // that a patch has already erased.
    const char first = line.key.front();
    if (first == ' ' || first == ';' || first == '#' || first == '[') return false;
    if (line.value.empty() && !allowEmptyValue) return false;
    key = line.key;
    value = line.value;
    common::TrimSpaces(key);
    common::TrimSpaces(value);
    // A value of blanks alone passes the earlier test and is empty only after trimming, hence the
    // second check. After false, key and value may hold text of this or an earlier line and must
    // not be used.
    return !key.empty() && (allowEmptyValue || !value.empty());
}

std::string MailboxText(const MailboxRef& m) {
    return m.domain.empty() ? m.name : m.name + "@" + m.domain;
}

// Reads a whole open file from its start.
sys::Result<std::string> ReadAll(int fd) {
    std::string content;
    char buffer[65536];
    std::int64_t offset = 0;
    for (;;) {
        // Reads at its own offset, so the position of the descriptor neither matters nor moves.
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            return sys::MakeError("cannot read", errno);
        }
        if (n == 0) return content;
        content.append(buffer, static_cast<std::size_t>(n));
        offset += n;
    }
}

sys::Status ApplyPatches(int fd, std::string& content, const std::vector<Patch>& patches) {
    for (const auto& p : patches) {
        // A short write counts as a failure as well. Patches applied before it stay in the file.
        if (::pwrite(fd, p.bytes.data(), p.bytes.size(), static_cast<off_t>(p.offset)) !=
            static_cast<ssize_t>(p.bytes.size())) {
            return sys::MakeError("cannot write", errno);
        }
        // Repeats the change in memory, so that the search for the next mailbox sees the erased
        // lines. The replacement has the same length, which keeps the remaining offsets valid.
        content.replace(p.offset, p.bytes.size(), p.bytes);
    }
    return {};
}

// FNV-1a over 64 bits, with the multiplication wrapping. The running hash is passed in, so a file
// hashed block by block gives the same result whatever the block sizes.
std::uint64_t Fnv(std::uint64_t hash, const char* data, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        hash ^= static_cast<unsigned char>(data[i]);
        hash *= 1099511628211ull;
    }
    return hash;
}
// Both sides of a comparison must start from this value.
constexpr std::uint64_t kFnvStart = 14695981039346656037ull;

std::string Hex8(std::uint32_t value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%08x", value);
    return buffer;
}

// The messages of a mailbox in name order, through the mailbox door; none
// when the folder cannot be read.
std::vector<common::MailboxMessage> MessagesByName(const common::MailboxDoor& door) {
    auto listed = door.List(common::MailboxDoor::Detail::kStatus);
    if (!listed) return {};
    std::sort(listed->begin(), listed->end(),
              [](const common::MailboxMessage& a, const common::MailboxMessage& b) {
                  // Names that differ only in case are ordered by their bytes, so the order does
                  // not depend on how the folder was listed.
                  return sys::LessNoCase(a.name, b.name) ||
                         (!sys::LessNoCase(b.name, a.name) && a.name < b.name);
              });
    return std::move(*listed);
}

}  // namespace

bool IsLocked(std::string_view messagePath) {
    auto door = common::MailboxDoor::Open(sys::FolderOf(messagePath));
    // Also false when the folder cannot be opened, so false alone does not prove that the message
    // exists.
    return door && door->IsLocked(sys::FileNameOf(messagePath));
}

namespace {

// Empties a folder held open: files (and links) go by name, folders whose
// name does not begin with "." are emptied the same way and removed.
void EmptyFolder(const sys::Folder& folder) {
    auto entries = folder.List("*");
    if (entries) {
        for (const auto& entry : *entries) (void)folder.Remove(entry.name);
    }
    auto folders = sys::FindFolders(sys::JoinPath(folder.path(), "*"));
    if (!folders) return;
    for (const auto& sub : *folders) {
        // This also keeps "." and ".." out of the recursion, which would otherwise leave the
        // mailbox or never end.
        if (sub.name.empty() || sub.name[0] == '.') continue;
        if (auto inner = folder.Subfolder(sub.name)) {
            // The contents go first, because a folder can be removed only when it is empty.
            EmptyFolder(*inner);
            (void)folder.RemoveFolder(sub.name);
        }
    }
}

}  // namespace

void DeleteMailboxTree(const std::string& folder) {
    auto resolved = sys::ResolvePath(folder);
    if (!resolved) return;
    // The folder from MailboxFolder ends in a separator; it has to go so that the last path
    // component is the mailbox itself.
    std::string path = *resolved;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // The parent is held open because the mailbox is removed by name from within it, after its
    // contents.
    auto parent = sys::Folder::Open(sys::FolderOf(path));
    const std::string name(sys::FileNameOf(path));
    if (!parent) return;
    if (auto mailbox = parent->Subfolder(name)) {
        EmptyFolder(*mailbox);
        (void)parent->RemoveFolder(name);
    } else {
        // A link where the mailbox was: the link goes, never what it names.
        (void)parent->Remove(name);
    }
}

std::vector<Patch> PatchUsersDat(std::string_view content, const MailboxRef& mailbox) {
    std::vector<Patch> patches;
    const std::vector<Line> lines = SplitLines(content);
    std::string key;
    std::string value;
    for (const auto& candidate : lines) {
        if (!Usable(candidate, false, key, value)) continue;
        if (!sys::StartsWithNoCase(key, "Directory") || !sys::EqualsNoCase(value, mailbox.name))
            continue;
        // "Directory" has nine letters, so "Directory12" gives "12", and the account's other lines
        // are then "EMailName12" and "MemberDomain12". The suffix is a copy because the inner loop
        // reuses key and value.
        const std::string suffix = key.substr(9);
        std::optional<std::size_t> emailLine;
        bool memberExists = false;
        bool memberMatches = false;
        for (const auto& line : lines) {
            // Empty values are allowed here, so a "MemberDomain12=" line counts as existing and
            // matches a mailbox without a domain.
            if (!Usable(line, true, key, value)) continue;
            if (!emailLine && sys::EqualsNoCase(key, "EMailName" + suffix)) emailLine = line.offset;
            if (sys::EqualsNoCase(key, "MemberDomain" + suffix)) {
                memberExists = true;
                if (sys::EqualsNoCase(value, mailbox.domain)) memberMatches = true;
            }
        }
        // A mailbox without a domain needs no MemberDomain line, but if there is one, its value
        // must be empty. A mailbox with a domain always needs a matching line, so equal names in
        // two domains are kept apart.
        const bool domainNeeded = memberExists || !mailbox.domain.empty();
        if (emailLine && (!domainNeeded || memberMatches)) {
            // Nine bytes cover exactly "EMailName": "EMailName12=bob" becomes ";Erased  12=bob",
            // which Usable skips from then on.
            patches.push_back({*emailLine, ";Erased  "});
            // One account is erased per call; a Directory line whose domain does not fit lets the
            // search go on.
            break;
        }
    }
    // The account list the server reads: field 2 is the mailbox folder below USERS.
    if (mailbox.domain.empty()) {
        for (const auto& line : lines) {
            if (!Usable(line, false, key, value) ||
                !sys::EqualsNoCase(key, common::settings::UserAccount.key))
                continue;
            std::string directory = common::ReadUserAccountLine(value).mailStoreDirectory;
            common::TrimSpaces(directory);
            // The stored folder may end in separators, so "bob\" still matches the mailbox "bob".
            while (!directory.empty() && (directory.back() == '\\' || directory.back() == '/')) {
                directory.pop_back();
            }
            if (sys::EqualsNoCase(directory, mailbox.name)) {
                patches.push_back({line.offset, ";Erased    "});  // as long as "UserAccount"
            }
        }
    }
    return patches;
}

std::vector<Patch> PatchUserlinkDat(std::string_view content, const MailboxRef& mailbox) {
    std::string key;
    std::string value;
    for (const auto& line : SplitLines(content)) {
        if (!Usable(line, false, key, value)) continue;
        // The first matching line is the only one patched. The eight bytes overwrite its
        // beginning, and the rest of the line stays.
        if (sys::EqualsNoCase(key, common::settings::UserName.key) &&
            sys::EqualsNoCase(value, mailbox.name)) {
            return {{line.offset, ";Erased "}};
        }
    }
    return {};
}

RemovalReport RemoveMailboxes(const std::string& base, std::vector<MailboxRef> mailboxes,
                              const std::function<void(std::string_view)>& status) {
    auto say = [&](const std::string& text) {
        // The callback may be empty, in which case the removal runs without messages.
        if (status) status(text);
    };
    RemovalReport report;
    if (!mailboxes.empty()) {
        say("Sorting Domains");
        // Groups the mailboxes by domain, those without one first; within a domain the order given
        // is kept.
        std::stable_sort(
            mailboxes.begin(), mailboxes.end(),
            [](const MailboxRef& a, const MailboxRef& b) { return a.domain < b.domain; });
        say("Counting mailboxes");
        say("Removing files and mailboxes");
        for (const auto& m : mailboxes) {
            say("Deleting mailbox: " + MailboxText(m));
            DeleteMailboxTree(MailboxFolder(base, m.name, m.domain));
            // DeleteMailboxTree returns nothing, so this counts the mailboxes handled, not
            // confirmed removals.
            ++report.removed;
        }
        say("Removing mailboxes from Veltrane database");
        auto users = sys::OpenFile(sys::JoinPath(base, "CONFIG\\USERS.DAT"), O_RDWR);
        auto userlink = sys::OpenFile(sys::JoinPath(base, "CONFIG\\USERLINK.DAT"), O_RDWR);
        // Both files must open before either is changed. Otherwise the folders are already gone
        // and configurationPatched keeps its initial value.
        if (users && userlink) {
            auto usersText = ReadAll(users->get());
            auto userlinkText = ReadAll(userlink->get());
            bool ok = usersText.ok() && userlinkText.ok();
            for (const auto& m : mailboxes) {
                if (!ok) break;
                say("Removing mailbox: " + MailboxText(m));
                // Patches are worked out from the text as the previous mailbox left it. The first
                // failure stops the rest, and a failure in USERS.DAT leaves USERLINK.DAT untouched
                // for this mailbox.
                ok =
                    ApplyPatches(users->get(), *usersText, PatchUsersDat(*usersText, m)).ok() &&
                    ApplyPatches(userlink->get(), *userlinkText, PatchUserlinkDat(*userlinkText, m))
                        .ok();
            }
            ok = ok && sys::FlushFile(users->get()).ok() && sys::FlushFile(userlink->get()).ok();
            // Close stands to the left of &&, so both files are closed even after an earlier
            // failure, and a failed close still clears ok.
            ok = users->Close().ok() && ok;
            ok = userlink->Close().ok() && ok;
            report.configurationPatched = ok;
        }
    }
    // Leaves an empty ~reset.tmp in the base directory, even for an empty list of mailboxes; an
    // existing one is cut to zero length.
    if (auto reset =
            sys::OpenFile(sys::JoinPath(base, "~reset.tmp"), O_WRONLY | O_CREAT | O_TRUNC)) {
        (void)reset->Close();
    }
    return report;
}

namespace {

// Deletes each named message that no lock holds: with its read mark (the
// mark first), or the message alone, as emptying a mailbox does.
DeleteReport DeleteUnlocked(const std::string& folder, const std::vector<std::string>& names,
                            bool withReadMark) {
    DeleteReport report;
    auto door = common::MailboxDoor::Open(folder);
    for (const auto& name : names) {
        // Without a door each name counts as failed, so every name raises exactly one of the three
        // counters.
        if (!door) {
            ++report.failed;
            continue;
        }
        // The lock is kept in a variable so that it spans the deletion below; as a temporary it
        // would be gone before the message is.
        auto lock = door->Lock(name);
        if (!lock) {
            // EEXIST means that a lock for this message already stands; any other error counts as
            // a failure.
            ++(lock.error().code == EEXIST ? report.locked : report.failed);
            continue;
        }
        if (withReadMark ? door->Expunge(name, true) : door->Remove(name))
            ++report.deleted;
        else
            ++report.failed;
    }
    return report;
}

}  // namespace

DeleteReport DeleteMessages(const std::string& folder, const std::vector<std::string>& names) {
    return DeleteUnlocked(folder, names, true);
}

DeleteReport EmptyMailbox(const std::string& folder) {
    std::vector<std::string> names;
    // The names are collected once, so a message that arrives later stays. An unreadable folder
    // gives no names and therefore a report without failures.
    if (auto door = common::MailboxDoor::Open(folder)) {
        for (auto& message : MessagesByName(*door)) names.push_back(std::move(message.name));
    }
    return DeleteUnlocked(folder, names, false);
}

// Returns false only when the progress callback cancels. A source that cannot be opened, a locked
// message or a failed copy still gives true; the latter two show in fileInUse_ and failed_.
bool MessagePaste::CopyMailbox(const std::string& sourceFolder, const Progress& progress,
                               const MessageStart& start) {
    auto door = common::MailboxDoor::Open(sourceFolder);
    if (!door) return true;
    // The list is complete before the first copy, so a move that removes messages changes neither
    // the count nor the order.
    const std::vector<common::MailboxMessage> found = MessagesByName(*door);
    const int count = static_cast<int>(found.size());
    for (int k = 0; k < count; ++k) {
        if (start) start(k, count);
        switch (CopyMessage(*door, found[k].name, progress)) {
            case Outcome::Copied:
                ++copied_;
                break;
            case Outcome::InUse:
                fileInUse_ = true;
                break;
            case Outcome::Failed:
                ++failed_;
                break;
            case Outcome::Cancelled:
                return false;
        }
    }
    return true;
}

MessagePaste::Outcome MessagePaste::CopyMessage(const common::MailboxDoor& from,
                                                std::string_view name, const Progress& progress) {
    // The source stays locked while its copy is placed in the target: the
    // copy is written, flushed, read back and compared with the source, and
    // only then committed, so that a stop at any point leaves the target
    // without the message or with it whole. A move records its source before
    // the commit, so that whoever finishes it (this paste, or the recovery
    // of the server or of a later paste) removes the source once the copy is
    // whole.
    if (from.IsLocked(name)) return Outcome::InUse;
    // The check above is only a shortcut: another process may take the lock in between, and this
    // call decides who holds it.
    auto sourceLock = from.Lock(name);
    if (!sourceLock) return sourceLock.error().code == EEXIST ? Outcome::InUse : Outcome::Failed;

    auto source = from.OpenMessage(name);
    auto to = common::MailboxDoor::Open(target_, base_);
    if (!source || !to) return Outcome::Failed;
    // A name whose mark, lock or read mark still stands is passed over, so a
    // copy never takes on what an older message of the name left.
    std::string targetName;
    // The counter is a member and keeps rising from message to message, so a name tried once is
    // not tried again by the next one. A counter of 26 gives "0000001a" as the text for
    // MessageName.
    do {
        targetName = common::MailboxDoor::MessageName(Hex8(counter_++));
    } while (!to->NameFree(targetName));
    auto placing = common::MailboxPlacing::Begin(*to, targetName);
    // The name can still be taken between NameFree and Begin; that shows as EEXIST and is reported
    // as in use.
    if (!placing) return placing.error().code == EEXIST ? Outcome::InUse : Outcome::Failed;

    struct stat st;
    // The size serves the progress callback alone. If fstat fails it is 0, and the copy still runs
    // to the end of the file.
    const std::int64_t size = ::fstat(source->get(), &st) == 0 ? st.st_size : 0;
    std::uint64_t sourceHash = kFnvStart;
    std::int64_t copied = 0;
    bool ok = true;
    std::vector<char> buffer(65536);
    for (;;) {
        const ssize_t n = ::read(source->get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0) break;
        if (!placing->Write(std::string_view(buffer.data(), static_cast<std::size_t>(n)))) {
            ok = false;
            break;
        }
        // Hashes the bytes as read from the source, so the later comparison covers the whole way
        // to the target file.
        sourceHash = Fnv(sourceHash, buffer.data(), static_cast<std::size_t>(n));
        copied += n;
        if (progress && !progress(copied, size)) return Outcome::Cancelled;  // taken back
    }
    // The copy must be on disk and read back equal before the source may go.
    ok = ok && placing->Flush().ok();
    if (ok) {
        std::uint64_t targetHash = kFnvStart;
        std::int64_t readBack = 0;
        for (std::int64_t offset = 0;;) {
            // Reads through the placing's own descriptor with explicit offsets, so the write
            // position left by the copy loop does not matter.
            const ssize_t n = ::pread(placing->fd(), buffer.data(), buffer.size(), offset);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                // 0 is the end of the file; a negative result is a read error and fails the copy.
                ok = n == 0;
                break;
            }
            targetHash = Fnv(targetHash, buffer.data(), static_cast<std::size_t>(n));
            offset += n;
            readBack = offset;
        }
        // Length and hash must both agree. An empty message passes with 0 bytes and the start
        // value on both sides.
        ok = ok && readBack == copied && targetHash == sourceHash;
    }
    // The data has been read by now, so the source file is closed before a move may remove it.
    source->reset();
    ok = ok && (!deleteSource_ || placing->RecordMove(from, name).ok());
    // Each step runs only if all before it succeeded, so a copy that failed its check is neither
    // recorded nor committed.
    ok = ok && placing->Commit().ok();
    if (!ok) return Outcome::Failed;  // taken back
    // A move that cannot finish now is finished by the next recovery.
    if (deleteSource_) (void)placing->FinishMove();
    // The source lock is released last, so the source stays locked until the target is done.
    placing->Release();
    sourceLock->Release();
    return Outcome::Copied;
}

std::vector<MessageEntry> ListMailboxMessages(const std::string& folder) {
    std::vector<MessageEntry> entries;
    auto door = common::MailboxDoor::Open(folder);
    if (!door) return entries;
    for (auto& message : MessagesByName(*door)) {
        const std::time_t t = static_cast<std::time_t>(message.modified);
        char buffer[32] = {};
        std::tm tm{};
        localtime_r(&t, &tm);
        // In the C locale this gives 24 characters, with a single-digit day padded by a blank,
        // which fits the 32-byte buffer. The time is shown in the local zone.
        std::strftime(buffer, sizeof buffer, "%a %b %e %H:%M:%S %Y", &tm);
        entries.push_back({std::move(message.name), buffer, message.size});
    }
    return entries;
}

sys::Result<UserlinkSettings> ReadUserlinkFile(const std::string& path) {
    auto content = sys::ReadWholeFile(path);
    if (!content) return content.error();
    UserlinkSettings s;
    std::string key;
    std::string value;
    // Only the first letter decides, in either case, so "n", "No" and "NO" mean the same.
    auto first = [&](char letter) { return !value.empty() && sys::Upper(value[0]) == letter; };
    for (const auto& line : SplitLines(*content)) {
        if (!Usable(line, false, key, value)) continue;
        // Each switch reacts to one letter only: this one and KeepCopy can be turned off, the two
        // forwarding ones turned on. Other values leave the default, and a later line cannot
        // reverse an earlier one.
        if (sys::EqualsNoCase(key, "NetNotify") && first('N')) s.netNotify = false;
        if (sys::EqualsNoCase(key, "KeepCopy") && first('N')) s.keepCopy = false;
        if (sys::EqualsNoCase(key, "ForwardOn") && first('Y')) s.forwardOn = true;
        // The last ForwardTo line with a value wins; Usable skips empty ones.
        if (sys::EqualsNoCase(key, "ForwardTo")) s.forwardTo = value;
        if (sys::EqualsNoCase(key, "ForwardAttached") && first('Y')) s.forwardAttached = true;
    }
    return s;
}

std::string FormatUserlinkFile(const UserlinkSettings& s) {
    auto yes = [](bool on) { return on ? "YES" : "NO"; };
    std::string address = s.forwardTo;
    // A line break inside the address would start a new line in the file, which the reader could
    // take for another setting.
    address.erase(std::remove_if(address.begin(), address.end(),
                                 [](char c) { return c == '\r' || c == '\n'; }),
                  address.end());
    // The keys match those ReadUserlinkFile looks for, and SplitLines drops the CR again. An empty
    // address is written as "ForwardTo=", which reading skips, so the default stays.
    return std::string("NetNotify=") + yes(s.netNotify) + "\r\nKeepCopy=" + yes(s.keepCopy) +
           "\r\nForwardOn=" + yes(s.forwardOn) + "\r\nForwardTo=" + address +
           "\r\nForwardAttached=" + yes(s.forwardAttached) + "\r\n";
}

sys::Status WriteUserlinkFile(const std::string& path, const UserlinkSettings& s) {
    // The file is written from the settings alone, so comments and other keys of an existing file
    // are not carried over.
    return sys::WriteFileAtomically(path, FormatUserlinkFile(s));
}

}  // namespace veltrane::cardell
