// The listeners a live setting change restarts.
#include "server/engine/live/live_listeners.h"

#include "platform/sys/thread.h"
#include "server/engine/live/live_settings.h"

namespace veltrane::engine {

std::optional<ListenerIndex> ListenerRestartedBy(int group) {
    switch (group) {
        case kPopListenerGroup:
            return kPopListener;
        case kSmtpListenerGroup:
            return kSmtpListener;
        case kImapListenerGroup:
            return kImapListener;
        case kHttpListenerGroup:
            return kHttpListener;
        case kKavrinListenerGroup:
            return kKavrinListener;
        default:
            return std::nullopt;
    }
}

void RestartListenerAfterUpdate(EngineContext& context, ListenerIndex listener) {
    EngineServices& services = context.services;
    if (services.closeListener[listener]) services.closeListener[listener]();
    sys::YieldThread();
    // A service still switched on comes back with its new settings; its new
    // listener waits for the old one to end.
    if (context.state.serviceEnabled[listener].load() && !context.runtime.shutDown.load() &&
        services.startListener[listener])
        services.startListener[listener]();
}

}  // namespace veltrane::engine
