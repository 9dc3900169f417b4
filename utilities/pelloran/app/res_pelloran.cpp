// Pelloran's resource tables.
#include "utilities/pelloran/app/res_pelloran.h"

namespace veltrane::pelloran {

namespace {

using ui::ControlKind;
using ui::MenuItem;
namespace cs = ui::cs;

// The whole list hangs under one popup. About has to stay first: DefaultItemForAction falls back
// to position 0 for an action it does not know. The other defaults go by command id, so leaving
// out Options does not shift them.
ui::Menu TrayMenu(bool withOptions, bool withExit) {
    std::vector<MenuItem> items = {MenuItem::Command(ui::kIdAppAbout, "&About Pelloran..."),
                                   MenuItem::Separator()};
    if (withOptions) items.push_back(MenuItem::Command(id::kOptions, "&Options"));
    items.push_back(MenuItem::Command(id::kLoadMailProgram, "&Load mail program"));
    items.push_back(MenuItem::Command(id::kCheckMail, "&Check mail now"));
    // The separator comes with Exit, so a menu without Exit does not end in a stray line.
    if (withExit) {
        items.push_back(MenuItem::Separator());
        items.push_back(MenuItem::Command(ui::kIdAppExit, "E&xit"));
    }
    ui::Menu menu;
    menu.popups = {MenuItem::Popup("&Options", std::move(items))};
    return menu;
}

// Control 1000 only reserves a place for the picture; the template names no bitmap for it. Text
// and button both end at x 190, ten units inside the width of 200.
ui::DialogTemplate AboutDialog() {
    ui::DialogTemplate t;
    t.id = id::kAboutDialog;
    t.caption = "About Pelloran";
    t.size = ui::Size{200, 60};
    t.controls = {
        {1000, ControlKind::Picture, "", 0, ui::DialogUnits{10, 10, 21, 20}},
        {-1, ControlKind::Static, "Veltrane mail check and notification tool", cs::kNoPrefix,
         ui::DialogUnits{40, 14, 150, 8}},
        {ui::kIdOk, ControlKind::DefPushButton, "OK", 0, ui::DialogUnits{140, 38, 50, 14}},
    };
    return t;
}

// Unlike the other templates, this one sets neither a dialog size nor dialog-unit rectangles. The
// reply field starts empty and has kNoPrefix because it shows text from the server, where an "&"
// must stay an "&" and not mark a shortcut.
ui::DialogTemplate PasswordDialog() {
    ui::DialogTemplate t;
    t.id = id::kPasswordDialog;
    t.caption = "Password Required";
    t.controls = {
        {-1, ControlKind::Static, "When sending your password, the mail server responded with..."},
        {id::kServerReply, ControlKind::Static, "", cs::kNoPrefix | cs::kSunken, {}, 0,
         {60, 0, ui::Size{240, 20}}},
        {-1, ControlKind::Static, "&Enter your e-mail account password"},
        {id::kNewPassword, ControlKind::Edit, "", cs::kPassword | cs::kBorder, {}, 0, {30}},
        {ui::kIdOk, ControlKind::DefPushButton, "&OK"},
        {ui::kIdCancel, ControlKind::PushButton, "&Cancel"},
    };
    return t;
}

// The pages share one size, wide enough for the four tabs.
constexpr ui::Size kPageSize{260, 150};

// Shortens the rows of the four option pages. The numbers are left, top, width and height in
// dialog units; members of the control template after the rectangle keep their defaults.
ui::ControlTemplate At(int id, ControlKind kind, std::string text, unsigned style, int x, int y,
                       int cx, int cy) {
    return {id, kind, std::move(text), style, ui::DialogUnits{x, y, cx, cy}};
}

// Both combo boxes are empty here, so their choices must be filled in at run time, in the order of
// the stored numbers: schemes 0 to 4 and actions 0 to 3.
ui::DialogTemplate SystrayPage() {
    ui::DialogTemplate t;
    t.id = id::kPageSystray;
    t.caption = "System Tray Icon";
    t.size = kPageSize;
    t.controls = {
        At(-1, ControlKind::Static, "&Select scheme", 0, 10, 14, 90, 8),
        At(id::kScheme, ControlKind::ComboBox, "", 0, 104, 12, 140, 60),
        At(-1, ControlKind::Static, "&Double click action", 0, 10, 36, 90, 8),
        At(id::kDoubleClick, ControlKind::ComboBox, "", 0, 104, 34, 140, 60),
    };
    return t;
}

// Fields that belong to a check box are indented from x 10 to 20. Rows share the right edge 248:
// the file box ends at 78 + 146 = 224, and the browse button runs from 228 to 248. kWantReturn
// lets Enter start a new line in the message.
ui::DialogTemplate NotifyPage() {
    ui::DialogTemplate t;
    t.id = id::kPageNotify;
    t.caption = "Notification";
    t.size = kPageSize;
    t.controls = {
        At(id::kSoundOn, ControlKind::CheckBox, "&Play sound when new mail arrives", 0, 10, 10, 230,
           10),
        At(-1, ControlKind::Static, "&Sound file", 0, 20, 27, 56, 8),
        At(id::kSoundFile, ControlKind::Edit, "", cs::kBorder, 78, 25, 146, 12),
        At(id::kBrowseSound, ControlKind::PushButton, "...", 0, 228, 25, 20, 12),
        At(id::kBoxOn, ControlKind::CheckBox, "&Enable popup dialog", 0, 10, 46, 230, 10),
        At(-1, ControlKind::Static, "&Dialog title", 0, 20, 63, 56, 8),
        At(id::kBoxTitle, ControlKind::Edit, "", cs::kBorder, 78, 61, 170, 12),
        At(-1, ControlKind::Static, "&Message", 0, 20, 80, 56, 8),
        At(id::kBoxText, ControlKind::Edit, "",
           cs::kBorder | cs::kMultiLine | cs::kWantReturn | cs::kVScroll, 78, 78, 170, 50),
    };
    return t;
}

// There is no port field: the server box takes "host:port" as one text, which
// MailChecker::SplitServerPort takes apart.
ui::DialogTemplate ServerPage() {
    ui::DialogTemplate t;
    t.id = id::kPageServer;
    t.caption = "Mail Server";
    t.size = kPageSize;
    t.controls = {
        At(-1, ControlKind::Static, "POP &Server", 0, 10, 14, 60, 8),
        At(id::kServer, ControlKind::Edit, "", cs::kBorder, 74, 12, 174, 12),
        At(-1, ControlKind::Static, "&User Name", 0, 10, 32, 60, 8),
        At(id::kUserName, ControlKind::Edit, "", cs::kBorder, 74, 30, 174, 12),
        At(-1, ControlKind::Static, "&Password", 0, 10, 50, 60, 8),
        At(id::kPassword, ControlKind::Edit, "", cs::kPassword | cs::kBorder, 74, 48, 174, 12),
        At(-1, ControlKind::Static, "&Check every", 0, 10, 68, 60, 8),
        At(id::kInterval, ControlKind::Edit, "", cs::kNumber | cs::kBorder, 74, 66, 30, 12),
        At(-1, ControlKind::Static, "minutes", 0, 108, 68, 50, 8),
        At(id::kXStealth, ControlKind::CheckBox, "Use Veltrane &X-Stealth mail check if available",
           0, 10, 88, 238, 10),
    };
    return t;
}

ui::DialogTemplate MailAppPage() {
    ui::DialogTemplate t;
    t.id = id::kPageMailApp;
    t.caption = "E-Mail Program";
    t.size = kPageSize;
    t.controls = {
        At(-1, ControlKind::Static, "&Application path", 0, 10, 14, 64, 8),
        At(id::kAppPath, ControlKind::Edit, "", cs::kBorder, 78, 12, 146, 12),
        At(id::kBrowseApp, ControlKind::PushButton, "...", 0, 228, 12, 20, 12),
        At(-1, ControlKind::Static, "&Working directory", 0, 10, 32, 64, 8),
        At(id::kWorkDir, ControlKind::Edit, "", cs::kBorder, 78, 30, 170, 12),
        At(id::kStopAnim, ControlKind::CheckBox, "&Stop system tray animation when program is run",
           0, 10, 52, 238, 10),
    };
    return t;
}

// The menu numbers must agree with TrayMenuId: with both /nooptions and /noexit it returns 105,
// the menu built here with neither item. Menu 106 and the page kPageServer, also 106, do not clash
// because menus and dialogs have separate tables.
ui::Resources Build() {
    ui::Resources res;
    res.menus[102] = TrayMenu(true, true);
    res.menus[104] = TrayMenu(true, false);
    res.menus[105] = TrayMenu(false, false);
    res.menus[106] = TrayMenu(false, true);
    // The loop variable is a copy, since elements of an initializer list are const and cannot be
    // moved from. Two templates with the same id would share one slot, and the later would win.
    for (ui::DialogTemplate t : {AboutDialog(), PasswordDialog(), SystrayPage(), NotifyPage(),
                                 ServerPage(), MailAppPage()})
        res.dialogs[t.id] = std::move(t);
    return res;
}

}  // namespace

// Built on the first call and kept until the program ends, so callers may hold on to the
// reference.
const ui::Resources& PelloranResources() {
    static const ui::Resources res = Build();
    return res;
}

}  // namespace veltrane::pelloran
