// Wiring the mail handling into the engine's hooks.
#include "server/mail/mail_services.h"

#include "server/mail/message_store.h"

namespace veltrane::mail {

MailServices::MailServices(engine::EngineContext& context, engine::CSystemSocketManager& manager)
    : mail_{context.state, context.runtime, context.clock, {}}, smtp_(context, manager, mail_) {}

void MailServices::Install(engine::EngineServices& services) {
    smtp_.Install(services);
    // The engine start runs this hook before the listeners, the dispatcher
    // and the filter thread: the moment to clear what a crash left behind.
    auto before = services.removeStaleDeltaFiles;
    services.removeStaleDeltaFiles = [this, before] {
        (void)RecoverOutbox(mail_);
        if (before) before();
    };
}

}  // namespace veltrane::mail
