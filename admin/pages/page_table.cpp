// The page table. List pages name the model list they show, their grid's
// placeholder and columns; the row records are copied so the page owns them,
// except the system messages (shared with the model) and the Ravelin rules
// (taken over from the model).
#include "admin/pages/page_table.h"

#include "admin/model/memory_console.h"

namespace veltrane::admin {

namespace {

using M = AdminModel;

// Describes a page without a list: grid, columns and list keep the PageInfo defaults. Pages
// entered this way have no row in the list table, so FindListRow gives null for them.
PageInfo Form(int index, const char* cls, int dialog, const char* title, const char* caption) {
    return PageInfo{index, cls, dialog, title, caption};
}

// Starts from the same five values as Form and adds the grid. The list is a pointer to a member of
// AdminModel, not to a table, so this can run before any model exists and is resolved against a
// model later. Taking the columns by value lets the shared constants below be passed and copied.
PageInfo List(int index, const char* cls, int dialog, const char* title, const char* caption,
              int grid, std::vector<GridColumn> columns, std::unique_ptr<StringTable> M::*list) {
    PageInfo info{index, cls, dialog, title, caption};
    info.grid = grid;
    info.columns = std::move(columns);
    info.list = list;
    return info;
}

// Marks a list page whose rows carry a record of type T and which offers details. Kind and copy
// function are set together because kCopy is of no use without a function that knows T. The
// compiler does not compare T with the list, so the right type is up to the caller.
template <class T>
PageInfo WithRecord(PageInfo info) {
    info.record = RowRecord::kCopy;
    info.copy_record = CopyRecordAs<T>;
    info.has_details = true;
    return info;
}

// For the two pages whose records are not copied. It leaves copy_record and has_details alone, so
// it is no substitute for WithRecord.
PageInfo Shared(PageInfo info, RowRecord record) {
    info.record = record;
    return info;
}

// For lists with a fixed set of rows, where only cells or records can change. Used for pages 31
// and 62, whose list rows likewise turn removal off.
PageInfo NoButtons(PageInfo info) {
    info.has_add_remove = false;
    return info;
}

// These vectors are filled during static initialisation. PageTable() must therefore first be
// called after that, or the pages using them could copy empty column lists.
const std::vector<GridColumn> kFirewall = {{"IP Address/Network", 160}, {"Subnet Mask", 160}};
// Shared by the address pages 71, 72 and 79. Each page gets its own copy through List.
const std::vector<GridColumn> kAddress = {{"E-Mail Address / Domain", 320}};

// Position and index must agree: BuildListTable looks up PageTable()[r.index] without checking the
// index member. The entries run from 0 to 81 with no gap, so leaving one out or inserting one in
// the middle would give every later list page its neighbour's class, dialog and titles.
std::vector<PageInfo> BuildTable() {
    std::vector<PageInfo> t;
    // The second text is the short title and the third the longer caption; both are handed on
    // separately.
    t.push_back(Form(0, "CPropPage_General", 101, "General", "Veltrane Administrator - Welcome"));
    // The unnamed column of width 18 is the tick before each row; the true after the width marks
    // it. The list row of this page is narrower, with 200 for the name, because it makes room for
    // a note. BuildListTable copies index, class name, dialog, title and caption from here but not
    // the columns, so a width changed here does not reach it.
    t.push_back(WithRecord<HostedDomainRecord>(
        List(1, "CPropPage_LocalDomains", 134, "Local Domains",
             "Veltrane Administrator - Local domains", 1113,
             {{"", 18, true}, {"Domain Name", 250}}, &M::HostedDomainTable)));
    // Shares grid id 1113 with page 1. That works because the two pages have separate dialogs, 133
    // and 134, and an id need only be unique within its dialog.
    t.push_back(WithRecord<RemoteDomainRecord>(
        List(2, "CPropPage_RemoteDomains", 133, "Remote Domains",
             "Veltrane Administrator - Remote domains", 1113,
             {{"", 18, true}, {"Domain Name", 200}, {"Remote Host", 200}}, &M::RemoteDomainTable)));
    // Dialog numbers do not follow page indexes: pages 1, 2 and 3 use 134, 133 and 132. Take the
    // number from the dialog, not by counting on from the entry before.
    t.push_back(Form(3, "CPropPage_Domains", 132, "Domains", "Veltrane Administrator - Domains"));
    t.push_back(Form(4, "CPropPage_Parsing", 136, "Parsing", "Veltrane Administrator - Parsing"));
    // The list pointer is what separates this page from page 6 for the model: ParseToTable here,
    // ParseFromTable there. The types are the same, so the compiler would accept them the wrong
    // way round.
    t.push_back(List(5, "CPropPage_ParseTo", 137, "Parse To", "Veltrane Administrator - Parse to",
                     1111, {{"Destination Header Fields", 220}}, &M::ParseToTable));
    t.push_back(List(6, "CPropPage_ParseFrom", 138, "Parse From",
                     "Veltrane Administrator - Parse from", 1108,
                     {{"Originator Header Fields", 220}}, &M::ParseFromTable));
    t.push_back(Form(7, "CPropPage_Logging", 139, "Logging", "Veltrane Administrator - Logging"));
    // Entered as a plain list without a record, although the page's row in the list table does
    // give its rows one. The two tables describe records separately.
    t.push_back(List(8, "CPropPage_Aliasing", 135, "Aliasing", "Veltrane Administrator - Aliasing",
                     1058, {{"Alias Name", 160}, {"User Account", 160}}, &M::AliasTable));
    t.push_back(
        Form(9, "CPropPage_NetNotify", 142, "NetNotify", "Veltrane Administrator - NetNotify"));
    t.push_back(Form(10, "CPropPage_DSN", 144, "DSN", "Veltrane Administrator - DSN"));
    // The fourth value of the password column marks it as masked; the false before it says the
    // column is not a tick. Both must be written out because the values are taken by position.
    t.push_back(List(11, "CPropPage_ServerNotifyList", 145, "Remote Server Notification",
                     "Veltrane Administrator - NetNotify remote", 1284,
                     {{"Server", 135}, {"Login Name", 135}, {"Password", 135, false, true}},
                     &M::NetNotifyServerTable));
    t.push_back(
        Form(12, "CPropPage_TCPPorts", 146, "TCP Ports", "Veltrane Administrator - TCP Ports"));
    t.push_back(Form(13, "CPropPage_TCPTimeouts", 147, "TCP Timeouts",
                     "Veltrane Administrator - TCP Timeouts"));
    t.push_back(Form(14, "CPropPage_TCPBindings", 148, "TCP Binding",
                     "Veltrane Administrator - TCP Binding"));
    t.push_back(Form(15, "CPropPage_TCPConnLimits", 149, "TCP Connection Limits",
                     "Veltrane Administrator - TCP Connection Limits"));
    t.push_back(Form(16, "CPropPage_DNSServers", 150, "DNS Services",
                     "Veltrane Administrator - DNS Servers"));
    t.push_back(
        Form(17, "CPropPage_DNSCache", 151, "DNS Cache", "Veltrane Administrator - DNS Cache"));
    t.push_back(
        Form(18, "CPropPage_Services", 154, "Services", "Veltrane Administrator - Services"));
    // The six service firewalls, pages 19 to 24, differ in class, dialog, texts and list while
    // sharing grid id and columns. Their dialog numbers are out of step with the services' order,
    // so a new one should not be derived from a neighbour.
    t.push_back(List(19, "CPropPage_POPFirewall", 157, "POP Service Firewall",
                     "Veltrane Administrator - POP Service Firewall", 1117, kFirewall,
                     &M::POPFirewallTable));
    t.push_back(List(20, "CPropPage_SMTPFirewall", 163, "SMTP Service Firewall",
                     "Veltrane Administrator - SMTP Service Firewall", 1117, kFirewall,
                     &M::SMTPFirewallTable));
    t.push_back(List(21, "CPropPage_IMAPFirewall", 166, "IMAP Service Firewall",
                     "Veltrane Administrator - IMAP Service Firewall", 1117, kFirewall,
                     &M::IMAPFirewallTable));
    t.push_back(List(22, "CPropPage_NNTPFirewall", 165, "NNTP Service Firewall",
                     "Veltrane Administrator - NNTP Service Firewall", 1117, kFirewall,
                     &M::NNTPFirewallTable));
    t.push_back(List(23, "CPropPage_HTTPFirewall", 164, "HTTP Service Firewall",
                     "Veltrane Administrator - HTTP Service Firewall", 1117, kFirewall,
                     &M::HTTPFirewallTable));
    t.push_back(List(24, "CPropPage_KavrinFirewall", 162, "Kavrin Service Firewall",
                     "Veltrane Administrator - Kavrin Service Firewall", 1117, kFirewall,
                     &M::KavrinFirewallTable));
    // Pages 25 and 26 share grid id 1123 but not their columns: the queue has a destination as
    // well, while the activator is just a server and a queue.
    t.push_back(List(25, "CPropPage_ETRNQueues", 173, "ETRN Server Queues",
                     "Veltrane Administrator - ETRN Server Queues", 1123,
                     {{"", 18, true}, {"Domain", 135}, {"Queue Name", 135}, {"Destination", 135}},
                     &M::ETRNServerQueueTable));
    t.push_back(List(26, "CPropPage_ETRNActivators", 172, "ETRN Queue Activators",
                     "Veltrane Administrator - ETRN Queue Activators", 1123,
                     {{"", 18, true}, {"ETRN Server", 155}, {"ETRN Queue", 155}},
                     &M::ETRNActivatorTable));
    // UserAccountRecord here and in the page's list row must stay the same type, since both
    // describe the records behind the same model list.
    t.push_back(WithRecord<UserAccountRecord>(
        List(27, "CPropPage_UserAccounts", 174, "User Accounts",
             "Veltrane Administrator - User Accounts", 1127,
             {{"", 18, true}, {"Account Name", 165}, {"Full Name", 230}}, &M::UserAccountTable)));
    t.push_back(Form(28, "CPropPage_BatchProcessing", 176, "Batch Processing",
                     "Veltrane Administrator - Batch Processing Settings"));
    t.push_back(Form(29, "CPropPage_UserCreateDefaults", 175, "User Account Defaults",
                     "Veltrane Administrator - User Creation Default Settings"));
    t.push_back(Form(30, "CPropPage_AuditConfig", 177, "Auditing Configuration",
                     "Veltrane Administrator - Audit Settings"));
    // The fifth value makes the event name read-only, so the tick in the second column is all the
    // user can change. The set of rows is fixed as well, hence the wrapper.
    t.push_back(NoButtons(List(31, "CPropPage_AuditEvents", 179, "Audit Events",
                               "Veltrane Administrator - Auditing Events", 1144,
                               {{"Event", 300, false, false, true}, {"", 18, true}},
                               &M::AuditEventTable)));
    // Only the description is a column; the password of an access item is kept in its record and
    // is reached through the details.
    t.push_back(WithRecord<KavrinAccessRecord>(
        List(32, "CPropPage_KavrinAccessControl", 180, "Kavrin Access",
             "Veltrane Administrator - Kavrin Access Control", 1145,
             {{"Access Level Description", 300}}, &M::KavrinAccessTable)));
    // The scan file path is the cell, and the options that go with it travel in a
    // TollivarPathOptions record.
    t.push_back(WithRecord<TollivarPathOptions>(
        List(33, "CPropPage_Tollivar", 181, "Tollivar Configuration",
             "Veltrane Administrator - Tollivar", 1147, {{"Tollivar Scan File", 300}},
             &M::TollivarPathTable)));
    t.push_back(Form(34, "CPropPage_AntiRelayConfig", 182, "Anti-Relay / Anti-Spam",
                     "Veltrane Administrator - Anti-Relay / Anti-Spam"));
    // Uses the firewall columns, as its list row uses the firewall helper, though its page stands
    // apart from the service firewalls.
    t.push_back(List(35, "CPropPage_AntiRelayList", 183, "Anti-Relay Firewall",
                     "Veltrane Administrator - Anti-Relay / Anti-Spam Firewall", 1117, kFirewall,
                     &M::AntiRelayTable));
    t.push_back(Form(36, "CPropPage_Advanced", 185, "Advanced Settings",
                     "Veltrane Administrator - Advanced"));
    // The one list here whose tick column is last and has a heading. Cells are addressed by
    // position, so code for this page finds the tick at column 3, not 0.
    t.push_back(List(37, "CPropPage_MailScan", 187, "MailScan", "Veltrane Administrator - MailScan",
                     1152,
                     {{"NetWare Directory Path", 220},
                      {"Login Name", 90},
                      {"Password", 70, false, true},
                      {"Priority Mail", 80, true}},
                     &M::ScanDirTable));
    t.push_back(Form(38, "CPropPage_GeneralPrint", 188, "General Printing Setup",
                     "Veltrane Administrator - Printing Configuration"));
    // Pages 39 and 40 share grid id and heading, so only the title, the caption and the list tell
    // inclusions from exclusions. Their list rows use longer headings that say which is which.
    t.push_back(List(39, "CPropPage_PrintMIMEInclude", 189, "Included MIME Types",
                     "Veltrane Administrator - MIME Type Printing Inclusions", 1153,
                     {{"MIME Type", 300}}, &M::PrintDisplayTypeTable));
    t.push_back(List(40, "CPropPage_PrintMIMEExclude", 190, "Dialog",
                     "Veltrane Administrator - MIME Type Printing Exclusions", 1153,
                     {{"MIME Type", 300}}, &M::PrintSuppressTypeTable));
    t.push_back(Form(41, "CPropPage_Testing", 191, "Testing", "Veltrane Administrator - Testing"));
    t.push_back(Form(42, "CPropPage_POPSafetyNet", 193, "POP Download Safety Net",
                     "Veltrane Administrator - POP Download Safety"));
    t.push_back(
        Form(43, "CPropPage_Postmaster", 194, "Postmaster", "Veltrane Administrator - Postmaster"));
    t.push_back(Form(44, "CPropPage_UpgradeScan", 197, "Upgrade Scan",
                     "Veltrane Administrator - Remote Upgrade Scan"));
    t.push_back(Form(45, "CPropPage_HouseKeeping", 198, "Housekeeping",
                     "Veltrane Administrator - Housekeeping"));
    t.push_back(Form(46, "CPropPage_SMTPOutboundConfig", 200, "SMTP Outbound Configuration",
                     "Veltrane Administrator - SMTP Outbound Settings"));
    t.push_back(Form(47, "CPropPage_LocalSchedule", 202, "Local Schedule",
                     "Veltrane Administrator - Local Process Scheduling"));
    // The login name is a column but the password is not, unlike the login lists of pages 11 and
    // 57; it stays in the collector's record.
    t.push_back(WithRecord<PopCollectorRecord>(
        List(48, "CPropPage_POPCollectors", 203, "POP Collectors",
             "Veltrane Administrator - POP Collectors", 1181,
             {{"", 18, true}, {"POP Server", 200}, {"Login Name", 200}}, &M::POPCollectorTable)));
    t.push_back(Form(49, "CPropPage_POPServerSettings", 208, "POP Server Settings",
                     "Veltrane Administrator - POP Server Settings"));
    t.push_back(Form(50, "CPropPage_OutboundScheduling", 210, "Outbound Scheduling",
                     "Veltrane Administrator - Outbound Scheduling"));
    t.push_back(List(51, "CPropPage_PriorityMail", 211, "Priority Mail",
                     "Veltrane Administrator - Priority Mail", 1261, {{"Header Field", 170}},
                     &M::PriorityHeaderTable));
    t.push_back(Form(52, "CPropPage_Pendrake", 213, "Pendrake", "Veltrane Administrator - Pendrake"));
    // The tick and the address are the cells; everything else about a responder is in its record.
    t.push_back(WithRecord<AutoResponderRecord>(
        List(53, "CPropPage_AutoResponders", 214, "Auto Responders",
             "Veltrane Administrator - Auto Responders", 1269,
             {{"", 18, true}, {"Origination E-Mail Address", 265}}, &M::AutoResponderTable)));
    // A single wide column, with the rest of each entry in the record that the page copies.
    t.push_back(WithRecord<AutoCCRecord>(List(54, "CPropPage_AutoCC", 215, "AutoCC",
                                              "Veltrane Administrator - AutoCC", 1271,
                                              {{"Source Recipient", 420}}, &M::AutoCCTable)));
    // Rows of this list can be moved up and down by the user, so their order belongs to the data
    // and has to be kept.
    t.push_back(List(55, "CPropPage_RecipientReplacement", 216, "Recipient Replacement",
                     "Veltrane Administrator - Recipient Replacement", 1273,
                     {{"Criteria", 210}, {"Replacement", 210}}, &M::ReplaceRuleTable));
    t.push_back(
        Form(56, "CPropPage_ManagerCC", 219, "ManagerCC", "Veltrane Administrator - ManagerCC"));
    // Has the same three columns as page 11, and the list rows of both come from one helper; the
    // grid id and the model list differ.
    t.push_back(List(57, "CPropPage_PersistentLogins", 220, "Persistent Logins",
                     "Veltrane Administrator - Persistent Logins", 1285,
                     {{"Server", 135}, {"Login Name", 135}, {"Password", 135, false, true}},
                     &M::PersistentLoginTable));
    // The kind kRavelinRule tells the page to take the records over instead of copying them, so no
    // copy function is given. The details flag is set only in the page's list row.
    t.push_back(Shared(List(58, "CPropPage_RavelinRules", 222, "Ravelin Rules",
                            "Veltrane Administrator - Ravelin Rules", 1290, {{"Ravelin Rule", 400}},
                            &M::RavelinRuleTable),
                       RowRecord::kRavelinRule));
    t.push_back(Form(59, "CPropPage_RavelinPortals", 221, "Ravelin Portals",
                     "Veltrane Administrator - Ravelin Portals"));
    // A list without a record: day and time are all there is to an entry.
    t.push_back(List(60, "CPropPage_Schedule", 223, "Schedule",
                     "Veltrane Administrator - Connection Schedule", 1294,
                     {{"Day", 100}, {"Time", 100}}, &M::ScheduleTable));
    t.push_back(Form(61, "CPropPage_TriggerSchedule", 224, "POP/ETRN Schedule",
                     "Veltrane Administrator - POP/ETRN Schedule"));
    // Two wrappers combine here: Shared lets the page work on the model's own message records, and
    // NoButtons fixes the number of messages. Each changes different members, so their order does
    // not matter.
    t.push_back(NoButtons(Shared(
        List(62, "CPropPage_SystemMessages", 225, "System Messages",
             "Veltrane Administrator - System Messages", 1298,
             {{"System Message Description", 410, false, false, true}}, &M::SystemMessageTable),
        RowRecord::kShared)));
    t.push_back(Form(63, "CPropPage_SMTPServerSettings", 232, "SMTP Server Settings",
                     "Veltrane Administrator - SMTP Server Settings"));
    t.push_back(Form(64, "CPropPage_UserLinkDefaults", 235, "UserLink Defaults",
                     "Veltrane Administrator - UserLink Defaults"));
    // Records are copied here as on editable pages, although the list row makes this page
    // read-only; the copy serves the details.
    t.push_back(WithRecord<GroupAccessRecord>(
        List(65, "CPropPage_UserLinkAccessControl", 236, "UserLink Access Control",
             "Veltrane Administrator - UserLink Access Control", 1366, {{"NetWare Group", 300}},
             &M::GroupAccessTable)));
    // Plain text rows with no record, in contrast to page 65 before it, whose groups carry one.
    t.push_back(List(66, "CPropPage_UserLinkRegisteredUsers", 237, "UserLink Registered Users",
                     "Veltrane Administrator - UserLink Registered Users", 1364,
                     {{"Registered NetWare Users", 300}}, &M::UserLinkUserTable));
    // Headings and widths differ from those in the page's list row, which has "DAT File Section"
    // where this has "Section" and gives the description 200 instead of 140. The order of the four
    // columns is the same in both, and cells depend on that order.
    t.push_back(List(67, "CPropPage_HTTPMIMETypes", 262, "HTTP MIME Types",
                     "Veltrane Administrator - HTTP MIME Types", 1395,
                     {{"Extension", 70}, {"MIME Type", 140}, {"Section", 90}, {"Description", 140}},
                     &M::MimeTypeTable));
    t.push_back(List(68, "CPropPage_HTTPImageLinks", 263, "HTTP Image Links",
                     "Veltrane Administrator - HTTP Image Links", 1396,
                     {{"MIME Type", 140}, {"Image File", 140}, {"Tooltip", 140}},
                     &M::MimeImageLinkTable));
    t.push_back(Form(69, "CPropPage_SMTPSizeRestrictions", 268, "SMTP message size restrictions",
                     "Veltrane Administrator - SMTP Size Restrictions"));
    // Three entered columns; the note that the list row adds as a fourth has no counterpart here.
    t.push_back(List(70, "CPropPage_SMTPSizeExceptions", 269, "Message Size Exceptions",
                     "Veltrane Administrator - SMTP Size Restriction Exceptions", 1416,
                     {{"IP Address", 130}, {"Subnet Mask", 130}, {"Maximum Size (Kb)", 110}},
                     &M::SizeExceptionTable));
    // Pages 71 and 72 have distinct grid ids, 1417 and 1418, where the firewalls reuse one. The
    // list row of each page has to name the same id as its entry here.
    t.push_back(List(71, "CPropPage_MAILFROMRejection", 270, "MAIL FROM Rejection",
                     "Veltrane Administrator - Source Address Rejection", 1417, kAddress,
                     &M::MailFromRejectionTable));
    t.push_back(List(72, "CPropPage_RCPTTORejection", 271, "RCPT TO Rejection",
                     "Veltrane Administrator - Destination Address Rejection", 1418, kAddress,
                     &M::RcptToRejectionTable));
    t.push_back(Form(73, "CPropPage_SolvaneConfig", 275, "Solvane", "Veltrane Administrator - Solvane"));
    // The only entry with a null caption. Code that shows captions has to allow for this before
    // using the pointer as text.
    t.push_back(List(74, "CPropPage_SMTPToSpool", 276, "SMTP to Spooler Redirection", nullptr, 1127,
                     {{"Redirected User Name", 300}}, &M::SpoolRedirectTable));
    t.push_back(Form(75, "CPropPage_PrePing", 291, "PrePing", "Veltrane Administrator - PrePing"));
    t.push_back(Form(76, "CPropPage_VeltraneServerUser", 292, "Veltrane Server Internal Username",
                     "Veltrane Administrator - VeltraneServer Internal User Settings"));
    t.push_back(Form(77, "CPropPage_UserLinkGlobals", 294, "General UserLink Settings",
                     "Veltrane Administrator - UserLink General Settings"));
    t.push_back(Form(78, "CPropPage_UserGlobals", 295, "Global User Settings",
                     "Veltrane Administrator - User Account Global Settings"));
    // Grid id 1117 is the one the firewall pages use, but the columns are those of an e-mail
    // address list, so the id says nothing about a list's contents.
    t.push_back(List(79, "CPropPage_PriorityRestrictByAddress", 297,
                     "Priority Mail Address Restrictions",
                     "Veltrane Administrator - Priority Mail E-Mail Address Restrictions", 1117,
                     kAddress, &M::PriorityRestrictAddressTable));
    // Writes out its columns instead of using kFirewall because the first heading has spaces
    // around the slash; the widths are the same.
    t.push_back(List(80, "CPropPage_PriorityRestrictByIPAddress", 298,
                     "Priority Mail IP Address Restrictions",
                     "Veltrane Administrator - Priority Mail IP Address Restrictions", 1117,
                     {{"IP Address / Network", 160}, {"Subnet Mask", 160}},
                     &M::PriorityRestrictIPTable));
    // A page added after this one takes index 82, the next free position, which leaves all
    // existing lookups as they are.
    t.push_back(Form(81, "CPropPage_ConsoleConfig", 305, "Veltrane NLM Console",
                     "Veltrane Administrator - NLM Console Configuration"));
    return t;
}

}  // namespace

// The table is built on the first call and kept until the program ends, so references into it stay
// valid. The language makes that first call safe to race between threads, and callers get it const
// because all of them share it.
const std::vector<PageInfo>& PageTable() {
    static const std::vector<PageInfo> table = BuildTable();
    return table;
}

}  // namespace veltrane::admin
