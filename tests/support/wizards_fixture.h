// For the wizards' end-to-end tests: a base directory in a temporary folder,
// with the server's log kept in memory while the test runs, that the server
// and the console then read as they start.
#pragma once

#include <gtest/gtest.h>

#include "admin/model/admin_model.h"
#include "server/engine/base/log.h"
#include "tests/support/sys_temp_folder.h"

namespace veltrane::test {

class WrittenConfigurationTest : public ::testing::Test {
  protected:
    // A derived SetUp calls this first, then writes the configuration.
    void SetUp() override {
        engine::LogSettings settings;
        settings.max_offline_memory = 1 << 20;
        log_.Configure(settings);
        engine::SetServerLog(&log_);
    }
    void TearDown() override { engine::SetServerLog(nullptr); }

    // Loads the folder into the console's model as the console does at start.
    void LoadConsoleModel(admin::AdminModel& model) {
        model.BaseDirectory = folder_.path() + "/";
        admin::InitModelDefaults(model);
        admin::LoadAllConfig(model);
    }

    TempFolder folder_;
    engine::ServerLog log_;
};

}  // namespace veltrane::test
