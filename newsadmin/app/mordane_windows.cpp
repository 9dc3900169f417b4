// Mordane's frame, panes, application object and NewsAdminUi over them.
#include "newsadmin/app/mordane_windows.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "newsadmin/app/mordane_dialogs.h"
#include "newsadmin/app/res_mordane.h"
#include "platform/ui/message_box.h"
#include "platform/ui/picture.h"
#include "platform/ui/screen.h"
#include "platform/ui/wait_cursor.h"

namespace veltrane::newsadmin {

namespace {

// Raised by the connector before it starts connecting and lowered once for each raise: by the
// connector if the connect fails, otherwise by ~PaintingConnection.
int g_openSessions = 0;  // UI thread only

// Runs a blocking call on a thread of its own while the UI thread keeps
// painting; the user's input waits until the call is done.
template <class F>
auto WhilePainting(F&& call) {
    // Off the UI thread there are no windows to keep painting, so the call runs directly on the
    // caller's thread.
    if (!ui::Application::IsUiThread()) return call();
    // launch::async is needed. Under the default policy the call could be deferred, wait_for would
    // then report deferred rather than ready, and the loop below would never end.
    auto done = std::async(std::launch::async, std::forward<F>(call));
    // Each pass waits at most 5 ms, then handles pending events; a call that finishes sooner ends
    // the wait early. Lambdas that capture by reference work here because this function stays
    // until the call is done.
    while (done.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
        ui::Application::ProcessPendingEventsExceptInput();
    // get() also rethrows on this thread whatever the call threw on the other one.
    return done.get();
}

// The one error that connect, send and receive report once the waits are abandoned, so callers see
// the same ECANCELED whichever step was cut short.
sys::Error Abandoned() {
    return sys::MakeError("The window was closed.", ECANCELED);
}

// Wraps a real connection so that its blocking sends and reads go through WhilePainting. It
// registers the inner connection with SessionWaits for as long as it lives, which lets the close
// box abort a call that is still blocked on the other thread.
class PaintingConnection : public NewsConnection {
  public:
    // Takes over the count of open sessions that the connect began.
    PaintingConnection(std::unique_ptr<NewsConnection> inner, std::shared_ptr<SessionWaits> waits)
        : inner_(std::move(inner)), waits_(std::move(waits)) {
        // If the waits were abandoned while the connect was finishing, Opened aborts this
        // connection at once.
        waits_->Opened(inner_.get());
    }
    ~PaintingConnection() override {
        // Must happen before inner_ is destroyed, because SessionWaits holds a raw pointer and
        // Abandon would otherwise call Abort on a dead object. The destructor body runs before the
        // members go, which gives that order.
        waits_->Closed(inner_.get());
        --g_openSessions;
    }

    sys::Status SendAll(std::string_view data, std::chrono::milliseconds within) override {
        // Checked before a thread is started, so nothing more is sent once the window is closing.
        if (waits_->Abandoned()) return Abandoned();
        return WhilePainting([&] { return inner_->SendAll(data, within); });
    }
    sys::Result<std::size_t> Receive(char* data, std::size_t max,
                                     std::chrono::milliseconds timeout) override {
        if (waits_->Abandoned()) return Abandoned();
        // Events handled during this wait can include the close box, which sets the flag and
        // aborts inner_. That is why the flag is tested again after the read as well as before it.
        auto got = WhilePainting([&] { return inner_->Receive(data, max, timeout); });
        // A read the close box cut short says so, not what the cut socket said.
        if (waits_->Abandoned()) return Abandoned();
        return got;
    }
    void Abort() override { inner_->Abort(); }

  private:
    // Declared first, so it is destroyed last: the wait cursor stays until the inner connection
    // has been torn down.
    ui::WaitCursor wait_;  // for the whole session
    std::unique_ptr<NewsConnection> inner_;
    std::shared_ptr<SessionWaits> waits_;
};

// A connect made on a thread of its own while the UI thread keeps painting.
// The thread owns what it works with, so an abandoned connect is left to end
// by itself (its connection then closed unused).
sys::Result<std::unique_ptr<NewsConnection>> ConnectWhilePainting(const NewsConnector& inner,
                                                                  const std::string& host,
                                                                  std::uint16_t port,
                                                                  std::chrono::milliseconds timeout,
                                                                  const SessionWaits& waits) {
    using Made = sys::Result<std::unique_ptr<NewsConnection>>;
    // The meeting point of the UI thread and the connecting thread. Both hold it through a
    // shared_ptr, so whichever lets go last destroys it, along with a connection nobody collected.
    struct Shared {
        std::mutex mutex;
        std::optional<Made> made;
    };
    auto shared = std::make_shared<Shared>();
    // Everything is captured by value because the caller may have returned, and its arguments
    // gone, while the connect still runs. The thread is detached since joining it, or waiting on a
    // std::async future as WhilePainting does, would hold up the closing window until the connect
    // ended.
    std::thread([shared, inner, host, port, timeout] {
        // Made before the lock is taken, so the UI thread's check of the result never waits for
        // the network.
        Made made = inner(host, port, timeout);
        std::lock_guard lock(shared->mutex);
        shared->made = std::move(made);
    }).detach();
    for (;;) {
        {
            std::lock_guard lock(shared->mutex);
            // The result is looked at before the abandoned flag, so a connect that has finished is
            // still handed over. If the waits were abandoned meanwhile, the PaintingConnection
            // built around it aborts it through Opened.
            if (shared->made) return std::move(*shared->made);
        }
        // Returning drops only this side's share; the connecting thread keeps Shared alive until
        // it has stored its result.
        if (waits.Abandoned()) return Abandoned();
        // The close box can arrive here and set the flag, which the next pass sees after the 5 ms
        // sleep. The lock is not held during either step.
        ui::Application::ProcessPendingEventsExceptInput();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Shows rows in a list. The same rows (by their first column) are updated in
// place and keep their selection; other rows replace the list, and with
// keepByName the rows whose first column was selected stay selected.
void ShowRows(ui::ListView* list, const std::vector<std::vector<std::string>>& rows,
              bool keepByName) {
    // Each row needs at least one column, since the first one serves as its name.
    if (!list) return;
    // Compares the count, then the first columns in order. A list showing a, b given rows a, b is
    // updated in place; given a, c or b, a it is rebuilt. An empty list given no rows counts as
    // the same and is left alone.
    bool same = list->GetItemCount() == static_cast<int>(rows.size());
    for (std::size_t i = 0; same && i < rows.size(); ++i)
        same = list->GetItemText(static_cast<int>(i), 0) == rows[i][0];
    if (same) {
        for (std::size_t i = 0; i < rows.size(); ++i)
            for (std::size_t c = 1; c < rows[i].size(); ++c)
                list->SetItemText(static_cast<int>(i), static_cast<int>(c), rows[i][c]);
        return;
    }
    // Selection and focus are remembered by name, not by index, because the rows are about to be
    // deleted and a name may come back at another position.
    std::vector<std::string> selected;
    std::string focused;
    if (keepByName) {
        for (int row : list->GetSelectedItems()) selected.push_back(list->GetItemText(row, 0));
        // A negative index means no row has the focus; focused then stays empty and no focus is
        // restored below.
        if (list->GetFocusedItem() >= 0) focused = list->GetItemText(list->GetFocusedItem(), 0);
    }
    list->DeleteAllItems();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The remaining columns, the selection and the focus use the index the list returned, not
        // i.
        int row = list->InsertItem(static_cast<int>(i), rows[i][0]);
        for (std::size_t c = 1; c < rows[i].size(); ++c)
            list->SetItemText(row, static_cast<int>(c), rows[i][c]);
        // A remembered name missing from the new rows simply drops out of the selection.
        if (std::find(selected.begin(), selected.end(), rows[i][0]) != selected.end())
            list->SetItemSelected(row, true);
        if (!focused.empty() && rows[i][0] == focused) list->SetFocusedItem(row);
    }
}

// Columns are numbered from 0 in the order given, and ShowRows writes cells by that number, so the
// headings must keep the order in which ShowState builds its rows.
void AddColumns(ui::ListView* list, std::initializer_list<std::pair<const char*, int>> columns) {
    if (!list) return;
    int index = 0;
    for (auto [heading, width] : columns) list->InsertColumn(index++, heading, width);
}

}  // namespace

// Sets the flag first, so later calls fail at their own check, then aborts the connections already
// open to release calls blocked on other threads. The flag is never reset. Entries stay in open_
// until each connection's destructor calls Closed.
void SessionWaits::Abandon() {
    abandoned_ = true;
    for (NewsConnection* connection : open_) connection->Abort();
}

// Covers a connect that completes after Abandon has already walked the list: the newcomer is
// aborted here instead.
void SessionWaits::Opened(NewsConnection* connection) {
    open_.push_back(connection);
    if (abandoned_) connection->Abort();
}

void SessionWaits::Closed(NewsConnection* connection) {
    std::erase(open_, connection);
}

// Returns a connector with the same signature as inner, so NewsAdmin uses it unchanged. The lambda
// and each connection it makes share ownership of waits.
NewsConnector PaintingConnector(NewsConnector inner, std::shared_ptr<SessionWaits> waits) {
    return [inner = std::move(inner), waits = std::move(waits)](
               const std::string& host, std::uint16_t port,
               std::chrono::milliseconds timeout) -> sys::Result<std::unique_ptr<NewsConnection>> {
        if (waits->Abandoned()) return Abandoned();
        // Covers the connect. On success the PaintingConnection, with a cursor of its own, is
        // built before this one is destroyed, so the wait cursor has no gap between connect and
        // session.
        ui::WaitCursor wait;
        // Counted before connecting, because events are handled during the connect and SessionOpen
        // must already answer true then.
        ++g_openSessions;
        auto connection = ui::Application::IsUiThread()
                              ? ConnectWhilePainting(inner, host, port, timeout, *waits)
                              : inner(host, port, timeout);
        if (!connection) {
            // No PaintingConnection will exist to lower the count, so it is taken back here.
            --g_openSessions;
            return connection.error();
        }
        return std::unique_ptr<NewsConnection>(
            std::make_unique<PaintingConnection>(std::move(*connection), waits));
    };
}

// True from the start of a connect until its connection is destroyed, not just while data is
// moving.
bool SessionOpen() {
    return g_openSessions > 0;
}

// ---- Panes ----

CPaneView::CPaneView(CMainFrame& frame, int formId)
    : ui::FormView(*MordaneResources().FindDialog(formId)), frame_(frame) {}

// Keeps the pane's single control stretched over the whole client area after the base class has
// handled the new size.
void CPaneView::OnSize(int cx, int cy) {
    ui::FormView::OnSize(cx, cy);
    if (ui::Window* control = GetDlgItem(id::kPaneControl)) control->MoveWindow({0, 0, cx, cy});
}

CNewsGroupList::CNewsGroupList(CMainFrame& frame) : CPaneView(frame, id::kGroupListForm) {}

// Looked up by id on each call and may be null; AddColumns and ShowRows both accept that.
ui::ListView* CNewsGroupList::List() const {
    return GetDlgItemAs<ui::ListView>(id::kPaneControl);
}

// Calls OnSize by hand so the list fills the pane from the start, without waiting for a resize.
void CNewsGroupList::OnInitialUpdate() {
    ui::Rect r = GetClientRect();
    OnSize(r.Width(), r.Height());
    AddColumns(List(), {{"Newsgroup name", 180}, {"First", 60}, {"Last", 60}, {"Post", 40}});
    BindNotify(id::kPaneControl, ui::nc::kClick,
               [this](ui::Notification&) { frame_.OnGroupListClick(); });
}

CMessageList::CMessageList(CMainFrame& frame) : CPaneView(frame, id::kMessageListForm) {}

ui::ListView* CMessageList::List() const {
    return GetDlgItemAs<ui::ListView>(id::kPaneControl);
}

// The five columns match the number, subject, sender, date and id that ShowState puts into each
// article row.
void CMessageList::OnInitialUpdate() {
    ui::Rect r = GetClientRect();
    OnSize(r.Width(), r.Height());
    AddColumns(List(), {{"#", 40}, {"Subject", 180}, {"Sender", 100}, {"Date", 150}, {"ID", 150}});
    BindNotify(id::kPaneControl, ui::nc::kClick,
               [this](ui::Notification&) { frame_.OnArticleListClick(); });
}

CRichViewer::CRichViewer(CMainFrame& frame) : CPaneView(frame, id::kViewerForm) {}

ui::RichTextView* CRichViewer::Text() const {
    return GetDlgItemAs<ui::RichTextView>(id::kPaneControl);
}

// ---- The group settings form ----

namespace {
// The controls whose changes go straight into NewsAdmin::Form(). A new check box or edit field
// must be added here as well as to Fill and Read, or its changes won't be noticed.
constexpr int kChecks[] = {id::kAllowPosting, id::kHideGroup, id::kTriggerPost,
                           id::kTriggerPrecache};
constexpr int kEdits[] = {id::kRavelinRule, id::kPrecacheServer, id::kPrecacheGroup,
                          id::kPrecacheLogin, id::kPrecachePassword};
// Both ends are included, and the ids between them must be consecutive: OnInitialUpdate steps
// through them with ++ and Fill computes a button's id from the first.
struct RadioGroup {
    int first, last;
};
constexpr RadioGroup kRadios[] = {{id::kAnonymousNone, id::kAnonymousPost},
                                  {id::kDistributionAll, id::kDistributionRandom}};
}  // namespace

CGroupForm::CGroupForm(CMainFrame& frame)
    : ui::FormView(*MordaneResources().FindDialog(id::kGroupForm)), frame_(frame) {}

void CGroupForm::OnInitialUpdate() {
    // Nothing can be edited until ShowState has asked NewsAdmin whether the form applies.
    Enable(false);
    for (int check : kChecks)
        BindNotify(check, ui::nc::kClicked, [this](ui::Notification&) { frame_.OnFormChange(); });
    for (int edit : kEdits)
        BindNotify(edit, ui::nc::kChange, [this](ui::Notification&) { frame_.OnFormChange(); });
    for (RadioGroup group : kRadios)
        for (int radio = group.first; radio <= group.last; ++radio)
            BindNotify(radio, ui::nc::kClicked, [this, group, radio](ui::Notification&) {
                // The button is checked before the frame is told, because OnFormChange reads the
                // settings back from the buttons. The handler captures group and radio by value,
                // as the loop variables are gone when it runs.
                CheckRadioButton(group.first, group.last, radio);
                frame_.OnFormChange();
            });
    // These three buttons start NewsAdmin operations through the frame instead of just recording a
    // changed value.
    BindNotify(id::kApply, ui::nc::kClicked, [this](ui::Notification&) { frame_.OnApply(); });
    BindNotify(id::kModerators, ui::nc::kClicked,
               [this](ui::Notification&) { frame_.OnModerators(); });
    BindNotify(id::kAccessControl, ui::nc::kClicked,
               [this](ui::Notification&) { frame_.OnAccessControl(); });
}

// Each radio choice is the group's first id plus the enum's numeric value, so the value 2 checks
// the button two ids after the first. The enum order and the id order must therefore stay in step.
void CGroupForm::Fill(const GroupSettings& s) {
    CheckDlgButton(id::kAllowPosting, s.allowPosting);
    CheckDlgButton(id::kHideGroup, s.hideGroup);
    CheckDlgButton(id::kTriggerPost, s.triggerPost);
    CheckDlgButton(id::kTriggerPrecache, s.triggerPrecache);
    CheckRadioButton(id::kAnonymousNone, id::kAnonymousPost,
                     id::kAnonymousNone + static_cast<int>(s.anonymous));
    CheckRadioButton(id::kDistributionAll, id::kDistributionRandom,
                     id::kDistributionAll + static_cast<int>(s.distribution));
    SetDlgItemText(id::kRavelinRule, s.ravelinRule);
    SetDlgItemText(id::kPrecacheServer, s.precacheServer);
    SetDlgItemText(id::kPrecacheGroup, s.precacheGroup);
    SetDlgItemText(id::kPrecacheLogin, s.precacheLogin);
    SetDlgItemText(id::kPrecachePassword, s.precachePassword);
}

// The reverse of Fill, but it tests the radio buttons by name instead of by arithmetic. With
// neither None nor Read checked the access reads as Post; with neither Rotate nor Random checked
// the distribution reads as All.
GroupSettings CGroupForm::Read() const {
    GroupSettings s;
    s.allowPosting = IsDlgButtonChecked(id::kAllowPosting) == 1;
    s.hideGroup = IsDlgButtonChecked(id::kHideGroup) == 1;
    s.triggerPost = IsDlgButtonChecked(id::kTriggerPost) == 1;
    s.triggerPrecache = IsDlgButtonChecked(id::kTriggerPrecache) == 1;
    s.anonymous = IsDlgButtonChecked(id::kAnonymousNone)   ? AnonymousAccess::None
                  : IsDlgButtonChecked(id::kAnonymousRead) ? AnonymousAccess::Read
                                                           : AnonymousAccess::Post;
    s.distribution = IsDlgButtonChecked(id::kDistributionRotate)   ? DistributionMode::Rotate
                     : IsDlgButtonChecked(id::kDistributionRandom) ? DistributionMode::Random
                                                                   : DistributionMode::All;
    s.ravelinRule = GetDlgItemText(id::kRavelinRule);
    s.precacheServer = GetDlgItemText(id::kPrecacheServer);
    s.precacheGroup = GetDlgItemText(id::kPrecacheGroup);
    s.precacheLogin = GetDlgItemText(id::kPrecacheLogin);
    s.precachePassword = GetDlgItemText(id::kPrecachePassword);
    return s;
}

void CGroupForm::Enable(bool on) {
    for (ui::Window* control : Controls()) control->EnableWindow(on);
}

// ---- NewsAdminUi over the windows ----

void CMordaneUi::ClearViewer() {
    if (ui::RichTextView* text = frame_.Viewer().Text()) text->Clear();
}

// Replaces what the viewer holds with the caption in blue and, if there is a detail, a second line
// in red. The colour is set before each insert so that it applies to the text that follows.
void CMordaneUi::ShowStatusText(const std::string& caption,
                                const std::optional<std::string>& detail) {
    ui::RichTextView* text = frame_.Viewer().Text();
    if (!text) return;
    text->Clear();
    text->SetInsertColour(kCaptionColour);
    text->ReplaceSel(caption);
    if (!detail) return;
    text->ReplaceSel("\r\n");
    text->SetInsertColour(kDetailColour);
    text->ReplaceSel(*detail);
}

// Sets neither colour nor selection, unlike AppendViewerLine, so the text goes in wherever the
// selection already is.
void CMordaneUi::InsertViewerText(const std::string& line) {
    if (ui::RichTextView* text = frame_.Viewer().Text()) text->ReplaceSel(line);
}

void CMordaneUi::AppendViewerLine(const std::string& line, ViewerColour colour) {
    ui::RichTextView* text = frame_.Viewer().Text();
    if (!text) return;
    // ReplaceSel writes at the selection, so the selection is set first; otherwise the line could
    // overwrite text the user had marked.
    text->SetSel(-1, -1);
    text->SetInsertColour(colour == ViewerColour::ArticleHeader ? kArticleHeaderColour
                                                                : kArticleBodyColour);
    // The line break is added here, so callers pass the line without one.
    text->ReplaceSel(line + "\n");
}

void CMordaneUi::ShowStatusMessage(const std::string& text) {
    frame_.SetMessageText(text);
}

void CMordaneUi::ShowMessage(const std::string& caption, const std::string& text) {
    ui::MessageBox(&frame_, text, caption, ui::mb::kOk | ui::mb::kIconWarning);
}

// The dialog edits its own copies, and the arguments are written only after OK; a cancel leaves
// the caller's server and password as they were.
bool CMordaneUi::AskConnectionParameters(std::string& server, std::string& password) {
    CConnectionParametersDlg dlg(server, password);
    if (dlg.DoModal(&frame_) != ui::kIdOk) return false;
    server = dlg.server;
    password = dlg.password;
    return true;
}

bool CMordaneUi::AskNewsGroupName(std::string& name, bool& createAnother) {
    return AskNameWith(&frame_, id::kAddNewsGroupDialog)(name, createAnother);
}

bool CMordaneUi::AskRemoveGroupOptions(RemoveGroupOptions& options) {
    // The dialog gets pointers into this copy, so ticks made before a cancel never reach options.
    // Only OK copies them back.
    RemoveGroupOptions chosen = options;
    CRemoveOptionsDlg dlg(id::kRemoveGroupDialog,
                          {{id::kDeleteDataFiles, &chosen.deleteDataFiles},
                           {id::kAdjustDatabase, &chosen.adjustDatabaseSize},
                           {id::kReassignFreeSpace, &chosen.reassignFreeSpace},
                           {id::kRemoveSubfolders, &chosen.removeSubfolders}});
    if (dlg.DoModal(&frame_) != ui::kIdOk) return false;
    options = chosen;
    return true;
}

bool CMordaneUi::AskRemoveArticleOptions(RemoveArticleOptions& options) {
    // The same working copy as for groups, without the subfolder choice.
    RemoveArticleOptions chosen = options;
    CRemoveOptionsDlg dlg(id::kRemoveArticleDialog,
                          {{id::kDeleteDataFiles, &chosen.deleteDataFiles},
                           {id::kAdjustDatabase, &chosen.adjustDatabaseSize},
                           {id::kReassignFreeSpace, &chosen.reassignFreeSpace}});
    if (dlg.DoModal(&frame_) != ui::kIdOk) return false;
    options = chosen;
    return true;
}

std::optional<std::vector<NewsUserRecord>> CMordaneUi::EditUsers(
    const std::vector<std::string>& accessGroups, const std::vector<NewsUserRecord>& users) {
    CNewsUsersDlg dlg(accessGroups, users);
    // nullopt means cancelled and differs from an empty vector, which means the user pressed OK
    // with no users left.
    if (dlg.DoModal(&frame_) != ui::kIdOk) return std::nullopt;
    return UsersResult(dlg.Model());
}

std::optional<std::vector<AccessGroupMembers>> CMordaneUi::EditGroups(
    const std::vector<std::string>& accessGroups, const std::vector<NewsUserRecord>& users) {
    CGroupsDlg dlg(accessGroups, users);
    // Here too a cancel is nullopt, so the caller can tell it from an edit that emptied the lists.
    if (dlg.DoModal(&frame_) != ui::kIdOk) return std::nullopt;
    return GroupsResult(dlg.Model());
}

bool CMordaneUi::EditServerProperties(std::string& adminPassword, ServerParams& params) {
    CServerPropertiesDlg dlg(adminPassword, params);
    if (dlg.DoModal(&frame_) != ui::kIdOk) return false;
    // Password and parameters are taken over together after OK, never just one of them.
    adminPassword = dlg.adminPassword;
    params = dlg.params;
    return true;
}

std::optional<ModeratorLists> CMordaneUi::EditModerators(const ModeratorLists& lists) {
    CModeratorsDlg dlg(lists);
    // Cancel gives nullopt; the lists passed in are const and stay untouched either way.
    if (dlg.DoModal(&frame_) != ui::kIdOk) return std::nullopt;
    return dlg.Result();
}

std::optional<std::vector<GroupAccessEntry>> CMordaneUi::EditAccessControl(
    const std::vector<GroupAccessEntry>& access, const std::vector<std::string>& accessGroups) {
    CAccessControlDlg dlg(access, accessGroups);
    if (dlg.DoModal(&frame_) != ui::kIdOk) return std::nullopt;
    return dlg.Model().Rows();
}

// ---- The frame ----

namespace {
// Wraps the connector before NewsAdmin receives the options, so every session NewsAdmin opens with
// it is painted through and can be cut short by this frame's waits.
SessionOptions Painting(SessionOptions options, std::shared_ptr<SessionWaits> waits) {
    options.connector = PaintingConnector(std::move(options.connector), std::move(waits));
    return options;
}

// The commands that need a server connection; BindCommands gives each of them the same enabling
// handler.
constexpr int kServerCommands[] = {id::kRefresh,  id::kProperties,  id::kUsers,        id::kGroups,
                                   id::kAddGroup, id::kRemoveGroup, id::kDeleteArticle};
}  // namespace

// Members are built in the order the header declares them, so waits_ must stay ahead of admin_,
// whose initializer passes it on, and ui_ ahead of admin_ as well. ui_ and the panes only store
// the reference to the unfinished frame here.
CMainFrame::CMainFrame(SessionOptions options)
    : ui_(*this),
      admin_(ui_, Painting(std::move(options), waits_)),
      groupList_(*this),
      messageList_(*this),
      form_(*this),
      viewer_(*this) {}

CMainFrame::~CMainFrame() = default;

// The steps depend on one another: the panes need the loaded frame, and ShowState fills the panes.
// The first failure returns false and skips the rest.
bool CMainFrame::Create() {
    if (!LoadFrame(MordaneResources(), id::kMainFrame, kUntitledTitle)) return false;
    BindCommands();
    if (!OnCreateClient()) return false;
    ShowState();
    return true;
}

bool CMainFrame::OnCreateClient() {
    if (!splitter_.CreateStatic(this, 2, 2)) return false;
    const ui::Size initial{350, 350};
    // Groups sit top left, articles top right, the form bottom left and the viewer bottom right.
    // The && chain stops at the first pane that can't be made.
    return splitter_.CreateView(0, 0, groupList_, initial) &&
           splitter_.CreateView(0, 1, messageList_, initial) &&
           splitter_.CreateView(1, 0, form_, initial) &&
           splitter_.CreateView(1, 1, viewer_, initial) && SetClient(splitter_);
}

bool CMainFrame::OnClose() {
    // The close box during an operation: a session waiting on the server
    // ends at once, its connection closed, and the window goes once the
    // operation has unwound (Run).
    if (running_) {
        // Tells Run to close the window after the operation returns. Destroying it now would pull
        // the panes and NewsAdmin from under code still on the call stack.
        closing_ = true;
        waits_->Abandon();
        // False keeps the window for now. When Run calls Close later, running_ is clear and the
        // base class decides.
        return false;
    }
    return ui::FrameWindow::OnClose();
}

// NewsAdmin operations go through Run, which allows one at a time and refreshes the panes
// afterwards. The view toggles and the About box bypass it, since they only flip a flag or show a
// dialog.
void CMainFrame::BindCommands() {
    BindCommand(id::kConnect, [this] { Run([this] { admin_.OnConnect(); }); });
    BindCommand(id::kDisconnect, [this] { Run([this] { admin_.OnDisconnect(); }); });
    BindCommand(id::kRefresh, [this] { Run([this] { admin_.OnRefresh(); }); });
    BindCommand(id::kProperties, [this] { Run([this] { admin_.OnProperties(); }); });
    BindCommand(id::kUsers, [this] { Run([this] { admin_.OnUsers(); }); });
    BindCommand(id::kGroups, [this] { Run([this] { admin_.OnGroups(); }); });
    BindCommand(id::kAddGroup, [this] { Run([this] { admin_.OnAddGroup(); }); });
    BindCommand(id::kRemoveGroup,
                [this] { Run([this] { admin_.OnRemoveGroup(FocusedSelectedGroup()); }); });
    BindCommand(id::kDeleteArticle, [this] {
        Run([this] {
            std::vector<std::size_t> articles;
            // ShowState fills the list in the order of admin_.Articles(), so a row number doubles
            // as an index into the articles.
            if (ui::ListView* list = messageList_.List())
                for (int row : list->GetSelectedItems())
                    articles.push_back(static_cast<std::size_t>(row));
            admin_.OnDeleteArticle(FocusedSelectedGroup(), articles);
        });
    });
    for (int command : kServerCommands)
        BindCommandUpdate(command, [this](ui::CommandUI& ui) { OnUpdateConnected(ui); });
    BindCommand(id::kShowMessages, [this] { OnShowMessages(); });
    BindCommand(id::kShowHeader, [this] { OnShowHeader(); });
    BindCommand(id::kShowBody, [this] { OnShowBody(); });
    BindCommandUpdate(id::kShowMessages,
                      [this](ui::CommandUI& ui) { ui.SetCheck(admin_.ShowMessages()); });
    BindCommandUpdate(id::kShowHeader,
                      [this](ui::CommandUI& ui) { ui.SetCheck(admin_.ShowHeader()); });
    BindCommandUpdate(id::kShowBody, [this](ui::CommandUI& ui) { ui.SetCheck(admin_.ShowBody()); });
    BindCommand(ui::kIdAppAbout, [this] { CAboutDlg().DoModal(this); });
}

void CMainFrame::OnUpdateConnected(ui::CommandUI& ui) {
    ui.Enable(admin_.Connected());
}

void CMainFrame::OnShowMessages() {
    ToggleView(&NewsAdmin::ShowMessages, &NewsAdmin::SetShowMessages);
}

void CMainFrame::OnShowHeader() {
    ToggleView(&NewsAdmin::ShowHeader, &NewsAdmin::SetShowHeader);
}

void CMainFrame::OnShowBody() {
    ToggleView(&NewsAdmin::ShowBody, &NewsAdmin::SetShowBody);
}

// The menu item's check mark and the toolbar button show the one flag, so
// they change together.
void CMainFrame::ToggleView(bool (NewsAdmin::*get)() const, void (NewsAdmin::*set)(bool)) {
    (admin_.*set)(!(admin_.*get)());
    UpdateCommandStates();
}

template <class F>
void CMainFrame::Run(F&& operation) {
    // Operations handle events while they wait, so another command could arrive in the middle of
    // one. It is dropped, not queued, which keeps NewsAdmin from being entered twice.
    if (running_) return;  // one operation at a time
    running_ = true;
    operation();
    // Must be cleared before Close, or OnClose would take the operation for still running and put
    // the closing off again.
    running_ = false;
    if (closing_) {
        Close();
        return;
    }
    // Runs after cancelled and failed operations too, so the windows again match what NewsAdmin
    // holds.
    ShowState();
}

// Copies NewsAdmin's whole state into the windows instead of tracking what changed; ShowRows keeps
// this from disturbing lists whose rows are the same.
void CMainFrame::ShowState() {
    std::vector<std::vector<std::string>> rows;
    for (const NewsGroupRow& row : admin_.GroupRows())
        rows.push_back({row.name, row.first, row.last, row.post});
    // Groups keep their selection by name across a rebuild; the article list below passes false
    // and loses it when its rows change.
    ShowRows(groupList_.List(), rows, true);
    rows.clear();
    for (const ArticleRow& a : admin_.Articles())
        rows.push_back({a.number, a.subject, a.sender, a.date, a.id});
    ShowRows(messageList_.List(), rows, false);
    form_.Fill(admin_.Form());
    form_.Enable(admin_.FormEnabled());
    SetWindowText(admin_.Title());
    UpdateCommandStates();
}

// Rows follow the order of admin_.GroupRows(), so the result can be used as an index there.
// nullopt means there is no such row.
std::optional<std::size_t> CMainFrame::FocusedSelectedGroup() const {
    return FocusedSelectedRow(groupList_.List());
}

void CMainFrame::OnGroupListClick() {
    Run([this] {
        std::vector<std::size_t> selected;
        ui::ListView* list = groupList_.List();
        for (int row : list->GetSelectedItems()) selected.push_back(static_cast<std::size_t>(row));
        int focused = list->GetFocusedItem();
        // A negative focus becomes nullopt first, because -1 converted to size_t would turn into a
        // huge index.
        admin_.OnGroupListClick(selected,
                                focused >= 0 ? std::optional<std::size_t>(focused) : std::nullopt);
    });
}

void CMainFrame::OnArticleListClick() {
    Run([this] { admin_.OnArticleListClick(FocusedSelectedRow(messageList_.List())); });
}

void CMainFrame::OnApply() {
    // The settings themselves aren't passed, as OnFormChange has already put each edit into
    // admin_.Form(); only the target group is.
    Run([this] { admin_.ApplyGroupSettings(FocusedSelectedGroup()); });
}

void CMainFrame::OnModerators() {
    Run([this] { admin_.OnModerators(FocusedSelectedGroup()); });
}

void CMainFrame::OnAccessControl() {
    Run([this] { admin_.OnAccessControl(FocusedSelectedGroup()); });
}

// Copies the whole form, not just the changed control. Without this, edits not yet applied would
// vanish at the next ShowState, which refills the controls from admin_.Form().
void CMainFrame::OnFormChange() {
    admin_.Form() = form_.Read();
}

// ---- The application ----

CMordaneApp::CMordaneApp(ui::Application& app, SessionOptions options)
    : app_(app), options_(std::move(options)) {}

bool CMordaneApp::InitInstance() {
    ui::RegisterPictures(MordanePictures());
    app_.SetAppTitle("Mordane");
    // The frame gets a copy of the options, so options_ stays intact.
    frame_ = std::make_unique<CMainFrame>(options_);
    if (!frame_->Create()) return false;
    // Reached only after Create has succeeded, so the application never gets a half-built main
    // window.
    app_.SetMainWindow(frame_.get());
    // On a screen too small for it the window keeps to the work area, its
    // caption and status bar on the screen.
    ui::Rect place{20, 20, 20 + 780, 20 + 800};
    const ui::Rect area = ui::GetWorkArea();
    // With no work area reported, the default place from 20, 20 to 800, 820 is used unchanged.
    if (!area.IsEmpty()) {
        place.right = std::min(place.right, area.right);
        // Only the right and bottom edges give way; the top left corner stays at 20, 20. With a
        // work area ending at 1024, 768 and a caption 20 high, right stays 800 and bottom becomes
        // 748.
        place.bottom = std::min(
            place.bottom, area.bottom - ui::GetSystemMetrics(ui::SystemMetric::CaptionHeight));
    }
    // Placed before it is shown, so the window doesn't appear at one spot and then jump to
    // another.
    frame_->MoveWindow(place);
    frame_->ShowWindow(ui::ShowCommand::Show);
    return true;
}

}  // namespace veltrane::newsadmin
