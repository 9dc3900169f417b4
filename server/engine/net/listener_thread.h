// The loop every listener thread of the server runs: wait for an earlier
// listener of the same service to end, listen on the configured port, accept
// until the socket is closed or the server shuts down, and hand each accepted
// socket over. The listener counts itself in the live-thread counter and holds
// its service's running flag while it runs.
#pragma once

#include <functional>
#include <string>

#include "server/engine/net/socket_manager.h"
#include "server/engine/runtime/services.h"

namespace veltrane::engine {

struct ListenerTexts {
    ListenerIndex listener;
    const char* threadName;
    const char* startLine;        // level 2
    const char* serviceName;      // for ListenOnPort
    const char* shutdownLine;     // shut-down flag seen before an accept; may be null
    const char* terminationLine;  // shut-down flag seen after an accept
    const char* errorLine;        // the accept failed (its socket was closed)
};

// The maximum-clients setting of a listener, used as its backlog.
int ListenerBacklog(const EngineState& state, ListenerIndex listener);

// Runs the listener on the calling thread until it ends. accepted receives
// each connection's socket (now the callee's) and the peer's dotted address.
void RunListener(EngineContext& context, ListenSocketSlot& slot, const ListenerTexts& texts,
                 const std::function<void(int socket, const std::string& peer)>& accepted);

}  // namespace veltrane::engine
