// The shell's small dialogs.
#include "admin/shell/shell_dialogs.h"

#include <algorithm>
#include <cstring>

#include "admin/pages/page_pictures.h"
#include "admin/res/res_admin.h"
#include "admin/shell/base_directory_startup.h"
#include "platform/sys/file.h"
#include "platform/sys/path.h"
#include "platform/ui/message_box.h"

namespace veltrane::admin {

namespace {

// The id must name a dialog in the resources, as the result of the lookup is dereferenced straight
// away.
ui::DialogTemplate ShellTemplate(int id) { return *AdminResources().FindDialog(id); }

// Stored as item data in the directory tree: whether a folder's subfolders have been read yet. An
// unlisted folder holds a single placeholder child, which gives it an expand button before the
// disk is read.
constexpr int kFolderUnlisted = 0;
constexpr int kFolderListed = 1;
constexpr const char* kPlaceholder = " ";

}  // namespace

CAboutDlg::CAboutDlg() : Dialog(ShellTemplate(kIddAbout)) {}

// ---- Set Veltrane Base Directory ----

CSetBaseDirDlg::CSetBaseDirDlg() : Dialog(ShellTemplate(kIddSetBaseDir)) {
    BindNotify(kIdcBrowse, ui::nc::kClicked, [this](ui::Notification&) { OnBrowse(); });
    BindNotify(kIdcBrowse, ui::nc::kNeedText, [](ui::Notification& n) {
        if (n.text) *n.text = "Browse for folder";
        n.handled = true;
    });
}

bool CSetBaseDirDlg::OnInitDialog() {
    if (auto* browse = GetDlgItemAs<ui::Button>(kIdcBrowse))
        browse->SetStockImage(ui::StockImage::Folder);
    // Cleared on each opening, so a Yes from an earlier run of the same object does not linger.
    restart_now = 0;
    EnableToolTips(true);
    // The caller fills path and starting_path before opening the dialog; OnOK writes them back
    // only when the input is accepted.
    SetDlgItemText(kIdcBasePath, path);
    SetDlgItemText(kIdcStartingPath, starting_path);
    return true;
}

void CSetBaseDirDlg::OnBrowse() {
    CSelectDirectoryDlg browse;
    if (browse.DoModal(this) == ui::kIdOk) SetDlgItemText(kIdcBasePath, browse.selected_path);
}

void CSetBaseDirDlg::OnOK() {
    std::string typed = GetDlgItemText(kIdcBasePath);
    std::string start = GetDlgItemText(kIdcStartingPath);
    // A blank path would leave every program starting without a base
    // directory: it is refused here with start-up's own message, and the
    // dialog stays open.
    if (IsBlankBaseDirectory(typed)) {
        ui::MessageBox(this, kBlankBaseDirectoryText, kBlankBaseDirectoryCaption,
                       ui::mb::kIconWarning);
        GotoDlgCtrl(kIdcBasePath);
        return;
    }
    // The question comes only if the caller asked for it and the typed path leads to another
    // folder than the starting one. Two spellings that resolve to the same folder pass without it.
    if (ask_about_restart == 1 && !SameFolderResolved(typed, start)) {
        const char* text =
            edits_pending == 1
                ? "This change requires Veltrane to be restarted.  If you reload now, all current "
                  "edits made will be lost.  Would you like to reload Veltrane admin now?"
                : "This change requires Veltrane admin to be restarted.  Would you like to reload "
                  "now?";
        int answer = ui::MessageBox(this, text, "Restart Required",
                                    ui::mb::kYesNoCancel | ui::mb::kIconQuestion);
        // Cancel returns to the open dialog with path and starting_path untouched. No accepts the
        // new path without a restart, and Yes also sets restart_now for the caller to act on.
        if (answer == ui::kIdCancel) return;
        if (answer == ui::kIdYes) restart_now = 1;
    }
    path = typed;
    starting_path = start;
    EndDialog(ui::kIdOk);
}

// ---- Select Directory ----

CSelectDirectoryDlg::CSelectDirectoryDlg() : Dialog(ShellTemplate(kIddSelectDirectory)) {
    // Folders are read one level at a time, when a branch is about to open, so opening the dialog
    // does not walk the whole file system.
    BindNotify(kIdcDirectoryTree, ui::nc::kItemExpanding,
               [this](ui::Notification& n) { OnItemExpanding(n); });
    BindNotify(kIdcDirectoryTree, ui::nc::kSelChange, [this](ui::Notification&) { OnSelChanged(); });
    BindNotify(kIdcNewFolder, ui::nc::kClicked, [this](ui::Notification&) { OnNewFolder(); });
}

// Valid only while the dialog's window exists, because the control is looked up there each time.
ui::TreeView& CSelectDirectoryDlg::Tree() const {
    return *GetDlgItemAs<ui::TreeView>(kIdcDirectoryTree);
}

bool CSelectDirectoryDlg::OnInitDialog() {
    // One root: the file system's.
    ui::TreeItem root = Tree().InsertItem("/", ui::kTreeRoot, ui::kTreeLast, kFolderUnlisted);
    // Without a child the root would offer nothing to expand, and OnItemExpanding would never get
    // to list it.
    Tree().InsertItem(kPlaceholder, root);
    return true;
}

void CSelectDirectoryDlg::AddFolderItem(ui::TreeItem parent, const std::string& name) {
    ui::TreeItem item = Tree().InsertItem(name, parent, ui::kTreeLast, kFolderUnlisted);
    Tree().InsertItem(kPlaceholder, item);
}

// Builds the path from the item up to the root. For "data" below "srv" below "/", it goes from
// "data" to "srv/data" to "/srv/data"; the root already ends in a slash and gets no second one.
std::string CSelectDirectoryDlg::ItemPath(ui::TreeItem item) const {
    std::string path = Tree().GetItemText(item);
    for (ui::TreeItem parent = Tree().GetParentItem(item); parent;
         parent = Tree().GetParentItem(parent)) {
        std::string text = Tree().GetItemText(parent);
        if (text.empty() || text.back() != '/') text += '/';
        path = text + path;
    }
    return path;
}

void CSelectDirectoryDlg::ListFolder(ui::TreeItem item) {
    ui::TreeView& tree = Tree();
    // Marked before the folder is read, so a folder that cannot be read is not tried again on
    // every expansion. OnNewFolder calls this method directly and so lists again whatever the mark
    // says.
    tree.SetItemData(item, kFolderListed);
    while (ui::TreeItem child = tree.GetChildItem(item)) tree.DeleteItem(child);
    std::string path = ItemPath(item);
    if (path.back() != '/') path += '/';
    auto folders = sys::FindFolders(path + "*");
    if (!folders) return;  // no access: the branch stays empty and is not listed again
    std::vector<std::string> names;
    for (const auto& folder : *folders)
        if (!folder.name.empty() && folder.name[0] != '.') names.push_back(folder.name);
    // Compares character codes, so in plain ASCII names capitals come before small letters: "Zeta"
    // stands before "alpha".
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) AddFolderItem(item, name);
}

