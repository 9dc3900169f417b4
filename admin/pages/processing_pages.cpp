// The message processing and scheduling pages with behaviour of their own.
#include "admin/pages/processing_pages.h"

#include <algorithm>
#include <cstdio>

#include "admin/dialogs/auto_responder_dialog.h"
#include "admin/dialogs/domain_collector_dialogs.h"
#include "admin/dialogs/ravelin_dialogs.h"
#include "admin/dialogs/schedule_autocc.h"
#include "admin/dialogs/system_message_dialogs.h"
#include "admin/model/setting_recorders.h"
#include "admin/pages/details_walk.h"
#include "platform/sys/ascii.h"

namespace veltrane::admin {

namespace {

// An edited row: the console and the grid are marked changed.
void MarkEdited(AdminModel& model, CVersaGridCtrl& grid) {
    MarkModified(model);
    grid.SetModified(true);
}

}  // namespace

// Gives -1 when nothing is selected, so callers must test for a negative row before they ask for
// its record.
int LowestSelectedRow(const CVersaGridCtrl& grid) {
    std::vector<int> rows = SelectedRowsFromLast(grid);
    return rows.empty() ? -1 : rows.front();
}

// ---- 33 Tollivar ----

void CPropPage_Tollivar::OnDetails() {
    CVersaGridCtrl& grid = *Grid();
    // One folder at a time: exactly one selected row, however many columns
    // (the path and its note) a row click selects.
    std::vector<int> rows = SelectedRowsFromLast(grid);
    if (rows.size() != 1) return;
    int row = rows.front();
    auto* record = row < 0 ? nullptr : RecordAs<TollivarPathOptions>(row);
    if (!record) return;
    CTollivarPathDlg dlg;
    // The record interleaves the two sets: pair i has its default at 2 * i and its override at 2 *
    // i + 1, so pair 1 sits in values[2] and values[3]. The loop after the dialog packs them back
    // the same way.
    for (std::size_t i = 0; i < 4; ++i) {
        dlg.defaults[i] = record->values[2 * i];
        dlg.overrides[i] = record->values[2 * i + 1];
    }
    if (dlg.DoModal(this) != ui::kIdOk) return;
    std::array<std::int32_t, 8> values{};
    for (std::size_t i = 0; i < 4; ++i) {
        values[2 * i] = dlg.defaults[i];
        values[2 * i + 1] = dlg.overrides[i];
    }
    // Confirmed options make a folder without them one the server reads.
    if (values == record->values && record->has_options) return;
    record->values = values;
    record->has_options = true;
    MarkEdited(model_, grid);
    RefreshNotes();
}

// ---- 54 AutoCC ----

std::vector<std::string> CPropPage_AutoCC::MailingLists() const {
    // Names come from the first column, in grid order, for rows whose record has mailing_list set.
    // A row without a record is passed over. The auto responder dialog takes its list names from
    // here.
    std::vector<std::string> names;
    const CVersaGridCtrl& grid = *Grid();
    for (int r = grid.GetFixedRowCount(); r < grid.GetRowCount(); ++r)
        if (auto* record = RecordAs<AutoCCRecord>(r); record && record->mailing_list)
            names.push_back(grid.GetItemText(r, 0));
    return names;
}

void CPropPage_AutoCC::OnDetails() {
    CVersaGridCtrl& grid = *Grid();
    int row = LowestSelectedRow(grid);
    auto* record = row < 0 ? nullptr : RecordAs<AutoCCRecord>(row);
    if (!record) return;
    CEditAutoCCAddressDlg dlg;
    // The dialog's fields are paired with OptionFlags() by position alone, so both orders must be
    // changed together or options would land in each other's place.
    std::array<int*, 5> shown = {&dlg.mailingList, &dlg.localMail, &dlg.downloadedMail,
                                 &dlg.smtpFromExternal, &dlg.popActivatesExternal};
    std::array<std::int32_t*, 5> flags = record->OptionFlags();
    for (std::size_t i = 0; i < flags.size(); ++i) *shown[i] = *flags[i];
    dlg.addresses = record->targets;
    dlg.mailAdded = record->mail_added;
    dlg.mailRemoved = record->mail_removed;
    if (dlg.DoModal(this) != ui::kIdOk) return;
    // A replaced target list counts as one change, as does each differing flag. Confirming the
    // dialog with nothing altered therefore leaves the record and the console unmarked.
    int changes = dlg.listReplaced ? 1 : 0;
    for (std::size_t i = 0; i < flags.size(); ++i) changes += *flags[i] != *shown[i];
    if (changes == 0) return;
    for (std::size_t i = 0; i < flags.size(); ++i) *flags[i] = *shown[i];
    // The targets, their count and the edited mark are set together; a change of flags alone
    // leaves all three as they were.
    if (dlg.listReplaced) {
        record->targets = dlg.addresses;
        record->target_count = dlg.finalCount;
        record->list_edited = 1;
    }
    record->unchanged = 0;
    MarkEdited(model_, grid);
}

// ---- 53 Auto Responders ----

void CPropPage_AutoResponders::OnDetails() {
    CVersaGridCtrl& grid = *Grid();
    int row = LowestSelectedRow(grid);
    auto* record = row < 0 ? nullptr : RecordAs<AutoResponderRecord>(row);
    if (!record) return;
    // Attachments and security items are handed over through the constructor, while the other
    // fields are copied in below and copied back after OK.
    CEditAutoResponderDlg dlg(model_.BaseDirectory, record->attachments, record->security_items);
    if (auto* autocc = OtherPage<CPropPage_AutoCC>(kAutoCCPage)) dlg.listNames = autocc->MailingLists();
    dlg.retain = record->retain_address;
    dlg.subject = record->subject;
    dlg.replyAddress = record->reply_address;
    dlg.messageFile = record->message_file;
    // The present lists go in through the two "current" members, but the choice is read back from
    // dlg.subscribe and dlg.unsubscribe.
    dlg.currentSubscribe = record->subscribe_to;
    dlg.currentUnsubscribe = record->unsubscribe_from;
    if (dlg.DoModal(this) != ui::kIdOk) return;
    // Brought down to 0 or 1 before comparing, so that any nonzero dialog value equals a stored 1
    // and isn't taken for a change.
    int retain = dlg.retain != 0 ? 1 : 0;
    int changes = (retain != record->retain_address) + (dlg.subject != record->subject) +
                  (dlg.replyAddress != record->reply_address) +
                  (dlg.messageFile != record->message_file) +
                  (dlg.subscribe != record->subscribe_to) +
                  (dlg.unsubscribe != record->unsubscribe_from) + dlg.attachmentsChanged +
                  dlg.securityChanged;
    if (changes == 0) return;
    record->retain_address = static_cast<std::uint8_t>(retain);
    record->subject = dlg.subject;
    record->reply_address = dlg.replyAddress;
    record->message_file = dlg.messageFile;
    record->subscribe_to = dlg.subscribe;
    record->unsubscribe_from = dlg.unsubscribe;
    // For the two lists, just the edited mark and the new count are stored here, and each list is
    // marked apart from the other.
    if (dlg.attachmentsChanged) {
        record->attachment_list_edited = 1;
        record->attachment_count = dlg.attachmentCount;
    }
    if (dlg.securityChanged) {
        record->security_list_edited = 1;
        record->security_count = dlg.securityCount;
    }
    record->unchanged = 0;
    MarkEdited(model_, grid);
}

// ---- 58 Ravelin Rules ----

std::vector<std::string> CPropPage_RavelinRules::RuleNames() const {
    std::vector<std::string> names;
    const CVersaGridCtrl& grid = *Grid();
    for (int r = grid.GetFixedRowCount(); r < grid.GetRowCount(); ++r)
        names.push_back(grid.GetItemText(r, 0));
    return names;
}

// A negative row means the base page added nothing, so the portals hear of nothing. The name is
// read back from the grid, so the portals offer it just as the rule list shows it.
int CPropPage_RavelinRules::AddEntry(const Entered& entry) {
    int row = GridPage::AddEntry(entry);
    if (row < 0) return row;
    if (auto* portals = OtherPage<CPropPage_RavelinPortals>(kRavelinPortalsPage))
        portals->AddRuleName(Grid()->GetItemText(row, 0));
    return row;
}

// The selected names are collected before the base page removes the rows, as they can't be read
// from the grid afterwards. The portals are told last, once it is known which names are left.
void CPropPage_RavelinRules::OnRemove() {
    CVersaGridCtrl& grid = *Grid();
    std::vector<std::string> removed;
    for (int r = grid.GetFixedRowCount(); r < grid.GetRowCount(); ++r)
        if (grid.GetItemState(r, 0) & gvis::kSelected) removed.push_back(grid.GetItemText(r, 0));
    GridPage::OnRemove();
    auto* portals = OtherPage<CPropPage_RavelinPortals>(kRavelinPortalsPage);
    if (!portals) return;
    // Read after the removal, so a name counts as gone only when no remaining row bears it. If
    // "Scan" is removed while "SCAN" stays, a portal set to that name keeps it.
    const std::vector<std::string> kept = RuleNames();
    for (const std::string& name : removed) {
        // The server finds a rule by its name without regard to case.
        if (std::none_of(kept.begin(), kept.end(),
                         [&](const std::string& k) { return sys::EqualsNoCase(k, name); }))
            portals->RuleRemoved(name);
    }
}

void CPropPage_RavelinRules::OnDetails() {
    CVersaGridCtrl& grid = *Grid();
    int row = LowestSelectedRow(grid);
    auto* record = row < 0 ? nullptr : RecordAs<RavelinRuleRecord>(row);
    if (!record) return;
    // The dialog is given the record and the grid themselves, so nothing is copied back here;
    // after OK with a change, only the marks are set.
    CEditRavelinRuleDlg dlg(*record, &grid);
    dlg.description = record->description;
    dlg.baseDirectory = model_.BaseDirectory;
    if (dlg.DoModal(this) == ui::kIdOk && dlg.changed) MarkEdited(model_, grid);
}

// ---- 59 Ravelin Portals ----

CPropPage_RavelinPortals::CPropPage_RavelinPortals(AdminModel& model, FormPageHost host)
    : FormPage(kRavelinPortalsPage, model, std::move(host)) {}

// Puts the new name into the portals' lists at once, without waiting for the page to be shown
// again. Combos that can't be found are skipped.
void CPropPage_RavelinPortals::AddRuleName(const std::string& name) {
    for (int id : kPortalComboIds)
        if (auto* combo = GetDlgItemAs<ui::ComboBox>(id)) combo->AddString(name);
}

// The portal is cleared: kept, the removed rule's name would find no rule for
// every message of that portal, and a later rule of that name would silently
// take it over.
void CPropPage_RavelinPortals::RuleRemoved(const std::string& name) {
    // Goes by the text stored in the model, not by what the combos show, and covers every portal
    // that names the rule, since several may share one.
    for (const FormRow* row : rows_) {
        if (row->kind != FormKind::kTextCombo || !sys::EqualsNoCase(row->text.get(model_), name))
            continue;
        RecordText(*row, "");
        FillRow(*row);
    }
}

// Rebuilds the lists, which loses their selections, so the caller must supply the texts to select
// again, in the order of kPortalComboIds. The empty entry lets a portal have no rule. If the rules
// page can't be reached, it is the only entry.
void CPropPage_RavelinPortals::Fill(const std::array<std::string, 3>& chosen) {
    std::vector<std::string> names;
    if (auto* rules = OtherPage<CPropPage_RavelinRules>(kRavelinRulesPage)) names = rules->RuleNames();
    for (std::size_t i = 0; i < kPortalComboIds.size(); ++i) {
        auto* combo = GetDlgItemAs<ui::ComboBox>(kPortalComboIds[i]);
        if (!combo) continue;
        combo->ResetContent();
        combo->AddString("");
        for (const std::string& name : names) combo->AddString(name);
        SelectText(*combo, chosen[i]);
    }
}

bool CPropPage_RavelinPortals::OnInitDialog() {
    FormPage::OnInitDialog();
    // The order local, remote, external has to match kPortalComboIds, because Fill pairs them by
    // position.
    Fill({model_.RavelinPortalFromSMTPLocalRule.str(), model_.RavelinPortalFromSMTPRemoteRule.str(),
          model_.RavelinPortalFromSMTPExternalRule.str()});
    return true;
}

bool CPropPage_RavelinPortals::OnSetActive() {
    if (!host_.appInitialised()) return true;
    // The selections are kept as text because positions shift when rules come and go: a rule at
    // index 2 moves to 1 when the one before it is removed. A combo with no selection leaves its
    // text empty.
    std::array<std::string, 3> chosen;
    for (std::size_t i = 0; i < kPortalComboIds.size(); ++i)
        if (auto* combo = GetDlgItemAs<ui::ComboBox>(kPortalComboIds[i]))
            if (int sel = combo->GetCurSel(); sel >= 0) chosen[i] = combo->GetLBText(sel);
    Fill(chosen);
    return FormPage::OnSetActive();
}

// ---- 60 Schedule ----

std::vector<std::pair<std::string, std::string>> ExpandScheduledTimes(const ScheduledTimes& times) {
    static const char* const kDays[7] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                         "Friday", "Saturday", "Sunday"};
    std::vector<std::pair<std::string, std::string>> out;
    // A negative hour or minute means no start was chosen, and no times result.
    if (times.hour < 0 || times.minute < 0) return out;
    // The minute is a count of five-minute steps: hour 8 with minute 3 gives 495, which is 08:15.
    const int start = times.hour * 60 + 5 * times.minute;
    std::vector<int> minutes;
    // Type 1 is a single time and type 0 a range; any other type, or a range with a negative
    // finish or interval, gives no times.
    if (times.rangeType == 1) {
        minutes.push_back(start);
    } else if (times.rangeType == 0 && times.finishHour >= 0 && times.finishMinute >= 0 &&
               times.interval >= 0) {
        const int finish = times.finishHour * 60 + 5 * times.finishMinute;
        // Interval 0 is 30 minutes and 3 is 120. The test for a negative interval above keeps the
        // step at 30 or more, so the loop below ends.
        const int step = 30 * (times.interval + 1);
        // The finish itself is included: 08:00 to 12:00 by 120 minutes gives 08:00, 10:00 and
        // 12:00. A finish before the start gives none, as a range doesn't run past midnight.
        for (int t = start; t <= finish; t += step) minutes.push_back(t);
    }
    for (std::size_t d = 0; d < times.days.size(); ++d) {
        if (!times.days[d]) continue;
        for (int t : minutes) {
            char clock[16];
            // Zero-padded to a fixed form, as AddTime finds duplicates by comparing this text
            // exactly.
            std::snprintf(clock, sizeof clock, "%02d:%02d", t / 60, t % 60);
            out.emplace_back(kDays[d], clock);
        }
    }
    return out;
}

