// The list table's rows of the message processing and scheduling pages:
// Tollivar, MailScan, priority mail, the responders, AutoCC, the Ravelin
// rules, the schedule, the system messages and the priority restrictions.
#include "admin/model/records.h"
#include "admin/pages/grid_page.h"

namespace veltrane::admin {

namespace {

using M = AdminModel;
constexpr CellRule kNone = CellRule::kNone;

template <class T>
GridPageRow WithRecord(GridPageRow r) {
    r = WithRecords<T>(std::move(r));
    r.details = true;
    return r;
}

}  // namespace

std::vector<GridPageRow> ProcessingListRows() {
    std::vector<GridPageRow> t;
    t.push_back(WithRecord<TollivarPathOptions>(
        ListRow(33, 1147, {Column("Tollivar Scan File", 300, kNone, "")}, &M::TollivarPathTable)));
    t.push_back(ListRow(
        37, 1152,
        {Column("NetWare Directory Path", 220, kNone, ""), Column("Login Name", 90, kNone, ""),
         Column("Password", 70, kNone, "").Masked(), ToggleColumn(80, "Priority Mail")},
        &M::ScanDirTable));
    t.push_back(
        ListRow(51, 1261, {Column("Header Field", 170, kNone, "")}, &M::PriorityHeaderTable));
    t.push_back(WithRecord<AutoResponderRecord>(
        ListRow(53, 1269, {ToggleColumn(), Column("Origination E-Mail Address", 265, kNone, "")},
                &M::AutoResponderTable)));
    t.push_back(WithRecord<AutoCCRecord>(
        ListRow(54, 1271, {Column("Source Recipient", 420, kNone, "")}, &M::AutoCCTable)));
    GridPageRow rules =
        ListRow(58, 1290, {Column("Ravelin Rule", 400, kNone, "")}, &M::RavelinRuleTable);
    rules.record = RowRecord::kRavelinRule;
    t.push_back(rules);
    t.push_back(ListRow(60, 1294, {Column("Day", 100, kNone, ""), Column("Time", 100, kNone, "")},
                        &M::ScheduleTable));
    GridPageRow messages =
        ListRow(62, 1298, {Column("System Message Description", 410, kNone, "").ReadOnly()},
                &M::SystemMessageTable);
    messages.record = RowRecord::kShared;
    messages.remove = false;
    t.push_back(messages);
    t.push_back(ListRow(79, 1117, {Column("E-Mail Address / Domain", 320, kNone, "")},
                        &M::PriorityRestrictAddressTable));
    t.push_back(ListRow(
        80, 1117,
        {Column("IP Address / Network", 160, kNone, ""), Column("Subnet Mask", 160, kNone, "")},
        &M::PriorityRestrictIPTable));
    return t;
}

}  // namespace veltrane::admin
