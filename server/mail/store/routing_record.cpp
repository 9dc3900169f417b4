// The routing record of a spool message: its format and its file.
#include "server/mail/store/routing_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "common/record_text.h"
#include "platform/sys/ascii.h"
#include "platform/sys/file.h"
#include "platform/sys/folder.h"
#include "platform/sys/path.h"
#include "platform/sys/thread.h"
#include "server/engine/base/log.h"
#include "server/mail/store/message_files.h"
#include "server/mail/store/message_save.h"

namespace veltrane::mail {

namespace {

// The first line of a record is compared whole with these four, so "Pending" is not taken for the
// start of "Pending pick-up".
constexpr std::string_view kServedLine = "Served";
constexpr std::string_view kPendingLine = "Pending";
constexpr std::string_view kPendingPickupLine = "Pending pick-up";
constexpr std::string_view kPickedUpLine = "Picked up";
// Each prefix ends in its blank, and the value starts right after it. Listed addresses need no
// prefix: their lines start with "<", which none of these do.
constexpr std::string_view kServingPrefix = "Serving ";
constexpr std::string_view kCopyPrefix = "Copy ";
constexpr std::string_view kTakenPrefix = "Taken ";
constexpr std::string_view kAppendedPrefix = "Appended ";
// The unfinished new record beside its message: "<n>.RTE.~" and a suffix.
constexpr std::string_view kTempMark = ".~";

// Callers pass either the message's name or, in SettleRoutingRecords, the name of the record
// itself; both must lead to the same file.
std::string RecordName(std::string_view messageName) {
    return CompanionPath(messageName, Companion::kRoutingRecord);
}

// "<user@domain>" and the line end, the address escaped.
std::string AddressLine(std::string_view address) {
    return "<" + common::EscapeRecordField(address) + ">\r\n";
}

// "<from> <to> <path>".
std::optional<RoutingRecord::Appended> ParseAppended(std::string_view text) {
    // Cuts two numbers off the front and takes all the rest as the path, which may therefore hold
    // blanks: "120 480 /u/a b.upd" gives from 120, to 480 and the path "/u/a b.upd".
    RoutingRecord::Appended appended;
    long long* offsets[2] = {&appended.from, &appended.to};
    for (long long* offset : offsets) {
        const std::size_t blank = text.find(' ');
        // At most 18 digits are let through: any such number fits a long long, so std::stoll below
        // cannot throw on a damaged record.
        if (blank == 0 || blank == std::string_view::npos || blank > 18) return std::nullopt;
        const std::string_view digits = text.substr(0, blank);
        if (digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
        *offset = std::stoll(std::string(digits));
        text.remove_prefix(blank + 1);
    }
    // Equal offsets pass as an empty stretch; only an end before the start is refused.
    if (text.empty() || appended.to < appended.from) return std::nullopt;
    appended.path = common::UnescapeRecordField(text);
    return appended;
}

// -1 stands for a file that cannot be examined. Parsed offsets are never negative, so in
// CommitMade such a file counts as not appended to.
long long FileSizeAt(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// Whether the commit's copies were let go, or, when it has none, its
// lines appended whole.
bool CommitMade(const RoutingRecord::Commit& commit) {
    // With from 120 and to 480, a size of 480 or 900 means the lines went in whole, while 300
    // means the append was cut short. A commit that has copies is judged by them alone, even when
    // it also appended lines.
    if (commit.copies.empty() && commit.appended)
        return FileSizeAt(commit.appended->path) >= commit.appended->to;
    return SavesLetGo(commit.copies);
}

}  // namespace

bool RoutingRecord::Lists(std::string_view address) const {
    return std::any_of(addresses.begin(), addresses.end(), [&](const std::string& listed) {
        return sys::EqualsNoCase(listed, address);
    });
}

// Keeps the list free of empty entries and of addresses differing only in case; the spelling added
// first stays.
void RoutingRecord::Add(std::string_view address) {
    if (!address.empty() && !Lists(address)) addresses.emplace_back(address);
}

void RoutingRecord::Remove(std::string_view address) {
    std::erase_if(addresses,
                  [&](const std::string& listed) { return sys::EqualsNoCase(listed, address); });
}

// Line order carries meaning: ParseRoutingRecord attaches Copy and Appended lines to the latest
// commit, so these must follow the Serving lines they belong to.
std::string FormatRoutingRecord(const RoutingRecord& record) {
    // Served is the fallback for a kind not tested below. The pickup flag reaches the text only
    // for a pending record.
    std::string_view kind = kServedLine;
    if (record.kind == RoutingRecord::Kind::kPending)
        kind = record.pickup ? kPendingPickupLine : kPendingLine;
    if (record.kind == RoutingRecord::Kind::kPickedUp) kind = kPickedUpLine;
    std::string text(kind);
    text += "\r\n";
    for (const auto& address : record.addresses) text += AddressLine(address);
    // Each commit: its addresses, then its copies.
    for (const auto& commit : record.commits) {
        // The names come before the copies because the parser takes a Serving line after a Copy
        // line as the start of another commit.
        for (const auto& address : commit.addresses)
            text += std::string(kServingPrefix) + AddressLine(address);
        for (const auto& path : commit.copies)
            text += std::string(kCopyPrefix) + common::EscapeRecordField(path) + "\r\n";
        if (commit.appended)
            text += std::string(kAppendedPrefix) + std::to_string(commit.appended->from) + " " +
                    std::to_string(commit.appended->to) + " " +
                    common::EscapeRecordField(commit.appended->path) + "\r\n";
    }
    // Left out when empty, since the parser refuses a Taken line without a value.
    if (!record.taken.empty())
        text += std::string(kTakenPrefix) + common::EscapeRecordField(record.taken) + "\r\n";
    return text;
}

// Strict by intent of its result: one line that fits no form refuses the whole text, so a caller
// never acts on half a record.
std::optional<RoutingRecord> ParseRoutingRecord(std::string_view text) {
    RoutingRecord record;
    bool first = true;
    while (!text.empty()) {
        // The line end proves a line whole: "Pending\r\n<a@x>" without a final line end is
        // refused, because the address may have lost its tail.
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos) return std::nullopt;  // cut short
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (first) {
            first = false;
            if (line == kServedLine) {
                record.kind = RoutingRecord::Kind::kServed;
            } else if (line == kPendingLine || line == kPendingPickupLine) {
                record.kind = RoutingRecord::Kind::kPending;
                record.pickup = line == kPendingPickupLine;
            } else if (line == kPickedUpLine) {
                record.kind = RoutingRecord::Kind::kPickedUp;
            } else {
                return std::nullopt;
            }
            continue;
        }
        // A bare "Copy " falls through to the address test below and is refused there, as it does
        // not start with "<". A copy before any Serving line has no commit to belong to and is
        // refused too.
        if (line.starts_with(kCopyPrefix) && line.size() > kCopyPrefix.size()) {
            if (record.commits.empty()) return std::nullopt;
            record.commits.back().copies.push_back(
                common::UnescapeRecordField(line.substr(kCopyPrefix.size())));
            continue;
        }
        if (line.starts_with(kAppendedPrefix)) {
            // One file per commit, as its writer makes it.
            if (record.commits.empty() || record.commits.back().appended) return std::nullopt;
            auto appended = ParseAppended(line.substr(kAppendedPrefix.size()));
            if (!appended) return std::nullopt;
            record.commits.back().appended = std::move(*appended);
            continue;
        }
        if (line.starts_with(kTakenPrefix)) {
            // One file taken, as its writer makes it.
            if (!record.taken.empty() || line.size() == kTakenPrefix.size()) return std::nullopt;
            record.taken = common::UnescapeRecordField(line.substr(kTakenPrefix.size()));
            continue;
        }
        // Once the prefix is off, a Serving line obeys the same address rules as a listed one:
        // brackets around at least one character, and an "@" after unescaping.
        const bool serving = line.starts_with(kServingPrefix);
        if (serving) line.remove_prefix(kServingPrefix.size());
        if (line.size() < 3 || line.front() != '<' || line.back() != '>') return std::nullopt;
        const std::string address = common::UnescapeRecordField(line.substr(1, line.size() - 2));
        if (address.find('@') == std::string::npos) return std::nullopt;
        // Serving a, Serving b, Copy p1, Serving c, Copy p2 gives two commits: a and b with p1,
        // then c with p2.
        if (serving) {
            // A name after a copy begins the next commit.
            if (record.commits.empty() || !record.commits.back().copies.empty())
                record.commits.emplace_back();
            record.commits.back().addresses.emplace_back(address);
        } else {
            record.Add(address);
        }
    }
    // Still set only when the text was empty; a record needs at least its kind line.
    if (first) return std::nullopt;
    return record;
}

// The caller's record is assigned only on kRead and is left untouched otherwise. The reason goes
// to why, which may be null.
RecordState ReadRoutingRecord(const sys::Folder& folder, std::string_view messageName,
                              const RecordReach& reach, RoutingRecord& record, std::string* why) {
    const std::string name = RecordName(messageName);
    const auto refuse = [&](std::string reason) {
        if (why) *why = std::move(reason);
        return RecordState::kUnreadable;
    };
    auto text = folder.Read(name);
    // A failed read alone does not mean there is no record: one that exists but cannot be read
    // must not pass for absent, or its settled deliveries would be ignored unnoticed.
    if (!text.ok())
        return folder.Exists(name) ? refuse("it cannot be opened") : RecordState::kAbsent;
    auto parsed = ParseRoutingRecord(*text);
    if (!parsed) return refuse("it is no routing record");
    // Checked before the record is handed out, because settling it cuts the file of an Appended
    // line and removes the file of a Taken line.
    if (auto beyond = RecordOutOfReach(*parsed, reach)) return refuse(*beyond);
    record = std::move(*parsed);
    return RecordState::kRead;
}

bool ReplaceRoutingRecord(const sys::Folder& folder, std::string_view messageName,
                          const RoutingRecord& record) {
    return folder.WriteAtomically(RecordName(messageName), FormatRoutingRecord(record)).ok();
}

// A record already gone counts as removed, so the call can be repeated.
bool RemoveRoutingRecord(const sys::Folder& folder, std::string_view messageName) {
    const sys::Status removed = folder.Remove(RecordName(messageName));
    return removed.ok() || removed.error().code == ENOENT;
}

// Must come before the copies are let go. Without the Serving lines on disk, a stop after that
// commit would leave nothing to tell which addresses were served. The caller must go on to the
// folder flush, as success here does not yet mean the record is durable.
bool WriteRoutingRecordAhead(const sys::Folder& folder, std::string_view messageName,
                             const RoutingRecord& record) {
    // The copies' commit flushes a folder next: where the journal keeps its
    // order, that one commit carries the record's data and its new name
    // before the marks the copies lose, so the record costs no flush here.
    return folder
        .WriteAtomically(RecordName(messageName), FormatRoutingRecord(record),
                         sys::Folder::Durability::kWithNextFolderFlush)
        .ok();
}

// Cuts the lines of a commit that did not happen from their file, while
// nothing stands behind them there (a later writer's lines are never cut).
void TakeBackAppended(const RoutingRecord::Appended& appended) {
    sys::UniqueFd file(sys::OpenDataFile(appended.path, O_WRONLY));
    struct stat st {};
    if (!file.valid() || ::fstat(file.get(), &st) != 0) return;
    const long long size = static_cast<long long>(st.st_size);
    // For from 120 and to 480, a size of 120 or less means nothing of the commit is in the file.
    if (size <= appended.from) return;
    // SettleCommit comes here with a size at or past the end only for a commit that also has
    // copies; without copies such a size counts as made. In the example 300 or 480 is cut back to
    // 120, while 900 stays.
    if (size > appended.to) {
        engine::LogEvent(engine::kLogNone, "Lines of an unfinished change stay in " +
                                               appended.path + ": other lines follow them");
        return;
    }
    if (::ftruncate(file.get(), static_cast<off_t>(appended.from)) != 0 ||
        !sys::FlushFile(file.get()).ok())
        engine::LogEvent(engine::kLogNone,
                         "Lines of an unfinished change could not be taken back from " +
                             appended.path);
}

// Changes the record in memory only; on true the caller has to write it back. Addresses of a made
// commit leave the list, those of an unmade one stay on it and are still to be served: with a, b
// and c listed and only the commit for a made, b and c remain.
bool SettleCommit(RoutingRecord& record) {
    if (record.commits.empty()) return false;
    for (const auto& commit : record.commits) {
        if (CommitMade(commit)) {
            for (const auto& address : commit.addresses) record.Remove(address);
        } else if (commit.appended) {
            TakeBackAppended(*commit.appended);
        }
    }
    // A judged commit must not be judged again: after its lines were cut, later writers may grow
    // the file past the old end, and the commit would then look made.
    record.commits.clear();
    return true;
}

// Device, inode, size, modification time in nanoseconds, then the path, as in "2 31 512 5000000007
// /in/a b.txt" for a time of 5 seconds and 7 nanoseconds. The path stands last because it may hold
// blanks. The result is empty when the file cannot be examined.
std::string TakenFileIdentity(int fd, const std::string& path) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return {};
    return std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + " " +
           std::to_string(st.st_size) + " " +
           std::to_string(static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL +
                          st.st_mtim.tv_nsec) +
           " " + path;
}

namespace {

// Whether the path names a file of the folder at another path (or, with
// below, of a folder under it), as the paths lead to them: links on the way
// followed, as a pass opens its folders.
bool InFolder(const std::string& path, const std::string& folder, bool below = false) {
    if (path.empty() || path.front() != '/' || folder.empty() ||
        !sys::Folder::IsPlainName(sys::FileNameOf(path)))
        return false;
    char own[PATH_MAX];
    char other[PATH_MAX];
    // The file's folder is resolved, not the file, so the file itself may be missing. A folder
    // that does not exist cannot be resolved, and the answer is then false.
    if (!::realpath(std::string(sys::FolderOf(path)).c_str(), own) ||
        !::realpath(folder.c_str(), other))
        return false;
    const std::string_view ownPath(own);
    const std::string_view otherPath(other);
    if (ownPath == otherPath) return true;
    // The character after the prefix must be a separator: "/srv/users2" starts with "/srv/users"
    // but does not lie below it. The root already ends in its separator and needs no such test.
    return below && ownPath.size() > otherPath.size() && ownPath.starts_with(otherPath) &&
           (otherPath == "/" || ownPath[otherPath.size()] == '/');
}

// The path of a Taken line's identity: what follows its four numbers.
std::optional<std::string> TakenPath(const std::string& taken) {
    std::size_t at = 0;
    for (int field = 0; field < 4; ++field) {
        const std::size_t blank = taken.find(' ', at);
        // Each field must be digits right up to its blank; an empty field or any other character
        // refuses the line.
        if (blank == std::string::npos || blank == at ||
            taken.find_first_not_of("0123456789", at) != blank)
            return std::nullopt;
        at = blank + 1;
    }
    return taken.substr(at);
}

// Removes the pick-up file a record names when it is still the very file
// that was taken (a user may have put another under its name since). The
// record is within reach: the file is one of a pick-up folder.
void RemoveTakenFile(const std::string& taken) {
    const std::optional<std::string> path = TakenPath(taken);
    if (!path) return;
    auto folder = sys::Folder::Open(sys::FolderOf(*path));
    if (!folder.ok()) return;
    const std::string name(sys::FileNameOf(*path));
    // The entry is examined through the open file and removed through the same folder object, so
    // both steps use the one folder opened above.
    auto opened = folder->OpenEntry(name, O_RDONLY);
    // The identity is built anew and compared as a whole text: a file rewritten from 512 to 600
    // bytes, or replaced under the same name, no longer matches and stays.
    if (!opened.ok() || TakenFileIdentity(opened->get(), *path) != taken) return;
    if (folder->Remove(name).ok())
        engine::LogEvent(engine::kLogLimited, "Removed " + *path + ", taken into the spool before");
}

}  // namespace

RecordReach RoutingRecordReach(const MailContext& context) {
    RecordReach reach;
    reach.usersFolder = context.Folder(engine::kUsersDir);
    for (const auto& scan : context.state.scanFolders.Snapshot()) {
        auto pattern = sys::NormalizePath(scan.searchPattern);
        // Entries with a server name, and patterns that cannot be normalized, add no folder; a
        // pick-up file there is out of reach.
        if (scan.serverName.empty() && pattern.ok())
            reach.pickupFolders.emplace_back(sys::FolderOf(*pattern));
    }
    return reach;
}

// An empty result is the good case; a text gives the reason the record is refused.
std::optional<std::string> RecordOutOfReach(const RoutingRecord& record, const RecordReach& reach) {
    for (const auto& commit : record.commits) {
        if (!commit.appended) continue;
        const std::string& path = commit.appended->path;
        const std::string_view name = sys::FileNameOf(path);
        // The name must have something before the extension: "a.upd" passes, ".upd" alone does
        // not. Letter case does not matter, and the file may lie at any depth below the users
        // folder.
        if (name.size() <= 4 || !sys::EqualsNoCase(name.substr(name.size() - 4), ".upd") ||
            !InFolder(path, reach.usersFolder, true))
            return "its Appended line names no .upd file of the users folder: " +
                   common::EscapeRecordField(path);
    }
    if (record.taken.empty()) return std::nullopt;
    const std::optional<std::string> taken = TakenPath(record.taken);
    // Unlike the users folder, a pick-up folder counts only itself, not the folders under it.
    if (taken && std::any_of(reach.pickupFolders.begin(), reach.pickupFolders.end(),
                             [&](const std::string& folder) { return InFolder(*taken, folder); }))
        return std::nullopt;
    return "its Taken line names no file of a pick-up folder: " +
           common::EscapeRecordField(taken ? *taken : record.taken);
}

// Returns how many records were rewritten, or found without their message and dropped. A spool
// folder that cannot be opened or listed gives 0, the same as nothing to do.
int SettleRoutingRecords(const std::string& spoolFolder, const RecordReach& reach) {
    auto folder = sys::Folder::Open(spoolFolder);
    if (!folder.ok()) return 0;
    // The closing star also brings in the unfinished records, whose names go on after the
    // extension; the loop sorts these out first and then tests the extension exactly.
    auto found = folder->List("*." + std::string(ExtensionOf(Companion::kRoutingRecord)) + "*");
    if (!found.ok()) return 0;
    int changed = 0;
    for (const auto& file : *found) {
        const std::size_t temp = file.name.find(kTempMark);
        if (temp != std::string::npos) {
            // A record cut short before its rename; the one it was to replace stands.
            if (HasExtensionOf(file.name.substr(0, temp), Companion::kRoutingRecord))
                (void)folder->Remove(file.name);
            continue;
        }
        if (!HasExtensionOf(file.name, Companion::kRoutingRecord)) continue;
        const std::string message = CompanionPath(file.name, Companion::kMessage);
        if (!folder->Exists(message)) {
            // Left by a stop between the removal of a routed message and its record's.
            (void)folder->Remove(file.name);
            ++changed;
            continue;
        }
        // A message cut short has its record removed with it by the recovery.
        if (folder->Exists(CompanionPath(file.name, Companion::kReceivingMark))) continue;
        RoutingRecord record;
        std::string why;
        if (ReadRoutingRecord(*folder, file.name, reach, record, &why) != RecordState::kRead) {
            // Kept as it stands for whoever looks into it; nothing it names is
            // touched.
            const std::string path = sys::JoinPath(folder->path(), file.name);
            engine::LogEvent(engine::kLogNone, "The routing record " + path +
                                                   " is kept unread: its message is routed whole");
            engine::LogEvent(engine::kLogNone, "The routing record " + path + ": " + why);
            continue;
        }
        bool settled = SettleCommit(record);
        // The pick-up file goes before the Taken line does. After a stop in between, the next run
        // finds no such file and merely clears the line; the other way round, the file would stay
        // with nothing left to say it was taken.
        if (!record.taken.empty()) {
            RemoveTakenFile(record.taken);
            record.taken.clear();
            settled = true;
        }
        // Counted only once written. If the write fails, the old record keeps its commits and its
        // Taken line for the next run to settle.
        if (settled && ReplaceRoutingRecord(*folder, file.name, record)) ++changed;
        sys::YieldThread();
    }
    return changed;
}

}  // namespace veltrane::mail
