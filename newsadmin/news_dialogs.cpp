// The rules of the news administrator's dialogs.
#include "newsadmin/news_dialogs.h"

#include <algorithm>
#include <charconv>
#include <climits>

#include "common/ini_line.h"
#include "platform/sys/ascii.h"

namespace veltrane::newsadmin {

namespace {

// Linear search by SameName, so it works on lists in no particular order, such as the chains,
// which are kept in the order their names were added.
bool Holds(const std::vector<std::string>& names, std::string_view name) {
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& n) { return SameName(n, name); });
}

// Indexes from the last to the first, each once, so erasing keeps the rest valid.
std::vector<std::size_t> Descending(std::vector<std::size_t> rows) {
    // For {1, 3, 1} this leaves {3, 1}. Erasing row 1 first would move row 3 to index 2, and a
    // repeated 1 would erase a second row that nobody chose. The sort must come before unique,
    // which drops only neighbouring duplicates.
    std::sort(rows.begin(), rows.end(), std::greater<>());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

// Binary search followed by an insert, so the list must already be in SortsBefore order of the
// same name. The name callback returns a view into the element it is given and must not build a
// temporary string.
template <class T, class Name>
std::size_t InsertSortedBy(std::vector<T>& list, T entry, Name name) {
    // upper_bound puts an entry behind those that compare equal: "bob" going into {"Alice", "Bob",
    // "Carl"} lands at index 2. Entries that differ only in case therefore stay in order of
    // arrival.
    auto at = std::upper_bound(list.begin(), list.end(), entry, [&](const T& a, const T& b) {
        return SortsBefore(name(a), name(b));
    });
    // Taken before the insert, because inserting may reallocate the vector and leave the iterator
    // invalid.
    auto index = at - list.begin();
    list.insert(at, std::move(entry));
    return static_cast<std::size_t>(index);
}

// The stable sort keeps names that differ only in case in their incoming order, which matches what
// InsertSortedBy does with equal entries.
std::vector<std::string> Sorted(std::vector<std::string> list) {
    std::stable_sort(list.begin(), list.end(), SortsBefore);
    return list;
}

}  // namespace

// The one ordering behind both Sorted and InsertSortedBy. If the two used different orders, the
// binary search would run over a list that is not sorted for it.
bool SortsBefore(std::string_view a, std::string_view b) {
    return sys::CompareNoCase(a, b) < 0;
}

std::size_t InsertSorted(std::vector<std::string>& list, std::string text) {
    return InsertSortedBy(list, std::move(text),
                          [](const std::string& s) -> std::string_view { return s; });
}

void RunAddLoop(const AskName& ask, const std::function<void(const std::string&)>& add) {
    bool another = false;  // the box keeps its state from one showing to the next
    for (;;) {
        // A fresh string for each showing, so an OK without typing counts as an empty name and
        // ends the loop even with the box checked, instead of adding the previous name again.
        std::string name;
        if (!ask(name, another) || name.empty()) return;
        add(name);
        if (!another) return;
    }
}

// ---- Users and Groups ----

ChainListModel::ChainListModel(std::vector<ChainRow> rows, std::vector<std::string> choices)
    : choices_(Sorted(std::move(choices))) {
    // Inserting one at a time establishes the sorted order that AddRow relies on. Rows with equal
    // names are all kept, since no duplicate check is made here.
    for (ChainRow& row : rows)
        InsertSortedBy(rows_, std::move(row),
                       [](const ChainRow& r) -> std::string_view { return r.name; });
}

std::vector<std::string> ChainListModel::Chain(std::optional<std::size_t> row) const {
    if (!row || *row >= rows_.size()) return {};
    // Sorts a copy; the stored chain keeps its own order. A position in the returned list is
    // therefore not a position in the row's chain, which is why RemoveFromChain takes names and
    // not indexes.
    return Sorted(rows_[*row].chain);
}

