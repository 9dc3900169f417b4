// The dialogs' rules without their windows: sorted lists, add loops, the
// working copies of Users, Groups, Access Control and Moderators, and the
// Server Properties dialog's housekeeping boxes and checks.
#include "newsadmin/news_dialogs.h"

#include <gtest/gtest.h>

#include <deque>

namespace veltrane::newsadmin {
namespace {

using Lines = std::vector<std::string>;

// Answers the add dialog from a script; records the name each showing starts with.
struct ScriptedAsk {
    // An entry with nothing is not popped, so every later showing is cancelled too. A script that
    // runs out also answers Cancel, so a loop that asks once too often ends instead of running on.
    std::deque<std::optional<std::pair<std::string, bool>>> answers;  // nothing: Cancel
    Lines shown;
    // The returned function holds this object by pointer, so the script must outlive it. The
    // starting name is recorded before the answer overwrites it; that lets the test see whether
    // the loop emptied the name between showings.
    AskName Ask() {
        return [this](std::string& name, bool& another) {
            shown.push_back(name);
            if (answers.empty() || !answers.front()) return false;
            std::tie(name, another) = *answers.front();
            answers.pop_front();
            return true;
        };
    }
};

TEST(AddLoop, RepeatsWhileAnotherIsCheckedAndEndsOnCancelOrEmptyName) {
    struct Case {
        std::deque<std::optional<std::pair<std::string, bool>>> answers;
        Lines added;
    };
    // In the first case "a" comes with the box unchecked, so "b" must stay unread in the script.
    // In the third the empty name ends the loop although its box is checked, so "c" is not
    // reached. A Cancel on the first showing adds nothing.
    std::vector<Case> cases = {
        {{std::pair{std::string("a"), false}, std::pair{std::string("b"), false}}, {"a"}},
        {{std::pair{std::string("a"), true}, std::pair{std::string("b"), true}, std::nullopt},
         {"a", "b"}},
        {{std::pair{std::string("a"), true}, std::pair{std::string(""), true},
          std::pair{std::string("c"), false}},
         {"a"}},
        {{std::nullopt}, {}},
    };
    for (Case& c : cases) {
        ScriptedAsk ask;
        ask.answers = c.answers;
        Lines added;
        RunAddLoop(ask.Ask(), [&](const std::string& n) { added.push_back(n); });
        EXPECT_EQ(added, c.added);
        for (const std::string& start : ask.shown) EXPECT_EQ(start, "");  // emptied each time
    }
}

TEST(SortedLists, AscendingWithoutRegardToCase) {
    Lines list;
    // "Alpha" goes in second and "alpha" last. They are equal without case, yet both stay, with
    // the earlier one in front: inserting sorts but does not drop duplicates.
    for (const char* s : {"delta", "Alpha", "charlie", "bravo", "alpha"}) InsertSorted(list, s);
    EXPECT_EQ(list, (Lines{"Alpha", "alpha", "bravo", "charlie", "delta"}));
}

TEST(UsersDialog, WorkingCopiesMembershipsAndPasswords) {
    std::vector<NewsUserRecord> users = {{"walter", "pw", {"staff"}},
                                         {"Bob", "x", {"staff", "guests"}}};
    // Groups and users are passed unsorted on purpose. The model sorts the choices, the rows and
    // each row's chain, so Bob, second in the input, becomes row 0.
    ChainListModel m = UsersModel({"staff", "guests", "admins"}, users);
    EXPECT_EQ(m.Choices(), (Lines{"admins", "guests", "staff"}));
    ASSERT_EQ(m.Rows().size(), 2u);
    EXPECT_EQ(m.Rows()[0].name, "Bob");
    EXPECT_EQ(m.Chain(0), (Lines{"guests", "staff"}));
    // No selected row is a normal state of the dialog and gives an empty chain, not an error.
    EXPECT_TRUE(m.Chain(std::nullopt).empty());

    // Unchanged, the result holds the same users with the same passwords and groups.
    std::vector<NewsUserRecord> same = UsersResult(m);
    ASSERT_EQ(same.size(), 2u);
    EXPECT_EQ(same[1].name, "walter");
    EXPECT_EQ(same[1].password, "pw");
    EXPECT_EQ(same[1].groups, (Lines{"staff"}));

    // The add loop skips a name already there, in any case; new users sort in.
    EXPECT_FALSE(m.AddRow("BOB"));
    // The return value is the row's sorted place: Bob 0, carol 1, walter 2. The calls below use
    // these indexes, so another name added here would shift them.
    EXPECT_EQ(m.AddRow("carol"), 1u);
    EXPECT_EQ(m.Rows()[1].password, "");
    EXPECT_TRUE(m.Rows()[1].chain.empty());

    // Memberships: added once, removed by name; nothing without a user.
    EXPECT_TRUE(m.AddToChain(1, "admins"));
    // Group names are compared without case as well, so "Admins" counts as the "admins" joined a
    // line earlier.
    EXPECT_FALSE(m.AddToChain(1, "Admins"));
    EXPECT_FALSE(m.AddToChain(std::nullopt, "staff"));
    m.RemoveFromChain(0, {"staff"});
    EXPECT_EQ(m.Chain(0), (Lines{"guests"}));

    // The password edit's text, at most 63 characters.
    m.SetPassword(1, std::string(70, 'p'));
    EXPECT_EQ(m.Rows()[1].password, std::string(63, 'p'));
    m.SetPassword(std::nullopt, "lost");

    // The indexes mean the rows as they stand before the call: 2 is walter and 0 is Bob, which
    // leaves carol. Taking row 0 out first and then counting 2 in the shortened list would miss
    // walter.
    m.RemoveRows({2, 0});
    std::vector<NewsUserRecord> result = UsersResult(m);
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0].name, "carol");
    EXPECT_EQ(result[0].groups, (Lines{"admins"}));
}

