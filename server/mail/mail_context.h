// What the mail handling reaches the running server through: the settings
// record, the run-time state (shut-down flag, name counter, locks), the clock,
// and the doors to the parts that come later (AutoCC, manager copies,
// responders, the attachment filter, self-service, ETRN, the audit trail).
// An empty door does nothing, so mail flows without those parts.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sys/clock.h"
#include "server/engine/engine_runtime.h"
#include "server/engine/engine_state.h"
#include "server/engine/user_directory.h"

namespace veltrane::mail {

struct AddressParts;

struct MailHooks {
    // An auto-responder answered a recipient and consumed it: true. The
    // message being routed (its header tells whether it is automatic mail,
    // which no responder answers), or -1.
    std::function<bool(const AddressParts& recipient, std::string_view sender, int messageFd)>
        checkAutoResponders;
    // Mail to the server's own address (self-service).
    std::function<void(int messageFd, const std::string& messagePath, std::string_view sender)>
        handleServerAddressedMail;
    // The manager copy of a stored message.
    std::function<void(int messageFd, const engine::UserRecord& account, std::string_view sender)>
        applyManagerCC;
    // Runs an attachment-filter rule over an open message.
    std::function<void(int messageFd, const std::string& messagePath, const std::string& rule)>
        ravelinRuleLookup;
    // Expands one inbound recipient through the AutoCC list: the recipient
    // (or its replacement) first, then the copies. Empty: no expansion.
    std::function<std::vector<std::string>(const std::string& recipient, bool externalSender)>
        expandAutoCC;
    // Starts the run of one ETRN queue; false when the queue is unknown or
    // disabled.
    std::function<bool(const std::string& queueName)> runEtrnQueue;
    // The MX check of MAIL FROM and RCPT TO: whether the domain has an MX
    // host (empty: every domain passes), and, for one without, whether it
    // takes an SMTP connection on port 25 itself (left with QUIT at once).
    std::function<bool(const std::string& domain)> hasMxHost;
    std::function<bool(const std::string& domain)> isDirectSmtpHost;
    // The audit trail.
    std::function<void(int event, std::string_view a, std::string_view b, long long number)> audit;
    // A message for recipients outside was queued in the Outbox and let go:
    // its sending may start now rather than at the dispatcher's next tick.
    std::function<void()> outboundQueued;
};

struct MailContext {
    engine::EngineState& state;
    engine::EngineRuntime& runtime;
    const sys::Clock& clock;
    MailHooks hooks;

    bool ShuttingDown() const { return runtime.shutDown.load(); }
    std::string PrimaryDomain() const { return state.primaryDomain.Value(); }
    const std::string& Folder(engine::FolderIndex index) const { return state.folders[index]; }
};

}  // namespace veltrane::mail
