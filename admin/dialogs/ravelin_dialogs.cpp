// The Ravelin rule, type-set, attachment control, list and action dialogs.
#include "admin/dialogs/ravelin_dialogs.h"

#include <algorithm>
#include <cstdio>

#include "admin/dialogs/dialog_support.h"
#include "admin/dialogs/list_grid.h"
#include "admin/model/not_acted_on.h"
#include "admin/dialogs/resource_files.h"
#include "admin/grid/grid_window.h"
#include "admin/model/reader_support.h"
#include "platform/ui/controls.h"
#include "platform/ui/message_box.h"

namespace veltrane::admin {

// The list the refusal messages name, as Save && Apply names it.
constexpr const char* kTitle = "Ravelin Rules";

using namespace ravelin;
using ui::ControlKind;

namespace {

// Labels all get id 0, so they cannot be looked up or changed later by id.
ui::ControlTemplate Label(std::string text, int group = 0) {
    ui::ControlTemplate c{0, ControlKind::Static, std::move(text)};
    c.group = group;
    return c;
}
ui::ControlTemplate Control(int id, ControlKind kind, std::string text = {}, unsigned style = 0,
                            int group = 0) {
    ui::ControlTemplate c{id, kind, std::move(text), style};
    c.group = group;
    return c;
}
// The chars value is a layout hint for the width; no limit on the typed length is set here.
ui::ControlTemplate Field(int id, int chars, unsigned style = 0, int group = 0) {
    ui::ControlTemplate c{id, ControlKind::Edit, "", style | ui::cs::kBorder};
    c.group = group;
    c.hint.chars = chars;
    return c;
}
// Makes a custom placeholder; the dialog's grid member is attached to it by DDX_GridControl in
// OnInitDialog, and must not be filled before that.
ui::ControlTemplate Grid(int id, std::string title, ui::Size size, int group = 0) {
    ui::ControlTemplate c{id, ControlKind::Custom, std::move(title), ui::cs::kBorder};
    c.group = group;
    c.hint.size = size;
    return c;
}
// Call it after the rows, so that the buttons come last in the template.
void AddOkCancel(ui::DialogTemplate& t) {
    t.controls.push_back(Control(ui::kIdOk, ControlKind::DefPushButton, "&OK"));
    t.controls.push_back(Control(ui::kIdCancel, ControlKind::PushButton, "&Cancel"));
}
// Sets the id and the caption but no size, and the rows get no positions either. The layout
// follows from the order in which controls are added and from their hints, so moving a push_back
// moves the control on screen.
ui::DialogTemplate Form(int id, std::string caption) {
    ui::DialogTemplate t;
    t.id = id;
    t.caption = std::move(caption);
    return t;
}
// The position of an item is the number stored in the record, so the order of the texts is part of
// the data: a new choice may go at the end, but never in between.
void FillList(ui::Window& dlg, int id, std::initializer_list<const char*> items) {
    auto* list = dlg.GetDlgItemAs<ui::ComboBox>(id);
    for (const char* item : items) list->AddString(item);
}

// A control that stands on the line of the row before it, after its field
// (or its label).
ui::ControlTemplate Trailing(ui::ControlTemplate c) {
    c.hint.trails = true;
    return c;
}

// A field's own Edit and Browse buttons, after it on its line.
void ResourceButtons(ui::DialogTemplate& t, int editId, const char* edit, int browseId,
                     const char* browse) {
    t.controls.push_back(Trailing(Control(editId, ControlKind::PushButton, edit)));
    t.controls.push_back(Trailing(Control(browseId, ControlKind::PushButton, browse)));
}

// A row of the type-set and attachment control dialogs: its label, a leader
// of 56 dots and its "Configure" button on one line.
void LeaderRow(ui::DialogTemplate& t, const char* label, int id, const char* button,
               int group = 0) {
    // The three parts must be added in this order: the label opens the line, and the dots and the
    // button trail after it.
    t.controls.push_back(Label(label, group));
    t.controls.push_back(Trailing(Label(std::string(56, '.'), group)));
    t.controls.push_back(Trailing(Control(id, ControlKind::PushButton, button, 0, group)));
}

// Each number is both the id of a group box and the group value of the controls drawn inside it,
// so the two uses have to stay equal.
constexpr int kGroupCriteria = 2001;
constexpr int kGroupActions = 2002;
constexpr int kGroupTypeSets = 2003;
constexpr int kGroupList = 2004;

// Storage, removal and the list dialogs' ids.
constexpr int kEnableId = 1138;
constexpr int kLocationId = 1140;
constexpr int kNamingId = 1393;
constexpr int kDuplicateId = 1394;
constexpr int kMethodId = 1398;
constexpr int kParseId = 1400;
constexpr int kReplyId = 1403;
constexpr int kAlertId = 1406;
constexpr int kRuleListId = 1167;
constexpr int kRemovalEditId = 1300, kRemovalBrowseId = 1088;
constexpr int kReplyEditId = 1431, kReplyBrowseId = 1405, kAlertEditId = 1301, kAlertBrowseId = 1149;

// Answers a tooltip request for the Browse and Edit buttons only.
bool AnswerTip(ui::Notification& n, std::initializer_list<int> browse, std::initializer_list<int> edit) {
    // False means the notification is still unhandled and the caller must pass it to
    // Dialog::OnNotify. Once it is a tooltip request with an id and a text slot, the answer is
    // true whatever the control.
    if (n.code != ui::nc::kNeedText || !n.text || n.id == 0) return false;
    *n.text = ResourceButtonTip(n.id, browse, edit);
    n.handled = true;
    return true;
}

// Tells whether an edited type set differs from the stored one. The description is left out,
// because OnOK of the rule dialog has already matched the two by it. A field added to the record
// has to be added here as well, or a change to it alone will not mark the type set as changed.
bool DiffersFrom(const RavelinTypeSetRecord& copy, const RavelinTypeSetRecord& old) {
    auto ints = [](const RavelinTypeSetRecord& r) {
        return std::vector<std::int32_t>{r.storage_enabled,    r.storage_location,   r.file_naming,
                                         r.duplicate_handling, r.removal_enabled,    r.removal_method,
                                         r.parse_replacement,  r.reply_to_originator, r.send_alert,
                                         r.virus_scan_enabled, r.mime_type_count,    r.file_name_count};
    };
    auto texts = [](const RavelinTypeSetRecord& r) {
        return std::vector<std::string>{r.storage_path,       r.replacement_file, r.send_to_address,
                                        r.reply_message_file, r.alert_address,    r.alert_message_file,
                                        r.scanner_login,      r.scanner_password, r.infection_rule};
    };
    if (ints(copy) != ints(old)) return true;
    auto a = texts(copy), b = texts(old);
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!detail::EqualsNoCase(a[i], b[i])) return true;
    // Looks in one direction only. That is enough because the counts were compared above: with
    // equal counts and no duplicates, an added entry means that an old one is gone. Old {a, b}
    // against {a, c} has two entries each, but b is missing.
    auto missing = [](const StringTable& from, const StringTable& in) {
        for (auto* row = from.GetHead(); row; row = row->Next())
            if (!in.FindNoCase(row->Column(0), 0)) return true;
        return false;
    };
    return missing(old.mime_types, copy.mime_types) || missing(old.file_names, copy.file_names);
}

std::vector<std::string> Entries(const StringTable& table) {
    std::vector<std::string> out;
    for (auto* row = table.GetHead(); row; row = row->Next()) out.push_back(row->Column(0));
    return out;
}

// Replaces the whole table and keeps the count in step with it; DiffersFrom relies on the count to
// notice added entries.
void SetEntries(StringTable& table, std::int32_t& count, const std::vector<std::string>& entries) {
    table.Clear(true);
    for (const auto& e : entries) table.AddRow(std::vector<std::string>{e});
    count = static_cast<std::int32_t>(entries.size());
}

}  // namespace

