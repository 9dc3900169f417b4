// What the news administrator's windows hold of a news server, and the
// operations they run on it. Everything shown to the user, and every question
// asked, goes through NewsAdminUi, so the operations run without a window.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "newsadmin/news_admin_session.h"
#include "newsadmin/news_records.h"

namespace veltrane::newsadmin {

// The colours of article lines: the header of a whole article in blue, the rest black.
enum class ViewerColour { ArticleHeader, Plain };

class NewsAdminUi {
  public:
    virtual ~NewsAdminUi() = default;

    // The viewer pane.
    virtual void ClearViewer() = 0;
    // Empties the viewer and writes the caption in blue; a detail (also an
    // empty one) follows on a new line in red.
    virtual void ShowStatusText(const std::string& caption,
                                const std::optional<std::string>& detail) = 0;
    // Inserts text at the caret without emptying the viewer.
    virtual void InsertViewerText(const std::string& text) = 0;
    // Appends a line of an article in the given colour.
    virtual void AppendViewerLine(const std::string& line, ViewerColour colour) = 0;
    // The message pane of the status bar.
    virtual void ShowStatusMessage(const std::string& text) = 0;
    // A message box for input refused before anything is sent.
    virtual void ShowMessage(const std::string& caption, const std::string& text) = 0;

    // The dialogs. Each returns false (or nothing) on Cancel.
    virtual bool AskConnectionParameters(std::string& server, std::string& password) = 0;
    virtual bool AskNewsGroupName(std::string& name, bool& createAnother) = 0;
    virtual bool AskRemoveGroupOptions(RemoveGroupOptions& options) = 0;
    virtual bool AskRemoveArticleOptions(RemoveArticleOptions& options) = 0;
    virtual std::optional<std::vector<NewsUserRecord>> EditUsers(
        const std::vector<std::string>& accessGroups, const std::vector<NewsUserRecord>& users) = 0;
    virtual std::optional<std::vector<AccessGroupMembers>> EditGroups(
        const std::vector<std::string>& accessGroups, const std::vector<NewsUserRecord>& users) = 0;
    // In: the administration password, "enable administration", the three
    // parameters; out: the values chosen.
    virtual bool EditServerProperties(std::string& adminPassword, ServerParams& params) = 0;
    virtual std::optional<ModeratorLists> EditModerators(const ModeratorLists& lists) = 0;
    virtual std::optional<std::vector<GroupAccessEntry>> EditAccessControl(
        const std::vector<GroupAccessEntry>& access,
        const std::vector<std::string>& accessGroups) = 0;
};

inline constexpr const char* kUntitledTitle = "Untitled - Mordane";

// The main window's state and operations.
class NewsAdmin {
  public:
    NewsAdmin(NewsAdminUi& ui, SessionOptions options = {});

    // Connection: OnConnect asks for the server and password, then Connect.
    void OnConnect();
    void Connect(const std::string& server, const std::string& password);
    void OnDisconnect();
    bool OnRefresh();

    // Newsgroups and articles. Rows are indexes into GroupRows() / Articles();
    // the windows pass the selected rows and the focused row.
    void OnGroupListClick(const std::vector<std::size_t>& selectedRows,
                          std::optional<std::size_t> focused);
    void LoadGroupSettings(const std::string& name);
    void LoadArticleList(const std::string& name, const std::string& first,
                         const std::string& last);
    void OnArticleListClick(std::optional<std::size_t> focusedSelected);
    void ShowArticle(const std::string& number, const std::string& name);
    void ApplyGroupSettings(std::optional<std::size_t> row);
    void OnAddGroup();
    void OnRemoveGroup(std::optional<std::size_t> row);
    void OnDeleteArticle(std::optional<std::size_t> row,
                         const std::vector<std::size_t>& selectedArticles);

    // The group form's Moderators and Access Control buttons.
    void OnModerators(std::optional<std::size_t> row);
    void OnAccessControl(std::optional<std::size_t> row);

    // Accounts and server.
    void OnUsers();
    void OnGroups();
    void OnProperties();

    // View toggles: they take effect at the next group selection or article click.
    void SetShowMessages(bool on) { showMessages_ = on; }
    void SetShowHeader(bool on) { showHeader_ = on; }
    void SetShowBody(bool on) { showBody_ = on; }
    bool ShowMessages() const { return showMessages_; }
    bool ShowHeader() const { return showHeader_; }
    bool ShowBody() const { return showBody_; }

    // The group form's values (the window writes what the user changes) and
    // whether it is enabled.
    GroupSettings& Form() { return form_; }
    ModeratorLists& Moderators() { return moderators_; }
    bool FormEnabled() const { return formEnabled_; }

    const std::string& Server() const { return server_; }
    const std::string& Password() const { return password_; }
    bool Connected() const { return connected_; }
    const std::string& Title() const { return title_; }
    const ServerParams& Params() const { return params_; }
    const std::vector<NewsUserRecord>& UserList() const { return users_; }
    const std::vector<std::string>& AccessGroups() const { return accessGroups_; }
    const std::vector<NewsGroupRow>& GroupRows() const { return groups_; }
    std::vector<NewsGroupRow>& GroupRows() { return groups_; }
    const std::vector<ArticleRow>& Articles() const { return articles_; }
    const std::string& ArticleGroup() const { return articleGroup_; }

  private:
    // How an operation shows a failed greeting or login.
    enum class OpenStyle { Frame, Quiet, Viewer, ArticleList, Apply };
    bool Open(NewsAdminSession& session, OpenStyle style);
    // Shows the message of a failed input check; true when there was one.
    bool Refuse(const std::optional<std::string>& message);

    NewsAdminUi& ui_;
    SessionOptions options_;
    std::string server_;
    std::string password_;
    bool connected_ = false;
    std::string title_ = kUntitledTitle;
    ServerParams params_;
    std::vector<NewsUserRecord> users_;
    std::vector<std::string> accessGroups_;
    std::vector<NewsGroupRow> groups_;
    std::vector<ArticleRow> articles_;
    std::string articleGroup_;
    bool showMessages_ = true;
    bool showHeader_ = true;
    bool showBody_ = false;
    GroupSettings form_;
    ModeratorLists moderators_;
    bool formEnabled_ = false;
};

}  // namespace veltrane::newsadmin
