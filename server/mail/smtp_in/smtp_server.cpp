// The SMTP listener and the start of its sessions.
#include "server/mail/smtp_in/smtp_server.h"

#include "server/engine/net/client_accept.h"

namespace veltrane::mail {

namespace {

// Runs SMTP client sessions on the engine's listener. An accepted socket reaches Accept, which
// gives the access list, the client maximum and the refusal texts to AcceptClient; its callback
// enters RunSession with the registered connection. RunSession wraps that connection in a
// SocketSmtpConnection and runs one SmtpSession over it. The address's place is shared along this
// path: the session releases it once a MAIL command is accepted.
const engine::ListenerTexts kSmtpTexts{engine::kSmtpListener,
                                       "SMTP Server",
                                       "Starting SMTP server",
                                       "SMTP",
                                       "Veltrane SMTP server has shutdown",
                                       "Veltrane SMTP server shutdown due to termination request",
                                       "Veltrane SMTP server shut down"};
const engine::ClientTexts kSmtpClientTexts{"SMTP", "not sending mail", "SMTP Client",
                                           "421 Access Denied\r\n",
                                           "421 System busy, try later\r\n"};

}  // namespace

// Folds the engine's result into 0 for sent and -1 for failed, which SmtpSession::Reply compares
// with 0.
int SocketSmtpConnection::Send(std::string_view text) {
    return engine::SendText(connection_, text, clock_) < 0 ? -1 : 0;
}

int SocketSmtpConnection::Receive(char* buffer, std::size_t size) {
    // The socket layer stores a zero byte behind what it receives.
    if (size < 2) return -1;
    // One byte stays reserved for that zero, so a size of 2 receives at most one data byte.
    return engine::ReceiveBytes(connection_, buffer, size - 1, clock_);
}

SmtpServer::SmtpServer(engine::EngineContext& context, engine::CSystemSocketManager& manager,
                       MailContext& mail)
    : SessionListener(context, manager, kSmtpTexts, engine::kSmtpClientKind), mail_(mail) {}

void SmtpServer::Accept(int socket, const std::string& peer) {
    // Until a session has sent MAIL it counts against its address's share.
    engine::AcceptClient(
        context_, manager_, pending_, context_.state.smtpAccess.get(),
        context_.state.maxSMTPClients.load(), engine::kSmtpClientKind, socket, peer,
        kSmtpClientTexts, "421 " + mail_.PrimaryDomain() + " Service currently unavailable\r\n",
        [this, peer](const engine::ConnectionPtr& connection, engine::AddressPlaces::Place* place) {
            RunSession(connection, peer, place);
        });
}

void SmtpServer::RunSession(const engine::ConnectionPtr& connection, const std::string& peer,
                            engine::AddressPlaces::Place* pending) {
    ServeSession(connection, pending, [&] {
        // The session keeps a reference to the wire, so the wire is declared first and destroyed
        // last. Both setters come before Run, whose admission check may already write to the
        // refusal lines.
        SocketSmtpConnection wire(*connection, manager_, context_.clock, peer);
        SmtpSession session(mail_, wire);
        session.SetPendingPlace(pending);
        session.SetRefusalLines(&pending_.refusalLines());
        session.Run();
    });
}

}  // namespace veltrane::mail
