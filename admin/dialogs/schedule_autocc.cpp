/*
 * Runs two modal dialogs that take their starting values from public fields and put the user's
 * input back there on OK. The scheduling dialog works in list indices rather than times, and two
 * rules decide which of its controls can be used: one follows the ticked days, the other the
 * chosen range type. The AutoCC dialog edits an address list in a grid and tells its caller
 * whether the list really changed. Both fill their controls first and bind the handlers last, and
 * Cancel does not run the code that stores the results.
 */
#include "admin/dialogs/schedule_autocc.h"

#include <cstdio>
#include <utility>

#include "admin/dialogs/list_grid.h"
#include "admin/grid/grid_window.h"
#include "platform/ui/controls.h"

namespace veltrane::admin {

using ui::ControlKind;

namespace {
// Shortens the template code below. The group is the id of the group box a control belongs to, and
// 0 means none.
ui::ControlTemplate C(int id, ControlKind kind, std::string text, unsigned style = 0, int group = 0) {
    ui::ControlTemplate c{id, kind, std::move(text), style};
    c.group = group;
    return c;
}

// Ids for group boxes that nothing but the templates refers to. The box around the times has its
// id in the header with the others, because WeekdayRule enables and disables it.
constexpr int kDaysGroupId = 2201;
constexpr int kSettingsGroupId = 2202;
constexpr int kListGroupId = 2203;
constexpr int kMailGroupId = 2204;

// Starts in the state for no day and no range type: the times are disabled, and what only a range
// needs is hidden as well. RangeRule and WeekdayRule open it up from there.
ui::DialogTemplate ScheduleTemplate() {
    using namespace schedule;
    ui::DialogTemplate t;
    t.id = 226;
    t.caption = "Add Scheduled Times";
    t.controls.push_back(C(kDaysGroupId, ControlKind::GroupBox, "Scheduled Days"));
    const char* names[] = {"&Monday", "&Tuesday", "&Wednesday", "T&hursday",
                           "&Friday", "&Saturday", "S&unday"};
    // The day boxes use seven ids in a row from kMondayId, and the names must stay in the order of
    // the days array, since the code reaches a day by its offset alone.
    for (int i = 0; i < 7; ++i)
        t.controls.push_back(C(kMondayId + i, ControlKind::CheckBox, names[i], 0, kDaysGroupId));
    const unsigned off = ui::cs::kDisabled;
    const unsigned hidden = ui::cs::kDisabled | ui::cs::kHidden;
    t.controls.push_back(C(kTimesGroupId, ControlKind::GroupBox, "Scheduled Times", off));
    t.controls.push_back(C(kRangeLabelId, ControlKind::Static, "&Range type", off, kTimesGroupId));
    t.controls.push_back(C(kRangeId, ControlKind::ComboBox, "", off, kTimesGroupId));
    t.controls.push_back(C(kHourLabelId, ControlKind::Static, "&Hour of day", off, kTimesGroupId));
    t.controls.push_back(C(kHourId, ControlKind::ComboBox, "", off, kTimesGroupId));
    t.controls.push_back(C(kMinuteLabelId, ControlKind::Static, "Mi&nute", off, kTimesGroupId));
    t.controls.push_back(C(kMinuteId, ControlKind::ComboBox, "", off, kTimesGroupId));
    t.controls.push_back(C(kFinishHourLabelId, ControlKind::Static, "F&inish hour", hidden, kTimesGroupId));
    t.controls.push_back(C(kFinishHourId, ControlKind::ComboBox, "", hidden, kTimesGroupId));
    t.controls.push_back(C(kFinishMinuteLabelId, ControlKind::Static, "Minut&e", hidden, kTimesGroupId));
    t.controls.push_back(C(kFinishMinuteId, ControlKind::ComboBox, "", hidden, kTimesGroupId));
    t.controls.push_back(C(kEveryLabelId, ControlKind::Static, "E&very", hidden, kTimesGroupId));
    t.controls.push_back(C(kIntervalId, ControlKind::ComboBox, "", hidden, kTimesGroupId));
    auto unit = C(kMinutesLabelId, ControlKind::Static, "minutes", hidden, kTimesGroupId);
    unit.hint.unit = true;
    t.controls.push_back(unit);
    t.controls.push_back(C(kAnotherId, ControlKind::CheckBox, "Add &another scheduled time"));
    t.controls.push_back(C(ui::kIdOk, ControlKind::DefPushButton, "&OK"));
    t.controls.push_back(C(ui::kIdCancel, ControlKind::PushButton, "&Cancel"));
    return t;
}

// Pads both parts to two digits, so 9 and 5 give "09:05". The buffer has room for five characters
// and the closing NUL.
std::string Clock(int h, int m) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d:%02d", h, m);
    return text;
}
}  // namespace