// ---- list dialogs

namespace {
// One class serves both lists. The kind chosen here also decides the grid's id, and OnInitDialog
// must pick the same one when it attaches the grid.
ui::DialogTemplate ListTemplate(CRavelinListDlg::Kind kind) {
    bool mime = kind == CRavelinListDlg::Kind::MimeTypes;
    auto t = Form(mime ? 265 : 266,
                  mime ? "Configure Ravelin MIME Types" : "Configure Ravelin File Names");
    t.controls.push_back(
        Control(kGroupList, ControlKind::GroupBox, mime ? "MIME Type List" : "File Name List"));
    t.controls.push_back(Grid(mime ? kMimeGridId : kFileGridId, mime ? "MIME Types" : "File Names",
                              {268, 106}, kGroupList));
    t.controls.push_back(Control(kAddId, ControlKind::PushButton, "&Add", 0, kGroupList));
    t.controls.push_back(Control(kRemoveId, ControlKind::PushButton, "&Remove", 0, kGroupList));
    AddOkCancel(t);
    return t;
}
}  // namespace

CRavelinListDlg::CRavelinListDlg(Kind kind) : Dialog(ListTemplate(kind)), kind_(kind) {}

// Works on the grid alone: adding and removing rows leaves entries untouched until OK, so Cancel
// needs no undo. The local mime is captured by value because the handler runs after this function
// has returned.
bool CRavelinListDlg::OnInitDialog() {
    bool mime = kind_ == Kind::MimeTypes;
    int id = mime ? kMimeGridId : kFileGridId;
    DDX_GridControl(*this, id, grid);
    ShapeListGrid(grid, mime ? "MIME Types" : "File Names", 360, entries);
    BindNotify(kAddId, ui::nc::kClicked, [this, mime](ui::Notification&) {
        AddListRows(this, grid,
                    mime ? SingleFieldSetup("Add MIME Type", "Create &another MIME type", "&MIME type",
                                            LineRule(FieldRule::kItem, kTitle, "MIME type"))
                         : SingleFieldSetup("Add File Name", "Create &another file name",
                                            "&File name",
                                            LineRule(FieldRule::kItem, kTitle, "file name")));
    });
    BindNotify(kRemoveId, ui::nc::kClicked, [this](ui::Notification&) { grid.DeleteSelectedRows(); });
    return true;
}

