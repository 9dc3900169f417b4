// The setting recorders and the pending list they fill.
#include <gtest/gtest.h>

#include "admin/model/save_and_apply.h"
#include "admin/model/setting_recorders.h"
#include "common/setting_reading.h"
#include "model_fixture.h"

namespace veltrane::admin {
namespace {

// The six fields stand in the order of the comma-separated text that CommandFrom takes elsewhere
// here, with the last one empty.
const ConfigCommand kDelayCommand{"SET",        "INT", "SpoolRestartDelay", "config\\Veltrane.dat",
                                  "[Advanced]", ""};

// Flattens each pending change to "verb name=value" in list order, so one comparison checks
// content and order together. The attached command is left out and needs its own check.
std::vector<std::string> Values(const AdminModel& model) {
    std::vector<std::string> values;
    for (const PendingChange& c : model.PendingChanges) {
        values.push_back(c.verb.str() + " " + c.setting_name.str() + "=" + c.value);
    }
    return values;
}

TEST(NumberFields, ReadAndBound) {
    // validated is the result with fallback 10 and range 1 to 240; read is the plain reading with
    // no range. "500" reads as 500 but validates to 10, while "12abc" stops at the letter and
    // gives 12 both ways.
    struct Case {
        const char* text;
        std::int32_t validated;
        std::int32_t read;
    } cases[] = {
        {"", 10, 0},  {"500", 10, 500}, {"12abc", 12, 12}, {"  -3", 10, -3},
        {"+7", 7, 7}, {"abc", 10, 0},   {"240", 240, 240},
        // A typed number passes over any white space before it, and stops
        // at the 32-bit bounds the server's reading stops at.
        {"\v5", 5, 5}, {"\r\n\f-7", 10, -7}, {"4294967296", 10, 2147483647},
        {"-99999999999", 10, -2147483647 - 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ValidateNumberField(c.text, 10, 1, 240), c.validated) << c.text;
        EXPECT_EQ(common::ReadWholeNumber(c.text), c.read) << c.text;
    }
    // The optional result tells a typed zero from text with no digits.
    EXPECT_EQ(ReadTypedNumber("\t\r0"), 0);
    EXPECT_EQ(ReadTypedNumber("\r\n-"), std::nullopt);
}

TEST(Recorders, QueueOnlyChangesWithTheirValueTexts) {
    AdminModel model;
    std::int32_t delay = 10;
    // The member already holds 10, so nothing is queued and the modified flag stays 0.
    EXPECT_EQ(RecordIntSetting(model, delay, 10, "SET", "SpoolRestartDelay", kDelayCommand),
              RecordResult::kUnchanged);
    EXPECT_EQ(model.ModifiedFlag, 0);
    EXPECT_EQ(RecordIntSetting(model, delay, -1, "SET", "SpoolRestartDelay", kDelayCommand),
              RecordResult::kQueued);
    EXPECT_EQ(delay, -1);
    // Only -1 is expected to turn into the word "Disabled"; -5 is queued as a plain number.
    RecordIntSetting(model, delay, -5, "SET", "SpoolRestartDelay", kDelayCommand);
    std::int32_t cache = 0;
    // The new choice 2 is queued as "1", one less than the number given.
    RecordOptSetting(model, cache, 2, "SET", "EnableDNSCache",
                     CommandFrom("SET,OPT|No|Yes,EnableDNSCache,config\\Veltrane.dat,[DNS],"));
    FixedText<8> name("abc");
    // A difference in case alone counts as a change. The queued verb is the IGNORE passed in, not
    // the SET inside the command.
    EXPECT_EQ(RecordStrSetting(
                  model, name, "ABC", "IGNORE", "WelcomeFile",
                  CommandFrom("SET,STR,WelcomeFile,config\\Veltrane.dat,[User Account Creation],")),
              RecordResult::kQueued);
    // Longer than the member: the model keeps what fits, the change all.
    RecordStrSetting(model, name, "abcdefghij", "SET", "Name", CommandFrom("SET,STR,Name,c,[A],"));
    EXPECT_EQ(name.str(), "abcdefg");
    EXPECT_EQ(model.ModifiedFlag, 1);
    // Changes are appended in call order, and both delay entries remain because recording does not
    // merge repeats.
    EXPECT_EQ(Values(model),
              (std::vector<std::string>{"SET SpoolRestartDelay=Disabled",
                                        "SET SpoolRestartDelay=-5", "SET EnableDNSCache=1",
                                        "IGNORE WelcomeFile=ABC", "SET Name=abcdefghij"}));
    EXPECT_EQ(*model.PendingChanges.front().command, kDelayCommand);
}

TEST(Recorders, RefuseATextTheFilesCannotCarry) {
    AdminModel model;
    FixedText<64> text("old");
    // One sample each for line breaks, a tab and bytes outside ASCII.
    for (const char* typed : {"two\r\nlines", "tab\there", "caf\xc3\xa9"}) {
        EXPECT_EQ(RecordStrSetting(model, text, typed, "SET", "SendAuditTo",
                                   CommandFrom("SET,STR,S,c,[A],")),
                  RecordResult::kRefused);
    }
    // A refusal must leave the member, the list and the flag as they were.
    EXPECT_EQ(text.str(), "old");
    EXPECT_TRUE(model.PendingChanges.empty());
    EXPECT_EQ(model.ModifiedFlag, 0);
}

TEST(Recorders, OnlyTheLatestSetOfANameSurvives) {
    AdminModel model;
    std::int32_t delay = 5;
    std::int32_t other = 0;
    RecordIntSetting(model, delay, 6, "SET", "SpoolRestartDelay", kDelayCommand);
    RecordIntSetting(model, other, 1, "SET", "Other", CommandFrom("SET,INT,Other,c,[A],"));
    RecordIntSetting(model, delay, 7, "SET", "SpoolRestartDelay", kDelayCommand);
    // Two identical ADD entries must both survive, since only repeated SETs of one name collapse.
    model.PendingChanges.push_front(PendingChange("ADD", "AliasEntry", "a,b", std::nullopt));
    model.PendingChanges.push_front(PendingChange("ADD", "AliasEntry", "a,b", std::nullopt));
    KeepLatestSettings(model.PendingChanges);
    // The surviving delay entry keeps its later place, after Other, and the 6 queued before it is
    // gone.
    EXPECT_EQ(Values(model), (std::vector<std::string>{"ADD AliasEntry=a,b", "ADD AliasEntry=a,b",
                                                       "SET Other=1", "SET SpoolRestartDelay=7"}));
}

TEST(Recorders, MarkModifiedEnablesSaving) {
    AdminModel model;
    EXPECT_FALSE(OnUpdateSaveAndApply(model));
    MarkModified(model);
    EXPECT_TRUE(OnUpdateSaveAndApply(model));
}

}  // namespace
}  // namespace veltrane::admin
