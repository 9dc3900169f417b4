/*
 * Shows a modal dialog in which a folder is picked from a tree or typed into a field. The dialog
 * writes the current path straight into the FolderBrowser that opened it, on every selection and
 * every edit, and sets the accepted flag only after ConfirmBrowsedFolder agrees. Tree levels are
 * read from disk when they are first needed, either by expanding an item or by walking to the
 * start folder. Each tree item carries an index into a list of full paths, which ties the tree to
 * the file system.
 */
#include "wizards/shell/windows/folder_browser.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "wizards/shell/folder_paths.h"
#include "wizards/shell/windows/pages.h"

namespace veltrane::wizards {

namespace fs = std::filesystem;

namespace {

ui::DialogTemplate BrowseTemplate(const std::string& title, const std::string& prompt) {
    ui::DialogTemplate t;
    t.id = 14140;
    t.caption = title.empty() ? "Browse for Folder" : title;
    t.size = ui::Size{220, 232};
    t.controls = {
        {FolderBrowser::kIdPrompt, ui::ControlKind::Static, prompt, ui::cs::kNoPrefix,
         ui::DialogUnits{7, 7, 206, 16}},
        {FolderBrowser::kIdTypedPath, ui::ControlKind::Edit, "", ui::cs::kBorder,
         ui::DialogUnits{7, 26, 206, 12}},
        {FolderBrowser::kIdTree, ui::ControlKind::TreeView, "",
         ui::cs::kHasButtons | ui::cs::kHasLines | ui::cs::kBorder | ui::cs::kShowSelAlways,
         ui::DialogUnits{7, 42, 206, 156}},
        {FolderBrowser::kIdStatus, ui::ControlKind::Static, "", ui::cs::kHidden | ui::cs::kNoPrefix,
         ui::DialogUnits{7, 200, 206, 8}},
        {ui::kIdOk, ui::ControlKind::DefPushButton, "OK", 0, ui::DialogUnits{107, 211, 50, 14}},
        {ui::kIdCancel, ui::ControlKind::PushButton, "Cancel", 0,
         ui::DialogUnits{163, 211, 50, 14}},
    };
    return t;
}

// The sub-folders of a folder that a user browses (no hidden ones), by name.
std::vector<std::string> SubFolders(const std::string& folder) {
    // A folder that can't be read gives an empty list, and one that fails midway gives the names
    // found so far; neither is reported.
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.') continue;
        // Kept apart from `ec`, which the loop condition tests: a failed type check drops this one
        // entry instead of ending the listing.
        std::error_code typeError;
        if (it->is_directory(typeError)) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// Holds a reference to its FolderBrowser, which must outlive it. `paths_` only grows while the
// dialog lives, so the indexes stored in the tree items stay valid.
class BrowseDialog : public ui::Dialog {
  public:
    explicit BrowseDialog(FolderBrowser& browser)
        : ui::Dialog(BrowseTemplate(browser.title_, browser.prompt_)), browser_(browser) {
        BindNotify(FolderBrowser::kIdTree, ui::nc::kItemExpanding,
                   [this](ui::Notification& n) { Fill(static_cast<ui::TreeItem>(n.item)); });
        BindNotify(FolderBrowser::kIdTree, ui::nc::kSelChange,
                   [this](ui::Notification&) { SelectionChanged(); });
        BindNotify(FolderBrowser::kIdTypedPath, ui::nc::kChange, [this](ui::Notification&) {
            browser_.path_ = GetDlgItemText(FolderBrowser::kIdTypedPath);
            if (ui::Window* ok = GetDlgItem(ui::kIdOk)) ok->EnableWindow(!browser_.path_.empty());
        });
    }

    bool OnInitDialog() override {
        ui::Dialog::OnInitDialog();
        tree_ = GetDlgItemAs<ui::TreeView>(FolderBrowser::kIdTree);
        // The root takes index 0, the item data passed to InsertItem on the next line. It is
        // marked as having children without a listing, so that it can be expanded.
        paths_.push_back("/");
        ui::TreeItem root = tree_->InsertItem("/", ui::kTreeRoot, ui::kTreeLast, 0);
        tree_->SetItemHasChildren(root, true);
        std::string start = browser_.start_;
        if (start.empty()) {
            std::error_code ec;
            start = fs::current_path(ec).string();
        }
        SelectPath(start);
        // SelectPath returns early for a path that isn't absolute, leaving the selection and OK
        // untouched, so the button's state is set here too.
        if (ui::Window* ok = GetDlgItem(ui::kIdOk))
            ok->EnableWindow(!GetDlgItemText(FolderBrowser::kIdTypedPath).empty());
        GotoDlgCtrl(FolderBrowser::kIdTypedPath);
        return false;
    }

    // Reads the field again and leaves the dialog open unless the folder is confirmed, so a
    // refused path can be corrected in place.
    void OnOK() override {
        browser_.path_ = GetDlgItemText(FolderBrowser::kIdTypedPath);
        MessageBoxPrompter prompter(this);
        if (ConfirmBrowsedFolder(browser_.path_, prompter,
                                 ui::Application::Instance()->GetAppTitle()) != kPathOk) {
            GotoDlgCtrl(FolderBrowser::kIdTypedPath);
            return;
        }
        browser_.accepted_ = true;
        EndDialog(ui::kIdOk);
    }

  private:
    void Fill(ui::TreeItem item) {
        // Children already present mean the level was read before; without this test a second
        // expansion would add each folder twice.
        if (tree_->GetChildItem(item)) return;
        // A copy, not a reference: the push_back in the loop can reallocate `paths_` and would
        // leave a reference dangling.
        const std::string folder = paths_[static_cast<std::size_t>(tree_->GetItemData(item))];
        for (const std::string& name : SubFolders(folder)) {
            // The root needs its own case, or its children would become "//srv", which
            // CreateDirectoryPath refuses as a network path.
            paths_.push_back(folder == "/" ? "/" + name : folder + "/" + name);
            ui::TreeItem child = tree_->InsertItem(name, item, ui::kTreeLast,
                                                   static_cast<std::intptr_t>(paths_.size() - 1));
            // Looks one level ahead to decide whether the child is shown as expandable, at the
            // cost of one more listing per child.
            tree_->SetItemHasChildren(child, !SubFolders(paths_.back()).empty());
        }
    }

    // Opens the tree down to the deepest existing folder of path and selects it.
    void SelectPath(const std::string& path) {
        // Each step fills a level before searching it. For "/srv/.cache/x" the walk ends at
        // "/srv", since SubFolders leaves out hidden names, and "/srv" is selected.
        ui::TreeItem item = tree_->GetRootItem();
        fs::path wanted = fs::path(path).lexically_normal();
        if (!wanted.is_absolute()) return;
        for (const fs::path& part : wanted.relative_path()) {
            if (part.empty()) continue;
            Fill(item);
            tree_->Expand(item, true);
            ui::TreeItem found = 0;
            for (ui::TreeItem c = tree_->GetChildItem(item); c; c = tree_->GetNextSiblingItem(c))
                if (tree_->GetItemText(c) == part.string()) found = c;
            if (!found) break;
            item = found;
        }
        tree_->SelectItem(item);
        tree_->EnsureVisible(item);
        SelectionChanged();
    }

    // Replaces whatever was typed with the selected item's path. Without a selection the path is
    // empty and OK is disabled.
    void SelectionChanged() {
        ui::TreeItem item = tree_->GetSelectedItem();
        std::string path;
        if (item) path = paths_[static_cast<std::size_t>(tree_->GetItemData(item))];
        if (ui::Window* ok = GetDlgItem(ui::kIdOk)) ok->EnableWindow(!path.empty());
        SetDlgItemText(FolderBrowser::kIdStatus, path);
        SetDlgItemText(FolderBrowser::kIdTypedPath, path);
        browser_.path_ = path;
    }

    FolderBrowser& browser_;
    ui::TreeView* tree_ = nullptr;
    std::vector<std::string> paths_;
};

FolderBrowser::FolderBrowser(std::string title, std::string prompt, std::string startFolder,
                             ui::Window* owner)
    : title_(std::move(title)),
      prompt_(std::move(prompt)),
      start_(std::move(startFolder)),
      owner_(owner) {}

int FolderBrowser::BrowseForFolder() {
    // Cleared on every call, so an earlier acceptance can't make a later Cancel return 1. After a
    // Cancel `path_` may still hold the last folder selected or typed; only the return value tells
    // whether it was accepted.
    accepted_ = false;
    BrowseDialog dialog(*this);
    dialog.DoModal(owner_);
    return accepted_ ? 1 : -1;
}

}  // namespace veltrane::wizards
