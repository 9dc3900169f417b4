// The list table's rows of the message processing and scheduling pages:
// Tollivar, MailScan, priority mail, the responders, AutoCC, the Ravelin
// rules, the schedule, the system messages and the priority restrictions.
#include "admin/model/records.h"
#include "admin/pages/grid_page.h"
#include "admin/pages/processing_pages.h"

namespace veltrane::admin {

namespace {

using M = AdminModel;
constexpr CellRule kKey = CellRule::kKey;
constexpr CellRule kField = CellRule::kField;
constexpr CellRule kLast = CellRule::kLast;

// Adds the details flag to what WithRecords does, for pages 33, 53 and 54. T must be the same type
// that the page table names for that page, because the rows' records are copied as T.
template <class T>
GridPageRow WithRecord(GridPageRow r) {
    r = WithRecords<T>(std::move(r));
    r.details = true;
    return r;
}

}  // namespace

std::vector<GridPageRow> ProcessingListRows() {
    std::vector<GridPageRow> t;

    GridPageRow tollivar = WithRecord<TollivarPathOptions>(
        ListRow(33, 1147,
                {Column("Tollivar Scan File", 220, kKey, "scan file path"),
                 NoteColumn(kTollivarNoteWidth)},
                &M::TollivarPathTable));
    // The note column shows why an entry is not read. This page sets no other note hook, so an
    // entry that is read leaves the note without a reason from here.
    tollivar.not_read = TollivarEntryNotRead;
    tollivar.add = AddDialog("Add Tollivar File", "Create &another Tollivar file",
                             {EditField("&NetWare file")}, {0}, DuplicateIn(0), {FieldCell(0)});
    // Makes the record for a newly added row. The entered text is not needed, since the path goes
    // into cell 0, and the new record belongs to the caller through the unique_ptr.
    tollivar.add.record = [](const Entered&) { return std::make_unique<TollivarPathOptions>(); };
    tollivar.make = MakeGridPageAs<CPropPage_Tollivar>;
    t.push_back(tollivar);

    // The password is encoded when written, so any text goes.
    GridPageRow scan = ListRow(37, 1152,
                               {Column("NetWare Directory Path", 220, kKey, "directory path"),
                                Column("Login Name", 90, kField, "login name"),
                                Column("Password", 70, CellRule::kNone, "password").Masked(),
                                ToggleColumn(80, "Priority Mail").NotActedOn()},
                               &M::ScanDirTable);
    // The directory alone is required and alone decides duplicates, matching the "(optional)"
    // labels. Fields and columns run in the same order, so cell n comes from field n, the tick
    // included. The check box passes false explicitly, where the Enabled boxes of other pages
    // leave that argument out.
    scan.add = AddDialog("Add Mailscan Directory", "Create &another mailscan directory",
                         {EditField("&Directory"), EditField("&Login name (optional)"),
                          EditField("&Password (optional)"), CheckField("&Honour Priorities", false)},
                         {0}, DuplicateIn(0), {FieldCell(0), FieldCell(1), FieldCell(2), TickCell(3)});
    t.push_back(scan);

    // This has the shape of the single-text lists of the plain pages but is written out, because
    // SingleList sits in an unnamed namespace of another source file and cannot be called from
    // here.
    GridPageRow priority =
        ListRow(51, 1261,
                {Column("Header Field", 170, kLast, "header field")
                     .Names(common::ServerName::kWholeValue)},
                &M::PriorityHeaderTable);
    priority.add = AddDialog("Add Priority Header", "Create &another priority header",
                             {EditField("&Header field")}, {0}, DuplicateIn(0), {FieldCell(0)});
    t.push_back(priority);

    GridPageRow responders = WithRecord<AutoResponderRecord>(
        ListRow(53, 1269, {ToggleColumn(), Column("Origination E-Mail Address", 265, kKey, "address")},
                &M::AutoResponderTable));
    // The box is field 1 and the tick is column 0, so the cells swap: "desk" with a tick becomes
    // {tick, "desk"}. The duplicate check accordingly compares column 1 with field 0.
    responders.add = AddDialog("Add Auto Responder", "Create &another auto responder",
                               {EditField("E-&mail address"), CheckField("&Enabled")}, {0},
                               DuplicateIn(1, 0), {TickCell(1), FieldCell(0)});
    responders.add.record = [](const Entered&) { return std::make_unique<AutoResponderRecord>(); };
    responders.make = MakeGridPageAs<CPropPage_AutoResponders>;
    t.push_back(responders);

    GridPageRow autocc = WithRecord<AutoCCRecord>(ListRow(
        54, 1271, {Column("Source Recipient", 420, kKey, "source address")}, &M::AutoCCTable));
    autocc.add = AddDialog("Add AutoCC Address", "Create &another AutoCC address",
                           {EditField("E-&mail address")}, {0}, DuplicateIn(0), {FieldCell(0)});
    // The mark on this record runs the opposite way to the changed marks of a Ravelin rule: here 0
    // stands for an entry that differs from what was loaded.
    autocc.add.record = [](const Entered&) {
        auto r = std::make_unique<AutoCCRecord>();
        r->unchanged = 0;  // a new entry: every flag and mark 0
        return r;
    };
    autocc.make = MakeGridPageAs<CPropPage_AutoCC>;
    t.push_back(autocc);

    GridPageRow rules =
        ListRow(58, 1290, {Column("Ravelin Rule", 200, kKey, "rule name"), NoteColumn(230)},
                &M::RavelinRuleTable);
    rules.not_in_force = RavelinRuleNotInForce;
    // The record kind is set by hand because WithRecord would make the page copy its records,
    // while these are taken over from the model. That is also why the details flag needs its own
    // line.
    rules.record = RowRecord::kRavelinRule;
    rules.details = true;
    // The description is asked for in the dialog but has no column, as the cell list below holds
    // only FieldCell(0). Its rule and the name used for it are therefore put on the field itself.
    AddField description = EditField("&Rule description");
    description.rule = kLast;
    description.what = "description";
    rules.add = AddDialog("Add Ravelin Rule", "Create &another ravelin rule",
                          {EditField("&Rule name"), description}, {0}, DuplicateIn(0),
                          {FieldCell(0)});
    // Entered texts are indexed in the order of the dialog's fields, so 0 is the name and 1 the
    // description. Reordering the fields above without changing these indexes would mix them up.
    // The name is kept twice, in the cell and in the record.
    rules.add.record = [](const Entered& e) {
        auto r = std::make_unique<RavelinRuleRecord>();
        r->name = e.text[0];
        r->description = e.text[1];
        // A new rule has nothing stored yet, so all three marks are set and every part of it
        // counts as changed.
        r->changed = r->type_sets_changed = r->description_changed = 1;
        return r;
    };
    // The rule wizard is not offered: its button (a form row) shows, disabled,
    // after the others.
    rules.form_after_grid = true;
    rules.make = MakeGridPageAs<CPropPage_RavelinRules>;
    t.push_back(rules);

    // Neither column is a key and no duplicate check is given here, so this row does not stop one
    // day from standing with several times.
    GridPageRow schedule = ListRow(
        60, 1294, {Column("Day", 100, kField, "day"), Column("Time", 100, kField, "time")},
        &M::ScheduleTable);
    schedule.add.title = "";  // the scheduled-times dialog, not Enter Data
    schedule.make = MakeGridPageAs<CPropPage_Schedule>;
    t.push_back(schedule);

    // A fixed list with one read-only column: rows cannot be removed, and the work happens in the
    // record behind each row. With kShared the page holds the model's own records, not copies.
    GridPageRow messages =
        ListRow(62, 1298, {Column("System Message Description", 410, CellRule::kNone, "").ReadOnly()},
                &M::SystemMessageTable);
    messages.record = RowRecord::kShared;
    messages.remove = false;
    messages.list_mode = false;
    // The details button is supplied by hand under the label "&Edit", using the usual id
    // kIdcDetails. The details flag is not set in this row.
    messages.extra_controls = {
        ui::ControlTemplate{kIdcDetails, ui::ControlKind::PushButton, "&Edit"}};
    messages.make = MakeGridPageAs<CPropPage_SystemMessages>;
    t.push_back(messages);

    GridPageRow byAddress = ListRow(79, 1117,
                                    {Column("E-Mail Address / Domain", 320, kLast, "address")
                                         .Names(common::ServerName::kWholeValue)},
                                    &M::PriorityRestrictAddressTable);
    // The row's single cell is the whole entry, so a domain and an address within it are different
    // texts and may both be listed.
    byAddress.add = AddDialog("Add Priority Restriction Item", "Create &another restriction entry",
                              {EditField("&E-Mail address")}, {0}, DuplicateIn(0), {FieldCell(0)});
    t.push_back(byAddress);

    // Repeats the columns, hooks and dialog fields of the firewall rows, whose helper is private
    // to another source file. To keep address lists behaving alike, a change to one has to be made
    // in the other as well.
    GridPageRow byIP = ListRow(
        80, 1117,
        {Column("IP Address / Network", 110, CellRule::kAddress, "address"),
         Column("Subnet Mask", 110, CellRule::kMask, "subnet mask"), NoteColumn(kAddressNoteWidth)},
        &M::PriorityRestrictIPTable);
    byIP.not_read = AddressEntryNotRead;
    byIP.read_otherwise = AddressEntryReadOtherwise;
    byIP.add = AddDialog("Add Priority Restriction Item", "Create &another restriction entry",
                         {EditField("&IP Address/Network"), EditField("&Subnet (blank for network)")},
                         {0}, DuplicateIn(0), {FieldCell(0), FieldCell(1)});
    t.push_back(byIP);
    return t;
}

}  // namespace veltrane::admin
