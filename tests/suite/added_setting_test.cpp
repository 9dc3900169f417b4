// A setting added as docs/adding-a-setting.md says, with rows of this test's
// own: a catalogue row, a binding in the console and one in the server. Both
// programs' readers take the row's file from the row, so no reader lists the
// key: each reads the line the same way, by its key, by its older name, and
// out of range.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "admin/model/model_members.h"
#include "admin/model/reader_support.h"
#include "common/setting.h"
#include "server/engine/config/config_readers_internal.h"
#include "server/engine/config/plain_settings.h"
#include "tests/suite/both_programs.h"
#include "tests/support/sys_temp_folder.h"

namespace veltrane {
namespace {

using common::Setting;
using common::SettingKind;

// The rows a developer would add to common/settings_catalogue.h.
constexpr Setting kTestOnlyLimit{.key = "TestOnlyLimit",
                                 .olderNames = "TestOnlyOldLimit",
                                 .file = "Veltrane.dat",
                                 .section = "[Testing]",
                                 .server = {.minimum = 1,
                                            .maximum = 50,
                                            .defaultValue = 5,
                                            .outOfRange = common::OutOfRange::kNearestBound}};
constexpr Setting kTestOnlySwitch{.key = "TestOnlySwitch",
                                  .file = "Veltrane.dat",
                                  .section = "[Testing]",
                                  .kind = SettingKind::kFlag,
                                  .switchRule = common::SwitchRule::kNotNo,
                                  .server = {.defaultValue = 1}};
constexpr const Setting* kTestCatalogue[] = {&kTestOnlyLimit, &kTestOnlySwitch};

// The members the bindings name; the test borrows members of the two
// programs' own, which no other row of its tables touches.
engine::AtomicInt& ServerLimit(engine::EngineState& s) {
    return s.socketRetries;
}
engine::AtomicFlag& ServerSwitch(engine::EngineState& s) {
    return s.hostIncludeSubject;
}
constexpr auto kConsoleLimit = &admin::AdminModel::SocketRetries;
constexpr auto kConsoleSwitch = &admin::AdminModel::HostIncludeSubject;

struct Held {
    std::int32_t limit;
    bool on;
};

// What the console holds after reading Veltrane.dat through the table it
// derives from the test's catalogue and bindings.
Held ConsoleReads(const test::TempFolder& base) {
    const admin::NumberBinding numbers[] = {{kTestOnlyLimit, kConsoleLimit},
                                            {kTestOnlySwitch, kConsoleSwitch}};
    admin::detail::DerivedKeyRules derived =
        admin::detail::DeriveKeyRules("Veltrane.dat", kTestCatalogue, numbers, {}, {});
    EXPECT_TRUE(derived.unbound.empty());
    const admin::detail::KeyRuleTable table(std::move(derived.rules));
    admin::AdminModel model;
    model.BaseDirectory = base.path() + "/";
    EXPECT_TRUE(admin::detail::ReadKeyTableFile(model, "Veltrane.dat", table));
    return {model.*kConsoleLimit, model.*kConsoleSwitch != 0};
}

// What the server holds after its reader of VELTRANE.DAT enters the test's
// bindings and reads the file.
Held ServerReads(const test::TempFolder& base) {
    const engine::SettingBinding rows[] = {{.setting = &kTestOnlyLimit, .member = &ServerLimit},
                                           {.setting = &kTestOnlySwitch, .member = &ServerSwitch}};
    engine::EngineState state;
    engine::config_detail::KeyTable table;
    engine::AddBoundKeys(table, state, "VELTRANE.DAT", rows);
    engine::ConfigFile file = engine::OpenConfigFile(base.Path("config/VELTRANE.DAT"));
    EXPECT_TRUE(file);
    if (file) engine::config_detail::ReadSettings(file.get(), "veltrane.dat", table);
    return {state.socketRetries.load(), state.hostIncludeSubject.load()};
}

class AddedSetting : public test::BothProgramsTest {};

TEST_F(AddedSetting, BothProgramsReadTheRowFromItsFileAlike) {
    const struct {
        std::string lines;
        Held expected;
    } cases[] = {
        {"TestOnlyLimit=17\r\nTestOnlySwitch=No\r\n", {17, false}},
        // The older name, in another case, and a switch that is not "No".
        {"testonlyoldlimit=23\r\nTestOnlySwitch=maybe\r\n", {23, true}},
        // Out of range: the nearest bound; a switch on unless "N".
        {"TestOnlyLimit=900\r\nTestOnlySwitch=Disabled\r\n", {50, true}},
        {"TestOnlyLimit=0\r\nTestOnlySwitch=no\r\n", {1, false}},
        // The later line wins, whichever name it uses.
        {"TestOnlyLimit=8\r\nTestOnlyOldLimit=9\r\nTestOnlySwitch=N\r\n", {9, false}},
    };
    for (const auto& c : cases) {
        test::TempFolder base;
        base.WriteFile("config/VELTRANE.DAT", c.lines);
        const Held console = ConsoleReads(base);
        const Held server = ServerReads(base);
        EXPECT_EQ(console.limit, c.expected.limit) << c.lines;
        EXPECT_EQ(console.on, c.expected.on) << c.lines;
        EXPECT_EQ(server.limit, c.expected.limit) << c.lines;
        EXPECT_EQ(server.on, c.expected.on) << c.lines;
    }
}

// A row of the file without a binding or an override, or an override of a
// row another file holds, is named instead of being read by one program only.
TEST(AddedSettingConsole, ARowWithoutReadingIsNamed) {
    static constexpr Setting kElsewhere{.key = "TestOnlyElsewhere", .file = "connect.dat"};
    const Setting* const catalogue[] = {&kTestOnlyLimit, &kTestOnlySwitch, &kElsewhere};
    const admin::NumberBinding numbers[] = {{kTestOnlyLimit, kConsoleLimit}};
    std::vector<admin::detail::KeyRule> overrides;
    overrides.push_back(admin::detail::NotInTable(kElsewhere));
    admin::detail::DerivedKeyRules derived = admin::detail::DeriveKeyRules(
        "VELTRANE.DAT", catalogue, numbers, {}, std::move(overrides));
    ASSERT_EQ(derived.rules.size(), 1u);
    EXPECT_EQ(derived.rules[0].row, &kTestOnlyLimit);
    EXPECT_EQ(derived.unbound, std::vector<const Setting*>{&kTestOnlySwitch});
    EXPECT_EQ(derived.stray, std::vector<const Setting*>{&kElsewhere});
}

// An override replaces the rule the binding gives, and NotInTable leaves the
// row to the reader: its names are not in the table.
TEST(AddedSettingConsole, AnOverrideTakesTheRowsPlace) {
    const admin::NumberBinding numbers[] = {{kTestOnlyLimit, kConsoleLimit},
                                            {kTestOnlySwitch, kConsoleSwitch}};
    std::vector<admin::detail::KeyRule> overrides;
    overrides.push_back(admin::detail::Special(
        kTestOnlyLimit, [](admin::AdminModel& m, const std::string& v) {
            m.*kConsoleLimit = static_cast<std::int32_t>(v.size());
        }));
    overrides.push_back(admin::detail::NotInTable(kTestOnlySwitch));
    admin::detail::DerivedKeyRules derived = admin::detail::DeriveKeyRules(
        "Veltrane.dat", kTestCatalogue, numbers, {}, std::move(overrides));
    EXPECT_TRUE(derived.unbound.empty());
    EXPECT_TRUE(derived.stray.empty());
    const admin::detail::KeyRuleTable table(std::move(derived.rules));
    EXPECT_EQ(table.Find("TestOnlySwitch"), nullptr);
    admin::AdminModel model;
    table.Apply("TESTONLYOLDLIMIT", model, "123456");
    EXPECT_EQ(model.*kConsoleLimit, 6);
}

}  // namespace
}  // namespace veltrane