CAddScheduledTimesDlg::CAddScheduledTimesDlg() : Dialog(ScheduleTemplate()) {}

// The lists and check boxes must be filled before the two rules run, because the rules read the
// controls and not the fields.
bool CAddScheduledTimesDlg::OnInitDialog() {
    using namespace schedule;
    auto fill = [this](int id, const std::vector<std::string>& items, int sel) {
        auto* list = GetDlgItemAs<ui::ComboBox>(id);
        for (const auto& s : items) list->AddString(s);
        // An index of -1, the default of these fields, leaves the list without a selection.
        list->SetCurSel(sel);
    };
    std::vector<std::string> hours, minutes, intervals;
    // The position in each list carries the value: hour index 9 is "09:00", minute index 3 is
    // "00:15", and interval index 2 is 30 * 3 = 90 minutes. Changing the order or the steps
    // changes the meaning of the indices OnOK hands back.
    for (int h = 0; h < 24; ++h) hours.push_back(Clock(h, 0));
    for (int m = 0; m < 12; ++m) minutes.push_back(Clock(0, 5 * m));
    for (int i = 1; i <= 8; ++i) intervals.push_back(std::to_string(30 * i));
    fill(kRangeId, {"Add range of times", "Add specific time"}, rangeType);
    fill(kHourId, hours, hour);
    fill(kMinuteId, minutes, minute);
    fill(kFinishHourId, hours, finishHour);
    fill(kFinishMinuteId, minutes, finishMinute);
    fill(kIntervalId, intervals, interval);
    for (int i = 0; i < 7; ++i) CheckDlgButton(kMondayId + i, days[static_cast<size_t>(i)]);
    CheckDlgButton(kAnotherId, addAnother);
    // WeekdayRule has to come second: RangeRule enables the time fields without looking at the
    // days, and WeekdayRule disables them again when no day is ticked.
    RangeRule();
    WeekdayRule();
    BindNotify(kRangeId, ui::nc::kSelChange, [this](ui::Notification&) { RangeRule(); });
    for (int i = 0; i < 7; ++i)
        BindNotify(kMondayId + i, ui::nc::kClicked, [this](ui::Notification&) { WeekdayRule(); });
    return true;
}

// Applies the chosen range type. With none chosen it leaves everything as it is, so the time
// fields stay disabled until the user picks one.
void CAddScheduledTimesDlg::RangeRule() {
    using namespace schedule;
    int range = GetDlgItemAs<ui::ComboBox>(kRangeId)->GetCurSel();
    if (range < 0) return;
    for (int id : {kHourLabelId, kMinuteLabelId, kHourId, kMinuteId}) GetDlgItem(id)->EnableWindow(true);
    // Finish time and interval have a meaning only for a range, which is index 0. They are hidden
    // for a single time but keep their selections, so switching back brings them up again.
    auto show = range == 0 ? ui::ShowCommand::Show : ui::ShowCommand::Hide;
    for (int id : {kFinishHourLabelId, kEveryLabelId, kFinishMinuteLabelId, kMinutesLabelId,
                   kFinishHourId, kFinishMinuteId, kIntervalId})
        GetDlgItem(id)->ShowWindow(show);
    if (range == 0)
        for (int id : {kFinishHourId, kFinishMinuteId, kIntervalId}) GetDlgItem(id)->EnableWindow(true);
    // The same hour list serves both types: the start of a range or the one time itself.
    SetDlgItemText(kHourLabelId, range == 0 ? "Start &hour" : "&Hour of day");
}

