/*
 * Checks how mailbox folders become list entries: messages are counted and aged against a fixed
 * time, turned into a label and a state, then filtered by domain and class and sorted. The fixture
 * builds real folders in a temporary base and sets the file times itself, so the results do not
 * depend on the clock. The remaining tests cover the label format, the arithmetic of marks on
 * states, and the settings that carry the limits.
 */
#include "utilities/cardell/mailbox_list.h"

#include <gtest/gtest.h>
#include <utime.h>

#include "platform/sys/registry.h"
#include "tests/support/sys_temp_folder.h"

namespace veltrane::cardell {
namespace {

constexpr std::time_t kNow = 1765600620;

class MailboxListTest : public ::testing::Test {
  protected:
    // Backdates the file by whole days and one more minute: with 15 it is just past 15 days old at
    // kNow, with 0 it is a minute old.
    void Message(const std::string& relative, int daysOld = 0) {
        base_.WriteFile(relative, "Subject: x\r\n\r\nbody");
        const std::time_t t = kNow - daysOld * 86400 - 60;
        utimbuf times{t, t};
        ASSERT_EQ(utime(base_.Path(relative).c_str(), &times), 0);
    }
    test::TempFolder base_;
};

TEST_F(MailboxListTest, StatesLabelsAndOrder) {
    for (int i = 0; i < 3; ++i) Message("USERS/adam/m" + std::to_string(i) + ".MSG");
    for (int i = 0; i < 10; ++i) Message("USERS/Zed/m" + std::to_string(i) + ".msg");
    // One message past the age limit is enough: the fresh one beside it does not keep the mailbox
    // from being overdue.
    Message("USERS/old/a.MSG", 15);
    Message("USERS/old/b.MSG");
    base_.MakeFolder("USERS/empty");
    // The extension must match as a whole, so this file leaves the mailbox empty and its label
    // without a count.
    base_.WriteFile("USERS/empty/x.msgx", "not a message");
    // A folder with a space in its name is not taken as a mailbox, which is why four items are
    // expected below and not five.
    Message("USERS/old mail/a.MSG");
    Message("Domain/example.com/bob/a.MSG");
    std::vector<MailboxItem> items;
    ScanMailboxRoot(base_.Path("USERS"), "", {}, {}, kNow, items);
    // Inserted byte-wise: capitals first.
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].label, "Zed (10)");
    EXPECT_EQ(items[0].state, kFull);
    EXPECT_EQ(items[1].label, "adam (3)");
    EXPECT_EQ(items[1].state, kCurrent);
    EXPECT_EQ(items[2].label, "empty");
    EXPECT_EQ(items[2].state, kEmpty);
    EXPECT_EQ(items[3].label, "old (2)");
    EXPECT_EQ(items[3].state, kOverdue);

    auto all = FillMailboxList(base_.path(), kAllDomains, {}, {}, true, kNow);
    std::vector<std::string> labels;
    for (const auto& i : all) labels.push_back(i.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"adam (3)", "bob (1)\n{example.com}", "empty",
                                                "old (2)", "Zed (10)"}));
    ClassFilter noEmpty;
    noEmpty.empty = false;
    EXPECT_EQ(FillMailboxList(base_.path(), kPrimaryDomain, {}, noEmpty, true, kNow).size(), 3u);
    EXPECT_EQ(FillMailboxList(base_.path(), "example.com", {}, {}, true, kNow).size(), 1u);
    EXPECT_EQ(DomainList(base_.path()),
              (std::vector<std::string>{"(all)", "(primary)", "example.com"}));
    EXPECT_TRUE(FillMailboxList("", kAllDomains, {}, {}, true, kNow).empty());
}

TEST(MailboxLabels, MakeAndParse) {
    EXPECT_EQ(MakeLabel("bob", 3, "example.com"), "bob (3)\n{example.com}");
    const auto parts = ParseLabel("bob (3)\n{example.com}");
    EXPECT_EQ(parts.name, "bob");
    EXPECT_EQ(parts.domain, "example.com");
    EXPECT_EQ(ParseLabel("ann").name, "ann");
    EXPECT_EQ(LabelWithCount("bob (3)\n{example.com}", 0), "bob\n{example.com}");
    EXPECT_EQ(LabelWithCount("bob (10)", 1), "bob (1)");
    EXPECT_EQ(MailboxFolder("/srv/v", "bob", "example.com"), "/srv/v\\DOMAIN\\example.com\\bob\\");
}

