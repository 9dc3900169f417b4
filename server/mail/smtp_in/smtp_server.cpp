// The SMTP listener and the start of its sessions.
#include "server/mail/smtp_in/smtp_server.h"

#include <cerrno>

#include "server/engine/base/log.h"

namespace veltrane::mail {

namespace {

const engine::ListenerTexts kSmtpTexts{engine::kSmtpListener,
                                       "SMTP Server",
                                       "Starting SMTP server",
                                       "SMTP",
                                       "Veltrane SMTP server has shutdown",
                                       "Veltrane SMTP server shutdown due to termination request",
                                       "Veltrane SMTP server shut down"};

}  // namespace

int SocketSmtpConnection::Send(std::string_view text) {
    return engine::SendText(connection_, text, clock_) < 0 ? -1 : 0;
}

int SocketSmtpConnection::Receive(char* buffer, std::size_t size) {
    // The socket layer stores a zero byte behind what it receives.
    if (size < 2) return -1;
    return engine::ReceiveBytes(connection_, buffer, size - 1, clock_);
}

SmtpServer::SmtpServer(engine::EngineContext& context, engine::CSystemSocketManager& manager,
                       MailContext& mail)
    : context_(context), manager_(manager), mail_(mail), pending_(context.clock) {}

void SmtpServer::Install(engine::EngineServices& services) {
    services.startListener[engine::kSmtpListener] = [this] { Start(); };
    services.closeListener[engine::kSmtpListener] = [this] { CloseSmtpListenSocket(); };
}

void SmtpServer::CloseSmtpListenSocket() {
    slot_.RequestClose();
    if (context_.runtime.shutDown.load())
        for (const engine::ConnectionPtr& connection :
             manager_.registry(engine::kSmtpClientKind).Snapshot())
            connection->ResetSocket();
}

bool SmtpServer::Start() {
    return context_.jobs.Start("SMTP Server", [this] { RunListener(); });
}

void SmtpServer::RunListener() {
    engine::RunListener(context_, slot_, kSmtpTexts,
                        [this](int socket, const std::string& peer) { Accept(socket, peer); });
}

void SmtpServer::Accept(int socket, const std::string& peer) {
    const std::string id = engine::ConnectionIdText(socket);
    // A refused connection is logged at most once a second for its address,
    // and without a line of its own for the connection.
    engine::IpSecurityList* access = context_.state.smtpAccess.get();
    if (access && access->IsIpRefused(peer))
        return engine::RefuseConnection(
            pending_.refusalLines(), engine::kLogLimited, socket, peer,
            "[" + id + "] SMTP client from " + peer + " denied access by firewall",
            "421 Access Denied\r\n");
    // Until a session has sent MAIL it counts against its address's share.
    const engine::PendingAdmission admission =
        engine::AdmitPending(pending_, socket, peer, context_.state.maxSMTPClients.load(),
                             "[" + id + "] SMTP client from " + peer +
                                 " refused: too many of its connections not sending mail",
                             "421 " + mail_.PrimaryDomain() + " Service currently unavailable\r\n");
    if (admission.refused) return;
    const auto& place = admission.place;
    engine::LogEventFormat2(engine::kLogVerbose, "[%s] * SMTP client connected from IP address %s",
                            id, peer);
    engine::ConnectionPtr connection =
        manager_.CreateConnection(engine::kSmtpClientKind, socket, peer);
    if (!connection) return;  // refused and closed already
    if (!context_.jobs.Start("SMTP Client", [this, connection, peer, place] {
            RunSession(connection, peer, place.get());
        })) {
        const int code = errno;
        if (place) place->Release();
        engine::LogEventFormat(engine::kLogLimited, "[%s] # Failed to start SMTP client thread",
                               id);
        engine::LogEventFormat(engine::kLogLimited, "[%s] # Code: " + std::to_string(code), id);
        (void)engine::SendText(*connection, "421 System busy, try later\r\n", context_.clock);
        manager_.DeregisterConnection(connection);
    }
}

void SmtpServer::RunSession(const engine::ConnectionPtr& connection, const std::string& peer,
                            engine::AddressPlaces::Place* pending) {
    ++context_.runtime.liveThreads;
    {
        SocketSmtpConnection wire(*connection, manager_, context_.clock, peer);
        SmtpSession session(mail_, wire);
        session.SetPendingPlace(pending);
        session.SetRefusalLines(&pending_.refusalLines());
        session.Run();
    }
    if (pending) pending->Release();
    manager_.DeregisterConnection(connection);
    --context_.runtime.liveThreads;
}

}  // namespace veltrane::mail
