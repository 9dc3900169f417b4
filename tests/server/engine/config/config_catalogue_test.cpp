// The start-up readers against the catalogue of settings: every name a reader
// takes belongs to a catalogued row, every row with a server range is read,
// and the engine state starts from the catalogue's defaults and keeps them
// when a file writes each default out.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <functional>
#include <map>
#include <set>

#include "server/engine/config/config_readers_internal.h"
#include "tests/server/engine/config_fixture.h"
#include "tests/server/engine/fault_points.h"
#include "tests/server/engine/held_settings.h"

namespace veltrane::engine::testing {
namespace {

using common::Setting;
using common::SettingKind;
using config_detail::NamesRead;

bool Catalogued(const Setting* setting) {
    auto all = common::AllSettings();
    return std::find(all.begin(), all.end(), setting) != all.end();
}

bool HasServerRange(const Setting& s) {
    return s.server.minimum != 0 || s.server.maximum != 0;
}

class ConfigCatalogueTest : public ConfigTest {
  protected:
    // Every setting the readers enter, with the names they take it under.
    std::map<const Setting*, NamesRead> Entered() {
        std::map<const Setting*, NamesRead> entered;
        WatchReaderKeys([&entered](const Setting& s, NamesRead names) { entered[&s] = names; });
        for (const char* name :
             {"USERS.DAT", "ALIAS.DAT", "REPLACE.DAT", "AUTOCC.DAT", "RESPOND.DAT", "MAILSCAN.DAT",
              "ACCESS.DAT", "ETRN.DAT", "RAVELIN.DAT"}) {
            Config(name, "");
        }
        base_.WriteFile("HTTP/RES/HTTP.DAT", "");
        base_.WriteFile("HTTP/RES/TYPES.DAT", "");
        EXPECT_EQ(Read(), 0);
        WatchReaderKeys(nullptr);
        return entered;
    }
};

TEST_F(ConfigCatalogueTest, ReadersTakeCataloguedRowsAndEveryServerRangeIsRead) {
    auto entered = Entered();
    for (const auto& [setting, names] : entered) {
        SCOPED_TRACE(std::string(setting->key));
        EXPECT_TRUE(Catalogued(setting));
        if (setting->kind == SettingKind::kNumber) {
            EXPECT_TRUE(HasServerRange(*setting));
        }
        if (names == NamesRead::kOnlyOlderNames) {
            EXPECT_FALSE(setting->olderNames.empty());
        }
    }
    for (const Setting* setting : common::AllSettings()) {
        if (setting->live == common::LiveChange::kNeverRead) continue;
        if (HasServerRange(*setting) || setting->server.defaultValue != 0) {
            EXPECT_EQ(entered.count(setting), 1u) << setting->key;
        }
    }
}

// A row the catalogue marks as never read is entered by no reader: the
// console tells such a setting as without effect and never sends it live,
// so a row that is read after all would hide what the server does.
TEST_F(ConfigCatalogueTest, NoReaderTakesARowMarkedNeverRead) {
    for (const auto& [setting, names] : Entered())
        EXPECT_NE(setting->live, common::LiveChange::kNeverRead)
            << setting->key << " is read by the server";
    EXPECT_FALSE(settings::IP_Address.withoutEffect);
}

// A fresh engine state holds the catalogue's defaults, and a file that writes
// every default out under the name the server reads leaves them as they are:
// the reader and the catalogue agree on each default's meaning.
TEST_F(ConfigCatalogueTest, EngineStartsFromTheCatalogueDefaultsAndReadsThemBack) {
    auto entered = Entered();
    const auto held = HeldSettings();
    std::set<const Setting*> covered;
    for (const Held& h : held) covered.insert(h.setting);
    for (const auto& [setting, names] : entered) {
        if (setting->kind == SettingKind::kText || setting->kind == SettingKind::kEncodedPassword ||
            HeldWithoutDefault(setting)) {
            continue;
        }
        EXPECT_EQ(covered.count(setting), 1u) << "no engine member for " << setting->key;
    }

    Reset();
    EngineState fresh;
    ASSERT_EQ(InitEngineState(fresh, 1'700'000'000), 0);
    std::map<std::string, std::string> files;
    for (const Held& h : held) {
        SCOPED_TRACE(std::string(h.setting->key));
        EXPECT_EQ(h.value(fresh), h.setting->server.defaultValue);
        auto it = entered.find(h.setting);
        ASSERT_NE(it, entered.end());
        // A default that stands for "none" is no value a file can give.
        if (h.setting->defaultIsNone) continue;
        std::string name = it->second == NamesRead::kOnlyOlderNames
                               ? FirstName(h.setting->olderNames)
                               : std::string(h.setting->key);
        files[FilePath(*h.setting)] += name + "=" + DefaultText(*h.setting) + "\r\n";
    }
    files["config/VELTRANE.DAT"] +=
        "PrimaryDomain=veltrane.test\r\nPostmasterAddress=postmaster@veltrane.test\r\n";
    for (const auto& [path, content] : files) base_.WriteFile(path, content);
    ASSERT_EQ(Read(), 0);
    for (const Held& h : held) {
        EXPECT_EQ(h.value(state_), h.setting->server.defaultValue) << h.setting->key;
    }
}

}  // namespace
}  // namespace veltrane::engine::testing
