// The engine state's defaults before any file is read: every bound setting
// from its binding row, the rest from the member initialisers.
#include "server/engine/config/engine_state.h"
#include "server/engine/config/plain_settings.h"

namespace veltrane::engine {

EngineState::EngineState() {
    ResetBoundSettings(*this);
    for (AtomicInt& status : listenStatus) status.store(6);
    auditEventEnabled[0].store(ServerDefaultOn(settings::AuditEventStartup));
    dnsCache.CharTrieInit(true);
    mxCache.CharTrieInit(true);
}

}  // namespace veltrane::engine
