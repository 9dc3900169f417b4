// Building the running server out of its services.
#include "server/norvik/server_assembly.h"

#include "server/mail/lists/auto_responder.h"

namespace veltrane::norvik {

engine::ConfigHooks StartupConfigHooks(std::function<void()> startAudit) {
    engine::ConfigHooks hooks;
    hooks.startAudit = std::move(startAudit);
    return hooks;
}

ServerAssembly::ServerAssembly(engine::MainLoop& loop, const sys::Clock& clock)
    : server_(loop, clock, engine::EngineServices{},
              [](engine::EngineState& state, const std::string& baseDirectory,
                 std::function<void()> startAudit) {
                  return engine::ReadSystemConfiguration(state, baseDirectory,
                                                         StartupConfigHooks(std::move(startAudit)));
              }),
      network_(server_.context()),
      mail_(server_.context(), network_.manager()),
      routing_(mail_.context()),
      pop3_(server_.context(), network_.manager()) {
    engine::EngineServices& services = server_.services();
    network_.Install(services);
    mail_.Install(services);
    routing_.Install(services);
    mail_.outbound().FillRemoteDomainLinks(routing_.remote());
    mail::InstallAutoResponders(mail_.context(), routing_.subscriptions());
    pop3_.Install(services);
}

}  // namespace veltrane::norvik
