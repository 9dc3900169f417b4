// The layer's own file dialogs: a template of standard controls and the rules
// of the file name typed or chosen.
#include "platform/ui/file_dialog.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/sys/path.h"
#include "platform/ui/controls.h"
#include "platform/ui/message_box.h"

namespace veltrane::ui {
namespace {

namespace fs = std::filesystem;

// Opening and saving share one layout and differ only in the caption and the OK button's text. The
// handlers use the controls without a null check, so each id they look up must stay in this list.
DialogTemplate FileTemplate(bool open) {
    DialogTemplate t;
    t.caption = open ? "Open" : "Save As";
    t.size = Size{280, 170};
    t.controls = {
        {1091, ControlKind::Static, "Folder:", 0, DialogUnits{6, 6, 30, 10}},
        {FileDialog::kIdFolder, ControlKind::Static, "", cs::kNoPrefix,
         DialogUnits{38, 6, 236, 10}},
        {1090, ControlKind::Static, "File &name:", 0, DialogUnits{6, 20, 130, 10}},
        {FileDialog::kIdFileName, ControlKind::Edit, "", 0, DialogUnits{6, 30, 130, 13}},
        {FileDialog::kIdFiles, ControlKind::ListBox, "", cs::kBorder | cs::kVScroll,
         DialogUnits{6, 46, 130, 84}},
        {1092, ControlKind::Static, "&Folders:", 0, DialogUnits{144, 20, 130, 10}},
        {FileDialog::kIdFolders, ControlKind::ListBox, "", cs::kBorder | cs::kVScroll,
         DialogUnits{144, 30, 130, 100}},
        {1089, ControlKind::Static, "Files of &type:", 0, DialogUnits{6, 136, 130, 10}},
        {FileDialog::kIdFileType, ControlKind::ComboBox, "", 0, DialogUnits{6, 146, 130, 60}},
        {kIdOk, ControlKind::DefPushButton, open ? "&Open" : "&Save", 0,
         DialogUnits{170, 146, 50, 14}},
        {kIdCancel, ControlKind::PushButton, "Cancel", 0, DialogUnits{224, 146, 50, 14}}};
    return t;
}

// Patterns are separated by semicolons and one match is enough: "*.txt;*.log" takes a.log on the
// second round. Empty pieces are skipped, so an empty pattern list matches nothing.
bool MatchesAny(const std::string& patterns, const std::string& name) {
    size_t start = 0;
    while (start <= patterns.size()) {
        size_t end = patterns.find(';', start);
        if (end == std::string::npos) end = patterns.size();
        std::string one = patterns.substr(start, end - start);
        if (!one.empty() && sys::MatchesWildcard(one, name)) return true;
        start = end + 1;
    }
    return false;
}

bool IsFolder(const std::string& path) {
    // The error_code form does not throw; a path that cannot be examined counts as no folder.
    std::error_code ec;
    return fs::is_directory(path, ec);
}

bool PathExists(const std::string& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

// Wider than the file list, which holds regular files only: a device or pipe counts here too.
bool IsFile(const std::string& path) {
    return PathExists(path) && !IsFolder(path);
}

}  // namespace

// Labels and patterns alternate: "Text|*.txt||" splits into "Text", "*.txt" and an empty part,
// giving one filter. A last label without a pattern is dropped.
std::vector<FileFilter> ParseFileFilter(const std::string& filter) {
    std::vector<FileFilter> out;
    std::vector<std::string> parts;
    size_t start = 0;
    while (start < filter.size()) {
        size_t end = filter.find('|', start);
        if (end == std::string::npos) end = filter.size();
        parts.push_back(filter.substr(start, end - start));
        start = end + 1;
    }
    // The list ends at the first empty label ("||").
    for (size_t i = 0; i + 1 < parts.size() && !parts[i].empty(); i += 2)
        out.push_back({parts[i], parts[i + 1]});
    return out;
}

FileDialog::FileDialog(bool open, std::string defaultExt, std::string fileName, unsigned flags,
                       std::string filter)
    : Dialog(FileTemplate(open)),
      open_(open),
      defaultExt_(std::move(defaultExt)),
      fileName_(std::move(fileName)),
      flags_(flags),
      filters_(ParseFileFilter(filter)) {
    // Keeps filters_ from being empty, which FillFiles relies on when it indexes the list.
    if (filters_.empty()) filters_.push_back({"All Files (*.*)", "*.*"});
    std::error_code ec;
    folder_ = fs::current_path(ec).string();
}

void FileDialog::SetInitialFolder(std::string folder) {
    // The folder is not checked here; ShowFolder does that when the dialog opens. Call it before
    // showing, since it does not refresh the lists.
    if (!folder.empty()) folder_ = std::move(folder);
}

std::string FileDialog::GetFileName() const {
    // Take sets path_ only when a choice is accepted, so a refused name does not appear here.
    return std::string(sys::FileNameOf(path_));
}

bool FileDialog::OnInitDialog() {
    auto* types = GetDlgItemAs<ComboBox>(kIdFileType);
    for (const FileFilter& f : filters_) types->AddString(f.label);
    // A type must be selected before ShowFolder below, because the file list is filtered by it.
    types->SetCurSel(0);
    BindNotify(kIdFileType, nc::kSelChange, [this](Notification&) { FillFiles(); });
    BindNotify(kIdFiles, nc::kSelChange, [this](Notification&) {
        auto* files = GetDlgItemAs<ListBox>(kIdFiles);
        if (files->GetCurSel() >= 0)
            SetDlgItemText(kIdFileName, files->GetText(files->GetCurSel()));
    });
    // OnOK reads the name field, so this relies on the selection change above having copied the
    // chosen name there.
    BindNotify(kIdFiles, nc::kDoubleClick, [this](Notification&) { OnOK(); });
    BindNotify(kIdFolders, nc::kDoubleClick, [this](Notification&) {
        auto* folders = GetDlgItemAs<ListBox>(kIdFolders);
        int sel = folders->GetCurSel();
        if (sel < 0) return;
        std::string name = folders->GetText(sel);
        // The parent of "/home/a" is "/home"; other entries are names relative to the shown
        // folder.
        ShowFolder(name == ".." ? fs::path(folder_).parent_path().string()
                                : sys::JoinPath(folder_, name));
    });
    SetDlgItemText(kIdFileName, fileName_);
    ShowFolder(folder_);
    return true;
}

void FileDialog::ShowFolder(const std::string& folder) {
    // Anything but a folder leaves the current view as it was.
    if (!IsFolder(folder)) return;
    // The argument may be folder_ itself, as in OnInitDialog, so it must not be read after this
    // assignment. The cleaning works on the text only: "/home/a/../b/" becomes "/home/b/", and
    // links are not resolved.
    folder_ = fs::path(folder).lexically_normal().string();
    // With a trailing slash, the parent of "/home/b/" would be "/home/b" and ".." would lead
    // nowhere. The size test spares the root.
    if (folder_.size() > 1 && folder_.back() == '/') folder_.pop_back();
    SetDlgItemText(kIdFolder, folder_);
    auto* folders = GetDlgItemAs<ListBox>(kIdFolders);
    folders->ResetContent();
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder_, ec)) {
        std::error_code typeError;
        // Links are followed, so a link to a folder is listed as one.
        if (entry.is_directory(typeError)) names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end(), sys::LessNoCase);
    // Added after the sort so that it stays on top; the root has no parent to offer.
    if (folder_ != "/") folders->AddString("..");
    for (const std::string& n : names) folders->AddString(n);
    FillFiles();
}