// OK checks only what was typed: new names, changed passwords, newly joined
// groups; what the server holds already is taken as it is. The refusal
// names the row (in result order) and the field that shows the text.
TEST(UsersDialog, OkRefusesTheFirstTypedTextTheCommandsCannotCarry) {
    using Field = ChainRefusal::Field;
    // The first user breaks the rule in all three places: a blank in the name, a comma in the
    // password and a blank in the group. He passes wherever he is unchanged, which shows that the
    // check compares with this list before it judges any text.
    const std::vector<NewsUserRecord> before = {{"odd name", "a,b", {"old group"}},
                                                {"bob", "pw", {"staff"}}};
    struct Case {
        std::vector<NewsUserRecord> after;
        // Nothing here means that OK is accepted; the field and chain item are then not looked at.
        // Otherwise it is the index in the list after editing, so "eve,admins", third in that
        // list, is refused at 2.
        std::optional<std::size_t> row;
        Field field;
        std::string chainItem;
    } cases[] = {
        {before, std::nullopt, Field::Name, ""},  // held by the server: taken as it is
        {{before[0], {"bob", "pw", {"staff"}}, {"eve,admins", "", {}}}, 2, Field::Name, ""},
        {{before[0], {"bob", "p,w", {"staff"}}}, 1, Field::Password, ""},
        {{before[0], {"bob", "pw", {"staff", "new group"}}}, 1, Field::Chain, "new group"},
        {{{"carol", "x", {"old group"}}}, 0, Field::Chain, "old group"},  // new user: all checked
    };
    for (const Case& c : cases) {
        std::optional<ChainRefusal> refusal = CheckUsersResult(before, c.after);
        ASSERT_EQ(refusal.has_value(), c.row.has_value());
        if (!refusal) continue;
        EXPECT_EQ(refusal->row, *c.row);
        EXPECT_EQ(refusal->field, c.field);
        EXPECT_EQ(refusal->chainItem, c.chainItem);
    }
    // "old group" has a blank too but is in the first list, so the refusal falls on "night shift"
    // at index 1.
    std::optional<ChainRefusal> groups =
        CheckGroupsResult({"old group"}, {{"old group", {}}, {"night shift", {}}});
    ASSERT_TRUE(groups);
    EXPECT_EQ(groups->row, 1u);
    EXPECT_EQ(groups->text,
              "The access group name \"night shift\" cannot hold a comma or a blank.");
    // These checks return the refusal, so false means accepted. The longest address taken is 255
    // characters; 256 is one too many.
    EXPECT_FALSE(CheckModeratorAddress(std::string(255, 'm')));
    EXPECT_TRUE(CheckModeratorAddress(std::string(256, 'm')));
}

