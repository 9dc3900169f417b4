// Guide's windows: one page per question, the two add dialogs, the summary
// and complete pages, and the run that leads the user from page to page
// over the guide's flow, then writes the configuration.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/ui/dialog.h"
#include "wizards/guide/guide_flow.h"
#include "wizards/guide/guide_writer.h"
#include "wizards/shell/program_starter.h"
#include "wizards/shell/windows/pages.h"

namespace veltrane::wizards {

// Control ids of Guide's pages and dialogs.
namespace guide_ids {
constexpr int kMailServer = 1043, kMessageRouter = 1044;
constexpr int kPrimaryDomain = 1018, kMoreThanOneDomain = 1019;
constexpr int kDomainList = 1023, kAdd = 1036, kRemove = 1037;
constexpr int kRoutingYes = 1028, kRoutingNo = 1040;
constexpr int kBindAddress = 1025, kBindToAll = 1041;
constexpr int kRemoteSystem = 1038;
constexpr int kIncoming = 1030, kOutgoingLabel = 1045, kOutgoing = 1031;
constexpr int kDns1 = 1055, kDns2 = 1054, kDns1Label = 1045, kDns2Label = 1056;
constexpr int kPopServer = 1025, kPopUser = 1049, kPopPassword = 1050;
constexpr int kEtrnHost = 1025, kEtrnQueue = 1051;
constexpr int kAntiRelay = 1052, kMxLookup = 1053;
constexpr int kForwardToPostmaster = 1059, kReturnToSender = 1040;
constexpr int kSlow = 1057, kAverage = 1040, kFast = 1058;
constexpr int kIspRelay = 1025;
constexpr int kUserLookup = 1032;
constexpr int kUserList = 1033;
constexpr int kPostmaster = 1034;
constexpr int kSummaryText = 1025;
// The add dialogs.
constexpr int kAddField = 1025, kAddAnother = 1048;
constexpr int kAddPassword = 1050, kAddNetware = 1061, kReusePassword = 1063, kMatchNetware = 1064;
// The complete page.
constexpr int kCompleteLine1 = 1075, kCompleteText = 1025;
}  // namespace guide_ids

// One page of the guide over the run's answers.
class GuideWizardPage : public WizardPage {
  public:
    GuideWizardPage(GuidePage page, GuideAnswers& answers);
    GuidePage Page() const { return page_; }

  protected:
    void LoadControls() override;
    void SaveControls() override;
    bool CheckPage() override;
    void InitPage() override;

  private:
    void FillLists();
    void AddDomains();
    void AddUsers();
    void RemoveSelected();
    void EnableDnsFields(bool enable);

    GuidePage page_;
    GuideAnswers& answers_;
    std::string rememberedDns1_, rememberedDns2_;
};

// "Add Domain" (IDD 152) and "Add User Account" (IDD 159).
class AddDomainDialog : public ui::Dialog {
  public:
    AddDomainDialog();
    std::string domain;
    bool another = false;
    bool OnInitDialog() override;
    void OnOK() override;
};

class AddUserDialog : public ui::Dialog {
  public:
    AddUserDialog();
    GuideUserAccount account;
    bool another = false, reusePassword = false, matchNetware = false;
    bool OnInitDialog() override;
    void OnOK() override;

  private:
    void Match();
};

// The complete page (IDD 163): "&Run Admin" is kIdOk, "&Finish" kIdCancel.
class GuideCompletePage : public ui::Dialog {
  public:
    GuideCompletePage(std::string summary, bool adminFound);
    bool OnInitDialog() override;

  private:
    std::string summary_;
    bool adminFound_;
};

// The whole run. The base directory comes from the command line (then the
// base-directory page is skipped) or the registry. Returns true when the
// configuration was written.
struct GuideRunResult {
    bool written = false;
    GuideAnswers answers;
};
GuideRunResult RunConfigurationGuide(const std::string& commandLineValue,
                                     const std::string& registryValue, WizardPanel& panel,
                                     ProgramStarter& starter, ui::Window* owner = nullptr);

// The view's first lines and the welcome page's texts.
std::vector<std::string> GuideInitialPanel();

}  // namespace veltrane::wizards
