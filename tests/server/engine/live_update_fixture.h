// The engine the live update's tests share: its global structures made, and
// a line applied as the delta file's reader applies it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "server/engine/live/live_update.h"
#include "tests/support/engine_fakes.h"

namespace veltrane::engine::testing {

class LiveUpdateFixture : public ::testing::Test, public EngineFixture {
  protected:
    LiveUpdateFixture() { CreateGlobalStructures(state); }
    ~LiveUpdateFixture() override { FreeGlobalStructures(state); }
    int Set(const std::string& rest) { return ApplyUpdateLine(context, "SET," + rest); }
};

}  // namespace veltrane::engine::testing
