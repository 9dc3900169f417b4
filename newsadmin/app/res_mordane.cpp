// Mordane's resource tables. The dialogs give ids and labels only; the
// window layer lays them out.
#include "newsadmin/app/res_mordane.h"

namespace veltrane::newsadmin {

namespace {

using ui::ControlKind;
using ui::ControlTemplate;
using ui::DialogTemplate;
using ui::MenuItem;
using ui::StockImage;
namespace cs = ui::cs;

// Group boxes without an id of their own.
constexpr int kBoxA = 2001;
// The second box number is needed only by the Moderators dialog, which has two boxes. Both numbers
// are reused from dialog to dialog, so they identify a box only within one template. A control
// joins a box by carrying its number as `group`.
constexpr int kBoxB = 2002;

// The group defaults to 0, which leaves the text outside the boxes. Labels that no code has to
// find again are given the id -1, so several of them can stand in one dialog.
ControlTemplate Label(int controlId, const char* text, int group = 0) {
    ControlTemplate t{controlId, ControlKind::Static, text};
    t.group = group;
    return t;
}

// The border is added to whatever style is passed, so callers name only the extras, such as
// cs::kPassword. The `chars` value goes into the layout hint and not into the style.
ControlTemplate Field(int controlId, int chars, unsigned style = 0, int group = 0) {
    ControlTemplate t{controlId, ControlKind::Edit, "", style | cs::kBorder};
    t.group = group;
    t.hint.chars = chars;
    return t;
}

// The general builder, for kinds that need no size hint: check boxes, radio buttons, push buttons
// and group boxes. A group box is given its own number as the id, and its members repeat that
// number as `group`.
ControlTemplate Control(int controlId, ControlKind kind, const char* text, unsigned style = 0,
                        int group = 0) {
    ControlTemplate t{controlId, kind, text, style};
    t.group = group;
    return t;
}

// A one-column list of the dialogs, sorted by the dialog itself.
ControlTemplate List(int controlId, int width, int height, int group) {
    // Lists are hinted with a width and height, unlike fields and combos, which are hinted in
    // characters. kShowSelAlways keeps the chosen row marked while the focus is on another
    // control, such as the Add or Remove button beside the list.
    ControlTemplate t{controlId, ControlKind::ListView, "", cs::kBorder | cs::kShowSelAlways};
    t.group = group;
    t.hint.size = {width, height};
    return t;
}

// One width hint of 18 characters serves each combo box. The caller decides on sorting: NameCombo
// asks for it, while the housekeeping combos pass 0 and so keep their entries in the order they
// are filled.
ControlTemplate Combo(int controlId, unsigned style, int group = 0) {
    ControlTemplate t{controlId, ControlKind::ComboBox, "", style};
    t.group = group;
    t.hint.chars = 18;
    return t;
}

// A drop-down list of the server's user or access group names: its width
// stays whatever the names, so a long one does not stretch the dialog.
ControlTemplate NameCombo(int controlId, int group) {
    // Starts from Combo so that the 18 character hint applies here too, then fixes that width.
    // Sorting is set because the name lists come from the server newest first, which is no help
    // when looking for a name.
    ControlTemplate t = Combo(controlId, cs::kSort, group);
    t.hint.fixedWidth = true;
    return t;
}

// Finishes a dialog by appending OK and then Cancel after the caller's controls, so callers list
// only their own and the buttons end up last in each dialog. The controls are taken by value and
// moved in: a caller that passes a named vector still has it unchanged afterwards, which Build
// relies on for the two remove dialogs.
DialogTemplate Dialog(int dialogId, const char* caption, std::vector<ControlTemplate> controls,
                      bool cancel = true) {
    DialogTemplate t;
    t.id = dialogId;
    t.caption = caption;
    t.controls = std::move(controls);
    // kGroup on OK begins a new run of controls. Without it a run opened earlier, such as the one
    // that starts at the Post radio button of Access Control, would reach into the closing
    // buttons.
    t.controls.push_back({ui::kIdOk, ControlKind::DefPushButton, "OK", cs::kGroup});
    if (cancel) t.controls.push_back({ui::kIdCancel, ControlKind::PushButton, "Cancel"});
    return t;
}

// The shape shared by the dialogs that add a newsgroup, a user, an access group or a moderator:
// one label, one field, and a check box to go round again. The check box has the same id in each
// of them, and only the field's id and the wording differ.
DialogTemplate AddNameDialog(int dialogId, const char* caption, const char* label, int editId,
                             int chars, const char* another) {
    return Dialog(dialogId, caption,
                  {Label(-1, label), Field(editId, chars),
                   Control(id::kCreateAnother, ControlKind::CheckBox, another)});
}

// The text after the tab in "&Connect\tCtrl+C" is only shown in the menu. The key itself works
// through the accelerator table in Build, so the two have to be changed together.
ui::Menu MainMenu() {
    ui::Menu menu;
    menu.popups = {
        MenuItem::Popup("&File",
                        {MenuItem::Command(id::kConnect, "&Connect\tCtrl+C"),
                         MenuItem::Command(id::kDisconnect, "&Disconnect"), MenuItem::Separator(),
                         MenuItem::Command(ui::kIdAppExit, "E&xit")}),
        MenuItem::Popup(
            "&View", {MenuItem::Command(id::kShowMessages, "Show &messages"),
                      MenuItem::Command(id::kShowHeader, "Show message &header"),
                      MenuItem::Command(id::kShowBody, "Show message &body"), MenuItem::Separator(),
                      MenuItem::Command(ui::kIdViewToolbar, "&Toolbar"),
                      MenuItem::Command(ui::kIdViewStatusBar, "&Status Bar"),
                      MenuItem::Command(ui::kIdWindowSplit, "S&plit")}),
        MenuItem::Popup("&Server", {MenuItem::Command(id::kRefresh, "&Refresh"),
                                    MenuItem::Command(id::kProperties, "&Properties"),
                                    MenuItem::Command(id::kUsers, "&Users"),
                                    MenuItem::Command(id::kGroups, "&Groups")}),
        MenuItem::Popup("&Group", {MenuItem::Command(id::kAddGroup, "&Add group"),
                                   MenuItem::Command(id::kRemoveGroup, "&Remove group")}),
        MenuItem::Popup("&Message", {MenuItem::Command(id::kDeleteArticle, "&Delete")}),
        MenuItem::Popup("&Help", {MenuItem::Command(ui::kIdAppAbout, "&About Mordane...")}),
    };
    return menu;
}

// The entries of {0} have no command and stand between the groups of buttons. Help takes a stock
// image, while the other buttons pass StockImage::None and name a picture id instead. Each button
// uses the id of its menu command, so both lead to the same action.
ui::Toolbar MainToolbar() {
    ui::Toolbar bar;
    bar.buttons = {{id::kConnect, StockImage::None, id::kConnectPicture},
                   {0},
                   {id::kShowMessages, StockImage::None, id::kShowMessagesPicture},
                   {0},
                   {id::kShowHeader, StockImage::None, id::kShowHeaderPicture},
                   {id::kShowBody, StockImage::None, id::kShowBodyPicture},
                   {0},
                   {ui::kIdAppAbout, StockImage::Help}};
    return bar;
}

// This form does not go through Dialog: it has Apply and Access Control in place of OK and Cancel,
// and no caption. In each set of radio buttons the first one has kGroup, and so has the control
// that follows the set. That bounds None, Read and Post at the Ravelin rule field, and All, Rotate
// and Random at the Moderators button.
DialogTemplate GroupForm() {
    DialogTemplate t;
    t.id = id::kGroupForm;
    // Box numbers are local to this form. 1016 and 1009 also appear as label ids in other dialogs,
    // which does no harm because ids are looked up within one template, but a new control of this
    // form must avoid them and the literal label ids below.
    const int general = 1016, moderation = 1025, precache = 1009;
    t.controls = {
        Control(general, ControlKind::GroupBox, "General Properties"),
        Control(id::kAllowPosting, ControlKind::CheckBox, "Allow posting", 0, general),
        Control(id::kHideGroup, ControlKind::CheckBox, "Hide group", 0, general),
        Label(1018, "Anonymous access", general),
        Control(id::kAnonymousNone, ControlKind::RadioButton, "None", cs::kGroup, general),
        Control(id::kAnonymousRead, ControlKind::RadioButton, "Read", 0, general),
        Control(id::kAnonymousPost, ControlKind::RadioButton, "Post", 0, general),
        Label(1079, "Ravelin rule", general),
        Field(id::kRavelinRule, 24, cs::kGroup, general),
        Control(moderation, ControlKind::GroupBox, "Group moderation"),
        Label(1026, "Moderation triggers", moderation),
        Control(id::kTriggerPost, ControlKind::CheckBox, "Post", 0, moderation),
        Control(id::kTriggerPrecache, ControlKind::CheckBox, "Precache", 0, moderation),
        Label(1027, "Distribution mode", moderation),
        Control(id::kDistributionAll, ControlKind::RadioButton, "All", cs::kGroup, moderation),
        Control(id::kDistributionRotate, ControlKind::RadioButton, "Rotate", 0, moderation),
        Control(id::kDistributionRandom, ControlKind::RadioButton, "Random", 0, moderation),
        Control(id::kModerators, ControlKind::PushButton, "Moderators", cs::kGroup, moderation),
        Control(precache, ControlKind::GroupBox, "Precache"),
        Label(1017, "NNTP Server", precache),
        Field(id::kPrecacheServer, 24, 0, precache),
        Label(1010, "Newsgroup", precache),
        Field(id::kPrecacheGroup, 24, 0, precache),
        Label(1011, "Login name (optional)", precache),
        Field(id::kPrecacheLogin, 24, 0, precache),
        Label(1012, "Password (optional)", precache),
        Field(id::kPrecachePassword, 24, cs::kPassword, precache),
        Control(id::kApply, ControlKind::PushButton, "Apply"),
        Control(id::kAccessControl, ControlKind::PushButton, "Access Control"),
    };
    // The whole form starts out disabled, boxes and labels included, since there is nothing to
    // edit until a group is chosen; NewsAdmin turns formEnabled_ on only when exactly one group is
    // selected. The flag is or-ed in, so styles such as kGroup and kPassword set above are kept.
    for (ControlTemplate& c : t.controls) c.style |= cs::kDisabled;
    return t;
}

// The panes that hold one control at their full size.
DialogTemplate PaneForm(int formId, ControlKind kind, unsigned style) {
    // The forms built here share the control id kPaneControl, so a pane finds its control the same
    // way whether it is a list or the viewer.
    DialogTemplate t;
    t.id = formId;
    // The size has to match the rectangle given to the control below, 40 by 20 from the origin, or
    // the control would not cover the form.
    t.size = ui::Size{40, 20};
    t.controls = {{id::kPaneControl, kind, "", style, ui::DialogUnits{0, 0, 40, 20}}};
    return t;
}

// Placed by hand in dialog units instead of by hints, so a longer text or a bigger button has to
// be checked against the 200 by 55 frame. The text ends at 40 + 150 = 190 across, and the button
// at 143 + 50 = 193 across and 34 + 14 = 48 down. There is no Cancel, as there is nothing to take
// back.
DialogTemplate AboutDialog() {
    DialogTemplate t;
    t.id = id::kAboutDialog;
    t.caption = "About Zephrin! Administrator";
    t.size = ui::Size{200, 55};
    t.controls = {
        {-1, ControlKind::Picture, "", cs::kIcon, ui::DialogUnits{11, 10, 20, 20}},
        {-1, ControlKind::Static, "Zephrin! Administrator Version 1.0", cs::kNoPrefix,
         ui::DialogUnits{40, 14, 150, 8}},
        {ui::kIdOk, ControlKind::DefPushButton, "OK", cs::kGroup, ui::DialogUnits{143, 34, 50, 14}},
    };
    return t;
}

// Each table is keyed by id, and the menu, toolbar, accelerators and title string of the frame
// share kMainFrame. A dialog's id is written twice, as the key and inside the template, and the
// two must agree.
ui::Resources Build() {
    ui::Resources res;
    res.menus[id::kMainFrame] = MainMenu();
    res.toolbars[id::kMainFrame] = MainToolbar();
    // Two keys lead to the same command: Ctrl+C, which the menu shows, and Ctrl+N, which it does
    // not.
    res.accelerators[id::kMainFrame] = {{'C', ui::mk::kControl, id::kConnect},
                                        {'N', ui::mk::kControl, id::kConnect}};
    auto& d = res.dialogs;
    d[id::kAboutDialog] = AboutDialog();
    d[id::kGroupForm] = GroupForm();
    d[id::kGroupListForm] =
        PaneForm(id::kGroupListForm, ControlKind::ListView, cs::kBorder | cs::kShowSelAlways);
    d[id::kMessageListForm] =
        PaneForm(id::kMessageListForm, ControlKind::ListView, cs::kBorder | cs::kShowSelAlways);
    // Rich text, because NewsAdmin appends article lines in more than one colour, setting the
    // header apart from the body.
    d[id::kViewerForm] = PaneForm(id::kViewerForm, ControlKind::RichText, 0);
    d[id::kConnectionDialog] =
        Dialog(id::kConnectionDialog, "Connection Parameters",
               {Label(-1, "&Server address"), Field(id::kServerAddress, 30), Label(-1, "&Password"),
                Field(id::kConnectionPassword, 30, cs::kPassword)});
    d[id::kAddNewsGroupDialog] =
        AddNameDialog(id::kAddNewsGroupDialog, "Add NewsGroup", "&Group name", id::kGroupName, 30,
                      "Create &another group");
    // Only the day label has an id among the labels here, so that code can reach it; the others
    // are -1. The housekeeping combos are unsorted, since sorting as text would put an entry "10"
    // before "2".
    d[id::kServerPropertiesDialog] = Dialog(
        id::kServerPropertiesDialog, "Zephrin! Server Properties",
        {Control(id::kRequireAuthentication, ControlKind::CheckBox, "&Require authentication"),
         Control(id::kEnableAdministration, ControlKind::CheckBox, "&Enable administration"),
         Label(-1, "&Admin password"), Field(id::kAdminPassword, 20, cs::kPassword),
         Label(-1, "Client &timeout (minutes)"), Field(id::kClientTimeout, 8),
         Label(-1, "&Precache frequency (minutes)"), Field(id::kPrecacheFrequency, 8),
         Label(-1, "Housekeeping &interval"), Combo(id::kHousekeepingInterval, 0),
         Label(id::kHousekeepingDayLabel, "Housekeeping &day"), Combo(id::kHousekeepingDay, 0),
         Label(-1, "Housekeeping &hour"), Combo(id::kHousekeepingHour, 0)});
    // Access keys have to differ within one dialog. The first box uses Alt+A and Alt+R, so the
    // second underlines other letters of the same words, "A&dd" and "R&emove". Users and Groups do
    // the same for their second list.
    d[id::kModeratorsDialog] =
        Dialog(id::kModeratorsDialog, "Newsgroup Moderators",
               {Control(kBoxA, ControlKind::GroupBox, "Part Time Moderators"),
                List(id::kPartTimeList, 150, 60, kBoxA),
                Control(id::kPartTimeAdd, ControlKind::PushButton, "&Add", 0, kBoxA),
                Control(id::kPartTimeRemove, ControlKind::PushButton, "&Remove", 0, kBoxA),
                Control(kBoxB, ControlKind::GroupBox, "Full Time Moderators"),
                List(id::kFullTimeList, 150, 60, kBoxB),
                Control(id::kFullTimeAdd, ControlKind::PushButton, "A&dd", 0, kBoxB),
                Control(id::kFullTimeRemove, ControlKind::PushButton, "R&emove", 0, kBoxB)});
    // List 1039 with buttons 1051 and 1052 is the upper list here, and list 1040 with buttons 1049
    // and 1050 is the lower one, filled from the combo of groups above it. Each button pair stays
    // with its list in the Groups dialog too.
    d[id::kUsersDialog] =
        Dialog(id::kUsersDialog, "Users",
               {Control(kBoxA, ControlKind::GroupBox, "User List / Group Membership"),
                List(id::kList1039, 125, 60, kBoxA),
                Control(id::kButton1051, ControlKind::PushButton, "&Add", 0, kBoxA),
                Control(id::kButton1052, ControlKind::PushButton, "&Remove", 0, kBoxA),
                Label(id::kUserPasswordLabel, "&Password", kBoxA),
                Field(id::kUserPassword, 20, cs::kPassword, kBoxA),
                Label(id::kChainLabel, "&Groups", kBoxA), NameCombo(id::kGroupsCombo, kBoxA),
                List(id::kList1040, 125, 50, kBoxA),
                Control(id::kButton1049, ControlKind::PushButton, "A&dd", 0, kBoxA),
                Control(id::kButton1050, ControlKind::PushButton, "R&emove", 0, kBoxA)});
    // The Users dialog turned round: 1040 and its buttons come first, and 1039 with its own
    // buttons shows the lower list. The access keys follow the position and not the id, so 1049
    // reads "&Add" here but "A&dd" in Users.
    d[id::kGroupsDialog] =
        Dialog(id::kGroupsDialog, "Groups",
               {Control(kBoxA, ControlKind::GroupBox, "Group List / Group Members"),
                List(id::kList1040, 125, 60, kBoxA),
                Control(id::kButton1049, ControlKind::PushButton, "&Add", 0, kBoxA),
                Control(id::kButton1050, ControlKind::PushButton, "&Remove", 0, kBoxA),
                Label(id::kChainLabel, "&Users", kBoxA), NameCombo(id::kUsersCombo, kBoxA),
                List(id::kList1039, 125, 50, kBoxA),
                Control(id::kButton1051, ControlKind::PushButton, "A&dd", 0, kBoxA),
                Control(id::kButton1052, ControlKind::PushButton, "R&emove", 0, kBoxA)});
    d[id::kAddUserDialog] = AddNameDialog(id::kAddUserDialog, "Add User", "&User name",
                                          id::kUserName, 30, "Create &another user");
    d[id::kAddGroupDialog] = AddNameDialog(id::kAddGroupDialog, "Add Group", "&Group name",
                                           id::kGroupName, 30, "Create &another group");
    // Post and Read are one set of radio buttons, opened by kGroup on Post, and give the mode of
    // an access entry, either read and post or read only.
    d[id::kAccessControlDialog] =
        Dialog(id::kAccessControlDialog, "Access Control",
               {Control(kBoxA, ControlKind::GroupBox, "Access Groups"),
                List(id::kAccessList, 140, 60, kBoxA),
                Control(id::kAccessAdd, ControlKind::PushButton, "&Add", 0, kBoxA),
                Control(id::kAccessRemove, ControlKind::PushButton, "&Remove", 0, kBoxA),
                Control(id::kAccessPost, ControlKind::RadioButton, "Post", cs::kGroup, kBoxA),
                Control(id::kAccessRead, ControlKind::RadioButton, "Read", 0, kBoxA),
                Label(-1, "A&vailable groups", kBoxA), NameCombo(id::kAvailableGroups, kBoxA)});
    d[id::kAddModeratorDialog] =
        AddNameDialog(id::kAddModeratorDialog, "Add Moderator", "E-mail address",
                      id::kModeratorAddress, 40, "Create &another moderator");
    // Kept in a named vector because both remove dialogs start with these choices. The first call
    // to Dialog gets a copy, so the list is still whole for the second.
    std::vector<ControlTemplate> options = {
        Control(id::kDeleteDataFiles, ControlKind::CheckBox, "&Delete article data files"),
        Control(id::kAdjustDatabase, ControlKind::CheckBox, "&Adjust database size"),
        Control(id::kReassignFreeSpace, ControlKind::CheckBox, "&Reassign free space to index")};
    d[id::kRemoveArticleDialog] =
        Dialog(id::kRemoveArticleDialog, "Remove Article Options", options);
    // Added after the article dialog has been built, so only the group dialog offers it. Moving
    // this line up would put the choice in both.
    options.push_back(Control(id::kRemoveSubfolders, ControlKind::CheckBox, "R&emove subfolders"));
    d[id::kRemoveGroupDialog] = Dialog(id::kRemoveGroupDialog, "Remove Group Options", options);

    // Command strings have two parts split by a newline: the long prompt for the status bar, then
    // the short tip for the toolbar button. The frame title and the idle message have one part
    // only.
    res.strings = {
        {id::kMainFrame, "Mordane"},
        {id::kConnect, "Connect to a news server\nConnect"},
        {id::kDisconnect, "Disconnect from the news server\nDisconnect"},
        {id::kShowMessages, "List the articles of the selected group\nShow messages"},
        {id::kShowHeader, "Show the header of the selected article\nShow message header"},
        {id::kShowBody, "Show the body of the selected article\nShow message body"},
        {id::kRefresh, "Refresh newsgroup list\nRefresh"},
        {id::kProperties, "View/edit server properties\nProperties"},
        {id::kUsers, "Edit newsgroup user access\nUsers"},
        {id::kGroups, "Edit newsgroup group membership\nGroups"},
        {id::kAddGroup, "Create a new group on the connected server\nAdd group"},
        {id::kRemoveGroup, "Remove selected groups from the connected server\nRemove group"},
        {id::kDeleteArticle, "Delete the selected articles\nDelete"},
        {ui::kIdAppAbout, "Display program information, version number and copyright\nAbout"},
        {ui::kIdAppExit, "Quit the application\nExit"},
        {ui::kIdsIdleMessage, "Ready"},
    };
    return res;
}

}  // namespace

// Built on the first call and kept until the program ends, so callers may hold on to the
// reference. C++ guarantees that a static local is initialized once even if several threads arrive
// together.
const ui::Resources& MordaneResources() {
    static const ui::Resources resources = Build();
    return resources;
}

}  // namespace veltrane::newsadmin