void CSelectDirectoryDlg::OnItemExpanding(ui::Notification& n) {
    auto item = static_cast<ui::TreeItem>(n.item);
    // Only the first expansion reads the disk; later ones show the items already there.
    if (item && Tree().GetItemData(item) == kFolderUnlisted) ListFolder(item);
}

void CSelectDirectoryDlg::OnSelChanged() {
    ui::TreeItem item = Tree().GetSelectedItem();
    if (!item) return;
    // OK and New Folder both work on the path shown for the selection, so they are enabled once
    // there is one.
    if (Window* ok = GetDlgItem(ui::kIdOk)) ok->EnableWindow(true);
    if (Window* create = GetDlgItem(kIdcNewFolder)) create->EnableWindow(true);
    std::string path = ItemPath(item);
    // Drops a closing slash but keeps the root's own "/", whose length is 1.
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    SetDlgItemText(kIdcSelectedPath, path);
}

void CSelectDirectoryDlg::OnNewFolder() {
    CCreateFolderDlg create;
    // The parent is the path that OnSelChanged put into the field, so it matches the selected item
    // used below.
    create.parent_folder = GetDlgItemText(kIdcSelectedPath);
    if (create.DoModal(this) != ui::kIdOk) return;
    ui::TreeItem item = Tree().GetSelectedItem();
    if (!item) return;
    // Reads the selected folder afresh so that the new one appears in its sorted place. This
    // replaces all items below it, and branches opened there start out unlisted again.
    ListFolder(item);
    Tree().Expand(item, true);
}

void CSelectDirectoryDlg::OnOK() {
    selected_path = GetDlgItemText(kIdcSelectedPath);
    EndDialog(ui::kIdOk);
}

// ---- Create New Folder ----

CCreateFolderDlg::CCreateFolderDlg() : Dialog(ShellTemplate(kIddCreateFolder)) {}

