// What Guide writes is what the server starts from and the console loads.
#include <gtest/gtest.h>

#include "admin/model/admin_model.h"
#include "common/des.h"
#include "server/engine/config_files.h"
#include "server/engine/engine_state.h"
#include "tests/support/wizards_fixture.h"
#include "tests/support/wizards_guide_answers.h"
#include "wizards/guide/guide_writer.h"

namespace veltrane::wizards {
namespace {

class GuideEndToEnd : public test::WrittenConfigurationTest {
  protected:
    void SetUp() override {
        WrittenConfigurationTest::SetUp();
        GuideAnswers answers = test::GuideMailServerAnswers(folder_.path());
        answers.connectionSpeed = 0;
        GuideWriteResult result = WriteGuideConfiguration(answers);
        ASSERT_EQ(result.errorList, "");
    }
};

TEST_F(GuideEndToEnd, TheServerStartsFromItAndItsAccountsLogOn) {
    engine::EngineState state;
    ASSERT_EQ(engine::InitEngineState(state, 1'700'000'000), 0);
    ASSERT_EQ(engine::ReadSystemConfiguration(state, folder_.path()), 0);

    ASSERT_EQ(state.users->UserCount(), 2u);
    for (const auto& [name, password] :
         {std::pair{"anna", "pw-anna"}, std::pair{"joe", "pw-joe"}}) {
        std::optional<engine::UserRecord> user = state.users->FindUser(name);
        ASSERT_TRUE(user) << name;
        EXPECT_TRUE(user->enabled);
        EXPECT_EQ(engine::CheckUserPassword(*user, password, false), 1) << name;
        EXPECT_EQ(engine::CheckUserPassword(*user, "wrong", false), 0) << name;
        EXPECT_EQ(engine::CheckUserPassword(*user, "", false), 0) << name;
    }
    std::optional<engine::UserRecord> postmaster = state.users->ResolveAlias("postmaster");
    ASSERT_TRUE(postmaster);
    EXPECT_EQ(postmaster->accountName, "joe");

    std::vector<engine::DomainEntry> hosted = state.domains->HostedDomains();
    ASSERT_EQ(hosted.size(), 3u);
    std::vector<engine::PopCollectorEntry> collectors =
        state.popCollectors.Read([](const auto& list) { return list; });
    ASSERT_EQ(collectors.size(), 1u);
    EXPECT_EQ(collectors[0].host, "pop.isp.example");
    EXPECT_EQ(common::DecryptCollectorPassword(collectors[0].fields[3], collectors[0].host),
              "secret99");
}

TEST_F(GuideEndToEnd, TheConsoleLoadsEveryAccountAndDomain) {
    admin::AdminModel model;
    LoadConsoleModel(model);
    EXPECT_TRUE(model.DamagedConfigFiles.empty());
    EXPECT_EQ(model.UserAccountTable->RowCount(), 2);
    EXPECT_EQ(model.HostedDomainTable->RowCount(), 3);
    EXPECT_EQ(model.PrimaryDomain.str(), "example.com");
}

// With Guide's own answers a mail server gets an account for its postmaster,
// so that local mail has a mailbox from the start; an alias Postmaster that
// would name itself is left out.
class GuideDefaults : public test::WrittenConfigurationTest {};

TEST_F(GuideDefaults, TheServerHasAMailboxForThePostmaster) {
    for (const char* postmaster : {"admin@example.com", "Postmaster@example.com"}) {
        SCOPED_TRACE(postmaster);
        test::TempFolder folder;
        GuideAnswers answers = test::GuideMailServerDefaultAnswers(folder.path(), postmaster);
        ASSERT_EQ(WriteGuideConfiguration(answers).errorList, "");
        std::string account = std::string(postmaster).substr(0, std::string(postmaster).find('@'));
        EXPECT_TRUE(folder.Exists("users/" + account));

        engine::EngineState state;
        ASSERT_EQ(engine::InitEngineState(state, 1'700'000'000), 0);
        ASSERT_EQ(engine::ReadSystemConfiguration(state, folder.path()), 0);
        EXPECT_EQ(state.users->UserCount(), 1u);
        std::optional<engine::UserRecord> user = state.users->ResolveAlias("postmaster");
        ASSERT_TRUE(user);
        EXPECT_EQ(user->accountName, account);
        EXPECT_TRUE(user->enabled);
    }
}

}  // namespace
}  // namespace veltrane::wizards
