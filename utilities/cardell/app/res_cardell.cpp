// Cardell's resource tables.
#include "utilities/cardell/app/res_cardell.h"

namespace veltrane::cardell {

namespace {

using ui::ControlKind;
using ui::DialogUnits;
using ui::MenuItem;
namespace cs = ui::cs;

// Builds the menus and dialog templates of the program in code, one function for each dialog, and
// gathers them in one table that is made on first use. The dialog classes find their template by
// id, and they read and set the controls by the ids given here, so both sides must agree.
// Templates hold the places, captions and first visibility; values, ranges and handlers are added
// by the dialogs when they open.
ui::Menu MainMenu() {
    ui::Menu m;
    // The key names after the tabs must be kept in step with OnListKey, which turns those keys
    // into the same commands. Exit carries kIdOk, so it ends in the manager's OnOK.
    m.popups = {
        MenuItem::Popup("&File", {MenuItem::Command(id::kOptions, "&Options\tCtrl-O"),
                                  MenuItem::Command(id::kRebuildDomains, "&Rebuild domain list"),
                                  MenuItem::Command(ui::kIdOk, "E&xit")}),
        MenuItem::Popup(
            "&Edit",
            {MenuItem::Command(id::kMarkCut, "&Mark/unmark for cut\tCtrl-C"),
             MenuItem::Command(id::kPaste, "&Paste marked mailboxes\tCtrl-V"),
             MenuItem::Command(id::kMarkDelete, "M&ark/unmark for delete\tCtrl-X"),
             MenuItem::Separator(),
             MenuItem::Command(id::kClearMarks, "C&lear all markers\tCtrl-A"),
             MenuItem::Separator(),
             MenuItem::Command(id::kCommitDeletions, "&Commit mailbox deletions"),
             MenuItem::Separator(), MenuItem::Command(id::kEmptyMailbox, "&Empty mailbox\tDel")}),
        MenuItem::Popup("Vie&w", {MenuItem::Command(id::kRefresh, "&Refresh\tF5"),
                                  MenuItem::Command(id::kSort, "&Sort")}),
        MenuItem::Popup("F&ilter", {MenuItem::Command(id::kFilterEmpty, "&Empty mailboxes"),
                                    MenuItem::Command(id::kFilterCurrent, "&Current mailboxes"),
                                    MenuItem::Command(id::kFilterFull, "&Full mailboxes"),
                                    MenuItem::Command(id::kFilterOverdue, "&Overdue mailboxes")}),
        // About stands in a Help menu, not the system menu: on a Linux desktop
        // the window menu is the window manager's, and a program cannot add to it.
        MenuItem::Popup("&Help", {MenuItem::Command(id::kAbout, "&About Cardell...")}),
    };
    return m;
}

// Leaves the area below the first row to the mailbox list, which the dialog adds at 6, 20 with
// size 328 by 194. It ends at 334 and 214, leaving 6 units to the edges of 340 by 220.
ui::DialogTemplate Main() {
    ui::DialogTemplate t;
    t.id = id::kMainDialog;
    t.caption = "Veltrane Mailbox Manager";
    t.size = ui::Size{340, 220};
    // The file bar lies over the domain box, so only one of them may show. The bars and the
    // "Mailbox" text start hidden, and ShowPasteControls swaps the two sets.
    t.controls = {
        {id::kDomainsText, ControlKind::Static, "Domains in view", cs::kNoPrefix,
         DialogUnits{6, 7, 62, 9}},
        {id::kDomainBox, ControlKind::ComboBox, "", cs::kVScroll, DialogUnits{70, 5, 150, 100}},
        {id::kFileProgress, ControlKind::Progress, "", cs::kHidden, DialogUnits{70, 6, 100, 9}},
        {id::kMailboxText, ControlKind::Static, "Mailbox", cs::kNoPrefix | cs::kHidden,
         DialogUnits{176, 7, 30, 9}},
        {id::kMailboxProgress, ControlKind::Progress, "", cs::kHidden, DialogUnits{208, 6, 100, 9}},
    };
    return t;
}

// The picture is empty here; CAboutDlg loads the bitmap into control 1000. The id -1 is given to
// texts that no code looks up.
ui::DialogTemplate About() {
    ui::DialogTemplate t;
    t.id = id::kAboutDialog;
    t.caption = "About Mailbox Manager";
    t.size = ui::Size{220, 62};
    t.controls = {
        {1000, ControlKind::Picture, "", 0, DialogUnits{8, 8, 24, 24}},
        {-1, ControlKind::Static, "Veltrane Mailbox Manager v4.00", cs::kNoPrefix,
         DialogUnits{40, 10, 170, 8}},
        {-1, ControlKind::Static, "Copyright (C) Trenmoor Software. All rights reserved.",
         cs::kNoPrefix, DialogUnits{40, 22, 170, 8}},
        {ui::kIdOk, ControlKind::DefPushButton, "OK", 0, DialogUnits{162, 40, 50, 14}},
    };
    return t;
}

// The two limit fields are marked kNumber, and TypedNumber still turns an empty or overlong entry
// into 0. The note about refreshing holds because OnOptions stores the settings without scanning
// again.
ui::DialogTemplate Options() {
    ui::DialogTemplate t;
    t.id = id::kOptionsDialog;
    t.caption = "Options";
    t.size = ui::Size{250, 104};
    t.controls = {
        {-1, ControlKind::Static, "&Veltrane Base Directory", 0, DialogUnits{8, 8, 234, 8}},
        {id::kOptionsBase, ControlKind::Edit, "", cs::kBorder, DialogUnits{8, 18, 234, 12}},
        {-1, ControlKind::Static, "Show &full mailboxes when", 0, DialogUnits{8, 38, 96, 8}},
        {id::kOptionsFull, ControlKind::Edit, "", cs::kNumber | cs::kBorder,
         DialogUnits{106, 36, 28, 12}},
        {-1, ControlKind::Static, "messages to exists in mailbox", cs::kNoPrefix,
         DialogUnits{138, 38, 106, 8}},
        {-1, ControlKind::Static, "Show &old mailboxes when oldest message is ", 0,
         DialogUnits{8, 54, 150, 8}},
        {id::kOptionsOld, ControlKind::Edit, "", cs::kNumber | cs::kBorder,
         DialogUnits{160, 52, 28, 12}},
        {-1, ControlKind::Static, "days old", cs::kNoPrefix, DialogUnits{192, 54, 50, 8}},
        {-1, ControlKind::Static,
         "Changes in these settings will not take effect until the view is refreshed",
         cs::kNoPrefix, DialogUnits{8, 70, 234, 8}},
        {ui::kIdOk, ControlKind::DefPushButton, "OK", 0, DialogUnits{138, 84, 50, 14}},
        {ui::kIdCancel, ControlKind::PushButton, "Cancel", 0, DialogUnits{192, 84, 50, 14}},
    };
    return t;
}

// Room is left above the buttons for the message list, added at 6, 6 with size 288 by 148. It ends
// at 154, 6 units above the button row at 160.
ui::DialogTemplate Contents() {
    ui::DialogTemplate t;
    t.id = id::kContentsDialog;
    t.caption = "Mailbox Contents";
    t.size = ui::Size{300, 180};
    t.controls = {
        {id::kUserlinkButton, ControlKind::PushButton, "&UserLink", 0,
         DialogUnits{190, 160, 50, 14}},
        {ui::kIdOk, ControlKind::DefPushButton, "&Close", 0, DialogUnits{244, 160, 50, 14}},
    };
    return t;
}

// Has no buttons, since RemoveMarkedMailboxes opens and destroys it itself. The first status text
// stands until the first report replaces it, and the bar gets its range from the code.
ui::DialogTemplate Removing() {
    ui::DialogTemplate t;
    t.id = id::kRemovingDialog;
    t.caption = "Removing mailboxes";
    t.size = ui::Size{220, 46};
    t.controls = {
        {id::kRemovalStatus, ControlKind::Static, "Status:  Preparing to remove mailboxes",
         cs::kNoPrefix, DialogUnits{8, 8, 204, 9}},
        {id::kRemovalBar, ControlKind::Progress, "", 0, DialogUnits{8, 24, 204, 10}},
    };
    return t;
}

// CMoveMessagesOptionsDlg checks the box when it opens, so deleting the source messages is the
// choice unless the user clears it. Cancel ends the paste before anything has been copied.
ui::DialogTemplate MoveOptions() {
    ui::DialogTemplate t;
    t.id = id::kMoveOptionsDialog;
    t.caption = "Move Messages Options";
    t.controls = {
        {id::kDeleteAfterCopy, ControlKind::CheckBox,
         "&Delete messages from source mailbox after copy"},
        {ui::kIdOk, ControlKind::DefPushButton, "&OK"},
        {ui::kIdCancel, ControlKind::PushButton, "&Cancel"},
    };
    return t;
}

// The shown boxes and the address map one to one to fields of UserlinkSettings, which
// CUserlinkSettingsDlg fills in and reads back by these ids.
ui::DialogTemplate Userlink() {
    ui::DialogTemplate t;
    t.id = id::kUserlinkDialog;
    t.caption = "Userlink Settings";
    t.controls = {
        {id::kNetNotify, ControlKind::CheckBox, "&NetNotify"},
        {id::kForwardMail, ControlKind::CheckBox, "&Forward mail"},
        {id::kKeepCopy, ControlKind::CheckBox, "&Keep copy of forwarded mail"},
        {-1, ControlKind::Static, "Forward &address"},
        {id::kForwardAddress, ControlKind::Edit, "", cs::kBorder, {}, 0, {32}},
        {ui::kIdOk, ControlKind::DefPushButton, "&OK"},
        {ui::kIdCancel, ControlKind::PushButton, "&Cancel"},
        // Present for the file's sake, never shown.
        {id::kForwardAttached, ControlKind::CheckBox, "For&ward mail as attachment", cs::kHidden},
    };
    return t;
}

// Menus and dialogs are stored under their ids. Two templates with the same id would leave only
// the later one, so ids must be unique.
ui::Resources Build() {
    ui::Resources res;
    res.menus[id::kMainMenu] = MainMenu();
    res.menus[id::kContentsMenu].popups = {
        MenuItem::Popup("&File", {MenuItem::Command(id::kContentsClose, "&Close")}),
        MenuItem::Popup("&Mailbox",
                        {MenuItem::Command(id::kDeleteMessage, "&Delete message\tDel")}),
    };
    // A dialog opened through CardellDialog needs its template in this list, because the result of
    // the lookup is dereferenced directly. The loop takes copies, as the elements of a braced list
    // are const; the move happens in the assignment, after t.id has chosen the slot.
    for (ui::DialogTemplate t :
         {Main(), About(), Options(), Contents(), Removing(), MoveOptions(), Userlink()})
        res.dialogs[t.id] = std::move(t);
    return res;
}

}  // namespace

const ui::Resources& CardellResources() {
    // Built once, on the first call, and kept until the program exits, so references into it, such
    // as those CardellDialog returns, stay valid while dialogs are open.
    static const ui::Resources res = Build();
    return res;
}

}  // namespace veltrane::cardell
