// Building the running server out of its services.
#include "server/norvik/server_assembly.h"

#include "server/mail/filter/ravelin_queue.h"
#include "server/mail/lists/auto_replies.h"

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
      pop3_(server_.context(), network_.manager(), mail_.context()) {
    engine::EngineServices& services = server_.services();
    network_.Install(services);
    mail_.Install(services);
    // A message a crash or a stop left held for the attachment filter goes
    // back on the filter's queue at the next start, still held, and is
    // released once filtered.
    mail_.SetBackToFilter([this](const std::string& messagePath, const std::string& rule) {
        (void)mail::QueueRavelinFile(mail_.context(), messagePath, rule);
    });
    routing_.Install(services);
    mail_.outbound().FillRemoteDomainLinks(routing_.remote());
    mail::InstallAutoResponders(mail_.context(), routing_.subscriptions());
    pop3_.Install(services);
}

}  // namespace veltrane::norvik
