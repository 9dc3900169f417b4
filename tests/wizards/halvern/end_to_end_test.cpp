// An older configuration, converted and swapped in, is what the server starts
// from and the console loads.
#include <gtest/gtest.h>

#include <filesystem>

#include "admin/model/admin_model.h"
#include "server/engine/config/config_files.h"
#include "server/engine/config/engine_state.h"
#include "tests/support/wizards_fixture.h"
#include "wizards/halvern/converter.h"
#include "wizards/halvern/upgrade.h"

namespace veltrane::wizards {
namespace {

namespace fs = std::filesystem;

// Each test gets its own copy of the older data folder, converted and swapped in before the body
// runs, so the server's readers and the console's loader are checked separately against the same
// input.
class UpgradeEndToEnd : public test::WrittenConfigurationTest {
  protected:
    void SetUp() override {
        WrittenConfigurationTest::SetUp();
        // The recursive copy puts the contents of "old" straight into the test's folder, so the
        // conversion never writes to the source data.
        fs::copy(fs::path(__FILE__).parent_path() / "data" / "old", folder_.path(),
                 fs::copy_options::recursive);
        ConversionRun run;
        run.baseDirectory = folder_.path();
        RunConversion(run);
        // A fatal failure in SetUp makes gtest skip the test body, so nothing is read from a
        // half-converted folder.
        ASSERT_FALSE(run.conversionFailed);
        ASSERT_TRUE(SwapConvertedFiles(folder_.path()).empty());
    }
};

TEST_F(UpgradeEndToEnd, TheServerReadsTheConvertedFiles) {
    engine::EngineState state;
    ASSERT_EQ(engine::InitEngineState(state, 1'700'000'000), 0);
    // Returns 0 when the server can start from the files, and needs the state initialised first.
    ASSERT_EQ(engine::ReadSystemConfiguration(state, folder_.path()), 0);
    EXPECT_EQ(state.users->UserCount(), 2u);
    EXPECT_TRUE(state.users->FindUser("anna"));
    std::optional<engine::UserRecord> postmaster = state.users->ResolveAlias("Postmaster");
    ASSERT_TRUE(postmaster);
    EXPECT_EQ(postmaster->accountName, "joe");
    EXPECT_EQ(state.domains->HostedDomains().size(), 1u);
    EXPECT_EQ(state.domains->RemoteDomains().size(), 1u);
    EXPECT_EQ(state.popCollectors.Read([](const auto& list) { return list.size(); }), 2u);
}

TEST_F(UpgradeEndToEnd, TheConsoleLoadsTheConvertedFiles) {
    admin::AdminModel model;
    LoadConsoleModel(model);
    EXPECT_TRUE(model.DamagedConfigFiles.empty());
    // The same two accounts and one hosted domain that the server test counts.
    EXPECT_EQ(model.UserAccountTable->RowCount(), 2);
    EXPECT_EQ(model.HostedDomainTable->RowCount(), 1);
    EXPECT_EQ(model.PrimaryDomain.str(), "example.com");
}

}  // namespace
}  // namespace veltrane::wizards