void FileDialog::FillFiles() {
    auto* files = GetDlgItemAs<ListBox>(kIdFiles);
    files->ResetContent();
    int type = GetDlgItemAs<ComboBox>(kIdFileType)->GetCurSel();
    // Combo positions are indexes into filters_; no selection (-1) falls back to the first filter.
    const std::string& patterns = filters_[static_cast<size_t>(std::max(type, 0))].patterns;
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder_, ec)) {
        std::error_code typeError;
        std::string name = entry.path().filename().string();
        if (entry.is_regular_file(typeError) && MatchesAny(patterns, name)) names.push_back(name);
    }
    std::sort(names.begin(), names.end(), sys::LessNoCase);
    for (const std::string& n : names) files->AddString(n);
}

std::string FileDialog::PathFor(const std::string& text) const {
    // The text must not be empty, since front() needs a character; OnOK checks before both calls.
    return text.front() == '/' ? text : sys::JoinPath(folder_, text);
}

std::string FileDialog::WithDefaultExt(const std::string& path) const {
    // Any dot in the last part counts as an extension: with "txt", "notes" becomes "notes.txt",
    // while "a.b" and ".profile" stay. Dots in folder names do not matter.
    const std::string_view name = sys::FileNameOf(path);
    if (defaultExt_.empty() || name.empty() || name.find('.') != std::string_view::npos)
        return path;
    return path + "." + defaultExt_;
}