TEST(MailboxMarks, Transitions) {
    // The index is the state: s % 4 is the kind of mailbox, 0 to 3 carry no mark, 4 to 7 the
    // removal mark and 8 to 11 the cut mark. One mark replaces the other, so state 9 becomes 5
    // here.
    const int removal[12] = {4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7};
    const int cut[12] = {8, 9, 10, 11, 8, 9, 10, 11, 0, 1, 2, 3};
    for (int s = 0; s < 12; ++s) {
        EXPECT_EQ(ToggleRemovalMark(s), removal[s]) << s;
        EXPECT_EQ(ToggleCutMark(s), cut[s]) << s;
        EXPECT_EQ(ClearMarks(s), s % 4) << s;
    }
    EXPECT_EQ(ToggleRemovalMark(ToggleCutMark(kFull)), 6);
    EXPECT_EQ(ToggleRemovalMark(6), kFull);
}

TEST(MailboxSort, CaseInsensitiveAndStable) {
    // The states serve as tags here: adam and ADAM compare equal, so 2 must stay ahead of 3.
    std::vector<MailboxItem> items = {{"Zed", 1}, {"adam", 2}, {"ADAM", 3}, {"bob", 0}};
    SortMailboxList(items);
    EXPECT_EQ(items[0].state, 2);
    EXPECT_EQ(items[1].state, 3);
    EXPECT_EQ(items[2].label, "bob");
    EXPECT_EQ(items[3].label, "Zed");
}

TEST(CardellSettings, CommandLineAndRegistryRules) {
    EXPECT_EQ(BaseDirectoryFromCommandLine("cardell.exe /srv/mail"), "/srv/mail");
    // The second space ends an empty argument, so no directory is found.
    EXPECT_EQ(BaseDirectoryFromCommandLine("cardell.exe  /srv/mail"), "");
    EXPECT_EQ(BaseDirectoryFromCommandLine("\"c ardell\" \"/srv/my mail\" x"), "/srv/my mail");
    auto s = CardellSettingsFromValues(
        {{"ExpiredMailLimit", "0"}, {"FullMailboxLimit", "25"}, {"SortView", "no"}});
    EXPECT_EQ(s.limits.expiredMailLimit, 14);
    EXPECT_EQ(s.limits.fullMailboxLimit, 25);
    EXPECT_TRUE(s.sort);  // only "No" exactly turns it off
    EXPECT_FALSE(CardellSettingsFromValues({{"SortView", "No"}}).sort);
    // A limit past 32 bits is the highest, not what its low bits wrap to.
    EXPECT_EQ(
        CardellSettingsFromValues({{"FullMailboxLimit", "4294967321"}}).limits.fullMailboxLimit,
        2147483647);
}

}  // namespace
}  // namespace veltrane::cardell

namespace veltrane::cardell {
namespace {

TEST(CardellSettings, OptionsAndSortAreStored) {
    test::TempFolder folder;
    // Declared after the folder it points into, so it is destroyed first.
    test::ScopedEnvironmentVariable root(sys::kRegistryRootVariable, folder.Path("reg"));
    CardellSettings s;
    s.baseDirectory = "/srv/veltrane";
    s.limits.fullMailboxLimit = 0;
    s.limits.expiredMailLimit = 30;
    // A limit of 0 is replaced by 10 before storing, and the caller gets the corrected settings
    // back.
    EXPECT_EQ(WriteCardellOptions(s).limits.fullMailboxLimit, 10);
    WriteSortView(false);
    const CardellSettings back = ReadCardellSettings();
    EXPECT_EQ(back.baseDirectory, "/srv/veltrane");
    EXPECT_EQ(back.limits.fullMailboxLimit, 10);
    EXPECT_EQ(back.limits.expiredMailLimit, 30);
    EXPECT_FALSE(back.sort);
}

}  // namespace
}  // namespace veltrane::cardell
