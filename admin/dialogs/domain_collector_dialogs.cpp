/*
 * Holds the dialogs for hosted and remote domains, Kavrin access, POP collectors with their
 * redirection, and the Tollivar path. They work alike: the caller fills public members,
 * OnInitDialog shows them, and OnOK checks what needs checking before it writes the members back
 * and ends the dialog. The collector dialog opens the redirection dialog on top of itself and
 * copies the settings in and out. Choices in the fixed lists travel as indexes, so the order of
 * the entries is part of the data.
 */
#include "admin/dialogs/domain_collector_dialogs.h"

#include <algorithm>

#include "admin/dialogs/dialog_support.h"
#include "admin/dialogs/list_grid.h"
#include "admin/model/records.h"
#include "platform/ui/controls.h"
#include "platform/ui/message_box.h"

namespace veltrane::admin {

using namespace domain_dialogs;
using ui::ControlKind;

namespace {
// Makes a control without a position, only with its group and an optional width hint in
// characters. Group 0 leaves it outside the group boxes.
ui::ControlTemplate C(int id, ControlKind kind, std::string text, unsigned style = 0, int group = 0,
                      int chars = 0) {
    ui::ControlTemplate c{id, kind, std::move(text), style};
    c.group = group;
    c.hint.chars = chars;
    return c;
}
// Puts OK and Cancel behind the controls it is given, so the dialogs built here end with the same
// two buttons and their own lists must not contain them.
ui::DialogTemplate Form(int id, std::string caption, std::vector<ui::ControlTemplate> controls) {
    ui::DialogTemplate t;
    t.id = id;
    t.caption = std::move(caption);
    t.controls = std::move(controls);
    t.controls.push_back(C(ui::kIdOk, ControlKind::DefPushButton, "&OK"));
    t.controls.push_back(C(ui::kIdCancel, ControlKind::PushButton, "&Cancel"));
    return t;
}
// The selected index is what OnOK hands back through Sel. A new entry in the middle would change
// the meaning of values already stored; entries can only be added at the end without that effect.
void Fill(ui::Dialog& d, int id, std::initializer_list<const char*> items, int sel) {
    auto* list = d.GetDlgItemAs<ui::ComboBox>(id);
    for (const char* s : items) list->AddString(s);
    list->SetCurSel(sel);
}
int Sel(const ui::Dialog& d, int id) { return d.GetDlgItemAs<ui::ComboBox>(id)->GetCurSel(); }
// The ids must exist in the dialog's template: the control is used without a test for null. The
// same holds for the lists in Fill and Sel.
void Enable(ui::Dialog& d, std::initializer_list<int> ids, bool on) {
    for (int id : ids) d.GetDlgItem(id)->EnableWindow(on);
}
// Boxes start with a third state in the template, and OnInitDialog takes it away where it does not
// apply.
constexpr unsigned kTri = ui::cs::kThreeState | ui::cs::kLeftText;
constexpr unsigned kOff = ui::cs::kDisabled;
// These ids tie controls to their group box within one template. They are used again from dialog
// to dialog, which is possible because a control is looked up in its own dialog only.
constexpr int kGroupA = 2401, kGroupB = 2402, kGroupC = 2403, kGroupD = 2404;
const char* kWhenNone = "&When no e-mail addresses survive parsing, do the following";

// The line under the choice: what the server does instead of returning the
// message, while "Return to sender" is chosen.
ui::ControlTemplate ReplyHint() {
    // It starts empty, so its size has to be given here: there is no text from which a width could
    // be worked out.
    ui::ControlTemplate c = C(kReplyHintId, ControlKind::Static, "", ui::cs::kNoPrefix, kGroupA);
    c.hint.size = {260, 9};
    return c;
}
void ShowReplyHint(ui::Dialog& d, const char* hint) {
    // One constant serves the hosted and the remote dialog because "Return to sender" is the
    // second entry, index 1, in both lists. Moving it in one of them would show the hint beside
    // the wrong choice.
    d.SetDlgItemText(kReplyHintId, Sel(d, kActionId) == kUnknownReply ? hint : "");
}
}  // namespace

// ---- hosted domain

CEditHostedDomainDlg::CEditHostedDomainDlg()
    : Dialog(Form(299, "Edit Hosted Domain Settings",
                  {C(kGroupA, ControlKind::GroupBox, "POP Download Mail Handling"),
                   C(0, ControlKind::Static, kWhenNone, 0, kGroupA),
                   C(kActionId, ControlKind::ComboBox, "", 0, kGroupA, 30), ReplyHint()})) {}

// Multiple mode changes nothing here but the caption.
bool CEditHostedDomainDlg::OnInitDialog() {
    if (multiple) SetWindowText("Editing Multiple Hosted Domain Settings");
    Fill(*this, kActionId, {"Forward message to Postmaster", "Return to sender", "Discard message"},
         action);
    // Called once by hand, as the hint must also fit the choice the dialog opens with; after that
    // the selection change keeps it up to date.
    ShowReplyHint(*this, kHostedReplyHint);
    BindNotify(kActionId, ui::nc::kSelChange,
               [this](ui::Notification&) { ShowReplyHint(*this, kHostedReplyHint); });
    return true;
}

void CEditHostedDomainDlg::OnOK() {
    action = Sel(*this, kActionId);
    EndDialog(ui::kIdOk);
}

// ---- remote domain

CEditRemoteDomainDlg::CEditRemoteDomainDlg()
    : Dialog(Form(301, "Edit Remote Domain Settings",
                  {C(kGroupA, ControlKind::GroupBox, "POP Download Mail Handling"),
                   C(kLocalUsersId, ControlKind::CheckBox, "&Use local users to lookup recipients",
                     ui::cs::kThreeState, kGroupA),
                   C(kActionLabelId, ControlKind::Static, kWhenNone, kOff, kGroupA),
                   C(kActionId, ControlKind::ComboBox, "", kOff, kGroupA, 30),
                   C(kForwardLabelId, ControlKind::Static, "&Forward account name", kOff, kGroupA),
                   C(kForwardId, ControlKind::Edit, "", kOff | ui::cs::kBorder, kGroupA, 30),
                   ReplyHint()})) {}

// The controls under the check box are disabled in the template. Enable, called after the box and
// the list have their values, opens those that apply.
bool CEditRemoteDomainDlg::OnInitDialog() {
    if (multiple) SetWindowText("Editing Multiple Remote Domain Settings");
    SetupTriStateBoxes(*this, multiple != 0, {{kLocalUsersId, useLocalUsers}});
    Fill(*this, kActionId,
         {"Forward message to the specified account", "Return to sender", "Discard message"}, action);
    // The account goes into a record field of fixed width, so the limit comes from the record's
    // own type and follows it if the width changes.
    LimitEdits(*this, {{kForwardId, decltype(RemoteDomainRecord::forward_account)::kWidth}});
    SetDlgItemText(kForwardId, forwardAccount);
    Enable();
    BindNotify(kLocalUsersId, ui::nc::kClicked, [this](ui::Notification&) { Enable(); });
    BindNotify(kActionId, ui::nc::kSelChange, [this](ui::Notification&) { Enable(); });
    return true;
}

// The server forwards to the account for every choice but "Discard
// message", "Return to sender" included: the account stays open to edit.
void CEditRemoteDomainDlg::Enable() {
    // A mixed box has the value 2 and counts as on, so the fields stay open while the selected
    // domains disagree. The calls below are qualified because this method hides the function of
    // the same name.
    bool local = IsDlgButtonChecked(kLocalUsersId) != 0;
    ::veltrane::admin::Enable(*this, {kActionLabelId, kActionId}, local);
    ::veltrane::admin::Enable(*this, {kForwardLabelId, kForwardId},
                              local && Sel(*this, kActionId) != kUnknownDiscard);
    // The hint follows the choice in the list alone, whether or not the check box is on.
    ShowReplyHint(*this, kRemoteReplyHint);
}

// The check sees forwardAccount as it was at opening, so an account left as found is not judged as
// typed. The member is overwritten only after that.
void CEditRemoteDomainDlg::OnOK() {
    if (!CheckLineFields(*this, "Remote Domains", {{kForwardId, FieldRule::kField, "forward account", forwardAccount}}))
        return;
    // In multiple mode this can be 2 again, when a mixed box was left as it was.
    useLocalUsers = IsDlgButtonChecked(kLocalUsersId);
    forwardAccount = GetDlgItemText(kForwardId);
    action = Sel(*this, kActionId);
    EndDialog(ui::kIdOk);
}

// ---- Kavrin access

namespace {
// The names, kPrivilegeIds and the privileges member run in parallel: entry i of one belongs to
// entry i of the others. A change of order has to be made in all three.
ui::DialogTemplate KavrinTemplate() {
    const char* names[] = {"&View console information", "View &statistics", "&Process local mail",
                           "&Recycle requeue files",    "&Force mail collect", "Force &mail send",
                           "E&xport log",               "Run &housekeeper"};
    std::vector<ui::ControlTemplate> controls = {
        C(0, ControlKind::Static, "&Password"),
        C(kPasswordId, ControlKind::Edit, "", ui::cs::kPassword | ui::cs::kBorder, 0, 20)};
    for (int i = 0; i < 8; ++i)
        controls.push_back(C(kPrivilegeIds[static_cast<size_t>(i)], ControlKind::CheckBox, names[i], kTri));
    return Form(233, "Edit Kavrin Control Item", std::move(controls));
}
}  // namespace

CEditKavrinControlItemDlg::CEditKavrinControlItemDlg() : Dialog(KavrinTemplate()) {}

bool CEditKavrinControlItemDlg::OnInitDialog() {
    if (multiple) SetWindowText("Editing Multiple Kavrin Items");
    LimitTyping(*this, {{kPasswordId, password, 255}});
    SetDlgItemText(kPasswordId, password);
    // The boxes are set up one by one, so they may differ: in multiple mode a privilege with value
    // 2 keeps its third state, while one with value 1 beside it is a plain checked box.
    for (size_t i = 0; i < 8; ++i)
        SetupTriStateBoxes(*this, multiple != 0, {{kPrivilegeIds[i], privileges[i]}});
    return true;
}

void CEditKavrinControlItemDlg::OnOK() {
    password = GetDlgItemText(kPasswordId);
    // A value of 2 comes back for a box still mixed, so the caller must be ready for three values
    // in multiple mode.
    for (size_t i = 0; i < 8; ++i) privileges[i] = IsDlgButtonChecked(kPrivilegeIds[i]);
    EndDialog(ui::kIdOk);
}

// ---- POP redirection

CPOPRedirectionDlg::CPOPRedirectionDlg()
    : Dialog(Form(205, "POP Download Redirection",
                  {C(0, ControlKind::Static, "&Redirect to server"),
                   C(kServerId, ControlKind::Edit, "", ui::cs::kBorder, 0, 30),
                   C(0, ControlKind::Static, "Mail &From"),
                   C(kMailFromId, ControlKind::Edit, "", ui::cs::kBorder, 0, 30),
                   C(0, ControlKind::Static, "(blank entry assumes Postmaster)"),
                   C(0, ControlKind::Static, "Rcpt &To"),
                   C(kRcptToId, ControlKind::Edit, "", ui::cs::kBorder, 0, 30),
                   C(0, ControlKind::Static, "&If link to redirect server fails, do the following"),
                   C(kLinkFailureId, ControlKind::ComboBox, "", 0, 0, 30)})) {}

bool CPOPRedirectionDlg::OnInitDialog() {
    // The members serve as opening texts here and again in OnOK. They have to keep their values
    // while the dialog is open, and are replaced only when the check has passed.
    LimitTyping(*this, {{kServerId, server, kCollectorTextTyped},
                        {kMailFromId, mailFrom, kCollectorTextTyped},
                        {kRcptToId, rcptTo, kCollectorTextTyped}});
    SetDlgItemText(kServerId, server);
    SetDlgItemText(kMailFromId, mailFrom);
    SetDlgItemText(kRcptToId, rcptTo);
    Fill(*this, kLinkFailureId,
         {"Put message in spooler for standard parsing", "Leave message in POP mailbox"}, linkFailure);
    return true;
}

void CPOPRedirectionDlg::OnOK() {
    if (!CheckLineFields(*this, "POP Collectors",
                         {{kServerId, FieldRule::kField, "redirect server", server},
                          {kMailFromId, FieldRule::kField, "redirect Mail From", mailFrom},
                          {kRcptToId, FieldRule::kField, "redirect Rcpt To", rcptTo}}))
        return;
    // From here on nothing can refuse, so the four settings change together or not at all.
    server = GetDlgItemText(kServerId);
    mailFrom = GetDlgItemText(kMailFromId);
    rcptTo = GetDlgItemText(kRcptToId);
    linkFailure = Sel(*this, kLinkFailureId);
    EndDialog(ui::kIdOk);
}

// ---- POP collector

namespace {
ui::DialogTemplate CollectorTemplate() {
    // Ten digits are enough for the largest value ReadIntegerField accepts, 2147483647. The edits
    // start disabled and are opened by their check boxes.
    auto number = [](int id) {
        auto c = C(id, ControlKind::Edit, "", kOff | ui::cs::kBorder, 0);
        c.hint.digits = 10;
        return c;
    };
    // The two number edits belong to different groups and are built ahead of the list, since C
    // takes neither a digit hint nor a later change of group.
    auto size = number(kSizeId);
    size.group = kGroupB;
    auto cutoff = number(kCutoffId);
    cutoff.group = kGroupC;
    return Form(204, "Edit POP Collector",
                {C(kGroupA, ControlKind::GroupBox, "General settings"),
                 C(0, ControlKind::Static, "Pass&word", 0, kGroupA),
                 C(kPasswordId, ControlKind::Edit, "", ui::cs::kPassword | ui::cs::kBorder, kGroupA, 20),
                 C(kRemoveId, ControlKind::CheckBox, "&Remove mail after download", kTri, kGroupA),
                 C(kLastId, ControlKind::CheckBox, "&Use 'LAST' command", kTri, kGroupA),
                 C(0, ControlKind::Static, "Ravelin rule", 0, kGroupA),
                 C(kRavelinRuleId, ControlKind::ComboBox, "", ui::cs::kSort, kGroupA, 30),
                 C(kGroupB, ControlKind::GroupBox, "Oversize message handling"),
                 C(kMaxSizeId, ControlKind::CheckBox, "Enable &maximum message size restriction", kTri, kGroupB),
                 C(kSizeLabelId, ControlKind::Static, "Maximum message si&ze (Kb)", kOff, kGroupB),
                 size,
                 C(kDeleteOversizeId, ControlKind::CheckBox, "Delete o&versize messages from host",
                   kTri | kOff, kGroupB),
                 C(kRespondId, ControlKind::CheckBox, "R&espond to sender of oversize message",
                   kTri | kOff, kGroupB),
                 C(kGroupC, ControlKind::GroupBox, "Double pass download"),
                 C(kDoublePassId, ControlKind::CheckBox, "Enable &double pass", kTri, kGroupC),
                 C(kCutoffLabelId, ControlKind::Static, "Cutoff &limit (Kb)", kOff, kGroupC),
                 cutoff,
                 C(kGroupD, ControlKind::GroupBox, "Message delivery/storage"),
                 C(kHeadersId, ControlKind::RadioButton, "O&btain recipients from message headers",
                   ui::cs::kGroup, kGroupD),
                 C(kMailboxModeId, ControlKind::RadioButton, "&Put mail into this users mailbox", 0, kGroupD),
                 C(kMailboxUserId, ControlKind::Edit, "", kOff | ui::cs::kBorder, kGroupD, 30),
                 C(kForwardModeId, ControlKind::RadioButton, "&Forward mail to this address", 0, kGroupD),
                 C(kForwardAddressId, ControlKind::Edit, "", kOff | ui::cs::kBorder, kGroupD, 30),
                 C(kRedirectModeId, ControlKind::RadioButton, "Red&irect - press button to configure", 0, kGroupD),
                 C(kSettingsId, ControlKind::PushButton, "&Settings", kOff, kGroupD)});
}
// The position in this array is the delivery mode: 0 takes recipients from the headers, 1 uses a
// mailbox, 2 forwards and 3 redirects. The radio buttons, EnableDelivery and OnOK rely on this
// order.
constexpr std::array<int, 4> kModeIds = {kHeadersId, kMailboxModeId, kForwardModeId, kRedirectModeId};
}  // namespace

// Returns nothing for a password of exactly the longest length; one byte more gives the message.
// The message names the two lengths and leaves the password itself out.
std::optional<std::string> CollectorPasswordProblem(std::string_view password) {
    constexpr std::size_t kLongest = kCollectorTextTyped;
    if (password.size() <= kLongest) return std::nullopt;
    return "POP Collectors: the password may hold no more than " + std::to_string(kLongest) +
           " characters; the one typed has " + std::to_string(password.size()) + ".";
}

CEditPOPCollectorDlg::CEditPOPCollectorDlg() : Dialog(CollectorTemplate()) {}

bool CEditPOPCollectorDlg::OnInitDialog() {
    if (multiple) SetWindowText("Editing Multiple POP Collectors");
    // In multiple mode every box keeps its third state, so the operator can
    // also make a box mixed again.
    for (auto [id, v] : {std::pair{kRemoveId, removeAfterDownload}, std::pair{kLastId, useLast},
                         std::pair{kMaxSizeId, maxSizeEnabled}, std::pair{kDeleteOversizeId, deleteOversize},
                         std::pair{kRespondId, respondOversize}, std::pair{kDoublePassId, doublePass}}) {
        // Unlike SetupTriStateBoxes, this gives a box three states in multiple mode whatever its
        // value. With a single item, a value of 2 shows as unchecked.
        auto* box = GetDlgItemAs<ui::Button>(id);
        box->SetThreeState(multiple != 0);
        box->SetCheck(multiple ? v : (v == 1 ? 1 : 0));
    }
    // The password edit takes any length: OK refuses one typed too long.
    LimitTyping(*this, {{kMailboxUserId, mailboxUser, kCollectorTextTyped},
                        {kForwardAddressId, forwardAddress, kCollectorTextTyped}});
    SetDlgItemText(kPasswordId, password);
    SetDlgItemInt(kSizeId, maxSize);
    SetDlgItemInt(kCutoffId, cutoff);
    SetDlgItemText(kMailboxUserId, mailboxUser);
    SetDlgItemText(kForwardAddressId, forwardAddress);
    // The group's ids are not in tab order (1198, 1199, 1184, 1185): the
    // range runs from the lowest to the highest of them.
    if (deliveryMode >= 0 && deliveryMode < 4) {
        // With the ids given above, the range is 1184 to 1199, although the first mode has id
        // 1198. Taking the first and last array entries instead would give 1198 to 1185, a range
        // that runs backwards.
        auto [low, high] = std::ranges::minmax(kModeIds);
        CheckRadioButton(low, high, kModeIds[static_cast<size_t>(deliveryMode)]);
    }
    ::veltrane::admin::Enable(*this, {kSizeLabelId, kSizeId, kDeleteOversizeId, kRespondId}, maxSizeEnabled == 1);
    ::veltrane::admin::Enable(*this, {kCutoffLabelId, kCutoffId}, doublePass == 1);
    // A mode outside 0 to 3 checks no radio button above, and here it leaves the mailbox, the
    // address and the Settings button disabled.
    EnableDelivery(deliveryMode);
    auto* rules = GetDlgItemAs<ui::ComboBox>(kRavelinRuleId);
    // The empty entry lets the collector go without a rule.
    rules->AddString("");
    for (const auto& name : ravelinRuleNames) rules->AddString(name);
    // Read after the last name is added: the box is sorted, and a later entry could move the
    // selected one. OnOK needs this index for ChosenName.
    ruleOpenedOn_ = SelectNoCase(*rules, currentRavelinRule);
    BindNotify(kMaxSizeId, ui::nc::kClicked, [this](ui::Notification&) { EnableSize(); });
    BindNotify(kDoublePassId, ui::nc::kClicked, [this](ui::Notification&) { EnableCutoff(); });
    // The mode is captured by value, since the loop variable is gone by the time a button is
    // clicked.
    for (int mode = 0; mode < 4; ++mode)
        BindNotify(kModeIds[static_cast<size_t>(mode)], ui::nc::kClicked,
                   [this, mode](ui::Notification&) { EnableDelivery(mode); });
    // The redirection dialog works on copies, and its Cancel leaves the settings here alone. Its
    // OK writes them into this dialog's members at once, so opening it again shows the new values.
    // It also means they may have changed even when the collector dialog is cancelled afterwards.
    BindNotify(kSettingsId, ui::nc::kClicked, [this](ui::Notification&) {
        CPOPRedirectionDlg d;
        d.server = redirectServer;
        d.mailFrom = redirectMailFrom;
        d.rcptTo = redirectRcptTo;
        d.linkFailure = redirectLinkFailure;
        if (d.DoModal(this) != ui::kIdOk) return;
        redirectServer = d.server;
        redirectMailFrom = d.mailFrom;
        redirectRcptTo = d.rcptTo;
        redirectLinkFailure = d.linkFailure;
    });
    return true;
}

// Runs on a click, when the box already has its new state; the label goes with the fields it
// names.
void CEditPOPCollectorDlg::EnableSize() {
    ::veltrane::admin::Enable(*this, {kSizeLabelId, kSizeId, kDeleteOversizeId, kRespondId},
                              IsDlgButtonChecked(kMaxSizeId) != 0);
}

void CEditPOPCollectorDlg::EnableCutoff() {
    ::veltrane::admin::Enable(*this, {kCutoffLabelId, kCutoffId}, IsDlgButtonChecked(kDoublePassId) != 0);
}

// Opens at most one of the three controls. Mode 0 needs no extra setting, so it closes them all.
// The texts of closed fields are kept and still handed back by OnOK, so switching the mode back
// and forth loses nothing.
void CEditPOPCollectorDlg::EnableDelivery(int mode) {
    GetDlgItem(kMailboxUserId)->EnableWindow(mode == 1);
    GetDlgItem(kForwardAddressId)->EnableWindow(mode == 2);
    GetDlgItem(kSettingsId)->EnableWindow(mode == 3);
}

void CEditPOPCollectorDlg::OnOK() {
    // A longer password the line holds is kept as it is; only a typed one is refused.
    const std::string typed = GetDlgItemText(kPasswordId);
    // The password member still holds the opening text here, which is how an untouched password
    // gets past the length test. It must not be assigned before this line.
    if (auto problem = typed == password ? std::nullopt : CollectorPasswordProblem(typed)) {
        ui::MessageBox(this, *problem, {}, ui::mb::kOk | ui::mb::kIconWarning);
        GotoDlgCtrl(kPasswordId);
        return;
    }
    // The numbers go into locals first: if the second one or a later check is refused, maxSize and
    // cutoff still have their old values. When the size fails, the cutoff is not read, so the user
    // sees one message at a time.
    std::int32_t size = 0, cut = 0;
    if (!ReadIntegerField(*this, kSizeId, size) || !ReadIntegerField(*this, kCutoffId, cut)) return;
    if (!CheckLineFields(*this, "POP Collectors",
                         {{kMailboxUserId, FieldRule::kField, "mailbox", mailboxUser},
                          {kForwardAddressId, FieldRule::kField, "forward address", forwardAddress}}))
        return;
    // The checks end here, and what follows only copies the controls into the members.
    maxSize = size;
    cutoff = cut;
    password = GetDlgItemText(kPasswordId);
    removeAfterDownload = IsDlgButtonChecked(kRemoveId);
    useLast = IsDlgButtonChecked(kLastId);
    maxSizeEnabled = IsDlgButtonChecked(kMaxSizeId);
    deleteOversize = IsDlgButtonChecked(kDeleteOversizeId);
    respondOversize = IsDlgButtonChecked(kRespondId);
    doublePass = IsDlgButtonChecked(kDoublePassId);
    // Stays -1 when no radio button is checked, so a dialog opened without a valid mode and left
    // that way reports no mode instead of choosing one.
    deliveryMode = -1;
    for (int mode = 0; mode < 4; ++mode)
        if (IsDlgButtonChecked(kModeIds[static_cast<size_t>(mode)]) == 1) deliveryMode = mode;
    mailboxUser = GetDlgItemText(kMailboxUserId);
    forwardAddress = GetDlgItemText(kForwardAddressId);
    // The old rule name is left in currentRavelinRule, and the result goes into a member of its
    // own.
    ravelinRule = ChosenName(*GetDlgItemAs<ui::ComboBox>(kRavelinRuleId), ruleOpenedOn_, currentRavelinRule);
    EndDialog(ui::kIdOk);
}

// ---- Tollivar path

namespace {
// This dialog gives its controls fixed positions and so builds its template without Form, OK and
// Cancel included.
ui::DialogTemplate TollivarTemplate() {
    ui::DialogTemplate t;
    t.id = 195;
    t.caption = "Tollivar Path Configuration";
    t.size = ui::Size{164, 109};
    using ui::DialogUnits;
    t.controls = {{0, ControlKind::Static, "Default", 0, DialogUnits{82, 7, 34, 8}},
                  {0, ControlKind::Static, "Override", 0, DialogUnits{118, 7, 40, 8}}};
    const char* rows[] = {"Collect mail", "Send waiting mail", "Process local mail", "Clear requeued mail"};
    for (int i = 0; i < 4; ++i) {
        // Rows are 14 units apart, at y 20, 34, 48 and 62. The last one ends at 72, above the
        // buttons at 88; a fifth row at 76 would still end at 84, but a sixth would run into them.
        int y = 20 + 14 * i;
        t.controls.push_back({0, ControlKind::Static, rows[i], 0, DialogUnits{7, y, 72, 8}});
        // The boxes have no text of their own: the row label and the column heading name them. A
        // default is on or off, while an override has a third state.
        t.controls.push_back({kDefaultIds[static_cast<size_t>(i)], ControlKind::CheckBox, "", 0,
                              DialogUnits{92, y, 12, 10}});
        t.controls.push_back({kOverrideIds[static_cast<size_t>(i)], ControlKind::CheckBox, "",
                              ui::cs::kThreeState, DialogUnits{130, y, 12, 10}});
    }
    t.controls.push_back({ui::kIdOk, ControlKind::DefPushButton, "&OK", 0, DialogUnits{52, 88, 50, 14}});
    t.controls.push_back({ui::kIdCancel, ControlKind::PushButton, "&Cancel", 0, DialogUnits{107, 88, 50, 14}});
    return t;
}
}  // namespace

CTollivarPathDlg::CTollivarPathDlg() : Dialog(TollivarTemplate()) {}

bool CTollivarPathDlg::OnInitDialog() {
    // Index i means the same action in both id arrays, in defaults and overrides, and in the rows
    // of the template, so the five must keep one order.
    for (size_t i = 0; i < 4; ++i) {
        CheckDlgButton(kDefaultIds[i], defaults[i]);
        CheckDlgButton(kOverrideIds[i], overrides[i]);
    }
    return true;
}

void CTollivarPathDlg::OnOK() {
    for (size_t i = 0; i < 4; ++i) {
        defaults[i] = IsDlgButtonChecked(kDefaultIds[i]);
        // An override can come back as 0, 1 or 2, the last for the third state; a default is only
        // 0 or 1.
        overrides[i] = IsDlgButtonChecked(kOverrideIds[i]);
    }
    EndDialog(ui::kIdOk);
}

}  // namespace veltrane::admin
