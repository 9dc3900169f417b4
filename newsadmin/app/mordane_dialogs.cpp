// Mordane's dialogs over the rules of newsadmin/news_dialogs.h.
#include "newsadmin/app/mordane_dialogs.h"

#include <algorithm>

#include "newsadmin/app/res_mordane.h"
#include "platform/ui/message_box.h"

namespace veltrane::newsadmin {

namespace {

// Connects the dialogs' controls to models that hold the edited data. OnInitDialog fills the
// controls and binds handlers; the handlers change a model and redraw lists from it; where a
// dialog has its own OnOK, that reads or checks the input before the base OnOK closes it. Results
// are left in public fields, behind Model or Result, or written through the caller's pointers.
// List rows are used directly as model indexes, so a list must be refilled whenever its model's
// rows change. The users and groups dialogs share one base class, whose shown_ names the row that
// chain edits apply to.
ui::DialogTemplate DialogOf(int dialogId) {
    // The lookup result is dereferenced at once, so dialogId must name a dialog in the resources.
    // The template is returned by value.
    return *MordaneResources().FindDialog(dialogId);
}

std::vector<std::size_t> Selected(const ui::ListView* list) {
    std::vector<std::size_t> rows;
    // A missing list gives the same empty result as a list with no selection.
    if (list)
        for (int row : list->GetSelectedItems()) rows.push_back(static_cast<std::size_t>(row));
    return rows;
}

// Fills a one-column list; rows named in keep stay selected.
void FillNames(ui::ListView* list, const std::vector<std::string>& names,
               const std::vector<std::string>& keep = {}, const std::string& focus = {}) {
    if (!list) return;
    // The old selection and focus are lost here, so a caller that wants them back must have copied
    // them into keep and focus first.
    list->DeleteAllItems();
    for (std::size_t i = 0; i < names.size(); ++i) {
        int row = list->InsertItem(static_cast<int>(i), names[i]);
        // Rows are matched by text because an insertion can move them: if "bob" was selected in
        // row 0 and "al" now comes before it, "bob" is selected again in row 1.
        if (std::find(keep.begin(), keep.end(), names[i]) != keep.end())
            list->SetItemSelected(row, true);
        if (!focus.empty() && names[i] == focus) list->SetFocusedItem(row);
    }
}

std::vector<std::string> SelectedTexts(const ui::ListView* list) {
    std::vector<std::string> texts;
    if (list)
        for (int row : list->GetSelectedItems()) texts.push_back(list->GetItemText(row, 0));
    return texts;
}

std::string ComboChoice(const ui::Window& dialog, int comboId) {
    auto* combo = dialog.GetDlgItemAs<ui::ComboBox>(comboId);
    // No choice gives an empty string, which the add handlers pass on to the model like any other
    // name; the model's answer decides whether they redraw.
    if (!combo || combo->GetCurSel() < 0) return {};
    return combo->GetLBText(combo->GetCurSel());
}

void FillCombo(ui::ComboBox* combo, const std::vector<std::string>& entries) {
    if (!combo) return;
    combo->ResetContent();
    for (const std::string& entry : entries) combo->AddString(entry);
    // A caller that needs an entry chosen must set it after this call, as OnIntervalChange does
    // for the day.
    combo->SetCurSel(-1);  // the lists open with nothing chosen
}

void Limit(ui::Window& dialog, int editId, int limit) {
    // A limit of 0 or less leaves the edit's own limit alone, which is how EditLimit asks for no
    // limit.
    if (auto* edit = dialog.GetDlgItemAs<ui::Edit>(editId); edit && limit > 0)
        edit->SetLimitText(limit);
}

int EditLimit(int dialogId) {
    switch (dialogId) {
        case id::kAddUserDialog:
        case id::kAddGroupDialog:
            return kNameLimit;
        default:
            return 0;  // newsgroup names and moderator addresses are never cut
    }
}

// Gives the edit that holds the name in an add dialog. Dialogs without a case here are taken to
// use kGroupName, so a new add dialog with another edit needs its own case.
int EditOf(int dialogId) {
    switch (dialogId) {
        case id::kAddUserDialog:
            return id::kUserName;
        case id::kAddModeratorDialog:
            return id::kModeratorAddress;
        default:
            return id::kGroupName;
    }
}

}  // namespace

// Focus and selection are separate states: with rows 1 and 3 selected and the focus on 3 the
// result is 3, but if row 3 is then deselected and keeps the focus, there is no result, although
// row 1 is still selected.
std::optional<std::size_t> FocusedSelectedRow(const ui::ListView* list) {
    if (!list) return std::nullopt;
    int focused = list->GetFocusedItem();
    std::vector<int> selected = list->GetSelectedItems();
    // The negative test comes first, so "no focus" can never reach the cast to an unsigned index.
    if (focused < 0 || std::find(selected.begin(), selected.end(), focused) == selected.end())
        return std::nullopt;
    return static_cast<std::size_t>(focused);
}

// ---- Connection Parameters ----

CConnectionParametersDlg::CConnectionParametersDlg(std::string serverIn, std::string passwordIn)
    : ui::Dialog(DialogOf(id::kConnectionDialog)),
      server(std::move(serverIn)),
      password(std::move(passwordIn)) {}

bool CConnectionParametersDlg::OnInitDialog() {
    SetDlgItemText(id::kServerAddress, server);
    SetDlgItemText(id::kConnectionPassword, password);
    return true;
}

void CConnectionParametersDlg::OnOK() {
    // The typed values stay in locals until the check has passed, so a refusal followed by Cancel
    // leaves server and password as they were handed in.
    const std::string typedServer = GetDlgItemText(id::kServerAddress);
    const std::string typedPassword = GetDlgItemText(id::kConnectionPassword);
    if (std::optional<Refusal> refusal = CheckConnectionParameters(
            typedServer, typedPassword, id::kServerAddress, id::kConnectionPassword)) {
        ui::MessageBox(this, refusal->text, refusal->caption, ui::mb::kOk | ui::mb::kIconWarning);
        GotoDlgCtrl(refusal->control);
        // Without the call to the base OnOK the dialog stays open, with the refused control ready
        // for correction.
        return;
    }
    server = typedServer;
    password = typedPassword;
    ui::Dialog::OnOK();
}

// ---- The add dialogs ----

CAddNameDlg::CAddNameDlg(int dialogId, int editId, int limit)
    : ui::Dialog(DialogOf(dialogId)), editId_(editId), limit_(limit) {}

// Name and createAnother are inputs as well as results: the caller sets them before DoModal, and
// they appear here as the starting values.
bool CAddNameDlg::OnInitDialog() {
    Limit(*this, editId_, limit_);
    SetDlgItemText(editId_, name);
    CheckDlgButton(id::kCreateAnother, createAnother ? 1 : 0);
    return true;
}

void CAddNameDlg::OnOK() {
    // A moderator's address is refused, not cut, when the server cannot keep it.
    if (editId_ == id::kModeratorAddress) {
        // The check runs before name is assigned, so a refused address never reaches the field
        // that AskNameWith reads.
        if (std::optional<std::string> text = CheckModeratorAddress(GetDlgItemText(editId_))) {
            ui::MessageBox(this, *text, "Invalid Data", ui::mb::kOk | ui::mb::kIconWarning);
            GotoDlgCtrl(editId_);
            return;
        }
    }
    name = GetDlgItemText(editId_);
    createAnother = IsDlgButtonChecked(id::kCreateAnother) == 1;
    ui::Dialog::OnOK();
}

// Each call of the returned function builds a fresh dialog from the current name and another. If
// it ends with anything but OK, both arguments keep their values and the result is false. The
// owner is held as a plain pointer and must outlive the function.
AskName AskNameWith(ui::Window* owner, int dialogId) {
    return [owner, dialogId](std::string& name, bool& another) {
        CAddNameDlg dlg(dialogId, EditOf(dialogId), EditLimit(dialogId));
        dlg.name = name;
        dlg.createAnother = another;
        if (dlg.DoModal(owner) != ui::kIdOk) return false;
        name = dlg.name;
        another = dlg.createAnother;
        return true;
    };
}

// ---- Removal options ----

CRemoveOptionsDlg::CRemoveOptionsDlg(int dialogId, std::vector<std::pair<int, bool*>> boxes)
    : ui::Dialog(DialogOf(dialogId)), boxes_(std::move(boxes)) {}

bool CRemoveOptionsDlg::OnInitDialog() {
    // The boxes hold pointers to the caller's flags, which must stay valid until the dialog has
    // ended.
    for (auto [box, value] : boxes_) CheckDlgButton(box, *value ? 1 : 0);
    return true;
}

void CRemoveOptionsDlg::OnOK() {
    // The binding copies the pair, but the copied pointer still leads to the caller's flag. This
    // is the only place the flags are written, so Cancel changes none of them.
    for (auto [box, value] : boxes_) *value = IsDlgButtonChecked(box) == 1;
    ui::Dialog::OnOK();
}

// ---- Users and Groups ----

CChainListDlg::CChainListDlg(int dialogId, Ids ids, ChainListModel model)
    : ui::Dialog(DialogOf(dialogId)), model_(std::move(model)), ids_(std::move(ids)) {}

bool CChainListDlg::OnInitDialog() {
    // The column is made before FillRows puts names in it.
    if (auto* rows = Rows()) rows->InsertColumn(0, ids_.rowsHeading, 170);
    if (auto* chain = GetDlgItemAs<ui::ListView>(ids_.chain))
        chain->InsertColumn(0, ids_.chainHeading, 170);
    FillCombo(GetDlgItemAs<ui::ComboBox>(ids_.combo), model_.Choices());
    FillRows({});
    // The dialog opens with no row chosen and its chain controls disabled. The call is virtual, so
    // the Users dialog also clears its password edit here.
    ShowRow(std::nullopt);

    // A click that leaves no row both focused and selected shows no row, which empties shown_ and
    // disables the chain controls.
    BindNotify(ids_.rows, ui::nc::kClick,
               [this](ui::Notification&) { ShowRow(FocusedSelectedRow(Rows())); });
    BindNotify(ids_.addRow, ui::nc::kClicked, [this](ui::Notification&) {
        RunAddLoop(AskNameWith(this, ids_.addDialog),
                   [this](const std::string& name) { model_.AddRow(name); });
        // The selected texts are copied before FillRows empties the list. The shown row needs no
        // update, because shown_ holds a name and not an index that a new row could shift.
        FillRows(SelectedTexts(Rows()));
    });
    BindNotify(ids_.removeRow, ui::nc::kClicked, [this](ui::Notification&) {
        if (Selected(Rows()).empty()) return;
        // The list's indexes go straight to the model, so this must run before the list is
        // refilled.
        model_.RemoveRows(Selected(Rows()));
        FillRows({});
        // The shown row may be among those removed, so the choice is cleared, and with it the
        // chain list.
        ShowRow(std::nullopt);
    });
    BindNotify(ids_.addChain, ui::nc::kClicked, [this](ui::Notification&) {
        // The list is redrawn only when the model reports that it took the name.
        if (model_.AddToChain(ShownRow(), ComboChoice(*this, ids_.combo))) FillChain();
    });
    BindNotify(ids_.removeChain, ui::nc::kClicked, [this](ui::Notification&) {
        auto* chain = GetDlgItemAs<ui::ListView>(ids_.chain);
        // The names must be read before the rows are deleted, as the model removes by name. A
        // missing list gives no names, so past the next test chain is known to exist.
        std::vector<std::string> names = SelectedTexts(chain);
        if (names.empty()) return;
        std::vector<int> rows = chain->GetSelectedItems();
        // Deleting from the last row up keeps the remaining indexes valid. With rows 1 and 3
        // selected, deleting 1 first would move the other to row 2, and deleting row 3 would then
        // hit the wrong one. This relies on the selection being in ascending order.
        for (auto it = rows.rbegin(); it != rows.rend(); ++it) chain->DeleteItem(*it);
        model_.RemoveFromChain(ShownRow(), names);
    });
    return true;
}

void CChainListDlg::OnOK() {
    std::optional<ChainRefusal> refusal = CheckRows();
    if (!refusal) {
        ui::Dialog::OnOK();
        return;
    }
    ui::MessageBox(this, refusal->text, "Invalid Data", ui::mb::kOk | ui::mb::kIconWarning);
    ui::ListView* rows = Rows();
    if (!rows) return;
    const int row = static_cast<int>(refusal->row);
    // Every other row is deselected, so the refused row is the only one a following Remove would
    // act on.
    for (int i = 0; i < rows->GetItemCount(); ++i) rows->SetItemSelected(i, i == row);
    rows->SetFocusedItem(row);
    // This must come before the switch: it enables the chain controls and loads this row's chain,
    // which the cases below search and move the focus to.
    ShowRow(refusal->row);
    switch (refusal->field) {
        case ChainRefusal::Field::Name:
            GotoDlgCtrl(ids_.rows);
            break;
        case ChainRefusal::Field::Password:
            GotoDlgCtrl(PasswordEdit());
            break;
        case ChainRefusal::Field::Chain: {
            auto* chain = GetDlgItemAs<ui::ListView>(ids_.chain);
            if (!chain) break;
            for (int i = 0; i < chain->GetItemCount(); ++i) {
                // The refusal names the chain entry by its text, so the list is searched for it;
                // other entries are deselected on the way.
                bool inError = chain->GetItemText(i, 0) == refusal->chainItem;
                chain->SetItemSelected(i, inError);
                if (inError) chain->SetFocusedItem(i);
            }
            GotoDlgCtrl(ids_.chain);
            break;
        }
    }
}

// Finds the shown row afresh by name on each call, so the index is right even after rows were
// added or removed. The first match wins, so names must be unique for edits to reach the intended
// row.
std::optional<std::size_t> CChainListDlg::ShownRow() const {
    if (shown_.empty()) return std::nullopt;
    for (std::size_t i = 0; i < model_.Rows().size(); ++i)
        if (model_.Rows()[i].name == shown_) return i;
    return std::nullopt;
}

void CChainListDlg::ShowRow(std::optional<std::size_t> row) {
    // An index past the end counts as no row, the same as an empty optional.
    shown_ = row && *row < model_.Rows().size() ? model_.Rows()[*row].name : std::string();
    bool on = ShownRow().has_value();
    for (int control : ids_.chainControls)
        if (ui::Window* w = GetDlgItem(control)) w->EnableWindow(on);
    // The chain is filled even when no row is shown, so entries of the previous row do not stay
    // behind.
    FillChain();
}

void CChainListDlg::FillRows(const std::vector<std::string>& keepSelected) {
    std::vector<std::string> names;
    for (const ChainRow& row : model_.Rows()) names.push_back(row.name);
    // Passing shown_ as the focus puts it back on the row whose chain is on display, separately
    // from the selection.
    FillNames(Rows(), names, keepSelected, shown_);
}

void CChainListDlg::FillChain() {
    // No names to keep are passed, so each refill drops the selection in the chain list.
    FillNames(GetDlgItemAs<ui::ListView>(ids_.chain), model_.Chain(ShownRow()));
}

// Ids is filled by position, so the order must follow the struct. The groups dialog passes the
// same lists in opposite roles: kList1039 holds the rows here and the chain there. The users are
// also copied to before_, so that CheckRows can compare them with the result.
CNewsUsersDlg::CNewsUsersDlg(const std::vector<std::string>& accessGroups,
                             const std::vector<NewsUserRecord>& users)
    : CChainListDlg(id::kUsersDialog,
                    {id::kList1039,
                     id::kButton1051,
                     id::kButton1052,
                     id::kList1040,
                     id::kButton1049,
                     id::kButton1050,
                     id::kGroupsCombo,
                     id::kAddUserDialog,
                     "Users",
                     "Group Membership",
                     {id::kUserPasswordLabel, id::kUserPassword, id::kList1040, id::kChainLabel,
                      id::kGroupsCombo, id::kButton1049, id::kButton1050}},
                    UsersModel(accessGroups, users)),
      before_(users) {}

// The base OnOK calls this. It turns the edited model back into user records and judges them
// against the starting ones, without changing either.
std::optional<ChainRefusal> CNewsUsersDlg::CheckRows() const {
    return CheckUsersResult(before_, UsersResult(model_));
}

int CNewsUsersDlg::PasswordEdit() const {
    return id::kUserPassword;
}

bool CNewsUsersDlg::OnInitDialog() {
    Limit(*this, id::kUserPassword, kNameLimit);
    CChainListDlg::OnInitDialog();
    // Leaving the edit stores its text under the row shown at that moment. This has to happen
    // before another row is shown, because ShowRow overwrites the edit.
    BindNotify(id::kUserPassword, ui::nc::kKillFocus,
               [this](ui::Notification&) { TakePassword(); });
    return true;
}

void CNewsUsersDlg::ShowRow(std::optional<std::size_t> row) {
    // The base call goes first because it sets shown_, which ShownRow reads next; in the other
    // order the edit would get the previous row's password.
    CChainListDlg::ShowRow(row);
    std::optional<std::size_t> shown = ShownRow();
    SetDlgItemText(id::kUserPassword, shown ? model_.Rows()[*shown].password : std::string());
}

void CNewsUsersDlg::TakePassword() {
    // With no row shown there is nowhere to store the text, so it is ignored.
    if (std::optional<std::size_t> shown = ShownRow())
        model_.SetPassword(shown, GetDlgItemText(id::kUserPassword));
}

// OK, also by Enter while the password edit has the focus, first takes what
// the edit holds, as leaving the edit does: nothing typed is lost.
void CNewsUsersDlg::OnOK() {
    // The base OnOK checks the model and not the edit, so the password must be in the model first.
    TakePassword();
    CChainListDlg::OnOK();
}

// Starts from the same two inputs as the users dialog, but before_ keeps the group names, since
// those are what CheckGroupsResult compares. PasswordEdit is left at the base value, as this
// dialog has no password edit.
CGroupsDlg::CGroupsDlg(const std::vector<std::string>& accessGroups,
                       const std::vector<NewsUserRecord>& users)
    : CChainListDlg(
          id::kGroupsDialog,
          {id::kList1040,
           id::kButton1049,
           id::kButton1050,
           id::kList1039,
           id::kButton1051,
           id::kButton1052,
           id::kUsersCombo,
           id::kAddGroupDialog,
           "Group Name",
           "Members",
           {id::kList1039, id::kUsersCombo, id::kButton1051, id::kButton1052, id::kChainLabel}},
          GroupsModel(accessGroups, users)),
      before_(accessGroups) {}

std::optional<ChainRefusal> CGroupsDlg::CheckRows() const {
    return CheckGroupsResult(before_, GroupsResult(model_));
}

// ---- Access Control ----

CAccessControlDlg::CAccessControlDlg(const std::vector<GroupAccessEntry>& access,
                                     const std::vector<std::string>& accessGroups)
    : ui::Dialog(DialogOf(id::kAccessControlDialog)), model_(access, accessGroups) {}

std::optional<std::size_t> CAccessControlDlg::FocusedSelected() const {
    return FocusedSelectedRow(GetDlgItemAs<ui::ListView>(id::kAccessList));
}

bool CAccessControlDlg::OnInitDialog() {
    if (auto* list = GetDlgItemAs<ui::ListView>(id::kAccessList))
        list->InsertColumn(0, "Allowed Groups", 200);
    FillCombo(GetDlgItemAs<ui::ComboBox>(id::kAvailableGroups), model_.Choices());
    FillList();
    // Nothing is selected yet, so this sets the mode buttons to their state for no row.
    ShowButtons();
    BindNotify(id::kAccessList, ui::nc::kClick, [this](ui::Notification&) { ShowButtons(); });
    BindNotify(id::kAccessPost, ui::nc::kClicked, [this](ui::Notification&) {
        model_.SetMode(FocusedSelected(), kReadAndPost);
        // The buttons are set again from the model, so they show the mode it holds and not merely
        // the one clicked.
        ShowButtons();
    });
    BindNotify(id::kAccessRead, ui::nc::kClicked, [this](ui::Notification&) {
        model_.SetMode(FocusedSelected(), kReadOnly);
        ShowButtons();
    });
    BindNotify(id::kAccessAdd, ui::nc::kClicked, [this](ui::Notification&) {
        // ShowButtons is not needed here: FillList restores selection and focus by name, so the
        // same entry stays current even if its row number changes.
        if (model_.Add(ComboChoice(*this, id::kAvailableGroups))) FillList();
    });
    BindNotify(id::kAccessRemove, ui::nc::kClicked, [this](ui::Notification&) {
        auto* list = GetDlgItemAs<ui::ListView>(id::kAccessList);
        if (Selected(list).empty()) return;
        model_.Remove(Selected(list));
        FillList();
        // The focused entry may be gone, so the mode buttons must follow the new state.
        ShowButtons();
    });
    return true;
}

void CAccessControlDlg::FillList() {
    auto* list = GetDlgItemAs<ui::ListView>(id::kAccessList);
    // Selection and focus are read before FillNames empties the list.
    std::vector<std::string> keep = SelectedTexts(list);
    std::string focus;
    // A row is returned only when the list exists, so list can be used here without another test.
    if (std::optional<std::size_t> row = FocusedSelected()) focus = list->GetItemText(*row, 0);
    std::vector<std::string> names;
    for (const GroupAccessEntry& entry : model_.Rows()) names.push_back(entry.name);
    FillNames(list, names, keep, focus);
    for (std::size_t i = 0; i < names.size(); ++i)
        list->SetItemData(static_cast<int>(i), model_.Rows()[i].mode);
}

void CAccessControlDlg::ShowButtons() {
    AccessControlModel::ModeButtons buttons = model_.Click(FocusedSelected());
    for (int radio : {id::kAccessPost, id::kAccessRead})
        if (ui::Window* w = GetDlgItem(radio)) w->EnableWindow(buttons.enabled);
    // At most one button is checked. With a kReadOnly row chosen, post gets 0 and read gets 1;
    // with no usable row both get 0, so the mode of an earlier row does not linger.
    CheckDlgButton(id::kAccessPost, buttons.enabled && buttons.mode == kReadAndPost ? 1 : 0);
    CheckDlgButton(id::kAccessRead, buttons.enabled && buttons.mode == kReadOnly ? 1 : 0);
}

// ---- Moderators ----

CModeratorsDlg::CModeratorsDlg(const ModeratorLists& lists)
    : ui::Dialog(DialogOf(id::kModeratorsDialog)), model_(lists) {}

void CModeratorsDlg::Fill(int listId, const std::vector<std::string>& list) {
    FillNames(GetDlgItemAs<ui::ListView>(listId), list);
}

bool CModeratorsDlg::OnInitDialog() {
    struct Side {
        int list, add, remove;
        // Points into model_, so the handlers edit the dialog's own lists, and Result sees the
        // changes without a copy back.
        std::vector<std::string>* addresses;
    };
    for (Side side :
         {Side{id::kPartTimeList, id::kPartTimeAdd, id::kPartTimeRemove, &model_.PartTime()},
          Side{id::kFullTimeList, id::kFullTimeAdd, id::kFullTimeRemove, &model_.FullTime()}}) {
        if (auto* list = GetDlgItemAs<ui::ListView>(side.list))
            list->InsertColumn(0, "E-Mail Address", 210);
        Fill(side.list, *side.addresses);
        // The handlers capture side by value because the loop variable is gone by the time a
        // button is clicked. The address list it points to belongs to the dialog and is still
        // there.
        BindNotify(side.add, ui::nc::kClicked, [this, side](ui::Notification&) {
            RunAddLoop(AskNameWith(this, id::kAddModeratorDialog),
                       [side](const std::string& a) { ModeratorsModel::Add(*side.addresses, a); });
            Fill(side.list, *side.addresses);
        });
        BindNotify(side.remove, ui::nc::kClicked, [this, side](ui::Notification&) {
            // The selected rows are indexes into the address list as it was last drawn, which is
            // why both handlers end with a refill.
            ModeratorsModel::Remove(*side.addresses,
                                    Selected(GetDlgItemAs<ui::ListView>(side.list)));
            Fill(side.list, *side.addresses);
        });
    }
    return true;
}

// ---- Server Properties ----

CServerPropertiesDlg::CServerPropertiesDlg(std::string password, ServerParams values)
    : ui::Dialog(DialogOf(id::kServerPropertiesDialog)),
      adminPassword(std::move(password)),
      params(values) {}

bool CServerPropertiesDlg::OnInitDialog() {
    CheckDlgButton(id::kRequireAuthentication, params.requireAuthentication ? 1 : 0);
    CheckDlgButton(id::kEnableAdministration, params.administrationEnabled ? 1 : 0);
    SetDlgItemText(id::kAdminPassword, adminPassword);
    SetDlgItemInt(id::kClientTimeout, params.clientTimeout);
    SetDlgItemInt(id::kPrecacheFrequency, params.precacheFrequency);
    FillCombo(GetDlgItemAs<ui::ComboBox>(id::kHousekeepingInterval),
              HousekeepingModel::Intervals());
    FillCombo(GetDlgItemAs<ui::ComboBox>(id::kHousekeepingDay), housekeeping_.DayEntries());
    FillCombo(GetDlgItemAs<ui::ComboBox>(id::kHousekeepingHour), HousekeepingModel::Hours());
    BindNotify(id::kHousekeepingInterval, ui::nc::kSelChange,
               [this](ui::Notification&) { OnIntervalChange(); });
    // Bound after the box got its starting state above, so opening the dialog with administration
    // disabled does not bring up the warning.
    BindNotify(id::kEnableAdministration, ui::nc::kClicked,
               [this](ui::Notification&) { OnEnableAdministration(); });
    return true;
}

void CServerPropertiesDlg::OnIntervalChange() {
    auto* interval = GetDlgItemAs<ui::ComboBox>(id::kHousekeepingInterval);
    auto* day = GetDlgItemAs<ui::ComboBox>(id::kHousekeepingDay);
    if (!interval || !day) return;
    // Both selections are read before the day list can be refilled, because FillCombo resets the
    // day's selection to -1.
    housekeeping_.ChangeInterval(interval->GetCurSel(), day->GetCurSel());
    // The first interval, index 0, leaves the day entries as they are; any other choice, or none,
    // reloads them.
    if (interval->GetCurSel() != 0) FillCombo(day, housekeeping_.DayEntries());
    // Must follow the refill, which would otherwise clear the selection again.
    day->SetCurSel(housekeeping_.DaySelection());
    day->EnableWindow(housekeeping_.DayEnabled());
    if (ui::Window* label = GetDlgItem(id::kHousekeepingDayLabel))
        label->EnableWindow(housekeeping_.DayEnabled());
}

void CServerPropertiesDlg::OnEnableAdministration() {
    // The box already has its new state when this runs, so a checked box means administration was
    // just turned on, and no warning is needed.
    if (IsDlgButtonChecked(id::kEnableAdministration) == 1) return;
    int answer = ui::MessageBox(this, kDisconnectWarningText, kDisconnectWarningCaption,
                                ui::mb::kYesNo | ui::mb::kIconError | ui::mb::kDefButton2);
    // Anything but Yes puts the check mark back. No is the default button, so pressing Enter at
    // the warning keeps administration enabled.
    if (answer != ui::kIdYes) CheckDlgButton(id::kEnableAdministration, 1);
}

void CServerPropertiesDlg::OnOK() {
    // The fields are set by position, and the two flags side by side are easy to swap:
    // administration comes first, then authentication. The timeout and the frequency go over as
    // typed text, so judging them is left to TakeServerProperties.
    ServerPropertiesInput input{
        GetDlgItemText(id::kAdminPassword), IsDlgButtonChecked(id::kEnableAdministration) == 1,
        IsDlgButtonChecked(id::kRequireAuthentication) == 1, GetDlgItemText(id::kClientTimeout),
        GetDlgItemText(id::kPrecacheFrequency)};
    // The control ids are passed along so that a refusal can name the edit to return to. The
    // method does not assign adminPassword or params itself.
    if (std::optional<Refusal> refusal =
            TakeServerProperties(input, adminPassword, params, id::kAdminPassword,
                                 id::kClientTimeout, id::kPrecacheFrequency)) {
        ui::MessageBox(this, refusal->text, refusal->caption, ui::mb::kOk | ui::mb::kIconWarning);
        GotoDlgCtrl(refusal->control);
        return;
    }
    ui::Dialog::OnOK();
}

// ---- About ----

CAboutDlg::CAboutDlg() : ui::Dialog(DialogOf(id::kAboutDialog)) {}

}  // namespace veltrane::newsadmin
