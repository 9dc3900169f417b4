// The list change builders: at Save && Apply each compares one list page's
// grid with the model's list, queues MOD, DEL, ADD (and MOVE) changes for the
// rows that changed, went or came, makes the model list equal to the grid
// and puts its changes in front of the pending list.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "admin/model/admin_model.h"
#include "admin/model/console_seam.h"

namespace veltrane::admin {

// Page indexes of the list pages the builders read.
namespace pages {
inline constexpr int kLocalDomains = 1, kRemoteDomains = 2, kParseTo = 5, kParseFrom = 6,
                     kAliasing = 8, kServerNotifyList = 11, kPOPFirewall = 19, kSMTPFirewall = 20,
                     kIMAPFirewall = 21, kNNTPFirewall = 22, kHTTPFirewall = 23,
                     kKavrinFirewall = 24, kETRNQueues = 25, kETRNActivators = 26,
                     kUserAccounts = 27, kUserCreateDefaults = 29, kAuditEvents = 31,
                     kKavrinAccessControl = 32, kTollivar = 33, kAntiRelayList = 35, kMailScan = 37,
                     kPrintMIMEInclude = 39, kPrintMIMEExclude = 40, kPOPCollectors = 48,
                     kPriorityMail = 51, kAutoResponders = 53, kAutoCC = 54,
                     kRecipientReplacement = 55, kPersistentLogins = 57, kRavelinRules = 58,
                     kSchedule = 60, kSystemMessages = 62, kUserLinkRegisteredUsers = 66,
                     kSMTPSizeExceptions = 70, kMAILFROMRejection = 71, kRCPTTORejection = 72,
                     kSMTPToSpool = 74, kPriorityRestrictByAddress = 79,
                     kPriorityRestrictByIPAddress = 80;
}  // namespace pages

// One builder run. With dry_run set a builder only checks the rows it would
// write and changes nothing; Save && Apply checks every list that way before
// it lets any builder run.
struct BuildContext {
    AdminModel& model;
    ConsoleSeam& seam;
    bool dry_run = false;
    // Entries the configuration lines cannot carry (a comma where commas
    // separate fields, a "|" where bars do, a line break, a byte outside
    // printable ASCII, a mailbox folder outside users): each a sentence.
    std::vector<std::string> refused;
    // Files the builders write themselves (mailboxes, welcome messages,
    // system messages) that could not be written.
    std::vector<std::string> failed;
    // A builder that could not write its own files left its page modified:
    // the console still has something to save.
    bool pages_left_modified = false;
    // The page whose grid each kind of change comes from, so that a page
    // whose changes could not be written can be shown modified again.
    std::map<std::string, int> kind_pages;
};

using ChangeBuilder = void (*)(BuildContext&);

void BuildAliasChanges(BuildContext& context);
void BuildScheduleChanges(BuildContext& context);
void BuildHostedDomainChanges(BuildContext& context);
void BuildRemoteDomainChanges(BuildContext& context);
void BuildUserAccountChanges(BuildContext& context);
void BuildEtrnServerQueueChanges(BuildContext& context);
void BuildEtrnActivatorChanges(BuildContext& context);
void BuildParseToChanges(BuildContext& context);
void BuildParseFromChanges(BuildContext& context);
void BuildPriorityHeaderChanges(BuildContext& context);
void BuildScanDirChanges(BuildContext& context);
void BuildNetNotifyServerChanges(BuildContext& context);
void BuildPersistentLoginChanges(BuildContext& context);
void BuildTollivarPathChanges(BuildContext& context);
void BuildKavrinPasswordChanges(BuildContext& context);
void BuildPrintDisplayTypeChanges(BuildContext& context);
void BuildPrintSuppressTypeChanges(BuildContext& context);
void BuildAutoCCChanges(BuildContext& context);
void BuildAutoResponderChanges(BuildContext& context);
void BuildAuditEventChanges(BuildContext& context);
void BuildUserLinkChanges(BuildContext& context);
void SaveSystemMessages(BuildContext& context);
void BuildPOPFirewallChanges(BuildContext& context);
void BuildSMTPFirewallChanges(BuildContext& context);
void BuildIMAPFirewallChanges(BuildContext& context);
void BuildNNTPFirewallChanges(BuildContext& context);
void BuildHTTPFirewallChanges(BuildContext& context);
void BuildKavrinFirewallChanges(BuildContext& context);
void BuildAntiRelayFirewallChanges(BuildContext& context);
void BuildMailFromRejectionChanges(BuildContext& context);
void BuildRcptToRejectionChanges(BuildContext& context);
void BuildSMTPToSpoolDirChanges(BuildContext& context);
void BuildReplaceRuleChanges(BuildContext& context);
void BuildRavelinRuleChanges(BuildContext& context);
void BuildSizeExceptionChanges(BuildContext& context);
void BuildPriorityIPRestrictionChanges(BuildContext& context);
void BuildPriorityEMailRestrictionChanges(BuildContext& context);
void BuildPOPCollectorChanges(BuildContext& context);

// The 38 builders in the order Save && Apply runs them.
const std::vector<ChangeBuilder>& ChangeBuildersInOrder();

// "Enabled" when the flag equals 1, else "Disabled".
void AppendEnabledText(std::string& text, std::int32_t flag);

// The collector line's password field: the password padded with zero bytes
// to a multiple of 8, DES-enciphered under the first 8 bytes of the server
// name, in upper-case hex; empty for no password.
std::string CollectorPasswordField(std::string_view password, std::string_view server);

// Writes the welcome message of a new account into its mailbox folder under
// the lock convention (welcome.lck beside welcome.msg while it is written).
// Returns a sentence on what failed, or empty.
std::string WriteWelcomeMessage(const std::string& folder, const std::string& accountName,
                                const std::string& fullName, bool remoteUserUpdate,
                                const WelcomeMessageOptions& options);

}  // namespace veltrane::admin