bool CCreateFolderDlg::OnInitDialog() {
    // OnOK joins this and the new name without a separator, so the closing slash added here is
    // needed. An empty parent becomes the root.
    if (parent_folder.empty() || parent_folder.back() != '/') parent_folder += '/';
    SetDlgItemText(kIdcFolderLabel, "Create new folder in " + parent_folder);
    SetDlgItemText(kIdcNewFolderName, new_folder_name);
    return true;
}

void CCreateFolderDlg::OnOK() {
    new_folder_name = GetDlgItemText(kIdcNewFolderName);
    sys::Status made = sys::CreateFolder(parent_folder + new_folder_name);
    if (!made) {
        // A code of 0 means there is no system error number to translate, and the status's own
        // reason is shown instead.
        int code = made.error().code;
        ui::MessageBox(this,
                       "The system returned the following error while attempting to create the "
                       "new directory:\r\n\r\n" +
                           std::string(code ? std::strerror(code) : made.error().reason.c_str()),
                       "Make Directory Failed", ui::mb::kIconWarning);
        // The dialog stays open after a failure, so the operator can correct the name and try
        // again.
        return;
    }
    EndDialog(ui::kIdOk);
}

// ---- Directory Not Found ----

CDirNotFoundDlg::CDirNotFoundDlg(int dialogId) : Dialog(ShellTemplate(dialogId)) {}

bool CDirNotFoundDlg::OnInitDialog() {
    // The two derived dialogs share this class and differ by template alone; the template's id
    // also picks the text.
    if (template_.id == kIddBaseDirNotFound)
        SetDlgItemText(kIdcExplanation, "The configured Veltrane base directory '" + directory +
                                            "' was not found.  What action would you like to take?");
    else
        SetDlgItemText(kIdcExplanation,
                       "The configured Veltrane directory '" + directory +
                           "' does not contain the necessary base directory structure.  What "
                           "action would you like to take?");
    // The caller can preset the choice: 0 ticks create, 1 ticks change, and any other value ticks
    // neither.
    CheckDlgButton(kIdcCreateChoice, choice == 0 ? 1 : 0);
    CheckDlgButton(kIdcChangeChoice, choice == 1 ? 1 : 0);
    return true;
}

void CDirNotFoundDlg::OnOK() {
    // The result is -1 when neither button is ticked, so callers must expect a third outcome after
    // OK.
    choice = IsDlgButtonChecked(kIdcCreateChoice) ? 0 : IsDlgButtonChecked(kIdcChangeChoice) ? 1 : -1;
    EndDialog(ui::kIdOk);
}

CBaseDirNotFoundDlg::CBaseDirNotFoundDlg() : CDirNotFoundDlg(kIddBaseDirNotFound) {}
CConfigDirNotFoundDlg::CConfigDirNotFoundDlg() : CDirNotFoundDlg(kIddConfigDirNotFound) {}

// ---- Quick references ----

CQuickRefNameDlg::CQuickRefNameDlg() : Dialog(ShellTemplate(kIddQuickRefName)) {}

void CQuickRefNameDlg::OnOK() {
    // An empty name is passed on as it is; CMainFrame::OnAddCurrentPage adds nothing for it.
    name = GetDlgItemText(kIdcQuickRefName);
    EndDialog(ui::kIdOk);
}

CEditQuickRefPagesDlg::CEditQuickRefPagesDlg() : Dialog(ShellTemplate(kIddEditQuickRefs)) {
    BindNotify(kIdcQuickRefRemove, ui::nc::kClicked,
               [this](ui::Notification&) { grid_.DeleteSelectedRows(); });
    BindNotify(kIdcMoveUp, ui::nc::kClicked, [this](ui::Notification&) { OnMoveUp(); });
    BindNotify(kIdcMoveDown, ui::nc::kClicked, [this](ui::Notification&) { OnMoveDown(); });
    // The handler keeps only the pointer to the text, which is fine for string literals, as they
    // last for the whole program.
    auto tip = [](const char* text) {
        return [text](ui::Notification& n) {
            if (n.text) *n.text = text;
            n.handled = true;
        };
    };
    BindNotify(kIdcMoveUp, ui::nc::kNeedText, tip("Shift selected items up"));
    BindNotify(kIdcMoveDown, ui::nc::kNeedText, tip("Shift selected items down"));
}

