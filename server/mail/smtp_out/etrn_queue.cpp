// ETRN activator and queue runs.

#include "server/mail/smtp_out/etrn_queue.h"

#include <optional>
#include <string>
#include <vector>

#include "common/etrn_queue_name.h"
#include "platform/sys/ascii.h"
#include "platform/sys/folder.h"
#include "platform/sys/path.h"
#include "platform/sys/thread.h"
#include "server/engine/base/log.h"
#include "server/mail/smtp_out/smtp_initiator.h"
#include "server/mail/store/message_files.h"

namespace veltrane::mail {

using engine::LogEvent;

namespace {

std::optional<engine::EtrnServerQueue> FindQueue(MailContext& context, const std::string& name,
                                                 bool& disabled) {
    disabled = false;
    return context.state.etrn.Read(
        [&](const engine::EtrnTables& tables) -> std::optional<engine::EtrnServerQueue> {
            const auto* found = tables.byQueueName.Find(sys::Upper(name));
            if (!found || !*found) return std::nullopt;
            if (!(*found)->enabled) {
                disabled = true;
                return std::nullopt;
            }
            return **found;
        });
}

}  // namespace

std::shared_ptr<std::mutex> EtrnPassLocks::ForQueue(const std::string& upperName) {
    std::lock_guard<std::mutex> guard(lock_);
    auto& slot = queues_[upperName];
    if (!slot) slot = std::make_shared<std::mutex>();
    return slot;
}

bool EtrnRuns::Request(const std::string& upperName) {
    std::lock_guard<std::mutex> guard(lock_);
    const auto [slot, added] = going_.try_emplace(upperName, false);
    if (added) return true;
    slot->second = true;
    return false;
}

bool EtrnRuns::NextPass(const std::string& upperName, bool stop) {
    std::lock_guard<std::mutex> guard(lock_);
    const auto slot = going_.find(upperName);
    if (slot == going_.end()) return false;
    if (!stop && slot->second) {
        slot->second = false;
        return true;
    }
    going_.erase(slot);
    return false;
}

void RunEtrnQueuePasses(MailContext& context, EtrnLinks& links, EtrnPassLocks& passes,
                        EtrnRuns& runs, const std::string& queueName) {
    const std::string key = sys::Upper(queueName);
    do {
        (void)RunEtrnQueue(context, links, passes, queueName);
    } while (runs.NextPass(key, context.ShuttingDown()));
}

bool EtrnQueueRunnable(MailContext& context, const std::string& queueName) {
    bool disabled = false;
    return FindQueue(context, queueName, disabled).has_value() &&
           context.state.enableSMTPOutExternalDomain.load();
}

int RunEtrnQueue(MailContext& context, EtrnLinks& links, EtrnPassLocks& passes,
                 const std::string& queueName) {
    bool disabled = false;
    const auto queue = FindQueue(context, queueName, disabled);
    if (!queue) {
        LogEvent(engine::kLogInformational, disabled ? "Requested ETRN queue is disabled"
                                                     : "Requested ETRN queue is not configured");
        return -1;
    }
    // Held mail leaves by SMTP to the queue's destination host: with outside
    // sending off the run would hand every message over for nothing.
    if (!context.state.enableSMTPOutExternalDomain.load()) {
        LogEvent(engine::kLogInformational,
                 "ETRN queue " + queue->queueName + " not run: sending to outside domains is off");
        return -1;
    }
    if (common::EtrnQueueNameProblem(queue->queueName)) {
        LogEvent(engine::kLogVerbose, "No files to process for this queue");
        return 0;
    }

    auto pass = passes.ForQueue(sys::Upper(queue->queueName));
    std::lock_guard<std::mutex> onePass(*pass);

    auto folder = sys::Folder::Open(context.Folder(engine::kBaseDir) + "ETRN/" + queue->queueName);
    auto files = folder.ok() ? folder->List(CompanionPattern("", Companion::kMessage))
                             : sys::Result<std::vector<sys::FoundFile>>(folder.error());
    if (!files.ok() || files->empty()) {
        LogEvent(engine::kLogVerbose, "No files to process for this queue");
        return 0;
    }

    int handed = 0;
    for (const auto& file : *files) {
        if (context.ShuttingDown()) break;
        // Each entry is a name in the queue's folder, never a path: a name
        // holding a separator is no message of this queue.
        if (!sys::Folder::IsPlainName(file.name)) continue;
        const std::string claim = CompanionPath(file.name, Companion::kLock);
        // The claim on the message is a lock made exclusively: of two passes
        // (or a pass and the start-up clean-up) only the one that made it
        // touches the message.
        if (!ClaimQueuedMessage(*folder, file.name)) continue;
        // The message may have gone out while this pass waited for the lock.
        // The list may be stored in either case: every test of it looks
        // without regard to case.
        const std::string list = CompanionPath(file.name, Companion::kRemoteList);
        if (!folder->Exists(file.name) || !folder->Exists(list)) {
            (void)folder->Remove(claim);
            continue;
        }
        OutboxExecArgument argument;
        argument.listPath = sys::JoinPath(folder->path(), list);
        argument.method = 2;
        argument.host = queue->destinationHost;
        if (links.exec) {
            links.exec(argument);
            ++handed;
        }
        (void)folder->Remove(claim);
        sys::YieldThread();
    }
    return handed;
}

int EtrnActivator(MailContext& context, EtrnLinks& links) {
    auto stopping = [&] { return context.ShuttingDown() || context.runtime.stopState.load() != 0; };
    std::vector<engine::EtrnActivator> entries =
        context.state.etrn.Read([](const engine::EtrnTables& tables) { return tables.activators; });
    if (entries.empty() || stopping()) return 0;
    LogEvent(engine::kLogInformational, "Activating ETRN queues");
    int sent = 0;
    // The table holds the newest line first; the run goes from the last
    // configured line back.
    for (const auto& entry : entries) {
        if (stopping()) break;
        if (!entry.enabled) continue;
        if (links.sendRequest) {
            links.sendRequest(entry.queueName, entry.serverHost);
            ++sent;
        }
    }
    return sent;
}

}  // namespace veltrane::mail
