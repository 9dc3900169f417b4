// The store's recovery at start, the expiry of safe copies and the copy into
// the bad-message folder.
#include "server/mail/store/store_upkeep.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "common/mailbox_door.h"
#include "platform/sys/ascii.h"
#include "platform/sys/file.h"
#include "platform/sys/folder.h"
#include "platform/sys/path.h"
#include "platform/sys/thread.h"
#include "server/engine/base/log.h"
#include "server/mail/store/file_copy.h"
#include "server/mail/store/message_files.h"
#include "server/mail/store/message_save.h"

namespace veltrane::mail {

using engine::LogEvent;

namespace {

// How long a configuration rewrite may stand half done before it counts as
// killed: the console writes there whether the server runs or starts.
constexpr std::int64_t kConsoleWriteSeconds = 60;

// A folder's files grouped by message: the name before the extension, in
// upper case, with the files of that name as they are on disk.
using MessageFiles = std::map<std::string, std::vector<sys::FoundFile>>;

// The temporary files of whole-file rewrites a kill cut short (a retry
// record, a routing record) are set apart: they belong to no message.
// The records of batches a crash cut short are set apart as well, by their
// paths (path is the folder's, with its separator).
MessageFiles ReadMessageFiles(const sys::Folder& folder, const std::string& path,
                              std::vector<std::string>& temporaries,
                              std::vector<std::string>& batchRecords) {
    MessageFiles messages;
    auto found = folder.List("*");
    if (!found.ok()) return messages;
    for (auto& file : *found) {
        // A name that is no plain entry name was never made by the store.
        if (!sys::Folder::IsPlainName(file.name)) continue;
        if (sys::IsAtomicWriteTemporary(file.name)) {
            temporaries.push_back(std::move(file.name));
            continue;
        }
        if (HasExtensionOf(file.name, Companion::kBatchRecord)) {
            batchRecords.push_back(path + file.name);
            continue;
        }
        const std::size_t dot = file.name.rfind('.');
        if (dot == std::string::npos || dot == 0) continue;
        messages[sys::Upper(std::string_view(file.name).substr(0, dot))].push_back(std::move(file));
    }
    return messages;
}

const sys::FoundFile* FileOf(const std::vector<sys::FoundFile>& files, Companion kind) {
    const auto it = std::find_if(files.begin(), files.end(), [kind](const sys::FoundFile& file) {
        return HasExtensionOf(file.name, kind);
    });
    return it == files.end() ? nullptr : &*it;
}

// Removes a message with everything beside it (common::RemoveMessageWithCompanions).
void RemoveMessageFiles(const sys::Folder& folder, const std::vector<sys::FoundFile>& files) {
    std::vector<std::string> names;
    names.reserve(files.size());
    for (const auto& file : files) names.push_back(file.name);
    common::RemoveMessageWithCompanions(folder, names);
}

// The log lines of a folder kind: each names the message removed.
struct RecoveryLines {
    const char* remnant;  // by its path
    const char* empty;
    bool emptyByName;  // else by its path
};
constexpr RecoveryLines kOutboxLines{"Removed unacknowledged inbound message %s",
                                     "Removed empty message file %s", false};
constexpr RecoveryLines kQueueLines{"Removed incomplete message %s",
                                    "Removed empty message file %s", false};
constexpr RecoveryLines kMailboxLines{"Removed incomplete mailbox message %s",
                                      "Removing empty message file (%s)", true};

// Removes the temporary files of interrupted rewrites named (by their names
// in dir, whose path folder is, with its separator); true when one went.
bool RemoveTemporaries(const sys::Folder& dir, const std::string& folder,
                       const std::vector<std::string>& names) {
    bool removed = false;
    for (const auto& name : names) {
        if (!dir.Remove(name).ok()) continue;
        engine::LogEventFormat(engine::kLogDiagnostic,
                               "Removed the temporary file %s of an interrupted write",
                               folder + name);
        removed = true;
    }
    return removed;
}

struct FolderRecovery {
    const sys::Folder& dir;
    const std::string& folder;  // its path, with its separator
    const RecoveryLines& lines;
    const BackToFilter& backToFilter;
    std::vector<std::string>& batchRecords;  // found here, taken back once every folder is done
    int removed = 0;
    bool changed = false;

