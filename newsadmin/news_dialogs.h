// What the news administrator's dialogs decide, as plain classes their windows
// drive: the one-column lists kept sorted, the add loops, the working copies
// of the Users, Groups, Access Control and Moderators dialogs, and the Server
// Properties dialog's housekeeping boxes and checks. No window, no network.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "newsadmin/news_records.h"

namespace veltrane::newsadmin {

// The longest name or password the server's records hold, and the longest
// moderator address; the edits take no more, so nothing typed is cut later.
inline constexpr int kNameLimit = 63;
inline constexpr int kAddressLimit = 255;

// The order of the dialogs' sorted lists: ascending without regard to case.
bool SortsBefore(std::string_view a, std::string_view b);
// Puts text into a sorted list at its place; returns that index.
std::size_t InsertSorted(std::vector<std::string>& list, std::string text);

// The add loops: the name is emptied before each showing of the add dialog
// (ask); an OK with a non-empty name hands it to add; the loop goes on while
// the dialog's create-another box was checked. Cancel or an empty name ends it.
using AskName = std::function<bool(std::string& name, bool& createAnother)>;
void RunAddLoop(const AskName& ask, const std::function<void(const std::string&)>& add);

// One row of the Users or Groups dialog: a name with its chain of names (a
// user's memberships, a group's members) and, for users, the password.
struct ChainRow {
    std::string name;
    std::string password;
    std::vector<std::string> chain;
};

// The Users and Groups dialogs: rows sorted by name, each with its chain;
// the drop-down list's choices sorted. Rows are indexes into Rows().
class ChainListModel {
  public:
    ChainListModel(std::vector<ChainRow> rows, std::vector<std::string> choices);

    const std::vector<ChainRow>& Rows() const { return rows_; }
    const std::vector<std::string>& Choices() const { return choices_; }
    // The chain of a row as its list shows it, sorted; empty for no row.
    std::vector<std::string> Chain(std::optional<std::size_t> row) const;

    // A name the list does not hold yet (compared without regard to case)
    // gets a row with an empty chain; returns its index, or nothing.
    std::optional<std::size_t> AddRow(const std::string& name);
    void RemoveRows(std::vector<std::size_t> rows);
    // Adds name to the row's chain unless it holds it; false when nothing changed.
    bool AddToChain(std::optional<std::size_t> row, const std::string& name);
    void RemoveFromChain(std::optional<std::size_t> row, const std::vector<std::string>& names);
    // The password edit's text becomes the row's password: at most
    // kNameLimit bytes, cut before a character that would pass them.
    void SetPassword(std::optional<std::size_t> row, std::string_view text);

  private:
    std::vector<ChainRow> rows_;
    std::vector<std::string> choices_;
};

// The Users dialog: the choices are the access groups, the chains the memberships.
ChainListModel UsersModel(const std::vector<std::string>& accessGroups,
                          const std::vector<NewsUserRecord>& users);
std::vector<NewsUserRecord> UsersResult(const ChainListModel& model);

// The Groups dialog: the choices are the user names, the chains the members
// (each user's memberships put the user into the chain of that group).
ChainListModel GroupsModel(const std::vector<std::string>& accessGroups,
                           const std::vector<NewsUserRecord>& users);
std::vector<AccessGroupMembers> GroupsResult(const ChainListModel& model);

// Why OK of the Users or Groups dialog cannot take its rows: the first text
// typed there that the server's commands cannot carry, the row it belongs to
// (an index into the result, which is in row order) and the control that
// shows it. What the server already holds is taken as it is.
struct ChainRefusal {
    enum class Field { Name, Password, Chain };
    std::string text;
    std::size_t row = 0;
    Field field = Field::Name;
    std::string chainItem;  // the membership or member in error
};
// New user names (no longer than the server keeps), changed passwords and
// newly joined access groups.
std::optional<ChainRefusal> CheckUsersResult(const std::vector<NewsUserRecord>& before,
                                             const std::vector<NewsUserRecord>& after);
// New access group names (no longer than the server keeps).
std::optional<ChainRefusal> CheckGroupsResult(const std::vector<std::string>& before,
                                              const std::vector<AccessGroupMembers>& after);

// An address typed into the Add Moderator dialog longer than the server's
// records hold: the message OK shows instead of cutting it.
std::optional<std::string> CheckModeratorAddress(std::string_view address);

// The Access Control dialog: the newsgroup's access entries sorted by name,
// the access groups to choose from, and the Post/Read buttons of a row.
class AccessControlModel {
  public:
    AccessControlModel(const std::vector<GroupAccessEntry>& access,
                       std::vector<std::string> accessGroups);