// Rebuilds entries from the rows, so removed rows drop out and the order is that of the grid.
void CRavelinListDlg::OnOK() {
    entries = ListRows(grid);
    EndDialog(ui::kIdOk);
}

// ---- action dialogs

namespace {
ui::DialogTemplate StorageTemplate() {
    auto t = Form(256, "Configure Ravelin Attachment Storage");
    t.controls.push_back(
        Control(kEnableId, ControlKind::CheckBox, "&Enable attachment storage", ui::cs::kLeftText));
    t.controls.push_back(Label("&Storage location"));
    t.controls.push_back(Control(kLocationId, ControlKind::ComboBox));
    t.controls.push_back(Label("Storage &path"));
    t.controls.push_back(Field(kPathId, 40));
    t.controls.push_back(Label("File &naming"));
    t.controls.push_back(Control(kNamingId, ControlKind::ComboBox));
    t.controls.push_back(Label("&Duplicate filename handling"));
    t.controls.push_back(Control(kDuplicateId, ControlKind::ComboBox));
    AddOkCancel(t);
    return t;
}
}  // namespace

CRavelinAttachmentStorageDlg::CRavelinAttachmentStorageDlg() : Dialog(StorageTemplate()) {}

// The lists are filled before their selection is set, as there is nothing to select in an empty
// one. The stored numbers are list positions: a storageLocation of 2 opens on "Store in configured
// path".
bool CRavelinAttachmentStorageDlg::OnInitDialog() {
    FillList(*this, kLocationId,
             {"Store in 'attach' folder", "Store in folder with same name as message file",
              "Store in configured path"});
    FillList(*this, kNamingId,
             {"Store attachment with original filename if possible",
              "Store with incremental name (attach.nnn)"});
    FillList(*this, kDuplicateId,
             {"Incremental extension name", "Overwrite existing file",
              "Do not store if file already exists"});
    CheckDlgButton(kEnableId, storageEnabled);
    GetDlgItemAs<ui::ComboBox>(kLocationId)->SetCurSel(storageLocation);
    SetDlgItemText(kPathId, storagePath);
    GetDlgItemAs<ui::ComboBox>(kNamingId)->SetCurSel(fileNaming);
    GetDlgItemAs<ui::ComboBox>(kDuplicateId)->SetCurSel(duplicateHandling);
    // The choice is kept in the type set's line, but the server never
    // overwrites a file: a name already taken gets a generated one.
    BindNotify(kDuplicateId, ui::nc::kNeedText, [](ui::Notification& n) {
        n.handled = true;
        if (n.text) *n.text = kNotActedOnText;
    });
    EnableToolTips(true);
    return true;
}

void CRavelinAttachmentStorageDlg::OnOK() {
    // The check comes first and returns with the dialog open, so a refused path leaves all the
    // members as they were. The last item passed is the path the dialog opened with.
    if (!CheckLineFields(*this, kTitle, {{kPathId, FieldRule::kField, "storage path", storagePath}})) return;
    storageEnabled = IsDlgButtonChecked(kEnableId);
    storageLocation = GetDlgItemAs<ui::ComboBox>(kLocationId)->GetCurSel();
    storagePath = GetDlgItemText(kPathId);
    fileNaming = GetDlgItemAs<ui::ComboBox>(kNamingId)->GetCurSel();
    duplicateHandling = GetDlgItemAs<ui::ComboBox>(kDuplicateId)->GetCurSel();
    EndDialog(ui::kIdOk);
}

namespace {
// The enable box uses the same id as those of the storage and virus scan dialogs. That works
// because each is a separate dialog and looks up ids among its own controls.
ui::DialogTemplate RemovalTemplate() {
    auto t = Form(258, "Configure Ravelin Attachment Removal");
    t.controls.push_back(
        Control(kEnableId, ControlKind::CheckBox, "&Enable attachment removal", ui::cs::kLeftText));
    t.controls.push_back(Label("&Removal method"));
    t.controls.push_back(Control(kMethodId, ControlKind::ComboBox));
    t.controls.push_back(Label("Replacement &file"));
    t.controls.push_back(Field(kReplacementId, 40));
    ResourceButtons(t, kRemovalEditId, "E&dit", kRemovalBrowseId, "&Browse");
    t.controls.push_back(
        Control(kParseId, ControlKind::CheckBox, "&Parse replacement message for meta variables"));
    AddOkCancel(t);
    return t;
}
}  // namespace

CRavelinAttachmentRemovalDlg::CRavelinAttachmentRemovalDlg() : Dialog(RemovalTemplate()) {}

