// Cardell's resource tables: the main dialog 102 with menu 129, the About
// dialog 100, Options 134, the contents dialog 136 with menu 137, the removal
// progress 138, the move options 139 and the forwarding settings 187.
#pragma once

#include <span>

#include "platform/ui/picture.h"
#include "platform/ui/resources.h"

namespace veltrane::cardell {

namespace id {
constexpr int kAboutDialog = 100;
constexpr int kMainDialog = 102;
constexpr int kWindowIcon = 128;
constexpr int kMainMenu = 129;
constexpr int kFirstStatePicture = 130;  // 12 state pictures
constexpr int kFirstFramePicture = 154;  // 42 frames of the paste
constexpr int kOptionsDialog = 134;
constexpr int kContentsDialog = 136;
constexpr int kContentsMenu = 137;
constexpr int kRemovingDialog = 138;
constexpr int kMoveOptionsDialog = 139;
constexpr int kUserlinkDialog = 187;

// Main dialog.
constexpr int kMailboxList = 1000;
constexpr int kDomainBox = 1011;
constexpr int kFileProgress = 1020;
constexpr int kMailboxProgress = 1021;
constexpr int kMailboxText = 1022;
constexpr int kDomainsText = 1023;

// Commands of menu 129.
constexpr int kRefresh = 32772;
constexpr int kOptions = 32774;
constexpr int kFilterEmpty = 32775;
constexpr int kFilterCurrent = 32776;
constexpr int kFilterFull = 32777;
constexpr int kFilterOverdue = 32778;
constexpr int kMarkDelete = 32779;
constexpr int kEmptyMailbox = 32780;
constexpr int kCommitDeletions = 32782;
constexpr int kRebuildDomains = 32783;
constexpr int kMarkCut = 32786;
constexpr int kPaste = 32787;
constexpr int kClearMarks = 32788;
constexpr int kSort = 32792;
constexpr int kAbout = 16;

// Options.
constexpr int kOptionsBase = 1008;
constexpr int kOptionsFull = 1009;
constexpr int kOptionsOld = 1010;

// Contents dialog.
constexpr int kMessageList = 1012;
constexpr int kUserlinkButton = 1024;
constexpr int kContentsClose = 32784;
constexpr int kDeleteMessage = 32785;

// Removal progress.
constexpr int kRemovalBar = 1015;
constexpr int kRemovalStatus = 1017;

// Move options.
constexpr int kDeleteAfterCopy = 1018;

// Forwarding settings.
constexpr int kNetNotify = 1025;
constexpr int kKeepCopy = 1026;
constexpr int kForwardMail = 1027;
constexpr int kForwardAttached = 1028;
constexpr int kForwardAddress = 1030;
}  // namespace id

const ui::Resources& CardellResources();
std::span<const ui::PictureFile> CardellPictures();

}  // namespace veltrane::cardell
