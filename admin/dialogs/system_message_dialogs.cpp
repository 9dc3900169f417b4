/*
 * Edits a system message entry in place through two dialogs that share one template builder and
 * the same helpers; a third shows the description read-only. On opening, OpenCommon and
 * OnInitDialog copy the entry into the controls. On OK the subject line is checked first, then
 * OverrideSwitch and Store write back what differs and set the entry's edited flag, which the
 * dialog passes on as changed. A refused check returns before the entry is touched and leaves the
 * dialog open.
 */
#include "admin/dialogs/system_message_dialogs.h"

#include "admin/dialogs/dialog_support.h"
#include "platform/ui/controls.h"

namespace veltrane::admin {

using namespace system_messages;

// The list the refusal messages name, as Save && Apply names it.
constexpr const char* kTitle = "System Messages";

using ui::ControlKind;

namespace {
ui::ControlTemplate C(int id, ControlKind kind, std::string text, unsigned style = 0, int chars = 0) {
    ui::ControlTemplate c{id, kind, std::move(text), style};
    c.hint.chars = chars;
    return c;
}
const unsigned kMulti = ui::cs::kMultiLine | ui::cs::kWantReturn | ui::cs::kHScroll | ui::cs::kBorder;

// The two forms differ in template id and in the middle block. Labels take id 0 because no code
// here addresses them.
ui::DialogTemplate MessageTemplate(bool withBody) {
    ui::DialogTemplate t;
    t.id = withBody ? 251 : 250;
    t.caption = "Edit System Message Resource";
    t.controls = {C(kEnableId, ControlKind::CheckBox, "&Enable this system message override"),
                  C(kFileLabelId, ControlKind::Static, "", ui::cs::kRight | ui::cs::kNoPrefix)};
    if (withBody) {
        t.controls.push_back(C(0, ControlKind::Static, "Subjec&t"));
        t.controls.push_back(C(kSubjectId, ControlKind::Edit, "", ui::cs::kBorder, 60));
        t.controls.push_back(C(0, ControlKind::Static, "&Body"));
        auto body = C(kBodyId, ControlKind::Edit, "", kMulti);
        body.hint.size = {240, 120};
        t.controls.push_back(body);
    } else {
        t.controls.push_back(C(0, ControlKind::Static, "Custom &Text"));
        t.controls.push_back(C(kTextId, ControlKind::Edit, "", ui::cs::kBorder, 60));
    }
    t.controls.push_back(C(kMoreInfoId, ControlKind::PushButton, "&More info"));
    t.controls.push_back(C(ui::kIdOk, ControlKind::DefPushButton, "&OK"));
    t.controls.push_back(C(ui::kIdCancel, ControlKind::PushButton, "&Cancel"));
    return t;
}

// The click handler keeps references to both the dialog and the entry, so the entry must outlive
// the dialog. An enabled value other than 1 shows as unchecked.
void OpenCommon(ui::Dialog& d, SystemMessageEntry& entry) {
    d.CheckDlgButton(kEnableId, entry.enabled == 1 ? 1 : 0);
    d.SetDlgItemText(kFileLabelId, "Resource filename: " + entry.file_name.str());
    d.BindNotify(kMoreInfoId, ui::nc::kClicked, [&d, &entry](ui::Notification&) {
        CSysMsgInfoDlg info;
        info.text = entry.description.str();
        info.DoModal(&d);
    });
}

// Marks the entry only when the box differs from the stored value: enabled 1 with the box cleared
// gives enabled 0 and edited 1.
void OverrideSwitch(ui::Dialog& d, SystemMessageEntry& entry) {
    int state = d.IsDlgButtonChecked(kEnableId);
    if (state != entry.enabled) {
        entry.edited = 1;
        entry.enabled = state;
    }
}

// A text compared byte for byte; emptied, it leaves no text when emptyIsNone.
void Store(std::optional<std::string>& stored, const std::string& typed, bool emptyIsNone,
           std::int32_t& dirty) {
    // With no text stored, an empty field means nothing was entered, so the entry stays without
    // text and is not marked.
    if (!stored) {
        if (!typed.empty()) {
            stored = typed;
            dirty = 1;
        }
        return;
    }
    if (*stored == typed) return;
    // "Hello" emptied becomes no text with emptyIsNone, otherwise an empty string, which is still
    // a stored text. Both count as a change.
    if (typed.empty() && emptyIsNone)
        stored.reset();
    else
        stored = typed;
    dirty = 1;
}
}  // namespace

CSysMsgInfoDlg::CSysMsgInfoDlg()
    : Dialog([] {
          ui::DialogTemplate t;
          t.id = 252;
          t.caption = "System Message Resource Information";
          auto info = C(kInfoId, ControlKind::Edit, "", ui::cs::kMultiLine | ui::cs::kReadOnly |
                                                            ui::cs::kVScroll | ui::cs::kBorder);
          info.hint.size = {220, 80};
          t.controls = {info, C(ui::kIdOk, ControlKind::DefPushButton, "&Close")};
          return t;
      }()) {}

// The caller sets text before DoModal, since it is copied to the control once, here.
bool CSysMsgInfoDlg::OnInitDialog() {
    SetDlgItemText(kInfoId, text);
    return true;
}

CEditSysMsgDlg::CEditSysMsgDlg(SystemMessageEntry& entry)
    : Dialog(MessageTemplate(true)), entry_(entry) {}

bool CEditSysMsgDlg::OnInitDialog() {
    OpenCommon(*this, entry_);
    // An absent subject or body leaves its field empty, which Store later reads as still absent.
    if (entry_.subject) SetDlgItemText(kSubjectId, *entry_.subject);
    if (entry_.body) SetDlgItemText(kBodyId, *entry_.body);
    return true;
}

void CEditSysMsgDlg::OnOK() {
    if (!CheckLineFields(*this, kTitle, {{kSubjectId, FieldRule::kLast, "subject"}})) return;
    OverrideSwitch(*this, entry_);
    // An emptied subject is kept as an empty string, while an emptied body goes back to none.
    Store(entry_.subject, GetDlgItemText(kSubjectId), false, entry_.edited);
    Store(entry_.body, GetDlgItemText(kBodyId), true, entry_.edited);
    // edited is not cleared here, so an entry already dirty from an earlier edit reports changed
    // even if this OK altered nothing.
    if (entry_.edited == 1) changed = 1;
    EndDialog(ui::kIdOk);
}

CEditSysMsgTextDlg::CEditSysMsgTextDlg(SystemMessageEntry& entry)
    : Dialog(MessageTemplate(false)), entry_(entry) {}

bool CEditSysMsgTextDlg::OnInitDialog() {
    OpenCommon(*this, entry_);
    if (entry_.subject) SetDlgItemText(kTextId, *entry_.subject);
    return true;
}

void CEditSysMsgTextDlg::OnOK() {
    if (!CheckLineFields(*this, kTitle, {{kTextId, FieldRule::kLast, "subject"}})) return;
    OverrideSwitch(*this, entry_);
    // The single custom text lives in the entry's subject. Emptied, it becomes none, unlike the
    // subject of the two-field dialog.
    Store(entry_.subject, GetDlgItemText(kTextId), true, entry_.edited);
    if (entry_.edited == 1) changed = 1;
    EndDialog(ui::kIdOk);
}

}  // namespace veltrane::admin
