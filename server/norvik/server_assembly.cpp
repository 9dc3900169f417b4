// Building the running server out of its services.
#include "server/norvik/server_assembly.h"

#include "server/engine/base/log.h"
#include "server/mail/lists/auto_responder.h"
#include "server/mail/store/message_store.h"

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
    // A message a crash or a stop left held for the attachment filter goes
    // on at the next start unfiltered, and the log names it.
    mail_.SetBackToFilter([](const std::string& messagePath, const std::string& rule) {
        mail::ReleaseHeld(messagePath);
        engine::LogEventFormat2(engine::kLogNone,
                                "Released %s unfiltered: it was held for filter rule %s",
                                messagePath, rule);
    });
    routing_.Install(services);
    mail_.outbound().FillRemoteDomainLinks(routing_.remote());
    mail::InstallAutoResponders(mail_.context(), routing_.subscriptions());
    pop3_.Install(services);
}

}  // namespace veltrane::norvik
