// server/mail/pop3: the POP3 server and its sessions.
//
// The POP3 service: the "POP Server" listener, which checks each client's
// address against the POP access list and starts one "POP Client" session
// thread per accepted connection.
#pragma once

#include <string>

#include "server/engine/net/address_places.h"
#include "server/engine/net/listener_thread.h"
#include "server/engine/net/socket_manager.h"
#include "server/engine/runtime/services.h"
#include "server/mail/mail_context.h"

namespace veltrane::mail {

class Pop3Server {
  public:
    // mail: the mail handling's one context, wired by MailServices.
    Pop3Server(engine::EngineContext& context, engine::CSystemSocketManager& manager,
               MailContext& mail);
    Pop3Server(const Pop3Server&) = delete;
    Pop3Server& operator=(const Pop3Server&) = delete;

    // Fills the engine's start and close hooks of the POP3 listener.
    void Install(engine::EngineServices& services);

    // Starts the POP Server thread; false when no thread could be made.
    bool Start();
    // The blocked accept fails and the listener ends. At shut-down the
    // sessions are reset too (as a dropped connection: nothing is committed),
    // so that none waits out its idle time-out.
    void ClosePopListenSocket();
    int listenSocket() const { return slot_.socket(); }

    // The listener's and a session's bodies (run on the calling thread).
    void RunListener();
    // pending: the connection's place among those of its address not yet
    // logged on (none for an address without that limit).
    void RunSession(const engine::ConnectionPtr& connection,
                    engine::AddressPlaces::Place* pending = nullptr);

  private:
    void Accept(int socket, const std::string& peer);

    engine::EngineContext& context_;
    engine::CSystemSocketManager& manager_;
    engine::ListenSocketSlot slot_;
    MailContext& mail_;
    engine::AddressPlaces pending_;
};

}  // namespace veltrane::mail
