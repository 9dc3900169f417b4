// The one reading of a catalogued value: numbers clamped to 32 bits before
// the row's rule, switches by their rule in either case, options by their
// first letter in either case, cache ages, and the ProcessAt form.
#include "common/setting_reading.h"

#include <gtest/gtest.h>

#include "common/process_at.h"
#include "common/settings_catalogue.h"

namespace veltrane::common {
namespace {

TEST(SettingReading, NumbersAreClampedTo32BitsBeforeTheRowsRule) {
    EXPECT_EQ(ReadConfigNumber("42abc"), 42);
    EXPECT_EQ(ReadConfigNumber("  -7"), -7);
    EXPECT_EQ(ReadConfigNumber("+5"), 5);
    EXPECT_EQ(ReadConfigNumber("abc"), 0);
    EXPECT_EQ(ReadConfigNumber("99999999999"), 2147483647);
    EXPECT_EQ(ReadConfigNumber("-99999999999999999999999"), -2147483648LL);
    // A port keeps its lower 16 bits; none of them gives the default.
    EXPECT_EQ(ReadSettingNumber(settings::SMTPServerListenPort, "99999999999"), 65535);
    EXPECT_EQ(ReadSettingNumber(settings::SMTPServerListenPort, "65536"), 25);
    EXPECT_EQ(ReadSettingNumber(settings::SMTPServerListenPort, "65561"), 25);
    EXPECT_EQ(ReadSettingNumber(settings::SMTPServerListenPort, "2525"), 2525);
    EXPECT_EQ(ReadSettingNumber(settings::MaxPOPClients, "0"), 50);                 // the fallback
    EXPECT_EQ(ReadSettingNumber(settings::POPClientTimeout, "100"), std::nullopt);  // ignored
}

// The one decimal reader at the bounds of each reach: a setting's number
// stops at the 32-bit bound it passes, a number of bytes keeps twelve
// significant digits and passes 32 bits whole.
TEST(SettingReading, DecimalsStopWhereTheirReachSays) {
    constexpr std::int64_t kMax32 = 2147483647, kMin32 = -2147483648LL;
    const struct {
        const char* text;
        std::int64_t int32;
        std::int64_t twelveDigits;
    } cases[] = {
        {"", 0, 0},
        {" \t-", 0, 0},
        {"\t+12x", 12, 12},
        {"2147483647", kMax32, kMax32},
        {"2147483648", kMax32, 2147483648LL},
        {"-2147483648", kMin32, kMin32},
        {"-2147483649", kMin32, -2147483649LL},
        {"4294967296", kMax32, 4294967296LL},
        {"999999999999", kMax32, 999999999999LL},
        {"9999999999999", kMax32, 999999999999LL},
        {"-123456789012345", kMin32, -123456789012LL},
        {"000000000000000007", 7, 7},
        {"99999999999999999999999999999999", kMax32, 999999999999LL},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReadDecimal(c.text, DecimalReach::kInt32), c.int32) << c.text;
        EXPECT_EQ(ReadDecimal(c.text, DecimalReach::kTwelveDigits), c.twelveDigits) << c.text;
        EXPECT_EQ(ReadConfigNumber(c.text), c.int32) << c.text;
    }
}

// The lead passed over before the sign: the files' reading stops at any
// white space but blanks and tabs, a typed number passes over all of it;
// the digits are read alike.
TEST(SettingReading, TheLeadPassedOverIsTheReadersChoice) {
    const struct {
        const char* text;
        std::optional<std::int64_t> blanksAndTabs;
        std::optional<std::int64_t> whiteSpace;
    } cases[] = {
        {" \t-12", -12, -12},
        {"\v5", std::nullopt, 5},
        {"\r\n\f+7x", std::nullopt, 7},
        {"\n-99999999999", std::nullopt, -2147483648LL},
        {"\r", std::nullopt, std::nullopt},
        {"\x0e" "3", std::nullopt, std::nullopt},
        {"x3", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReadDecimalDigits(c.text, DecimalReach::kInt32), c.blanksAndTabs) << c.text;
        EXPECT_EQ(ReadDecimalDigits(c.text, DecimalReach::kInt32, DecimalLead::kWhiteSpace),
                  c.whiteSpace)
            << c.text;
    }
}

// A peer's number within a range: no digits, a sign alone, or a number past
// the range however long its run of digits, is no number.
TEST(SettingReading, APeersNumberIsReadOnlyWithinItsRange) {
    constexpr std::int64_t kMax32 = 2147483647;
    const struct {
        const char* text;
        std::optional<std::int64_t> read;
    } cases[] = {
        {"0 0", 0},
        {" 12 4000", 12},
        {"+7", 7},
        {"2147483647", kMax32},
        {"2147483648", std::nullopt},
        {"99999999999999999999 100", std::nullopt},
        {"999999999999999999999999999999999999", std::nullopt},
        {"-1", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"x12", std::nullopt},
        {" \t", std::nullopt},
        {"0000000000000000000000042", 42},
    };
    for (const auto& c : cases) EXPECT_EQ(ReadDecimalWithin(c.text, 0, kMax32), c.read) << c.text;
    EXPECT_EQ(ReadDecimalWithin("-3", -5, 5), -3);
    EXPECT_EQ(ReadDecimalWithin("6", -5, 5), std::nullopt);
}

// The log's write mode is a two-way choice read by its first character.
TEST(SettingReading, TheLogWriteModeIsOneOnlyWhenItBeginsWithOne) {
    for (const char* one : {"1", "12", "19", "1x"})
        EXPECT_EQ(ReadSettingNumber(settings::LogWriteMode, one), 1) << one;
    for (const char* zero : {"0", "2", "21", "", "x1", "-1", "99999999999"})
        EXPECT_EQ(ReadSettingNumber(settings::LogWriteMode, zero), 0) << zero;
}

TEST(SettingReading, ADomainLinesFieldsByTheirFirstLetterInEitherCase) {
    EXPECT_EQ(ReadDomainAction("Discard"), DomainActionRead::kDiscard);
    EXPECT_EQ(ReadDomainAction("d"), DomainActionRead::kDiscard);
    EXPECT_EQ(ReadDomainAction("reply"), DomainActionRead::kReply);
    EXPECT_EQ(ReadDomainAction("Postmaster"), DomainActionRead::kPostmaster);
    EXPECT_EQ(ReadDomainAction(" Discard"), DomainActionRead::kPostmaster);
    EXPECT_EQ(ReadDomainAction(""), DomainActionRead::kPostmaster);
    for (const char* on : {"Enabled", "enabled", "Yes", "y"})
        EXPECT_TRUE(ReadSwitch(SwitchRule::kYesOrEnabled, on)) << on;
    for (const char* off : {"Disabled", "No", "", " Enabled"})
        EXPECT_FALSE(ReadSwitch(SwitchRule::kYesOrEnabled, off)) << off;
}

TEST(SettingReading, SwitchesByTheirRowsRuleInEitherCase) {
    struct Case {
        const Setting& row;
        const char* value;
        bool on;
    };
    const Case cases[] = {
        {settings::AcceptFromForeignClients, "yes", true},
        {settings::AcceptFromForeignClients, "0", false},
        {settings::AcceptFromForeignClients, "True", false},
        {settings::RollLog, "y", true},
        {settings::WriteHeaderAddresses, "0", true},
        {settings::WriteHeaderAddresses, "no", false},
        {settings::WriteHeaderAddresses, "", true},
    };
    for (const Case& c : cases) EXPECT_EQ(ReadSwitch(c.row, c.value), c.on) << c.row.key << c.value;
}

TEST(SettingReading, OptionsByTheirFirstLetterElseTheRowsUnknownOne) {
    EXPECT_EQ(ReadOption(settings::LogLevel, "verbose"), 3);
    EXPECT_EQ(ReadOption(settings::LogLevel, "1"), 0);
    EXPECT_EQ(ReadOption(settings::LogRollFrequency, "daily"), 0);
    EXPECT_EQ(ReadOption(settings::SMTPSendMethod, "relayhost"), 0);
    EXPECT_EQ(ReadOption(settings::SMTPSendMethod, "xyz"), 1);
    EXPECT_EQ(ReadOption(settings::VeltraneServerScope, "routed"), 2);
    EXPECT_EQ(ReadOption(settings::VeltraneServerScope, "q"), 3);
    EXPECT_EQ(ReadOption(settings::IP_POPBinding, "manual"), 1);
}

TEST(SettingReading, ANegativeCacheAgeIsNoneInForce) {
    EXPECT_EQ(ReadCacheAge("Disabled"), std::nullopt);
    EXPECT_EQ(ReadCacheAge("-1"), std::nullopt);
    EXPECT_EQ(ReadCacheAge("0"), 0);
    EXPECT_EQ(ReadCacheAge("3600"), 3600);
}

TEST(SettingReading, ProcessAtTakesAnySeparatorAndFiveMinuteSteps) {
    EXPECT_EQ(ParseProcessAt("Mo 08:30"), (WeeklyTime{0, 8, 30}));
    EXPECT_EQ(ParseProcessAt("mo-08:30"), (WeeklyTime{0, 8, 30}));
    EXPECT_EQ(ParseProcessAt("Su 23:55"), (WeeklyTime{6, 23, 55}));
    for (const char* dropped : {"Mo 08:32", "Mo 8:30", "Xx 08:30", "Mo 24:00", "Mo 08:60"})
        EXPECT_FALSE(ParseProcessAt(dropped).has_value()) << dropped;
}

}  // namespace
}  // namespace veltrane::common
