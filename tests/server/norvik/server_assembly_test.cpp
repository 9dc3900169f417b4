// The server as the program builds it leaves no hook empty: every door of the
// engine, the mail handling and the configuration read is filled by a real
// part, not only by the fakes of the tests.
#include "server/norvik/server_assembly.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/sys/clock.h"
#include "server/engine/base/main_loop.h"

namespace veltrane::norvik {
namespace {

// The number of members of an aggregate: the longest brace list of values
// convertible to anything that initialises it. A hook added to one of the
// structures below changes its count, and the test then asks for the hook
// to be added to its list.
struct AnyMember {
    template <class T>
    operator T() const;  // only named in unevaluated checks
};

template <class T, class... Members>
constexpr std::size_t MemberCount() {
    if constexpr (requires { T{Members{}..., AnyMember{}}; })
        return MemberCount<T, Members..., AnyMember>();
    else
        return sizeof...(Members);
}

static_assert(MemberCount<engine::EngineServices>() == 20,
              "a hook was added to EngineServices: list it in the test below");
static_assert(MemberCount<mail::MailHooks>() == 7,
              "a hook was added to MailHooks: list it in the test below");
static_assert(MemberCount<mail::RemoteDomainLinks>() == 2,
              "a link was added to RemoteDomainLinks: list it in the test below");
static_assert(MemberCount<engine::ConfigHooks>() == 2,
              "a hook was added to ConfigHooks: list it in the test below");

class Unset {
  public:
    template <class F>
    void Check(const F& hook, const std::string& name) {
        if (!hook) names_.push_back(name);
    }
    template <class F, std::size_t N>
    void Check(const std::array<F, N>& hooks, const std::string& name,
               std::vector<std::size_t> without = {}) {
        for (std::size_t i = 0; i < N; ++i) {
            bool skipped = false;
            for (std::size_t j : without) skipped = skipped || i == j;
            if (!skipped) Check(hooks[i], name + "[" + std::to_string(i) + "]");
        }
    }
    const std::vector<std::string>& names() const { return names_; }

  private:
    std::vector<std::string> names_;
};

TEST(ServerAssembly, EveryHookOfTheAssembledServerIsSet) {
    engine::EventLoop loop;
    ServerAssembly assembly(loop, sys::SystemClock());
    Unset unset;

    const engine::EngineServices& services = assembly.server().services();
    // No NNTP listener exists: switching the service on starts nothing, so
    // its two listener doors alone stay empty.
    unset.Check(services.startListener, "startListener", {engine::kNntpListener});
    unset.Check(services.closeListener, "closeListener", {engine::kNntpListener});
    unset.Check(services.socketWatchdog, "socketWatchdog");
    unset.Check(services.watchdogPass, "watchdogPass");
    unset.Check(services.popController, "popController");
    unset.Check(services.etrnActivator, "etrnActivator");
    unset.Check(services.smtpInitiator, "smtpInitiator");
    unset.Check(services.spoolJob, "spoolJob");
    unset.Check(services.attachmentFilter, "attachmentFilter");
    unset.Check(services.clearRequeueFiles, "clearRequeueFiles");
    unset.Check(services.beforeServicesStart, "beforeServicesStart");
    unset.Check(services.recoverStore, "recoverStore");
    unset.Check(services.mailboxSweep, "mailboxSweep");
    unset.Check(services.cleanSafeFolder, "cleanSafeFolder");
    unset.Check(services.hasRemoteConsoles, "hasRemoteConsoles");
    unset.Check(services.sendRemoteStatus, "sendRemoteStatus");
    unset.Check(services.endRemoteConsoleSessions, "endRemoteConsoleSessions");
    unset.Check(services.notifySpoolerCrash, "notifySpoolerCrash");
    unset.Check(services.postAuditSummary, "postAuditSummary");
    unset.Check(services.connectionCount, "connectionCount");

    const mail::MailHooks& hooks = assembly.mail().context().hooks;
    unset.Check(hooks.checkAutoResponders, "checkAutoResponders");
    unset.Check(hooks.ravelinRuleLookup, "ravelinRuleLookup");
    unset.Check(hooks.runEtrnQueue, "runEtrnQueue");
    unset.Check(hooks.hasMxHost, "hasMxHost");
    unset.Check(hooks.isDirectSmtpHost, "isDirectSmtpHost");
    unset.Check(hooks.audit, "audit");
    unset.Check(hooks.outboundQueued, "outboundQueued");

    const mail::RemoteDomainLinks& remote = assembly.routing().remote();
    unset.Check(remote.sendToRemoteDomain, "sendToRemoteDomain");
    unset.Check(remote.processDomainRecipientList, "processDomainRecipientList");

    // rereading is a switch, not a door: the start-up read leaves it off.
    const engine::ConfigHooks config = StartupConfigHooks([] {});
    unset.Check(config.startAudit, "startAudit");
    EXPECT_FALSE(config.rereading);

    EXPECT_TRUE(unset.names().empty()) << "left unset: " << ::testing::PrintToString(unset.names());
}

}  // namespace
}  // namespace veltrane::norvik
