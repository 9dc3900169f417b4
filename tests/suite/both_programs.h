// The server's start-up readers and the console's model reading one base
// directory of configuration files, for the tests that compare what the two
// programs hold.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "admin/model/admin_model.h"
#include "server/engine/base/log.h"
#include "server/engine/config/config_files.h"
#include "server/engine/config/engine_state.h"
#include "tests/support/norvik_process.h"
#include "tests/support/sys_temp_folder.h"

namespace veltrane::test {

// The files of one base directory, by their name under config/.
using ConfigFiles = std::map<std::string, std::string>;

// The smallest base the server starts from; the console reads it as well.
inline ConfigFiles SmallestBase() {
    return {{"VELTRANE.DAT",
             "PrimaryDomain=veltrane.test\r\nPostmasterAddress=postmaster@veltrane.test\r\n"},
            {"CONNECT.DAT", ""},
            {"SCHEDULE.DAT", ""},
            {"PARSE.DAT", ""},
            {"DOMAIN.DAT", "HostedDomain=veltrane.test,Enabled,Postmaster\r\n"}};
}

// A copy of the sample base in `folder`/base whose services listen on free
// loopback ports, SMTP on `smtpPort`; its path.
inline std::filesystem::path SampleBaseOnPorts(const TempFolder& folder, int smtpPort) {
    namespace fs = std::filesystem;
    const fs::path sample =
        fs::path(__FILE__).parent_path().parent_path().parent_path() / "sample" / "base";
    const fs::path base = fs::path(folder.path()) / "base";
    fs::copy(sample, base, fs::copy_options::recursive);
    SetKeyValues(FindNoCase(base / "config", "VELTRANE.DAT"),
                 {{"POPServerListenPort", std::to_string(FreeLoopbackPort())},
                  {"SMTPServerListenPort", std::to_string(smtpPort)},
                  {"KavrinServerListenPort", std::to_string(FreeLoopbackPort())}});
    return base;
}

// A list line "key=fields" written by hand: the field at `index` holds
// `value`, and "<short>" ends the line before it.
inline std::string HandWrittenLine(std::string_view key, const std::vector<std::string>& fields,
                                   std::size_t index, const std::string& value) {
    std::string line = std::string(key) + "=";
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i == index && value == "<short>") {
            if (i > 0) line.pop_back();  // the comma before the missing field
            break;
        }
        line += (i == index ? value : fields[i]);
        if (i + 1 < fields.size()) line += ",";
    }
    return line;
}

// What the server and the console hold after reading one base directory.
struct BothRead {
    std::unique_ptr<engine::EngineState> server = std::make_unique<engine::EngineState>();
    admin::AdminModel console;
    int serverResult = -1;
};

// A test whose server log stays in memory.
class BothProgramsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        engine::LogSettings log;
        log.max_offline_memory = 1 << 20;
        log_.Configure(log);
        engine::SetServerLog(&log_);
    }
    void TearDown() override { engine::SetServerLog(nullptr); }

    // Reads the files with both programs, in a base directory of their own.
    static std::unique_ptr<BothRead> ReadBoth(const ConfigFiles& files) {
        TempFolder base;
        for (const auto& [name, content] : files) base.WriteFile("config/" + name, content);
        auto read = std::make_unique<BothRead>();
        EXPECT_EQ(engine::InitEngineState(*read->server, 1'700'000'000), 0);
        read->serverResult = engine::ReadSystemConfiguration(*read->server, base.path());
        admin::InitModelDefaults(read->console);
        read->console.BaseDirectory = base.path() + "/";
        admin::LoadAllConfig(read->console);
        return read;
    }

    engine::ServerLog log_;
};

}  // namespace veltrane::test