// A successful add moves the rows from the returned index onwards down by one, so row indexes a
// caller took earlier must be refreshed.
std::optional<std::size_t> ChainListModel::AddRow(const std::string& name) {
    for (const ChainRow& row : rows_)
        if (SameName(row.name, name)) return std::nullopt;
    return InsertSortedBy(rows_, ChainRow{name, {}, {}},
                          [](const ChainRow& r) -> std::string_view { return r.name; });
}

void ChainListModel::RemoveRows(std::vector<std::size_t> rows) {
    // Works from the highest index down, so the indexes still to come stay valid. Indexes past the
    // end are skipped.
    for (std::size_t row : Descending(std::move(rows)))
        if (row < rows_.size()) rows_.erase(rows_.begin() + static_cast<long>(row));
}

// The duplicate test follows SameName, while the name is stored as given. It is appended at the
// end, and Chain sorts it into place when the list is shown.
bool ChainListModel::AddToChain(std::optional<std::size_t> row, const std::string& name) {
    if (!row || *row >= rows_.size() || name.empty() || Holds(rows_[*row].chain, name))
        return false;
    rows_[*row].chain.push_back(name);
    return true;
}

void ChainListModel::RemoveFromChain(std::optional<std::size_t> row,
                                     const std::vector<std::string>& names) {
    // Matching is exact here, unlike in AddToChain, so the names have to be spelled as Chain
    // returned them. A name the chain does not hold is ignored.
    if (!row || *row >= rows_.size()) return;
    for (const std::string& name : names)
        std::erase_if(rows_[*row].chain, [&](const std::string& n) { return n == name; });
}

void ChainListModel::SetPassword(std::optional<std::size_t> row, std::string_view text) {
    if (!row || *row >= rows_.size()) return;
    // The password plays no part in the sort order, so the row keeps its index.
    rows_[*row].password = std::string(common::WholeCharacterStart(text, kNameLimit));
}

ChainListModel UsersModel(const std::vector<std::string>& accessGroups,
                          const std::vector<NewsUserRecord>& users) {
    std::vector<ChainRow> rows;
    for (const NewsUserRecord& user : users)
        rows.push_back({user.name, user.password, user.groups});
    return ChainListModel(std::move(rows), accessGroups);
}

std::vector<NewsUserRecord> UsersResult(const ChainListModel& model) {
    std::vector<NewsUserRecord> users;
    // Records come out in row order, so an index into this result is also an index into Rows().
    // The row that CheckUsersResult reports depends on that. Chains go out as stored, not as
    // sorted for display.
    for (const ChainRow& row : model.Rows()) users.push_back({row.name, row.password, row.chain});
    return users;
}

namespace {

// A new user or access group name: one the commands carry as one value, and
// no longer than the server's records keep (the edit counts characters, a
// character may take several bytes).
std::optional<std::string> CheckNewName(std::string_view what, std::string_view name) {
    // What the commands can carry is checked first, so a name that fails both tests gets that
    // message and not the one about length.
    if (std::optional<std::string> text = CheckNewsName(what, name)) return text;
    // size() counts bytes: a name of 63 bytes passes and one of 64 is refused. Forty characters of
    // two bytes each make 80 bytes and are refused too.
    if (name.size() <= static_cast<std::size_t>(kNameLimit)) return std::nullopt;
    return "The " + std::string(what) + " name \"" + common::ShownStart(name) +
           "\" is longer than " + std::to_string(kNameLimit) +
           " bytes, more than the server keeps for a name.";
}

}  // namespace

