// The POP3 listener and the start of its sessions.
#include "server/mail/pop3/pop3_server.h"

#include "server/engine/net/client_accept.h"
#include "server/mail/pop3/pop3_session.h"

namespace veltrane::mail {

namespace {

// Accepts POP3 connections and runs one session object for each. Accept hands the socket to the
// engine's shared accept routine with the access list, the client limit and the refusal replies,
// and the callback given there leads to RunSession, which builds a Pop3Session around the
// connection. The connection's pending place travels the same way, from the accept routine into
// the session, which gives it up after a successful log-on.
const engine::ListenerTexts kPopTexts{engine::kPopListener,
                                      "POP Server",
                                      "Starting POP server",
                                      "POP",
                                      nullptr,
                                      "Veltrane POP server shutdown due to termination request",
                                      "Veltrane POP server shut down"};
const engine::ClientTexts kPopClientTexts{"POP", "not logged on", "POP Client",
                                          "-ERR Access Denied\r\n",
                                          "-ERR System busy, try back later\r\n"};

}  // namespace

Pop3Server::Pop3Server(engine::EngineContext& context, engine::CSystemSocketManager& manager,
                       MailContext& mail)
    : SessionListener(context, manager, kPopTexts, engine::kPopClientKind), mail_(mail) {}

void Pop3Server::Accept(int socket, const std::string& peer) {
    // Until a session has logged on it counts against its address's share.
    engine::AcceptClient(
        context_, manager_, pending_, context_.state.popAccess.get(),
        context_.state.maxPOPClients.load(), engine::kPopClientKind, socket, peer, kPopClientTexts,
        "-ERR Too many users, try later\r\n",
        [this](const engine::ConnectionPtr& connection, engine::AddressPlaces::Place* place) {
            RunSession(connection, place);
        });
}

// Both setters must come before Run, because Run uses the refusal lines in its admission check and
// Pass releases the place. The session lives on this thread's stack and borrows everything it is
// given.
void Pop3Server::RunSession(const engine::ConnectionPtr& connection,
                            engine::AddressPlaces::Place* pending) {
    ServeSession(connection, pending, [&] {
        Pop3Session session(mail_, *connection, manager_.Count(engine::kPopClientKind));
        session.SetPendingPlace(pending);
        session.SetRefusalLines(&pending_.refusalLines());
        session.Run();
    });
}

}  // namespace veltrane::mail
