/*
 * Lets an administrator pick, create, rename, delete and edit the message files in the resource
 * folder of a base directory. BindResourceButtons ties two buttons of an owner dialog to
 * BrowseResourceFile and EditResourceFile, and both work through the owner's file field: browsing
 * puts a file name into it, editing reads the name from it. The selection dialog acts on the disk
 * first and changes its list only once the disk call has succeeded. The editor dialog only turns a
 * text into fields and back, while EditResourceFile does the reading and writing around it.
 */
#include "admin/dialogs/resource_files.h"

#include <algorithm>
#include <cerrno>

#include "admin/dialogs/enter_data.h"
#include "platform/sys/file.h"
#include "platform/sys/path.h"
#include "platform/ui/controls.h"
#include "platform/ui/message_box.h"

namespace veltrane::admin {

using namespace resource_files;
using ui::ControlKind;
using ui::DialogUnits;

namespace {
// One separator or colon anywhere is enough. Renaming and creating refuse such a name because they
// join it to the folder; EditResourceFile refuses it only when its caller sets rejectPath.
bool HoldsPath(const std::string& name) {
    return name.find_first_of("/\\:") != std::string::npos;
}
// The size test is strict, so a name that is nothing but the ending does not match: "a.rsc" ends
// with ".rsc", but ".rsc" alone does not. Stripped therefore never cuts a name down to nothing.
// The comparison is case-sensitive.
bool EndsWith(const std::string& s, const std::string& end) {
    return s.size() > end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// Delete and OK start disabled because no row is selected yet; FollowSelection enables them later.
// The kEditLabels style is what lets a row be renamed in place, which reaches OnNotify as
// kEndLabelEdit.
ui::DialogTemplate SelectTemplate() {
    ui::DialogTemplate t;
    t.id = 288;
    t.caption = "Select File";
    ui::ControlTemplate list{kListId, ControlKind::ListView, "",
                             ui::cs::kSingleSel | ui::cs::kEditLabels | ui::cs::kShowSelAlways |
                                 ui::cs::kBorder};
    list.hint.size = {180, 110};
    t.controls = {
        list,
        {kNewFileId, ControlKind::PushButton, "&New File"},
        {kDeleteFileId, ControlKind::PushButton, "&Delete File", ui::cs::kDisabled},
        {ui::kIdOk, ControlKind::DefPushButton, "&OK", ui::cs::kDisabled},
        {ui::kIdCancel, ControlKind::PushButton, "&Cancel"},
    };
    return t;
}
}  // namespace

std::string ResourceFolder(const std::string& baseDirectory) {
    return sys::JoinPath(baseDirectory, "resource");
}

CSelectFileDlg::CSelectFileDlg(std::string folderPath)
    : Dialog(SelectTemplate()), folder(std::move(folderPath)) {}

// Walks past each row that does not sort after the new name, so a name equal but for case lands
// behind the existing one. With rows "a" and "c", "b" goes in at index 1; in an empty list the
// index is 0.
int CSelectFileDlg::InsertSorted(const std::string& name) {
    auto* list = GetDlgItemAs<ui::ListView>(kListId);
    int at = 0;
    while (at < list->GetItemCount() && !sys::LessNoCase(name, list->GetItemText(at, 0))) ++at;
    return list->InsertItem(at, name);
}

// Lets the user type a name with or without the extension: "hello.rsc" and "hello" both give
// "hello". In extension mode 1 the callers append the extension again to get the file name, so it
// must not stay on here, or it would be doubled.
std::string CSelectFileDlg::Stripped(const std::string& typed) const {
    if (extensionMode == 1 && EndsWith(typed, extension))
        return typed.substr(0, typed.size() - extension.size());
    return typed;
}

bool CSelectFileDlg::OnInitDialog() {
    auto* list = GetDlgItemAs<ui::ListView>(kListId);
    list->InsertColumn(0, "Available Files", 250);
    (void)sys::CreateFolder(folder);  // an existing folder is fine
    // When the search fails the list just stays empty, and the dialog still opens so that a first
    // file can be created.
    if (auto found = sys::FindFiles(sys::JoinPath(folder, pattern))) {
        for (const auto& f : *found) {
            // The test for an empty name must come first, since the next one looks at the first
            // character. Names with a leading dot are not listed.
            if (f.name.empty() || f.name[0] == '.') continue;
            std::string name = f.name;
            if (showExtension == 0) {
                // Only the last dot counts, so "welcome.en.rsc" is listed as "welcome.en". Rename,
                // delete and OK add the extension back to the row text, which works only while
                // hiding the extension and extensionMode 1 go together, as the defaults have it.
                auto dot = name.rfind('.');
                if (dot != std::string::npos) name.erase(dot);
            }
            InsertSorted(name);
        }
    }
    BindNotify(kNewFileId, ui::nc::kClicked, [this](ui::Notification&) { OnNewFile(); });
    BindNotify(kDeleteFileId, ui::nc::kClicked, [this](ui::Notification&) { OnDeleteFile(); });
    return true;
}

// Both buttons act on a single file, so they need exactly one selected row. This has to run after
// anything that can change the selection, including the removal of a row.
void CSelectFileDlg::FollowSelection() {
    bool one = GetDlgItemAs<ui::ListView>(kListId)->GetSelectedItems().size() == 1;
    GetDlgItem(ui::kIdOk)->EnableWindow(one);
    GetDlgItem(kDeleteFileId)->EnableWindow(one);
}

// Label edits and double clicks are dealt with here and return early; the rest goes on to the base
// class at the end. An edit that is refused returns without setting handled and leaves the rows as
// they were.
void CSelectFileDlg::OnNotify(ui::Notification& n) {
    if (n.id == kListId) {
        auto* list = GetDlgItemAs<ui::ListView>(kListId);
        if (n.code == ui::nc::kEndLabelEdit && n.text) {
            if (n.text->empty()) return;
            if (HoldsPath(*n.text)) {
                ui::MessageBox(this, kBadName, {}, ui::mb::kOk | ui::mb::kIconWarning);
                return;
            }
            // Without this, typing "b.rsc" over the row "b" would count as a new name and end up
            // as "b.rsc.rsc".
            std::string shown = Stripped(*n.text);
            // The item still holds the name of the file it stands for.
            std::string oldName = list->GetItemText(static_cast<int>(n.item), 0);
            if (shown == oldName) return;
            std::string ext = extensionMode == 1 ? extension : "";
            // Never onto another file, in any letter case; a change of case
            // alone renames the file itself.
            sys::Status renamed = sys::RenameWithoutReplacing(sys::JoinPath(folder, oldName + ext),
                                                              sys::JoinPath(folder, shown + ext));
            if (renamed) {
                // The list stays in name order at once: the names move to
                // their places (the edited item takes the one its place now
                // holds), and the renamed file keeps the selection.
                std::vector<std::string> names;
                // The row being edited still shows the old name, so the new one is put in its
                // place by hand before sorting.
                for (int i = 0; i < list->GetItemCount(); ++i)
                    names.push_back(i == n.item ? shown : list->GetItemText(i, 0));
                std::stable_sort(names.begin(), names.end(), [](const auto& a, const auto& b) {
                    return sys::LessNoCase(a, b);
                });
                // Example: rows "a", "c", "e", and row 0 is renamed to "d". The sorted names are
                // "c", "d", "e", so at is 1: row 1 gets "d" and the selection, row 2 keeps "e",
                // and row 0 gets "c" through the notification's text.
                const int at =
                    static_cast<int>(std::find(names.begin(), names.end(), shown) - names.begin());
                for (int i = 0; i < list->GetItemCount(); ++i) {
                    // The edited row is left out because its text is handed back through n.text
                    // below, together with the handled flag.
                    if (i != n.item) list->SetItemText(i, 0, names[static_cast<std::size_t>(i)]);
                    list->SetItemSelected(i, i == at);
                }
                list->SetFocusedItem(at);
                list->EnsureVisible(at);
                *n.text = names[static_cast<std::size_t>(n.item)];
                n.handled = true;
                return;
            }
            ui::MessageBox(this,
                           renamed.error().code == EEXIST
                               ? "A resource file named \"" + shown +
                                     "\" exists already: the file keeps its name."
                               : "The resource file could not be renamed (" +
                                     renamed.error().reason + "): it keeps its name.",
                           {}, ui::mb::kOk | ui::mb::kIconWarning);
            return;
        }
        // A double click can also land where no row is selected; without the count it would close
        // the dialog with OK while the OK button is disabled.
        if (n.code == ui::nc::kDoubleClick && list->GetSelectedItems().size() == 1) {
            OnOK();
            return;
        }
        // No return here: the base class still sees selection changes and clicks after the buttons
        // have been updated.
        if (n.code == ui::nc::kSelChange || n.code == ui::nc::kClick) FollowSelection();
    }
    Dialog::OnNotify(n);
}

void CSelectFileDlg::OnNewFile() {
    CEnterDataDlg dlg;
    dlg.SetupFields(SingleFieldSetup("Add Resource File", "Create &another file", "&File name"));
    // The callback handles one typed name, and each early return gives up that name only. It works
    // on this dialog's list and folder, so a new file shows up while the entry dialog is still in
    // use.
    RunEnterDataLoop(dlg, this, [this](const CEnterDataDlg& d) {
        const std::string& typed = d.values[0];
        if (typed.empty()) return;
        if (HoldsPath(typed)) {
            ui::MessageBox(this, kBadName, {}, ui::mb::kOk | ui::mb::kIconWarning);
            return;
        }
        // Three forms of one name: for "hello" or "hello.rsc" typed, shown is "hello" for the row,
        // fileName is "hello.rsc" for the disk, and compare is "hello", cut the same way as the
        // rows filled in OnInitDialog so that the two can be matched.
        std::string shown = Stripped(typed);
        std::string fileName = extensionMode == 1 ? shown + extension : typed;
        std::string compare = fileName;
        if (showExtension == 0) {
            auto dot = compare.rfind('.');
            if (dot != std::string::npos) compare.erase(dot);
        }
        auto* list = GetDlgItemAs<ui::ListView>(kListId);
        // A name already listed in any letter case ends the attempt before the disk is touched.
        for (int i = list->GetItemCount() - 1; i >= 0; --i)
            if (sys::EqualsNoCase(list->GetItemText(i, 0), compare)) return;
        // Exclusive: a file of that name in any case is never truncated.
        auto fd = sys::CreateFileExclusive(sys::JoinPath(folder, fileName), O_WRONLY);
        if (!fd) return;
        // The row is added as soon as the file exists, before its starting text is written,
        // because from here on the file can be renamed or deleted through the list.
        InsertSorted(shown);
        if (sys::WriteAll(fd->get(), kNewFileText)) (void)fd->Close();
    });
}

void CSelectFileDlg::OnDeleteFile() {
    if (ui::MessageBox(this, "Are you sure you want to permanently remove the selected resource file?",
                       "Confirm Delete Action", ui::mb::kYesNo | ui::mb::kIconWarning) != ui::kIdYes)
        return;
    auto* list = GetDlgItemAs<ui::ListView>(kListId);
    auto selected = list->GetSelectedItems();
    if (selected.empty()) return;
    // The row shows the name without its extension, so it has to be put back to address the file
    // on disk.
    std::string name = list->GetItemText(selected[0], 0) + (extensionMode == 1 ? extension : "");
    if (sys::DeleteFile(sys::JoinPath(folder, name))) {
        // The row goes only when the file is gone. The selection goes with it, so the buttons are
        // brought up to date afterwards.
        list->DeleteItem(selected[0]);
        FollowSelection();
    }
}

// The result is the file name with its extension but without the folder; EditResourceFile joins
// the folder again when it opens the file. With nothing selected, result keeps the value it had
// before.
void CSelectFileDlg::OnOK() {
    auto* list = GetDlgItemAs<ui::ListView>(kListId);
    auto selected = list->GetSelectedItems();
    if (!selected.empty())
        result = list->GetItemText(selected[0], 0) + (extensionMode == 1 ? extension : "");
    EndDialog(ui::kIdOk);
}

// ---- editor

namespace {
// Laid out for plain mode: the body fills the space from 7 to 183 and lies over the hidden header
// controls. OnToggleHeader moves it down when the header is to be seen.
ui::DialogTemplate EditorTemplate() {
    ui::DialogTemplate t;
    t.id = 289;
    t.caption = "Edit Resource File";
    t.size = ui::Size{308, 213};
    // kWantReturn makes Enter start a new line in the field instead of pressing the default Save
    // button.
    const unsigned multi = ui::cs::kMultiLine | ui::cs::kWantReturn | ui::cs::kVScroll |
                           ui::cs::kHScroll | ui::cs::kBorder;
    t.controls = {
        {kHeaderLabelId, ControlKind::Static, "H&eader", ui::cs::kHidden, DialogUnits{7, 7, 60, 8}},
        {kHeaderId, ControlKind::Edit, "", multi | ui::cs::kHidden, DialogUnits{7, 17, 294, 52}},
        {kBodyLabelId, ControlKind::Static, "&Body", ui::cs::kHidden, DialogUnits{7, 74, 60, 8}},
        {kBodyId, ControlKind::Edit, "", multi, DialogUnits{7, 7, 294, 176}},
        {kToggleHeaderId, ControlKind::PushButton, "&Show &Header", ui::cs::kHidden,
         DialogUnits{7, 191, 70, 14}},
        {ui::kIdOk, ControlKind::DefPushButton, "&Save", 0, DialogUnits{195, 191, 50, 14}},
        {ui::kIdCancel, ControlKind::PushButton, "&Cancel", 0, DialogUnits{251, 191, 50, 14}},
    };
    return t;
}
}  // namespace

CEditResourceFileDlg::CEditResourceFileDlg() : Dialog(EditorTemplate()) {}

bool CEditResourceFileDlg::OnInitDialog() {
    SetDlgItemText(kBodyId, text);
    SetDlgItemText(kHeaderId, header);
    if (splitMode) GetDlgItem(kToggleHeaderId)->ShowWindow(ui::ShowCommand::Show);
    headerShown_ = 0;
    // The body's place as laid out is the one for a hidden header. For a shown header its top
    // moves below the body label, by the same distance the header field keeps from its own label:
    // in template units 74 + (17 - 7) = 84.
    hiddenRect_ = GetDlgItem(kBodyId)->GetWindowRect();
    shownRect_ = hiddenRect_;
    shownRect_.top = GetDlgItem(kBodyLabelId)->GetWindowRect().top +
                     (GetDlgItem(kHeaderId)->GetWindowRect().top -
                      GetDlgItem(kHeaderLabelId)->GetWindowRect().top);
    if (splitMode) {
        // The first empty line ends the header, and the four characters of the separator go into
        // neither field. "A: 1\r\n\r\nHi" gives the header "A: 1" and the body "Hi"; later empty
        // lines stay in the body. Without an empty line the whole text stays in the body field.
        auto split = text.find("\r\n\r\n");
        if (split != std::string::npos) {
            SetDlgItemText(kHeaderId, text.substr(0, split));
            SetDlgItemText(kBodyId, text.substr(split + 4));
        }
        unsplit_ = split == std::string::npos;
    }
    // Read back from the controls rather than taken from text, because OnOK compares them with
    // what the controls return then. This must come after the fields have been filled.
    shownHeader_ = GetDlgItemText(kHeaderId);
    shownBody_ = GetDlgItemText(kBodyId);
    BindNotify(kToggleHeaderId, ui::nc::kClicked, [this](ui::Notification&) { OnToggleHeader(); });
    return true;
}

// Only place, visibility and the button caption change. The header field keeps its text while
// hidden, and OnOK reads it either way.
void CEditResourceFileDlg::OnToggleHeader() {
    headerShown_ = !headerShown_;
    GetDlgItem(kBodyId)->MoveWindow(headerShown_ ? shownRect_ : hiddenRect_);
    auto show = headerShown_ ? ui::ShowCommand::Show : ui::ShowCommand::Hide;
    for (int id : {kHeaderLabelId, kHeaderId, kBodyLabelId}) GetDlgItem(id)->ShowWindow(show);
    SetDlgItemText(kToggleHeaderId, headerShown_ ? "Hide &Header" : "Show &Header");
}

// In split mode the two fields are joined into one text again, with exactly one empty line between
// them; otherwise the body field is the whole text.
void CEditResourceFileDlg::OnOK() {
    if (splitMode) {
        std::string head = GetDlgItemText(kHeaderId);
        std::string body = GetDlgItemText(kBodyId);
        if (unsplit_ && head == shownHeader_ && body == shownBody_) {
            EndDialog(ui::kIdOk);
            return;
        }
        // The saved body ends with a line break; one is added only when it is not there yet.
        if (body.size() < 2 || body.compare(body.size() - 2, 2, "\r\n") != 0) body += "\r\n";
        // Line breaks at the end of the header would form the empty line too early, and the next
        // split would leave the surplus at the top of the body. So "A: 1\r\n" and "Hi" are saved
        // as "A: 1\r\n\r\nHi\r\n".
        while (head.size() >= 2 && head.compare(head.size() - 2, 2, "\r\n") == 0)
            head.resize(head.size() - 2);
        text = head + "\r\n\r\n" + body;
        header = head;
    } else {
        text = GetDlgItemText(kBodyId);
        header = GetDlgItemText(kHeaderId);
    }
    EndDialog(ui::kIdOk);
}

// ---- operations

void BindResourceButtons(ui::Dialog& owner, int fileId, int browseId, int editId,
                         const std::string& baseDirectory, bool splitHeader, bool rejectPath) {
    owner.GetDlgItemAs<ui::Button>(browseId)->SetStockImage(ui::StockImage::Open);
    owner.GetDlgItemAs<ui::Button>(editId)->SetStockImage(ui::StockImage::New);
    owner.EnableToolTips(true);
    // The handlers keep the ids and the base directory by value, so the caller's string may go
    // away, but they hold the owner by reference, so it must outlive them.
    owner.BindNotify(browseId, ui::nc::kClicked, [&owner, fileId, baseDirectory](ui::Notification&) {
        BrowseResourceFile(owner, fileId, baseDirectory);
    });
    owner.BindNotify(editId, ui::nc::kClicked,
                     [&owner, fileId, baseDirectory, splitHeader, rejectPath](ui::Notification&) {
                         EditResourceFile(owner, fileId, splitHeader, rejectPath, baseDirectory);
                     });
}

std::string ResourceButtonTip(int id, std::initializer_list<int> browseIds,
                              std::initializer_list<int> editIds) {
    // Browse ids are searched first, so an id in both lists gets the browse tip.
    for (int b : browseIds)
        if (b == id) return "Select / Create resource file";
    for (int e : editIds)
        if (e == id) return "Edit resource file";
    return {};
}

// Here and in EditResourceFile, editId is the owner's text field, the one BindResourceButtons
// calls fileId, and not the Edit button. On Cancel the field is left alone.
void BrowseResourceFile(ui::Dialog& owner, int editId, const std::string& baseDirectory) {
    CSelectFileDlg dlg(ResourceFolder(baseDirectory));
    if (dlg.DoModal(&owner) == ui::kIdOk) owner.SetDlgItemText(editId, dlg.result);
}

// Runs in stages, each of which can end it with the file untouched: check the name, have one
// chosen if the field is empty, read the file, show the editor, and write only a changed text.
void EditResourceFile(ui::Dialog& owner, int editId, bool splitHeader, bool rejectPath,
                      const std::string& baseDirectory) {
    std::string folder = ResourceFolder(baseDirectory);
    std::string name = owner.GetDlgItemText(editId);
    if (rejectPath && HoldsPath(name)) {
        ui::MessageBox(&owner,
                       "The file specified contains additional path information to a resource "
                       "file.  This utility can only be used to edit resource files within the "
                       "Veltrane resource folder.\r\n\r\nYou can either edit the specified file "
                       "directly with a text editor, or select a new file with the browse button.",
                       "Cannot Edit File", ui::mb::kOk);
        return;
    }
    if (name.empty()) {
        if (ui::MessageBox(&owner,
                           "No filename has been specified, would you like to create/select a "
                           "message resource file?",
                           "New File", ui::mb::kYesNo) != ui::kIdYes)
            return;
        BrowseResourceFile(owner, editId, baseDirectory);
        // The choice comes back only through the owner's field, so it is read again; it is still
        // empty when the selection was cancelled.
        name = owner.GetDlgItemText(editId);
        if (name.empty()) return;
    }
    std::string path = sys::JoinPath(folder, name);
    auto read = sys::ReadWholeFile(path);
    if (!read) {
        ui::MessageBox(&owner,
                       "Failed to open " + path +
                           ".  Please ensure you have rights to edit files in the Veltrane "
                           "resource directory.",
                       "Could Not Edit File", ui::mb::kOk | ui::mb::kIconWarning);
        return;
    }
    // A text cut at a NUL would lose the rest of the file when saved.
    if (read->find('\0') != std::string::npos) {
        ui::MessageBox(&owner,
                       "The file " + path +
                           " holds a NUL byte, so it is no text this editor can show. Please "
                           "edit it with another editor.",
                       "Cannot Edit File", ui::mb::kOk | ui::mb::kIconWarning);
        return;
    }
    CEditResourceFileDlg dlg;
    dlg.text = *read;
    dlg.splitMode = splitHeader ? 1 : 0;
    // The text as read is kept beside the dialog's copy, so a Save that changed nothing does not
    // open the file for writing.
    if (dlg.DoModal(&owner) != ui::kIdOk || dlg.text == *read) return;
    auto fd = sys::OpenFile(path, O_WRONLY | O_TRUNC);
    // The steps run in order and stop at the first failure. Close is checked as well, since some
    // write errors are reported only then.
    if (!fd || !sys::WriteAll(fd->get(), dlg.text) || !fd->Close()) {
        ui::MessageBox(&owner,
                       "Failed to write to " + path +
                           ".  Please ensure you have rights to edit files in the Veltrane "
                           "resource directory.",
                       "Could Not Edit File", ui::mb::kOk | ui::mb::kIconWarning);
    }
}

}  // namespace veltrane::admin