// Compares the edited users with those loaded and returns the first refusal, going row by row and,
// within a row, name, then password, then groups. Users that were removed are not visited, as the
// loop runs over the new list.
std::optional<ChainRefusal> CheckUsersResult(const std::vector<NewsUserRecord>& before,
                                             const std::vector<NewsUserRecord>& after) {
    using Field = ChainRefusal::Field;
    for (std::size_t row = 0; row < after.size(); ++row) {
        const NewsUserRecord& user = after[row];
        // Matched by name and not by position, because adding or removing rows shifts the indexes
        // between the two lists.
        auto old = std::find_if(before.begin(), before.end(), [&](const NewsUserRecord& u) {
            return SameName(u.name, user.name);
        });
        const bool isNew = old == before.end();
        if (isNew)
            if (std::optional<std::string> text = CheckNewName("user", user.name))
                return ChainRefusal{*text, row, Field::Name, {}};
        // isNew has to be tested first: for a new user old is the end iterator and must not be
        // dereferenced. An unchanged password is not checked again, so one the server already
        // holds cannot block OK.
        if (isNew || old->password != user.password)
            if (std::optional<std::string> text = CheckUserPassword(user.name, user.password))
                return ChainRefusal{*text, row, Field::Password, {}};
        for (const std::string& group : user.groups) {
            // For a user who was in "staff" and is now in "staff" and "press", only "press" is
            // checked. A new user has no earlier memberships, so all of the groups are checked.
            if (!isNew && Holds(old->groups, group)) continue;
            if (std::optional<std::string> text = CheckNewsName("access group", group))
                return ChainRefusal{*text, row, Field::Chain, group};
        }
    }
    return std::nullopt;
}

std::optional<ChainRefusal> CheckGroupsResult(const std::vector<std::string>& before,
                                              const std::vector<AccessGroupMembers>& after) {
    for (std::size_t row = 0; row < after.size(); ++row) {
        // A group already in the earlier list is passed over whatever its name looks like. Only
        // group names are examined here, not their members.
        if (Holds(before, after[row].name)) continue;
        if (std::optional<std::string> text = CheckNewName("access group", after[row].name))
            return ChainRefusal{*text, row, ChainRefusal::Field::Name, {}};
    }
    return std::nullopt;
}

std::optional<std::string> CheckModeratorAddress(std::string_view address) {
    // The limit itself is allowed: 255 bytes pass and 256 are refused. The message quotes just the
    // first 40, to keep the box readable.
    if (address.size() <= static_cast<std::size_t>(kAddressLimit)) return std::nullopt;
    return "The e-mail address \"" + std::string(address.substr(0, 40)) + "...\" is longer than " +
           std::to_string(kAddressLimit) +
           " characters, more than the server keeps for a moderator.";
}

// Turns the data round: the records list groups per user, while this dialog needs users per group.
// Every group is tested against every user, and a group without members still gets a row with an
// empty chain.
ChainListModel GroupsModel(const std::vector<std::string>& accessGroups,
                           const std::vector<NewsUserRecord>& users) {
    std::vector<ChainRow> rows;
    for (const std::string& group : accessGroups) {
        ChainRow row{group, {}, {}};
        // The second test keeps a name from entering the chain twice if the user list repeats it.
        for (const NewsUserRecord& user : users)
            if (Holds(user.groups, group) && !Holds(row.chain, user.name))
                row.chain.push_back(user.name);
        rows.push_back(std::move(row));
    }
    std::vector<std::string> names;
    for (const NewsUserRecord& user : users) names.push_back(user.name);
    return ChainListModel(std::move(rows), std::move(names));
}

std::vector<AccessGroupMembers> GroupsResult(const ChainListModel& model) {
    std::vector<AccessGroupMembers> groups;
    // In row order, as in UsersResult, so the row index in a refusal from CheckGroupsResult points
    // at the matching row of the model.
    for (const ChainRow& row : model.Rows()) groups.push_back({row.name, row.chain});
    return groups;
}

// ---- Access Control ----

AccessControlModel::AccessControlModel(const std::vector<GroupAccessEntry>& access,
                                       std::vector<std::string> accessGroups)
    : choices_(Sorted(std::move(accessGroups))) {
    for (const GroupAccessEntry& entry : access)
        InsertSortedBy(rows_, entry,
                       [](const GroupAccessEntry& e) -> std::string_view { return e.name; });
}

AccessControlModel::ModeButtons AccessControlModel::Click(std::optional<std::size_t> row) const {
    // The default ModeButtons is the disabled state, so a missing or outdated row needs no
    // separate handling by the caller.
    if (!row || *row >= rows_.size()) return {};
    return {true, rows_[*row].mode};
}

