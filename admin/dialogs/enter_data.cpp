// The generic entry dialog: rows shown for the labels given, the dialog
// shrunk by the rows left out, the value column placed after the widest label.
#include "admin/dialogs/enter_data.h"

#include <algorithm>

#include "admin/dialogs/dialog_support.h"
#include "platform/ui/controls.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window_styles.h"

namespace veltrane::admin {

using namespace enter_data;

// Builds all four rows up front, 16 dialog units apart (tops at 8, 24, 40 and 56), with rows 2 to
// 4 hidden, so OnInitDialog only has to show, shrink and widen what exists and never creates a
// control. The edit sits 2 units above its label's top so that the two texts line up.
ui::DialogTemplate EnterDataTemplate() {
    using ui::ControlKind;
    using ui::DialogUnits;
    ui::DialogTemplate t;
    t.id = kTemplateId;
    t.caption = "Enter Data";
    t.size = ui::Size{288, 95};
    const unsigned hidden = ui::cs::kHidden;
    for (int i = 0; i < 4; ++i) {
        int y = 8 + 16 * i;
        unsigned show = i == 0 ? 0 : hidden;
        t.controls.push_back({kLabelIds[i], ControlKind::Static,
                              "Enter data " + std::to_string(i + 1), show,
                              DialogUnits{4, y, 40, 8}});
        t.controls.push_back({kEditIds[i], ControlKind::Edit, "", ui::cs::kBorder | show,
                              DialogUnits{76, y - 2, 196, 14}});
        // The yes/no box starts hidden on row 1 too; it appears only where checkBoxFlags asks for
        // it.
        t.controls.push_back({kYesNoIds[i], ControlKind::CheckBox, " ", hidden,
                              DialogUnits{52, y, 16, 8}});
    }
    t.controls.push_back({kAnotherId, ControlKind::CheckBox, "Create &another item", 0,
                          DialogUnits{9, 79, 147, 10}});
    t.controls.push_back({ui::kIdOk, ControlKind::DefPushButton, "&OK", 0,
                          DialogUnits{168, 76, 50, 14}});
    t.controls.push_back({ui::kIdCancel, ControlKind::PushButton, "&Cancel", 0,
                          DialogUnits{224, 76, 50, 14}});
    for (int i = 0; i < 4; ++i)
        t.controls.push_back({kRetainIds[i], ControlKind::CheckBox, "", i == 0 ? 0u : hidden,
                              DialogUnits{276, 8 + 16 * i, 12, 8}});
    return t;
}

CEnterDataDlg::CEnterDataDlg() : Dialog(EnterDataTemplate()) {}

// Has to run before DoModal, since OnInitDialog reads everything from setup_. The initial ticks
// are copied from setup_, not from the parameter, which has been moved from by then. OnOK later
// overwrites checkStates, so a dialog shown again starts with the last ticks.
void CEnterDataDlg::SetupFields(EnterDataSetup setup) {
    setup_ = std::move(setup);
    checkStates = setup_.checkStates;
}

namespace {
constexpr int kLabelSlack = 4;

// Moves a control up by dy, so a positive dy raises it; an absent control is skipped.
void Offset(ui::Window* w, int dy) {
    if (!w) return;
    ui::Rect r = w->GetWindowRect();
    r.top -= dy;
    r.bottom -= dy;
    w->MoveWindow(r);
}
}  // namespace

bool CEnterDataDlg::OnInitDialog() {
    SetWindowText(setup_.title);
    SetDlgItemText(kAnotherId, setup_.anotherCaption);
    // Unretained values are dropped at opening, not at OK, because the caller reads them after OK.
    // A caller that presets a value must therefore set its retain flag too, or the value is gone
    // before the first showing.
    for (int i = 0; i < 4; ++i)
        if (retain[i] == 0) values[i].clear();

    // Rows are never moved: the dialog loses one pitch per empty label 2..4.
    ui::Rect edit1 = GetDlgItem(kEditIds[0])->GetWindowRect();
    // The pitch is measured on the real windows, so the shrink is in the same units as the window
    // rectangles, not in the template's dialog units. With a measured pitch of 26 and one label
    // given, the dialog loses 3 * 26 = 78.
    int pitch = GetDlgItem(kEditIds[1])->GetWindowRect().top - edit1.top;
    int shrink = 0;
    // Since rows stay where they are, labels have to be filled from the top without a gap: the
    // height is cut from the bottom.
    for (int i = 1; i < 4; ++i)
        if (setup_.labels[i].empty()) shrink += pitch;
    if (shrink) {
        ui::Rect r = GetWindowRect();
        ui::SetFixedDialogSize(*this, {r.Width(), r.Height() - shrink});
        for (int id : {kAnotherId, ui::kIdOk, ui::kIdCancel}) Offset(GetDlgItem(id), shrink);
    }

    int widest = 0;
    for (int i = 3; i >= 0; --i) {
        // Row 1 is handled even with an empty label; its label then shrinks to nothing and adds no
        // width.
        if (i > 0 && setup_.labels[i].empty()) continue;
        auto* label = GetDlgItem(kLabelIds[i]);
        if (i > 0) {
            GetDlgItem(kEditIds[i])->ShowWindow(ui::ShowCommand::Show);
            label->ShowWindow(ui::ShowCommand::Show);
            GetDlgItem(kRetainIds[i])->ShowWindow(ui::ShowCommand::Show);
        }
        label->SetWindowText(setup_.labels[i]);
        // Each label is measured in its own font, so the column clears it;
        // a little slack keeps the text from wrapping on rounding.
        ui::Size extent = setup_.labels[i].empty() ? ui::Size{0, 0}
                                                    : label->GetTextExtent(setup_.labels[i]);
        if (extent.cx > 0) extent.cx += kLabelSlack;
        ui::Rect r = label->GetWindowRect();
        label->MoveWindow(ui::Rect{r.left, r.top, r.left + extent.cx, r.top + extent.cy});
        widest = std::max(widest, extent.cx);
    }

    int labelLeft = GetDlgItem(kLabelIds[0])->GetWindowRect().left;
    // Example: with the labels at 6 and a widest text of 50 plus 4 slack, the column starts at 60.
    // The right edge stays where the first edit had it, so a wider label makes the edits narrower.
    int start = labelLeft + widest;
    int right = edit1.right;
    for (int i = 0; i < 4; ++i) {
        auto* edit = GetDlgItemAs<ui::Edit>(kEditIds[i]);
        ui::Rect e = edit->GetWindowRect();
        // A label reaching past the right edge gives an edit of zero width instead of a reversed
        // rectangle.
        ui::Rect placed{start, e.top, std::max(start, right), e.bottom};
        edit->MoveWindow(placed);
        GetDlgItem(kYesNoIds[i])->MoveWindow(placed);
        if (setup_.limits[i] > 0) edit->SetLimitText(setup_.limits[i]);
    }
    // Comes before the loop below, which hides this edit again when row 1 is a yes/no box.
    GetDlgItem(kEditIds[0])->ShowWindow(ui::ShowCommand::Show);

    for (int i = 0; i < 4; ++i) {
        if (setup_.checkBoxFlags[i] == 1) {
            GetDlgItem(kYesNoIds[i])->ShowWindow(ui::ShowCommand::Show);
            GetDlgItem(kEditIds[i])->EnableWindow(false);
            GetDlgItem(kEditIds[i])->ShowWindow(ui::ShowCommand::Hide);
        }
        if (setup_.passwordFlags[i] == 1)
            GetDlgItemAs<ui::Edit>(kEditIds[i])->SetPasswordChar('*');
    }

    EnableToolTips(true);
    for (int i = 0; i < 4; ++i) {
        SetDlgItemText(kEditIds[i], values[i]);
        CheckDlgButton(kRetainIds[i], retain[i]);
        CheckDlgButton(kYesNoIds[i], checkStates[i]);
    }
    CheckDlgButton(kAnotherId, createAnother);
    return true;
}

// Works in three passes: trim all the edits, check them, then store. A refusal returns before any
// public member is written, so the caller's values stay as they were while the dialog remains
// open.
void CEnterDataDlg::OnOK() {
    std::array<std::string, 4> typed;
    for (int i = 0; i < 4; ++i) {
        typed[i] = TrimBlanks(GetDlgItemText(kEditIds[i]));
        SetDlgItemText(kEditIds[i], typed[i]);
    }
    for (int i = 0; i < 4; ++i) {
        if (setup_.checkBoxFlags[i] == 1) continue;
        std::optional<std::string> problem;
        // A hidden field (no label) is never asked for.
        bool shown = i == 0 || !setup_.labels[i].empty();
        // The check also runs on optional fields left empty and on hidden rows, so a rule given
        // for one of those must accept an empty text.
        if (setup_.required[i] && shown && typed[i].empty())
            problem = EmptyFieldMessage(setup_.labels[i]);
        else if (setup_.checks[i])
            problem = setup_.checks[i](typed[i]);
        if (problem) {
            ui::MessageBox(this, *problem, {}, ui::mb::kOk | ui::mb::kIconWarning);
            GotoDlgCtrl(kEditIds[i]);
            return;
        }
    }
    createAnother = IsDlgButtonChecked(kAnotherId);
    for (int i = 0; i < 4; ++i) {
        values[i] = typed[i];
        retain[i] = IsDlgButtonChecked(kRetainIds[i]);
        checkStates[i] = IsDlgButtonChecked(kYesNoIds[i]);
    }
    EndDialog(ui::kIdOk);
}

void CEnterDataDlg::OnNotify(ui::Notification& n) {
    if (n.code == ui::nc::kNeedText) {
        // A request without a control id or a text slot ends here and is not passed to the base
        // class.
        if (n.id == 0 || !n.text) return;
        bool retainBox = std::find(kRetainIds.begin(), kRetainIds.end(), n.id) != kRetainIds.end();
        *n.text = retainBox ? kRetainTip : "";
        // Runs after the default text is set, so a field's own tip replaces the empty one; a null
        // tip leaves it empty.
        for (std::size_t i = 0; i < 4; ++i)
            if ((n.id == kEditIds[i] || n.id == kYesNoIds[i]) && setup_.tips[i])
                *n.text = setup_.tips[i];
        n.handled = true;
        return;
    }
    Dialog::OnNotify(n);
}

void RunEnterDataLoop(CEnterDataDlg& dlg, ui::Window* owner,
                      const std::function<void(const CEnterDataDlg&)>& accept) {
    // The same dialog object is shown each time, which is how retained values, retain boxes and
    // the create-another tick carry over. The item is accepted before the tick is looked at, so
    // the last one is not lost.
    while (dlg.DoModal(owner) == ui::kIdOk) {
        accept(dlg);
        if (dlg.createAnother != 1) break;
    }
}

// Leaves labels 2 to 4 empty, so the dialog opens with one row and three pitches shorter. The
// field is required, so OK refuses an empty text before the check is run.
EnterDataSetup SingleFieldSetup(std::string title, std::string anotherCaption, std::string label,
                                FieldCheck check) {
    EnterDataSetup s;
    s.checks[0] = std::move(check);
    s.title = std::move(title);
    s.anotherCaption = std::move(anotherCaption);
    s.labels[0] = std::move(label);
    s.required[0] = true;
    return s;
}

FieldCheck LineRule(FieldRule rule, std::string listTitle, std::string what) {
    // The texts are captured by value because the returned check outlives this call; it is kept in
    // the dialog's setup.
    return [rule, listTitle = std::move(listTitle), what = std::move(what)](const std::string& text) {
        if (auto refused = CheckFieldText(text, rule, listTitle, what)) return refused;
        // A typed key is also a name the server must take.
        if (rule == FieldRule::kKey)
            return CheckTypedName(text, common::ServerName::kEntry, listTitle, what);
        // Spelled out in full because the lambda declares no return type: all its returns must
        // deduce the same one.
        return std::optional<std::string>();
    };
}

}  // namespace veltrane::admin
