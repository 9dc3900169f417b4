// A session service's listener (POP3, SMTP, the remote console): the
// engine's start and close hooks, the listener's thread, the places of the
// addresses whose sessions are not under way yet, the life of a session's
// thread, and the reset of the sessions at shut-down. The service says what
// becomes of each accepted connection.
#pragma once

#include <functional>
#include <string>

#include "server/engine/net/address_places.h"
#include "server/engine/net/listener_thread.h"
#include "server/engine/net/socket_manager.h"
#include "server/engine/runtime/services.h"

namespace veltrane::engine {

class SessionListener {
  public:
    SessionListener(const SessionListener&) = delete;
    SessionListener& operator=(const SessionListener&) = delete;

    // Fills the engine's start and close hooks of the listener.
    void Install(EngineServices& services);
    // Starts the listener's thread; false when no thread could be made.
    bool Start();
    // The blocked accept fails and the listener ends. At shut-down the
    // service's sessions are reset too (as a dropped connection: nothing is
    // committed), so that none waits out its idle time-out; so they are
    // whenever EndsSessionsOnClose says so.
    void Close();
    int listenSocket() const { return slot_.socket(); }

  protected:
    // texts: the listener's, living as long as the program; clientKind: the
    // registry kind of the service's sessions.
    SessionListener(EngineContext& context, CSystemSocketManager& manager,
                    const ListenerTexts& texts, int clientKind);
    ~SessionListener() = default;

    // Takes over a connection just accepted (the socket is the callee's),
    // on the listener's thread.
    virtual void Accept(int socket, const std::string& peer) = 0;
    // Whether Close ends the service's sessions when the server is not
    // shutting down.
    virtual bool EndsSessionsOnClose() const { return false; }

    // Runs a session (its whole life, on the calling thread) counted among
    // the live threads; then gives up the place its address held while the
    // session was not under way (pending, none without that limit) and
    // deregisters the connection.
    void ServeSession(const ConnectionPtr& connection, AddressPlaces::Place* pending,
                      const std::function<void()>& session);

    EngineContext& context_;
    CSystemSocketManager& manager_;
    // The addresses' places while their sessions are not under way, and the
    // service's refusal lines.
    AddressPlaces pending_;

  private:
    void Run();

    const ListenerTexts& texts_;
    const int clientKind_;
    ListenSocketSlot slot_;
};

}  // namespace veltrane::engine
