/*
 * Builds the warnings shown before a save and puts them to the operator as one question.
 * ConfirmSaveDespiteListWarnings joins the sentences of two checks: EmptyDenyListWarnings walks a
 * table of lists and counts the entries the server would hold, and SecondLineWarnings looks for
 * repeated names in the account and alias grids. Both take an edited grid as what will be saved,
 * while the first falls back on the model's table for a grid not edited. Mode changes are looked
 * up in model.PendingChanges, so they must be recorded there before the question is asked.
 */
#include "admin/model/deny_list_warning.h"

#include <map>

#include "admin/model/change_builders.h"
#include "admin/model/save_and_apply.h"
#include "common/address_entry.h"
#include "common/settings_catalogue.h"
#include "platform/sys/ascii.h"

namespace veltrane::admin {

namespace {

namespace S = common::settings;

// A list the server applies with a mode, where Deny with nothing listed
// refuses everyone. The NNTP firewall is left out (the server reads none),
// as is the e-mail priority list (an empty one passes every sender).
struct DenyList {
    const common::Setting* mode;
    Option AdminModel::*mode_member;
    int page;
    // Pointers to members, so that one loop can read the mode and table of each list from
    // whichever model it is given.
    std::unique_ptr<StringTable> AdminModel::*list;
    bool addresses;  // entries are address and mask, which the server may discard
    const char* name;
    const char* effect;
};

// A row's mode, page and table must belong to the same list: the page supplies the entries when
// its grid was edited, the table when it was not, and nothing here checks that they match.
const DenyList kDenyLists[] = {
    {&S::POPSecurityMode, &AdminModel::POPSecurityMode, pages::kPOPFirewall,
     &AdminModel::POPFirewallTable, true, "POP Service Firewall",
     "every POP3 client will be refused"},
    {&S::SMTPSecurityMode, &AdminModel::SMTPSecurityMode, pages::kSMTPFirewall,
     &AdminModel::SMTPFirewallTable, true, "SMTP Service Firewall",
     "every SMTP client will be refused, so no mail can be received"},
    {&S::IMAPSecurityMode, &AdminModel::IMAPSecurityMode, pages::kIMAPFirewall,
     &AdminModel::IMAPFirewallTable, true, "IMAP Service Firewall",
     "every IMAP client will be refused"},
    {&S::HTTPSecurityMode, &AdminModel::HTTPSecurityMode, pages::kHTTPFirewall,
     &AdminModel::HTTPFirewallTable, true, "HTTP Service Firewall",
     "every HTTP client will be refused"},
    {&S::KavrinSecurityMode, &AdminModel::KavrinSecurityMode, pages::kKavrinFirewall,
     &AdminModel::KavrinFirewallTable, true, "Kavrin Service Firewall",
     "every remote console will be refused"},
    {&S::AntiRelaySecurityMode, &AdminModel::AntiRelaySecurityMode, pages::kAntiRelayList,
     &AdminModel::AntiRelayTable, true, "Anti-Relay Firewall",
     "mail for outside domains will be refused from every client"},
    {&S::MAILFROMSecurityMode, &AdminModel::MAILFROMSecurityMode, pages::kMAILFROMRejection,
     &AdminModel::MailFromRejectionTable, false, "MAIL FROM rejection list",
     "every sender will be refused"},
    {&S::RCPTTOSecurityMode, &AdminModel::RCPTTOSecurityMode, pages::kRCPTTORejection,
     &AdminModel::RcptToRejectionTable, false, "RCPT TO rejection list",
     "every recipient will be refused"},
    {&S::PriorityRestrictModeIPAddress, &AdminModel::PriorityRestrictModeIPAddress,
     pages::kPriorityRestrictByIPAddress, &AdminModel::PriorityRestrictIPTable, true,
     "Priority Restrictions by IP Address", "no client's priority header will be honoured"},
};

// Whether the server would hold an entry of these cells.
bool Held(const DenyList& d, const std::string& first, const std::string& second) {
    // A text list needs only a first cell that is not empty; an address list needs a pair that
    // ReadAddressEntry accepts.
    if (!d.addresses) return !first.empty();
    return common::ReadAddressEntry(first, second).entry.has_value();
}

// The entries the list will have once saved: the grid's when it was edited,
// else the model's. Counts those the server holds, and all of them.
std::pair<int, int> Entries(const AdminModel& model, ConsoleSeam& seam, const DenyList& d,
                            bool& edited) {
    int held = 0, all = 0;
    ListPage* page = seam.GetListPage(d.page);
    // A list without a grid counts as not edited, so its entries come from the model.
    edited = page && page->GetModified();
    if (edited) {
        // Fixed rows are no entries and are passed over; counting them would make an empty list
        // look filled.
        for (int r = page->GetFixedRowCount(); r < page->GetRowCount(); ++r, ++all)
            held += Held(d, page->GetItemText(r, 0), d.addresses ? page->GetItemText(r, 1) : "");
        return {held, all};
    }
    const StringTable* table = (model.*d.list).get();
    // A row may have a single column; its mask is then taken as empty, as for a list without
    // masks.
    for (StringTableRow* row = table ? table->GetHead() : nullptr; row; row = row->Next(), ++all)
        held +=
            Held(d, row->Column(0), d.addresses && row->ColumnCount() > 1 ? row->Column(1) : "");
    return {held, all};
}

// A pending change may carry the setting under its file key or its delta name, so both are
// compared, letter case aside.
bool ModeChanged(const AdminModel& model, const DenyList& d) {
    for (const PendingChange& change : model.PendingChanges) {
        const std::string name = change.setting_name.str();
        if (sys::EqualsNoCase(name, d.mode->key) || sys::EqualsNoCase(name, d.mode->DeltaName()))
            return true;
    }
    return false;
}

}  // namespace

std::vector<std::string> EmptyDenyListWarnings(const AdminModel& model, ConsoleSeam& seam) {
    std::vector<std::string> warnings;
    for (const DenyList& d : kDenyLists) {
        // 1 is the Deny mode; under any other value an empty list gives no warning.
        if (model.*d.mode_member != 1) continue;
        bool edited = false;
        auto [held, all] = Entries(model, seam, d, edited);
        // One held entry is enough to silence the warning. A list that is empty but has neither an
        // edited grid nor a pending mode change is also passed over, since this save does not
        // touch it.
        if (held > 0 || (!edited && !ModeChanged(model, d))) continue;
        // Two rows whose addresses are both discarded give held 0 and all 2, hence the second
        // wording; no rows at all give the first.
        std::string why =
            all == 0 ? "lists no entry" : "lists only entries the server does not read";
        warnings.push_back("The " + std::string(d.name) + " is set to Deny access and " + why +
                           ": " + d.effect + ".");
    }
    return warnings;
}

std::vector<std::string> SecondLineWarnings(ConsoleSeam& seam) {
    struct Named {
        int page;
        int column;  // the name's
        const char* list;
        const char* what;
    };
    const Named kNamed[] = {{pages::kUserAccounts, 1, "User Accounts", "account"},
                            {pages::kAliasing, 0, "Aliasing", "alias"}};
    std::vector<std::string> warnings;
    for (const Named& n : kNamed) {
        ListPage* page = seam.GetListPage(n.page);
        if (!page || !page->GetModified()) continue;
        // A line read as a second one that no longer shares its name (the
        // first line removed, or the name changed) stops nothing.
        std::map<std::string, int> rows;  // by name, letter case aside
        // The names are counted over the whole grid before any row is judged, because the other
        // line of a name may stand above or below the marked one.
        for (int r = page->GetFixedRowCount(); r < page->GetRowCount(); ++r)
            ++rows[sys::Upper(page->GetItemText(r, n.column))];
        for (int r = page->GetFixedRowCount(); r < page->GetRowCount(); ++r) {
            const std::string name = page->GetItemText(r, n.column);
            // A row without a record gives a null pointer, which both casts pass on as null, so it
            // is not taken for a second line.
            const RecordBase* record = page->GetItemData(r);
            const auto* account = dynamic_cast<const UserAccountRecord*>(record);
            const bool second = (account && account->second_line) ||
                                dynamic_cast<const AliasSecondLineRecord*>(record);
            // With "Bob" and a marked "BOB" the count under "BOB" is 2 and the marked row is
            // reported; once the first is removed the count is 1 and the row is passed over,
            // although its mark remains.
            if (!second || rows[sys::Upper(name)] < 2) continue;
            warnings.push_back(std::string(n.list) + ": the second line of the " + n.what +
                               " \"" + name + "\" stays; the server will not start while it does.");
        }
    }
    return warnings;
}

bool ConfirmSaveDespiteListWarnings(const AdminModel& model, ConsoleSeam& seam) {
    std::vector<std::string> warnings = EmptyDenyListWarnings(model, seam);
    for (std::string& w : SecondLineWarnings(seam)) warnings.push_back(std::move(w));
    // With nothing to warn of, the save goes on without a question.
    if (warnings.empty()) return true;
    std::string text;
    for (const std::string& w : warnings) text += w + "\n\n";
    text += "Save anyway?";
    return seam.AskYesNo(kSaveCaption, text);
}

}  // namespace veltrane::admin
