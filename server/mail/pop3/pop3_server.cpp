// The POP3 listener and the start of its sessions.
#include "server/mail/pop3/pop3_server.h"

#include <cerrno>

#include "server/engine/base/log.h"
#include "server/engine/runtime/audit.h"
#include "server/mail/pop3/pop3_session.h"

namespace veltrane::mail {

namespace {

const engine::ListenerTexts kPopTexts{engine::kPopListener,
                                      "POP Server",
                                      "Starting POP server",
                                      "POP",
                                      nullptr,
                                      "Veltrane POP server shutdown due to termination request",
                                      "Veltrane POP server shut down"};

}  // namespace

Pop3Server::Pop3Server(engine::EngineContext& context, engine::CSystemSocketManager& manager)
    : context_(context),
      manager_(manager),
      mail_{context.state, context.runtime, context.clock, {}},
      pending_(context.clock) {
    mail_.hooks.audit = &engine::AuditEventHook;
}

void Pop3Server::Install(engine::EngineServices& services) {
    services.startListener[engine::kPopListener] = [this] { Start(); };
    services.closeListener[engine::kPopListener] = [this] { ClosePopListenSocket(); };
}

bool Pop3Server::Start() {
    return context_.jobs.Start("POP Server", [this] { RunListener(); });
}

void Pop3Server::ClosePopListenSocket() {
    slot_.RequestClose();
    if (context_.runtime.shutDown.load())
        for (const engine::ConnectionPtr& connection :
             manager_.registry(engine::kPopClientKind).Snapshot())
            connection->ResetSocket();
}

void Pop3Server::RunListener() {
    engine::RunListener(context_, slot_, kPopTexts,
                        [this](int socket, const std::string& peer) { Accept(socket, peer); });
}

void Pop3Server::Accept(int socket, const std::string& peer) {
    const std::string id = engine::ConnectionIdText(socket);
    // A refused connection is logged at most once a second for its address,
    // and without a line of its own for the connection.
    engine::IpSecurityList* access = context_.state.popAccess.get();
    if (access && access->IsIpRefused(peer))
        return engine::RefuseConnection(
            pending_.refusalLines(), engine::kLogLimited, socket, peer,
            "[" + id + "] POP client from " + peer + " denied access by firewall",
            "-ERR Access Denied\r\n");
    // Until a session has logged on it counts against its address's share.
    const engine::PendingAdmission admission =
        engine::AdmitPending(pending_, socket, peer, context_.state.maxPOPClients.load(),
                             "[" + id + "] POP client from " + peer +
                                 " refused: too many of its connections not logged on",
                             "-ERR Too many users, try later\r\n");
    if (admission.refused) return;
    const auto& place = admission.place;
    engine::LogEventFormat2(engine::kLogVerbose, "[%s] * POP client connected from IP address %s",
                            id, peer);
    engine::ConnectionPtr connection =
        manager_.CreateConnection(engine::kPopClientKind, socket, peer);
    if (!connection) return;  // refused and closed already
    if (!context_.jobs.Start("POP Client",
                             [this, connection, place] { RunSession(connection, place.get()); })) {
        const int code = errno;
        if (place) place->Release();
        engine::LogEventFormat(engine::kLogLimited, "[%s] # Failed to start POP client thread", id);
        engine::LogEventFormat(engine::kLogLimited, "[%s] # Code: " + std::to_string(code), id);
        (void)engine::SendText(*connection, "-ERR System busy, try back later\r\n", context_.clock);
        manager_.DeregisterConnection(connection);
    }
}

void Pop3Server::RunSession(const engine::ConnectionPtr& connection,
                            engine::AddressPlaces::Place* pending) {
    ++context_.runtime.liveThreads;
    {
        Pop3Session session(mail_, *connection, manager_.Count(engine::kPopClientKind));
        session.SetPendingPlace(pending);
        session.SetRefusalLines(&pending_.refusalLines());
        session.Run();
    }
    if (pending) pending->Release();
    manager_.DeregisterConnection(connection);
    --context_.runtime.liveThreads;
}

}  // namespace veltrane::mail
