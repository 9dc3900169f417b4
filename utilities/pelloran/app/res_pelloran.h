// Pelloran's resource tables: the four tray menus, the About box, the
// password dialog and the four pages of the options sheet.
#pragma once

#include <span>

#include "platform/ui/picture.h"
#include "platform/ui/resources.h"

namespace veltrane::pelloran {

namespace id {
constexpr int kMainFrame = 102;
constexpr int kAboutDialog = 101;
constexpr int kPasswordDialog = 182;
constexpr int kNewPassword = 1027;
constexpr int kServerReply = 1028;

constexpr int kCheckMail = 40003;
constexpr int kLoadMailProgram = 40004;
constexpr int kOptions = 40005;

// "System Tray Icon"
constexpr int kPageSystray = 120;
constexpr int kScheme = 1013;
constexpr int kDoubleClick = 1009;
// "Notification"
constexpr int kPageNotify = 119;
constexpr int kSoundOn = 1019;
constexpr int kSoundFile = 1020;
constexpr int kBrowseSound = 1021;
constexpr int kBoxOn = 1022;
constexpr int kBoxTitle = 1010;
constexpr int kBoxText = 1011;
// "Mail Server"
constexpr int kPageServer = 106;
constexpr int kServer = 1016;
constexpr int kUserName = 1017;
constexpr int kPassword = 1015;
constexpr int kInterval = 1012;
constexpr int kXStealth = 1018;
// "E-Mail Program"
constexpr int kPageMailApp = 121;
constexpr int kAppPath = 1023;
constexpr int kBrowseApp = 1024;
constexpr int kWorkDir = 1026;
constexpr int kStopAnim = 1025;
}  // namespace id

const ui::Resources& PelloranResources();

// The embedded pictures (res/): each scheme's still icon and frames, the
// program icon. draw_pictures.py draws them.
std::span<const ui::PictureFile> PelloranPictures();

}  // namespace veltrane::pelloran
