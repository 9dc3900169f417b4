// server/mail/pop3: the POP3 server and its sessions.
//
// The POP3 service: the "POP Server" listener, which checks each client's
// address against the POP access list and starts one "POP Client" session
// thread per accepted connection.
#pragma once

#include <string>

#include "server/engine/net/address_places.h"
#include "server/engine/net/session_listener.h"
#include "server/engine/net/socket_manager.h"
#include "server/mail/mail_context.h"

namespace veltrane::mail {

// Install, Start, Close and listenSocket are the listener's; Start runs the
// "POP Server" thread. Close, the engine's close hook at shut-down and when
// a live change touches the POP3 listener, ends the listener; at shut-down
// it resets the sessions too.
class Pop3Server final : public engine::SessionListener {
  public:
    // mail: the mail handling's one context, wired by MailServices.
    Pop3Server(engine::EngineContext& context, engine::CSystemSocketManager& manager,
               MailContext& mail);

    // A session's body (run on the calling thread). pending: the
    // connection's place among those of its address not yet logged on (none
    // for an address without that limit).
    void RunSession(const engine::ConnectionPtr& connection,
                    engine::AddressPlaces::Place* pending = nullptr);

  private:
    void Accept(int socket, const std::string& peer) override;

    MailContext& mail_;
};

}  // namespace veltrane::mail