bool CRavelinAttachmentRemovalDlg::OnInitDialog() {
    // Position 0 removes the attachment, position 1 puts the replacement file in its place;
    // removalMethod holds that position.
    FillList(*this, kMethodId, {"Completely remove attachment", "Replace attachment with file"});
    CheckDlgButton(kEnableId, removalEnabled);
    GetDlgItemAs<ui::ComboBox>(kMethodId)->SetCurSel(removalMethod);
    SetDlgItemText(kReplacementId, replacementFile);
    CheckDlgButton(kParseId, parseReplacement);
    // Passes baseDirectory on at opening, so the owner has to set it before DoModal.
    BindResourceButtons(*this, kReplacementId, kRemovalBrowseId, kRemovalEditId, baseDirectory, true,
                        false);
    return true;
}

void CRavelinAttachmentRemovalDlg::OnNotify(ui::Notification& n) {
    if (!AnswerTip(n, {kRemovalBrowseId}, {kRemovalEditId})) Dialog::OnNotify(n);
}

void CRavelinAttachmentRemovalDlg::OnOK() {
    // Runs even when removal is switched off or the method needs no file, so a refused file name
    // has to be corrected before OK goes through.
    if (!CheckLineFields(*this, kTitle, {{kReplacementId, FieldRule::kField, "replacement file", replacementFile}}))
        return;
    removalEnabled = IsDlgButtonChecked(kEnableId);
    removalMethod = GetDlgItemAs<ui::ComboBox>(kMethodId)->GetCurSel();
    replacementFile = GetDlgItemText(kReplacementId);
    parseReplacement = IsDlgButtonChecked(kParseId);
    EndDialog(ui::kIdOk);
}

namespace {
// Two file fields share this dialog, each with its own Edit and Browse pair. The underlined
// letters differ (d and i, B and w) so that each button keeps its own shortcut; a new control
// needs a letter not yet taken.
ui::DialogTemplate EMailTemplate() {
    auto t = Form(260, "Configure Ravelin Attachment E-Mail");
    t.controls.push_back(Label("&Send attachment to"));
    t.controls.push_back(Field(kSendToId, 40));
    t.controls.push_back(Control(kReplyId, ControlKind::CheckBox, "&Reply to originator",
                                 ui::cs::kLeftText));
    t.controls.push_back(Label("Reply &message file"));
    t.controls.push_back(Field(kReplyFileId, 40));
    ResourceButtons(t, kReplyEditId, "E&dit", kReplyBrowseId, "&Browse");
    t.controls.push_back(Control(kAlertId, ControlKind::CheckBox, "Send &alert message",
                                 ui::cs::kLeftText));
    t.controls.push_back(Label("Alert &e-mail address"));
    t.controls.push_back(Field(kAlertAddressId, 40));
    t.controls.push_back(Label("Alert message &file"));
    t.controls.push_back(Field(kAlertFileId, 40));
    ResourceButtons(t, kAlertEditId, "Ed&it", kAlertBrowseId, "Bro&wse");
    AddOkCancel(t);
    return t;
}
}  // namespace

CRavelinAttachmentEMailDlg::CRavelinAttachmentEMailDlg() : Dialog(EMailTemplate()) {}

bool CRavelinAttachmentEMailDlg::OnInitDialog() {
    SetDlgItemText(kSendToId, sendToAddress);
    CheckDlgButton(kReplyId, replyToOriginator);
    SetDlgItemText(kReplyFileId, replyMessageFile);
    CheckDlgButton(kAlertId, sendAlert);
    SetDlgItemText(kAlertAddressId, alertAddress);
    SetDlgItemText(kAlertFileId, alertMessageFile);
    // One call for each field, tying it to its own two buttons. Swapping ids between the calls
    // would make a button act on the other field.
    BindResourceButtons(*this, kReplyFileId, kReplyBrowseId, kReplyEditId, baseDirectory, true, false);
    BindResourceButtons(*this, kAlertFileId, kAlertBrowseId, kAlertEditId, baseDirectory, true, false);
    return true;
}

void CRavelinAttachmentEMailDlg::OnNotify(ui::Notification& n) {
    // Lists the buttons of both pairs; a button added to the template has to be named here too to
    // be known as Browse or Edit.
    if (!AnswerTip(n, {kReplyBrowseId, kAlertBrowseId}, {kReplyEditId, kAlertEditId}))
        Dialog::OnNotify(n);
}

void CRavelinAttachmentEMailDlg::OnOK() {
    // The four fields are checked in one call before any is stored, so the members change together
    // or not at all.
    if (!CheckLineFields(*this, kTitle,
                         {{kSendToId, FieldRule::kField, "send-to address", sendToAddress},
                          {kReplyFileId, FieldRule::kField, "reply message file", replyMessageFile},
                          {kAlertAddressId, FieldRule::kField, "alert address", alertAddress},
                          {kAlertFileId, FieldRule::kField, "alert message file", alertMessageFile}}))
        return;
    sendToAddress = GetDlgItemText(kSendToId);
    replyToOriginator = IsDlgButtonChecked(kReplyId);
    replyMessageFile = GetDlgItemText(kReplyFileId);
    sendAlert = IsDlgButtonChecked(kAlertId);
    alertAddress = GetDlgItemText(kAlertAddressId);
    alertMessageFile = GetDlgItemText(kAlertFileId);
    EndDialog(ui::kIdOk);
}