void FileDialog::ShowTypedFilter(const std::string& pattern) {
    auto* types = GetDlgItemAs<ComboBox>(kIdFileType);
    const FileFilter typed{pattern, pattern};
    // Label and pattern must both be equal, so typing "*.txt" adds an entry even beside "Text"
    // with "*.txt", but typing it again reuses that entry.
    auto it = std::find(filters_.begin(), filters_.end(), typed);
    if (it == filters_.end()) {
        filters_.push_back(typed);
        // Put at the end, as in filters_, so that positions in both keep matching.
        types->InsertString(-1, pattern);
        // push_back may move the elements, so the iterator is taken afresh.
        it = filters_.end() - 1;
    }
    types->SetCurSel(static_cast<int>(it - filters_.begin()));
}

// Tries the text in turn as an existing file, a folder to enter, a wildcard and at last a new
// name. Only Take ends the dialog; the other paths leave it open.
void FileDialog::OnOK() {
    const std::string given = GetDlgItemText(kIdFileName);
    if (given.empty()) return;
    // A name that names an existing file is that file, whatever it holds:
    // blanks at its ends, "\", "?" and "*" are all legal in a file name.
    if (const std::string path = WithDefaultExt(PathFor(given)); IsFile(path)) {
        Take(path);
        return;
    }
    std::string typed = given;
    // For blanks alone the search gives npos and everything is erased; the next line then erases
    // from npos + 1, which is 0, and is harmless.
    typed.erase(0, typed.find_first_not_of(' '));
    typed.erase(typed.find_last_not_of(' ') + 1);
    if (typed.empty()) return;
    // Lets "docs\a" mean "docs/a". It comes after the exact try above, where a backslash is still
    // part of the name.
    std::replace(typed.begin(), typed.end(), '\\', '/');
    std::string path = PathFor(typed);
    // Tested before the default extension is added, or "docs" would be taken as "docs.txt" instead
    // of being opened.
    if (IsFolder(path)) {
        ShowFolder(path);
        SetDlgItemText(kIdFileName, "");
        return;
    }
    const std::string folder = sys::FolderOf(path);
    // Only a name that names nothing and holds a wildcard lists the folder
    // by it; the type list shows it as the filter in force.
    if (sys::HasWildcard(sys::FileNameOf(path)) && IsFolder(folder) && !PathExists(path)) {
        ShowTypedFilter(std::string(sys::FileNameOf(path)));
        ShowFolder(folder);
        return;
    }
    // Left until now so that a pattern such as "rep*" is not turned into "rep*.txt".
    path = WithDefaultExt(path);
    if (!IsFolder(folder)) {
        MessageBox(this, folder + "\nPath does not exist.\nCheck the path and try again.",
                   Template().caption, mb::kOk | mb::kIconWarning);
        return;
    }
    Take(path);
}

void FileDialog::Take(const std::string& path) {
    const std::string name(sys::FileNameOf(path));
    bool exists = PathExists(path);
    // Without the flag, opening accepts a name that does not exist, and the caller must be ready
    // for that.
    if (open_ && (flags_ & ofn::kFileMustExist) && !exists) {
        MessageBox(this, name + "\nFile not found.\nCheck the file name and try again.",
                   Template().caption, mb::kOk | mb::kIconWarning);
        return;
    }
    // The question is asked only when the earlier tests hold; any answer but Yes keeps the dialog
    // open with the name still in its field.
    if (!open_ && (flags_ & ofn::kOverwritePrompt) && exists &&
        MessageBox(this, name + " already exists.\nDo you want to replace it?", Template().caption,
                   mb::kYesNo | mb::kIconWarning) != kIdYes) {
        return;
    }
    // Stored before the dialog ends, so the path is ready when DoModal returns kIdOk.
    path_ = path;
    EndDialog(kIdOk);
}

}  // namespace veltrane::ui
