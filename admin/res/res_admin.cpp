// The resource tables of the console's shell.
#include "admin/res/res_admin.h"

namespace veltrane::admin {

namespace {

using ui::ControlKind;
using ui::DialogUnits;
using ui::MenuItem;

// Builds the tables of menus, accelerators, toolbar, prompts and dialog templates that the shell
// looks up by id. At and Dialog turn one row of values into a control or a template, Build gathers
// the rows into a single ui::Resources, and AdminResources hands out the one shared copy. The ids
// tie the tables together: a command's menu item, key, toolbar button and prompt meet only through
// the same constant, so a change of id has to reach each of them. Positions are in dialog units,
// given as left, top, width and height.
ui::ControlTemplate At(int id, ControlKind kind, std::string text, DialogUnits at,
                       unsigned style = 0) {
    ui::ControlTemplate c;
    c.id = id;
    c.kind = kind;
    c.text = std::move(text);
    c.style = style;
    c.position = at;
    return c;
}

// The caption and the controls come in by value and are moved into the template, so the temporary
// lists written in Build are not copied again here. The font is left at the template's default;
// InitInstance reads that font from the welcome form to turn dialog units into pixels.
ui::DialogTemplate Dialog(int id, std::string caption, ui::Size size,
                          std::vector<ui::ControlTemplate> controls) {
    ui::DialogTemplate t;
    t.id = id;
    t.caption = std::move(caption);
    t.size = size;
    t.controls = std::move(controls);
    return t;
}

ui::Resources Build() {
    ui::Resources r;
    // An "&" marks the letter that picks the item, and "&&" stands for a real ampersand, so the
    // second item reads "Save & Apply Changes". The text after the tab in the Print item is only a
    // label: the key itself is bound in the accelerator table below, and the two have to be
    // changed together.
    r.menus[kIdrMainFrame].popups = {
        MenuItem::Popup("&File", {MenuItem::Command(kIdSetBaseDirectory, "Set &Base Directory"),
                                  MenuItem::Command(kIdSaveAndApply, "&Save && Apply Changes"),
                                  MenuItem::Separator(),
                                  MenuItem::Command(ui::kIdFilePrint, "&Print...\tCtrl+P"),
                                  MenuItem::Command(ui::kIdFilePrintSetup, "P&rint Setup..."),
                                  MenuItem::Separator(),
                                  MenuItem::Command(ui::kIdAppExit, "E&xit")}),
        MenuItem::Popup("&QuickRef",
                        {MenuItem::Command(kIdAddQuickRef, "&Add Current Page"),
                         MenuItem::Command(kIdEditQuickRefs, "&Edit Quick Reference Pages")}),
        MenuItem::Popup("&View", {MenuItem::Command(ui::kIdViewToolbar, "&Toolbar"),
                                  MenuItem::Command(ui::kIdViewStatusBar, "&Status Bar"),
                                  MenuItem::Command(ui::kIdWindowSplit, "S&plit")}),
        MenuItem::Popup("&Window",
                        {MenuItem::Command(kIdPageSelectionBar, "&Page Selection Bar"),
                         MenuItem::Command(kIdPageEditFrame, "&Page Edit Frame")}),
        MenuItem::Popup("&Help", {MenuItem::Command(ui::kIdAppAbout, "&About Admin...")}),
    };
    using ui::mk::kAlt;
    using ui::mk::kControl;
    using ui::mk::kShift;
    // Undo, cut, copy and paste each have two keys, the Ctrl letter and the older pair such as
    // Shift+Delete for cut. No menu or toolbar in these tables carries these four commands, so
    // removing a row here removes a way to reach them. A modifier of 0 means the bare key: F6 goes
    // to the next pane and Shift+F6 to the previous one.
    r.accelerators[kIdrMainFrame] = {
        {'Z', kControl, ui::kIdEditUndo},          {ui::vk::kBack, kAlt, ui::kIdEditUndo},
        {'X', kControl, ui::kIdEditCut},           {ui::vk::kDelete, kShift, ui::kIdEditCut},
        {'C', kControl, ui::kIdEditCopy},          {ui::vk::kInsert, kControl, ui::kIdEditCopy},
        {'V', kControl, ui::kIdEditPaste},         {ui::vk::kInsert, kShift, ui::kIdEditPaste},
        {'P', kControl, ui::kIdFilePrint},         {ui::vk::kF6, 0, ui::kIdNextPane},
        {ui::vk::kF6, kShift, ui::kIdPrevPane},
    };
    // The entry with id 0 and no image carries no command; it only stands between the apply button
    // and the two after it.
    r.toolbars[kIdrMainFrame] = {16,
                                 15,
                                 {{kIdSaveAndApply, ui::StockImage::Apply},
                                  {0, ui::StockImage::None},
                                  {ui::kIdFilePrint, ui::StockImage::Print},
                                  {ui::kIdAppAbout, ui::StockImage::Help}}};
    // Prompts are keyed by the command's own id. Where a text holds a newline, the full sentence
    // stands before it and a short name after it, as in "Print the active document" and "Print";
    // the two quick reference prompts have the sentence alone.
    r.strings = {
        {kIdsAppTitle, "Admin"},
        {ui::kIdsIdleMessage, "Ready"},
        {kIdSetBaseDirectory, "Set the Veltrane base configuration directory\nSet Base Directory"},
        {kIdSaveAndApply,
         "Send administrative changes to the server for processing\nApply Changes"},
        {kIdAddQuickRef, "Adds a link for the current page to the quick reference list"},
        {kIdEditQuickRefs,
         "Edit the quick reference list to suit your own personal requirements"},
        {ui::kIdFilePrint, "Print the active document\nPrint"},
        {ui::kIdFilePrintSetup, "Change the printer and printing options\nPrint Setup"},
        {ui::kIdAppExit, "Quit the application\nExit"},
        {ui::kIdAppAbout, "Display program information, version number and copyright\nAbout"},
    };

    const unsigned kGroup = ui::cs::kGroup;
    // The id -1 is shared by several controls, so it cannot single one out. It suits labels and
    // pictures that stay as they are; a control that code has to reach needs an id of its own.
    r.dialogs[kIddAbout] = Dialog(
        kIddAbout, "About Admin", {235, 55},
        {At(-1, ControlKind::Picture, "", {11, 17, 20, 20}, ui::cs::kIcon),
         At(-1, ControlKind::Static, "Veltrane Administrator Version 4.0", {40, 10, 150, 8}),
         At(ui::kIdOk, ControlKind::DefPushButton, "OK", {178, 7, 50, 14}, kGroup)});
    // InitInstance repeats this 340 by 280 size when it works out how large the main window must
    // be, so both places have to change together.
    r.dialogs[kIddWelcome] =
        Dialog(kIddWelcome, "", {340, 280},
               {At(kIdcSheetFrame, ControlKind::Picture, "", {0, 0, 339, 276},
                   ui::cs::kBlackFrame)});
    // The label stands directly before its edit field because, by the usual dialog convention, a
    // label's marked letter moves the focus to the control that follows it. The starting path is a
    // hidden field: it takes part in the dialog but is not shown to the user.
    r.dialogs[kIddSetBaseDir] = Dialog(
        kIddSetBaseDir, "Set Veltrane Base Directory", {240, 65},
        {At(-1, ControlKind::Static, "Base directory &path", {7, 7, 120, 8}),
         At(kIdcBasePath, ControlKind::Edit, "", {7, 18, 196, 13}, ui::cs::kBorder),
         At(kIdcBrowse, ControlKind::PushButton, "&Browse", {207, 16, 26, 17}),
         At(ui::kIdOk, ControlKind::DefPushButton, "&OK", {129, 44, 50, 14}),
         At(ui::kIdCancel, ControlKind::PushButton, "&Cancel", {183, 44, 50, 14}),
         At(kIdcStartingPath, ControlKind::Edit, "", {7, 44, 40, 13}, ui::cs::kHidden)});
    // OK and New Folder start disabled and stay unusable until code enables them. The selected
    // path is read-only, so it cannot be typed over, and the tree keeps its selection visible
    // while another control has the focus.
    r.dialogs[kIddSelectDirectory] = Dialog(
        kIddSelectDirectory, "Select Directory", {252, 137},
        {At(ui::kIdOk, ControlKind::DefPushButton, "&OK", {195, 7, 50, 14}, ui::cs::kDisabled),
         At(ui::kIdCancel, ControlKind::PushButton, "&Cancel", {195, 24, 50, 14}),
         At(kIdcNewFolder, ControlKind::PushButton, "&New Folder", {195, 116, 50, 14},
            ui::cs::kDisabled),
         At(-1, ControlKind::Static, "&Selected", {7, 7, 60, 8}),
         At(kIdcSelectedPath, ControlKind::Edit, "", {7, 17, 180, 13},
            ui::cs::kReadOnly | ui::cs::kBorder),
         At(-1, ControlKind::Static, "&Directories", {7, 34, 60, 8}),
         At(kIdcDirectoryTree, ControlKind::TreeView, "", {7, 44, 180, 86},
            ui::cs::kHasButtons | ui::cs::kHasLines | ui::cs::kShowSelAlways | ui::cs::kBorder)});
    // The first label has its own id, unlike the one below it, so its text can be changed at run
    // time. It is 16 units high, twice the height of the other label, which leaves room for a
    // second line.
    r.dialogs[kIddCreateFolder] = Dialog(
        kIddCreateFolder, "Create New Folder", {268, 69},
        {At(kIdcFolderLabel, ControlKind::Static, "Create new folder in ", {7, 7, 254, 16}),
         At(-1, ControlKind::Static, "&New folder name", {7, 27, 80, 8}),
         At(kIdcNewFolderName, ControlKind::Edit, "", {90, 25, 171, 13}, ui::cs::kBorder),
         At(ui::kIdOk, ControlKind::DefPushButton, "&OK", {157, 48, 50, 14}),
         At(ui::kIdCancel, ControlKind::PushButton, "&Cancel", {211, 48, 50, 14})});
    // Both "not found" dialogs share this layout and these control ids and differ only in their
    // own id and the two choices. The group style on the first radio button opens the group and
    // the one on OK closes it, so the two choices exclude each other. RunDirectoryPass takes
    // choice 0 as create and 1 as change, the same order as the buttons here.
    auto notFound = [](int id, const char* create, const char* change) {
        return Dialog(
            id, "Directory Not Found", {224, 101},
            {At(kIdcExplanation, ControlKind::Edit, "", {7, 7, 210, 40},
                ui::cs::kMultiLine | ui::cs::kReadOnly),
             At(kIdcCreateChoice, ControlKind::RadioButton, create, {14, 52, 200, 10},
                ui::cs::kGroup),
             At(kIdcChangeChoice, ControlKind::RadioButton, change, {14, 64, 200, 10}),
             At(ui::kIdOk, ControlKind::DefPushButton, "&OK", {113, 80, 50, 14}, ui::cs::kGroup),
             At(ui::kIdCancel, ControlKind::PushButton, "&Cancel", {167, 80, 50, 14})});
    };
    // The wording differs between the two dialogs, but the create choice of either one leads to
    // the same CreateBaseStructure call.
    r.dialogs[kIddBaseDirNotFound] = notFound(kIddBaseDirNotFound, "C&reate the configured directory",
                                              "C&hange the configured directory");
    r.dialogs[kIddConfigDirNotFound] =
        notFound(kIddConfigDirNotFound, "C&reate the base directory structure",
                 "C&hange the configured base directory");
    r.dialogs[kIddQuickRefName] = Dialog(
        kIddQuickRefName, "Enter Quick Reference Name", {204, 65},
        {At(-1, ControlKind::Static, "&Enter the text you would like to appear in the reference list",
            {7, 7, 190, 16}),
         At(kIdcQuickRefName, ControlKind::Edit, "", {7, 24, 190, 13}, ui::cs::kBorder),
         At(ui::kIdOk, ControlKind::DefPushButton, "&OK", {93, 44, 50, 14}),
         At(ui::kIdCancel, ControlKind::PushButton, "&Cancel", {147, 44, 50, 14})});
    // The Custom control carries CVersaGridCtrl in the field where the other kinds carry their
    // caption, so it is not a text to reword. The move buttons keep a text with a marked letter
    // although they are bitmap buttons.
    r.dialogs[kIddEditQuickRefs] = Dialog(
        kIddEditQuickRefs, "Edit Quick Reference Pages", {228, 173},
        {At(kIdcQuickRefGrid, ControlKind::Custom, "CVersaGridCtrl", {7, 7, 186, 138},
            ui::cs::kBorder),
         At(kIdcMoveUp, ControlKind::BitmapButton, "Move &Up", {199, 30, 22, 22}),
         At(kIdcMoveDown, ControlKind::BitmapButton, "Move &Down", {199, 58, 22, 22}),
         At(kIdcQuickRefRemove, ControlKind::PushButton, "&Remove", {7, 152, 50, 14}),
         At(ui::kIdOk, ControlKind::DefPushButton, "&OK", {117, 152, 50, 14}),
         At(ui::kIdCancel, ControlKind::PushButton, "&Cancel", {171, 152, 50, 14})});
    return r;
}

}  // namespace

// The tables are built at the first call and live until the program ends, so references into them
// stay valid. The language makes the initialisation of a local static happen once, even when
// several threads arrive together.
const ui::Resources& AdminResources() {
    static const ui::Resources resources = Build();
    return resources;
}

}  // namespace veltrane::admin
