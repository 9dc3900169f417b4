// What a listener does with a connection it has accepted, before any session:
// its service's firewall, the share of places an address may hold while its
// session is not under way, the connection's registration and log line, and
// the start of the session's thread. The POP3 and SMTP listeners take all of
// it; the placeholder listeners take the firewall and the registration.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "server/engine/net/address_places.h"
#include "server/engine/net/refusal_lines.h"
#include "server/engine/net/socket_manager.h"
#include "server/engine/runtime/services.h"

namespace veltrane::engine {

// The texts that tell one service's clients and log lines apart.
struct ClientTexts {
    const char* service;        // "POP": "[id] POP client from ..."
    const char* pendingStage;   // why a pending session counts: "not logged on"
    const char* threadName;     // the session's thread
    const char* firewallReply;  // sent to a client the firewall refuses; may be empty
    const char* busyReply;      // sent when no session thread could be started
};

// Closes a connection its service's firewall (access, may be null) refuses,
// its line logged at most once a second for the address through lines, and
// says so.
bool RefusedByFirewall(RefusalLines& lines, const IpSecurityList* access, int socket,
                       const std::string& peer, const ClientTexts& texts);

// Logs the connection and registers it as kind; null when the socket layer
// refused it (and closed it already).
ConnectionPtr ConnectClient(CSystemSocketManager& manager, int kind, int socket,
                            const std::string& peer, const ClientTexts& texts);

// The session a listener starts: it runs on its own thread and gets the place
// its address holds until the session is under way (null for local programs).
using ClientSession =
    std::function<void(const ConnectionPtr& connection, AddressPlaces::Place* pending)>;

// The whole of a mail listener's accept. pendingReply is the reply to a
// client whose address holds its share already, maxClients the service's
// maximum of clients.
void AcceptClient(EngineContext& context, CSystemSocketManager& manager, AddressPlaces& pending,
                  const IpSecurityList* access, int maxClients, int kind, int socket,
                  const std::string& peer, const ClientTexts& texts,
                  const std::string& pendingReply, const ClientSession& session);

}  // namespace veltrane::engine
