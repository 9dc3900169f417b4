// Norvik's resources: the main menu, toolbar and string table (128), the
// About dialog (100), the log window's form (101) and the status overview's
// form (102), keyed by the ids the windows know them by.
#pragma once

#include "platform/ui/resources.h"

namespace veltrane::norvik {

namespace id {
constexpr int kMainFrame = 128;  // menu, toolbar, program icon
constexpr int kAboutDialog = 100;
constexpr int kLogForm = 101;
constexpr int kStatusForm = 102;
constexpr int kLogWindowTemplate = 2000;     // string "Log Window"
constexpr int kStatusWindowTemplate = 2001;  // string "Status Window"

// Controls.
constexpr int kLogList = 1000;
constexpr int kStatusList = 1001;
constexpr int kAboutVersion = 1003;
constexpr int kAboutNotice = 1004;
constexpr int kAboutSystemInfo = 1006;

// Commands.
constexpr int kProcessLocalMail = 32773;
constexpr int kProcessMailscan = 32774;
constexpr int kInitiatePopCollect = 32775;
constexpr int kSendWaitingMail = 32776;
constexpr int kRequeueFailed = 32777;
constexpr int kStartHousekeeper = 32778;
constexpr int kServiceStartup = 32779;
constexpr int kCoreDump = 32780;
constexpr int kLogWindow = 32782;
constexpr int kStatusOverview = 32786;
constexpr int kClearLog = 32789;
constexpr int kLoadAdmin = 32790;
constexpr int kLogDiagnostic = 32799;
constexpr int kLogVerbose = 32800;
constexpr int kLogInformational = 32801;
constexpr int kLogLimited = 32802;
constexpr int kLogNone = 32803;
}  // namespace id

const ui::Resources& NorvikResources();

}  // namespace veltrane::norvik
