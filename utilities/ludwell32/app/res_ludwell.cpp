// Ludwell32's resource tables.
#include "utilities/ludwell32/app/res_ludwell.h"

namespace veltrane::ludwell32 {

namespace {

using ui::ControlKind;
namespace cs = ui::cs;

// Builds the four dialog templates as plain data and hands them out as one table keyed by dialog
// id. At fills in a control that has a position and leaves any later members at their defaults.
// Build collects the templates, and LudwellResources keeps the result for the dialog classes,
// which look up their template by id and then their controls by the ids given here. Labels that no
// code looks up carry -1.
ui::ControlTemplate At(int id, ControlKind kind, std::string text, unsigned style, int x, int y,
                       int cx, int cy) {
    return {id, kind, std::move(text), style, ui::DialogUnits{x, y, cx, cy}};
}

// Send has kIdOk and Cancel kIdCancel, which is how they reach the dialog's OnOK and OnCancel. The
// message box has kWantReturn so that Enter starts a new line there instead of pressing the
// default button. The status line fills the bottom edge: 202 + 12 gives the dialog height of 214.
ui::DialogTemplate MailDialog() {
    ui::DialogTemplate t;
    t.id = id::kMailDialog;
    t.caption = "Ludweller";
    t.size = ui::Size{320, 214};
    t.controls = {
        At(-1, ControlKind::Static, "&To:", 0, 8, 10, 40, 8),
        At(id::kTo, ControlKind::Edit, "", cs::kBorder, 52, 8, 196, 12),
        At(-1, ControlKind::Static, "(Hint:  Separate multiple names with a comma)", cs::kNoPrefix,
           52, 22, 196, 8),
        At(-1, ControlKind::Static, "S&ubject:", 0, 8, 36, 40, 8),
        At(id::kSubject, ControlKind::Edit, "", cs::kBorder, 52, 34, 196, 12),
        At(-1, ControlKind::Static, "&Message", 0, 8, 52, 60, 8),
        At(id::kMessage, ControlKind::Edit, "",
           cs::kBorder | cs::kMultiLine | cs::kWantReturn | cs::kVScroll, 8, 62, 304, 114),
        At(id::kReload, ControlKind::CheckBox, "&Load new mailer after send", 0, 8, 182, 200, 10),
        At(ui::kIdOk, ControlKind::DefPushButton, "&Send", 0, 258, 8, 54, 14),
        At(id::kAttach, ControlKind::PushButton, "&Attach", 0, 258, 25, 54, 14),
        At(ui::kIdCancel, ControlKind::PushButton, "&Cancel", 0, 258, 42, 54, 14),
        At(id::kOptions, ControlKind::PushButton, "&Options", 0, 200, 180, 54, 14),
        At(id::kStatus, ControlKind::Static, "Veltrane Ludwell quick mailer",
           cs::kNoPrefix | cs::kSunken, 0, 202, 320, 12),
    };
    return t;
}

// These rows give no positions and the template sets no size, so both stay at their defaults. The
// edit rows spell out the empty rectangle and the 0 only to reach the last member.
ui::DialogTemplate OptionsDialog() {
    ui::DialogTemplate t;
    t.id = id::kOptionsDialog;
    t.caption = "Ludwell Options";
    t.controls = {
        {-1, ControlKind::Static, "&Your Name"},
        {id::kFullName, ControlKind::Edit, "", cs::kBorder, {}, 0, {32}},
        {-1, ControlKind::Static, "Your &E:Mail Address"},
        {id::kAddress, ControlKind::Edit, "", cs::kBorder, {}, 0, {32}},
        {-1, ControlKind::Static, "Outbound &SMTP Server"},
        {id::kSmtpHost, ControlKind::Edit, "", cs::kBorder, {}, 0, {32}},
        {-1, ControlKind::Static, "&Port"},
        {id::kSmtpPort, ControlKind::Edit, "", cs::kBorder, {}, 0, {0, 5}},
        {-1, ControlKind::Static, "&Default Domain"},
        {id::kDefaultDomain, ControlKind::Edit, "", cs::kBorder, {}, 0, {32}},
        {id::kMinimize, ControlKind::CheckBox, "&Minimize on auto-reload"},
        {ui::kIdOk, ControlKind::DefPushButton, "&OK"},
        {ui::kIdCancel, ControlKind::PushButton, "&Cancel"},
    };
    return t;
}

// kShowSelAlways keeps the selected rows visible when the focus moves to Remove. The list and
// Cancel both end at 122 (8 + 114 and 108 + 14), which leaves 8 units below them.
ui::DialogTemplate AttachmentsDialog() {
    ui::DialogTemplate t;
    t.id = id::kAttachmentsDialog;
    t.caption = "Attached Files";
    t.size = ui::Size{280, 130};
    t.controls = {
        At(id::kFiles, ControlKind::ListView, "", cs::kBorder | cs::kVScroll | cs::kShowSelAlways,
           8, 8, 206, 114),
        At(id::kAdd, ControlKind::PushButton, "&Add", 0, 220, 8, 52, 14),
        At(id::kRemove, ControlKind::PushButton, "&Remove", 0, 220, 26, 52, 14),
        At(ui::kIdOk, ControlKind::DefPushButton, "&OK", 0, 220, 90, 52, 14),
        At(ui::kIdCancel, ControlKind::PushButton, "&Cancel", 0, 220, 108, 52, 14),
    };
    return t;
}

// The picture's 1000 must match the number CAboutDlg looks up. The mailer's kTo has the same
// value, which does not clash because each dialog has its own controls.
ui::DialogTemplate AboutDialog() {
    ui::DialogTemplate t;
    t.id = id::kAboutDialog;
    t.caption = "About Ludwell32";
    t.size = ui::Size{180, 56};
    t.controls = {
        At(1000, ControlKind::Picture, "", 0, 10, 10, 21, 20),
        At(-1, ControlKind::Static, "Ludwell Version 1.0", cs::kNoPrefix, 40, 14, 120, 8),
        At(ui::kIdOk, ControlKind::DefPushButton, "OK", 0, 120, 36, 50, 14),
    };
    return t;
}

ui::Resources Build() {
    ui::Resources res;
    // Each template is a copy that can be moved from. std::move is only a cast, so t.id is still
    // intact when it is used as the key. Two templates with one id would leave just the later one.
    for (ui::DialogTemplate t : {MailDialog(), OptionsDialog(), AttachmentsDialog(), AboutDialog()})
        res.dialogs[t.id] = std::move(t);
    return res;
}

}  // namespace

// Built on the first call and kept until the program ends, so callers may hold on to the
// reference.
const ui::Resources& LudwellResources() {
    static const ui::Resources res = Build();
    return res;
}

}  // namespace veltrane::ludwell32
