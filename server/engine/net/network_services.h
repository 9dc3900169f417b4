// server/engine/net: sockets, listeners and the remote console.
//
// What the socket layer gives the running server: the connection registries,
// the IMAP, HTTP and remote-console listeners, the socket watchdog, the
// remote consoles' log lines and status records.
// Install fills the engine's service hooks with them; the object must live
// until the engine has shut down.
#pragma once

#include "server/engine/net/placeholder_listeners.h"
#include "server/engine/net/remote_console.h"

namespace veltrane::engine {

class NetworkServices {
  public:
    explicit NetworkServices(EngineContext& context);
    ~NetworkServices();
    NetworkServices(const NetworkServices&) = delete;
    NetworkServices& operator=(const NetworkServices&) = delete;

    // Fills the listener, watchdog and remote-console hooks.
    void Install(EngineServices& services);
    // Adds the remote consoles to the log's outputs.
    void FillLogOutputs(LogOutputs& outputs);

    CSystemSocketManager& manager() { return manager_; }
    RemoteConsoleService& console() { return console_; }
    PlaceholderListener& imap() { return imap_; }
    PlaceholderListener& http() { return http_; }

  private:
    EngineContext& context_;
    CSystemSocketManager manager_;
    RemoteConsoleService console_;
    PlaceholderListener imap_;
    PlaceholderListener http_;
};

}  // namespace veltrane::engine
