// The listeners a live setting change restarts: a changed port, bind address,
// client limit or switch of the POP3, SMTP, IMAP, HTTP or remote-console
// service closes its listening socket after the delta file, and the service
// comes back with its new settings when it is still switched on.
#pragma once

#include <optional>

#include "server/engine/runtime/services.h"

namespace veltrane::engine {

// The listener an update group restarts; none for NNTP, which has no
// listener in this server, and for the groups of no listener.
std::optional<ListenerIndex> ListenerRestartedBy(int group);

// Closes the listener's socket so that its thread ends, then starts it again
// when its service is still switched on and the server is not shutting down.
void RestartListenerAfterUpdate(EngineContext& context, ListenerIndex listener);

}  // namespace veltrane::engine