    void Run() {
        std::vector<std::string> temporaries;
        for (const auto& [stem, files] : ReadMessageFiles(dir, folder, temporaries, batchRecords)) {
            Recover(files);
            sys::YieldThread();
        }
        // No writer runs yet: each is what a rewrite killed before its
        // rename left, and the file it was to replace is as it was.
        changed = RemoveTemporaries(dir, folder, temporaries) || changed;
        if (changed) (void)dir.Flush();
    }

    void Recover(const std::vector<sys::FoundFile>& files) {
        const sys::FoundFile* message = FileOf(files, Companion::kMessage);
        const sys::FoundFile* lock = FileOf(files, Companion::kLock);
        const sys::FoundFile* held = FileOf(files, Companion::kHeldForFilter);
        const std::string messagePath =
            folder +
            (message ? message->name : CompanionPath(files.front().name, Companion::kMessage));
        if (FileOf(files, Companion::kReceivingMark)) {
            RemoveMessageFiles(dir, files);
            engine::LogEventFormat(engine::kLogLimited, lines.remnant, messagePath);
            ++removed;
            changed = true;
            return;
        }
        if (held && message) {
            // Committed whole and held for the filter: it goes back to the
            // filter still held, never on unfiltered.
            if (!lock)
                (void)WriteCompanionFile(CompanionPath(messagePath, Companion::kLock),
                                         kLockContent);
            const std::string rule = common::HeldRule(dir, held->name);
            if (backToFilter) backToFilter(messagePath, rule);
            return;
        }
        // A held mark whose message has gone was left by a stop between the
        // two removals; a lock without its message guards nothing.
        if (held) (void)dir.Remove(held->name);
        if (message && message->size == 0 && !FileOf(files, Companion::kRemoteList) &&
            !FileOf(files, Companion::kRemoteDomainList)) {
            // Made, but a crash came before anything was written to it.
            RemoveMessageFiles(dir, files);
            engine::LogEventFormat(engine::kLogLimited, lines.empty,
                                   lines.emptyByName ? message->name : messagePath);
            ++removed;
            changed = true;
            return;
        }
        if (lock) {
            // No thread runs yet: every lock belongs to a run that has ended.
            (void)dir.Remove(lock->name);
            engine::LogEventFormat(engine::kLogDiagnostic, "Removed stale lock of %s", messagePath);
        }
    }
};

int RecoverFolder(const std::string& folder, const RecoveryLines& lines,
                  const BackToFilter& backToFilter, std::vector<std::string>& batchRecords) {
    auto dir = sys::Folder::Open(folder);
    if (!dir.ok()) return 0;
    FolderRecovery recovery{*dir, folder, lines, backToFilter, batchRecords};
    recovery.Run();
    return recovery.removed;
}

// Logs what the mailbox transaction's recovery did in a mailbox.
// The move records kept unread that were logged since the start: the sweep
// finds them again every pass, and one line each is enough.
struct RefusedMovesLogged {
    std::mutex lock;
    std::set<std::string> lines;
};
RefusedMovesLogged& RefusedMoves() {
    static RefusedMovesLogged logged;
    return logged;
}

void LogMailboxRecovery(const std::string& folder, const common::MailboxRecovery& done) {
    for (const auto& refused : done.refusedMoves) {
        RefusedMovesLogged& logged = RefusedMoves();
        std::lock_guard guard(logged.lock);
        if (logged.lines.insert(refused).second) LogEvent(engine::kLogNone, refused);
    }
    if (done.removed > 0)
        engine::LogEventNumberText(engine::kLogLimited, "Removed %d incomplete mailbox messages in %s",
                                   done.removed, folder);
    if (done.movesFinished > 0)
        engine::LogEventNumberText(engine::kLogLimited, "Finished %d interrupted message moves into %s",
                                   done.movesFinished, folder);
    if (done.released > 0)
        engine::LogEventNumberText(engine::kLogDiagnostic, "Removed %d stale locks in %s",
                                   done.released, folder);
    if (done.marksRemoved > 0)
        engine::LogEventNumberText(engine::kLogDiagnostic,
                                   "Removed %d read marks whose messages are gone in %s",
                                   done.marksRemoved, folder);
    if (done.temporariesRemoved > 0)
        engine::LogEventNumberText(engine::kLogDiagnostic,
                                   "Removed %d temporary files of interrupted writes in %s",
                                   done.temporariesRemoved, folder);
}

// A mailbox at start: the one recovery of a mailbox, which the sweep runs
// too; at start it also hands held messages back to the filter, removes
// every temporary of an interrupted rewrite and finds the batch records. The
// sources pending moves still name keep their locks.
int RecoverMailboxFolder(const std::string& folder, const std::string& base,
                         const BackToFilter& backToFilter, std::vector<std::string>& batchRecords,
                         const std::vector<std::string>& pendingSources) {
    auto door = common::MailboxDoor::Open(folder, base);
    if (!door.ok()) return 0;
    common::MailboxRecoveryOptions options;
    options.temporaryAgeSeconds = 0;
    options.skipSources = pendingSources;
    options.heldForFilter = [&](const std::string& name, const std::string& rule) {
        if (backToFilter) backToFilter(folder + name, rule);
    };
    options.everyTemporary = true;
    options.emptyAlone = true;
    std::vector<std::string> records;
    options.batchRecords = &records;
    const common::MailboxRecovery done = common::RecoverMailbox(*door, options);
    for (const auto& record : records) batchRecords.push_back(folder + record);
    for (const auto& name : done.removedNames) {
        const bool empty = std::find(done.emptyNames.begin(), done.emptyNames.end(), name) !=
                           done.emptyNames.end();
        if (empty)
            engine::LogEventFormat(engine::kLogLimited, kMailboxLines.empty, name);
        else
            engine::LogEventFormat(engine::kLogLimited, kMailboxLines.remnant, folder + name);
    }
    for (const auto& name : done.releasedNames)
        engine::LogEventFormat(engine::kLogDiagnostic, "Removed stale lock of %s", folder + name);
    LogMailboxRecovery(folder, done);
    return done.removed;
}

// The subfolders of a folder, each with its separator; "." names are left out.
std::vector<std::string> Subfolders(const std::string& folder) {
    std::vector<std::string> found;
    auto folders = sys::FindFolders(folder + "*");
    if (!folders.ok()) return found;
    for (const auto& entry : *folders)
        if (entry.name[0] != '.' && sys::Folder::IsPlainName(entry.name))
            found.push_back(folder + entry.name + "/");
    return found;
}

// A folder outside the store that is rewritten whole (the collector's UID
// records, the configuration): the temporary files its rewrites left when
// killed before their rename. A temporary younger than minimumAge seconds
// stays, for a folder another program (the console) may be writing in at
// this moment; it is a rename away from done.
void RecoverRewrittenFolder(const std::string& folder, std::int64_t now,
                            std::int64_t minimumAge) {
    auto dir = sys::Folder::Open(folder);
    if (!dir.ok()) return;
    auto found = dir->List("*");
    if (!found.ok()) return;
    std::vector<std::string> temporaries;
    for (const auto& file : *found)
        if (sys::Folder::IsPlainName(file.name) && sys::IsAtomicWriteTemporary(file.name) &&
            (minimumAge == 0 || file.modified <= now - minimumAge))
            temporaries.push_back(file.name);
    if (RemoveTemporaries(*dir, folder, temporaries)) (void)dir->Flush();
}

// Eight digits of the message name rule (base 32, "0"-"9" and "a"-"v").
bool IsMessageStem(std::string_view stem) {
    return stem.size() == 8 && std::all_of(stem.begin(), stem.end(), [](char c) {
               const char lower = sys::Lower(c);
               return (lower >= '0' && lower <= '9') || (lower >= 'a' && lower <= 'v');
           });
}

// Whether the filter's held mark of the message the witness names (its
// content) stands and names the witness (path): the message goes back to
// the filter, whose repeated run reads the witness.
bool WitnessNamed(const sys::Folder& work, const std::string& witnessName,
                  const std::string& witnessPath) {
    auto message = work.Read(witnessName);
    if (!message.ok() || message->empty()) return false;
    const std::string mark = CompanionPath(*message, Companion::kHeldForFilter);
    auto folder = sys::Folder::Open(sys::FolderOf(mark));
    auto content = folder ? folder->Read(sys::FileNameOf(mark))
                          : sys::Result<std::string>(folder.error());
    if (!content.ok()) return false;
    const std::size_t line = content->find_first_of("\r\n");
    if (line == std::string::npos) return false;
    const std::size_t start = content->find_first_not_of("\r\n", line);
    if (start == std::string::npos) return false;
    const std::string named = content->substr(start, content->find_first_of("\r\n", start) - start);
    return sys::EqualsNoCase(named, witnessPath);
}

// The filter's work folder holds the witnesses of its runs (a message file
// under a lock and a receiving mark, committed with the run's messages).
// One still marked was taken back with them; one committed matters only
// while the held mark of its message names it. Any other is left over from
// a run killed before its held mark named it, or after the run had ended.
// Start-up only: a run in progress owns its witness. Files of other names
// or kinds are never touched.
void RecoverWorkFolder(const std::string& folder, std::int64_t now) {
    RecoverRewrittenFolder(folder, now, 0);
    auto dir = sys::Folder::Open(folder);
    if (!dir.ok()) return;
    std::vector<std::string> temporaries;
    std::vector<std::string> records;
    bool changed = false;
    for (const auto& [stem, all] : ReadMessageFiles(*dir, folder, temporaries, records)) {
        if (!IsMessageStem(stem)) continue;
        std::vector<sys::FoundFile> files;
        for (const auto& file : all)
            for (const Companion kind :
                 {Companion::kMessage, Companion::kLock, Companion::kReceivingMark})
                if (HasExtensionOf(file.name, kind)) files.push_back(file);
        if (files.empty()) continue;
        const sys::FoundFile* message = FileOf(files, Companion::kMessage);
        if (message && !FileOf(files, Companion::kReceivingMark) &&
            WitnessNamed(*dir, message->name, folder + message->name))
            continue;
        RemoveMessageFiles(*dir, files);
        engine::LogEventFormat(engine::kLogDiagnostic, "Removed the filter's witness %s",
                               folder + (message ? message->name : files.front().name));
        changed = true;
    }
    if (changed) (void)dir->Flush();
}

// The mailboxes, and the moves their records name, finished (or undone)
// before anything else of a pass over them: a source whose move is finished
// goes with its lock, one whose move is undone is let go in the same pass,
// and no lock of a source a move record still names is let go before that
// move is finished, so that no other move takes the source meanwhile and
// makes the message twice.
struct MovesFirst {
    std::vector<common::MailboxDoor> doors;
    std::vector<std::size_t> moving;  // the mailboxes holding move records
    std::int64_t temporaryAgeSeconds;
    int recovered = 0;

