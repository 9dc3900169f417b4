// The shell's own small dialogs: About, the base-directory dialogs (set,
// browse, new folder, directory not found) and the two quick-reference
// dialogs. Callers set the members, run DoModal and read the members back.
#pragma once

#include <string>
#include <vector>

#include "admin/grid/grid_window.h"
#include "admin/shell/quick_refs.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"

namespace veltrane::admin {

class CAboutDlg : public ui::Dialog {
  public:
    CAboutDlg();
};

class CSetBaseDirDlg : public ui::Dialog {
  public:
    CSetBaseDirDlg();
    std::string path;
    std::string starting_path;
    int edits_pending = 0;
    int ask_about_restart = 0;
    int restart_now = 0;

    bool OnInitDialog() override;
    void OnOK() override;

  private:
    void OnBrowse();
};

class CSelectDirectoryDlg : public ui::Dialog {
  public:
    CSelectDirectoryDlg();
    std::string selected_path;  // without a trailing separator; the root reads as "/"

    bool OnInitDialog() override;
    void OnOK() override;
    // The folder path of a tree item.
    std::string ItemPath(ui::TreeItem item) const;

  private:
    ui::TreeView& Tree() const;
    void OnItemExpanding(ui::Notification& n);
    void OnSelChanged();
    void OnNewFolder();
    void ListFolder(ui::TreeItem item);
    void AddFolderItem(ui::TreeItem parent, const std::string& name);
};

class CCreateFolderDlg : public ui::Dialog {
  public:
    CCreateFolderDlg();
    std::string parent_folder;
    std::string new_folder_name;

    bool OnInitDialog() override;
    void OnOK() override;
};

// "Directory Not Found": the base directory (dialog 234) or its structure
// (dialog 290) is missing. choice: 0 create, 1 change, -1 none.
class CDirNotFoundDlg : public ui::Dialog {
  public:
    explicit CDirNotFoundDlg(int dialogId);
    std::string directory;
    int choice = -1;

    bool OnInitDialog() override;
    void OnOK() override;
};

class CBaseDirNotFoundDlg : public CDirNotFoundDlg {
  public:
    CBaseDirNotFoundDlg();
};

class CConfigDirNotFoundDlg : public CDirNotFoundDlg {
  public:
    CConfigDirNotFoundDlg();
};

class CQuickRefNameDlg : public ui::Dialog {
  public:
    CQuickRefNameDlg();
    std::string name;
    void OnOK() override;
};

class CEditQuickRefPagesDlg : public ui::Dialog {
  public:
    CEditQuickRefPagesDlg();
    // In: the entries in tree order; after OK: the entries as edited.
    std::vector<QuickRefEntry> entries;

    bool OnInitDialog() override;
    void OnOK() override;
    CVersaGridCtrl& Grid() { return grid_; }

  private:
    void OnMoveUp();
    void OnMoveDown();
    void SwapRows(int a, int b);

    CVersaGridCtrl grid_;
};

}  // namespace veltrane::admin
