// Guide's page flow without its windows: which page comes next or before,
// the panel shown above each page, the checks a page makes when it is left
// with Next, and the rules of the two add dialogs.
#pragma once

#include <string>
#include <vector>

#include "wizards/guide/guide_answers.h"
#include "wizards/shell/wizard_prompter.h"

namespace veltrane::wizards {

enum class GuidePage {
    BaseDirectory,
    ServerMode,
    PrimaryDomain,
    AdditionalDomains,
    OutboundRouting,
    IpBinding,
    RemoteSystem,
    InternetConnections,
    Dns,
    PopCollection,
    EtrnQueue,
    RelaySecurity,
    ConnectionSpeed,
    MessageRejection,
    IspRelay,
    UserLookup,
    AddUsers,
    Postmaster,
    Summary,
};

// Whether the page is part of the run with these answers.
bool GuidePageShown(GuidePage page, const GuideAnswers& answers);
// The page Next leads to (Summary stays Summary).
GuidePage NextGuidePage(GuidePage page, const GuideAnswers& answers);
// The page Previous leads to (the base-directory page from the server mode).
GuidePage PreviousGuidePage(GuidePage page, const GuideAnswers& answers);

// The panel above the page: the title, then its lines.
std::vector<std::string> GuidePanel(GuidePage page, const GuideAnswers& answers);

// The checks of Next: true when the page may be left; otherwise the message
// has been shown and the page stays.
bool CheckGuidePage(GuidePage page, const GuideAnswers& answers, WizardPrompter& prompter);

// What leaving a page forward hands on (the server mode sets the user lookup
// method: blind forwarding for a router, NetWare integration otherwise).
void LeaveGuidePageForward(GuidePage page, GuideAnswers& answers);

// The add dialogs: an entry that is empty, the primary domain, or already in
// the list (letter case ignored) is skipped without a message. A text the
// configuration files cannot carry (a comma, a byte outside 0x20 to 0x7E, or
// more than kGuideTextLimit bytes) is refused: `refusal` (when given) gets
// the message the dialog shows, naming the text. True when added.
bool AddAdditionalDomain(GuideAnswers& answers, const std::string& domain,
                         std::string* refusal = nullptr);
// Accounts are kept in the list's ascending order. The password may hold a
// comma (it is written encoded).
bool AddGuideUserAccount(GuideAnswers& answers, const GuideUserAccount& account,
                         std::string* refusal = nullptr);

// Why a domain (the primary one or an additional one) or an account cannot be
// stored in the configuration files (the message names the text); empty when
// it can.
std::string GuideDomainProblem(const std::string& domain);
std::string GuideAccountProblem(const GuideUserAccount& account);
// Why a DNS server entry is no IPv4 address the resolver can query; empty
// when it is one, or when the field is empty.
std::string GuideDnsServerProblem(const std::string& server);

// The captions of the add dialogs' refusal boxes.
inline constexpr const char* kGuideDomainRefusedCaption = "Invalid Domain";
inline constexpr const char* kGuideAccountRefusedCaption = "Invalid Account";

}  // namespace veltrane::wizards
