// A listener's accept, before any session.
#include "server/engine/net/client_accept.h"

#include <cerrno>

#include "server/engine/base/log.h"

namespace veltrane::engine {

namespace {

// Takes an accepted socket past the firewall and its address's share of pending places, registers
// it and starts the session's thread; a step that refuses ends the accept there. AcceptClient runs
// this whole chain, while RefusedByFirewall and ConnectClient are steps of it that also work
// alone.
std::string ClientFrom(const std::string& id, const std::string& peer, const ClientTexts& texts) {
    return "[" + id + "] " + texts.service + " client from " + peer;
}

}  // namespace

bool RefusedByFirewall(RefusalLines& lines, const IpSecurityList* access, int socket,
                       const std::string& peer, const ClientTexts& texts) {
    // Without an access list nobody is refused here.
    if (!access || !access->IsIpRefused(peer)) return false;
    // A refused client is closed before it hears more than the reply, without
    // a line of its own for the connection.
    RefuseConnection(
        lines, kLogLimited, socket, peer,
        ClientFrom(ConnectionIdText(socket), peer, texts) + " denied access by firewall",
        texts.firewallReply);
    return true;
}

ConnectionPtr ConnectClient(CSystemSocketManager& manager, int kind, int socket,
                            const std::string& peer, const ClientTexts& texts) {
    LogEventFormat2(kLogVerbose,
                    std::string("[%s] * ") + texts.service + " client connected from IP address %s",
                    ConnectionIdText(socket), peer);
    return manager.CreateConnection(kind, socket, peer);
}

void AcceptClient(EngineContext& context, CSystemSocketManager& manager, AddressPlaces& pending,
                  const IpSecurityList* access, int maxClients, int kind, int socket,
                  const std::string& peer, const ClientTexts& texts,
                  const std::string& pendingReply, const ClientSession& session) {
    if (RefusedByFirewall(pending.refusalLines(), access, socket, peer, texts)) return;
    const std::string id = ConnectionIdText(socket);
    const PendingAdmission admission = AdmitPending(
        pending, socket, peer, maxClients,
        ClientFrom(id, peer, texts) + " refused: too many of its connections " + texts.pendingStage,
        pendingReply);
    if (admission.refused) return;
    // Place cannot be copied, so the job shares it by pointer, which keeps it alive after this
    // function returns.
    const std::shared_ptr<AddressPlaces::Place> place = admission.place;
    ConnectionPtr connection = ConnectClient(manager, kind, socket, peer, texts);
    // The place goes back by itself here, as the last pointers to it end with the return.
    if (!connection) return;
    // session is captured by value because the thread may outlive the caller's reference.
    if (!context.jobs.Start(texts.threadName,
                            [session, connection, place] { session(connection, place.get()); })) {
        // Saved first, since releasing the place and logging may overwrite errno.
        const int code = errno;
        // Given back now, so the address does not hold it while the busy reply is sent; null for
        // local programs.
        if (place) place->Release();
        LogEventFormat(kLogLimited,
                       std::string("[%s] # Failed to start ") + texts.service + " client thread",
                       id);
        LogEventFormat(kLogLimited, "[%s] # Code: " + std::to_string(code), id);
        (void)SendText(*connection, texts.busyReply, context.clock);
        // Comes last because the reply above still needs the connection.
        manager.DeregisterConnection(connection);
    }
}

}  // namespace veltrane::engine
