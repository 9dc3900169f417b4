// Fennick32's resource tables.
#include "utilities/fennick32/app/res_fennick.h"

namespace veltrane::fennick32 {

namespace {

using ui::ControlKind;
namespace cs = ui::cs;

// Builds the pad and options dialogs in code as lists of control templates, positioned in dialog
// units. Both share one helper for the detail boxes and priority buttons, so these carry the same
// ids in each window and the dialog code can treat them alike. The finished table is built on
// first use and kept for the rest of the run.
ui::ControlTemplate At(int id, ControlKind kind, std::string text, unsigned style, int x, int y,
                       int cx, int cy) {
    return {id, kind, std::move(text), style, ui::DialogUnits{x, y, cx, cy}};
}

// The order must match id::kDetails: entry i labels the box whose state is kept in details[i] and
// detailDefaults[i].
const char* const kDetailTexts[6] = {"Calle&d",         "P&lease call",     "&Will phone &you",
                                     "&Returned your call", "Ca&me to see you", "Wis&hes to see you"};

// The six check boxes in two columns, and the priority buttons in a box at px.
void DetailsAndPriority(std::vector<ui::ControlTemplate>& c, int x, int y, int px) {
    // An even i goes in the left column, an odd one in the right, with a new row after each pair.
    // On the pad, with x = 8 and y = 102, box 3 lands at 8 + 8 + 96 = 112 and 102 + 12 + 13 = 127.
    for (int i = 0; i < 6; ++i)
        c.push_back(At(id::kDetails[i], ControlKind::CheckBox, kDetailTexts[i], 0,
                       x + 8 + (i % 2) * 96, y + 12 + (i / 2) * 13, 92, 10));
    // Controls that the code never looks up, such as frames and labels, have the id -1.
    c.push_back(At(-1, ControlKind::GroupBox, "Priority", 0, px, y, 64, 54));
    // kGroup marks the first button of the group, by the Windows dialog convention; Normal and Low
    // follow without it and so belong to the same group.
    c.push_back(
        At(id::kUrgent, ControlKind::RadioButton, "&Urgent", cs::kGroup, px + 8, y + 12, 52, 10));
    c.push_back(At(id::kNormal, ControlKind::RadioButton, "&Normal", 0, px + 8, y + 25, 52, 10));
    c.push_back(At(id::kLow, ControlKind::RadioButton, "Lo&w", 0, px + 8, y + 38, 52, 10));
}

ui::DialogTemplate PadDialog() {
    ui::DialogTemplate t;
    t.id = id::kPadDialog;
    t.caption = "Fennick";
    t.size = ui::Size{340, 262};
    auto& c = t.controls;
    // Each label stands directly before its field: by the Windows convention, a label's mnemonic
    // moves the focus to the control that follows it. A new field needs its label placed in the
    // same way.
    c = {
        At(-1, ControlKind::Static, "&To", 0, 8, 10, 50, 8),
        At(id::kTo, ControlKind::Edit, "", cs::kBorder, 62, 8, 200, 12),
        At(-1, ControlKind::Static, "(Hint:  Separate multiple names with a comma)", cs::kNoPrefix,
           62, 22, 200, 8),
        At(-1, ControlKind::Static, "T&ime:", 0, 8, 36, 50, 8),
        At(id::kTime, ControlKind::Edit, "", cs::kBorder, 62, 34, 112, 12),
        At(id::kTimeButton, ControlKind::BitmapButton, "", 0, 178, 31, 16, 16),
        At(-1, ControlKind::Static, "C&aller", 0, 8, 54, 50, 8),
        At(id::kCaller, ControlKind::Edit, "", cs::kBorder, 62, 52, 200, 12),
        At(-1, ControlKind::Static, "&Organisation", 0, 8, 70, 50, 8),
        At(id::kOrganisation, ControlKind::Edit, "", cs::kBorder, 62, 68, 200, 12),
        At(-1, ControlKind::Static, "&Phone", 0, 8, 86, 50, 8),
        At(id::kPhone, ControlKind::Edit, "", cs::kBorder, 62, 84, 120, 12),
        At(-1, ControlKind::GroupBox, "Details of call", 0, 8, 102, 196, 54),
    };
    // The position repeats that of the "Details of call" frame, so the two must move together.
    // That frame ends at 8 + 196 = 204, which leaves 4 units before the priority box at 208.
    DetailsAndPriority(c, 8, 102, 208);
    c.push_back(At(-1, ControlKind::Static, "&Message", 0, 8, 162, 50, 8));
    // kWantReturn lets Enter start a new line in the note instead of pressing the default Send
    // button.
    c.push_back(At(id::kMessage, ControlKind::Edit, "",
                   cs::kBorder | cs::kMultiLine | cs::kWantReturn | cs::kVScroll, 8, 172, 262, 56));
    c.push_back(At(id::kReload, ControlKind::CheckBox, "Load n&ew pad after sending", 0, 8, 232,
                   200, 10));
    c.push_back(At(ui::kIdOk, ControlKind::DefPushButton, "&Send", 0, 280, 8, 52, 14));
    c.push_back(At(ui::kIdCancel, ControlKind::PushButton, "&Close", 0, 280, 26, 52, 14));
    c.push_back(At(id::kOptions, ControlKind::PushButton, "Opt&ions", 0, 280, 44, 52, 14));
    // The status strip fills the bottom of the window: 250 + 12 = 262, the dialog's height.
    // kNoPrefix shows an ampersand in a status text as it is.
    c.push_back(At(id::kStatus, ControlKind::Static, "Veltrane Fennick telephone message pad",
                   cs::kNoPrefix | cs::kSunken, 0, 250, 340, 12));
    return t;
}

ui::DialogTemplate OptionsDialog() {
    ui::DialogTemplate t;
    t.id = id::kOptionsDialog;
    t.caption = "Fennick Options";
    t.size = ui::Size{290, 214};
    auto& c = t.controls;
    c = {
        At(-1, ControlKind::Static, "Yo&ur Name", 0, 8, 10, 86, 8),
        At(id::kFullName, ControlKind::Edit, "", cs::kBorder, 98, 8, 130, 12),
        At(-1, ControlKind::Static, "Your &E-Mail Address", 0, 8, 26, 86, 8),
        At(id::kAddress, ControlKind::Edit, "", cs::kBorder, 98, 24, 130, 12),
        At(-1, ControlKind::Static, "Outbound &SMTP Server", 0, 8, 42, 86, 8),
        At(id::kSmtpHost, ControlKind::Edit, "", cs::kBorder, 98, 40, 130, 12),
        At(-1, ControlKind::Static, "&Port", 0, 8, 58, 86, 8),
        At(id::kSmtpPort, ControlKind::Edit, "", cs::kBorder, 98, 56, 36, 12),
        At(-1, ControlKind::Static, "D&efault Domain", 0, 8, 74, 86, 8),
        At(id::kDefaultDomain, ControlKind::Edit, "", cs::kBorder, 98, 72, 130, 12),
        At(-1, ControlKind::GroupBox, "Check box defaults", 0, 8, 92, 196, 54),
    };
    // Reuses the pad's ids for the boxes and buttons; they do not clash, because each dialog looks
    // up its own controls.
    DetailsAndPriority(c, 8, 92, 212);
    c.push_back(At(id::kMinimize, ControlKind::CheckBox,
                   "Minimi&ze message pad when automatically reloading", 0, 8, 154, 270, 10));
    c.push_back(At(id::kSendAsHtml, ControlKind::CheckBox, "Send mess&age in enhanced HTML format",
                   0, 8, 168, 270, 10));
    c.push_back(At(ui::kIdOk, ControlKind::DefPushButton, "&OK", 0, 174, 190, 50, 14));
    c.push_back(At(ui::kIdCancel, ControlKind::PushButton, "&Cancel", 0, 232, 190, 50, 14));
    return t;
}

ui::Resources Build() {
    ui::Resources res;
    // The loop variable is a copy because the elements of an initializer list are const and could
    // not be moved from. t.id is still intact when it is used as the key, since the move takes
    // place in the assignment itself.
    for (ui::DialogTemplate t : {PadDialog(), OptionsDialog()}) res.dialogs[t.id] = std::move(t);
    return res;
}

}  // namespace

// Every call returns the same object, so references to its dialogs stay good after the call.
const ui::Resources& FennickResources() {
    static const ui::Resources res = Build();
    return res;
}

}  // namespace veltrane::fennick32
