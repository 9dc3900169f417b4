// The frame, its two panes, the sheet and the quick-reference commands.
#include "admin/shell/main_frame.h"

#include <cassert>

#include "admin/model/change_builders.h"
#include "admin/model/save_and_apply.h"
#include "admin/res/res_admin.h"
#include "admin/shell/admin_app.h"
#include "admin/shell/page_tree_data.h"
#include "admin/shell/quick_refs.h"
#include "admin/shell/shell_dialogs.h"
#include "common/settings_catalogue.h"
#include "platform/ui/message_box.h"
#include "platform/ui/print_setup.h"
#include "platform/ui/wait_cursor.h"

namespace veltrane::admin {

// ---- the sheet ----

CPropertyPageSheet::CPropertyPageSheet(PageHost& host)
    : PropertySheet(AdminResources().LoadString(kIdsAppTitle)) {
    // The callbacks keep references to the host and to this sheet, so both must outlive the pages.
    // The page lookup runs when it is called, not here: while this loop is still filling pages_, a
    // page not yet made is answered with null.
    FormPageHost formHost;
    formHost.appInitialised = [&host] { return host.Initialised(); };
    formHost.setFrameTitle = [&host](const std::string& title) { host.SetFrameTitle(title); };
    formHost.page = [this](int index) { return AnyPage(index); };
    // AnyPage uses a page's index as its position in pages_, so the table has to list the pages in
    // the order 0, 1, 2 and so on. A gap or a swap there would make every lookup by index hit the
    // wrong page.
    for (const PageInfo& info : PageTable()) {
        std::unique_ptr<ui::PropertyPage> page = MakeFormPage(info.index, host.Model(), formHost);
        // Every index is a form page or a list page; the tables' tests hold
        // them to it.
        if (!page) page = MakeGridPage(info.index, host.Model(), formHost);
        assert(page);
        // The sheet base gets a plain pointer while pages_ keeps the ownership, which is why the
        // destructor has to watch the order.
        AddPage(page.get());
        pages_.push_back(std::move(page));
    }
    SetWizardMode(false);
}

CPropertyPageSheet::~CPropertyPageSheet() {
    // The window goes first, while the page objects it was given are still alive. Only then are
    // the pages deleted.
    if (Exists()) DestroyWindow();
    pages_.clear();
}

bool CPropertyPageSheet::CreateSheet(ui::Window& parent, const ui::Rect& r) {
    if (!Create(&parent, r, 0)) return false;
    SetWizardButtons(ui::psw::kDisabledFinish);
    return true;
}

// The cast turns null into null, so an index out of range and a page that is not a list page look
// the same to the caller.
GridPage* CPropertyPageSheet::Page(int index) const {
    return dynamic_cast<GridPage*>(AnyPage(index));
}

ui::PropertyPage* CPropertyPageSheet::AnyPage(int index) const {
    // Negative values are expected here as well, such as the -1 that stands for a group in the
    // tree.
    if (index < 0 || index >= static_cast<int>(pages_.size())) return nullptr;
    return pages_[static_cast<std::size_t>(index)].get();
}

void CPropertyPageSheet::CommitFormPages() {
    // Pages whose window does not exist are passed over, as no field of theirs can hold typed
    // text. The active page gets no special treatment: each form page with a window is asked.
    for (auto& page : pages_)
        if (auto* form = dynamic_cast<FormPage*>(page.get()); form && form->Exists())
            form->CommitFocusedEdit();
}

bool CPropertyPageSheet::HasUncommittedEdit() const {
    for (const auto& page : pages_)
        if (auto* form = dynamic_cast<const FormPage*>(page.get());
            form && form->Exists() && form->HasUncommittedEdit())
            return true;
    return false;
}

// ---- the welcome view ----

CWelcomeDlg::CWelcomeDlg(PageHost& host)
    : FormView(*AdminResources().FindDialog(kIddWelcome)), host_(host) {}

CWelcomeDlg::~CWelcomeDlg() {
    // The sheet's window sits inside a control of this view, so it is taken down before the base
    // class part of the view goes.
    sheet_.reset();
}

void CWelcomeDlg::OnInitialUpdate() {
    FormView::OnInitialUpdate();
    Window* frame = GetDlgItem(kIdcSheetFrame);
    if (!frame) return;
    auto sheet = std::make_unique<CPropertyPageSheet>(host_);
    ui::Rect r = frame->GetClientRect();
    // On failure the local pointer deletes the half-made sheet and sheet_ stays null.
    // CMainFrame::CreateFrame reads that null as its own failure. Until the move below, GetSheet()
    // also answers null to anything that runs during creation.
    if (!sheet->CreateSheet(*frame, {0, 0, r.Width(), r.Height()})) return;
    sheet->ShowWindow(ui::ShowCommand::Show);
    sheet_ = std::move(sheet);
}

// ---- the page navigator ----

CControlsView::CControlsView(CWelcomeDlg& welcome)
    : welcome_(welcome),
      tree_(ui::cs::kHasButtons | ui::cs::kHasLines | ui::cs::kShowSelAlways) {}

bool CControlsView::Create(ui::Window* parent) {
    if (!View::Create(parent)) return false;
    if (!tree_.Create(*this, GetClientRect(), kIdcPageTree)) return false;
    BindNotify(kIdcPageTree, ui::nc::kSelChange, [this](ui::Notification& n) {
        ShowPage();
        n.handled = true;
    });
    // A click on the entry that is already selected changes no selection, so clicks are bound too
    // and bring the entry's page up again.
    BindNotify(kIdcPageTree, ui::nc::kClick, [this](ui::Notification& n) {
        ShowPage();
        n.handled = true;
    });
    return true;
}

void CControlsView::OnSize(int cx, int cy) {
    View::OnSize(cx, cy);
    // A size that arrives before Create has made the tree is ignored here; the tree takes the
    // client rectangle when it is made.
    if (tree_.Exists()) tree_.MoveWindow({0, 0, cx, cy});
}

void CControlsView::OnSetFocus() {
    if (tree_.Exists()) tree_.SetFocus();
}

// Each entry is inserted before its children because they need its handle as their parent. The
// page number, or kGroupItem, is stored as the item's data, and ShowPage and FirstItemOf work from
// that alone.
void CControlsView::AddEntries(const std::vector<TreeEntry>& entries, ui::TreeItem parent) {
    for (const TreeEntry& entry : entries) {
        ui::TreeItem item = tree_.InsertItem(entry.text, parent, ui::kTreeLast, entry.page);
        AddEntries(entry.children, item);
    }
}

void CControlsView::OnInitialUpdate() {
    View::OnInitialUpdate();
    // The order of the root items is a contract: Root(n) counts siblings, and QuickRefRoot()
    // expects the quick references as the fourth, number 3. A new root placed before them would
    // shift that number.
    tree_.InsertItem("Session Information", ui::kTreeRoot, ui::kTreeLast, 0);
    ui::TreeItem byPage = tree_.InsertItem("Select by page", ui::kTreeRoot, ui::kTreeLast, kGroupItem);
    AddEntries(PageHierarchy(), byPage);
    ui::TreeItem byFunction =
        tree_.InsertItem("Select by function (A-Z)", ui::kTreeRoot, ui::kTreeLast, kGroupItem);
    ui::TreeItem all = tree_.InsertItem("All", byFunction, ui::kTreeLast, kGroupItem);
    AddEntries(AlphabeticalEntries(), all);
    ui::TreeItem grouped = tree_.InsertItem("Grouped", byFunction, ui::kTreeLast, kGroupItem);
    // The same settings appear again here, by letter, so one page can have several entries in the
    // tree. The groups point into the list that AlphabeticalEntries returns by reference and copy
    // no entries.
    for (const LetterGroup& group : GroupByLetter(AlphabeticalEntries())) {
        ui::TreeItem letter = tree_.InsertItem(group.letter, grouped, ui::kTreeLast, kGroupItem);
        for (const TreeEntry* entry : group.entries)
            tree_.InsertItem(entry->text, letter, ui::kTreeLast, entry->page);
    }
    tree_.InsertItem("Quick Reference Pages", ui::kTreeRoot, ui::kTreeLast, kGroupItem);
    // AddQuickRef looks its parent up through QuickRefRoot(), so the root inserted just above must
    // be there first.
    for (const QuickRefEntry& entry : ReadQuickRefs()) AddQuickRef(entry.name, entry.page);
}

ui::TreeItem CControlsView::Root(int n) const {
    ui::TreeItem item = tree_.GetRootItem();
    // Stops early when there are fewer roots than asked for and then returns 0. Root(3) takes
    // three steps from the first root.
    for (int i = 0; i < n && item; ++i) item = tree_.GetNextSiblingItem(item);
    return item;
}

void CControlsView::AddQuickRef(const std::string& name, int page) {
    tree_.InsertItem(name, QuickRefRoot(), ui::kTreeLast, page);
}

void CControlsView::EnableTree(bool enable) {
    tree_.EnableWindow(enable);
}

// Searches depth first: an item is compared before its children, and its children before its next
// sibling. Page 0 is therefore found at once in the first root, "Session Information". The result
// is 0 when no entry shows the page.
ui::TreeItem CControlsView::FirstItemOf(std::intptr_t page, ui::TreeItem parent) const {
    for (ui::TreeItem item = parent ? tree_.GetChildItem(parent) : tree_.GetRootItem(); item;
         item = tree_.GetNextSiblingItem(item)) {
        if (tree_.GetItemData(item) == page) return item;
        if (ui::TreeItem found = FirstItemOf(page, item)) return found;
    }
    return 0;
}

void CControlsView::ShowPage() {
    ui::TreeItem item = tree_.GetSelectedItem();
    if (!item) return;
    auto page = static_cast<int>(tree_.GetItemData(item));
    // The sheet is fetched on each call rather than kept, because the tree's window is made before
    // the welcome view creates the sheet.
    CPropertyPageSheet* sheet = welcome_.GetSheet();
    // A page index that names no page (a stored quick reference) shows nothing.
    if (page != kGroupItem && sheet && page >= 0 && page < sheet->GetPageCount()) {
        // SetActivePage can refuse, so shownItem_ changes only after it succeeds and keeps naming
        // the last entry whose page really came up.
        if (sheet->SetActivePage(page)) {
            shownItem_ = item;
        } else {
            // The page shown kept the operator (a value it cannot take): the
            // highlight goes back to the entry of that page, or to another
            // entry of it when that one has gone with a quick reference.
            const auto shown = static_cast<std::intptr_t>(sheet->GetActiveIndex());
            // The remembered entry is used only if its data still matches the active page. The
            // page can also have been changed by other means than this tree, and then the search
            // picks the first entry that fits.
            ui::TreeItem back = shownItem_;
            if (!back || tree_.GetItemData(back) != shown) back = FirstItemOf(shown, 0);
            if (back) tree_.SelectItem(back);
        }
    }
    // Activating a page may take the focus away; it comes back here so that the arrow keys go on
    // moving through the tree. Group items reach this line too.
    tree_.SetFocus();
}

// ---- the frame ----

CMainFrame::CMainFrame(CAdminApp& app) : app_(app), welcome_(*this), tree_(welcome_) {}

// Members are destroyed in reverse order of declaration: first the navigator, which refers to the
// welcome view, then the welcome view with its sheet, then the splitter.
CMainFrame::~CMainFrame() = default;

bool CMainFrame::CreateFrame() {
    const ui::Resources& res = AdminResources();
    if (!LoadFrame(res, kIdrMainFrame, res.LoadString(kIdsAppTitle))) return false;
    if (!splitter_.CreateStatic(this, 1, 2)) return false;
    // Both views are members of the frame, handed to the splitter by reference, so they live as
    // long as the frame does.
    splitter_.CreateView(0, 0, tree_, {200, 350});
    splitter_.CreateView(0, 1, welcome_, {350, 350});
    if (!SetClient(splitter_)) return false;

    BindCommand(kIdSetBaseDirectory, [this] { app_.OnSetBaseDirectory(); });
    BindCommand(kIdSaveAndApply, [this] { OnSaveAndApply(app_.model, *this); });
    // The command's enabled state is worked out from the model and this frame whenever an update
    // is asked for, so no edit has to switch it.
    BindCommandUpdate(kIdSaveAndApply, [this](ui::CommandUI& ui) {
        ui.Enable(OnUpdateSaveAndApply(app_.model, *this));
    });
    BindCommand(kIdPageSelectionBar, [this] { tree_.Tree().SetFocus(); });
    BindCommand(kIdPageEditFrame, [this] {
        if (CPropertyPageSheet* sheet = GetPropertySheet()) sheet->SetFocus();
    });
    BindCommand(kIdAddQuickRef, [this] { OnAddCurrentPage(); });
    BindCommand(kIdEditQuickRefs, [this] { OnEditQuickRefPages(); });
    BindCommand(ui::kIdAppAbout, [this] {
        CAboutDlg about;
        about.DoModal(this);
    });
    BindCommand(ui::kIdFilePrintSetup, [this] { ui::PrintSetupDialog(this); });
    // The sheet is made in CWelcomeDlg::OnInitialUpdate, so that must have run by now; a sheet
    // that failed there makes the whole frame fail.
    return GetPropertySheet() != nullptr;
}

ListPage* CMainFrame::GetListPage(int pageIndex) {
    CPropertyPageSheet* sheet = GetPropertySheet();
    // Null comes back in three cases: no sheet, an index that is no list page, or a page without a
    // grid.
    GridPage* page = sheet ? sheet->Page(pageIndex) : nullptr;
    return page ? page->Grid() : nullptr;
}

void CMainFrame::ListReread(int pageIndex) {
    CPropertyPageSheet* sheet = GetPropertySheet();
    if (GridPage* page = sheet ? sheet->Page(pageIndex) : nullptr) page->ShowListAnew();
}

WelcomeMessageOptions CMainFrame::GetWelcomeMessageOptions() {
    WelcomeMessageOptions options;
    CPropertyPageSheet* sheet = GetPropertySheet();
    ui::PropertyPage* page = sheet ? sheet->AnyPage(pages::kUserCreateDefaults) : nullptr;
    if (!page || !page->Exists()) return options;  // off while the page has no window
    // Only the value 1 counts as ticked; any other state of the button leaves the option off.
    options.create = page->IsDlgButtonChecked(kIdcCreateWelcome) == 1;
    options.file = page->GetDlgItemText(kIdcWelcomeFile);
    options.includes_header = page->IsDlgButtonChecked(kIdcIncludesHeader) == 1;
    return options;
}

void CMainFrame::ShowMessage(std::string_view caption, std::string_view text, MessageIcon icon) {
    unsigned type = icon == MessageIcon::kInformation ? ui::mb::kIconInformation
                    : icon == MessageIcon::kWarning   ? ui::mb::kIconWarning
                                                      : ui::mb::kIconError;
    ui::MessageBox(this, std::string(text), std::string(caption), type);
}

bool CMainFrame::AskYesNo(std::string_view caption, std::string_view text) {
    // The second button, No, is the default, so pressing Enter does not confirm. Any answer other
    // than Yes counts as no.
    return ui::MessageBox(this, std::string(text), std::string(caption),
                          ui::mb::kYesNo | ui::mb::kIconWarning | ui::mb::kDefButton2) ==
           ui::kIdYes;
}

void CMainFrame::BeginWaitCursor() { ui::BeginWaitCursor(); }
void CMainFrame::EndWaitCursor() { ui::EndWaitCursor(); }

void CMainFrame::CommitFocusedEdit() {
    CPropertyPageSheet* sheet = GetPropertySheet();
    if (!sheet) return;
    sheet->CommitFormPages();
}

bool CMainFrame::Initialised() const { return app_.InitialisedFlag != 0; }
AdminModel& CMainFrame::Model() { return app_.model; }
std::string CMainFrame::WorkingDirectoryText() const { return app_.WorkingDirectoryText(); }

bool CMainFrame::HasUncommittedEdit() {
    CPropertyPageSheet* sheet = GetPropertySheet();
    return sheet && sheet->HasUncommittedEdit();
}

// Turns a setting's key into words for the operator, such as "Caption" on the page Auditing >
// Events. A key that is unknown or has no place in the pages is returned as it is, and a page
// missing from the hierarchy leaves just the quoted caption.
std::string CMainFrame::NameOfSetting(std::string_view key) {
    const common::Setting* setting = common::FindSetting(key);
    std::optional<SettingPlace> place = setting ? PlaceOfSetting(*setting) : std::nullopt;
    if (!place) return std::string(key);
    const std::string path = PagePath(place->page);
    return "\"" + place->caption + "\"" + (path.empty() ? "" : " on the page " + path);
}

void CMainFrame::OnAddCurrentPage() {
    CQuickRefNameDlg dialog;
    // OK with an empty name is treated like Cancel.
    if (dialog.DoModal(this) != ui::kIdOk || dialog.name.empty()) return;
    CPropertyPageSheet* sheet = GetPropertySheet();
    int page = sheet ? sheet->GetActiveIndex() : 0;
    tree_.AddQuickRef(dialog.name, page);
    ui::TreeView& tree = tree_.Tree();
    // The entry was appended just above, so the root has at least one child and the walk ends at
    // the new one.
    ui::TreeItem last = tree.GetChildItem(tree_.QuickRefRoot());
    while (ui::TreeItem next = tree.GetNextSiblingItem(last)) last = next;
    tree.EnsureVisible(last);
    tree.SelectItem(last);

    // The stored list is rebuilt from the tree items, which serve as the working copy: text is the
    // name, item data the page. A failed save is reported, but the new entry stays in the tree for
    // this session.
    std::vector<QuickRefEntry> entries;
    for (ui::TreeItem item = tree.GetChildItem(tree_.QuickRefRoot()); item;
         item = tree.GetNextSiblingItem(item))
        entries.push_back({tree.GetItemText(item), static_cast<int>(tree.GetItemData(item))});
    if (!SaveQuickRefs(entries))
        ui::MessageBox(this, "Failed to store the quick reference information in the registry",
                       "Local Registry Setup", ui::mb::kIconWarning);
}

void CMainFrame::OnEditQuickRefPages() {
    ui::TreeView& tree = tree_.Tree();
    CEditQuickRefPagesDlg dialog;
    for (ui::TreeItem item = tree.GetChildItem(tree_.QuickRefRoot()); item;
         item = tree.GetNextSiblingItem(item))
        dialog.entries.push_back({tree.GetItemText(item), static_cast<int>(tree.GetItemData(item))});
    // The dialog worked on copies, so leaving here on Cancel changes neither the tree nor the
    // store.
    if (dialog.DoModal(this) != ui::kIdOk) return;
    while (ui::TreeItem child = tree.GetChildItem(tree_.QuickRefRoot())) tree.DeleteItem(child);
    // The old items were all deleted first; adding in the dialog's order makes the tree match what
    // is stored next.
    for (const QuickRefEntry& entry : dialog.entries) tree_.AddQuickRef(entry.name, entry.page);
    ReplaceQuickRefs(dialog.entries);
}

}  // namespace veltrane::admin
