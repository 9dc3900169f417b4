/*
 * Builds the configuration guide's pages from templates and runs them as one wizard, ending with
 * the write of the new configuration. The pages share one class: a page value picks the texts, the
 * controls and the branch of each load, save and check step, while the answers they edit live in
 * the run's single result. The run loop shows a page, moves back or forward by those answers, and
 * leaves by the summary page to write the files and show the result. List pages change the answers
 * as soon as an entry is added or removed; the other input pages copy their controls into them in
 * SaveControls. Radio buttons and drop-downs are stored by position, so the order of controls and
 * texts is part of what an answer means.
 */
#include "wizards/guide/windows/guide_pages.h"

#include <algorithm>
#include <optional>

#include "platform/ui/controls.h"
#include "platform/ui/message_box.h"
#include "platform/ui/wait_cursor.h"
#include "wizards/shell/folder_paths.h"

namespace veltrane::wizards {

namespace ids = guide_ids;
using ui::ControlKind;
using ui::ControlTemplate;

namespace {

// The limit as the int that LimitField hands to SetLimitText.
constexpr int kTextLimit = static_cast<int>(kGuideTextLimit);

// A label keeps the id -1 unless code has to find it again. The outgoing label and the two DNS
// labels carry ids of their own because they are hidden or disabled together with their fields.
ControlTemplate Label(const std::string& text, int id = -1) {
    return {id, ControlKind::Static, text};
}
// The empty fifth member leaves out a fixed place; the width comes from the hint, counted in
// characters. The complete page does the opposite and gives places in dialog units without hints.
ControlTemplate Field(int id, int chars = 30, unsigned style = 0) {
    return {id, ControlKind::Edit, "", style, {}, 0, ui::LayoutHint{chars}};
}
// The first radio of a set must pass first = true. Its group style starts a new group, and without
// it the buttons would belong to whatever group the controls before them are in.
ControlTemplate Radio(int id, const std::string& text, bool first = false) {
    return {id, ControlKind::RadioButton, text, first ? ui::cs::kGroup : 0u};
}
ControlTemplate Check(int id, const std::string& text) {
    return {id, ControlKind::CheckBox, text};
}
ControlTemplate DropDown(int id) {
    return {id, ControlKind::ComboBox, "", 0, {}, 0, ui::LayoutHint{30}};
}
// The sorted flag concerns the order the control shows, not the order of the entries in the
// answers. The domain list is made unsorted, the user list sorted.
ControlTemplate List(int id, bool sorted) {
    ControlTemplate t{id, ControlKind::ListView, "",
                      ui::cs::kNoHeader | ui::cs::kBorder | (sorted ? ui::cs::kSort : 0u)};
    // A list has no text to measure, so it is given a size where a field is given a character
    // count.
    t.hint.size = {200, 60};
    return t;
}
ControlTemplate Push(int id, const std::string& text) {
    return {id, ControlKind::PushButton, text};
}

// One row for each page that GuideWizardPage shows: the template's id and caption, the caption
// handed to WizardPage for cancelling, and the text for the help window. The pointers refer to
// string literals, so a row can be used at any time and owns nothing.
struct PageText {
    GuidePage page;
    int id;
    const char* caption;
    const char* cancelCaption;
    const char* helpTitle;
    const char* helpText;
};

// Rows are found by their page value, so their order is free except for the first, which TextOf
// falls back on. A new page needs a row here as well as its branches in Controls, LoadControls and
// SaveControls; without the row it would appear under the mail server mode's caption and help.
const PageText kPages[] = {
    {GuidePage::ServerMode, 136, "Mail Server Mode", "But we only just started", "System Type",
     "Choose 'Mail Server' when your users read their mail with generic POP3/SMTP clients such as "
     "Netscape, Eudora or Outlook.\r\n\r\nChoose 'Message Router' when GroupWise, Notes, Exchange "
     "or another server is your main messaging system and Veltrane is to collect internet mail for "
     "it.\r\n\r\nThe guide only brings the system to a working state; everything can be refined "
     "later in the administration program."},
    {GuidePage::PrimaryDomain, 138, "Primary Domain", "Without Finishing?", "Primary Domain",
     "Veltrane knows local domains (whose mailboxes it holds), remote domains (which it routes to "
     "another system) and unknown domains (everything else).\r\n\r\nThe primary domain is a local "
     "or remote domain: the addresses of your users are in it, and the system's own messages are "
     "sent from it."},
    {GuidePage::AdditionalDomains, 139, "Additional Domains", "But you came so far",
     "Additional Domains",
     "Veltrane can host every domain your e-mail system is known by.  Add each of them to the "
     "list."},
    {GuidePage::OutboundRouting, 1028, "Outbound Mail Routing", "Really?", "Outbound Mail Routing",
     "Outbound routing needs extra configuration of the server's TCP/IP and of your main messaging "
     "system.  If you are unsure, leave it off."},
    {GuidePage::IpBinding, 149, "Server IP address", "Not quitting already?", "IP Binding",
     "Veltrane must be bound to an address of this host.  When another mail system runs on the "
     "same server, add a second address on a separate virtual network and bind Veltrane to it."},
    {GuidePage::RemoteSystem, 142, "Remote System Address", "Ok, but I'm sure you'll be back",
     "Remote System Address",
     "The messaging system Veltrane routes mail for, by its DNS name or IP address.  Several "
     "remote servers can be set up later in the administration program."},
    {GuidePage::InternetConnections, 143, "Internet Connections", "But we're half way there",
     "Internet Connections",
     "The answers depend on your internet connection.  If you are unsure, ask your ISP."},
    {GuidePage::Dns, 161, "DNS Name Resolution", "But you are doing so well", "DNS Servers",
     "DNS servers look up internet names.  Use a DNS server of your own network or ask your ISP "
     "for the addresses of theirs."},
    {GuidePage::PopCollection, 153, "POP Mail Collection", "I'll feel rejected if you stop now",
     "POP Collection",
     "Your ISP directs all mail for your domain into one wildcard mailbox; Veltrane collects it "
     "from there and distributes it to your users."},
    {GuidePage::EtrnQueue, 154, "ETRN Queue Trigger", "Can't you stay just a little longer",
     "ETRN Mail Spooler",
     "The ETRN host server and the queue name come from your ISP.  ETRN needs a static IP "
     "address."},
    {GuidePage::RelaySecurity, 156, "Relay Security", "Only 2 more minutes, honest",
     "Direct Connection Security",
     "Anti-relay security accepts mail for external destinations only from the sources on the "
     "hosting list.\r\n\r\nMX security looks up the domains of sender and recipient addresses; it "
     "needs a full-time connection or a DNS server on site."},
    {GuidePage::MessageRejection, 158, "Message Rejection", "Ok, maybe later then",
     "Message Rejection",
     "What happens to mail from external senders for local recipients that do not exist."},
    {GuidePage::ConnectionSpeed, 157, "Internet Connection Speed", "Leaving so soon",
     "Link Speed And Reliability",
     "On slow links Veltrane first collects the small messages, then the larger ones."},
    {GuidePage::IspRelay, 155, "Service Provider Relay Host", "Finished already?",
     "ISP Relay Server", "The relay server is the SMTP server of your ISP."},
    {GuidePage::UserLookup, 145, "User Accounts", "Are You Sure?", "User Lookup",
     "Blind forwarding is for relaying.  User integration suits networks whose login names are "
     "the e-mail addresses.  Otherwise specify the accounts; 'Both' integrates the users and adds "
     "the accounts you specify."},
    {GuidePage::AddUsers, 147, "Add User Accounts", "Are You Certain About This?", "User Accounts",
     "Enter the names of the e-mail accounts."},
    {GuidePage::Postmaster, 148, "PostMaster", "But what about the pretty colours!",
     "Postmaster E-mail Account",
     "The Postmaster receives the system's messages and is the address of last resort.  It must "
     "belong to a domain this system hosts or routes: for a mail server an alias is created, for "
     "a router a remote postmaster."},
    {GuidePage::Summary, 162, "Configuration Summary", "Are You Sure?", "Summary",
     "Verify that the configuration summary shown is correct, then press 'Create'!"},
};

// Searches the table from the top. A page without a row, such as BaseDirectory, gets the first
// row, so the reference returned is valid for any value as long as the table is not empty.
const PageText& TextOf(GuidePage page) {
    for (const PageText& t : kPages)
        if (t.page == page) return t;
    return kPages[0];
}

// Lists a page's controls in tab order. A label must stand directly before the control it names,
// because the key marked with & in a label moves the focus to the control that follows it. Ids are
// unique within a page but not across pages: the add and remove buttons and the DNS fields occur
// on two pages each.
std::vector<ControlTemplate> Controls(GuidePage page) {
    switch (page) {
        case GuidePage::ServerMode:
            return {Label("&What is the primary purpose of this system"),
                    Radio(ids::kMailServer, "Mail &Server", true),
                    Radio(ids::kMessageRouter, "Message &Router")};
        case GuidePage::PrimaryDomain:
            return {Label("Enter the primary domain for your e-mail system"),
                    Field(ids::kPrimaryDomain),
                    Check(ids::kMoreThanOneDomain, "&I have more than one domain")};
        case GuidePage::AdditionalDomains:
            return {List(ids::kDomainList, false), Push(ids::kAdd, "&Add"),
                    Push(ids::kRemove, "&Remove")};
        case GuidePage::OutboundRouting:
            return {Label("Enable outbound mail routing"), Radio(ids::kRoutingYes, "&Yes", true),
                    Radio(ids::kRoutingNo, "N&o")};
        case GuidePage::IpBinding:
            return {Label("&IP address for Veltrane to listen for SMTP connections"),
                    Field(ids::kBindAddress, 20), Label("&or"),
                    Check(ids::kBindToAll, "&Bind to all IP addresses on server")};
        case GuidePage::RemoteSystem:
            return {Label("&DNS name or IP address of remote system"), Field(ids::kRemoteSystem)};
        // Both drop-downs are made here whatever the answers are. Whether the outgoing one is
        // visible is settled in InitPage, since the template is built once and the answers can
        // change afterwards.
        case GuidePage::InternetConnections:
            return {Label("&Incoming mail"), DropDown(ids::kIncoming),
                    Label("&Outgoing mail", ids::kOutgoingLabel), DropDown(ids::kOutgoing)};
        case GuidePage::Dns:
            return {Label("DNS server &1"), Field(ids::kDns1, 20), Label("DNS server &2"),
                    Field(ids::kDns2, 20)};
        case GuidePage::PopCollection:
            return {Label("POP &server"), Field(ids::kPopServer),
                    Label("&User name"),  Field(ids::kPopUser),
                    Label("Pass&word"),   Field(ids::kPopPassword, 30, ui::cs::kPassword)};
        case GuidePage::EtrnQueue:
            return {Label("&ETRN host server"), Field(ids::kEtrnHost), Label("&Queue name"),
                    Field(ids::kEtrnQueue)};
        // The DNS fields use the same ids as on the DNS page, which lets LoadControls and
        // SaveControls treat the two pages in one branch. Their labels have ids here because
        // EnableDnsFields greys them too.
        case GuidePage::RelaySecurity:
            return {Check(ids::kAntiRelay, "Enable &anti-relay security"),
                    Check(ids::kMxLookup, "Enable &MX domain lookup security"),
                    Label("DNS server &1", ids::kDns1Label),
                    Field(ids::kDns1, 20),
                    Label("DNS server &2", ids::kDns2Label),
                    Field(ids::kDns2, 20)};
        case GuidePage::MessageRejection:
            return {Label("Action to take when mail is delivered to a non-local user"),
                    Radio(ids::kForwardToPostmaster, "&Forward message to Postmaster", true),
                    Radio(ids::kReturnToSender, "&Return mail to sender")};
        case GuidePage::ConnectionSpeed:
            return {Label("Select the speed of your internet connection"),
                    Radio(ids::kSlow, "&Slow: <128 kbps modem (28.8k, 33.6k, 56k etc)", true),
                    Radio(ids::kAverage, "&Average: 64k+ ISDN, 128k leased line etc."),
                    Radio(ids::kFast, "&Fast: >256k (Cable, DSL, T1, Microwave etc)")};
        case GuidePage::IspRelay:
            return {Label("&ISP SMTP relay server"), Field(ids::kIspRelay)};
        case GuidePage::UserLookup:
            return {Label("&User lookup method"), DropDown(ids::kUserLookup)};
        case GuidePage::AddUsers:
            return {List(ids::kUserList, true), Push(ids::kAdd, "&Add"),
                    Push(ids::kRemove, "&Remove")};
        case GuidePage::Postmaster:
            return {Label("Postmaster &e-mail address"), Field(ids::kPostmaster)};
        // The summary is an edit control made read-only, so a long text can be scrolled and copied
        // but not changed. It is built in steps because its size hint is set after the other
        // members.
        case GuidePage::Summary: {
            ControlTemplate text{
                ids::kSummaryText, ControlKind::Edit, "",
                ui::cs::kMultiLine | ui::cs::kReadOnly | ui::cs::kVScroll | ui::cs::kBorder};
            text.hint.size = {300, 160};
            return {text};
        }
        // The base directory has a page class of its own, BaseDirectoryPage, so there are no
        // controls to list and the empty result below is returned.
        case GuidePage::BaseDirectory:
            break;
    }
    return {};
}

// Puts a page's table row and controls together into the template that the constructor hands to
// its base class. The summary's forward button is renamed because going forward from there leads
// to the write, not to another page.
ui::DialogTemplate TemplateOf(GuidePage page) {
    PageButtons buttons;
    if (page == GuidePage::Summary) buttons.next = "C&reate >>";
    const PageText& t = TextOf(page);
    return PageTemplate(t.id, t.caption, Controls(page), buttons);
}

// Returns the position of the checked button in the list, not its id. With {kSlow, kAverage,
// kFast} and the middle one checked, the loop passes kSlow, raises value to 1 and returns 1. When
// none is checked the result is -1, which SetRadioValue turns back into no choice.
int RadioValue(const ui::Window& page, std::initializer_list<int> radios) {
    int value = 0;
    for (int id : radios) {
        if (page.IsDlgButtonChecked(id)) return value;
        ++value;
    }
    return -1;
}

// The reverse of RadioValue, so both must be given the ids in the same order. Value 1 on
// {kRoutingYes, kRoutingNo} clears Yes and checks No. A value outside the list, such as -1,
// matches no position and clears them all.
void SetRadioValue(ui::Window& page, std::initializer_list<int> radios, int value) {
    int i = 0;
    // Every button is written, the unchecked ones too, so a choice left over from an earlier load
    // cannot stay beside the new one.
    for (int id : radios) page.CheckDlgButton(id, i++ == value ? 1 : 0);
}

// The stored answer is an index into texts. Reordering the texts or inserting one in the middle
// therefore changes the meaning of answers and of the code that reads them; the combo box must
// stay unsorted for the same reason.
void FillDropDown(ui::Window& page, int id, std::initializer_list<const char*> texts, int value) {
    auto* combo = page.GetDlgItemAs<ui::ComboBox>(id);
    if (!combo) return;
    // Emptied first, so that loading a second time does not add the texts twice and push the
    // indexes apart.
    combo->ResetContent();
    for (const char* text : texts) combo->AddString(text);
    combo->SetCurSel(value);
}

// Gives the index that FillDropDown was loaded with or the user has since chosen; a page without
// that control gives -1.
int DropDownValue(const ui::Window& page, int id) {
    auto* combo = page.GetDlgItemAs<ui::ComboBox>(id);
    return combo ? combo->GetCurSel() : -1;
}

// Does nothing when the control is missing or is not an edit field, so it can be called with any
// id.
void LimitField(ui::Window& page, int id) {
    if (auto* edit = page.GetDlgItemAs<ui::Edit>(id)) edit->SetLimitText(kTextLimit);
}

}  // namespace

// The base class is built before page_ and answers_ are set, which is why the template and
// captions come from free functions taking the page value. The answers are shared, not owned: they
// must outlive the page.
GuideWizardPage::GuideWizardPage(GuidePage page, GuideAnswers& answers)
    : WizardPage(TemplateOf(page), TextOf(page).cancelCaption), page_(page), answers_(answers) {
    helpTitle = TextOf(page).helpTitle;
    helpText = TextOf(page).helpText;
    // The summary is larger than the input pages, so it takes no part in the common page
    // rectangle. It neither opens at it nor leaves its own behind for a page reached by going
    // back.
    if (page == GuidePage::Summary) {
        opensAtPageRect = false;
        storesPageRect = false;
    }
    // Bound on every page, since a handler for a button the page lacks is never called. Each of
    // the two list pages has its own add dialog, so the page value decides which one opens.
    BindNotify(ids::kAdd, ui::nc::kClicked, [this](ui::Notification&) {
        if (page_ == GuidePage::AdditionalDomains) AddDomains();
        if (page_ == GuidePage::AddUsers) AddUsers();
    });
    BindNotify(ids::kRemove, ui::nc::kClicked, [this](ui::Notification&) { RemoveSelected(); });
    // Bound only where the address field exists, because the handler uses the result of GetDlgItem
    // without a test. Binding to all addresses makes the single address meaningless, so the field
    // is greyed, but its text stays and is still saved.
    if (page == GuidePage::IpBinding)
        BindNotify(ids::kBindToAll, ui::nc::kClicked, [this](ui::Notification&) {
            GetDlgItem(ids::kBindAddress)->EnableWindow(!IsDlgButtonChecked(ids::kBindToAll));
        });
    // The DNS servers on this page serve the MX lookup, so they follow its check box.
    if (page == GuidePage::RelaySecurity)
        BindNotify(ids::kMxLookup, ui::nc::kClicked, [this](ui::Notification&) {
            bool on = IsDlgButtonChecked(ids::kMxLookup) != 0;
            EnableDnsFields(on);
            if (on) return;
            // SaveControls reads the DNS fields even when they are greyed. If the user empties a
            // field and then unticks the box, the server loaded with the page is put back, so the
            // stored answer is not lost through a field that can no longer be edited. Text typed
            // in its place is not empty and stays.
            if (GetDlgItemText(ids::kDns1).empty()) SetDlgItemText(ids::kDns1, rememberedDns1_);
            if (GetDlgItemText(ids::kDns2).empty()) SetDlgItemText(ids::kDns2, rememberedDns2_);
        });
}

// Labels and fields change together. Controls that are missing are passed over.
void GuideWizardPage::EnableDnsFields(bool enable) {
    for (int id : {ids::kDns1Label, ids::kDns1, ids::kDns2Label, ids::kDns2})
        if (ui::Window* w = GetDlgItem(id)) w->EnableWindow(enable);
}

// Copies the answers into the controls. It has to run before InitPage, which reads the check boxes
// set here to decide what is enabled. Each branch must match its counterpart in SaveControls in
// ids and order, or going back and forth would alter an answer.
void GuideWizardPage::LoadControls() {
    GuideAnswers& a = answers_;
    switch (page_) {
        case GuidePage::ServerMode:
            SetRadioValue(*this, {ids::kMailServer, ids::kMessageRouter}, a.serverMode);
            break;
        case GuidePage::PrimaryDomain:
            SetDlgItemText(ids::kPrimaryDomain, a.primaryDomain);
            CheckDlgButton(ids::kMoreThanOneDomain, a.moreThanOneDomain);
            break;
        case GuidePage::OutboundRouting:
            // The answer is a position, not a truth value: Yes is 0 and No is 1.
            SetRadioValue(*this, {ids::kRoutingYes, ids::kRoutingNo}, a.outboundRouting);
            break;
        case GuidePage::IpBinding:
            SetDlgItemText(ids::kBindAddress, a.bindAddress);
            CheckDlgButton(ids::kBindToAll, a.bindToAllAddresses);
            break;
        case GuidePage::RemoteSystem:
            SetDlgItemText(ids::kRemoteSystem, a.remoteSystem);
            break;
        case GuidePage::InternetConnections:
            FillDropDown(
                *this, ids::kIncoming,
                {"Collect from POP account", "ETRN queue", "Direct connection from internet"},
                a.incomingMethod);
            // Loaded even when InitPage is about to hide it, so the control holds the stored
            // method if it is shown.
            FillDropDown(*this, ids::kOutgoing,
                         {"Send to ISP for routing", "Send directly to recipients"},
                         a.outgoingMethod);
            break;
        case GuidePage::Dns:
        case GuidePage::RelaySecurity:
            SetDlgItemText(ids::kDns1, a.dnsServer1);
            SetDlgItemText(ids::kDns2, a.dnsServer2);
            if (page_ == GuidePage::RelaySecurity) {
                CheckDlgButton(ids::kAntiRelay, a.antiRelaySecurity);
                CheckDlgButton(ids::kMxLookup, a.mxLookupSecurity);
                // Kept for the MX check box's handler. These are the values at load time, not what
                // the user types later.
                rememberedDns1_ = a.dnsServer1;
                rememberedDns2_ = a.dnsServer2;
            }
            break;
        case GuidePage::PopCollection:
            SetDlgItemText(ids::kPopServer, a.popServer);
            SetDlgItemText(ids::kPopUser, a.popUserName);
            SetDlgItemText(ids::kPopPassword, a.popPassword);
            break;
        case GuidePage::EtrnQueue:
            SetDlgItemText(ids::kEtrnHost, a.etrnHost);
            SetDlgItemText(ids::kEtrnQueue, a.etrnQueueName);
            break;
        case GuidePage::MessageRejection:
            SetRadioValue(*this, {ids::kForwardToPostmaster, ids::kReturnToSender},
                          a.rejectionAction);
            break;
        case GuidePage::ConnectionSpeed:
            SetRadioValue(*this, {ids::kSlow, ids::kAverage, ids::kFast}, a.connectionSpeed);
            break;
        case GuidePage::IspRelay:
            SetDlgItemText(ids::kIspRelay, a.ispRelayHost);
            break;
        case GuidePage::UserLookup:
            FillDropDown(
                *this, ids::kUserLookup,
                {"NetWare user integration", "Specify user accounts", "Both", "Blind Forwarding"},
                a.userLookupMethod);
            break;
        case GuidePage::Postmaster:
            SetDlgItemText(ids::kPostmaster, a.postmasterAddress);
            break;
        case GuidePage::Summary:
            SetDlgItemText(ids::kSummaryText, GuideConfigurationSummary(a));
            break;
        // The two list pages differ in the id of their list and in what FillLists puts into it.
        case GuidePage::AdditionalDomains:
        case GuidePage::AddUsers:
            if (auto* list = GetDlgItemAs<ui::ListView>(
                    page_ == GuidePage::AddUsers ? ids::kUserList : ids::kDomainList))
                list->InsertColumn(0, "", 270);
            FillLists();
            break;
        case GuidePage::BaseDirectory:
            break;
    }
}

// Copies the controls into the answers, without judging them. CheckPage looks at the answers and
// not at the controls, so this must have run before it for the check to see what was typed.
void GuideWizardPage::SaveControls() {
    GuideAnswers& a = answers_;
    switch (page_) {
        case GuidePage::ServerMode:
            a.serverMode = RadioValue(*this, {ids::kMailServer, ids::kMessageRouter});
            break;
        case GuidePage::PrimaryDomain:
            a.primaryDomain = GetDlgItemText(ids::kPrimaryDomain);
            a.moreThanOneDomain = IsDlgButtonChecked(ids::kMoreThanOneDomain) != 0;
            break;
        case GuidePage::OutboundRouting:
            a.outboundRouting = RadioValue(*this, {ids::kRoutingYes, ids::kRoutingNo});
            break;
        case GuidePage::IpBinding:
            a.bindAddress = GetDlgItemText(ids::kBindAddress);
            a.bindToAllAddresses = IsDlgButtonChecked(ids::kBindToAll) != 0;
            break;
        case GuidePage::RemoteSystem:
            a.remoteSystem = GetDlgItemText(ids::kRemoteSystem);
            break;
        case GuidePage::InternetConnections:
            a.incomingMethod = DropDownValue(*this, ids::kIncoming);
            // Without an outbound choice the drop-down is hidden and the user has not answered it.
            // The stored method is then left as it was instead of being taken from an invisible
            // control.
            if (a.HasOutboundChoice()) a.outgoingMethod = DropDownValue(*this, ids::kOutgoing);
            break;
        // Both pages write the same two answers, so a server entered on one of them appears on the
        // other when that is loaded.
        case GuidePage::Dns:
        case GuidePage::RelaySecurity:
            a.dnsServer1 = GetDlgItemText(ids::kDns1);
            a.dnsServer2 = GetDlgItemText(ids::kDns2);
            if (page_ == GuidePage::RelaySecurity) {
                a.antiRelaySecurity = IsDlgButtonChecked(ids::kAntiRelay) != 0;
                a.mxLookupSecurity = IsDlgButtonChecked(ids::kMxLookup) != 0;
            }
            break;
        case GuidePage::PopCollection:
            a.popServer = GetDlgItemText(ids::kPopServer);
            a.popUserName = GetDlgItemText(ids::kPopUser);
            a.popPassword = GetDlgItemText(ids::kPopPassword);
            break;
        case GuidePage::EtrnQueue:
            a.etrnHost = GetDlgItemText(ids::kEtrnHost);
            a.etrnQueueName = GetDlgItemText(ids::kEtrnQueue);
            break;
        case GuidePage::MessageRejection:
            a.rejectionAction =
                RadioValue(*this, {ids::kForwardToPostmaster, ids::kReturnToSender});
            break;
        case GuidePage::ConnectionSpeed:
            a.connectionSpeed = RadioValue(*this, {ids::kSlow, ids::kAverage, ids::kFast});
            break;
        case GuidePage::IspRelay:
            a.ispRelayHost = GetDlgItemText(ids::kIspRelay);
            break;
        case GuidePage::UserLookup:
            a.userLookupMethod = DropDownValue(*this, ids::kUserLookup);
            break;
        case GuidePage::Postmaster:
            a.postmasterAddress = GetDlgItemText(ids::kPostmaster);
            break;
        // The lists are kept in the answers as they are edited.
        case GuidePage::AdditionalDomains:
        case GuidePage::AddUsers:
        case GuidePage::Summary:
        case GuidePage::BaseDirectory:
            break;
    }
}

// Brings the controls into the state that fits the values just loaded. The click handlers keep
// that state up afterwards, but they act only on a click, so without this step a page could open
// with a field enabled against its own check box.
void GuideWizardPage::InitPage() {
    switch (page_) {
        case GuidePage::IpBinding:
            GetDlgItem(ids::kBindAddress)->EnableWindow(!IsDlgButtonChecked(ids::kBindToAll));
            break;
        case GuidePage::InternetConnections: {
            // Asked anew on each call, because the user can go back, change an earlier answer and
            // return to the same page object.
            bool outbound = answers_.HasOutboundChoice();
            GetDlgItem(ids::kOutgoingLabel)
                ->ShowWindow(outbound ? ui::ShowCommand::Show : ui::ShowCommand::Hide);
            GetDlgItem(ids::kOutgoing)
                ->ShowWindow(outbound ? ui::ShowCommand::Show : ui::ShowCommand::Hide);
            break;
        }
        case GuidePage::RelaySecurity:
            EnableDnsFields(IsDlgButtonChecked(ids::kMxLookup) != 0);
            break;
        case GuidePage::PopCollection:
            LimitField(*this, ids::kPopUser);
            LimitField(*this, ids::kPopPassword);
            break;
        default:
            break;
    }
}

// The rules are in CheckGuidePage, which gets the page's prompter to speak to the user with.
bool GuideWizardPage::CheckPage() {
    return CheckGuidePage(page_, answers_, prompter_);
}

// Rebuilds the visible list from the answers, which are the real store. Any change to the entries
// must be followed by a call, or the rows would no longer show what is kept. Pages without a list
// are left alone.
void GuideWizardPage::FillLists() {
    if (page_ == GuidePage::AdditionalDomains) {
        auto* list = GetDlgItemAs<ui::ListView>(ids::kDomainList);
        list->DeleteAllItems();
        for (const std::string& d : answers_.additionalDomains) list->InsertItem(-1, d);
    } else if (page_ == GuidePage::AddUsers) {
        auto* list = GetDlgItemAs<ui::ListView>(ids::kUserList);
        list->DeleteAllItems();
        for (const GuideUserAccount& u : answers_.userAccounts)
            list->InsertItem(-1, u.emailAccount);
    }
}

// Takes the selected rows out of the answers and then redraws the list. With nothing selected the
// loop does not run and the list is merely rebuilt.
void GuideWizardPage::RemoveSelected() {
    auto* list = GetDlgItemAs<ui::ListView>(page_ == GuidePage::AddUsers ? ids::kUserList
                                                                         : ids::kDomainList);
    if (!list) return;
    std::vector<int> selected = list->GetSelectedItems();
    // Sorting through reverse iterators puts the highest row first. With rows 0 and 2 selected, 2
    // is erased and then 0; the other way round, erasing 0 would move the third entry to index 1
    // and the second erase would miss it.
    std::sort(selected.rbegin(), selected.rend());
    for (int row : selected) {
        if (page_ == GuidePage::AddUsers) {
            // Erasing past the end is undefined, so a row without a matching entry is skipped.
            if (row < static_cast<int>(answers_.userAccounts.size()))
                answers_.userAccounts.erase(answers_.userAccounts.begin() + row);
        } else if (row < static_cast<int>(answers_.additionalDomains.size())) {
            answers_.additionalDomains.erase(answers_.additionalDomains.begin() + row);
        }
    }
    FillLists();
}

// Shows the add dialog again and again until it is cancelled, or an entry goes through with the
// another box clear. Domains added in earlier rounds stay when a later round is cancelled, as each
// one goes into the answers at once.
void GuideWizardPage::AddDomains() {
    bool another = false;
    // The text a refused round hands to the next one. It is empty after any round that was not
    // refused, so the next domain starts with a blank field.
    std::string kept;
    // Each round is a window of its own, kept until the last round ends.
    std::vector<std::unique_ptr<AddDomainDialog>> rounds;
    while (true) {
        // The vector holds pointers, so the dialogs keep their addresses when it grows; a vector
        // of the dialogs themselves would have to move windows.
        AddDomainDialog& dialog = *rounds.emplace_back(std::make_unique<AddDomainDialog>());
        dialog.another = another;
        dialog.domain = kept;
        if (dialog.DoModal(this) != ui::kIdOk) break;
        another = dialog.another;
        kept.clear();
        std::string refusal;
        // Only a refusal that comes with a text is shown and repeated. A false result with an
        // empty text goes on like a success, so it can end the loop.
        if (!AddAdditionalDomain(answers_, dialog.domain, &refusal) && !refusal.empty()) {
            // The entry stays in the field to be mended.
            prompter_.ShowMessage(refusal, kGuideDomainRefusedCaption, BoxIcon::Exclamation);
            kept = dialog.domain;
            FillLists();
            // Skips the test of another: a refused entry comes back even when the user did not ask
            // for a further domain. The box still opens as the user left it.
            continue;
        }
        FillLists();
        if (!another) break;
    }
}

// Works in rounds like AddDomains, but carries more from one to the next: the three check boxes,
// the last password, and a refused account as a whole.
void GuideWizardPage::AddUsers() {
    bool another = false, reuse = false, match = false;
    std::string password;
    std::optional<GuideUserAccount> refused;  // shown again to be mended
    // Each round is a window of its own, kept until the last round ends.
    std::vector<std::unique_ptr<AddUserDialog>> rounds;
    while (true) {
        AddUserDialog& dialog = *rounds.emplace_back(std::make_unique<AddUserDialog>());
        dialog.another = another;
        dialog.reusePassword = reuse;
        dialog.matchNetware = match;
        // A refused account comes back complete, with its own password, so it takes precedence
        // over the reused one. Otherwise a new account starts blank except for the password: after
        // a round with another and reuse ticked, the next dialog opens with empty names and the
        // same password.
        if (refused) {
            dialog.account = *refused;
        } else if (reuse) {
            dialog.account.password = password;
        }
        // Must follow the copy above and come before the next outcome is known. If it were left
        // set, every later round would open with the old refused account.
        refused.reset();
        if (dialog.DoModal(this) != ui::kIdOk) break;
        another = dialog.another;
        reuse = dialog.reusePassword;
        match = dialog.matchNetware;
        // Remembered whether or not reuse is ticked; the flag is looked at when the next dialog is
        // filled.
        password = dialog.account.password;
        std::string refusal;
        if (!AddGuideUserAccount(answers_, dialog.account, &refusal) && !refusal.empty()) {
            prompter_.ShowMessage(refusal, kGuideAccountRefusedCaption, BoxIcon::Exclamation);
            refused = dialog.account;
            FillLists();
            continue;
        }
        FillLists();
        // Reached by accepted accounts and by those turned down without a text.
        if (!dialog.another) break;
    }
}

// ---- the add dialogs ----

AddDomainDialog::AddDomainDialog()
    : ui::Dialog([] {
          ui::DialogTemplate t;
          t.id = 152;
          t.caption = "Add Domain";
          t.controls = {Label("&Domain"),
                        Field(ids::kAddField),
                        Check(ids::kAddAnother, "&Add another domain"),
                        {ui::kIdOk, ControlKind::DefPushButton, "&OK"},
                        Push(ui::kIdCancel, "&Cancel")};
          return t;
      }()) {}

// The caller sets domain and another before DoModal, and they are put on show here, once the
// controls exist.
bool AddDomainDialog::OnInitDialog() {
    ui::Dialog::OnInitDialog();
    LimitField(*this, ids::kAddField);
    SetDlgItemText(ids::kAddField, domain);
    CheckDlgButton(ids::kAddAnother, another);
    return true;
}

// Accepts whatever was typed; AddDomains has it checked after the dialog has closed. Cancel does
// not come through here, so the members then keep the values the caller gave them.
void AddDomainDialog::OnOK() {
    domain = GetDlgItemText(ids::kAddField);
    another = IsDlgButtonChecked(ids::kAddAnother) != 0;
    EndDialog(ui::kIdOk);
}

AddUserDialog::AddUserDialog()
    : ui::Dialog([] {
          ui::DialogTemplate t;
          t.id = 159;
          t.caption = "Add User Account";
          t.controls = {Label("&E-mail account"),
                        Field(ids::kAddField),
                        Label("&Password"),
                        Field(ids::kAddPassword, 30, ui::cs::kPassword),
                        Label("&NetWare account"),
                        Field(ids::kAddNetware),
                        Check(ids::kAddAnother, "&Add another user"),
                        Check(ids::kReusePassword, "&Reuse password"),
                        Check(ids::kMatchNetware, "&Match NetWare account with e-mail account "),
                        {ui::kIdOk, ControlKind::DefPushButton, "&OK"},
                        Push(ui::kIdCancel, "&Cancel")};
          return t;
      }()) {
    // Both events are needed: ticking the box copies the name already typed, and each later change
    // of the e-mail account keeps the copy in step.
    BindNotify(ids::kMatchNetware, ui::nc::kClicked, [this](ui::Notification&) { Match(); });
    BindNotify(ids::kAddField, ui::nc::kChange, [this](ui::Notification&) { Match(); });
}

// Copies in one direction. Unticking the box leaves the NetWare name as it stands, and a name
// edited by hand while the box is ticked lasts until the e-mail account changes again.
void AddUserDialog::Match() {
    if (IsDlgButtonChecked(ids::kMatchNetware))
        SetDlgItemText(ids::kAddNetware, GetDlgItemText(ids::kAddField));
}

// The match box is set after the texts. Should setting the account raise a change notice, Match
// finds the box still clear and does not act, so a NetWare name brought back with a refused
// account is kept.
bool AddUserDialog::OnInitDialog() {
    ui::Dialog::OnInitDialog();
    for (int id : {ids::kAddField, ids::kAddPassword, ids::kAddNetware}) LimitField(*this, id);
    SetDlgItemText(ids::kAddField, account.emailAccount);
    SetDlgItemText(ids::kAddPassword, account.password);
    SetDlgItemText(ids::kAddNetware, account.netwareAccount);
    CheckDlgButton(ids::kAddAnother, another);
    CheckDlgButton(ids::kReusePassword, reusePassword);
    CheckDlgButton(ids::kMatchNetware, matchNetware);
    return true;
}

// Hands all three fields and the three boxes back to AddUsers, which needs the boxes even after a
// refusal to open the next dialog the same way.
void AddUserDialog::OnOK() {
    account.emailAccount = GetDlgItemText(ids::kAddField);
    account.password = GetDlgItemText(ids::kAddPassword);
    account.netwareAccount = GetDlgItemText(ids::kAddNetware);
    another = IsDlgButtonChecked(ids::kAddAnother) != 0;
    reusePassword = IsDlgButtonChecked(ids::kReusePassword) != 0;
    matchNetware = IsDlgButtonChecked(ids::kMatchNetware) != 0;
    EndDialog(ui::kIdOk);
}

// ---- the complete page ----

GuideCompletePage::GuideCompletePage(std::string summary, bool adminFound)
    : ui::Dialog([] {
          // Placed at the page's own size: the sentence above the summary is
          // one paragraph that wraps at the page's width.
          ui::DialogTemplate t;
          t.id = 163;
          t.caption = "Configuration Guide Complete";
          // The places below follow from this width of 268 with margins of 7: the text is 268 - 14
          // = 254 wide, and the last button starts at 211 and ends at 211 + 50 = 261. A change of
          // size means working out all of them again.
          t.size = ui::Size{268, 209};
          t.controls = {
              {ids::kCompleteLine1, ControlKind::Static,
               "Configuration guide complete.  You may now continue on to the Veltrane "
               "administration tool or finish.",
               ui::cs::kNoPrefix, ui::DialogUnits{7, 7, 254, 18}},
              {ids::kCompleteText, ControlKind::Edit, "",
               ui::cs::kMultiLine | ui::cs::kReadOnly | ui::cs::kVScroll | ui::cs::kBorder,
               ui::DialogUnits{7, 29, 254, 150}},
              {ui::kIdOk, ControlKind::DefPushButton, "&Run Admin", 0,
               ui::DialogUnits{156, 187, 50, 14}},
              {ui::kIdCancel, ControlKind::PushButton, "&Finish", 0,
               ui::DialogUnits{211, 187, 50, 14}}};
          return t;
      }()),
      summary_(std::move(summary)),
      adminFound_(adminFound) {}

// Without a console to start, the default button is greyed and the sentence above is replaced,
// since the template's own sentence offers to continue to it. Finish is then the one way on.
bool GuideCompletePage::OnInitDialog() {
    ui::Dialog::OnInitDialog();
    SetDlgItemText(ids::kCompleteText, summary_);
    if (!adminFound_) {
        GetDlgItem(ui::kIdOk)->EnableWindow(false);
        SetDlgItemText(ids::kCompleteLine1,
                       "Configuration guide complete.  Press 'Finish' to exit.");
    }
    return true;
}

// ---- the run ----

std::vector<std::string> GuideInitialPanel() {
    return {"Welcome to the Veltrane configuration guide",
            "This guide will walk you through the process of a first time Veltrane",
            "configuration.",
            "",
            "Any existing configuration in the directory you choose will be overwritten,",
            "so please ensure you have a backup if you want to be able to roll back to",
            "a previous setup.",
            "STOP"};
}

// Runs the whole wizard and blocks until it ends. A command line directory wins over the registry
// value and also skips the directory page; a registry value is only offered there as the preset.
// Leaving early returns the answers gathered so far and writes nothing.
GuideRunResult RunConfigurationGuide(const std::string& commandLineValue,
                                     const std::string& registryValue, WizardPanel& panel,
                                     ProgramStarter& starter, ui::Window* owner) {
    // Declared before the pages, so that the answers they refer to are destroyed after them.
    GuideRunResult run;
    GuideAnswers& answers = run.answers;
    answers.baseDirectory = commandLineValue.empty() ? registryValue : commandLineValue;

    // A page is made when it is first reached and used again on every return. It is held by
    // pointer because its handlers capture this, so it must not move.
    std::map<GuidePage, std::unique_ptr<GuideWizardPage>> pages;
    auto pageOf = [&](GuidePage p) -> GuideWizardPage& {
        auto& slot = pages[p];
        if (!slot) slot = std::make_unique<GuideWizardPage>(p, answers);
        return *slot;
    };
    // One place handed to every page in turn, so they can follow each other at the same position.
    PagePlace place;

    panel.SetPanel(GuideInitialPanel());
    WelcomePage welcome(
        "Veltrane 4 Configuration Guide",
        {"Welcome to the Veltrane configuration guide.  Please follow the instructions",
         "that appear in the upper left of your screen.",
         "For detailed information on any page during this configuration wizard, press the",
         "question mark button at the bottom left of the window.",
         "When you are ready to begin, press 'Start'."});
    welcome.helpTitle = "Help Instructions";
    welcome.helpText =
        "For detailed information on any component of the configuration guide, you will find it "
        "in this assistant window.";
    if (welcome.Show(owner, place) != ui::kIdOk) return run;

    BaseDirectoryPage basePage;
    GuidePage page = commandLineValue.empty() ? GuidePage::BaseDirectory : GuidePage::ServerMode;
    while (true) {
        // Set on each pass, since the panel's text depends on the answers as well as on the page.
        panel.SetPanel(GuidePanel(page, answers));
        // Handled before pageOf, which has no template for this page. The entered directory goes
        // into the answers after OK, so giving up here leaves the earlier value.
        if (page == GuidePage::BaseDirectory) {
            basePage.field = answers.baseDirectory;
            if (basePage.Show(owner, place) != ui::kIdOk) return run;
            answers.baseDirectory = basePage.field;
            page = GuidePage::ServerMode;
            continue;
        }
        GuideWizardPage& current = pageOf(page);
        if (current.Show(owner, place) != ui::kIdOk) return run;
        // Show returns OK for going back as well as for going forward, and Back tells them apart.
        // Going back skips LeaveGuidePageForward.
        if (current.Back()) {
            page = PreviousGuidePage(page, answers);
            continue;
        }
        // Comes before the choice of the next page, which is made from the same answers, and runs
        // for the summary too before the loop ends.
        LeaveGuidePageForward(page, answers);
        if (page == GuidePage::Summary) break;
        page = NextGuidePage(page, answers);
    }

    GuideWriteResult written;
    {
        ui::WaitCursor wait;
        CreateDirectoryPath(answers.baseDirectory, false);
        written = WriteGuideConfiguration(answers);
    }
    // Tells that the write step was carried out, not that every file was created; failures are
    // listed in written.errorList.
    run.written = true;
    GuideCompletePage complete(GuideCreationSummary(written), written.adminFound);
    // The complete page disables this button when no console was found, so the start is tried only
    // after it was.
    if (complete.DoModal(owner) == ui::kIdOk) {
        MessageBoxPrompter prompter(owner);
        StartAdmin(answers.baseDirectory, starter, prompter);
    }
    return run;
}

}  // namespace veltrane::wizards