namespace {
ui::DialogTemplate VirusScanTemplate() {
    auto t = Form(261, "Configure Ravelin Virus Scan");
    t.controls.push_back(
        Control(kEnableId, ControlKind::CheckBox, "&Enable virus scan", ui::cs::kLeftText));
    t.controls.push_back(Label("Scanner &login name"));
    t.controls.push_back(Field(kLoginId, 30));
    t.controls.push_back(Label("Scanner &password"));
    t.controls.push_back(Field(kPasswordId, 30, ui::cs::kPassword));
    t.controls.push_back(Label("&Ravelin rule on infection"));
    t.controls.push_back(Control(kRuleListId, ControlKind::ComboBox, "", ui::cs::kSort));
    AddOkCancel(t);
    return t;
}
}  // namespace

// The rules grid belongs to the caller and must outlive the dialog. It may be null, in which case
// the list offers just the empty entry.
CRavelinVirusScanDlg::CRavelinVirusScanDlg(const CVersaGridCtrl* rulesGrid)
    : Dialog(VirusScanTemplate()), rules_(rulesGrid) {}

bool CRavelinVirusScanDlg::OnInitDialog() {
    CheckDlgButton(kEnableId, virusScanEnabled);
    SetDlgItemText(kLoginId, scannerLogin);
    SetDlgItemText(kPasswordId, scannerPassword);
    auto* list = GetDlgItemAs<ui::ComboBox>(kRuleListId);
    // The empty entry stands for no rule, and it is also where SelectNoCase falls back to when the
    // stored name is not in the list.
    list->AddString("");
    if (rules_)
        for (const auto& name : ListRows(*rules_)) list->AddString(name);
    // Must come after the last AddString: the list is sorted, so a later insertion could shift the
    // index remembered here, and ChosenName compares against that index at OK.
    ruleOpenedOn_ = SelectNoCase(*list, infectionRuleIn);
    return true;
}

void CRavelinVirusScanDlg::OnOK() {
    if (!CheckLineFields(*this, kTitle,
                         {{kLoginId, FieldRule::kField, "scanner login", scannerLogin},
                          {kPasswordId, FieldRule::kField, "scanner password", scannerPassword}}))
        return;
    virusScanEnabled = IsDlgButtonChecked(kEnableId);
    scannerLogin = GetDlgItemText(kLoginId);
    scannerPassword = GetDlgItemText(kPasswordId);
    // Example: a stored rule "Old" that the rules grid no longer has opens on the empty entry. If
    // the user leaves the selection alone, "Old" is handed back; picking another entry returns
    // that entry's text.
    infectionRuleOut = ChosenName(*GetDlgItemAs<ui::ComboBox>(kRuleListId), ruleOpenedOn_, infectionRuleIn);
    EndDialog(ui::kIdOk);
}

// ---- attachment control

namespace {
ui::DialogTemplate AttachmentControlTemplate() {
    auto t = Form(254, "Configure Ravelin Attachment Control");
    t.controls.push_back(Control(kGroupCriteria, ControlKind::GroupBox, "Attachment Criteria"));
    // The six buttons read the same, so each underlines another letter of "Configure" to get its
    // own shortcut.
    LeaderRow(t, "MIME types", kMimeTypesId, "Co&nfigure", kGroupCriteria);
    LeaderRow(t, "File names", kFileNamesId, "Con&figure", kGroupCriteria);
    t.controls.push_back(Control(kGroupActions, ControlKind::GroupBox, "Action Configuration"));
    LeaderRow(t, "Storage", kStorageId, "Conf&igure", kGroupActions);
    LeaderRow(t, "Removal", kRemovalId, "Confi&gure", kGroupActions);
    LeaderRow(t, "E-Mail", kEMailId, "Config&ure", kGroupActions);
    LeaderRow(t, "Virus scan", kVirusScanId, "Configu&re", kGroupActions);
    AddOkCancel(t);
    return t;
}
}  // namespace

// Keeps a reference to the caller's record, which must outlive the dialog. The rules grid is not
// used here, just handed on to the virus scan dialog.
CRavelinAttachmentControlDlg::CRavelinAttachmentControlDlg(RavelinTypeSetRecord& target,
                                                           const CVersaGridCtrl* rulesGrid)
    : Dialog(AttachmentControlTemplate()), target_(target), rules_(rulesGrid) {}

// Opens the list dialog on a copy of the entries and writes back after OK. Each table goes back
// together with its own count, which SetEntries updates.
void CRavelinAttachmentControlDlg::EditList(CRavelinListDlg::Kind kind) {
    bool mime = kind == CRavelinListDlg::Kind::MimeTypes;
    CRavelinListDlg dlg(kind);
    dlg.entries = Entries(mime ? working.mime_types : working.file_names);
    if (dlg.DoModal(this) != ui::kIdOk) return;
    if (mime)
        SetEntries(working.mime_types, working.mime_type_count, dlg.entries);
    else
        SetEntries(working.file_names, working.file_name_count, dlg.entries);
}

