// Resource files: the message texts under resource/ of the base directory
// that auto-responders and the Ravelin filter send. The Select File dialog
// lists, creates, renames and deletes them at once; the editor shows one,
// optionally with its header block apart, and writes it back only when the
// text was changed.
#pragma once

#include <initializer_list>
#include <string>

#include "platform/ui/dialog.h"

namespace veltrane::admin {

namespace resource_files {
constexpr int kListId = 1432;
constexpr int kNewFileId = 1433;
constexpr int kDeleteFileId = 1122;
constexpr int kHeaderLabelId = 1197;
constexpr int kHeaderId = 1453;
constexpr int kBodyLabelId = 1106;
constexpr int kBodyId = 1434;
constexpr int kToggleHeaderId = 1452;
// What "&New File" writes: the header block and an empty body.
inline constexpr const char* kNewFileText =
    "Content-Type: text/plain; charset=us-ascii\r\nContent-Transfer-Encoding: 7bit\r\n\r\n";
inline constexpr const char* kBadName =
    "A resource file name cannot hold \"/\", \"\\\" or \":\". Please enter a name alone.";
}  // namespace resource_files

// The folder of the resource files below a base directory.
std::string ResourceFolder(const std::string& baseDirectory);

class CSelectFileDlg : public ui::Dialog {
  public:
    explicit CSelectFileDlg(std::string folder);
    std::string folder;
    std::string pattern = "*.rsc";
    std::string extension = ".rsc";
    int showExtension = 0;
    int extensionMode = 1;
    std::string result;  // after OK

    bool OnInitDialog() override;
    void OnOK() override;
    void OnNotify(ui::Notification& n) override;

  private:
    void OnNewFile();
    void OnDeleteFile();
    void FollowSelection();
    int InsertSorted(const std::string& name);
    std::string Stripped(const std::string& typed) const;
};

class CEditResourceFileDlg : public ui::Dialog {
  public:
    CEditResourceFileDlg();
    std::string text;    // the whole file text, in and (after Save) out
    std::string header;  // split mode: the header field's text
    int splitMode = 0;

    bool OnInitDialog() override;
    void OnOK() override;

  private:
    void OnToggleHeader();
    int headerShown_ = 0;
    // Split mode on a text without an empty line: what the fields showed at
    // open. Both unchanged hand the text back as it came, so such a file is
    // not rewritten with an empty header in front.
    bool unsplit_ = false;
    std::string shownHeader_;
    std::string shownBody_;
    ui::Rect hiddenRect_;
    ui::Rect shownRect_;
};

// Makes browseId and editId the picture buttons of the owner's file field
// fileId: Browse chooses a resource file, Edit edits it (split header, no
// path refused, as the Ravelin dialogs use them).
void BindResourceButtons(ui::Dialog& owner, int fileId, int browseId, int editId,
                         const std::string& baseDirectory, bool splitHeader, bool rejectPath);
// The tip of a Browse or Edit button, or empty for another control.
std::string ResourceButtonTip(int id, std::initializer_list<int> browseIds,
                              std::initializer_list<int> editIds);

// Runs the Select File dialog; on OK its choice goes into the owner's edit.
void BrowseResourceFile(ui::Dialog& owner, int editId, const std::string& baseDirectory);
// Edits the file the owner's edit names (see the editor above).
void EditResourceFile(ui::Dialog& owner, int editId, bool splitHeader, bool rejectPath,
                      const std::string& baseDirectory);

}  // namespace veltrane::admin
