// The console's one window: a frame with toolbar and status bar around a
// splitter of the page navigator (left) and the welcome view (right), which
// holds the tab-less sheet of the 82 configuration pages. The frame is the
// console seam of Save && Apply and the host of the pages.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "admin/model/console_seam.h"
#include "admin/pages/form_page.h"
#include "admin/pages/grid_page.h"
#include "admin/pages/page_host.h"
#include "admin/pages/page_table.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/frame.h"

namespace veltrane::admin {

class CAdminApp;

inline constexpr int kIdcPageTree = 100;

class CPropertyPageSheet : public ui::PropertySheet {
  public:
    explicit CPropertyPageSheet(PageHost& host);
    ~CPropertyPageSheet() override;
    // A child of parent filling r, page 0 active, in wizard mode with a
    // disabled Finish and Back and no Cancel.
    bool CreateSheet(ui::Window& parent, const ui::Rect& r);
    // The list page at index (null for any other page), or whichever page
    // it is.
    GridPage* Page(int index) const;
    ui::PropertyPage* AnyPage(int index) const;
    // Ends the edit of each page's focused field or grid cell.
    void CommitFormPages();
    // Whether a page's focused field or grid cell shows a typed text not yet
    // recorded.
    bool HasUncommittedEdit() const;

  private:
    std::vector<std::unique_ptr<ui::PropertyPage>> pages_;  // by index
};

class CWelcomeDlg : public ui::FormView {
  public:
    explicit CWelcomeDlg(PageHost& host);
    ~CWelcomeDlg() override;
    void OnInitialUpdate() override;
    // Null when the sheet could not be made.
    CPropertyPageSheet* GetSheet() const { return sheet_.get(); }

  private:
    PageHost& host_;
    std::unique_ptr<CPropertyPageSheet> sheet_;
};

class CControlsView : public ui::View {
  public:
    explicit CControlsView(CWelcomeDlg& welcome);
    bool Create(ui::Window* parent) override;
    void OnInitialUpdate() override;
    void OnSize(int cx, int cy) override;
    void OnSetFocus() override;

    ui::TreeView& Tree() { return tree_; }
    // The four roots.
    ui::TreeItem Root(int n) const;
    ui::TreeItem QuickRefRoot() const { return Root(3); }
    void AddQuickRef(const std::string& name, int page);
    void EnableTree(bool enable);

  private:
    void ShowPage();
    // The first entry, below parent (0: the whole tree), that shows the page.
    ui::TreeItem FirstItemOf(std::intptr_t page, ui::TreeItem parent) const;
    void AddEntries(const std::vector<struct TreeEntry>& entries, ui::TreeItem parent);

    CWelcomeDlg& welcome_;
    ui::TreeView tree_;
    ui::TreeItem shownItem_ = 0;  // the entry whose page the sheet shows
};

class CMainFrame : public ui::FrameWindow, public ConsoleSeam, public PageHost {
  public:
    explicit CMainFrame(CAdminApp& app);
    ~CMainFrame() override;
    // The frame with its panes; false when a part cannot be made (the sheet
    // included).
    bool CreateFrame();

    CPropertyPageSheet* GetPropertySheet() const { return welcome_.GetSheet(); }
    CControlsView& GetPageTree() { return tree_; }
    ui::SplitterWindow& Splitter() { return splitter_; }

    // ConsoleSeam
    ListPage* GetListPage(int pageIndex) override;
    void ListReread(int pageIndex) override;
    WelcomeMessageOptions GetWelcomeMessageOptions() override;
    void ShowMessage(std::string_view caption, std::string_view text, MessageIcon icon) override;
    bool AskYesNo(std::string_view caption, std::string_view text) override;
    void BeginWaitCursor() override;
    void EndWaitCursor() override;
    void CommitFocusedEdit() override;
    bool HasUncommittedEdit() override;
    std::string NameOfSetting(std::string_view key) override;

    // PageHost
    bool Initialised() const override;
    void SetFrameTitle(const std::string& title) override { SetWindowText(title); }
    AdminModel& Model() override;
    std::string WorkingDirectoryText() const override;

    void OnAddCurrentPage();
    void OnEditQuickRefPages();

  private:
    CAdminApp& app_;
    ui::SplitterWindow splitter_;
    CWelcomeDlg welcome_;
    CControlsView tree_;
};

}  // namespace veltrane::admin
