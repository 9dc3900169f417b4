// Collector settings, the stored password and the UID list rule.

#include "server/mail/collect/collector_entry.h"

#include <fcntl.h>

#include <string>

#include "common/collector_line.h"
#include "common/des.h"
#include "common/record_text.h"
#include "platform/sys/file.h"
#include "server/engine/base/log.h"

namespace veltrane::mail {

using engine::LogEvent;

namespace {

// Turns a collector's configured line into typed settings and keeps the list of unique ids already
// fetched from its mailbox. The list is updated in two steps: PlanUidListUpdate compares the ids
// without touching file or state, then ApplyUidListPlan carries out the result, first on the file
// and then on the entries in memory. The file is named after host and user, and a name that could
// lead out of the folder gives an empty path, which the code that uses the path must test for.
bool SafeName(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name != "." && name != "..";
}

}  // namespace

CollectorSettings CollectorSettings::Parse(const std::array<std::string, 20>& fields) {
    common::ListFields split;
    split.fields.assign(fields.begin(), fields.end());
    split.written = fields.size();
    const common::CollectorLine line = common::ReadCollectorLine(split);
    CollectorSettings s;
    // This form of the host is what the password is decoded with, what names the UID file and what
    // entries in the engine state are matched against, so all three depend on it staying the same.
    s.host = std::string(line.Host());
    s.user = line.user;
    s.enabled = line.enabled;
    s.passwordText = line.passwordText;
    s.removeAfterDownload = line.removeAfterDownload;
    s.useLast = line.useLast;
    // The line holds kilobytes, as the console shows and writes them; the
    // collector compares bytes with the sizes LIST reports.
    s.maximumSize = line.maximumSizeKb * 1024;
    s.enforceMaximum = line.enforceMaximum;
    s.headerOnlyOversize = line.headerOnlyOversize;
    s.tellSender = line.tellSender;
    s.doublePass = line.doublePass;
    s.cutOff = line.cutOffKb * 1024;
    s.mode = static_cast<int>(line.mode);
    s.mailboxAccount = line.mailboxAccount;
    s.forwardAddress = line.forwardAddress;
    s.redirectServer = line.redirectServer;
    s.redirectSender = line.redirectSender;
    s.redirectRecipient = line.redirectRecipient;
    s.leaveOnRedirectFailure = line.leaveOnRedirectFailure;
    s.ravelinRule = line.ravelinRule;
    return s;
}

std::string CollectorSettings::Password() const {
    // The clear text is made anew on each call and not kept in the settings. The host goes in with
    // the stored text, so the two have to be changed together.
    return common::DecryptCollectorPassword(passwordText, host);
}

std::string UidListFilePath(const MailContext& context, const std::string& host,
                            const std::string& user) {
    if (!SafeName(host) || !SafeName(user) || !SafeName(host + "-" + user)) return {};
    return context.Folder(engine::kUidDir) + host + "-" + user + ".dat";
}

UidListPlan PlanUidListUpdate(const std::set<std::string>& known, int messageCount,
                              const std::vector<std::string>& seen,
                              const std::set<std::string>& stored) {
    UidListPlan plan;
    // An empty mailbox leaves no id worth remembering, so ids stays empty and the stored ones are
    // not looked at.
    if (messageCount == 0) {
        plan.action = UidListPlan::kDelete;
        return plan;
    }
    plan.ids = known;
    // No ids seen means that UIDL told nothing, not that every message is gone. Pruning against an
    // empty list would discard all known ids and have their messages fetched again.
    if (!seen.empty()) {
        plan.cleanUp = true;
        const std::set<std::string> onServer(seen.begin(), seen.end());
        for (auto it = plan.ids.begin(); it != plan.ids.end();) {
            if (onServer.count(*it) == 0) {
                // Erasing invalidates the iterator, so the loop goes on from the one erase returns
                // and advances by itself only when the id stays.
                it = plan.ids.erase(it);
                ++plan.discarded;
            } else {
                ++it;
            }
        }
    }
    std::vector<std::string> added;
    for (const auto& id : stored)
        if (plan.ids.insert(id).second) added.push_back(id);
    // Appending cannot take an id out of a file, so one discarded id forces a rewrite, which
    // carries the new ids too. Known a and b, seen b and c, stored c: a is dropped and the file
    // becomes b, c. Known b alone would append just c, and with nothing stored the plan stays
    // kKeep.
    if (plan.discarded > 0) {
        plan.action = UidListPlan::kRewrite;
        plan.lines.assign(plan.ids.begin(), plan.ids.end());
    } else if (!added.empty()) {
        plan.action = UidListPlan::kAppend;
        plan.lines = std::move(added);
    }
    return plan;
}

int ApplyUidListPlan(MailContext& context, const std::string& host, const std::string& user,
                     const UidListPlan& plan, const std::string& logPrefix) {
    if (plan.cleanUp) LogEvent(engine::kLogDiagnostic, logPrefix + "Cleaning up UID list");
    // Nothing was discarded or added in this case, so the ids in memory already equal those of the
    // plan.
    if (plan.action == UidListPlan::kKeep) return 0;
    const std::string path = UidListFilePath(context, host, user);
    int result = 0;
    if (plan.action == UidListPlan::kDelete) {
        LogEvent(engine::kLogDiagnostic, logPrefix + "Flushing UID list");
        if (!path.empty()) (void)sys::DeleteFile(path);
    } else {
        if (plan.discarded > 0)
            for (int i = 0; i < plan.discarded; ++i)
                LogEvent(engine::kLogDiagnostic,
                         logPrefix + "Discarding removed UID from local host table");
        LogEvent(engine::kLogDiagnostic, logPrefix + "Updating UID file for host");
        // An id that would end its line, or cut it short, is not written (it
        // stays known while the server runs): after the next start the
        // message it names is fetched again.
        const auto listed = [&](const std::string& id) {
            if (!common::BreaksRecordLine(id)) return "UID=" + id + "\r\n";
            const std::string shown = common::EscapeRecordField(id);
            LogEvent(engine::kLogNone,
                     logPrefix + "A unique id holding a line break or NUL is not listed: " + shown);
            return std::string();
        };
        bool written = false;
        // A refused name counts as a failed write: the result is -1, but the entries in memory are
        // still updated below.
        if (path.empty()) {
            // A missing file is written whole even for an append, since the new lines alone would
            // lose the ids known before the run.
            written = false;
        } else if (plan.action == UidListPlan::kRewrite || !sys::PathExists(path)) {
            // A whole file: the list after the run.
            std::string whole;
            for (const auto& id : plan.ids) whole += listed(id);
            written = sys::WriteFileAtomically(path, whole).ok();
            if (written)
                LogEvent(engine::kLogVerbose, logPrefix + "UIDL list file created successfully");
        } else {
            std::string text;
            for (const auto& id : plan.lines) text += listed(id);
            auto file = sys::OpenFile(path, O_WRONLY | O_APPEND);
            // Success needs the text both written and flushed, so the run does not report ids as
            // listed while they may still be lost in a crash.
            written = file.ok() && sys::WriteAll(file->get(), text).ok() &&
                      sys::FlushFile(file->get()).ok();
            if (written)
                LogEvent(engine::kLogVerbose, logPrefix + "UIDL list file updated successfully");
        }
        if (!written) {
            LogEvent(engine::kLogNone,
                     logPrefix + "Failed to write to UIDL file, message duplication may occur");
            result = -1;
        }
    }
    // Every line of the same host and user shares the one file, so all of
    // them take the list after the run.
    context.state.popCollectors.Write([&](std::vector<engine::PopCollectorEntry>& entries) {
        // This happens even after a failed write, so the ids hold while the server runs and
        // duplicates can come only after a restart. For kDelete the set is empty and clears the
        // entries.
        for (auto& entry : entries)
            if (entry.host == host && entry.user == user) entry.uids = plan.ids;
    });
    return result;
}

}  // namespace veltrane::mail
