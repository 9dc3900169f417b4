// The IMAP4 and HTTP listeners: they hold their ports, apply their firewalls,
// count and log every connection they take, and serve nothing yet. An IMAP
// client reads one "* NO" line, an HTTP client nothing; each connection is
// closed at once.
#pragma once

#include "server/engine/net/listener_thread.h"
#include "server/engine/net/refusal_lines.h"

namespace veltrane::engine {

class PlaceholderListener {
  public:
    // listener: kImapListener or kHttpListener.
    PlaceholderListener(EngineContext& context, CSystemSocketManager& manager,
                        ListenerIndex listener);

    // Starts the listener thread (IMAP Server or HTTP Server); false when no thread could be made.
    bool Start();
    // CloseImapListenSocket / CloseHttpListenSocket: the blocked accept fails
    // and the listener ends.
    void CloseListenSocket() { slot_.RequestClose(); }
    int listenSocket() const { return slot_.socket(); }

    // The listener's body (runs on the calling thread).
    void Run();

  private:
    void Serve(int socket, const std::string& peer);

    EngineContext& context_;
    CSystemSocketManager& manager_;
    const ListenerIndex listener_;
    ListenSocketSlot slot_;
    RefusalLines refusals_;
};

}  // namespace veltrane::engine