bool CRavelinAttachmentControlDlg::OnInitDialog() {
    // All the sub-dialogs read and write this copy. Their OK changes nothing in the caller's
    // record until this dialog gets its own OK.
    working.CopyFrom(target_);
    // Refers to a member, not to a local object, so the handlers below may go on using it after
    // this function has returned.
    auto& w = working;
    BindNotify(kMimeTypesId, ui::nc::kClicked,
               [this](ui::Notification&) { EditList(CRavelinListDlg::Kind::MimeTypes); });
    BindNotify(kFileNamesId, ui::nc::kClicked,
               [this](ui::Notification&) { EditList(CRavelinListDlg::Kind::FileNames); });
    // The pattern of the four action handlers: copy the fields into a fresh dialog, run it, and
    // copy them back after OK. Each field appears twice; one left out of the first half would open
    // with its default and, if present in the second, overwrite the stored value with it.
    BindNotify(kStorageId, ui::nc::kClicked, [this, &w](ui::Notification&) {
        CRavelinAttachmentStorageDlg d;
        d.storageEnabled = w.storage_enabled;
        d.fileNaming = w.file_naming;
        d.storageLocation = w.storage_location;
        d.storagePath = w.storage_path;
        d.duplicateHandling = w.duplicate_handling;
        if (d.DoModal(this) != ui::kIdOk) return;
        w.storage_enabled = d.storageEnabled;
        w.file_naming = d.fileNaming;
        w.storage_location = d.storageLocation;
        w.storage_path = d.storagePath;
        w.duplicate_handling = d.duplicateHandling;
    });
    BindNotify(kRemovalId, ui::nc::kClicked, [this, &w](ui::Notification&) {
        CRavelinAttachmentRemovalDlg d;
        // The directory is for the file buttons and is not part of the record, so it goes in but
        // does not come back.
        d.baseDirectory = baseDirectory;
        d.removalEnabled = w.removal_enabled;
        d.removalMethod = w.removal_method;
        d.replacementFile = w.replacement_file;
        d.parseReplacement = w.parse_replacement;
        if (d.DoModal(this) != ui::kIdOk) return;
        w.removal_enabled = d.removalEnabled;
        w.removal_method = d.removalMethod;
        w.replacement_file = d.replacementFile;
        w.parse_replacement = d.parseReplacement;
    });
    BindNotify(kEMailId, ui::nc::kClicked, [this, &w](ui::Notification&) {
        CRavelinAttachmentEMailDlg d;
        d.baseDirectory = baseDirectory;
        d.alertAddress = w.alert_address;
        d.alertMessageFile = w.alert_message_file;
        d.sendToAddress = w.send_to_address;
        d.replyMessageFile = w.reply_message_file;
        d.sendAlert = w.send_alert;
        d.replyToOriginator = w.reply_to_originator;
        if (d.DoModal(this) != ui::kIdOk) return;
        w.alert_address = d.alertAddress;
        w.alert_message_file = d.alertMessageFile;
        w.send_to_address = d.sendToAddress;
        w.reply_message_file = d.replyMessageFile;
        w.send_alert = d.sendAlert;
        w.reply_to_originator = d.replyToOriginator;
    });
    BindNotify(kVirusScanId, ui::nc::kClicked, [this, &w](ui::Notification&) {
        CRavelinVirusScanDlg d(rules_);
        d.virusScanEnabled = w.virus_scan_enabled;
        d.scannerLogin = w.scanner_login;
        d.scannerPassword = w.scanner_password;
        // The rule goes in and comes out through two members, because the dialog needs the
        // original name at OK to tell an untouched selection from a new one.
        d.infectionRuleIn = w.infection_rule;
        if (d.DoModal(this) != ui::kIdOk) return;
        w.virus_scan_enabled = d.virusScanEnabled;
        w.scanner_login = d.scannerLogin;
        w.scanner_password = d.scannerPassword;
        w.infection_rule = d.infectionRuleOut;
    });
    return true;
}

// The one place where the edits reach the caller's record. When the type-set dialog opened this
// one, that record is itself a working copy.
void CRavelinAttachmentControlDlg::OnOK() {
    target_.CopyFrom(working);
    EndDialog(ui::kIdOk);
}

// ---- type set

namespace {
ui::DialogTemplate TypesetTemplate() {
    auto t = Form(255, "Edit Ravelin Typeset");
    LeaderRow(t, "Attachment control", kAttachmentConfigureId, "Co&nfigure");
    LeaderRow(t, "Content filter", kContentFilterId, "Con&figure");
    // Relies on LeaderRow adding its button last: back() is that button. Another control added in
    // between would be disabled in its place.
    t.controls.back().style |= ui::cs::kDisabled;  // no content-filter settings exist
    AddOkCancel(t);
    return t;
}
}  // namespace

CEditRavelinTypesetDlg::CEditRavelinTypesetDlg(RavelinTypeSetRecord& target,
                                               const CVersaGridCtrl* rulesGrid)
    : Dialog(TypesetTemplate()), target_(target), rules_(rulesGrid) {}