int CPropPage_Schedule::AddTime(const std::string& day, const std::string& time) {
    CVersaGridCtrl& grid = *Grid();
    // FindRow returns a grid row but takes its start counted from the first data row. With one
    // fixed row, a hit in row 4 makes the next start 4, which is row 5. The walk passes all rows
    // of the day; if one has the same time, nothing is added and the result is -1.
    for (int r = grid.FindRow(day, 0, 0); r >= 0;
         r = grid.FindRow(day, 0, r + 1 - grid.GetFixedRowCount()))
        if (grid.GetItemText(r, 1) == time) return -1;
    return AppendRow({day, time}, nullptr);
}

void CPropPage_Schedule::OnAdd() {
    // One dialog for the whole loop: its choices stay from one showing to
    // the next.
    CAddScheduledTimesDlg dlg;
    dlg.minute = 0;
    dlg.finishMinute = 0;
    dlg.interval = 3;  // 120 minutes
    do {
        // Cancelling ends the loop but keeps the times added by earlier showings.
        if (dlg.DoModal(this) != ui::kIdOk) break;
        ScheduledTimes times;
        times.days = dlg.days;
        times.rangeType = dlg.rangeType;
        times.hour = dlg.hour;
        times.minute = dlg.minute;
        times.finishHour = dlg.finishHour;
        times.finishMinute = dlg.finishMinute;
        times.interval = dlg.interval;
        // The result of AddTime is ignored, so times already in the grid are passed over silently
        // and the rest still go in.
        for (const auto& [day, time] : ExpandScheduledTimes(times)) AddTime(day, time);
    } while (dlg.addAnother == 1);
}

