// A stand-in for the news administrator's windows: it keeps what the viewer
// and the status bar would show and answers the dialogs from a script.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "newsadmin/news_admin.h"
#include "tests/support/newsadmin_fake_server.h"

namespace veltrane::newsadmin {

// Answers the administrator's dialogs from values and functions a test sets beforehand, and
// records what would have appeared on screen. Answers left unset act as Cancel, so a test scripts
// only the dialogs it expects. Except for the queued group names, an answer stays in place and
// serves each later call until the test replaces it. Viewer text is replaced or extended as the
// calls come, while statuses and messages pile up until the test clears them.
class FakeUi : public NewsAdminUi {
  public:
    // The viewer's text: a caption and its detail are joined by CR LF, an
    // article line ends with LF; `marks` has an "H" per header-coloured line.
    std::string viewer;
    // Holds one character per appended line, "." for a line in any other colour. Text put in by
    // InsertViewerText leaves no mark.
    std::string marks;
    std::vector<std::string> statuses;
    std::vector<std::string> messages;

    // Dialog answers. An empty queue or function means Cancel.
    std::optional<std::pair<std::string, std::string>> connection;
    // Each pair is the name typed and whether another group is to be created after it. {"a", true}
    // then {"b", false} answers two dialogs in a row.
    std::deque<std::pair<std::string, bool>> groupNames;
    std::vector<std::string> groupNamesShown;  // what the dialog showed each time
    std::optional<RemoveGroupOptions> removeGroup;
    std::optional<RemoveArticleOptions> removeArticle;
    // Gets the list the dialog would open with and returns the edited one; an empty optional is
    // also Cancel.
    std::function<std::optional<std::vector<NewsUserRecord>>(std::vector<NewsUserRecord>)> users;
    std::function<std::optional<std::vector<AccessGroupMembers>>(std::vector<AccessGroupMembers>)>
        groups;
    std::function<bool(std::string&, ServerParams&)> properties;
    std::function<std::optional<ModeratorLists>(ModeratorLists)> moderators;
    std::function<std::optional<std::vector<GroupAccessEntry>>(std::vector<GroupAccessEntry>)>
        access;

    // The latest message only, or an empty string when there has been none.
    std::string Status() const { return statuses.empty() ? "" : statuses.back(); }

    void ClearViewer() override {
        viewer.clear();
        marks.clear();
    }
    void ShowStatusText(const std::string& caption,
                        const std::optional<std::string>& detail) override {
        // Clearing first also drops the marks of an article shown before, so they cannot outlive
        // its text.
        ClearViewer();
        viewer = caption;
        if (detail) viewer += "\r\n" + *detail;
    }
    void InsertViewerText(const std::string& text) override { viewer += text; }
    void AppendViewerLine(const std::string& line, ViewerColour colour) override {
        viewer += line + "\n";
        marks += colour == ViewerColour::ArticleHeader ? "H" : ".";
    }
    void ShowStatusMessage(const std::string& text) override { statuses.push_back(text); }
    void ShowMessage(const std::string& caption, const std::string& text) override {
        messages.push_back(caption + ": " + text);
    }

    bool AskConnectionParameters(std::string& server, std::string& password) override {
        if (!connection) return false;
        std::tie(server, password) = *connection;
        return true;
    }
    bool AskNewsGroupName(std::string& name, bool& createAnother) override {
        // Recorded before the queue is looked at, so a cancelled dialog leaves its entry too. With
        // one queued name and two dialogs, this list has two entries.
        groupNamesShown.push_back(name);
        if (groupNames.empty()) return false;
        std::tie(name, createAnother) = groupNames.front();
        // Each answer is used once, so a loop that keeps asking ends in Cancel when the queue runs
        // dry.
        groupNames.pop_front();
        return true;
    }
    bool AskRemoveGroupOptions(RemoveGroupOptions& options) override {
        if (!removeGroup) return false;
        options = *removeGroup;
        return true;
    }
    bool AskRemoveArticleOptions(RemoveArticleOptions& options) override {
        if (!removeArticle) return false;
        options = *removeArticle;
        return true;
    }
    std::optional<std::vector<NewsUserRecord>> EditUsers(
        const std::vector<std::string>&, const std::vector<NewsUserRecord>& list) override {
        if (!users) return std::nullopt;
        return users(list);
    }
    std::optional<std::vector<AccessGroupMembers>> EditGroups(
        const std::vector<std::string>& names, const std::vector<NewsUserRecord>& list) override {
        if (!groups) return std::nullopt;
        // As the dialog starts: one row per access group with its members.
        std::vector<AccessGroupMembers> rows;
        // Turns the per-user group lists round into per-group member lists. With bob in guests and
        // staff and alice in staff, the rows are guests {bob} and staff {bob, alice}. A group
        // without members still gets its row, and members keep the order of the user list.
        for (const std::string& name : names) {
            AccessGroupMembers row{name, {}};
            for (const NewsUserRecord& user : list)
                for (const std::string& g : user.groups)
                    if (SameName(g, name)) row.members.push_back(user.name);
            rows.push_back(row);
        }
        return groups(rows);
    }
    bool EditServerProperties(std::string& password, ServerParams& params) override {
        // The function edits both values in place and its result is the button: false is Cancel.
        // The test for an empty function must come first, since calling one throws.
        return properties && properties(password, params);
    }
    std::optional<ModeratorLists> EditModerators(const ModeratorLists& lists) override {
        if (!moderators) return std::nullopt;
        return moderators(lists);
    }
    // The access group names offered for choice are ignored; the script sees only the present
    // entries.
    std::optional<std::vector<GroupAccessEntry>> EditAccessControl(
        const std::vector<GroupAccessEntry>& list, const std::vector<std::string>&) override {
        if (!access) return std::nullopt;
        return access(list);
    }
};

}  // namespace veltrane::newsadmin
