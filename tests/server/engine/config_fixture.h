// A base directory in a temporary folder with the smallest configuration that
// reads, an installed log whose recent lines the tests look at, and a reader.
#pragma once

#include <gtest/gtest.h>

#include <new>
#include <string>

#include "server/engine/base/log.h"
#include "server/engine/config/config_files.h"
#include "server/engine/config/engine_state.h"
#include "tests/support/sys_temp_folder.h"

namespace veltrane::engine::testing {

class ConfigTest : public ::testing::Test {
  protected:
    void SetUp() override {
        LogSettings settings;
        settings.max_offline_memory = 1 << 20;
        log_.Configure(settings);
        SetServerLog(&log_);
        ASSERT_EQ(InitEngineState(state_, 1'700'000'000), 0);
        Config("PARSE.DAT", "");
        Config("VELTRANE.DAT",
               "PrimaryDomain=veltrane.test\r\nPostmasterAddress=postmaster@veltrane.test\r\n");
        Config("CONNECT.DAT", "");
        Config("SCHEDULE.DAT", "");
        Config("DOMAIN.DAT", "HostedDomain=veltrane.test,Enabled,Postmaster\r\n");
    }
    void TearDown() override { SetServerLog(nullptr); }

    // A fresh engine state and configuration, for tests that read several times.
    void Reset() {
        TearDown();
        state_.~EngineState();
        new (&state_) EngineState();
        SetUp();
    }

    void Config(const std::string& name, const std::string& content) {
        base_.WriteFile("config/" + name, content);
    }
    void RemoveConfig(const std::string& name) {
        std::remove(base_.Path("config/" + name).c_str());
    }
    int Read() { return ReadSystemConfiguration(state_, base_.path()); }

    bool Logged(const std::string& text) const {
        for (const auto& line : log_.OfflineLines()) {
            if (line.find(text) != std::string::npos) return true;
        }
        return false;
    }

    test::TempFolder base_;
    ServerLog log_;
    EngineState state_;
};

}  // namespace veltrane::engine::testing
