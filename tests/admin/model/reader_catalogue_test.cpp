// The keys of the console's readers against the catalogue of settings: a key
// the catalogue does not know, or knows in another file, would be read where
// no other program of the suite looks for it.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "admin/model/model_members.h"
#include "admin/model/reader_support.h"
#include "common/setting.h"
#include "common/settings_catalogue.h"

namespace veltrane::admin {
namespace {

using detail::KeyRule;

TEST(ReaderCatalogue, EveryKeyTheReadersKnowIsCatalogued) {
    // Older names the console reads where the server reads another (or none).
    const std::set<std::string> consoleOnly = {"POP_IN", "NNTP_IN", "HTTP_IN", "POP_OUT",
                                               "RemoteBindIP"};
    const struct {
        const detail::KeyRuleTable& table;
        std::string_view file;
    } readers[] = {{detail::MainKeyTable(), "Veltrane.dat"},
                   {detail::ScheduleKeyTable(), "schedule.dat"},
                   {detail::ConnectKeyTable(), "connect.dat"}};
    for (const auto& reader : readers) {
        for (const KeyRule& rule : reader.table) {
            ASSERT_FALSE(rule.names.empty());
            const common::Setting* setting = common::FindSetting(rule.names.front());
            ASSERT_NE(setting, nullptr) << rule.names.front();
            EXPECT_TRUE(detail::EqualsNoCase(setting->file, reader.file))
                << rule.names.front() << " is catalogued in " << setting->file;
            for (std::string_view name : rule.names) {
                if (consoleOnly.count(std::string(name))) continue;
                EXPECT_NE(common::FindSetting(name), nullptr) << name;
            }
        }
    }
}

// The binding table ties each setting to one member: a setting bound twice, or
// two settings sharing a member, would let one page's edit show in another's.
TEST(BindingTable, EachSettingHasOneMemberOfItsOwn) {
    const auto bindings = NumberBindings();
    ASSERT_GT(bindings.size(), 200u);
    for (std::size_t i = 0; i < bindings.size(); ++i) {
        const common::Setting& s = bindings[i].setting;
        EXPECT_NE(s.kind, common::SettingKind::kText) << s.key;
        EXPECT_NE(s.kind, common::SettingKind::kEncodedPassword) << s.key;
        EXPECT_EQ(CatalogueNumberMember(s), bindings[i].member) << s.key;
        for (std::size_t j = i + 1; j < bindings.size(); ++j) {
            EXPECT_NE(&bindings[j].setting, &s) << s.key << " is bound twice";
            EXPECT_NE(bindings[j].member, bindings[i].member)
                << s.key << " and " << bindings[j].setting.key << " share a member";
        }
    }
    EXPECT_EQ(CatalogueNumberMember(common::settings::PrimaryDomain), nullptr);
}

}  // namespace
}  // namespace veltrane::admin
