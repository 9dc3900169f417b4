// The outbound scheduler's run: due test, message list, priority order and
// the locked hand-over of each message to its sender thread.
#include "server/mail/smtp_out/smtp_initiator.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/sys/file.h"
#include "platform/sys/folder.h"
#include "platform/sys/path.h"
#include "platform/sys/thread.h"
#include "server/engine/base/log.h"
#include "server/mail/store/message_files.h"

namespace veltrane::mail {

namespace {

using engine::LogEvent;

// The cap counts listed files, including those then skipped as empty or not regular. It applies
// before the sort, so priority orders the files taken in this run; the rest wait for a later one.
constexpr std::size_t kMaxEntriesPerRun = 100;

// The priority in the message's <n>.PRI (four bytes, least significant
// first), when it holds 1 to 5.
std::optional<int> ReadPriority(const sys::Folder& outbox, const std::string& messageName) {
    auto file = outbox.OpenFile(CompanionPath(messageName, Companion::kPriority), O_RDONLY);
    if (!file.ok()) return std::nullopt;
    unsigned char bytes[4];
    // A file shorter than four bytes counts as no priority. SendingDue then passes over the
    // message, while SmtpInitiator gives it the default priority.
    if (::read(file->get(), bytes, 4) != 4) return std::nullopt;
    // The top byte is made unsigned before its shift, as shifting it into the sign bit of an int
    // could overflow. Bytes 2, 0, 0, 0 give 2; four bytes of 255 give -1, which the range test
    // turns away.
    const std::int32_t value =
        static_cast<std::int32_t>(bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) |
                                  (static_cast<std::uint32_t>(bytes[3]) << 24));
    if (value < 1 || value > 5) return std::nullopt;
    return value;
}

struct Entry {
    std::string name;
    // A lower number goes out earlier. The 3 is replaced by the configured default when
    // SmtpInitiator fills the entry.
    int priority = 3;
};

// The status of a listed message that can be one: a regular file under a
// plain name. Anything else (a name holding a separator, a link) is never
// followed out of the Outbox.
std::optional<sys::FileInfo> MessageInfo(const sys::Folder& outbox, const std::string& name) {
    if (!sys::Folder::IsPlainName(name)) return std::nullopt;
    auto info = outbox.Info(name);
    // The file can have gone since the folder was listed, so a failure here drops this one message
    // and the run goes on.
    if (!info) {
        LogEvent(engine::kLogLimited,
                 "Failed to get file details for " + sys::JoinPath(outbox.path(), name));
        return std::nullopt;
    }
    if (!info->is_regular) return std::nullopt;
    return *info;
}

// Whether a run that is not forced has anything to send now.
bool SendingDue(MailContext& context, const sys::Folder& outbox,
                const std::vector<sys::FoundFile>& messages, bool priorityFiles) {
    engine::EngineState& state = context.state;
    const bool limitMode = state.outboundMailSentOnMailboxLimit.load();
    const bool ageMode = state.outboundMailSentOnMailAge.load();
    const std::int64_t now = context.clock.Now();
    int count = 0;
    for (const auto& found : messages) {
        ++count;
        // Each listed message counts, claimed ones too. With maxWaitingMail at 5 the fifth name in
        // the list makes the run due, whatever its age.
        if (limitMode && count >= state.maxWaitingMail.load()) return true;
        const std::string claim = CompanionPath(found.name, Companion::kLock);
        if (ageMode) {
            // A claimed message is already in the hands of a sender run, so its age is no reason
            // to start another.
            if (outbox.Exists(claim)) continue;
            auto info = MessageInfo(outbox, found.name);
            if (!info) continue;
            // The age is given in minutes and widened before the multiplication. With maxMailAge
            // 10, a message created at second 1000 is not yet due at 1600 but is at 1601.
            if (info->created + static_cast<std::int64_t>(state.maxMailAge.load()) * 60 < now)
                return true;
        }
        if (priorityFiles) {
            if (outbox.Exists(claim)) continue;
            auto priority = ReadPriority(outbox, found.name);
            if (!priority) continue;
            // ReadPriority lets through 1 to 5, so the index stays within 0 to 4.
            const auto level = static_cast<std::size_t>(*priority - 1);
            if (!state.priorityLevelAccepted[level].load()) continue;
            const int timeout = state.priorityTimeout[level].load();
            // A time-out of 0 means at once: the message's age is not looked at.
            if (timeout == 0) {
                LogEvent(engine::kLogDiagnostic,
                         "High priority message initiating outbound processor");
                return true;
            }
            auto info = MessageInfo(outbox, found.name);
            if (!info) continue;
            if (info->created + static_cast<std::int64_t>(timeout) * 60 < now) return true;
        }
    }
    return false;
}

// Holds back the hand-over of further messages while all slots are taken, but for no longer than
// the idle time-out (600 seconds when no link gives one). Giving up the wait does not break the
// limit, because TakeSenderSlot waits again in the sender thread.
void WaitForSenderSlot(MailContext& context, SmtpInitiatorLinks& links) {
    if (!links.senderCount) return;
    // A setting of 0 or less counts as 1; otherwise the count would reach the maximum with no
    // sender at all and each wait would run to its end.
    const int maximum = std::max(1, static_cast<int>(context.state.maximumSMTPSendThreads.load()));
    const int idle = links.senderIdleTimeout ? links.senderIdleTimeout() : 600;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(idle);
    while (links.senderCount() >= maximum && std::chrono::steady_clock::now() < end) {
        sys::YieldThread();
        if (!sys::WaitWatchingStop(100, context.runtime.shutDown)) return;
    }
}

}  // namespace

