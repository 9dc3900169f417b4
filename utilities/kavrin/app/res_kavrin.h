// Kavrin's resource tables: the main dialog 102, the connect dialog 134 and
// the settings dialog 135, and the embedded pictures.
#pragma once

#include <span>

#include "platform/ui/picture.h"
#include "platform/ui/resources.h"

namespace veltrane::kavrin {

namespace id {
// Build files the templates under these ids, so they must differ from one another.
constexpr int kMainDialog = 102;
constexpr int kConnectDialog = 134;
constexpr int kSettingsDialog = 135;
constexpr int kWindowIcon = 128;

constexpr int kLogList = 1000;
constexpr int kConnect = 1001;
constexpr int kClear = 1002;
constexpr int kLocal = 1003;
// The picture buttons run from 1001 to 1007, then 1009 and 1020, so a button's place in the row
// can't be worked out from its id.
constexpr int kRequeue = 1004;
constexpr int kCollect = 1005;
constexpr int kSend = 1006;
constexpr int kExport = 1007;
constexpr int kHouse = 1009;
constexpr int kVersion = 1011;
constexpr int kStatus = 1013;
constexpr int kViewLock = 1020;
constexpr int kViewLockText = 1021;
constexpr int kPopWorkers = 1022;
constexpr int kPopClients = 1023;
constexpr int kSmtpWorkers = 1024;
constexpr int kSmtpClients = 1025;
constexpr int kLocalUpdate = 1026;
constexpr int kRemoteUpdate = 1027;
constexpr int kUpTime = 1028;
constexpr int kActiveManagers = 1029;
constexpr int kRequeueFiles = 1030;
constexpr int kOutboxFiles = 1031;
constexpr int kSettings = 1032;

// Connect dialog.
constexpr int kConnectAddress = 1016;
// Control numbers are not reused between the three dialogs, so a number found in a log or a search
// points to one control.
constexpr int kConnectPort = 1017;
constexpr int kConnectPassword = 1018;

// Settings dialog.
constexpr int kBaseDirectory = 1033;
constexpr int kAddress = 1034;
constexpr int kPort = 1035;
constexpr int kScanFrequency = 1036;
constexpr int kMaxLogLines = 1037;
constexpr int kClearAtLimit = 1040;
constexpr int kDropFirstLine = 1041;
}  // namespace id

const ui::Resources& KavrinResources();
// The span only refers to the pictures and doesn't own them; their storage has to outlive its
// users.
std::span<const ui::PictureFile> KavrinPictures();

}  // namespace veltrane::kavrin
