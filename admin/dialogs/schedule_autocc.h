// Two small item dialogs: the weekdays and times the Schedule page turns
// into rows, and one AutoCC entry's copy-to addresses and options.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "admin/grid/versa_grid.h"
#include "platform/ui/dialog.h"

namespace veltrane::admin {

namespace schedule {
constexpr int kMondayId = 1307;  // .. 1313 Sunday
constexpr int kTimesGroupId = 1106;
constexpr int kRangeLabelId = 1103, kRangeId = 1301;
constexpr int kHourLabelId = 1104, kHourId = 1302;
constexpr int kMinuteLabelId = 1316, kMinuteId = 1305;
constexpr int kFinishHourLabelId = 1105, kFinishHourId = 1303;
constexpr int kFinishMinuteLabelId = 1317, kFinishMinuteId = 1306;
constexpr int kEveryLabelId = 1315, kIntervalId = 1304, kMinutesLabelId = 1318;
constexpr int kAnotherId = 1314;
}  // namespace schedule

class CAddScheduledTimesDlg : public ui::Dialog {
  public:
    CAddScheduledTimesDlg();
    int addAnother = 0;
    std::array<int, 7> days{};  // Monday first
    int rangeType = -1;         // 0 a range of times, 1 one time
    int interval = -1;          // 30 x (index + 1) minutes
    int finishHour = -1;
    int finishMinute = -1;      // 5 x index
    int hour = -1;
    int minute = -1;

    bool OnInitDialog() override;
    void OnOK() override;

  private:
    void RangeRule();
    void WeekdayRule();
};

namespace autocc {
constexpr int kGridId = 1331;
constexpr int kAddId = 1059;
constexpr int kRemoveId = 1060;
constexpr int kMailingListId = 1332;
constexpr int kLocalId = 1333;
constexpr int kDownloadedId = 1334;
constexpr int kPopActivatesId = 1335;
constexpr int kSmtpExternalId = 1336;
// The members the server's replay of SUBSCRBE.DAT adds or takes out: an
// address and "added by mail" or "removed by mail" per row, read only.
constexpr int kMailMembersId = 1337;
inline constexpr const char* kAddedByMail = "added by mail";
inline constexpr const char* kRemovedByMail = "removed by mail";
}  // namespace autocc

class CEditAutoCCAddressDlg : public ui::Dialog {
  public:
    CEditAutoCCAddressDlg();
    CVersaGridCtrl grid;
    std::vector<std::string> addresses;  // in; replaced after OK when listReplaced
    int listReplaced = 0;
    int initialCount = 0;
    int finalCount = 0;
    int mailingList = 0;
    int localMail = 0;
    int downloadedMail = 0;
    int smtpFromExternal = 0;
    int popActivatesExternal = 0;
    // Shown only: the members subscribed and unsubscribed by mail.
    std::vector<std::string> mailAdded;
    std::vector<std::string> mailRemoved;

    bool OnInitDialog() override;
    void OnOK() override;
};

}  // namespace veltrane::admin
