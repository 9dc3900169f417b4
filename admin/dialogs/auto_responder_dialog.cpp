/*
 * Edits one auto-responder in a dialog whose two lists work on copies. OnInitDialog loads the
 * caller's tables into grids, and the Add and Remove buttons change only those grids. OnOK first
 * checks the text fields, then WriteBack moves a changed grid into its table, and last the plain
 * members are filled. Cancel therefore leaves the caller's tables as they were. The caller sets
 * the public members before the dialog opens, since they are both the values shown and the opening
 * texts the checks compare with.
 */
#include "admin/dialogs/auto_responder_dialog.h"

#include <tuple>

#include "admin/dialogs/dialog_support.h"
#include "admin/dialogs/list_grid.h"
#include "admin/dialogs/resource_files.h"
#include "admin/grid/grid_window.h"
#include "admin/model/records.h"
#include "platform/ui/controls.h"

namespace veltrane::admin {

using namespace auto_responder;

// The list the refusal messages name, as Save && Apply names it.
constexpr const char* kTitle = "Auto Responders";
using ui::ControlKind;

namespace {
constexpr int kSettingsGroup = 2301, kMessageGroup = 2302, kListsGroup = 2303,
              kAttachGroup = 2304, kSecureGroup = 2305;

// Makes a control without a position: it carries its group and, for edits and combo boxes, a width
// hint in characters. An id of 0 marks a label that the code never looks up.
ui::ControlTemplate C(int id, ControlKind kind, std::string text, unsigned style, int group,
                      int chars = 0) {
    ui::ControlTemplate c{id, kind, std::move(text), style};
    c.group = group;
    c.hint.chars = chars;
    return c;
}

ui::DialogTemplate ResponderTemplate() {
    ui::DialogTemplate t;
    t.id = 228;
    t.caption = "Edit AutoResponder";
    // The two lists share this shape. C has no parameter for a size hint in two dimensions, so it
    // is set afterwards.
    auto grid = [](int id, const char* title, int group) {
        auto c = C(id, ControlKind::Custom, title, ui::cs::kBorder, group);
        c.hint.size = {180, 60};
        return c;
    };
    t.controls = {
        C(kSettingsGroup, ControlKind::GroupBox, "Settings", 0, 0),
        C(kRetainId, ControlKind::CheckBox, "Retain e-mail address for further &processing", 0, kSettingsGroup),
        C(kMessageGroup, ControlKind::GroupBox, "Responder Message Detail (leave blank for no response)", 0, 0),
        C(0, ControlKind::Static, "&Subject line", 0, kMessageGroup),
        C(kSubjectId, ControlKind::Edit, "", ui::cs::kBorder, kMessageGroup, 40),
        C(0, ControlKind::Static, "Reply e-&mail", 0, kMessageGroup),
        C(kReplyId, ControlKind::Edit, "", ui::cs::kBorder, kMessageGroup, 40),
        C(0, ControlKind::Static, "Message &file", 0, kMessageGroup),
        C(kFileId, ControlKind::Edit, "", ui::cs::kBorder, kMessageGroup, 30),
        C(kEditId, ControlKind::PushButton, "Ed&it", 0, kMessageGroup),
        C(kBrowseId, ControlKind::PushButton, "&Browse", 0, kMessageGroup),
        C(kListsGroup, ControlKind::GroupBox, "Mailling List Subscription", 0, 0),
        C(0, ControlKind::Static, "Subscribe &to", 0, kListsGroup),
        C(kSubscribeId, ControlKind::ComboBox, "", ui::cs::kSort, kListsGroup, 30),
        C(0, ControlKind::Static, "&Unsubscribe from", 0, kListsGroup),
        C(kUnsubscribeId, ControlKind::ComboBox, "", ui::cs::kSort, kListsGroup, 30),
        C(kAttachGroup, ControlKind::GroupBox, "A&ttachments", 0, 0),
        grid(kAttachmentGridId, "Attachment List", kAttachGroup),
        C(kAddAttachmentId, ControlKind::PushButton, "&Add", 0, kAttachGroup),
        C(kRemoveAttachmentId, ControlKind::PushButton, "&Remove", 0, kAttachGroup),
        C(kSecureGroup, ControlKind::GroupBox, "Se&cure responder to only these e-mail addresses/domains", 0, 0),
        grid(kSecurityGridId, "Security List", kSecureGroup),
        C(kAddSecurityId, ControlKind::PushButton, "A&dd", 0, kSecureGroup),
        C(kRemoveSecurityId, ControlKind::PushButton, "R&emove", 0, kSecureGroup),
        C(ui::kIdOk, ControlKind::DefPushButton, "&OK", 0, 0),
        C(ui::kIdCancel, ControlKind::PushButton, "&Cancel", 0, 0),
    };
    return t;
}

// Copies the first column of the table, in row order, so that the grid can be filled from it and
// later compared with it.
std::vector<std::string> Rows(const StringTable& table) {
    std::vector<std::string> out;
    for (auto* row = table.GetHead(); row; row = row->Next()) out.push_back(row->Column(0));
    return out;
}

// Replaces the table's rows with the grid's when they really differ.
void WriteBack(const CVersaGridCtrl& grid, StringTable& table, int countAtOpen, int& changed, int& count) {
    // The count describes the new rows only when changed comes back as 1. It is 0 for an untouched
    // list and also for one the user emptied, so changed has to be looked at first.
    count = 0;
    changed = grid.GetModified() ? 1 : 0;
    if (!changed) return;
    // The grid's modified mark alone is not enough: the rows are compared with the table's before
    // anything is replaced. This must happen while the table still holds its old rows.
    if (!ListDiffers(grid, Rows(table), countAtOpen)) {
        changed = 0;
        return;
    }
    // The new rows come from the grid, so emptying the table first loses nothing. With rows a and
    // b in the table and a, b and c in the grid, the table ends with three rows, count is 3 and
    // changed stays 1.
    table.Clear(true);
    for (const auto& text : ListRows(grid)) {
        table.AddRow(std::vector<std::string>{text});
        ++count;
    }
}
}  // namespace

// The tables are held by reference and written in OnOK, so they must outlive the dialog.
CEditAutoResponderDlg::CEditAutoResponderDlg(std::string baseDirectory, StringTable& attachments,
                                             StringTable& security)
    : Dialog(ResponderTemplate()), base_(std::move(baseDirectory)), attachments_(attachments),
      security_(security) {}

bool CEditAutoResponderDlg::OnInitDialog() {
    // A person types at most 511 bytes of subject and 255 of the others.
    LimitTyping(*this, {{kSubjectId, subject, 511}, {kReplyId, replyAddress, 255},
                        {kFileId, messageFile, 255}});
    CheckDlgButton(kRetainId, retain);
    SetDlgItemText(kSubjectId, subject);
    SetDlgItemText(kReplyId, replyAddress);
    SetDlgItemText(kFileId, messageFile);
    // Both lists are set up alike; the pointers let one loop read the current name and store the
    // index in the right member. The empty entry stands for no list.
    for (auto [id, current, openedOn] :
         {std::tuple{kSubscribeId, &currentSubscribe, &subscribeOpenedOn_},
          std::tuple{kUnsubscribeId, &currentUnsubscribe, &unsubscribeOpenedOn_}}) {
        // The index is taken after the last name is added. The boxes are sorted, so a later
        // addition could shift an entry and make the recorded index point to another name.
        auto* list = GetDlgItemAs<ui::ComboBox>(id);
        list->AddString("");
        for (const auto& name : listNames) list->AddString(name);
        *openedOn = SelectNoCase(*list, *current);
    }
    DDX_GridControl(*this, kAttachmentGridId, attachmentGrid);
    DDX_GridControl(*this, kSecurityGridId, securityGrid);
    attachmentsChanged = securityChanged = 0;
    auto attachments = Rows(attachments_);
    auto security = Rows(security_);
    // A path longer than its cell keeps its file name: it is cut in the
    // middle, and its tooltip gives it whole.
    ShapeListGrid(attachmentGrid, "Attachment File", 295, attachments,
                  ui::dt::kSingleLine | ui::dt::kVCenter | ui::dt::kNoPrefix |
                      ui::dt::kPathEllipsis);
    ShapeListGrid(securityGrid, "E-Mail Address / Domain", 250, security);
    // The row counts are kept from the moment of opening, because WriteBack hands them to
    // ListDiffers along with the table's rows.
    attachmentCountAtOpen = static_cast<int>(attachments.size());
    securityCountAtOpen = static_cast<int>(security.size());
    BindResourceButtons(*this, kFileId, kBrowseId, kEditId, base_, false, true);
    // The new rows go into the grid alone and pass the item rule on the way in. The table sees
    // them at OK, through WriteBack.
    BindNotify(kAddAttachmentId, ui::nc::kClicked, [this](ui::Notification&) {
        AddListRows(this, attachmentGrid,
                    SingleFieldSetup("Add AutoResponder Attachment", "Create &another attachment",
                                     "&NetWare path",
                                     LineRule(FieldRule::kItem, kTitle, "attachment")));
    });
    BindNotify(kAddSecurityId, ui::nc::kClicked, [this](ui::Notification&) {
        AddListRows(this, securityGrid,
                    SingleFieldSetup("Add AutoResponder Security Item",
                                     "Create &another security item", "&E-Mail / Domain",
                                     LineRule(FieldRule::kItem, kTitle, "security item")));
    });
    BindNotify(kRemoveAttachmentId, ui::nc::kClicked,
               [this](ui::Notification&) { attachmentGrid.DeleteSelectedRows(); });
    BindNotify(kRemoveSecurityId, ui::nc::kClicked,
               [this](ui::Notification&) { securityGrid.DeleteSelectedRows(); });
    return true;
}

// Answers requests for tooltip text. The attachment grid has to be tested first, because the
// second branch takes any control with a non-zero id and would answer for the grid as well.
void CEditAutoResponderDlg::OnNotify(ui::Notification& n) {
    if (n.code == ui::nc::kNeedText && n.text && n.id == kAttachmentGridId) {
        // The tip is the full text of the row under the pointer, which the cell may show
        // shortened. Over the header rows no text is set, yet the request still counts as handled.
        const CellId cell = attachmentGrid.GetCellFromPoint(n.at);
        if (cell.row >= attachmentGrid.GetFixedRowCount())
            *n.text = attachmentGrid.GetItemText(cell.row, 0);
        n.handled = true;
        return;
    }
    if (n.code == ui::nc::kNeedText && n.text && n.id != 0) {
        *n.text = ResourceButtonTip(n.id, {kBrowseId}, {kEditId});
        n.handled = true;
        return;
    }
    Dialog::OnNotify(n);
}

// The text fields are checked before anything is written, so a refusal leaves both tables and the
// members alone. The check compares with subject, replyAddress and messageFile as they were at
// opening, which is why these are overwritten only afterwards.
void CEditAutoResponderDlg::OnOK() {
    if (!CheckLineFields(*this, kTitle,
                         {{kSubjectId, FieldRule::kField, "subject", subject},
                          {kReplyId, FieldRule::kField, "reply address", replyAddress},
                          {kFileId, FieldRule::kField, "message file", messageFile}}))
        return;
    WriteBack(attachmentGrid, attachments_, attachmentCountAtOpen, attachmentsChanged, attachmentCount);
    WriteBack(securityGrid, security_, securityCountAtOpen, securityChanged, securityCount);
    retain = IsDlgButtonChecked(kRetainId);
    subject = GetDlgItemText(kSubjectId);
    replyAddress = GetDlgItemText(kReplyId);
    messageFile = GetDlgItemText(kFileId);
    // ChosenName is given the index the list opened on and the name held then, as well as the list
    // itself. The result goes into a separate member, so currentSubscribe keeps the old name for
    // the caller to compare.
    subscribe = ChosenName(*GetDlgItemAs<ui::ComboBox>(kSubscribeId), subscribeOpenedOn_, currentSubscribe);
    unsubscribe =
        ChosenName(*GetDlgItemAs<ui::ComboBox>(kUnsubscribeId), unsubscribeOpenedOn_, currentUnsubscribe);
    EndDialog(ui::kIdOk);
}

}  // namespace veltrane::admin
