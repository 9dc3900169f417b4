// The mail services' listener.
#include "server/engine/net/session_listener.h"

namespace veltrane::engine {

SessionListener::SessionListener(EngineContext& context, CSystemSocketManager& manager,
                                 const ListenerTexts& texts, int clientKind)
    : context_(context),
      manager_(manager),
      pending_(context.clock),
      texts_(texts),
      clientKind_(clientKind) {}

void SessionListener::Install(EngineServices& services) {
    // Both hooks hold this object's address, so it must stay in place and alive for as long as
    // services may call them.
    services.startListener[texts_.listener] = [this] { Start(); };
    services.closeListener[texts_.listener] = [this] { Close(); };
}

bool SessionListener::Start() {
    return context_.jobs.Start(texts_.threadName, [this] { Run(); });
}

void SessionListener::Close() {
    slot_.RequestClose();
    // ResetSocket wakes a session but closes nothing: the session's own thread still has to return
    // and deregister its connection in ServeSession.
    if (context_.runtime.shutDown.load() || EndsSessionsOnClose())
        for (const ConnectionPtr& connection : manager_.registry(clientKind_).Snapshot())
            connection->ResetSocket();
}

void SessionListener::ServeSession(const ConnectionPtr& connection, AddressPlaces::Place* pending,
                                   const std::function<void()>& session) {
    ++context_.runtime.liveThreads;
    session();
    // DeregisterConnection closes the socket, so it comes after the session has returned. The
    // live-thread count drops last: while it includes this thread, the thread may still be using
    // the manager.
    if (pending) pending->Release();
    manager_.DeregisterConnection(connection);
    --context_.runtime.liveThreads;
}

void SessionListener::Run() {
    RunListener(context_, slot_, texts_,
                [this](int socket, const std::string& peer) { Accept(socket, peer); });
}

}  // namespace veltrane::engine
