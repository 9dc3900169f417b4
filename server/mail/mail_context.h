// What the mail handling reaches the running server through: the settings
// record, the run-time state (shut-down flag, name counter, locks), the clock,
// and the hooks (MailHooks) where the running server plugs in what tests
// replace, and the one call upward. Every part of the mail handling includes
// this file; it stands beneath all of them.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/sys/clock.h"
#include "server/engine/config/engine_state.h"
#include "server/engine/runtime/engine_runtime.h"

namespace veltrane::mail {

struct AddressParts;
class MessageBatch;

// What the responder door answers.
inline constexpr int kResponderNone = 0;
inline constexpr int kResponderConsumed = 1;
inline constexpr int kResponderFailed = -1;

// A hook is one of two kinds, and each member says which:
//  - a seam tests fill: production fills it once at start-up with something
//    that needs the network, a job thread or state its caller does not hold;
//    a test fills it with a recorder or a fake. Empty, it does nothing (the
//    MX check lets every domain pass), so mail flows without that part.
//  - a sanctioned call upward, from a lower part of the mail handling into a
//    higher one. There is one: ravelinRuleLookup, from local delivery into
//    the attachment filter. The filter reads a message's recipients through
//    the header routing (GetRecipientList, with AutoCC) and answers with
//    notices, so it stands above delivery and routing; yet each local copy
//    for an account with a rule is filtered while it is delivered.
// The mail handling has one other call upward, outside MailHooks:
// RemoteDomainLinks (route/spool_routing.h), from the routing of pick-up mail
// into the SMTP sender, filled at start-up by OutboundServices. Sending to a
// remote domain's host connector needs the sender's links and connection
// limits, which that service owns and the routing does not hold; tests fill
// it to see the groups the routing hands over. (The engine reaches the mail
// handling only through EngineServices, which MailServices fills.)
// Every other call between the parts is a plain call downward in their order,
// bottom to top: dns, address, store, pop3, lists (AutoCC, responders),
// delivery (with self-service), route, filter, smtp_out, smtp_in, collect,
// services. Self-service, the AutoCC expansion of an SMTP recipient, the
// manager copy of a delivered message and the SMTP session's portal rule are
// such plain calls.
struct MailHooks {
    // Seam tests fill. Whether an auto-responder answered a recipient and
    // consumed it (kResponderConsumed), or could not make the reply it owes
    // (kResponderFailed: the message is refused for now, or kept for the
    // next pass), the reply joining the batch of the message it answers. The
    // message being routed (its header tells whether it is automatic mail,
    // which no responder answers), or -1. Production: InstallAutoResponders,
    // bound to the header routing's subscription file, which the routing's
    // rules and the recipient sorting do not hold.
    std::function<int(const AddressParts& recipient, std::string_view sender, int messageFd,
                      MessageBatch& batch)>
        checkAutoResponders;
    // Sanctioned call upward (above), from local delivery only: runs an
    // account's attachment-filter rule over its copy just stored. The
    // messages the run makes (forwards, replies, alerts) join the delivery's
    // batch; false when one could not be made. Production: MailServices,
    // with RavelinRuleLookup. Empty: copies are not filtered.
    std::function<bool(int messageFd, const std::string& messagePath, const std::string& rule,
                       MessageBatch& batch)>
        ravelinRuleLookup;
    // Seam tests fill. Starts the run of one ETRN queue; false when the queue
    // is unknown or disabled. Production: CollectorServices, which runs it on
    // a job thread with its ETRN links and pass locks (the session holds
    // neither).
    std::function<bool(const std::string& queueName)> runEtrnQueue;
    // Seams tests fill. The MX check of MAIL FROM and RCPT TO: whether the
    // domain has an MX host (empty: every domain passes), and, for one
    // without, whether it takes an SMTP connection on port 25 itself (left
    // with QUIT at once). Production: MailServices, with its DNS client and
    // a connection to port 25; as hooks they keep tests off DNS and port 25.
    std::function<bool(const std::string& domain)> hasMxHost;
    std::function<bool(const std::string& domain)> isDirectSmtpHost;
    // Seam tests fill. The audit trail. Production: MailServices, with
    // engine::AuditEventHook (the engine's trail, below the mail handling: not
    // a call upward); a hook so that tests record the events.
    std::function<void(int event, std::string_view a, std::string_view b, long long number)> audit;
    // Seam tests fill. A message for recipients outside was queued in the
    // Outbox and let go: its sending may start now rather than at the
    // dispatcher's next tick. Production: OutboundServices, which starts the
    // engine's outbound run (it needs the engine context the session does
    // not hold).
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
