// The fixed-position texts, the apply steps and the dialogs' merge rules.
#include "newsadmin/news_records.h"

#include <gtest/gtest.h>

namespace veltrane::newsadmin {
namespace {

TEST(ServerParamRecord, BuildsThirtyTwoCharactersWithCappedNumbers) {
    // The record is "1", two flag letters, three digits for the timeout, five for the precache
    // frequency, then dots up to 32 characters. So 5 and 60 become "005" and "00060".
    ServerParams p{true, true, 5, 60};
    EXPECT_EQ(BuildServerParamRecord(p), "1YY00500060.....................");
    // Numbers too wide for their place are capped, 1234 to 999 and 123456 to 99999. Writing more
    // digits would push everything behind them out of position.
    p = {false, false, 1234, 123456};
    EXPECT_EQ(BuildServerParamRecord(p), "1NN99999999.....................");
    // A negative number becomes zeros, since a minus sign has no place among the digits.
    p = {false, true, -3, 0};
    EXPECT_EQ(BuildServerParamRecord(p), "1NY00000000.....................");
    EXPECT_EQ(BuildServerParamRecord(p).size(), kServerParamRecordLength);
}

TEST(ServerParamRecord, ReadsFlagAndNumbers) {
    ServerParams p = ParseServerParamRecord("1YN04501440.....................");
    EXPECT_TRUE(p.requireAuthentication);
    EXPECT_EQ(p.clientTimeout, 45);
    EXPECT_EQ(p.precacheFrequency, 1440);
    p = ParseServerParamRecord("1y");  // short and lower case: no flag, no numbers
    EXPECT_FALSE(p.requireAuthentication);
    EXPECT_EQ(p.clientTimeout, 0);
    EXPECT_EQ(p.precacheFrequency, 0);
}

TEST(GroupSettingsLine, ReadsLettersAndItems) {
    // Six letters and 26 dots make 32 characters, where the items begin. After the first character
    // come hide, anonymous, posting, trigger and distribution; B sets both triggers and C means
    // rotate. Item names match in any case, while "JUNK", without "=", and the unknown "OTHER" are
    // passed over.
    std::string line = "xYNYBC" + std::string(26, '.') +
                       "\"PCSRV=news.example\"\"pcng=comp.x\" \"JUNK\" \"OTHER=1\"";
    GroupSettings s = ParseGroupSettingsLine(line);
    EXPECT_TRUE(s.hideGroup);
    EXPECT_EQ(s.anonymous, AnonymousAccess::None);
    EXPECT_TRUE(s.allowPosting);
    EXPECT_TRUE(s.triggerPost);
    EXPECT_TRUE(s.triggerPrecache);
    EXPECT_EQ(s.distribution, DistributionMode::Rotate);
    EXPECT_EQ(s.precacheServer, "news.example");
    EXPECT_EQ(s.precacheGroup, "comp.x");
    EXPECT_EQ(s.precacheLogin, "");
    EXPECT_EQ(s.precachePassword, "");
    EXPECT_EQ(s.ravelinRule, "");

    // Items begin only at position 32; a value may hold "=".
    s = ParseGroupSettingsLine("1NRNPR\"PCSRV=a\"" + std::string(17, '.') + "\"RAVELIN=x=y\"");
    EXPECT_EQ(s.anonymous, AnonymousAccess::Read);
    EXPECT_FALSE(s.allowPosting);
    EXPECT_TRUE(s.triggerPost);
    EXPECT_FALSE(s.triggerPrecache);
    EXPECT_EQ(s.distribution, DistributionMode::Random);
    EXPECT_EQ(s.precacheServer, "");
    EXPECT_EQ(s.ravelinRule, "x=y");

    s = ParseGroupSettingsLine("");
    EXPECT_EQ(s, GroupSettings{});
}

TEST(GroupSettingsLine, ReadsEveryItemAsTheServerSendsThem) {
    const GroupSettings expected{.allowPosting = true,
                                 .anonymous = AnonymousAccess::Read,
                                 .triggerPrecache = true,
                                 .distribution = DistributionMode::Random,
                                 .precacheLogin = "me",
                                 .ravelinRule = "rule one"};
    // Here the items stand side by side without blanks. An empty value must read the same as an
    // absent item, which comparing the whole structure checks for every field.
    const std::string items = "\"PCSRV=\"\"PCNG=\"\"PCLOG=me\"\"PCPASS=\"\"RAVELIN=rule one\"";
    EXPECT_EQ(ParseGroupSettingsLine("1NRYCR" + std::string(26, '.') + items), expected);
}

TEST(GroupSettingSteps, SendsEveryValueInOrder) {
    GroupSettings s;
    s.allowPosting = true;
    s.anonymous = AnonymousAccess::None;
    s.triggerPrecache = true;
    s.distribution = DistributionMode::Rotate;
    s.precacheServer = "srv";
    std::vector<std::string> settings;
    // Steps are compared as a whole list, so a missing, extra or moved step fails. Empty values
    // are sent too, as in " PreCacheGroup=".
    for (const auto& step : GroupSettingSteps(s)) settings.push_back(step.setting);
    EXPECT_EQ(settings, (std::vector<std::string>{
                            " Post=Y", " HideFolder=N", " AnonymousAccess=N", " PreCacheServer=srv",
                            " PreCacheGroup=", " PreCacheAuthUser=", " PreCacheAuthPassword=",
                            " RavelinRule=", " ModerationMode=C", " ModeratorTrigger=C"}));
    EXPECT_EQ(GroupSettingSteps(s)[1].failureText,
              "While setting 'Hide Group', the server responded with:");

    // The trigger letter joins two flags: B for both, P for post, N for neither, and C, tested
    // above, for precache alone. The distribution letters are A, R and C.
    struct Case {
        bool post, precache;
        DistributionMode mode;
        const char* trigger;
        const char* moderation;
    } cases[] = {
        {true, true, DistributionMode::All, " ModeratorTrigger=B", " ModerationMode=A"},
        {true, false, DistributionMode::Random, " ModeratorTrigger=P", " ModerationMode=R"},
        {false, false, DistributionMode::All, " ModeratorTrigger=N", " ModerationMode=A"}};
    for (const Case& c : cases) {
        s.triggerPost = c.post;
        s.triggerPrecache = c.precache;
        s.distribution = c.mode;
        auto steps = GroupSettingSteps(s);
        // Steps are addressed by position, moderation at 8 and trigger at 9. A step inserted
        // before them shifts both, and also the index 1 used above.
        EXPECT_EQ(steps[9].setting, c.trigger);
        EXPECT_EQ(steps[8].setting, c.moderation);
    }
}

TEST(RemovalOptions, Letters) {
    EXPECT_EQ(RemoveGroupOptionLetters({}), "YYYN");
    EXPECT_EQ(RemoveGroupOptionLetters({false, true, false, true}), "NYNY");
    // The last two letters run against their flags: false gives "T". Without arguments the result
    // is "DFF", so the defaults are not false.
    EXPECT_EQ(RemoveArticleOptionLetters({}), "DFF");
    EXPECT_EQ(RemoveArticleOptionLetters({false, false, false}), "LTT");
}

TEST(AccessListMerge, TakesModesRemovesAndAddsInFront) {
    std::vector<GroupAccessEntry> access{{"staff", kReadAndPost}, {"guests", kReadOnly}};
    // Case and order do not count as a change, and the list keeps its own spelling "staff" rather
    // than taking "Staff" from the rows.
    EXPECT_FALSE(MergeAccessList(access, {{"GUESTS", kReadOnly}, {"Staff", kReadAndPost}}));
    EXPECT_EQ(access,
              (std::vector<GroupAccessEntry>{{"staff", kReadAndPost}, {"guests", kReadOnly}}));

    // Three effects in one merge: guests is missing from the rows and goes, staff becomes read
    // only, and "new" is put in front.
    EXPECT_TRUE(MergeAccessList(access, {{"staff", kReadOnly}, {"new", kReadAndPost}}));
    EXPECT_EQ(access, (std::vector<GroupAccessEntry>{{"new", kReadAndPost}, {"staff", kReadOnly}}));
}

TEST(ModeratorLists, ChangeIgnoresCaseAndOrder) {
    EXPECT_FALSE(ModeratorListChanged({"a@x", "B@x"}, {"b@X", "A@x"}));
    EXPECT_TRUE(ModeratorListChanged({"a@x"}, {"a@x", "c@x"}));
    EXPECT_TRUE(ModeratorListChanged({"a@x", "c@x"}, {"a@x"}));
}

TEST(InputChecks, RefuseWhatWouldBreakACommandLine) {
    // Each check returns the refusal text, or nothing when the input is accepted.
    EXPECT_FALSE(CheckNewsName("user", "alice"));
    EXPECT_EQ(*CheckNewsName("user", "al ice"),
              "The user name \"al ice\" cannot hold a comma or a blank.");
    EXPECT_TRUE(CheckNewsName("access group", "a,b"));
    // A line break inside a name would end the command early and turn the rest into a second line.
    EXPECT_TRUE(CheckNewsName("newsgroup", "a\r\n!DEL GROUP b"));
    // The rules differ by field. The administration password may hold blanks and commas but no
    // double quote; a user's password may hold blanks and quotes but no comma.
    EXPECT_FALSE(CheckAdminPassword("se cret,1"));
    EXPECT_EQ(*CheckAdminPassword("a\"b"),
              "The administration password cannot hold a double-quote character (\").");
    EXPECT_TRUE(CheckUserPassword("bob", "x,y"));
    EXPECT_FALSE(CheckUserPassword("bob", "x y\"z"));
    EXPECT_TRUE(CheckArgument("group setting", "a\nb"));
}

}  // namespace
}  // namespace veltrane::newsadmin
