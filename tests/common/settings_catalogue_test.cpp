#include "common/settings_catalogue.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace veltrane::common {
namespace {

std::string Lower(std::string_view text) {
    std::string s(text);
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return s;
}

// Every key finds its own row, and no older name is another setting's key:
// either would make one program read another's value. (One older name may
// stand for several settings that were one before: ClientTimeOut.)
TEST(SettingsCatalogue, EveryNameFindsItsOwnRow) {
    std::set<std::string> keys, older, deltaNames;
    for (const Setting* s : AllSettings()) {
        SCOPED_TRACE(std::string(s->key));
        EXPECT_TRUE(keys.insert(Lower(s->key)).second);
        EXPECT_EQ(FindSetting(s->key), s);
        std::string_view names = s->olderNames;
        while (!names.empty()) {
            std::string_view one = names.substr(0, names.find('|'));
            older.insert(Lower(one));
            EXPECT_NE(FindSetting(one), nullptr) << one;
            names.remove_prefix(std::min(names.size(), one.size() + 1));
        }
        EXPECT_TRUE(deltaNames.insert(Lower(s->DeltaName())).second);
        EXPECT_EQ(FindSettingByDeltaName(s->DeltaName()), s);
    }
    for (const std::string& name : older) EXPECT_EQ(keys.count(name), 0u) << name;
    EXPECT_EQ(FindSetting("NoSuchSetting"), nullptr);
    EXPECT_EQ(FindSetting("logtofile"), &settings::LogToFile);
}

// A default the program's own range would refuse is a contradiction in the
// table, whichever program it belongs to.
TEST(SettingsCatalogue, DefaultsLieInTheirRanges) {
    for (const Setting* s : AllSettings()) {
        SCOPED_TRACE(std::string(s->key));
        for (const SettingRange* r : {&s->server, &s->console}) {
            switch (s->kind) {
                case SettingKind::kNumber:
                    if (r->minimum == 0 && r->maximum == 0) break;  // not read by this program
                    EXPECT_LE(r->minimum, r->maximum);
                    for (std::int64_t v : {r->defaultValue, r->FieldDefault()})
                        EXPECT_TRUE((v >= r->minimum && v <= r->maximum) ||
                                    (v == 0 && s->zeroAllowed))
                            << v;
                    break;
                case SettingKind::kFlag:
                    EXPECT_TRUE(r->defaultValue == 0 || r->defaultValue == 1);
                    break;
                case SettingKind::kOption: {
                    std::int64_t words = 1;
                    for (char c : s->options) words += c == '|';
                    EXPECT_GE(r->defaultValue, 0);
                    EXPECT_LT(r->defaultValue, words);
                    break;
                }
                case SettingKind::kText:
                case SettingKind::kEncodedPassword:
                    break;
            }
        }
    }
}

}  // namespace
}  // namespace veltrane::common