// Applies the ticked days. Without a day everything about times is disabled; with a day the range
// type can be chosen, and the time fields follow only once a type is set. Visibility is left to
// RangeRule.
void CAddScheduledTimesDlg::WeekdayRule() {
    using namespace schedule;
    bool any = false;
    for (int i = 0; i < 7; ++i) any = any || IsDlgButtonChecked(kMondayId + i) == 1;
    bool ranged = GetDlgItemAs<ui::ComboBox>(kRangeId)->GetCurSel() >= 0;
    for (int id : {kTimesGroupId, kRangeLabelId, kFinishHourLabelId, kEveryLabelId,
                   kFinishMinuteLabelId, kMinutesLabelId, kRangeId})
        GetDlgItem(id)->EnableWindow(any);
    // Disabling is unconditional, enabling needs a range type. Ticking Monday with no type chosen
    // gives any true and ranged false, so these fields are skipped and stay disabled until
    // RangeRule enables them.
    for (int id : {kHourLabelId, kMinuteLabelId, kHourId, kMinuteId, kFinishHourId, kIntervalId,
                   kFinishMinuteId})
        if (!any || ranged) GetDlgItem(id)->EnableWindow(any);
}

// Stores the selected indices, not hours or minutes, and -1 for a list without a selection.
// Nothing is checked here, so the caller has to expect -1 and do the conversion.
void CAddScheduledTimesDlg::OnOK() {
    using namespace schedule;
    addAnother = IsDlgButtonChecked(kAnotherId);
    for (int i = 0; i < 7; ++i) days[static_cast<size_t>(i)] = IsDlgButtonChecked(kMondayId + i);
    auto sel = [this](int id) { return GetDlgItemAs<ui::ComboBox>(id)->GetCurSel(); };
    rangeType = sel(kRangeId);
    interval = sel(kIntervalId);
    finishHour = sel(kFinishHourId);
    finishMinute = sel(kFinishMinuteId);
    hour = sel(kHourId);
    minute = sel(kMinuteId);
    EndDialog(ui::kIdOk);
}

namespace {
// The grid is only a placeholder of kind Custom here; OnInitDialog connects it to the grid member.
ui::DialogTemplate AutoCCTemplate() {
    using namespace autocc;
    ui::DialogTemplate t;
    t.id = 229;
    t.caption = "Edit AutoCC Address";
    t.controls.push_back(C(kListGroupId, ControlKind::GroupBox, "Cc: Address List"));
    auto grid = C(kGridId, ControlKind::Custom, "CCList", ui::cs::kBorder, kListGroupId);
    grid.hint.size = {180, 110};
    t.controls.push_back(grid);
    t.controls.push_back(C(kAddId, ControlKind::PushButton, "&Add", 0, kListGroupId));
    t.controls.push_back(C(kRemoveId, ControlKind::PushButton, "&Remove", 0, kListGroupId));
    // Members the server adds or takes out from SUBSCRBE.DAT, which the
    // console leaves to the server: shown, never edited.
    t.controls.push_back(C(kMailGroupId, ControlKind::GroupBox, "Members Changed by Mail (SUBSCRBE.DAT)"));
    auto mail = C(kMailMembersId, ControlKind::ListView, "",
                  ui::cs::kBorder | ui::cs::kSingleSel | ui::cs::kShowSelAlways, kMailGroupId);
    mail.hint.size = {180, 50};
    t.controls.push_back(mail);
    t.controls.push_back(C(kSettingsGroupId, ControlKind::GroupBox, "Settings"));
    t.controls.push_back(C(kMailingListId, ControlKind::CheckBox, "&Mailling list", 0, kSettingsGroupId));
    t.controls.push_back(C(kLocalId, ControlKind::CheckBox, "Ena&ble for local mail", 0, kSettingsGroupId));
    t.controls.push_back(C(kDownloadedId, ControlKind::CheckBox, "Enable for &downloaded mail", 0, kSettingsGroupId));
    t.controls.push_back(C(kSmtpExternalId, ControlKind::CheckBox,
                           "Enable for &SMTP mail from external domains", 0, kSettingsGroupId));
    t.controls.push_back(C(kPopActivatesId, ControlKind::CheckBox,
                           "&POP downloaded mail activates external addresses", 0, kSettingsGroupId));
    t.controls.push_back(C(ui::kIdOk, ControlKind::DefPushButton, "&OK"));
    t.controls.push_back(C(ui::kIdCancel, ControlKind::PushButton, "&Cancel"));
    return t;
}
}  // namespace