// ---- 62 System Messages ----

bool CPropPage_SystemMessages::OnInitDialog() {
    GridPage::OnInitDialog();
    BindNotify(kIdcDetails, ui::nc::kClicked, [this](ui::Notification&) { OnEdit(); });
    return true;
}

void CPropPage_SystemMessages::OnEdit() {
    CVersaGridCtrl& grid = *Grid();
    std::vector<int> rows = SelectedRowsFromLast(grid);
    if (rows.size() != 1) return;
    auto* entry = RecordAs<SystemMessageEntry>(rows.front());
    if (!entry) return;
    // Stays 0 when the dialog is cancelled or the entry's kind has no dialog, and then nothing is
    // marked as changed.
    int changed = 0;
    // The kind picks the dialog: full messages have their own, while subjects, greetings and
    // window titles share the text one. Both work on the entry they are given.
    if (entry->kind == kSystemMessage) {
        CEditSysMsgDlg dlg(*entry);
        if (dlg.DoModal(this) == ui::kIdOk) changed = dlg.changed;
    } else if (entry->kind == kSystemSubjectText || entry->kind == kSystemGreeting ||
               entry->kind == kSystemWindowTitle) {
        CEditSysMsgTextDlg dlg(*entry);
        if (dlg.DoModal(this) == ui::kIdOk) changed = dlg.changed;
    }
    if (changed) MarkEdited(model_, grid);
}

}  // namespace veltrane::admin