TEST(GroupsDialog, MembersComeFromTheUsersMemberships) {
    // "Staff" must land in the row "staff", because memberships match without case. Carol's group
    // is not in the group list: it makes no row, yet she can still be chosen as a member.
    std::vector<NewsUserRecord> users = {
        {"alice", "", {"Staff"}}, {"bob", "", {"staff", "guests"}}, {"carol", "", {"unknown"}}};
    ChainListModel m = GroupsModel({"staff", "guests"}, users);
    EXPECT_EQ(m.Choices(), (Lines{"alice", "bob", "carol"}));
    ASSERT_EQ(m.Rows().size(), 2u);
    EXPECT_EQ(m.Rows()[0].name, "guests");
    EXPECT_EQ(m.Chain(0), (Lines{"bob"}));
    EXPECT_EQ(m.Chain(1), (Lines{"alice", "bob"}));

    EXPECT_FALSE(m.AddRow("STAFF"));
    std::optional<std::size_t> added = m.AddRow("editors");
    // "editors" sorts to the front and moves guests to 1 and staff to 2. The removals below count
    // on that: alice leaves row 2, then row 1 goes.
    ASSERT_EQ(added, 0u);
    EXPECT_TRUE(m.Chain(added).empty());
    EXPECT_TRUE(m.AddToChain(added, "carol"));
    EXPECT_FALSE(m.AddToChain(added, "Carol"));
    m.RemoveFromChain(2, {"alice"});
    m.RemoveRows({1});  // guests

    std::vector<AccessGroupMembers> result = GroupsResult(m);
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(result[0].name, "editors");
    EXPECT_EQ(result[0].members, (Lines{"carol"}));
    EXPECT_EQ(result[1].name, "staff");
    EXPECT_EQ(result[1].members, (Lines{"bob"}));
}

TEST(AccessControlDialog, ModesPerRowAndTheMergeOnOk) {
    std::vector<GroupAccessEntry> access = {{"staff", kReadAndPost}, {"guests", kReadOnly}};
    AccessControlModel m(access, {"staff", "guests", "admins"});
    ASSERT_EQ(m.Rows().size(), 2u);
    EXPECT_EQ(m.Rows()[0].name, "guests");
    // With no row selected the mode boxes are disabled. Only the enabled flag is checked, since
    // there is no entry to take a mode from.
    EXPECT_FALSE(m.Click(std::nullopt).enabled);
    EXPECT_TRUE(m.Click(0).enabled);
    EXPECT_EQ(m.Click(0).mode, kReadOnly);
    EXPECT_EQ(m.Click(1).mode, kReadAndPost);

    // OK without changes sets no flag.
    std::vector<GroupAccessEntry> unchanged = access;
    // The rows are sorted, guests before staff, while the list has staff first. The merge must not
    // take this difference in order for a change.
    EXPECT_FALSE(MergeAccessList(unchanged, m.Rows()));

    EXPECT_FALSE(m.Add("Staff"));
    EXPECT_EQ(m.Add("admins"), 0u);
    // A newly added group starts with read and post, without any click on a mode.
    EXPECT_EQ(m.Rows()[0].mode, kReadAndPost);
    m.SetMode(2, kReadOnly);  // staff
    m.SetMode(std::nullopt, kReadAndPost);
    m.Remove({1});  // guests
    std::vector<GroupAccessEntry> merged = access;
    // The merge rewrites the list it is given, hence the copy. Guests has no row any more and is
    // dropped, staff takes its new mode, and admins is put in front.
    EXPECT_TRUE(MergeAccessList(merged, m.Rows()));
    EXPECT_EQ(merged,
              (std::vector<GroupAccessEntry>{{"admins", kReadAndPost}, {"staff", kReadOnly}}));
}

TEST(ModeratorsDialog, SortedListsTakeDuplicatesAndUnchangedIsNoChange) {
    ModeratorLists lists{{"zed@x", "amy@x"}, {"full@x"}};
    ModeratorsModel m(lists);
    EXPECT_EQ(m.PartTime(), (Lines{"amy@x", "zed@x"}));
    EXPECT_FALSE(ModeratorListChanged(lists.partTime, m.Result().partTime));
    EXPECT_FALSE(ModeratorListChanged(lists.fullTime, m.Result().fullTime));

    // Unlike the user and group dialogs, this one accepts a name that differs only in case. It
    // goes behind its equal, at index 1. The list is passed by reference, so the model itself
    // changes.
    EXPECT_EQ(ModeratorsModel::Add(m.PartTime(), "Amy@x"), 1u);
    EXPECT_EQ(m.PartTime(), (Lines{"amy@x", "Amy@x", "zed@x"}));
    ModeratorsModel::Remove(m.FullTime(), {0});
    // Both indexes again count from before the removal: zed@x at 2 and amy@x at 0 go, Amy@x stays.
    ModeratorsModel::Remove(m.PartTime(), {2, 0});
    EXPECT_EQ(m.Result().partTime, (Lines{"Amy@x"}));
    EXPECT_TRUE(m.Result().fullTime.empty());
    EXPECT_TRUE(ModeratorListChanged(lists.fullTime, m.Result().fullTime));
}