CEditAutoCCAddressDlg::CEditAutoCCAddressDlg() : Dialog(AutoCCTemplate()) {}

bool CEditAutoCCAddressDlg::OnInitDialog() {
    using namespace autocc;
    CheckDlgButton(kMailingListId, mailingList);
    CheckDlgButton(kLocalId, localMail);
    CheckDlgButton(kDownloadedId, downloadedMail);
    CheckDlgButton(kSmtpExternalId, smtpFromExternal);
    CheckDlgButton(kPopActivatesId, popActivatesExternal);
    // The grid member must be connected to its control before it is given its column and rows.
    DDX_GridControl(*this, kGridId, grid);
    listReplaced = 0;
    ShapeListGrid(grid, "AutoCC Address", 270, addresses);
    // The count at opening is what OnOK passes to ListDiffers along with the original addresses.
    initialCount = static_cast<int>(addresses.size());
    auto* mail = GetDlgItemAs<ui::ListView>(kMailMembersId);
    mail->InsertColumn(0, "Member", 185);
    mail->InsertColumn(1, "By mail", 110);
    // The pairs hold pointers, so the member lists are not copied. Added members come first, then
    // removed ones, and an empty list adds no rows.
    for (const auto& [members, how] : {std::pair{&mailAdded, kAddedByMail},
                                       std::pair{&mailRemoved, kRemovedByMail}}) {
        for (const std::string& member : *members) {
            int item = mail->InsertItem(-1, member);
            mail->SetItemText(item, 1, how);
        }
    }
    BindNotify(kAddId, ui::nc::kClicked, [this](ui::Notification&) {
        AddListRows(this, grid,
                    SingleFieldSetup("Add AutoCC Address", "Create &another AutoCC address",
                                     "&E-mail address",
                                     LineRule(FieldRule::kItem, "AutoCC", "copy-to address")));
    });
    BindNotify(kRemoveId, ui::nc::kClicked, [this](ui::Notification&) { grid.DeleteSelectedRows(); });
    return true;
}

// The list goes back only if it differs, while the options are stored on every OK. The members
// changed by mail are not read back.
void CEditAutoCCAddressDlg::OnOK() {
    using namespace autocc;
    finalCount = 0;
    listReplaced = grid.GetModified() ? 1 : 0;
    if (listReplaced) {
        std::vector<std::string> rows = ListRows(grid);
        // The modified flag alone is not enough: a row added and then removed again can leave the
        // list as it was. When no difference is found, listReplaced is cleared and addresses stays
        // untouched.
        if (ListDiffers(grid, addresses, initialCount)) {
            addresses = rows;
            // Set only when the list is replaced. A list emptied by the user also gives 0, so
            // listReplaced and not this count tells whether there is something to take over.
            finalCount = static_cast<int>(rows.size());
        } else {
            listReplaced = 0;
        }
    }
    mailingList = IsDlgButtonChecked(kMailingListId);
    localMail = IsDlgButtonChecked(kLocalId);
    downloadedMail = IsDlgButtonChecked(kDownloadedId);
    smtpFromExternal = IsDlgButtonChecked(kSmtpExternalId);
    popActivatesExternal = IsDlgButtonChecked(kPopActivatesId);
    EndDialog(ui::kIdOk);
}

}  // namespace veltrane::admin