bool CEditQuickRefPagesDlg::OnInitDialog() {
    // The console's own arrow pictures, the same on every desktop (a themed
    // icon is missing where no icon theme is installed).
    FaceMoveButtons(*this, kIdcMoveUp, kIdcMoveDown);
    EnableToolTips(true);
    // Ties the grid member to the dialog's control before the calls below set it up.
    DDX_GridControl(*this, kIdcQuickRefGrid, grid_);
    grid_.SetRowCount(1);
    grid_.SetColumnCount(1);
    grid_.SetFixedRowCount(1);
    grid_.SetFixedColumnCount(0);
    GridItem header;
    header.row = 0;
    header.col = 0;
    header.mask = gvif::kText | gvif::kFormat;
    header.format = ui::dt::kWordBreak;
    header.text = "Page Description";
    grid_.SetItem(header);
    grid_.SetColumnWidth(0, 270);
    grid_.SetModified(false);
    // Rows are made directly, so an entry with an empty name keeps the
    // entries after it (appending refuses a row after an empty one).
    grid_.SetRowCount(1 + static_cast<int>(entries.size()));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Row 0 is the header, so entries[0] goes into row 1.
        int row = 1 + static_cast<int>(i);
        grid_.SetItemText(row, 0, entries[i].name);
        // The page number travels with its row as item data, so moving or removing rows never
        // parts a name from its page.
        grid_.SetItemData(row, 0, entries[i].page);
    }
    // From here on the grid holds the list, and OnOK fills entries from it again. After Cancel
    // entries is empty, so the caller may use it only after OK.
    entries.clear();
    return true;
}

void CEditQuickRefPagesDlg::SwapRows(int a, int b) {
    // The focus stays where SetFocusCell puts it; every other state moves.
    auto moving = [this](int row) { return grid_.GetItemState(row, 0) & ~gvis::kFocused; };
    auto staying = [this](int row) { return grid_.GetItemState(row, 0) & gvis::kFocused; };
    // Row a's text, state and data are saved first because the next lines overwrite them with
    // those of row b.
    std::string text = grid_.GetItemText(a, 0);
    unsigned state = moving(a);
    std::intptr_t data = grid_.GetItemData(a, 0);
    grid_.SetItemText(a, 0, grid_.GetItemText(b, 0));
    grid_.SetItemState(a, 0, moving(b) | staying(a));
    grid_.SetItemData(a, 0, grid_.GetItemData(b, 0));
    grid_.SetItemText(b, 0, text);
    grid_.SetItemState(b, 0, state | staying(b));
    grid_.SetItemData(b, 0, data);
    grid_.RedrawCell(a, 0);
    grid_.RedrawCell(b, 0);
}

void CEditQuickRefPagesDlg::OnMoveUp() {
    const int first = grid_.GetFixedRowCount();
    const int rows = grid_.GetRowCount();
    // With the first row selected nothing moves at all, so a selected block does not get squeezed
    // against the top.
    if (rows <= first || (grid_.GetItemState(first, 0) & gvis::kSelected)) return;
    CellId focus = grid_.GetFocusCell();
    // Going downwards keeps the selected rows in order. With B and C selected in A, B, C, the
    // first swap gives B, A, C and the second B, C, A. SwapRows carries the selection along, so
    // the same rows can be moved again.
    for (int r = first + 1; r < rows; ++r)
        if (grid_.GetItemState(r, 0) & gvis::kSelected) SwapRows(r, r - 1);
    // The position was read before the swaps; SwapRows leaves the focus mark in place, so it is
    // moved up one row here, but never into the header.
    if (focus.row > first) grid_.SetFocusCell(focus.row - 1, focus.col);
}

void CEditQuickRefPagesDlg::OnMoveDown() {
    const int first = grid_.GetFixedRowCount();
    const int rows = grid_.GetRowCount();
    // The mirror case of OnMoveUp: a selected last row blocks the whole move.
    if (rows <= first || (grid_.GetItemState(rows - 1, 0) & gvis::kSelected)) return;
    CellId focus = grid_.GetFocusCell();
    // Runs from the bottom up. With A and B selected in A, B, C, it gives A, C, B and then C, A,
    // B. Going downwards, a moved row would be met again at its new place and carried on to the
    // end.
    for (int r = rows - 2; r >= first; --r)
        if (grid_.GetItemState(r, 0) & gvis::kSelected) SwapRows(r, r + 1);
    if (focus.row >= first && focus.row < rows - 1) grid_.SetFocusCell(focus.row + 1, focus.col);
}

void CEditQuickRefPagesDlg::OnOK() {
    entries.clear();
    // Starts below the header and takes the rows in their present order, so removed rows are
    // simply missing from the result.
    for (int r = grid_.GetFixedRowCount(); r < grid_.GetRowCount(); ++r)
        entries.push_back({grid_.GetItemText(r, 0), static_cast<int>(grid_.GetItemData(r, 0))});
    EndDialog(ui::kIdOk);
}

}  // namespace veltrane::admin
