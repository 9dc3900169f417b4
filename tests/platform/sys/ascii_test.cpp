#include "platform/sys/ascii.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <string_view>
#include <unordered_map>

namespace veltrane::sys {
namespace {

// Only A-Z and a-z change case: bytes above 0x7F and the signs between 'Z'
// and 'a' stay as they are, whatever the program's locale.
TEST(AsciiTest, OnlyAsciiLettersChangeCase) {
    const std::string bytes = "aZ_[`{@\xE9\xC9\xFF";
    EXPECT_EQ(Upper(bytes), "AZ_[`{@\xE9\xC9\xFF");
    EXPECT_EQ(Lower(bytes), "az_[`{@\xE9\xC9\xFF");
    EXPECT_TRUE(EqualsNoCase("Outbox", "OUTBOX"));
    EXPECT_FALSE(EqualsNoCase("\xE9", "\xC9"));
    EXPECT_FALSE(EqualsNoCase("[", "{"));
    EXPECT_FALSE(EqualsNoCase("abc", "abcd"));
}

TEST(AsciiTest, PrefixSuffixAndSearch) {
    struct Case {
        const char* text;
        const char* part;
        bool starts, ends;
        std::size_t found;
    } cases[] = {
        {"MAIL FROM:<a@b>", "mail from", true, false, 0},
        {"x.MSG", "msg", false, true, 2},
        {"ab", "abc", false, false, std::string_view::npos},
        {"text/plain; Boundary=x", "boundary=", false, false, 12},
        {"any", "", true, true, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StartsWithNoCase(c.text, c.part), c.starts) << c.text << " / " << c.part;
        EXPECT_EQ(EndsWithNoCase(c.text, c.part), c.ends) << c.text << " / " << c.part;
        EXPECT_EQ(FindNoCase(c.text, c.part), c.found) << c.text << " / " << c.part;
    }
}

// The two orders differ where a sign lies between the upper and the lower
// letters: the file searches' order upper-cases, the other lower-cases.
TEST(AsciiTest, TheTwoOrders) {
    EXPECT_TRUE(LessNoCase("abc", "ABD"));
    EXPECT_TRUE(LessNoCase("ABC", "abc"));    // equal but for case: by bytes
    EXPECT_TRUE(LessNoCase("ab", "a_"));      // 'B' before '_'
    EXPECT_LT(CompareNoCase("a_", "ab"), 0);  // '_' before 'b'
    EXPECT_EQ(CompareNoCase("Ab", "aB"), 0);
    EXPECT_LT(CompareNoCase("ab", "abc"), 0);
    EXPECT_GT(CompareNoCase("\xE9", "z"), 0);  // bytes, unsigned
}

TEST(AsciiTest, AMapKeyedWithoutCaseFindsAnySpellingOfAKey) {
    std::unordered_map<std::string, int, NoCaseHash, NoCaseEqual> keys{{"PostmasterAddress", 1},
                                                                       {"LOGFILE", 2}};
    EXPECT_EQ(NoCaseHash{}("postmasteraddress"), NoCaseHash{}("POSTMASTERADDRESS"));
    for (std::string_view key : {"postmasteraddress", "POSTMASTERADDRESS", "LogFile"})
        EXPECT_NE(keys.find(key), keys.end()) << key;
    for (std::string_view key : {"PostmasterAddres", "LOGFILE_", "\xC9"})
        EXPECT_EQ(keys.find(key), keys.end()) << key;
}

TEST(AsciiTest, TheLocaleChangesNothing) {
    const char* before = std::setlocale(LC_CTYPE, nullptr);
    const std::string saved = before ? before : "C";
    if (!std::setlocale(LC_CTYPE, "C.UTF-8") && !std::setlocale(LC_CTYPE, "en_US.UTF-8"))
        GTEST_SKIP() << "no UTF-8 locale here";
    EXPECT_EQ(Upper("i\xE9"), "I\xE9");
    EXPECT_FALSE(EqualsNoCase("\xE9", "\xC9"));
    std::setlocale(LC_CTYPE, saved.c_str());
}

}  // namespace
}  // namespace veltrane::sys
