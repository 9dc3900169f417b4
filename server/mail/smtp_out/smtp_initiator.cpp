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
#include "platform/sys/path.h"
#include "platform/sys/thread.h"
#include "server/engine/base/log.h"
#include "server/mail/store/message_store.h"

namespace veltrane::mail {

namespace {

using engine::LogEvent;

constexpr std::size_t kMaxEntriesPerRun = 100;

// The priority of a message's <n>.PRI (four bytes, least significant
// first), when it holds 1 to 5.
std::optional<int> ReadPriority(const std::string& path) {
    sys::UniqueFd file(sys::OpenDataFile(path, O_RDONLY));
    if (!file.valid()) return std::nullopt;
    unsigned char bytes[4];
    if (::read(file.get(), bytes, 4) != 4) return std::nullopt;
    const std::int32_t value =
        static_cast<std::int32_t>(bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) |
                                  (static_cast<std::uint32_t>(bytes[3]) << 24));
    if (value < 1 || value > 5) return std::nullopt;
    return value;
}

struct Entry {
    std::string name;
    int priority = 3;
};

// Whether a run that is not forced has anything to send now.
bool SendingDue(MailContext& context, const std::string& outbox,
                const std::vector<sys::FoundFile>& messages, bool priorityFiles) {
    engine::EngineState& state = context.state;
    const bool limitMode = state.outboundMailSentOnMailboxLimit.load();
    const bool ageMode = state.outboundMailSentOnMailAge.load();
    const std::int64_t now = context.clock.Now();
    int count = 0;
    for (const auto& found : messages) {
        ++count;
        if (limitMode && count >= state.maxWaitingMail.load()) return true;
        const std::string path = outbox + found.name;
        const std::string claim = CompanionPath(path, Companion::kLock);
        if (ageMode) {
            if (sys::PathExists(claim)) continue;
            auto info = sys::GetFileInfo(path);
            if (!info) {
                LogEvent(engine::kLogLimited, "Failed to get file details for " + path);
                continue;
            }
            if (info->created + static_cast<std::int64_t>(state.maxMailAge.load()) * 60 < now)
                return true;
        }
        if (priorityFiles) {
            if (sys::PathExists(claim)) continue;
            auto priority = ReadPriority(CompanionPath(path, Companion::kPriority));
            if (!priority) continue;
            const auto level = static_cast<std::size_t>(*priority - 1);
            if (!state.priorityLevelAccepted[level].load()) continue;
            const int timeout = state.priorityTimeout[level].load();
            if (timeout == 0) {
                LogEvent(engine::kLogDiagnostic,
                         "High priority message initiating outbound processor");
                return true;
            }
            auto info = sys::GetFileInfo(path);
            if (!info) {
                LogEvent(engine::kLogLimited, "Failed to get file details for " + path);
                continue;
            }
            if (info->created + static_cast<std::int64_t>(timeout) * 60 < now) return true;
        }
    }
    return false;
}

void WaitForSenderSlot(MailContext& context, SmtpInitiatorLinks& links) {
    if (!links.senderCount) return;
    const int maximum = std::max(1, static_cast<int>(context.state.maximumSMTPSendThreads.load()));
    const int idle = links.senderIdleTimeout ? links.senderIdleTimeout() : 600;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(idle);
    while (links.senderCount() >= maximum && std::chrono::steady_clock::now() < end) {
        sys::YieldThread();
        if (!sys::WaitWatchingStop(100, context.runtime.shutDown)) return;
    }
}

}  // namespace

int SmtpInitiator(MailContext& context, SmtpInitiatorLinks& links, int forced) {
    engine::EngineState& state = context.state;
    if (!state.enableSMTPOutExternalDomain.load()) return 0;
    sys::YieldThread();
    const std::string outbox = context.Folder(engine::kOutboxDir);

    auto priorityScan = sys::FindFiles(CompanionPattern(outbox, Companion::kPriority));
    const bool priorityFiles = priorityScan.ok() && !priorityScan->empty();
    auto scan = sys::FindFiles(CompanionPattern(outbox, Companion::kMessage));
    if (!scan.ok() || scan->empty()) return 0;

    const bool testDue =
        !forced &&
        (state.outboundMailSentOnMailboxLimit.load() || state.outboundMailSentOnMailAge.load()) &&
        (!context.runtime.popCollectionRunning.load() || !state.smtpWithPOPCollect.load());
    if (testDue) {
        if (!SendingDue(context, outbox, *scan, priorityFiles)) return 0;
        scan = sys::FindFiles(CompanionPattern(outbox, Companion::kMessage));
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
        const std::string path = outbox + found.name;
        auto info = sys::GetFileInfo(path);
        if (!info) {
            LogEvent(engine::kLogLimited, "Failed to get file details for " + path);
            continue;
        }
        if (info->size == 0) continue;
        Entry entry{found.name, state.defaultPriority.load()};
        if (priorityFiles) {
            if (auto priority = ReadPriority(CompanionPath(path, Companion::kPriority)))
                entry.priority = *priority;
        }
        entries.push_back(std::move(entry));
    }

    if (priorityFiles) {
        if (context.runtime.senderThreadsRunning.load() == 0)
            LogEvent(engine::kLogDiagnostic, "Sorting messages for priority delivery");
        std::stable_sort(entries.begin(), entries.end(),
                         [](const Entry& a, const Entry& b) { return a.priority < b.priority; });
    }

    links.shared.popStartedThisRun = false;
    for (const Entry& entry : entries) {
        if (context.ShuttingDown()) break;
        sys::YieldThread();
        const std::string path = outbox + entry.name;
        if (HasExtensionOf(entry.name, Companion::kMessage)) {
            const std::string listPath = CompanionPath(path, Companion::kRemoteList);
            const std::string claim = CompanionPath(path, Companion::kLock);
            if (sys::PathExists(listPath)) {
                // The claim on a message that exists is a lock made
                // exclusively: of two scanners that meet the same message,
                // only the one that made it sends it.
                if (sys::PathExists(claim) || WriteCompanionFile(claim, kLockContent) != 0) {
                    if (forced) LogEvent(engine::kLogDiagnostic, "Message file locked by " + path);
                } else if (context.ShuttingDown()) {
                    (void)sys::DeleteFilesSilently(claim);
                } else {
                    OutboxExecArgument argument;
                    argument.listPath = listPath;
                    if (!links.startExec || !links.startExec(argument))
                        (void)sys::DeleteFilesSilently(claim);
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
    const std::string etrn = context.Folder(engine::kBaseDir) + "ETRN/";
    if (!sys::IsFolder(etrn)) return 0;
    int removed = 0;
    auto queues = sys::FindFolders(etrn + "*");
    if (!queues.ok()) return 0;
    for (const auto& queue : *queues) {
        const std::string folder = etrn + queue.name + "/";
        auto locks = sys::FindFiles(CompanionPattern(folder, Companion::kLock));
        if (!locks.ok()) continue;
        for (const auto& lock : *locks)
            if (sys::DeleteFilesSilently(folder + lock.name) == 0) ++removed;
        (void)sys::FlushFolder(folder);
    }
    return removed;
}

}  // namespace veltrane::mail
