// Mordane's resources: the main menu, accelerators, toolbar and string table
// (128), the group settings form (101), the About box (100) and the dialogs
// (130, 133 to 143), keyed by the ids the windows know them by.
#pragma once

#include <span>

#include "platform/ui/picture.h"
#include "platform/ui/resources.h"

namespace veltrane::newsadmin {

namespace id {
// One number for the frame's menu, toolbar, accelerators and title string, which live in separate
// tables of ui::Resources.
constexpr int kMainFrame = 128;
constexpr int kAboutDialog = 100;
constexpr int kGroupForm = 101;
constexpr int kConnectionDialog = 130;
constexpr int kAddNewsGroupDialog = 133;
constexpr int kServerPropertiesDialog = 134;
constexpr int kModeratorsDialog = 135;
constexpr int kUsersDialog = 136;
constexpr int kGroupsDialog = 137;
constexpr int kAddUserDialog = 138;
constexpr int kAddGroupDialog = 139;
constexpr int kAccessControlDialog = 140;
constexpr int kAddModeratorDialog = 141;
constexpr int kRemoveArticleDialog = 142;
constexpr int kRemoveGroupDialog = 143;
// The one-control forms of the list panes and the viewer.
constexpr int kGroupListForm = 102;
constexpr int kMessageListForm = 103;
constexpr int kViewerForm = 104;
// Also the number of kConnectionPassword and kUserPassword. Control ids need to be unique only
// within one form or dialog.
constexpr int kPaneControl = 1001;

// Toolbar pictures (files of res/).
constexpr int kConnectPicture = 300;
// Picture ids are separate from command ids; MainToolbar pairs the two for each button.
constexpr int kShowMessagesPicture = 301;
constexpr int kShowHeaderPicture = 302;
constexpr int kShowBodyPicture = 303;

// Commands.
constexpr int kConnect = 57600;
// A command id ties together the menu item, toolbar button, accelerator and prompt string, so each
// command needs a number of its own. Two commands with one number would also share one entry in
// the string table.
constexpr int kDisconnect = 32786;
constexpr int kShowMessages = 32779;
constexpr int kShowHeader = 32773;
constexpr int kShowBody = 32774;
constexpr int kRefresh = 32785;
constexpr int kProperties = 32781;
constexpr int kUsers = 32782;
constexpr int kGroups = 32783;
constexpr int kAddGroup = 32776;
constexpr int kRemoveGroup = 32777;
constexpr int kDeleteArticle = 32787;

// The group settings form.
constexpr int kAllowPosting = 1030;
// New ids for this form must also avoid the literal numbers that GroupForm uses for its boxes and
// labels, such as 1009, 1016 and 1025.
constexpr int kHideGroup = 1006;
constexpr int kAnonymousNone = 1013;
constexpr int kAnonymousRead = 1014;
constexpr int kAnonymousPost = 1015;
constexpr int kRavelinRule = 1078;
constexpr int kTriggerPost = 1019;
constexpr int kTriggerPrecache = 1020;
constexpr int kDistributionAll = 1022;
constexpr int kDistributionRotate = 1023;
constexpr int kDistributionRandom = 1024;
constexpr int kModerators = 1038;
constexpr int kPrecacheServer = 1002;
constexpr int kPrecacheGroup = 1003;
constexpr int kPrecacheLogin = 1004;
constexpr int kPrecachePassword = 1005;
constexpr int kApply = 1007;
constexpr int kAccessControl = 1061;

// Dialog controls.
constexpr int kServerAddress = 1000;
constexpr int kConnectionPassword = 1001;
// Used for the name field of two dialogs, Add NewsGroup (133) and Add Group (139).
constexpr int kGroupName = 1028;
// The same check box in each of the dialogs made by AddNameDialog.
constexpr int kCreateAnother = 1029;
constexpr int kRequireAuthentication = 1053;
constexpr int kEnableAdministration = 1054;
constexpr int kAdminPassword = 1055;
constexpr int kClientTimeout = 1070;
constexpr int kPrecacheFrequency = 1071;
constexpr int kHousekeepingInterval = 1081;
// Shares 1016 with kChainLabel, which belongs to Users and Groups, and with a box of the group
// form.
constexpr int kHousekeepingDayLabel = 1016;
constexpr int kHousekeepingDay = 1085;
constexpr int kHousekeepingHour = 1084;
constexpr int kPartTimeList = 1032;
constexpr int kPartTimeAdd = 1034;
constexpr int kPartTimeRemove = 1033;
constexpr int kFullTimeList = 1035;
constexpr int kFullTimeAdd = 1037;
constexpr int kFullTimeRemove = 1036;
constexpr int kUserName = 1056;
constexpr int kModeratorAddress = 1069;
constexpr int kAccessList = 1062;
constexpr int kAccessPost = 1063;
constexpr int kAccessRead = 1064;
constexpr int kAvailableGroups = 1045;
constexpr int kAccessAdd = 1066;
constexpr int kAccessRemove = 1065;
constexpr int kDeleteDataFiles = 1074;
constexpr int kAdjustDatabase = 1073;
constexpr int kReassignFreeSpace = 1072;
constexpr int kRemoveSubfolders = 1080;
// Users (136) and Groups (137) share ids with other meanings per dialog.
constexpr int kList1039 = 1039;
// Goes with buttons 1049 and 1050, as 1039 goes with 1051 and 1052. The pairs hold in both
// dialogs, but upper and lower list change places.
constexpr int kList1040 = 1040;
constexpr int kButton1049 = 1049;
constexpr int kButton1050 = 1050;
constexpr int kButton1051 = 1051;
constexpr int kButton1052 = 1052;
constexpr int kUserPasswordLabel = 1009;
// The same number as the connection dialog's password field, in a different dialog.
constexpr int kUserPassword = 1001;
constexpr int kChainLabel = 1016;
// Equal to kAvailableGroups of Access Control, which also picks an access group by name.
constexpr int kGroupsCombo = 1045;
constexpr int kUsersCombo = 1048;
}  // namespace id

// Returns the same read-only tables on each call; they are built on the first one.
const ui::Resources& MordaneResources();

// The toolbar's pictures, for ui::RegisterPictures.
std::span<const ui::PictureFile> MordanePictures();

}  // namespace veltrane::newsadmin
