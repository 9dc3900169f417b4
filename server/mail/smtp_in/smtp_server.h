// server/mail/smtp_in: the SMTP server, its sessions, the sorting of a received message.
//
// The SMTP service: the "SMTP Server" listener, which checks each client's
// address against the SMTP access list and starts one "SMTP Client" session
// thread per accepted connection, and the session's connection over the
// socket layer.
#pragma once

#include <string>

#include "server/engine/net/address_places.h"
#include "server/engine/net/session_listener.h"
#include "server/engine/net/socket_manager.h"
#include "server/mail/mail_context.h"
#include "server/mail/smtp_in/smtp_session.h"

namespace veltrane::mail {

// A registered connection of the socket layer as the session speaks to it.
class SocketSmtpConnection : public SmtpConnection {
  public:
    SocketSmtpConnection(engine::CSocketConnection& connection,
                         engine::CSystemSocketManager& manager, const sys::Clock& clock,
                         std::string peer)
        : connection_(connection), manager_(manager), clock_(clock), peer_(std::move(peer)) {}
    int Send(std::string_view text) override;
    int Receive(char* buffer, std::size_t size) override;
    std::string PeerAddress() const override { return peer_; }
    int Id() const override { return id_; }
    int ClientCount() const override { return manager_.Count(engine::kSmtpClientKind); }
    void Touch() override { connection_.SetActivity(clock_.Now()); }
    void SetStatusText(std::string_view text) override {
        engine::SetStatusText(connection_, {text});
    }
    void SetStatusLines(std::optional<std::string_view> a, std::optional<std::string_view> b,
                        std::optional<std::string_view> c) override {
        engine::SetStatusLines(connection_, a, b, c);
    }

  private:
    engine::CSocketConnection& connection_;
    engine::CSystemSocketManager& manager_;
    const sys::Clock& clock_;
    std::string peer_;
    int id_ = connection_.socket();
};

// Install, Start, Close and listenSocket are the listener's; Start runs the
// "SMTP Server" thread. Close, the engine's close hook at shut-down and when
// a live change touches the SMTP listener, ends the listener; at shut-down
// it resets the sessions too, and a message whose 250 was not sent is not
// kept.
class SmtpServer final : public engine::SessionListener {
  public:
    SmtpServer(engine::EngineContext& context, engine::CSystemSocketManager& manager,
               MailContext& mail);

    // A session's body (run on the calling thread). pending: the
    // connection's place among those of its address not yet sending mail
    // (none for an address without that limit).
    void RunSession(const engine::ConnectionPtr& connection, const std::string& peer,
                    engine::AddressPlaces::Place* pending = nullptr);

  private:
    void Accept(int socket, const std::string& peer) override;

    MailContext& mail_;
};

}  // namespace veltrane::mail
