// Creation of the engine state's global structures and its start-up times.
#include "server/engine/config/engine_state.h"

#include <new>

namespace veltrane::engine {

EngineState::~EngineState() = default;

// Stops at the first failed allocation and leaves the structures already made in place;
// InitEngineState frees them. Only bad_alloc becomes -1, and other exceptions pass through.
// Calling it again replaces existing structures with new ones.
int CreateGlobalStructures(EngineState& state) {
    try {
        state.users = std::make_unique<UserDirectory>();
        state.domains = std::make_unique<DomainTable>();
        state.popAccess = std::make_unique<IpSecurityList>();
        state.smtpAccess = std::make_unique<IpSecurityList>();
        for (auto& list : state.otherServiceAccess) list = std::make_unique<IpSecurityList>();
        state.antiRelay = std::make_unique<IpSecurityList>();
        state.priorityRestrictIP = std::make_unique<IpSecurityList>();
        state.priorityRestrictEMail = std::make_unique<NameSecurityList>();
        state.inboundSizeExceptions = std::make_unique<IpSecurityList>();
        state.senderRejection = std::make_unique<AddressSecurityList>();
        state.recipientRejection = std::make_unique<AddressSecurityList>();
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return 0;
}

// Resetting an empty pointer does nothing, so this also works after a creation that stopped
// halfway, and may be repeated.
void FreeGlobalStructures(EngineState& state) {
    state.users.reset();
    state.domains.reset();
    state.popAccess.reset();
    state.smtpAccess.reset();
    for (auto& list : state.otherServiceAccess) list.reset();
    state.antiRelay.reset();
    state.priorityRestrictIP.reset();
    state.priorityRestrictEMail.reset();
    state.inboundSizeExceptions.reset();
    state.senderRejection.reset();
    state.recipientRejection.reset();
}

// Must succeed before readers such as LoadDomainDat use the tables. The start time is stored first
// and stays set even when creation fails.
int InitEngineState(EngineState& state, std::int64_t now) {
    state.startTime.store(now);
    if (CreateGlobalStructures(state) != 0) {
        FreeGlobalStructures(state);
        return -1;
    }
    return 0;
}

void AdvanceReplyRotation(EngineState& state) {
    if (!state.enableMultiMessage.load()) return;
    int current = state.replyWordingCounter.load();
    // Cycles through seven values: 5 becomes 6, and 6 becomes 0. While the setting is off the
    // counter keeps its place.
    state.replyWordingCounter.store(current >= 6 ? 0 : current + 1);
}

}  // namespace veltrane::engine
