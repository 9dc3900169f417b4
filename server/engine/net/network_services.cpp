// Wiring the socket layer into the engine's hooks.
#include "server/engine/net/network_services.h"

namespace veltrane::engine {

// Owns one socket manager that the remote console, IMAP and HTTP listeners share, and connects
// them to the engine through callbacks. Construction publishes the manager through a global
// pointer; Install and FillLogOutputs then store lambdas that capture this object, so a hook may
// run only while it exists. Destruction reverses the order: jobs are joined first, then the
// pointer is withdrawn.
NetworkServices::NetworkServices(EngineContext& context)
    : context_(context),
      manager_(context.clock, &context.state.timeouts),
      console_(context, manager_),
      imap_(context, manager_, kImapListener),
      http_(context, manager_, kHttpListener) {
    SetSocketManager(&manager_);
}

NetworkServices::~NetworkServices() {
    // The threads that use the registries are the engine's jobs; they are
    // joined before this goes.
    context_.jobs.JoinAll();
    // Clears the pointer only if it still names this object's manager, so one installed later by
    // another instance stays in place.
    if (CurrentSocketManager() == &manager_) SetSocketManager(nullptr);
}

void NetworkServices::Install(EngineServices& services) {
    services.startListener[kImapListener] = [this] { imap_.Start(); };
    services.closeListener[kImapListener] = [this] { imap_.CloseListenSocket(); };
    services.startListener[kHttpListener] = [this] { http_.Start(); };
    services.closeListener[kHttpListener] = [this] { http_.CloseListenSocket(); };
    console_.Install(services);

    services.socketWatchdog = [this] {
        ++context_.runtime.liveThreads;
        manager_.WatchdogPassAll();
        --context_.runtime.liveThreads;
    };
    // Runs the same pass as socketWatchdog but leaves the live-thread counter alone.
    services.watchdogPass = [this] { manager_.WatchdogPassAll(); };

    // The status record's maxima are taken just before the dispatcher starts.
    services.beforeServicesStart = [this] { console_.InitStatusRecord(); };
    services.hasRemoteConsoles = [this] { return console_.HasConsoles(); };
    services.sendRemoteStatus = [this] { console_.SendStatusRecord(); };
    services.endRemoteConsoleSessions = [this](const std::string& item) {
        console_.EndSessionsOf(item);
    };
    services.connectionCount = [this](ConnectionKind kind) {
        switch (kind) {
            case ConnectionKind::kSmtpClient:
                return manager_.Count(kSmtpClientKind);
            case ConnectionKind::kPopClient:
                return manager_.Count(kPopClientKind);
            case ConnectionKind::kImapClient:
                return manager_.Count(kImapClientKind);
            case ConnectionKind::kNntpClient:
                return manager_.Count(kNntpClientKind);
            case ConnectionKind::kHttpClient:
                return manager_.Count(kHttpClientKind);
            case ConnectionKind::kPopCollect:
                return manager_.Count(kPopCollectorKind);
            case ConnectionKind::kKavrin:
                return manager_.Count(kKavrinClientKind);
        }
        // Reached only by a kind that no case above matches, which counts as no connections.
        return 0;
    };
}

// HasConsoles counts registered console connections, including those still awaiting log-on, while
// SendLogLine queues only for logged-on sessions. A true answer can therefore precede a line that
// reaches nobody. Queuing keeps the logging thread from waiting on a console's socket.
void NetworkServices::FillLogOutputs(LogOutputs& outputs) {
    outputs.has_remote_consoles = [this] { return console_.HasConsoles(); };
    outputs.send_to_remote_consoles = [this](const std::string& line) {
        console_.SendLogLine(line);
    };
}

}  // namespace veltrane::engine
