// File-open and save-file dialogs of the layer's own (not the desktop's), so
// a test drives them by control id: a folder list, a file list filtered by
// the chosen type, the file-name field and OK/Cancel. Filters are written as
// "Text Files (*.txt)|*.txt|All Files (*.*)|*.*||".
#pragma once

#include <string>
#include <vector>

#include "platform/ui/dialog.h"

namespace veltrane::ui {

namespace ofn {
constexpr unsigned kOverwritePrompt = 0x2;
constexpr unsigned kHideReadOnly = 0x4;
constexpr unsigned kPathMustExist = 0x800;
constexpr unsigned kFileMustExist = 0x1000;
}  // namespace ofn

// One entry of a filter: what the type list shows and its patterns (";"-separated).
struct FileFilter {
    std::string label;
    std::string patterns;
    friend bool operator==(const FileFilter&, const FileFilter&) = default;
};
std::vector<FileFilter> ParseFileFilter(const std::string& filter);

class FileDialog : public Dialog {
  public:
    static constexpr int kIdFileName = 1152;
    static constexpr int kIdFiles = 1120;
    static constexpr int kIdFolders = 1121;
    static constexpr int kIdFileType = 1136;
    static constexpr int kIdFolder = 1088;

    // open: a file-open dialog, else a save-file dialog. defaultExt is added
    // to a name typed without one; fileName is the name proposed.
    FileDialog(bool open, std::string defaultExt = {}, std::string fileName = {},
               unsigned flags = ofn::kHideReadOnly | ofn::kOverwritePrompt,
               std::string filter = {});
    // The folder shown first (the current folder when none is given).
    void SetInitialFolder(std::string folder);
    std::string GetPathName() const { return path_; }
    std::string GetFileName() const;

    bool OnInitDialog() override;
    void OnOK() override;

  private:
    void ShowFolder(const std::string& folder);
    void FillFiles();
    // A text of the name field as a path in the folder shown.
    std::string PathFor(const std::string& text) const;
    std::string WithDefaultExt(const std::string& path) const;
    // A pattern typed into the name field becomes an entry of the type
    // list (once), chosen there.
    void ShowTypedFilter(const std::string& pattern);
    // Ends the dialog with path, after the checks its flags ask for.
    void Take(const std::string& path);
    bool open_;
    std::string defaultExt_;
    std::string fileName_;
    unsigned flags_;
    std::vector<FileFilter> filters_;  // the type list, typed patterns at its end
    std::string folder_;
    std::string path_;
};

}  // namespace veltrane::ui