    const std::vector<GroupAccessEntry>& Rows() const { return rows_; }
    const std::vector<std::string>& Choices() const { return choices_; }

    // The Post and Read buttons after a click: enabled with the row's mode
    // checked, or disabled without a focused selected row.
    struct ModeButtons {
        bool enabled = false;
        int mode = kReadAndPost;
    };
    ModeButtons Click(std::optional<std::size_t> row) const;
    void SetMode(std::optional<std::size_t> row, int mode);
    // Adds the access group with read and post unless the list holds it.
    std::optional<std::size_t> Add(const std::string& name);
    void Remove(std::vector<std::size_t> rows);

  private:
    std::vector<GroupAccessEntry> rows_;
    std::vector<std::string> choices_;
};

// The Moderators dialog: two sorted address lists that take duplicates.
class ModeratorsModel {
  public:
    explicit ModeratorsModel(const ModeratorLists& lists);
    std::vector<std::string>& PartTime() { return lists_.partTime; }
    std::vector<std::string>& FullTime() { return lists_.fullTime; }
    static std::size_t Add(std::vector<std::string>& list, const std::string& address);
    static void Remove(std::vector<std::string>& list, std::vector<std::size_t> rows);
    const ModeratorLists& Result() const { return lists_; }

  private:
    ModeratorLists lists_;
};

// The Server Properties dialog's housekeeping boxes: interval, day and hour.
// They are not sent to the server; the day box remembers the weekday and the
// day of the month while the interval changes.
class HousekeepingModel {
  public:
    static const std::vector<std::string>& Intervals();  // "Daily", "Weekly", "Monthly"
    static const std::vector<std::string>& Weekdays();   // "Monday" to "Sunday"
    static const std::vector<std::string>& MonthDays();  // "1" to "31"
    static const std::vector<std::string>& Hours();      // "Midnight", "1:00am" ...

    // interval: the index chosen; selectedDay: the day box's selection now.
    void ChangeInterval(int interval, int selectedDay);
    bool DayEnabled() const { return dayEnabled_; }
    const std::vector<std::string>& DayEntries() const;
    // The day box's selection after the change; -1 for none.
    int DaySelection() const { return daySelection_; }

  private:
    enum class Mode { None, Weekly, Monthly };
    Mode mode_ = Mode::None;
    int weekday_ = 0;
    int monthDay_ = 0;
    bool dayEnabled_ = true;
    int daySelection_ = -1;
};

inline constexpr const char* kDisconnectWarningCaption = "Server Disconnect Warning!";
extern const char* const kDisconnectWarningText;

// The values of the Server Properties dialog as typed.
struct ServerPropertiesInput {
    std::string adminPassword;
    bool administrationEnabled = true;
    bool requireAuthentication = false;
    std::string clientTimeout;
    std::string precacheFrequency;
};

// A refusal of OK: the message box to show and the control to go back to.
struct Refusal {
    std::string caption;
    std::string text;
    int control = 0;
};

// Checks the dialog's values as OK takes them. The numbers are whole numbers
// in decimal, as an integer field takes them. On success fills password and
// params.
std::optional<Refusal> TakeServerProperties(const ServerPropertiesInput& input,
                                            std::string& adminPassword, ServerParams& params,
                                            int passwordControl, int timeoutControl,
                                            int frequencyControl);

// Checks the Connection Parameters dialog's values as OK takes them: both
// may be empty, neither may hold a control byte (a password holding a line
// break would reach the server as a second command).
std::optional<Refusal> CheckConnectionParameters(std::string_view server, std::string_view password,
                                                 int serverControl, int passwordControl);

// A whole number as an integer field reads it: blanks around it and a sign allowed.
std::optional<int> ParseWholeNumber(std::string_view text);

}  // namespace veltrane::newsadmin