bool CEditRavelinTypesetDlg::OnInitDialog() {
    // A second layer of copying: the attachment control dialog writes into this copy, and this
    // dialog's OK passes it on. Cancel here thus drops changes already confirmed one level down.
    working.CopyFrom(target_);
    BindNotify(kAttachmentConfigureId, ui::nc::kClicked, [this](ui::Notification&) {
        CRavelinAttachmentControlDlg d(working, rules_);
        d.baseDirectory = baseDirectory;
        // The result is not needed, as the dialog writes to working by itself, and does so at OK
        // only.
        d.DoModal(this);
    });
    return true;
}

void CEditRavelinTypesetDlg::OnOK() {
    target_.CopyFrom(working);
    EndDialog(ui::kIdOk);
}

// ---- rule

namespace {
ui::DialogTemplate RuleTemplate() {
    auto t = Form(253, "Edit Ravelin Rule");
    t.controls.push_back(Label("Rule &description"));
    t.controls.push_back(Field(kDescriptionId, 50));
    t.controls.push_back(Control(kGroupTypeSets, ControlKind::GroupBox, "Ravelin Type Sets"));
    t.controls.push_back(Grid(kTypeSetGridId, "Type Sets", {220, 100}, kGroupTypeSets));
    t.controls.push_back(Control(kDetailsId, ControlKind::PushButton, "&Details", 0, kGroupTypeSets));
    t.controls.push_back(Control(kAddId, ControlKind::PushButton, "&Add", 0, kGroupTypeSets));
    t.controls.push_back(Control(kRemoveId, ControlKind::PushButton, "&Remove", 0, kGroupTypeSets));
    AddOkCancel(t);
    return t;
}
}  // namespace

CEditRavelinRuleDlg::CEditRavelinRuleDlg(RavelinRuleRecord& target, const CVersaGridCtrl* rulesGrid)
    : Dialog(RuleTemplate()), target_(target), rules_(rulesGrid) {}

CEditRavelinRuleDlg::~CEditRavelinRuleDlg() = default;

// The grid holds a plain address as the row's item data, while copies_ owns the record. Call it
// for data rows whose copy has been attached; the address is good only as long as the owner keeps
// the record.
RavelinTypeSetRecord* CEditRavelinRuleDlg::RowCopy(int row) const {
    return reinterpret_cast<RavelinTypeSetRecord*>(grid.GetItemData(row, 0));
}

bool CEditRavelinRuleDlg::OnInitDialog() {
    SetDlgItemText(kDescriptionId, description);
    DDX_GridControl(*this, kTypeSetGridId, grid);
    ShapeListGrid(grid, "Typeset Description", 360);
    // Starts afresh, so that the first entries of copies_ match the target's type sets one for
    // one. OnOK depends on that: it treats the first type_sets.size() copies as the ones made
    // here, and OnAdd appends behind them.
    copies_.clear();
    for (const auto& set : target_.type_sets) {
        auto copy = std::make_unique<RavelinTypeSetRecord>();
        copy->CopyFrom(*set);
        int row = grid.InsertRow(copy->description, -1);
        // The address is taken before the pointer is moved into copies_. It stays valid when that
        // vector grows, because the records live on the heap and just their owners move.
        grid.SetItemData(row, 0, reinterpret_cast<std::intptr_t>(copy.get()));
        copies_.push_back(std::move(copy));
    }
    // The rows inserted above set the modified flag; clearing it lets it stand for the user's own
    // changes.
    grid.SetModified(false);
    BindNotify(kAddId, ui::nc::kClicked, [this](ui::Notification&) { OnAdd(); });
    // Takes away the row but not its copy, which stays in copies_. OnOK finds the removal by that:
    // a copy whose description no row holds.
    BindNotify(kRemoveId, ui::nc::kClicked, [this](ui::Notification&) { grid.DeleteSelectedRows(); });
    BindNotify(kDetailsId, ui::nc::kClicked, [this](ui::Notification&) { OnDetails(); });
    return true;
}

// The entry loop has dropped empty and duplicate texts before the callback runs. Each new row gets
// a default record with its description filled in, attached right away, since OnDetails and OnOK
// reach the record through the row.
void CEditRavelinRuleDlg::OnAdd() {
    AddListRows(this, grid,
                SingleFieldSetup("Add Ravelin Typeset", "Create &another typeset",
                                 "&Typeset description",
                                 LineRule(FieldRule::kKey, kTitle, "type-set description")),
                [this](int row) {
                    auto copy = std::make_unique<RavelinTypeSetRecord>();
                    copy->description = grid.GetItemText(row, 0);
                    grid.SetItemData(row, 0, reinterpret_cast<std::intptr_t>(copy.get()));
                    copies_.push_back(std::move(copy));
                });
}

