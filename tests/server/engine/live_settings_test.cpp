// The SET table against the catalogue: the names the console's delta lines
// give, what the catalogue says the server does with a live change, and the
// line the server logs for it.
#include "server/engine/live_settings.h"

#include <gtest/gtest.h>

#include <set>

#include "common/settings_catalogue.h"
#include "server/engine/indexes.h"
#include "server/engine/live_listeners.h"
#include "tests/support/engine_fakes.h"

namespace veltrane::engine {
namespace {

using common::LiveChange;
using common::Setting;

const LiveSetting* RowOf(const Setting& setting) {
    for (const LiveSetting& row : LiveSettings())
        if (row.setting == &setting && !row.byOlderName) return &row;
    return nullptr;
}

// Every SET name is the delta name of its catalogued setting (one is its
// older name); a setting has a row exactly when the catalogue says a live
// change applies, and restarts a listener exactly when its group does.
TEST(LiveSettings, TheSetTableAndTheCatalogueAgree) {
    std::set<std::string> names;
    for (const LiveSetting& row : LiveSettings()) {
        ASSERT_NE(row.setting, nullptr);
        SCOPED_TRACE(std::string(row.Name()));
        EXPECT_TRUE(names.insert(FoldName(row.Name())).second) << "named twice";
        if (row.byOlderName)
            EXPECT_EQ(common::FindSetting(row.Name()), row.setting);
        else
            EXPECT_EQ(common::FindSettingByDeltaName(row.Name()), row.setting);
        EXPECT_TRUE(row.apply);
    }
    for (const Setting* s : common::AllSettings()) {
        SCOPED_TRACE(std::string(s->key));
        const LiveSetting* row = RowOf(*s);
        const bool live =
            s->live == LiveChange::kApplies || s->live == LiveChange::kRestartsListener;
        EXPECT_EQ(row != nullptr, live);
        if (row) {
            EXPECT_EQ(ListenerRestartedBy(row->group).has_value(),
                      s->live == LiveChange::kRestartsListener);
        }
        // Only the send method changes without a line of its own.
        EXPECT_EQ(LiveLogText(*s).empty(), !live || s == &common::settings::SMTPSendMethod);
    }
}

// A change of every setting the table holds logs a level-1 line that begins
// with the setting's log text: the text the walk against a running server
// looks for.
class LiveSettingsLogTest : public ::testing::Test, public testing::EngineFixture {
  protected:
    LiveSettingsLogTest() { CreateGlobalStructures(state); }
    ~LiveSettingsLogTest() override { FreeGlobalStructures(state); }
};

TEST_F(LiveSettingsLogTest, EveryChangeLogsItsText) {
    for (const LiveSetting& row : LiveSettings()) {
        const std::string_view text = LiveLogText(*row.setting);
        if (text.empty() || row.byOlderName) continue;
        SCOPED_TRACE(std::string(row.Name()));
        // Level-1 lines only, without the time and date in front.
        state.log = LogSettings{};
        state.log.level = kLogLimited;
        log.Configure(state.log);
        bool changed = false;
        // The first of these that differs from what the server holds.
        for (const char* value : {"1", "2", "3", "0"}) {
            lines.Clear();
            if (!row.apply(context, value, row.message)) continue;
            changed = true;
            const auto logged = lines.Lines();
            ASSERT_FALSE(logged.empty()) << value;
            // Behind the time and date, when the change has just switched them on.
            EXPECT_NE(logged.front().find(text), std::string::npos)
                << logged.front() << " / " << text;
            break;
        }
        EXPECT_TRUE(changed);
    }
}

}  // namespace
}  // namespace veltrane::engine
