// Fennick32's resource tables: the pad (dialog 102) and its options (129).
#pragma once

#include <span>

#include "platform/ui/picture.h"
#include "platform/ui/resources.h"

namespace veltrane::fennick32 {

namespace id {
constexpr int kPadDialog = 102;
constexpr int kOptionsDialog = 129;

constexpr int kTo = 1000;
constexpr int kTime = 1026;
constexpr int kTimeButton = 1027;
constexpr int kCaller = 1010;
constexpr int kOrganisation = 1012;
constexpr int kPhone = 1013;
constexpr int kMessage = 1009;
constexpr int kReload = 1011;
constexpr int kOptions = 1018;
constexpr int kStatus = 1028;
constexpr int kUrgent = 1014;
constexpr int kNormal = 1015;
constexpr int kLow = 1017;
// The six details' check boxes, in the order of Detail.
constexpr int kDetails[6] = {1005, 1001, 1006, 1002, 1004, 1003};

constexpr int kFullName = 1020;
constexpr int kAddress = 1021;
constexpr int kSmtpHost = 1022;
constexpr int kSmtpPort = 1023;
constexpr int kDefaultDomain = 1024;
constexpr int kMinimize = 1019;
constexpr int kSendAsHtml = 1025;
}  // namespace id

const ui::Resources& FennickResources();

// The embedded pictures (res/): the time button's faces and the icon.
std::span<const ui::PictureFile> FennickPictures();

}  // namespace veltrane::fennick32
