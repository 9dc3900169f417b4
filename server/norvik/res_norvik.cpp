// Norvik's resource tables.
#include "server/norvik/res_norvik.h"

namespace veltrane::norvik {

namespace {

using ui::ControlKind;
using ui::DialogUnits;
using ui::MenuItem;
using ui::StockImage;

// Builds the whole menu bar as one nested value; popups and their items appear in the order
// listed. Items carry only a command id, and the same id ties a command to its toolbar button and
// its string. For example, kProcessLocalMail (32773) is used here, in MainToolbar and in the
// string table in Build, so renumbering or removing a command touches all three.
ui::Menu MainMenu() {
    ui::Menu menu;
    // "Set &Log Level" is a popup inside the "&Advanced" popup. Its five commands have consecutive
    // ids, from kLogDiagnostic (32799) to kLogNone (32803), listed here in the same order.
    menu.popups = {
        MenuItem::Popup("&File", {MenuItem::Command(id::kLoadAdmin, "Load &Veltrane Admin"),
                                  MenuItem::Separator(),
                                  MenuItem::Command(ui::kIdAppExit, "&Shutdown Veltrane")}),
        MenuItem::Popup("&View",
                        {MenuItem::Command(id::kStatusOverview, "Status &Overview"),
                         MenuItem::Command(id::kLogWindow, "&Log Window"), MenuItem::Separator(),
                         MenuItem::Command(ui::kIdViewToolbar, "&Toolbar"),
                         MenuItem::Command(ui::kIdViewStatusBar, "&Status Bar")}),
        MenuItem::Popup("&Event Log", {MenuItem::Command(id::kClearLog, "&Clear")}),
        MenuItem::Popup("&Manual Processing",
                        {MenuItem::Command(id::kProcessLocalMail, "&Process Local Mail"),
                         MenuItem::Command(id::kInitiatePopCollect, "&Initiate POP Collect"),
                         MenuItem::Command(id::kSendWaitingMail, "&Send Waiting Mail Now"),
                         MenuItem::Command(id::kRequeueFailed, "&Requeue Failed Messages"),
                         MenuItem::Command(id::kProcessMailscan, "Process &Mailscan Directories"),
                         MenuItem::Command(id::kStartHousekeeper, "&Start Housekeeper")}),
        MenuItem::Popup(
            "&Advanced",
            {MenuItem::Grayed(id::kServiceStartup, "&Service Startup"),
             MenuItem::Grayed(id::kCoreDump, "&Core Dump"),
             MenuItem::Popup("Set &Log Level",
                             {MenuItem::Command(id::kLogDiagnostic, "&Diagnostic"),
                              MenuItem::Command(id::kLogVerbose, "&Verbose"),
                              MenuItem::Command(id::kLogInformational, "&Informational"),
                              MenuItem::Command(id::kLogLimited, "&Limited"),
                              MenuItem::Command(id::kLogNone, "&None")})}),
        MenuItem::Popup("&Window", {MenuItem::Command(ui::kIdWindowCascade, "&Cascade"),
                                    MenuItem::Command(ui::kIdWindowTileHorz, "Tile &Horizontally"),
                                    MenuItem::Command(ui::kIdWindowTileVert, "Tile &Vertically")}),
        MenuItem::Popup("&Help", {MenuItem::Command(ui::kIdAppAbout, "&About Veltrane...")}),
    };
    return menu;
}

// Each button with a nonzero id repeats a command that MainMenu also offers, so the toolbar adds
// shortcuts and no commands of its own.
ui::Toolbar MainToolbar() {
    ui::Toolbar bar;
    bar.buttonWidth = 16;
    bar.buttonHeight = 15;
    // The entries with id 0 and no image stand for no command. They split the row into three
    // groups: the six processing commands, Load Admin, and About.
    bar.buttons = {{id::kProcessLocalMail, StockImage::Run},
                   {id::kInitiatePopCollect, StockImage::Receive},
                   {id::kSendWaitingMail, StockImage::Send},
                   {id::kRequeueFailed, StockImage::Refresh},
                   {id::kProcessMailscan, StockImage::Open},
                   {id::kStartHousekeeper, StockImage::Tools},
                   {0, StockImage::None},
                   {id::kLoadAdmin, StockImage::New},
                   {0, StockImage::None},
                   {ui::kIdAppAbout, StockImage::Help}};
    return bar;
}

// Controls with id -1 are fixed decoration that no code needs to look up. The notice, version and
// system information controls start with empty text and have their own ids, so their contents have
// to be set at run time.
ui::DialogTemplate AboutDialog() {
    ui::DialogTemplate t;
    t.id = id::kAboutDialog;
    t.caption = "About Veltrane";
    // The layout keeps a margin of 7 units. The group box spans 7 + 222 = 229 of the 236 wide, the
    // OK button ends at 179 + 50 = 229 as well, and its bottom is 125 + 14 = 139 of 146. A change
    // of size means moving these with it.
    t.size = ui::Size{236, 146};
    t.controls = {
        {-1, ControlKind::Picture, "", ui::cs::kIcon, DialogUnits{11, 10, 20, 20}},
        {-1, ControlKind::Static, "Veltrane for Windows", ui::cs::kNoPrefix,
         DialogUnits{40, 10, 130, 8}},
        {id::kAboutNotice, ControlKind::Static, "", ui::cs::kNoPrefix,
         DialogUnits{40, 22, 188, 16}},
        {id::kAboutVersion, ControlKind::Static, "", ui::cs::kNoPrefix,
         DialogUnits{40, 40, 188, 8}},
        {-1, ControlKind::GroupBox, "System Information", 0, DialogUnits{7, 56, 222, 62}},
        {id::kAboutSystemInfo, ControlKind::Edit, "",
         ui::cs::kMultiLine | ui::cs::kReadOnly | ui::cs::kVScroll, DialogUnits{13, 67, 210, 45}},
        {ui::kIdOk, ControlKind::DefPushButton, "OK", ui::cs::kGroup,
         DialogUnits{179, 125, 50, 14}},
    };
    return t;
}

// The two forms hold one control each; the view keeps it at its full size.
ui::DialogTemplate LogForm() {
    ui::DialogTemplate t;
    t.id = id::kLogForm;
    // The list's rectangle below repeats this 40 by 20, so it covers the form from the start;
    // change both together.
    t.size = ui::Size{40, 20};
    t.controls = {
        {id::kLogList, ControlKind::ListBox, "", ui::cs::kVScroll, DialogUnits{0, 0, 40, 20}}};
    return t;
}

// Same shape as LogForm, with a list view in place of the list box: no header row, a border, and
// one selectable row at a time.
ui::DialogTemplate StatusForm() {
    ui::DialogTemplate t;
    t.id = id::kStatusForm;
    t.size = ui::Size{40, 20};
    t.controls = {{id::kStatusList, ControlKind::ListView, "",
                   ui::cs::kNoHeader | ui::cs::kBorder | ui::cs::kSingleSel,
                   DialogUnits{0, 0, 40, 20}}};
    return t;
}

// Files each table under the id it is looked up by. A dialog's key here must match the t.id set in
// its own function. Menu and toolbar can share kMainFrame because they sit in separate maps.
ui::Resources Build() {
    ui::Resources res;
    res.menus[id::kMainFrame] = MainMenu();
    res.toolbars[id::kMainFrame] = MainToolbar();
    res.dialogs[id::kAboutDialog] = AboutDialog();
    res.dialogs[id::kLogForm] = LogForm();
    res.dialogs[id::kStatusForm] = StatusForm();
    // Command strings hold two texts split by a newline, a longer description and then a short
    // label, as in "Send queued external mail" and "Send Waiting Mail". The two window template
    // entries are plain titles with no newline.
    res.strings = {
        {id::kLogWindowTemplate, "Log Window"},
        {id::kStatusWindowTemplate, "Status Window"},
        {id::kProcessLocalMail, "Process Local Mail\nRun Spooler"},
        {id::kProcessMailscan, "Process MailScan directories\nRun MailScan"},
        {id::kInitiatePopCollect, "Initiate POP collect / ETRN poll\nCollect Mail Now"},
        {id::kSendWaitingMail, "Send queued external mail\nSend Waiting Mail"},
        {id::kRequeueFailed, "Respool requeued messages\nRelease Requeue Messages"},
        {id::kStartHousekeeper, "Start housekeeping routines\nStart Housekeeper"},
        {id::kLoadAdmin, "Launch the Veltrane admin station\nLoad Veltrane Admin"},
        {id::kLogDiagnostic, "Display all available program information\nDiagnostic"},
        {id::kLogVerbose, "Display extended program information\nVerbose"},
        {id::kLogInformational, "Display general purpose program information\nInformational"},
        {id::kLogLimited, "Display only major program events\nLimited"},
        {id::kLogNone, "Display only serious error warnings\nNone"},
    };
    return res;
}

}  // namespace

const ui::Resources& NorvikResources() {
    // Built on the first call and kept until the program exits; later calls return the same
    // object. C++ guarantees that the initialization runs once even if threads race to it, and
    // being const the tables cannot be changed through the reference.
    static const ui::Resources resources = Build();
    return resources;
}

}  // namespace veltrane::norvik
