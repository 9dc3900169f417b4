// Item dialogs of the Local Domains, Remote Domains, Kavrin Access, POP
// Collectors and Tollivar pages. The first four also edit several rows at
// once: a box whose rows disagree is 2 (mixed), a list -1, a text empty.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/dialog.h"

namespace veltrane::admin {

namespace domain_dialogs {
constexpr int kActionLabelId = 1197;
constexpr int kActionId = 1276;
constexpr int kLocalUsersId = 1442;
constexpr int kForwardLabelId = 1106;
constexpr int kForwardId = 1443;
// What the server does with "Return to sender", shown while it is chosen.
constexpr int kReplyHintId = 1450;
inline constexpr const char* kHostedReplyHint =
    "This server handles it as \"Forward message to Postmaster\".";
inline constexpr const char* kRemoteReplyHint =
    "This server forwards it to the forward account, or discards it without one.";
constexpr int kPasswordId = 1095;
constexpr std::array<int, 8> kPrivilegeIds = {1351, 1352, 1333, 1353, 1354, 1355, 1356, 1357};
// POP collector
constexpr int kRemoveId = 1186, kLastId = 1187, kMaxSizeId = 1188, kDoublePassId = 1189;
constexpr int kSizeLabelId = 1197, kSizeId = 1191, kDeleteOversizeId = 1192, kRespondId = 1193;
constexpr int kCutoffLabelId = 1106, kCutoffId = 1190;
constexpr int kHeadersId = 1198, kMailboxModeId = 1199, kForwardModeId = 1184, kRedirectModeId = 1185;
constexpr int kMailboxUserId = 1194, kForwardAddressId = 1195, kSettingsId = 1196;
constexpr int kRavelinRuleId = 1167;
// Redirection
constexpr int kServerId = 1200, kMailFromId = 1201, kRcptToId = 1202, kLinkFailureId = 1203;
// Tollivar: default and override box of each action
constexpr std::array<int, 4> kDefaultIds = {1358, 1008, 1009, 1010};
constexpr std::array<int, 4> kOverrideIds = {1359, 1012, 1013, 1014};
}  // namespace domain_dialogs

class CEditHostedDomainDlg : public ui::Dialog {
  public:
    CEditHostedDomainDlg();
    int multiple = 0;
    int action = -1;
    bool OnInitDialog() override;
    void OnOK() override;
};

class CEditRemoteDomainDlg : public ui::Dialog {
  public:
    CEditRemoteDomainDlg();
    int multiple = 0;
    int useLocalUsers = 0;
    std::string forwardAccount;
    int action = -1;
    bool OnInitDialog() override;
    void OnOK() override;

  private:
    void Enable();
};

class CEditKavrinControlItemDlg : public ui::Dialog {
  public:
    CEditKavrinControlItemDlg();
    int multiple = 0;
    std::string password;
    // View console information, view statistics, process local mail, recycle
    // requeue files, force collect, force send, export log, run housekeeper.
    std::array<int, 8> privileges{};
    bool OnInitDialog() override;
    void OnOK() override;
};

class CPOPRedirectionDlg : public ui::Dialog {
  public:
    CPOPRedirectionDlg();
    std::string server;
    std::string mailFrom;
    std::string rcptTo;
    int linkFailure = -1;  // 0 to the spooler, 1 leave in the POP mailbox
    bool OnInitDialog() override;
    void OnOK() override;
};

// The bytes a person may type in a collector's text fields. The collector
// uses a longer text a line written by hand holds whole, and so do the
// dialogs.
inline constexpr std::size_t kCollectorTextTyped = 255;

// A collector logs on with its whole password: one typed longer than a
// person may type is refused where it is typed, never cut. The refusal, or
// nothing.
std::optional<std::string> CollectorPasswordProblem(std::string_view password);

class CEditPOPCollectorDlg : public ui::Dialog {
  public:
    CEditPOPCollectorDlg();
    int multiple = 0;
    std::vector<std::string> ravelinRuleNames;
    std::string currentRavelinRule;
    std::string ravelinRule;  // after OK
    std::string password;
    int removeAfterDownload = 0;
    int useLast = 0;
    int maxSizeEnabled = 0;
    std::int32_t maxSize = 0;
    int deleteOversize = 0;
    int respondOversize = 0;
    int doublePass = 0;
    std::int32_t cutoff = 0;
    int deliveryMode = -1;  // 0 headers, 1 mailbox, 2 forward, 3 redirect
    std::string mailboxUser;
    std::string forwardAddress;
    std::string redirectServer;
    std::string redirectMailFrom;
    std::string redirectRcptTo;
    int redirectLinkFailure = -1;

    bool OnInitDialog() override;
    void OnOK() override;

  private:
    int ruleOpenedOn_ = -1;
    void EnableSize();
    void EnableCutoff();
    void EnableDelivery(int mode);
};

class CTollivarPathDlg : public ui::Dialog {
  public:
    CTollivarPathDlg();
    // Collect, send waiting, process local, clear requeued.
    std::array<int, 4> defaults{};
    std::array<int, 4> overrides{};  // 2: the path's own setting does not override
    bool OnInitDialog() override;
    void OnOK() override;
};

}  // namespace veltrane::admin
