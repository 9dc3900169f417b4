// Mordane's windows: the frame with menu, toolbar and status bar; the 2 x 2
// splitter with the newsgroup list, the article list, the group settings
// form and the article viewer; the application object; and NewsAdminUi over
// them, through which newsadmin::NewsAdmin shows what its operations do.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "newsadmin/news_admin.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/frame.h"
#include "platform/ui/rich_text.h"

namespace veltrane::newsadmin {

class CMainFrame;

// The viewer's colours.
inline constexpr ui::Colour kCaptionColour = ui::Rgb(0, 30, 200);
inline constexpr ui::Colour kDetailColour = ui::Rgb(224, 0, 0);
inline constexpr ui::Colour kArticleHeaderColour = ui::Rgb(0, 0, 200);
inline constexpr ui::Colour kArticleBodyColour = ui::Rgb(0, 0, 0);

// The waits of one window's sessions on the server (UI thread only).
class SessionWaits {
  public:
    // Every connect, read and send waiting now ends at once with an error,
    // and so does every one after: the close box ends the operation so.
    void Abandon();
    bool Abandoned() const { return abandoned_; }

    // The connections of the open sessions, for Abandon.
    void Opened(NewsConnection* connection);
    void Closed(NewsConnection* connection);

  private:
    std::vector<NewsConnection*> open_;
    bool abandoned_ = false;
};

// A connector whose connection waits for the server off the UI thread: while
// it waits the windows repaint and show the wait cursor, and the user's input
// waits until the operation's session has ended; only the close box comes
// through, and it may end the waits (waits.Abandon).
NewsConnector PaintingConnector(NewsConnector inner, std::shared_ptr<SessionWaits> waits);
// Whether a session is open now.
bool SessionOpen();

// A pane made of one control at its full size.
class CPaneView : public ui::FormView {
  public:
    CPaneView(CMainFrame& frame, int formId);
    void OnSize(int cx, int cy) override;

  protected:
    CMainFrame& frame_;
};

class CNewsGroupList : public CPaneView {
  public:
    explicit CNewsGroupList(CMainFrame& frame);
    void OnInitialUpdate() override;
    ui::ListView* List() const;
};

class CMessageList : public CPaneView {
  public:
    explicit CMessageList(CMainFrame& frame);
    void OnInitialUpdate() override;
    ui::ListView* List() const;
};

class CRichViewer : public CPaneView {
  public:
    explicit CRichViewer(CMainFrame& frame);
    ui::RichTextView* Text() const;
};

// The group settings form (dialog 101): what the user changes is written
// into NewsAdmin::Form() at once.
class CGroupForm : public ui::FormView {
  public:
    explicit CGroupForm(CMainFrame& frame);
    void OnInitialUpdate() override;
    void Fill(const GroupSettings& settings);
    GroupSettings Read() const;
    void Enable(bool on);

  private:
    CMainFrame& frame_;
};

class CAdminSplitter : public ui::SplitterWindow {};

// NewsAdminUi over the frame's panes and dialogs.
class CMordaneUi : public NewsAdminUi {
  public:
    explicit CMordaneUi(CMainFrame& frame) : frame_(frame) {}
    void ClearViewer() override;
    void ShowStatusText(const std::string& caption,
                        const std::optional<std::string>& detail) override;
    void InsertViewerText(const std::string& text) override;
    void AppendViewerLine(const std::string& line, ViewerColour colour) override;
    void ShowStatusMessage(const std::string& text) override;
    void ShowMessage(const std::string& caption, const std::string& text) override;
    bool AskConnectionParameters(std::string& server, std::string& password) override;
    bool AskNewsGroupName(std::string& name, bool& createAnother) override;
    bool AskRemoveGroupOptions(RemoveGroupOptions& options) override;
    bool AskRemoveArticleOptions(RemoveArticleOptions& options) override;
    std::optional<std::vector<NewsUserRecord>> EditUsers(
        const std::vector<std::string>& accessGroups,
        const std::vector<NewsUserRecord>& users) override;
    std::optional<std::vector<AccessGroupMembers>> EditGroups(
        const std::vector<std::string>& accessGroups,
        const std::vector<NewsUserRecord>& users) override;
    bool EditServerProperties(std::string& adminPassword, ServerParams& params) override;
    std::optional<ModeratorLists> EditModerators(const ModeratorLists& lists) override;
    std::optional<std::vector<GroupAccessEntry>> EditAccessControl(
        const std::vector<GroupAccessEntry>& access,
        const std::vector<std::string>& accessGroups) override;

  private:
    CMainFrame& frame_;
};

class CMainFrame : public ui::FrameWindow {
  public:
    explicit CMainFrame(SessionOptions options = {});
    ~CMainFrame() override;

    // The frame with its bars (OnCreate) and the four panes (OnCreateClient).
    bool Create();
    bool OnClose() override;

    NewsAdmin& Admin() { return admin_; }
    CNewsGroupList& GroupList() { return groupList_; }
    CMessageList& MessageList() { return messageList_; }
    CGroupForm& Form() { return form_; }
    CRichViewer& Viewer() { return viewer_; }
    CAdminSplitter& Splitter() { return splitter_; }

    // The panes' clicks and the form's buttons.
    void OnGroupListClick();
    void OnArticleListClick();
    void OnApply();
    void OnModerators();
    void OnAccessControl();
    // The form's values as the user changed them.
    void OnFormChange();
    // The view toggles, and the enabling of the seven server commands.
    void OnShowMessages();
    void OnShowHeader();
    void OnShowBody();
    void OnUpdateConnected(ui::CommandUI& ui);

  private:
    bool OnCreateClient();
    void BindCommands();
    // Runs an operation of NewsAdmin, then shows what it changed.
    template <class F>
    void Run(F&& operation);
    void ShowState();
    void ToggleView(bool (NewsAdmin::*get)() const, void (NewsAdmin::*set)(bool));
    std::optional<std::size_t> FocusedSelectedGroup() const;

    std::shared_ptr<SessionWaits> waits_ = std::make_shared<SessionWaits>();
    CMordaneUi ui_;
    NewsAdmin admin_;
    CAdminSplitter splitter_;
    CNewsGroupList groupList_;
    CMessageList messageList_;
    CGroupForm form_;
    CRichViewer viewer_;
    bool running_ = false;
    bool closing_ = false;  // the close box came during an operation
};

// The application object: registers the pictures, makes and shows the frame.
// There is no document and no view class: no document is ever opened, so the
// frame holds its four panes itself and its title "Untitled - Mordane" is a
// fixed text.
class CMordaneApp {
  public:
    explicit CMordaneApp(ui::Application& app, SessionOptions options = {});
    bool InitInstance();
    CMainFrame& Frame() { return *frame_; }

  private:
    ui::Application& app_;
    SessionOptions options_;
    std::unique_ptr<CMainFrame> frame_;
};

}  // namespace veltrane::newsadmin
