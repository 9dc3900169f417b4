// The housekeeper: a short job started once a day at the HouseKeeping hour
// (or by the operator) that reschedules itself for tomorrow and has the store
// remove safe copies of messages older than SafeFileTTL days.
#pragma once

#include "server/engine/runtime/services.h"

namespace veltrane::engine {

// Starts the housekeeper thread unless it runs; false when it runs.
bool StartHousekeeper(EngineContext& context);
// The housekeeper's work (the caller holds the running flag).
void Housekeeper(EngineContext& context);

}  // namespace veltrane::engine
