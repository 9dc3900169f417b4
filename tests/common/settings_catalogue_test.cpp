#include "common/settings_catalogue.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/sys/ascii.h"

namespace veltrane::common {
namespace {

// Every key finds its own row, and no older name is another setting's key:
// either would make one program read another's value. (One older name may
// stand for several settings that were one before: ClientTimeOut.)
TEST(SettingsCatalogue, EveryNameFindsItsOwnRow) {
    std::set<std::string> keys, older, deltaNames;
    for (const Setting* s : AllSettings()) {
        SCOPED_TRACE(std::string(s->key));
        EXPECT_TRUE(keys.insert(sys::Lower(s->key)).second);
        EXPECT_EQ(FindSetting(s->key), s);
        std::string_view names = s->olderNames;
        while (!names.empty()) {
            std::string_view one = names.substr(0, names.find('|'));
            older.insert(sys::Lower(one));
            EXPECT_NE(FindSetting(one), nullptr) << one;
            names.remove_prefix(std::min(names.size(), one.size() + 1));
        }
        EXPECT_TRUE(deltaNames.insert(sys::Lower(s->DeltaName())).second);
        EXPECT_EQ(FindSettingByDeltaName(s->DeltaName()), s);
    }
    for (const std::string& name : older) EXPECT_EQ(keys.count(name), 0u) << name;
    EXPECT_EQ(FindSetting("NoSuchSetting"), nullptr);
    EXPECT_EQ(FindSetting("logtofile"), &settings::LogToFile);
}

// A default its own range would refuse is a contradiction in the table,
// unless the row declares that its default stands for "none".
TEST(SettingsCatalogue, DefaultsLieInTheirRanges) {
    for (const Setting* s : AllSettings()) {
        SCOPED_TRACE(std::string(s->key));
        const SettingRange* r = &s->server;
        switch (s->kind) {
            case SettingKind::kNumber:
                if (r->minimum == 0 && r->maximum == 0) break;  // read by no program
                EXPECT_LE(r->minimum, r->maximum);
                EXPECT_TRUE(r->FieldDefault() >= r->minimum && r->FieldDefault() <= r->maximum);
                EXPECT_TRUE((r->defaultValue >= r->minimum && r->defaultValue <= r->maximum) ||
                            (r->defaultValue == 0 && (s->zeroAllowed || s->defaultIsNone)))
                    << r->defaultValue;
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

// The only differences a program may show are declared, each with its
// reason: a console field inside the row's range, or the cache ages' number
// for the server's switched-off state.
TEST(SettingsCatalogue, EveryConsoleDifferenceIsDeclaredWithItsReason) {
    int declared = 0;
    for (const Setting* s : AllSettings()) {
        SCOPED_TRACE(std::string(s->key));
        const ConsoleDifference& d = s->consoleDifference;
        if (d.kind == ConsoleDifference::kNone) {
            EXPECT_TRUE(d.reason.empty());
            EXPECT_EQ(FieldMinimum(*s), s->server.minimum);
            continue;
        }
        ++declared;
        EXPECT_FALSE(d.reason.empty());
        EXPECT_EQ(s->kind, SettingKind::kNumber);
        EXPECT_LE(d.fieldMinimum, d.fieldMaximum);
        if (d.kind == ConsoleDifference::kNarrowerField) {
            EXPECT_GE(d.fieldMinimum, s->server.minimum);
            EXPECT_LE(d.fieldMaximum, s->server.maximum);
            EXPECT_TRUE(d.fieldMinimum > s->server.minimum || d.fieldMaximum < s->server.maximum);
        } else {
            EXPECT_EQ(d.disabledValue, d.fieldMinimum);
        }
    }
    EXPECT_EQ(declared, 11);  // HTTP client and pre-ping time-outs, 5 priority time-outs, 4 ages
}

// What a reader stores for a value out of range, by the row's rule.
TEST(SettingsCatalogue, NumbersOutOfRangeFollowTheRowsRule) {
    EXPECT_EQ(NumberRead(settings::SMTPRequeueInterval, 10081), 15);
    EXPECT_EQ(NumberRead(settings::SMTPRequeueInterval, 0), 0);
    EXPECT_EQ(NumberRead(settings::ProcessLocal, 1), 5);
    EXPECT_EQ(NumberRead(settings::ProcessLocal, 1000000), 604800);
    EXPECT_EQ(NumberRead(settings::POPClientTimeout, 100), std::nullopt);
    EXPECT_EQ(NumberRead(settings::SMTPServerListenPort, 65536), 25);
    EXPECT_EQ(NumberRead(settings::SMTPServerListenPort, 65561), 25);
    EXPECT_EQ(NumberRead(settings::MaxSMTPInboundMessageSize, 0), 10240);
}

}  // namespace
}  // namespace veltrane::common
