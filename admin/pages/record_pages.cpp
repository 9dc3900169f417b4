// Details of the record pages, and the user accounts page's batch values.
// Each Details reads the selected rows' records into the item dialog through
// the multi-row walk and stores back only what the operator changed.
#include "admin/pages/record_pages.h"

#include "admin/dialogs/account_password.h"
#include "admin/dialogs/domain_collector_dialogs.h"
#include "admin/dialogs/user_dialogs.h"
#include "admin/model/records.h"
#include "admin/pages/details_walk.h"
#include "platform/sys/ascii.h"
#include "platform/ui/message_box.h"

namespace veltrane::admin {

namespace {

using Values = std::vector<DetailValue>;
using Answer = std::optional<Values>;

DetailValue Num(std::int32_t n) {
    return NumberValue(n);
}
DetailValue Text(std::string_view t) {
    return TextValue(std::string(t));
}

// A box the operator left in (or put into) its third state stands for "as
// each row has it": it stores nothing, even where the rows agreed.
void KeepMixedFlags(const std::vector<Mixed>& kinds, const Values& shown, Values& answer) {
    for (std::size_t i = 0; i < kinds.size() && i < answer.size(); ++i)
        if (kinds[i] == Mixed::kFlag && answer[i].number == 2) answer[i] = shown[i];
}

void Warn(ui::Window* owner, const std::string& caption, const std::string& text) {
    ui::MessageBox(owner, text, caption, ui::mb::kOk | ui::mb::kIconWarning);
}

// The rule names of the Ravelin rules page's grid, from the first row below
// its header (none when that page has no grid).
std::vector<std::string> RuleNames(const GridPage* rules) {
    std::vector<std::string> names;
    const CVersaGridCtrl* grid = rules ? rules->Grid() : nullptr;
    if (!grid) return names;
    for (int r = grid->GetFixedRowCount(); r < grid->GetRowCount(); ++r)
        names.push_back(grid->GetItemText(r, 0));
    return names;
}

constexpr int kRavelinRulesPage = 58;

}  // namespace

// ---- hosted domains

void CPropPage_LocalDomains::OnDetails() {
    const std::vector<Mixed> kinds = {Mixed::kChoice};
    RunDetailsWalk(
        *Grid(), kinds,
        [this](int row) { return Values{Num(RecordAs<HostedDomainRecord>(row)->action)}; },
        [this](const Values& shown, bool multiple, int) -> Answer {
            CEditHostedDomainDlg dlg;
            dlg.multiple = multiple ? 1 : 0;
            dlg.action = shown[0].number;
            if (dlg.DoModal(this) != ui::kIdOk) return std::nullopt;
            return Values{Num(dlg.action)};
        },
        [this](int row, std::size_t, const DetailValue& v) {
            RecordAs<HostedDomainRecord>(row)->action = v.number;
        });
}

// ---- remote domains

void CPropPage_RemoteDomains::OnDetails() {
    const std::vector<Mixed> kinds = {Mixed::kFlag, Mixed::kChoice, Mixed::kText};
    RunDetailsWalk(
        *Grid(), kinds,
        [this](int row) {
            const RemoteDomainRecord& r = *RecordAs<RemoteDomainRecord>(row);
            return Values{Num(r.use_local_users), Num(r.action), Text(r.forward_account)};
        },
        [&](const Values& shown, bool multiple, int) -> Answer {
            CEditRemoteDomainDlg dlg;
            dlg.multiple = multiple ? 1 : 0;
            dlg.useLocalUsers = shown[0].number;
            dlg.action = shown[1].number;
            dlg.forwardAccount = shown[2].text;
            if (dlg.DoModal(this) != ui::kIdOk) return std::nullopt;
            Values answer{Num(dlg.useLocalUsers), Num(dlg.action), Text(dlg.forwardAccount)};
            KeepMixedFlags(kinds, shown, answer);
            return answer;
        },
        [this](int row, std::size_t index, const DetailValue& v) {
            RemoteDomainRecord& r = *RecordAs<RemoteDomainRecord>(row);
            if (index == 0) r.use_local_users = v.number;
            if (index == 1) r.action = v.number;
            if (index == 2) r.forward_account = v.text;
        });
}

// ---- user accounts

namespace {

// The account values Details edits, in the order of these kinds.
enum AccountValue : std::size_t {
    kRule,
    kAttached,
    kExternal,
    kCopy,
    kForwarding,
    kForwardTo,
    kSizeLimit,
    kMailStore,
    kNetNotify,
    kNetNotifyAccount,
    kPassword,
    kPrintQueue,
    kNetWare,
    kUserUpdate,
};
const std::vector<Mixed> kAccountKinds = {Mixed::kText, Mixed::kFlag, Mixed::kFlag,   Mixed::kFlag,
                                          Mixed::kFlag, Mixed::kText, Mixed::kNumber, Mixed::kText,
                                          Mixed::kFlag, Mixed::kText, Mixed::kText,   Mixed::kText,
                                          Mixed::kFlag, Mixed::kFlag};

Values ReadAccount(const UserAccountRecord& r) {
    return {Text(r.ravelin_rule),      Num(r.forward_as_attachment),
            Num(r.forward_external),   Num(r.keep_copy),
            Num(r.forwarding),         Text(r.forward_to),
            Num(r.mailbox_size_limit), Text(r.mail_store_directory),
            Num(r.net_notify),         Text(r.net_notify_account),
            Text(r.password),          Text(r.print_queue),
            Num(r.netware_password),   Num(r.remote_user_update)};
}

void WriteAccount(UserAccountRecord& r, std::size_t index, const DetailValue& v) {
    auto flag = static_cast<std::uint8_t>(v.number);
    switch (index) {
        case kRule:
            r.ravelin_rule = v.text;
            break;
        case kAttached:
            r.forward_as_attachment = flag;
            break;
        case kExternal:
            r.forward_external = flag;
            break;
        case kCopy:
            r.keep_copy = flag;
            break;
        case kForwarding:
            r.forwarding = flag;
            break;
        case kForwardTo:
            r.forward_to = v.text;
            break;
        case kSizeLimit:
            r.mailbox_size_limit = v.number;
            break;
        case kMailStore:
            r.mail_store_directory = v.text;
            break;
        case kNetNotify:
            r.net_notify = flag;
            break;
        case kNetNotifyAccount:
            r.net_notify_account = v.text;
            break;
        case kPassword:
            r.password = v.text;
            break;
        case kPrintQueue:
            r.print_queue = v.text;
            break;
        case kNetWare:
            r.netware_password = flag;
            break;
        case kUserUpdate:
            r.remote_user_update = flag;
            break;
        default:
            break;
    }
}

}  // namespace

void CPropPage_UserAccounts::OnDetails() {
    CVersaGridCtrl& grid = *Grid();
    std::vector<int> selected = SelectedRowsFromLast(grid);
    if (selected.empty()) return;
    // "C&hange" makes the digest of one name; each account stores the digest
    // of its own name, so the new password is kept until the rows take it.
    std::optional<std::string> newPassword;
    RunDetailsWalk(
        grid, kAccountKinds,
        [this](int row) { return ReadAccount(*RecordAs<UserAccountRecord>(row)); },
        [&](const Values& shown, bool multiple, int reference) -> Answer {
            CEditUserAccountDlg dlg;
            dlg.multiple = multiple ? 1 : 0;
            // The longest name, so that "C&hange" refuses when any selected
            // account's digest would not fit its field.
            dlg.accountName = grid.GetItemText(reference, 1);
            for (int r : selected)
                if (grid.GetItemText(r, 1).size() > dlg.accountName.size())
                    dlg.accountName = grid.GetItemText(r, 1);
            dlg.passwordWidth = decltype(UserAccountRecord::password)::kWidth;
            dlg.allowBlankPasswords = model_.POPServerAllowBlankPasswords != 0 ? 1 : 0;
            dlg.ravelinRuleNames = RuleNames(OtherPage<GridPage>(kRavelinRulesPage));
            dlg.currentRavelinRule = shown[kRule].text;
            dlg.forwardAttached = shown[kAttached].number;
            dlg.external = shown[kExternal].number;
            dlg.copyToOriginal = shown[kCopy].number;
            dlg.enableForwarding = shown[kForwarding].number;
            dlg.forwardTo = shown[kForwardTo].text;
            dlg.mailboxSizeLimit = shown[kSizeLimit].number;
            dlg.mailStore = shown[kMailStore].text;
            dlg.enableNetNotify = shown[kNetNotify].number;
            dlg.netNotifyAccount = shown[kNetNotifyAccount].text;
            dlg.passwordText = shown[kPassword].text;
            dlg.autoPrintQueue = shown[kPrintQueue].text;
            dlg.useNetWarePassword = shown[kNetWare].number;
            dlg.userUpdate = shown[kUserUpdate].number;
            if (dlg.DoModal(this) != ui::kIdOk) return std::nullopt;
            newPassword = dlg.newPassword;
            Values answer = {
                Text(dlg.ravelinRule),       Num(dlg.forwardAttached),  Num(dlg.external),
                Num(dlg.copyToOriginal),     Num(dlg.enableForwarding), Text(dlg.forwardTo),
                Num(dlg.mailboxSizeLimit),   Text(dlg.mailStore),       Num(dlg.enableNetNotify),
                Text(dlg.netNotifyAccount),  Text(dlg.passwordText),    Text(dlg.autoPrintQueue),
                Num(dlg.useNetWarePassword), Num(dlg.userUpdate)};
            KeepMixedFlags(kAccountKinds, shown, answer);
            return answer;
        },
        [&](int row, std::size_t index, const DetailValue& v) {
            UserAccountRecord& r = *RecordAs<UserAccountRecord>(row);
            if (index == kPassword && newPassword)
                r.password = MakePasswordDigest(grid.GetItemText(row, 1), *newPassword);
            else
                WriteAccount(r, index, v);
        });
}

void CPropPage_UserAccounts::OnCellEdited(int row, int column, const std::string& before) {
    constexpr int kNameColumn = 1;
    CVersaGridCtrl& grid = *Grid();
    UserAccountRecord* record = RecordAs<UserAccountRecord>(row);
    const std::string name = grid.GetItemText(row, kNameColumn);
    // The stored password text is the account's name enciphered under the
    // password (in capitals, so letter case does not matter): a new name
    // needs the password again, or nobody could log on. An emptied name is
    // refused at Save & Apply; an account without a password has no text.
    if (column != kNameColumn || !record || record->password.empty() || name.empty() ||
        sys::EqualsNoCase(name, before))
        return;
    auto keepOldName = [&] { UndoCellEdit(row, kNameColumn); };
    if (auto problem = DigestTooLong(name, decltype(UserAccountRecord::password)::kWidth)) {
        Warn(this, ListTitle(), *problem);
        keepOldName();
        return;
    }
    CSetAccountPasswordDlg dlg(RenamedAccountPrompt(before, name));
    dlg.requirePassword = 1;
    dlg.allowBlankPasswords = model_.POPServerAllowBlankPasswords != 0 ? 1 : 0;
    if (dlg.DoModal(this) != ui::kIdOk) {
        keepOldName();
        return;
    }
    record->password = MakePasswordDigest(name, dlg.newPassword);
}

int CPropPage_UserAccounts::AddEntry(const Entered& typed) {
    namespace b = batch_controls;
    FormPage* batch = OtherPage<FormPage>(kBatchProcessingPage);
    if (!batch || !batch->Exists() || batch->IsDlgButtonChecked(b::kEnableBatch) != 1)
        return GridPage::AddEntry(typed);
    // An entry that adds nothing says nothing about the batch values either.
    if (typed.text[0].empty() || IsDuplicate(typed)) return -1;

    // The batch values as they stand on page 28, checked as if typed here.
    Entered entry = typed;
    int enabled = batch->IsDlgButtonChecked(b::kEnabled);
    if (enabled != 2) entry.ticked[2] = enabled;
    std::string fullName = batch->GetDlgItemText(b::kFullName);
    std::string mailStore = batch->GetDlgItemText(b::kMailStore);
    std::string password = batch->GetDlgItemText(b::kPassword);
    std::string forwardTo = batch->GetDlgItemText(b::kForwardAddress);
    for (auto [text, what] :
         {std::pair{&fullName, "full name"}, std::pair{&mailStore, "mail store"},
          std::pair{&forwardTo, "forward address"}}) {
        if (auto refusal = CheckFieldText(*text, FieldRule::kField, ListTitle(), what)) {
            Warn(this, ListTitle(), *refusal);
            return -1;
        }
    }
    using R = UserAccountRecord;
    if (!password.empty()) {
        if (auto problem = DigestTooLong(entry.text[0], decltype(R::password)::kWidth)) {
            Warn(this, ListTitle(), *problem);
            return -1;
        }
    }
    if (!fullName.empty()) entry.text[1] = fullName;

    int row = GridPage::AddEntry(entry);
    if (row < 0) return row;
    R& r = *RecordAs<R>(row);
    if (!mailStore.empty()) r.mail_store_directory = mailStore;
    // The account file holds the password's digest, which is what the
    // server checks a login against.
    if (!password.empty()) r.password = MakePasswordDigest(entry.text[0], password);
    for (auto [id, flag] :
         {std::pair{b::kNetWarePassword, &r.netware_password},
          std::pair{b::kForwarding, &r.forwarding}, std::pair{b::kCopyToOriginal, &r.keep_copy},
          std::pair{b::kForwardExternal, &r.forward_external},
          std::pair{b::kForwardAttached, &r.forward_as_attachment},
          std::pair{b::kUserUpdate, &r.remote_user_update},
          std::pair{b::kNetNotify, &r.net_notify}}) {
        int state = batch->IsDlgButtonChecked(id);
        if (state != 2) *flag = static_cast<std::uint8_t>(state);
    }
    if (!forwardTo.empty()) r.forward_to = forwardTo;
    return row;
}

// ---- Kavrin access items

void CPropPage_KavrinAccessControl::OnDetails() {
    std::vector<Mixed> kinds = {Mixed::kExactText};
    kinds.resize(9, Mixed::kFlag);
    RunDetailsWalk(
        *Grid(), kinds,
        [this](int row) {
            const KavrinAccessRecord& r = *RecordAs<KavrinAccessRecord>(row);
            Values v{Text(r.password)};
            for (std::int32_t p : r.privileges) v.push_back(Num(p));
            return v;
        },
        [&](const Values& shown, bool multiple, int) -> Answer {
            CEditKavrinControlItemDlg dlg;
            dlg.multiple = multiple ? 1 : 0;
            dlg.password = shown[0].text;
            for (std::size_t i = 0; i < 8; ++i) dlg.privileges[i] = shown[i + 1].number;
            if (dlg.DoModal(this) != ui::kIdOk) return std::nullopt;
            Values answer{Text(dlg.password)};
            for (int p : dlg.privileges) answer.push_back(Num(p));
            // An empty password never logs on to the remote console: the
            // items keep theirs.
            if (answer[0].text.empty() && !shown[0].text.empty()) {
                Warn(this, ListTitle(), kKavrinPasswordNeeded);
                answer[0] = shown[0];
            }
            KeepMixedFlags(kinds, shown, answer);
            return answer;
        },
        [this](int row, std::size_t index, const DetailValue& v) {
            KavrinAccessRecord& r = *RecordAs<KavrinAccessRecord>(row);
            // A value given makes the console write the item's whole line.
            r.no_comma = false;
            if (index == 0)
                r.password = v.text;
            else
                r.privileges[index - 1] = v.number;
        });
    // An item given a password is one the server reads.
    RefreshNotes();
}

// ---- POP collectors

namespace {

enum CollectorValue : std::size_t {
    kCPassword,
    kRemove,
    kLast,
    kMaxSize,
    kSizeOn,
    kDeleteOversize,
    kRespond,
    kDoublePass,
    kCutoff,
    kDelivery,
    kMailbox,
    kForwardAddress,
    kRedirectServer,
    kRedirectFrom,
    kRedirectTo,
    kRedirectFailure,
    kCRule,
};
// The password is compared exactly: a change of letter case is a change.
const std::vector<Mixed> kCollectorKinds = {
    Mixed::kExactText, Mixed::kFlag, Mixed::kFlag,   Mixed::kNumber, Mixed::kFlag, Mixed::kFlag,
    Mixed::kFlag,      Mixed::kFlag, Mixed::kNumber, Mixed::kChoice, Mixed::kText, Mixed::kText,
    Mixed::kText,      Mixed::kText, Mixed::kText,   Mixed::kChoice, Mixed::kText};

Values ReadCollector(const PopCollectorRecord& r) {
    return {Text(r.password),
            Num(r.remove_after_download),
            Num(r.use_last),
            Num(r.maximum_size),
            Num(r.enforce_maximum_size),
            Num(r.delete_oversize),
            Num(r.respond_to_oversize),
            Num(r.double_pass),
            Num(r.cutoff_limit),
            Num(r.delivery_mode),
            Text(r.mailbox),
            Text(r.forward_address),
            Text(r.redirect_server),
            Text(r.redirect_mail_from),
            Text(r.redirect_rcpt_to),
            Num(r.redirect_failure),
            Text(r.ravelin_rule)};
}

void WriteCollector(PopCollectorRecord& r, std::size_t index, const DetailValue& v) {
    auto flag = static_cast<std::uint8_t>(v.number);
    switch (index) {
        case kCPassword:
            r.password = v.text;
            break;
        case kRemove:
            r.remove_after_download = flag;
            break;
        case kLast:
            r.use_last = flag;
            break;
        case kMaxSize:
            r.maximum_size = v.number;
            break;
        case kSizeOn:
            r.enforce_maximum_size = flag;
            break;
        case kDeleteOversize:
            r.delete_oversize = flag;
            break;
        case kRespond:
            r.respond_to_oversize = flag;
            break;
        case kDoublePass:
            r.double_pass = flag;
            break;
        case kCutoff:
            r.cutoff_limit = v.number;
            break;
        case kDelivery:
            r.delivery_mode = v.number;
            break;
        case kMailbox:
            r.mailbox = v.text;
            break;
        case kForwardAddress:
            r.forward_address = v.text;
            break;
        case kRedirectServer:
            r.redirect_server = v.text;
            break;
        case kRedirectFrom:
            r.redirect_mail_from = v.text;
            break;
        case kRedirectTo:
            r.redirect_rcpt_to = v.text;
            break;
        case kRedirectFailure:
            r.redirect_failure = v.number;
            break;
        case kCRule:
            r.ravelin_rule = v.text;
            break;
        default:
            break;
    }
}

}  // namespace

EnterDataSetup CPropPage_POPCollectors::MakeAddSetup() const {
    EnterDataSetup setup = GridPage::MakeAddSetup();
    setup.checks[2] = [](const std::string& password) {
        return CollectorPasswordProblem(password);
    };
    return setup;
}

int CPropPage_POPCollectors::AddEntry(const Entered& entry) {
    if (auto problem = CollectorPasswordProblem(entry.text[2])) {
        Warn(this, ListTitle(), *problem);
        return -1;
    }
    return GridPage::AddEntry(entry);
}

void CPropPage_POPCollectors::OnDetails() {
    RunDetailsWalk(
        *Grid(), kCollectorKinds,
        [this](int row) { return ReadCollector(*RecordAs<PopCollectorRecord>(row)); },
        [this](const Values& shown, bool multiple, int) -> Answer {
            CEditPOPCollectorDlg dlg;
            dlg.multiple = multiple ? 1 : 0;
            dlg.ravelinRuleNames = RuleNames(OtherPage<GridPage>(kRavelinRulesPage));
            dlg.currentRavelinRule = shown[kCRule].text;
            dlg.password = shown[kCPassword].text;
            dlg.removeAfterDownload = shown[kRemove].number;
            dlg.useLast = shown[kLast].number;
            dlg.maxSize = shown[kMaxSize].number;
            dlg.maxSizeEnabled = shown[kSizeOn].number;
            dlg.deleteOversize = shown[kDeleteOversize].number;
            dlg.respondOversize = shown[kRespond].number;
            dlg.doublePass = shown[kDoublePass].number;
            dlg.cutoff = shown[kCutoff].number;
            dlg.deliveryMode = shown[kDelivery].number;
            dlg.mailboxUser = shown[kMailbox].text;
            dlg.forwardAddress = shown[kForwardAddress].text;
            dlg.redirectServer = shown[kRedirectServer].text;
            dlg.redirectMailFrom = shown[kRedirectFrom].text;
            dlg.redirectRcptTo = shown[kRedirectTo].text;
            dlg.redirectLinkFailure = shown[kRedirectFailure].number;
            if (dlg.DoModal(this) != ui::kIdOk) return std::nullopt;
            Values answer = {Text(dlg.password),       Num(dlg.removeAfterDownload),
                             Num(dlg.useLast),         Num(dlg.maxSize),
                             Num(dlg.maxSizeEnabled),  Num(dlg.deleteOversize),
                             Num(dlg.respondOversize), Num(dlg.doublePass),
                             Num(dlg.cutoff),          Num(dlg.deliveryMode),
                             Text(dlg.mailboxUser),    Text(dlg.forwardAddress),
                             Text(dlg.redirectServer), Text(dlg.redirectMailFrom),
                             Text(dlg.redirectRcptTo), Num(dlg.redirectLinkFailure),
                             Text(dlg.ravelinRule)};
            KeepMixedFlags(kCollectorKinds, shown, answer);
            return answer;
        },
        [this](int row, std::size_t index, const DetailValue& v) {
            WriteCollector(*RecordAs<PopCollectorRecord>(row), index, v);
        });
}

}  // namespace veltrane::admin