bool ClaimQueuedMessage(const sys::Folder& folder, const std::string& messageName) {
    const std::string lock = CompanionPath(messageName, Companion::kLock);
    // O_EXCL makes the test and the creation one step, so of two callers one gets the file and the
    // other fails.
    auto made = folder.OpenFile(lock, O_WRONLY | O_CREAT | O_EXCL);
    if (!made) return false;
    // Close is part of the test, since a write error may show up only there. A lock that was not
    // made whole is removed below, or the message would stay claimed with nobody sending it.
    if (sys::WriteAll(made->get(), kLockContent) && made->Close()) return true;
    made->reset();
    (void)folder.Remove(lock);
    return false;
}

int SmtpInitiator(MailContext& context, SmtpInitiatorLinks& links, int forced) {
    engine::EngineState& state = context.state;
    if (!state.enableSMTPOutExternalDomain.load()) return 0;
    sys::YieldThread();
    auto outbox = sys::Folder::Open(context.Folder(engine::kOutboxDir));
    if (!outbox.ok()) return 0;

    auto priorityScan = outbox->List(CompanionPattern("", Companion::kPriority));
    // Looked up once for the whole run: when no .PRI file exists, no message is opened for its
    // priority and the sort is left out.
    const bool priorityFiles = priorityScan.ok() && !priorityScan->empty();
    auto scan = outbox->List(CompanionPattern("", Companion::kMessage));
    if (!scan.ok() || scan->empty()) return 0;

    // The test applies when a limit or age mode is on. With both off, each run sends what is
    // waiting. While a POP collection runs and smtpWithPOPCollect is set, the run also goes on
    // without the test.
    const bool testDue =
        !forced &&
        (state.outboundMailSentOnMailboxLimit.load() || state.outboundMailSentOnMailAge.load()) &&
        (!context.runtime.popCollectionRunning.load() || !state.smtpWithPOPCollect.load());
    if (testDue) {
        if (!SendingDue(context, *outbox, *scan, priorityFiles)) return 0;
        // The test takes time, during which a running sender may have finished and removed
        // messages, so the list is read afresh.
        scan = outbox->List(CompanionPattern("", Companion::kMessage));
        if (!scan.ok() || scan->empty()) {
            LogEvent(engine::kLogInformational,
                     "Caution:  Outbox directory changed during scanning");
            return 0;
        }
    }

    if (forced) LogEvent(engine::kLogDiagnostic, "Building outbound message list");
    std::vector<Entry> entries;
    std::size_t taken = 0;
    for (const auto& found : *scan) {
        if (taken++ == kMaxEntriesPerRun) break;
        sys::YieldThread();
        auto info = MessageInfo(*outbox, found.name);
        // A file of no bytes is passed over and stays in the Outbox for a later run.
        if (!info || info->size == 0) continue;
        Entry entry{found.name, state.defaultPriority.load()};
        if (priorityFiles) {
            if (auto priority = ReadPriority(*outbox, found.name)) entry.priority = *priority;
        }
        entries.push_back(std::move(entry));
    }

    if (priorityFiles) {
        if (context.runtime.senderThreadsRunning.load() == 0)
            LogEvent(engine::kLogDiagnostic, "Sorting messages for priority delivery");
        // The sort is stable, so messages of equal priority keep the order of the listing: A with
        // 3, B with 1 and C with 3 go out as B, A, C.
        std::stable_sort(entries.begin(), entries.end(),
                         [](const Entry& a, const Entry& b) { return a.priority < b.priority; });
    }

    // The mark belongs to one run. It is cleared at both ends so that a start noted in one run
    // does not count in the next.
    links.shared.popStartedThisRun = false;
    for (const Entry& entry : entries) {
        if (context.ShuttingDown()) break;
        sys::YieldThread();
        if (HasExtensionOf(entry.name, Companion::kMessage)) {
            const std::string list = CompanionPath(entry.name, Companion::kRemoteList);
            const std::string claim = CompanionPath(entry.name, Companion::kLock);
            // Without a .MSR the message has no external recipients, so it is neither claimed nor
            // started.
            if (outbox->Exists(list)) {
                // The claim on a message that exists is a lock made
                // exclusively: of two scanners that meet the same message,
                // only the one that made it sends it.
                if (!ClaimQueuedMessage(*outbox, entry.name)) {
                    if (forced)
                        LogEvent(
                            engine::kLogDiagnostic,
                            "Message file locked by " + sys::JoinPath(outbox->path(), entry.name));
                } else if (context.ShuttingDown()) {
                    (void)outbox->Remove(claim);
                } else {
                    OutboxExecArgument argument;
                    // The exec run works on paths; the name joined here is a
                    // plain one, an entry of the Outbox.
                    argument.listPath = sys::JoinPath(outbox->path(), list);
                    // Once a job has started, OutboxFileExec owns the lock and deletes it at its
                    // end. When none started, nobody else would, so the claim is taken back here
                    // and a later run can pick the message up.
                    if (!links.startExec || !links.startExec(argument)) (void)outbox->Remove(claim);
                    (void)sys::WaitWatchingStop(links.startPauseMs, context.runtime.shutDown);
                }
            }
        }
        WaitForSenderSlot(context, links);
    }
    links.shared.popStartedThisRun = false;
    if (forced) LogEvent(engine::kLogDiagnostic, "Closing message list");
    return 0;
}

int RemoveStaleEtrnLocks(MailContext& context) {
    // Each folder under ETRN/ is handled on its own: one that cannot be opened or listed is passed
    // over, and the rest are still cleared.
    const std::string etrn = context.Folder(engine::kBaseDir) + "ETRN/";
    if (!sys::IsFolder(etrn)) return 0;
    int removed = 0;
    auto queues = sys::FindFolders(etrn + "*");
    if (!queues.ok()) return 0;
    for (const auto& queue : *queues) {
        // A queue folder is configured by name; it may itself be a link.
        if (!sys::Folder::IsPlainName(queue.name)) continue;
        auto folder = sys::Folder::Open(etrn + queue.name);
        if (!folder.ok()) continue;
        auto locks = folder->List(CompanionPattern("", Companion::kLock));
        if (!locks.ok()) continue;
        for (const auto& lock : *locks)
            if (folder->Remove(lock.name).ok()) ++removed;
        (void)folder->Flush();
    }
    return removed;
}

}  // namespace veltrane::mail