TEST(HousekeepingBoxes, RememberWeekdayAndDayAcrossIntervals) {
    HousekeepingModel m;
    EXPECT_EQ(HousekeepingModel::Hours().size(), 24u);
    EXPECT_EQ(HousekeepingModel::Hours()[12], "Midday");
    EXPECT_EQ(HousekeepingModel::Hours()[23], "11:00pm");
    EXPECT_TRUE(m.DayEnabled());
    EXPECT_EQ(m.DaySelection(), -1);

    // The first argument is the new interval: 0 Daily, 1 Weekly, 2 Monthly. The second is the day
    // box's selection under the interval being left, and it is remembered for that interval. With
    // -1 there is nothing to remember, so the first entry is chosen.
    m.ChangeInterval(1, -1);  // Weekly: the first weekday
    EXPECT_EQ(m.DayEntries(), HousekeepingModel::Weekdays());
    EXPECT_EQ(m.DaySelection(), 0);
    m.ChangeInterval(2, 3);  // Thursday chosen, then Monthly
    EXPECT_EQ(m.DayEntries().size(), 31u);
    EXPECT_EQ(m.DaySelection(), 0);
    m.ChangeInterval(1, 14);  // the 15th chosen, back to Weekly: Thursday again
    EXPECT_EQ(m.DaySelection(), 3);
    // Leaving Weekly with 3 stores Thursday again, and Monthly returns to 14, the 15th. The two
    // memories must be separate, because 14 is no valid index among the weekdays.
    m.ChangeInterval(2, 3);
    EXPECT_EQ(m.DaySelection(), 14);

    m.ChangeInterval(0, 14);  // Daily
    EXPECT_FALSE(m.DayEnabled());
    m.ChangeInterval(1, 14);  // nothing remembered from Daily: Thursday still
    EXPECT_TRUE(m.DayEnabled());
    EXPECT_EQ(m.DaySelection(), 3);
}

TEST(ServerPropertiesOk, RefusesEmptyPasswordAndNonNumbers) {
    struct Case {
        ServerPropertiesInput input;
        // The control the refusal points to; nothing means that the input is accepted. An empty
        // text below leaves the wording of a refusal unchecked.
        std::optional<int> refusedAt;
        std::string text;
    };
    std::vector<Case> cases = {
        {{"secret", true, true, " 5 ", "60"}, std::nullopt, ""},
        {{"", true, true, "5", "60"},
         1055,
         "A password must be provided for Zephrin! administration"},
        {{"se\"cret", true, true, "5", "60"}, 1055, ""},
        {{"secret", true, true, "5x", "60"}, 1070, "Please enter an integer."},
        {{"secret", true, true, "5", ""}, 1071, "Please enter an integer."},
        {{"secret", false, false, "-4", "123456"}, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        // A known old value shows whether a refusal leaves the password alone. The number cases
        // matter most: their new password is fine, so it may be stored only after both numbers
        // have passed.
        std::string password = "old";
        ServerParams params;
        std::optional<Refusal> refusal =
            TakeServerProperties(c.input, password, params, 1055, 1070, 1071);
        if (!c.refusedAt) {
            ASSERT_FALSE(refusal) << refusal->text;
            EXPECT_EQ(password, c.input.adminPassword);
            EXPECT_EQ(params.administrationEnabled, c.input.administrationEnabled);
            // The number is stored as typed, without a range check, so "-4" passes here. Fitting
            // it to the record's width is left to BuildServerParamRecord.
            EXPECT_EQ(params.clientTimeout, *ParseWholeNumber(c.input.clientTimeout));
            continue;
        }
        ASSERT_TRUE(refusal) << c.input.adminPassword;
        EXPECT_EQ(refusal->control, *c.refusedAt);
        if (!c.text.empty()) {
            EXPECT_EQ(refusal->text, c.text);
        }
        EXPECT_EQ(password, "old");
    }
}

}  // namespace
}  // namespace veltrane::newsadmin