void AccessControlModel::SetMode(std::optional<std::size_t> row, int mode) {
    // The mode is not part of the sort key, so the rows stay in order and their indexes remain
    // valid.
    if (row && *row < rows_.size()) rows_[*row].mode = mode;
}

// Returns nothing both for an empty name and for one already listed, leaving the existing entry's
// mode as it was. Otherwise it returns the index at which the new row was inserted.
std::optional<std::size_t> AccessControlModel::Add(const std::string& name) {
    if (name.empty()) return std::nullopt;
    for (const GroupAccessEntry& entry : rows_)
        if (SameName(entry.name, name)) return std::nullopt;
    return InsertSortedBy(rows_, GroupAccessEntry{name, kReadAndPost},
                          [](const GroupAccessEntry& e) -> std::string_view { return e.name; });
}

void AccessControlModel::Remove(std::vector<std::size_t> rows) {
    for (std::size_t row : Descending(std::move(rows)))
        if (row < rows_.size()) rows_.erase(rows_.begin() + static_cast<long>(row));
}

// ---- Moderators ----

ModeratorsModel::ModeratorsModel(const ModeratorLists& lists)
    : lists_{Sorted(lists.partTime), Sorted(lists.fullTime)} {}

// The list is expected to be PartTime() or FullTime(), which the constructor sorted; the insert
// relies on that order. There is no duplicate check, so the same address can be added again.
std::size_t ModeratorsModel::Add(std::vector<std::string>& list, const std::string& address) {
    return InsertSorted(list, address);
}

void ModeratorsModel::Remove(std::vector<std::string>& list, std::vector<std::size_t> rows) {
    for (std::size_t row : Descending(std::move(rows)))
        if (row < list.size()) list.erase(list.begin() + static_cast<long>(row));
}

// ---- Server Properties ----

const std::vector<std::string>& HousekeepingModel::Intervals() {
    // The positions matter: ChangeInterval receives 0, 1 or 2 as an index into this list, so
    // reordering the entries means changing its cases too.
    static const std::vector<std::string> entries{"Daily", "Weekly", "Monthly"};
    return entries;
}