    MovesFirst(MailContext& context, std::int64_t temporaryAge)
        : temporaryAgeSeconds(temporaryAge) {
        for (const auto& mailbox : Subfolders(WithSeparator(context.Folder(engine::kUsersDir)))) {
            auto door = common::MailboxDoor::Open(mailbox, context.Folder(engine::kBaseDir));
            if (!door.ok()) continue;
            if (!common::PendingMoveSources(*door).empty()) moving.push_back(doors.size());
            doors.push_back(std::move(*door));
        }
    }

    std::vector<std::string> Pending() const {
        std::vector<std::string> sources;
        for (const std::size_t i : moving)
            for (auto& source : common::PendingMoveSources(doors[i]))
                sources.push_back(std::move(source));
        return sources;
    }

    void Recover(const common::MailboxDoor& door, const std::vector<std::string>& skip) {
        const common::MailboxRecovery done = common::RecoverMailbox(door, temporaryAgeSeconds, skip);
        LogMailboxRecovery(door.path(), done);
        recovered += done.removed + done.released + done.movesFinished + done.temporariesRemoved;
        sys::YieldThread();
    }

    // The sources still named once the moves that could be finished are.
    std::vector<std::string> FinishMoves() {
        std::vector<std::string> skip = Pending();
        for (const std::size_t i : moving) Recover(doors[i], skip);
        return moving.empty() ? skip : Pending();
    }
};

}  // namespace

int RecoverStore(MailContext& context, const BackToFilter& backToFilter) {
    // A start trusts only what the disk holds: names learned before it (an
    // engine started again in the same process) may have changed meanwhile.
    ForgetFolderNames();
    {
        RefusedMovesLogged& logged = RefusedMoves();
        std::lock_guard guard(logged.lock);
        logged.lines.clear();
    }
    int removed = 0;
    std::vector<std::string> batches;
    removed += RecoverFolder(WithSeparator(context.Folder(engine::kOutboxDir)), kOutboxLines,
                             backToFilter, batches);
    for (const engine::FolderIndex index : {engine::kSpoolDir, engine::kBadMsgsDir})
        removed +=
            RecoverFolder(WithSeparator(context.Folder(index)), kQueueLines, backToFilter, batches);
    for (const auto& queue : Subfolders(WithSeparator(context.Folder(engine::kBaseDir)) + "ETRN/"))
        removed += RecoverFolder(queue, kQueueLines, backToFilter, batches);
    LogEvent(engine::kLogDiagnostic, "Scanning user directories for incomplete transactions");
    const std::vector<std::string> skip = MovesFirst(context, 0).FinishMoves();
    for (const auto& mailbox : Subfolders(WithSeparator(context.Folder(engine::kUsersDir))))
        removed += RecoverMailboxFolder(mailbox, context.Folder(engine::kBaseDir), backToFilter,
                                        batches, skip);
    // A batch whose record stands was not let go: every save it names goes,
    // wherever it is. No thread has seen them yet.
    for (const auto& record : batches) removed += RollBackBatch(record);
    // Once every held mark and batch is settled: what names the witnesses
    // is as the filter will find it.
    const std::int64_t now = context.clock.Now();
    RecoverWorkFolder(WithSeparator(context.Folder(engine::kWorkDir)), now);
    RecoverRewrittenFolder(WithSeparator(context.Folder(engine::kUidDir)), now, 0);
    RecoverRewrittenFolder(WithSeparator(context.Folder(engine::kConfigDir)), now,
                           kConsoleWriteSeconds);
    return removed;
}

int SweepMailboxes(MailContext& context, std::int64_t temporaryAgeSeconds) {
    MovesFirst mailboxes(context, temporaryAgeSeconds);
    std::vector<std::string> skip = mailboxes.FinishMoves();
    for (const auto& door : mailboxes.doors) {
        if (context.ShuttingDown()) break;
        mailboxes.Recover(door, skip);
    }
    return mailboxes.recovered;
}

void CleanSafeFolder(MailContext& context) {
    const std::string safe = WithSeparator(context.Folder(engine::kSafeDir));
    LogEvent(engine::kLogVerbose, "Scanning safe directory for outdated files");
    LogEvent(engine::kLogDiagnostic, "Using: " + safe);
    const std::int64_t cutoff =
        context.clock.Now() - static_cast<std::int64_t>(context.state.safeFileTTL.load()) * 86400;

    auto folder = sys::Folder::Open(safe);
    auto found = folder ? folder->List(CompanionPattern("", Companion::kMessage))
                        : sys::Result<std::vector<sys::FoundFile>>(folder.error());
    if (!found || found->empty()) {
        LogEvent(engine::kLogVerbose, "No files have expired in safe directory");
    } else {
        for (const sys::FoundFile& file : *found) {
            const std::string path = safe + file.name;
            auto info = folder->Info(file.name);
            if (!info) {
                LogEvent(engine::kLogLimited, "Failed to get file details for " + path);
            } else if (info->created < cutoff) {
                (void)folder->Remove(file.name);
                LogEvent(engine::kLogDiagnostic, "Removed expired safe file " + path);
            }
            sys::YieldThread();
        }
    }
    LogEvent(engine::kLogInformational, "Completed safe directory cleanup");
}

bool CopyToBadMessages(MailContext& context, int messageFd, MessageBatch* batch) {
    (void)::lseek(messageFd, 0, SEEK_SET);
    // Made under a lock, and so marked while it is written: a copy cut short
    // by a crash is a remnant the next start removes, never a file a person
    // takes for the whole message.
    auto bad = MessageSave::InFolder(context, context.Folder(engine::kBadMsgsDir), true);
    const bool whole = bad && CopyFileData(context, bad->fd(), messageFd) >= 0 &&
                       (batch ? batch->Add(std::move(*bad)) : bad->Commit());
    (void)::lseek(messageFd, 0, SEEK_SET);
    return whole;
}

}  // namespace veltrane::mail
