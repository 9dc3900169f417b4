// A mail-handling set-up for tests: a base directory in a temporary folder
// with the store's folders, an engine state with its global structures, a
// fake clock, and a log whose lines are kept.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sys/file.h"
#include "server/engine/base/log.h"
#include "server/engine/config/engine_state.h"
#include "server/engine/runtime/engine_runtime.h"
#include "server/mail/mail_context.h"
#include "tests/support/sys_fake_clock.h"
#include "tests/support/sys_temp_folder.h"

namespace veltrane::mail::testing {

struct MailFixture {
    static constexpr std::int64_t kStart = 946684800;  // 2000-01-01 00:00:00 UTC

    test::TempFolder folder;
    test::FakeClock clock{kStart};
    engine::EngineState state;
    engine::EngineRuntime runtime{clock};
    engine::ServerLog log{clock};
    MailContext context{state, runtime, clock, {}};

    MailFixture() {
        (void)engine::InitEngineState(state, kStart);
        const char* names[] = {"",         "work/",   "VScan/", "config/", "spool/", "audit/",
                               "BadMsgs/", "Outbox/", "Safe/",  "users/",  "UID/",   "domain/"};
        for (int i = 0; i < engine::kFolderCount; ++i) {
            state.folders[static_cast<std::size_t>(i)] = folder.path() + "/" + names[i];
            if (i > 0) folder.MakeFolder(names[i]);
        }
        state.primaryDomain.Set("example.com");
        engine::LogSettings settings;
        settings.level = engine::kLogDiagnostic;
        settings.max_offline_memory = 1 << 20;
        log.Configure(settings);
        engine::SetServerLog(&log);
    }
    ~MailFixture() { engine::SetServerLog(nullptr); }

    // action: what becomes of mail for an address without an account.
    void AddHostedDomain(const std::string& name,
                         engine::DomainAction action = engine::DomainAction::Postmaster) {
        engine::DomainEntry entry;
        entry.name = name;
        entry.enabled = true;
        entry.action = action;
        state.domains->AddHostedDomain(entry);
    }
    // lookUpLocalUsers: the domain's addresses are looked up among the accounts here.
    void AddRemoteDomain(const std::string& name, bool lookUpLocalUsers = false) {
        engine::DomainEntry entry;
        entry.kind = engine::DomainKind::Remote;
        entry.name = name;
        entry.enabled = true;
        entry.lookUpLocalUsers = lookUpLocalUsers;
        state.domains->AddRemoteDomain(entry);
    }
    // An ETRN queue that holds the mail of a domain, with the ETRN server on.
    void AddEtrnHeldDomain(const std::string& queue, const std::string& domain) {
        state.enableETRNServer = true;
        state.etrn.Write([&](engine::EtrnTables& t) {
            t.serverQueues.push_back(std::make_shared<engine::EtrnServerQueue>(
                engine::EtrnServerQueue{queue, domain, "", true}));
            t.Reindex();
        });
    }
    void AddAccount(const std::string& name, const std::string& forwardTo = "",
                    bool keepCopy = true, bool forwardAsAttachment = false) {
        engine::UserRecord record;
        record.enabled = true;
        record.accountName = name;
        record.mailStoreDirectory = name;
        record.forwarding = !forwardTo.empty();
        record.forwardTo = forwardTo;
        record.keepCopy = keepCopy;
        record.forwardAsAttachment = forwardAsAttachment;
        state.users->AddUser(record);
        folder.MakeFolder("users/" + name);
    }
    // Every system message template says its number, as its file name does:
    // subject "template n", and with bodies the body "body n" CR LF.
    void NumberSystemMessages(bool withBodies = false) {
        state.systemMessages.Write([&](auto& messages) {
            for (std::size_t i = 0; i < messages.size(); ++i) {
                messages[i].subject = "template " + std::to_string(i + 1);
                if (withBodies) messages[i].body = "body " + std::to_string(i + 1) + "\r\n";
            }
            return 0;
        });
    }
    bool Logged(const std::string& text, const std::string& alsoText = "") const {
        for (const auto& line : log.OfflineLines())
            if (line.find(text) != std::string::npos && line.find(alsoText) != std::string::npos)
                return true;
        return false;
    }
    // From now on the log is set to the given level and the lines the log
    // window shows are kept (lines of level 0 and 1 always show): a line
    // that is logged but not shown is of a higher level.
    void ShowLogUpTo(int level) {
        engine::LogSettings settings = log.Settings();
        settings.level = level;
        log.Configure(settings);
        engine::LogOutputs outputs;
        outputs.window = [this](const std::string& line) {
            std::lock_guard guard(shownLock);
            shown.push_back(line);
        };
        log.SetOutputs(outputs);
    }
    bool Shown(const std::string& text) {
        std::lock_guard guard(shownLock);
        for (const auto& line : shown)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    std::mutex shownLock;
    std::vector<std::string> shown;
    // The names of a folder's files, in name order.
    std::vector<std::string> Files(const std::string& relative) const {
        std::vector<std::string> names;
        auto found = sys::FindFiles(folder.Path(relative) + "/*");
        if (found.ok())
            for (const auto& f : *found) names.push_back(f.name);
        return names;
    }
    // A message file with the given content, open for reading and writing.
    int OpenMessage(const std::string& relative, const std::string& content) {
        folder.WriteFile(relative, content);
        return ::open(folder.Path(relative).c_str(), O_RDWR);
    }
};

}  // namespace veltrane::mail::testing