const std::vector<std::string>& HousekeepingModel::Weekdays() {
    static const std::vector<std::string> entries{"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                  "Friday", "Saturday", "Sunday"};
    return entries;
}

const std::vector<std::string>& HousekeepingModel::MonthDays() {
    static const std::vector<std::string> entries = [] {
        std::vector<std::string> days;
        // The index is one less than the day: "1" is at 0 and "31" at 30.
        for (int d = 1; d <= 31; ++d) days.push_back(std::to_string(d));
        return days;
    }();
    return entries;
}

const std::vector<std::string>& HousekeepingModel::Hours() {
    static const std::vector<std::string> entries = [] {
        // The index equals the hour of a 24-hour clock: "Midnight" is 0, "11:00am" is 11, "Midday"
        // is 12, "1:00pm" is 13 and "11:00pm" is 23.
        std::vector<std::string> hours{"Midnight"};
        for (int h = 1; h <= 11; ++h) hours.push_back(std::to_string(h) + ":00am");
        hours.push_back("Midday");
        for (int h = 1; h <= 11; ++h) hours.push_back(std::to_string(h) + ":00pm");
        return hours;
    }();
    return entries;
}

// Follows the mode set by ChangeInterval, so fetch the entries after that call; DaySelection is an
// index into this list.
const std::vector<std::string>& HousekeepingModel::DayEntries() const {
    return mode_ == Mode::Monthly ? MonthDays() : Weekdays();
}

// The day box is shared by weekdays and days of the month, so the selection being left is saved
// under the old mode before the other is restored. With Wednesday (2) selected, changing to
// monthly stores weekday_ = 2 and shows monthDay_. Picking "15" (14) and going back to weekly
// stores monthDay_ = 14 and selects 2 again.
void HousekeepingModel::ChangeInterval(int interval, int selectedDay) {
    // An index outside the list, such as -1 for no selection, becomes the first entry.
    auto inRange = [](int index, const std::vector<std::string>& list) {
        return index >= 0 && index < static_cast<int>(list.size()) ? index : 0;
    };
    switch (interval) {
        case 0:
            dayEnabled_ = false;
            mode_ = Mode::None;
            daySelection_ = selectedDay;
            break;
        case 1:
            dayEnabled_ = true;
            // Must run before mode_ is overwritten, since the old mode tells which list
            // selectedDay indexes.
            if (mode_ == Mode::Monthly) monthDay_ = selectedDay;
            mode_ = Mode::Weekly;
            daySelection_ = weekday_ = inRange(weekday_, Weekdays());
            break;
        case 2:
            dayEnabled_ = true;
            if (mode_ == Mode::Weekly) weekday_ = selectedDay;
            mode_ = Mode::Monthly;
            daySelection_ = monthDay_ = inRange(monthDay_, MonthDays());
            break;
        default:
            break;
    }
}

const char* const kDisconnectWarningText =
    "By turning off this server option you will no longer be able to connect and modify server "
    "settings.  To turn administration back on requires manual editing of the news.dat file on "
    "the server and the NLM must be reloaded for the change to take effect.\n\nAre you sure you "
    "want to do this?";

std::optional<Refusal> CheckConnectionParameters(std::string_view server, std::string_view password,
                                                 int serverControl, int passwordControl) {
    // The server address is checked first, so when both values are bad the user is sent to that
    // control.
    if (std::optional<std::string> bad = CheckArgument("server address", server))
        return Refusal{"Invalid Data", *bad, serverControl};
    if (std::optional<std::string> bad = CheckArgument("administration password", password))
        return Refusal{"Invalid Data", *bad, passwordControl};
    return std::nullopt;
}

// Parses by hand what from_chars does not accept: it takes neither leading blanks nor a plus sign.
// For "  +30 " the blanks go first, leaving "+30", then the plus, and "30" gives 30.
std::optional<int> ParseWholeNumber(std::string_view text) {
    std::size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos) return std::nullopt;
    std::size_t end = text.find_last_not_of(" \t");
    text = text.substr(start, end - start + 1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    long long value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use, so the end pointer must be compared
    // as well; otherwise "12a" would pass as 12. A number too large for long long is reported
    // through ec.
    if (ec != std::errc() || ptr != text.data() + text.size() || text.empty()) return std::nullopt;
    // Parsing into the wider type and then checking refuses 3000000000 instead of letting the cast
    // change its value.
    if (value < INT_MIN || value > INT_MAX) return std::nullopt;
    return static_cast<int>(value);
}

std::optional<Refusal> TakeServerProperties(const ServerPropertiesInput& input,
                                            std::string& adminPassword, ServerParams& params,
                                            int passwordControl, int timeoutControl,
                                            int frequencyControl) {
    // Both numbers are parsed into locals and every check comes before the first assignment below,
    // so a refusal leaves adminPassword and params untouched.
    std::optional<int> timeout = ParseWholeNumber(input.clientTimeout);
    if (!timeout) return Refusal{"", "Please enter an integer.", timeoutControl};
    std::optional<int> frequency = ParseWholeNumber(input.precacheFrequency);
    if (!frequency) return Refusal{"", "Please enter an integer.", frequencyControl};
    // Tested apart from CheckAdminPassword so that a missing password gets its own message.
    if (input.adminPassword.empty())
        return Refusal{"Invalid Data", "A password must be provided for Zephrin! administration",
                       passwordControl};
    if (std::optional<std::string> bad = CheckAdminPassword(input.adminPassword))
        return Refusal{"Invalid Data", *bad, passwordControl};
    // From here on nothing can refuse. Just the four params fields assigned below change; the
    // others keep the caller's values.
    adminPassword = input.adminPassword;
    params.administrationEnabled = input.administrationEnabled;
    params.requireAuthentication = input.requireAuthentication;
    params.clientTimeout = *timeout;
    params.precacheFrequency = *frequency;
    return std::nullopt;
}

}  // namespace veltrane::newsadmin