// Opens the details when exactly one data row is selected. The scan covers the header row as well,
// so a selected header counts as a second row or is turned away by the check after the loop; found
// still at -1 is caught by the same check.
void CEditRavelinRuleDlg::OnDetails() {
    if (grid.GetSelectedCount() == 0) return;
    int found = -1;
    for (int r = grid.GetRowCount() - 1; r >= 0; --r) {
        if (!(grid.GetItemState(r, 0) & gvis::kSelected)) continue;
        if (found >= 0) return;  // more than one row: nothing to open
        found = r;
    }
    if (found < grid.GetFixedRowCount()) return;
    if (RavelinTypeSetRecord* copy = RowCopy(found)) {
        // OK in that dialog writes straight into the row's copy. The target rule stays as it was
        // until this dialog's OK, so Cancel here drops those edits too.
        CEditRavelinTypesetDlg d(*copy, rules_);
        d.baseDirectory = baseDirectory;
        d.DoModal(this);
    }
}

// The order matters: refuse bad input first, then bring the copies' descriptions up to date,
// compare them with the target while its old type sets still exist, and only then replace them.
// Returning early leaves the target untouched.
void CEditRavelinRuleDlg::OnOK() {
    if (!CheckLineFields(*this, kTitle, {{kDescriptionId, FieldRule::kLast, "description"}}))
        return;
    std::vector<std::string> rows = ListRows(grid);
    // The configuration tells type sets apart by description alone.
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (std::size_t j = i + 1; j < rows.size(); ++j)
            if (detail::EqualsNoCase(rows[i], rows[j])) {
                // snprintf cuts the message to 511 characters and the closing null, so a long
                // description cannot run past the buffer.
                char text[512];
                std::snprintf(text, sizeof text, kDuplicateTypeSets, rows[i].c_str());
                ui::MessageBox(this, text, {}, ui::mb::kOk | ui::mb::kIconWarning);
                return;
            }

    std::string typed = GetDlgItemText(kDescriptionId);
    // An exact comparison, so changing just the case of a letter counts as a change of the rule's
    // description.
    bool descriptionChanged = typed != target_.description;
    bool typeSetsChanged = false;
    int first = grid.GetFixedRowCount();
    std::vector<RavelinTypeSetRecord*> rowCopies;
    for (int r = first; r < grid.GetRowCount(); ++r) {
        RavelinTypeSetRecord* copy = RowCopy(r);
        // The grid's text wins over the description in the copy. This has to precede the loops
        // below, which look for renamed and new sets by the copies' descriptions.
        copy->description = grid.GetItemText(r, 0);
        rowCopies.push_back(copy);
    }
    // The copies made at the start: one whose description no row holds was
    // removed; one whose description the target lacks was renamed.
    std::size_t startCopies = target_.type_sets.size();
    // Example: the target has A and B. If B's row was removed, copy B is in no row, so kept is
    // false. If A was renamed to C, a row holds C but the target has no C, so known is false.
    // Either one marks the list as changed. Known compares exactly, so a change of case counts as
    // a rename.
    for (std::size_t i = 0; i < startCopies && i < copies_.size(); ++i) {
        const auto& copy = copies_[i];
        bool kept = std::any_of(rows.begin(), rows.end(),
                                [&](const std::string& t) { return detail::EqualsNoCase(t, copy->description); });
        bool known = std::any_of(target_.type_sets.begin(), target_.type_sets.end(),
                                 [&](const auto& set) { return set->description == copy->description; });
        if (!kept || !known) typeSetsChanged = true;
    }
    for (RavelinTypeSetRecord* copy : rowCopies) {
        // Worked out anew for each row, so a flag copied from the target does not linger. A set
        // with no counterpart in the target, being new or renamed, counts as changed without its
        // fields being compared.
        copy->changed = 0;
        auto old = std::find_if(target_.type_sets.begin(), target_.type_sets.end(),
                                [&](const auto& set) { return detail::EqualsNoCase(set->description, copy->description); });
        if (old == target_.type_sets.end() || DiffersFrom(*copy, **old)) copy->changed = 1;
        if (copy->changed) typeSetsChanged = true;
    }

    // The rows' copies become the target's chain, in row order.
    std::vector<std::unique_ptr<RavelinTypeSetRecord>> chain;
    for (RavelinTypeSetRecord* copy : rowCopies) {
        // The search is expected to succeed: every row got its address from a record placed in
        // copies_, and a record leaves that vector only in this loop. The linear search keeps the
        // rows' order in the chain.
        auto owned = std::find_if(copies_.begin(), copies_.end(),
                                  [&](const auto& c) { return c.get() == copy; });
        chain.push_back(std::move(*owned));
        // Removes the slot emptied by the move. What is left in copies_ afterwards belongs to
        // removed rows and is freed with the dialog.
        copies_.erase(owned);
    }
    // Frees the old type sets, so no pointer or iterator into them may be used from here on. The
    // target now owns the records that the grid's rows still point to.
    target_.type_sets = std::move(chain);
    target_.description = typed;
    // The flags are raised here but never lowered, so a change recorded by an earlier edit of the
    // same rule survives an OK that changes nothing. The dialog's own flag tells the caller about
    // this run; those in the target say which part changed.
    if (descriptionChanged || typeSetsChanged) {
        changed = 1;
        target_.changed = 1;
        if (descriptionChanged) target_.description_changed = 1;
        if (typeSetsChanged) target_.type_sets_changed = 1;
    }
    EndDialog(ui::kIdOk);
}

}  // namespace veltrane::admin
