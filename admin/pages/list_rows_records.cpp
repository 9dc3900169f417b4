// The list table's rows of the record pages: hosted and remote domains, user
// accounts, the remote console's access list and the POP collectors. Each
// row carries a record the page copies from the model.
#include "admin/model/records.h"
#include "admin/pages/grid_page.h"
#include "admin/pages/record_pages.h"

namespace veltrane::admin {

namespace {

using M = AdminModel;
constexpr CellRule kKey = CellRule::kKey;
constexpr CellRule kField = CellRule::kField;

// Every row of this file goes through here, so each page gets records of type T and the details
// flag. T has to agree with the type given to WithRecord for the same page in the page table, and
// with what the model list really holds.
template <class T>
GridPageRow RecordRow(int index, int grid, std::vector<ListColumn> columns,
                      std::unique_ptr<StringTable> M::*list) {
    GridPageRow r = WithRecords<T>(ListRow(index, grid, std::move(columns), list));
    r.details = true;
    return r;
}

}  // namespace

std::vector<GridPageRow> RecordListRows() {
    std::vector<GridPageRow> t;

    GridPageRow local = RecordRow<HostedDomainRecord>(
        1, 1113,
        {ToggleColumn(),
         Column("Domain Name", 200, kKey, "domain name").Names(common::ServerName::kDomain),
         NoteColumn(kNameNoteWidth)},
        &M::HostedDomainTable);
    // The two hooks answer different questions about a domain row, whether its name is taken in
    // another way and whether the entry is in force. Both report through the note column, so its
    // width has to suit either text.
    local.read_otherwise = DomainNameNote;
    local.not_in_force = DomainNotInForce;
    // Field 0 is the domain and field 1 the box, while the grid has the tick first. "alpha" with a
    // tick becomes {tick, "alpha"}, and the duplicate check compares column 1 with field 0.
    local.add = AddDialog("Add Hosted Domain", "Create &another domain",
                          {EditField("&Domain"), CheckField("&Enabled")}, {0}, DuplicateIn(1, 0),
                          {TickCell(1), FieldCell(0)});
    // A new domain starts with a default record; what was typed lives in the cells.
    local.add.record = [](const Entered&) { return std::make_unique<HostedDomainRecord>(); };
    local.make = MakeGridPageAs<CPropPage_LocalDomains>;
    t.push_back(local);

    GridPageRow remote = RecordRow<RemoteDomainRecord>(
        2, 1113,
        {ToggleColumn(),
         Column("Domain Name", 120, kKey, "domain name").Names(common::ServerName::kDomain),
         Column("Remote Host", 120, kField, "remote host"), NoteColumn(kNameNoteWidth)},
        &M::RemoteDomainTable);
    remote.read_otherwise = DomainNameNote;
    remote.not_in_force = DomainNotInForce;
    // Adding the destination host moves the box to field 2, hence TickCell(2). Domain and host are
    // both required, but only the domain must be unique, so many domains may share one host.
    remote.add =
        AddDialog("Add Remote Domain", "Create &another domain",
                  {EditField("&Domain"), EditField("&Destination host"), CheckField("&Enabled")},
                  {0, 1}, DuplicateIn(1, 0), {TickCell(2), FieldCell(0), FieldCell(1)});
    remote.add.record = [](const Entered&) { return std::make_unique<RemoteDomainRecord>(); };
    remote.make = MakeGridPageAs<CPropPage_RemoteDomains>;
    t.push_back(remote);

    GridPageRow accounts = RecordRow<UserAccountRecord>(
        27, 1127,
        {ToggleColumn().NotActedOn(), 
         Column("Account Name", 110, kKey, "account name").Names(common::ServerName::kAccount),
         Column("Full Name", 135, kField, "full name"), NoteColumn(kNameNoteWidth)},
        &M::UserAccountTable);
    accounts.read_otherwise = UserAccountNote;
    // The full name may stay blank, as only field 0 is in the required set, and two accounts may
    // have the same one. The login name is compared with column 1.
    accounts.add =
        AddDialog("Add User Account", "Create &another account",
                  {EditField("Mail login name"), EditField("Full name"),
                   CheckField("&Enabled")},
                  {0}, DuplicateIn(1, 0), {TickCell(2), FieldCell(0), FieldCell(1)});
    // The new account's mail directory starts out equal to the login name: entering "desk" gives
    // the directory "desk". The three flags are switched on here explicitly, and all other fields
    // keep the defaults of UserAccountRecord.
    accounts.add.record = [](const Entered& e) {
        auto r = std::make_unique<UserAccountRecord>();
        r->mail_store_directory = e.text[0];
        r->remote_user_update = 1;
        r->net_notify = 1;
        r->keep_copy = 1;
        return r;
    };
    // The tick before each account writes its Enabled field, which the
    // server reads and acts on nowhere: a disabled account logs on and
    // receives mail.
    accounts.grid_hint = kAccountEnabledHint;
    accounts.make = MakeGridPageAs<CPropPage_UserAccounts>;
    t.push_back(accounts);

    GridPageRow kavrin = RecordRow<KavrinAccessRecord>(
        32, 1145,
        // The description gives up room to the note, whose longest reason
        // ("no comma after the name") is then read whole.
        {Column("Access Level Description", 215, kKey, "access level description"),
         NoteColumn(kKavrinNoteWidth)},
        &M::KavrinAccessTable);
    kavrin.not_read = KavrinItemNotRead;
    kavrin.not_in_force = KavrinItemNotInForce;
    // Two fields are required but only the description becomes a cell. The password has no column,
    // so it would be lost if the record maker below did not pick it up.
    kavrin.add = AddDialog("Add Kavrin Access Item", "Create &another Kavrin access item",
                           {EditField("&Description"), EditField("&Password").Password()}, {0, 1},
                           DuplicateIn(0), {FieldCell(0)});
    kavrin.add.record = [](const Entered& e) {
        auto r = std::make_unique<KavrinAccessRecord>();
        // Index 1 is the password's place among the dialog's fields, not a column number.
        r->password = e.text[1];
        return r;
    };
    // Places the page's own form controls after the grid and its buttons, as the Ravelin rules
    // page does.
    kavrin.form_after_grid = true;
    kavrin.make = MakeGridPageAs<CPropPage_KavrinAccessControl>;
    t.push_back(kavrin);

    GridPageRow collectors =
        RecordRow<PopCollectorRecord>(48, 1181,
                                      {ToggleColumn(), Column("POP Server", 200, kKey, "server"),
                                       Column("Login Name", 200, kField, "login name")},
                                      &M::POPCollectorTable);
    // One server may be polled under several logins, so a duplicate needs server and login name to
    // match together. "alpha" with "desk" and "alpha" with "info" can stand side by side. The
    // password may be left empty.
    collectors.add =
        AddDialog("Add POP Collector", "Create &another POP collector",
                  {EditField("POP &server"), EditField("&Login name"), EditField("&Password"),
                   CheckField("&Enabled")},
                  {0, 1}, DuplicatePair(1, 0, 2, 1), {TickCell(3), FieldCell(0), FieldCell(1)});
    // The password goes from field 2 into the record, since the grid has no column for it. Removal
    // after download and the oversize response are both on for a new collector until its details
    // are changed.
    collectors.add.record = [](const Entered& e) {
        auto r = std::make_unique<PopCollectorRecord>();
        r->password = e.text[2];
        r->remove_after_download = 1;
        r->respond_to_oversize = 1;
        return r;
    };
    collectors.make = MakeGridPageAs<CPropPage_POPCollectors>;
    t.push_back(collectors);
    return t;
}

}  // namespace veltrane::admin
