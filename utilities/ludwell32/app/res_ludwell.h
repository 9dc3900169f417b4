// Ludwell32's resource tables: the mailer (dialog 102), its options (129),
// the attachments (130) and the About box (100).
#pragma once

#include <span>

#include "platform/ui/picture.h"
#include "platform/ui/resources.h"

namespace veltrane::ludwell32 {

namespace id {
constexpr int kAboutDialog = 100;
constexpr int kMailDialog = 102;
constexpr int kOptionsDialog = 129;
constexpr int kAttachmentsDialog = 130;

constexpr int kAbout = 16;  // "&About Ludwell32..." in the context menu
constexpr int kTo = 1000;
constexpr int kSubject = 1001;
constexpr int kMessage = 1002;
constexpr int kReload = 1017;
constexpr int kAttach = 1012;
constexpr int kOptions = 1003;
constexpr int kStatus = 1018;

constexpr int kFullName = 1007;
constexpr int kAddress = 1008;
constexpr int kSmtpHost = 1009;
constexpr int kSmtpPort = 1011;
constexpr int kDefaultDomain = 1010;
constexpr int kMinimize = 1016;

constexpr int kFiles = 1015;
constexpr int kAdd = 1014;
constexpr int kRemove = 1013;
}  // namespace id

const ui::Resources& LudwellResources();

// The embedded pictures (res/): the program icon.
std::span<const ui::PictureFile> LudwellPictures();

}  // namespace veltrane::ludwell32
