// server/mail/smtp_in: the SMTP server, its sessions, the sorting of a received message.
//
// The SMTP service: the "SMTP Server" listener, which checks each client's
// address against the SMTP access list and starts one "SMTP Client" session
// thread per accepted connection, and the session's connection over the
// socket layer.
#pragma once

#include <string>

#include "server/engine/net/address_places.h"
#include "server/engine/net/listener_thread.h"
#include "server/engine/net/socket_manager.h"
#include "server/engine/runtime/services.h"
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

class SmtpServer {
  public:
    SmtpServer(engine::EngineContext& context, engine::CSystemSocketManager& manager,
               MailContext& mail);
    SmtpServer(const SmtpServer&) = delete;
    SmtpServer& operator=(const SmtpServer&) = delete;

    // Fills the engine's start and close hooks of the SMTP listener.
    void Install(engine::EngineServices& services);
    // Starts the SMTP Server thread; false when no thread could be made.
    bool Start();
    // CloseSmtpListenSocket: the blocked accept fails and the listener ends.
    // At shut-down the sessions are reset too, so none waits out its idle
    // time-out; a message whose 250 was not sent is not kept.
    void CloseSmtpListenSocket();
    int listenSocket() const { return slot_.socket(); }

    void RunListener();
    // pending: the connection's place among those of its address not yet
    // sending mail (none for an address without that limit).
    void RunSession(const engine::ConnectionPtr& connection, const std::string& peer,
                    engine::AddressPlaces::Place* pending = nullptr);

  private:
    void Accept(int socket, const std::string& peer);

    engine::EngineContext& context_;
    engine::CSystemSocketManager& manager_;
    MailContext& mail_;
    engine::ListenSocketSlot slot_;
    engine::AddressPlaces pending_;
};

}  // namespace veltrane::mail
