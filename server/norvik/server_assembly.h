// The server as the program puts it together: the engine, and every service
// installed into its hooks in the order they build on one another. The
// program and the tests of the whole server build it through this one class,
// so a hook left out here is left out everywhere.
#pragma once

#include <functional>
#include <string>

#include "server/engine/app/norvik_server.h"
#include "server/engine/config/config_files.h"
#include "server/engine/net/network_services.h"
#include "server/mail/pop3/pop3_server.h"
#include "server/mail/route/spool_routing.h"
#include "server/mail/services/mail_services.h"

namespace veltrane::norvik {

// The hooks the configuration read is given at start-up.
engine::ConfigHooks StartupConfigHooks(std::function<void()> startAudit);

class ServerAssembly {
  public:
    ServerAssembly(engine::MainLoop& loop, const sys::Clock& clock);
    ServerAssembly(const ServerAssembly&) = delete;
    ServerAssembly& operator=(const ServerAssembly&) = delete;

    engine::NorvikServer& server() { return server_; }
    engine::NetworkServices& network() { return network_; }
    mail::MailServices& mail() { return mail_; }
    mail::SpoolRouting& routing() { return routing_; }

  private:
    engine::NorvikServer server_;
    // Listeners, the socket watchdog, the remote consoles and the delta files.
    engine::NetworkServices network_;
    // The SMTP listener, sending and collection, and the Outbox's crash recovery.
    mail::MailServices mail_;
    // Header routing of spool and pick-up mail; the responders keep their
    // list changes in the routing's subscription file.
    mail::SpoolRouting routing_;
    mail::Pop3Server pop3_;
};

}  // namespace veltrane::norvik
