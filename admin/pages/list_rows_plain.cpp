// The list table's rows of the plain list pages: parsing, aliasing, the
// firewalls and rejection lists, ETRN, audit events, printing, recipient
// replacement, the login lists, UserLink, the HTTP tables, size exceptions
// and the spool redirection.
#include "admin/pages/grid_page.h"
#include "admin/pages/plain_pages.h"
#include "common/settings_catalogue.h"

namespace veltrane::admin {

namespace {

using M = AdminModel;
// These aliases shorten the column lists below and stay private to this file. Every column given
// kLast here is the final column of its row, so a column added after one of them calls for another
// look at its rule.
constexpr CellRule kKey = CellRule::kKey;
constexpr CellRule kField = CellRule::kField;
constexpr CellRule kLast = CellRule::kLast;

// A list of one text per row, added through a one-field dialog.
GridPageRow SingleList(int index, int grid, ListColumn column,
                       std::unique_ptr<StringTable> M::*list, const char* title,
                       const char* another, const char* label) {
    // The helper itself sets the server-name kind to kWholeValue, whatever column the caller
    // passes. A list whose text needs another kind, such as the alias list with kAlias, has to be
    // built from ListRow directly.
    GridPageRow r = ListRow(index, grid, {column.Names(common::ServerName::kWholeValue)}, list);
    // With one field and one column, index 0 serves throughout: field 0 must be filled in, it is
    // compared with column 0 for duplicates, and it becomes the row's only cell. Entering
    // "Subject" gives the row {"Subject"}.
    r.add = AddDialog(title, another, {EditField(label)}, {0}, DuplicateIn(0), {FieldCell(0)});
    return r;
}

// Builds one address list for pages 19 to 24 and page 35, which differ only in page index and in
// the model list the member pointer selects. They can share grid id 1117 because the page table
// gives each its own dialog. A change here alters all of them at once.
GridPageRow Firewall(int index, std::unique_ptr<StringTable> M::*list) {
    GridPageRow r = ListRow(
        index, 1117,
        {Column("IP Address/Network", 110, CellRule::kAddress, "address"),
         Column("Subnet Mask", 110, CellRule::kMask, "subnet mask"), NoteColumn(kAddressNoteWidth)},
        list);
    // These two hooks judge an address entry, and the note column above is there to show what they
    // find. Setting them without a NoteColumn would leave the grid no room for the reason.
    r.not_read = AddressEntryNotRead;
    r.read_otherwise = AddressEntryReadOtherwise;
    // Only field 0 is in the must-fill set, so the subnet may stay blank, as its label says. The
    // cell list covers two of the three columns, because the note is worked out and not entered.
    // Duplicates are judged on the address alone, so one address with two different masks counts
    // as a duplicate.
    r.add = AddDialog("Add Firewall Item", "Create &another entry",
                      {EditField("&IP Address/Network"), EditField("&Subnet (blank for network)")},
                      {0}, DuplicateIn(0), {FieldCell(0), FieldCell(1)});
    return r;
}

// Pages 71 and 72 share all their wording and differ in grid id and list, so those are the parts
// left as parameters.
GridPageRow Rejection(int index, int grid, std::unique_ptr<StringTable> M::*list) {
    return SingleList(index, grid, Column("E-Mail Address / Domain", 320, kLast, "address"), list,
                      "Add Address Rejection Item", "Create &another rejection address",
                      "E-Mail address/domain");
}

// Server, login name and password; the password is encoded when written.
GridPageRow LoginList(int index, int grid, int width, std::unique_ptr<StringTable> M::*list,
                      const char* title, const char* another, bool passwordField) {
    // The password column takes kNone where the other two have rules: what is written is the
    // encoded form, so the typed characters need not suit the list's own syntax. Masked() hides it
    // in the grid for both pages that use this helper.
    GridPageRow r = ListRow(
        index, grid,
        {Column("Server", width, kKey, "server"), Column("Login Name", width, kField, "login name"),
         Column("Password", width, CellRule::kNone, "password").Masked()},
        list);
    // The flag affects only the dialog's entry field, not the grid column, which is masked either
    // way. Page 11 passes true and page 57 passes false.
    AddField password = EditField("&Password");
    if (passwordField) password = password.Password();
    // Server and login name must be filled in, while the password may be empty. DuplicateIn(0)
    // looks at the server only: with "alpha" already listed, a second "alpha" under another login
    // name is still a duplicate.
    r.add = AddDialog(title, another, {EditField("&Server"), EditField("&Login name"), password},
                      {0, 1}, DuplicateIn(0), {FieldCell(0), FieldCell(1), FieldCell(2)});
    return r;
}

// A page nothing saves: shown, never edited, and a line under the list
// says why its buttons do nothing.
GridPageRow Shown(GridPageRow r, const char* addTitle, const char* file) {
    // Takes the row by value and returns the altered copy, so it can wrap a finished row. Of the
    // add dialog it sets just the title; the fields, the duplicate check and the cells stay as
    // ListRow left them.
    r.read_only = true;
    r.add.title = addTitle;
    ui::ControlTemplate why;
    // An id of -1 is the usual one for static text that no code looks up, which is why two such
    // notes can stand on the same page, as they do on pages 67 and 68.
    why.id = -1;
    why.kind = ui::ControlKind::Static;
    // Starting from a std::string makes the joins work, since two plain literals or pointers
    // cannot be added. For page 65 the result is "Read only: this list is read from ACCESS.DAT,
    // which the console does not write."
    why.text = std::string("Read only: this list is read from ") + file +
               ", which the console does not write.";
    r.extra_controls.push_back(why);
    return r;
}

// The HTTP MIME pages show config\MIMEType.dat, the console's own table of
// types; the server takes its types from another file, which the note names.
GridPageRow ServerReadsTypesDat(GridPageRow r) {
    // Wrapped around Shown, this appends its note after the read-only line. Swapping the two calls
    // would swap the two texts in extra_controls.
    ui::ControlTemplate note;
    note.id = -1;
    note.kind = ui::ControlKind::Static;
    // Without this style a static control takes an ampersand in its text as a mnemonic mark and
    // underlines the next letter instead of showing it.
    note.style = ui::cs::kNoPrefix;
    note.text = kServerMimeFileNote;
    r.extra_controls.push_back(note);
    return r;
}

// Fills in only id, kind, text and style; everything else, position and size included, keeps the
// ControlTemplate defaults. The default arguments give an ordinary enabled push button.
ui::ControlTemplate Button(int id, const char* text, unsigned style = 0,
                           ui::ControlKind kind = ui::ControlKind::PushButton) {
    ui::ControlTemplate c;
    c.id = id;
    c.kind = kind;
    c.text = text;
    c.style = style;
    return c;
}

}  // namespace

// The order of the pushes does not decide the page order, because BuildListTable sorts the rows of
// all three parts by index. Each index must be a valid position in PageTable() and must be used
// once across the three parts, since FindListRow returns the first match.
std::vector<GridPageRow> PlainListRows() {
    std::vector<GridPageRow> t;
    // Pages 5 and 6 use the same dialog wording, so the user tells destination from originator
    // rules by the page and its column heading. The grid ids differ, 1111 here and 1108 below.
    t.push_back(SingleList(5, 1111, Column("Destination Header Fields", 220, kLast, "header field"),
                           &M::ParseToTable, "Add Parsing Rule", "Create &another rule",
                           "&Parse field"));
    t.push_back(SingleList(6, 1108, Column("Originator Header Fields", 220, kLast, "header field"),
                           &M::ParseFromTable, "Add Parsing Rule", "Create &another rule",
                           "&Parse field"));

    // The rows carry a record, but the details flag is not set, unlike the group list of page 65.
    // The two text columns name different kinds of server names, so each is judged by its own
    // kind.
    GridPageRow aliasing = WithRecords<AliasSecondLineRecord>(
        ListRow(8, 1058,
                {Column("Alias Name", 125, kKey, "alias name").Names(common::ServerName::kAlias),
                 Column("User Account", 125, kField, "user account")
                     .Names(common::ServerName::kAliasTarget),
                 NoteColumn(kNameNoteWidth)},
                &M::AliasTable));
    aliasing.read_otherwise = AliasNote;
    aliasing.make = MakeGridPageAs<CPropPage_Aliasing>;
    // Both fields are needed, but only the alias name must be unique. "info" and "sales" may both
    // lead to the account "desk", while a second "info" is a duplicate.
    aliasing.add = AddDialog("Add Alias Item", "Create &another alias",
                             {EditField("Alias &name"), EditField("&User account")}, {0, 1},
                             DuplicateIn(0), {FieldCell(0), FieldCell(1)});
    t.push_back(aliasing);

    t.push_back(LoginList(11, 1284, 120, &M::NetNotifyServerTable, "Add Remote Notification Server",
                          "Create &another server login", true));
    // back() is the row pushed just above. Another push between the two statements would hand this
    // setting to the wrong page, and the same holds for each back() further down.
    t.back().setting = &common::settings::NetNotifyServer;

    t.push_back(Firewall(19, &M::POPFirewallTable));
    t.push_back(Firewall(20, &M::SMTPFirewallTable));
    t.push_back(Firewall(21, &M::IMAPFirewallTable));
    t.push_back(Firewall(22, &M::NNTPFirewallTable));
    // Among the firewall rows this is the one tied to a catalogue setting, so it must be set
    // before page 23 is pushed.
    t.back().setting = &common::settings::NNTPAddressSecurity;
    t.push_back(Firewall(23, &M::HTTPFirewallTable));
    t.push_back(Firewall(24, &M::KavrinFirewallTable));

    GridPageRow queues = ListRow(25, 1123,
                                 {ToggleColumn(), Column("Domain", 135, kKey, "domain"),
                                  Column("Queue Name", 135, CellRule::kEtrnQueue, "queue name"),
                                  Column("Destination", 135, kField, "destination")},
                                 &M::ETRNServerQueueTable);
    // The tick is the first column but the last field, so the cells are reordered. Entering
    // "alpha", "q1", "beta" and a tick gives the row {tick, "alpha", "q1", "beta"}. DuplicateIn(1,
    // 0) therefore compares column 1 with field 0; a column added in front would shift the first
    // number.
    queues.add = AddDialog("Add ETRN Server Queue", "Create &another ETRN server queue",
                           {EditField("&Domain"), EditField("&Queue name"),
                            EditField("De&stination"), CheckField("&Enabled")},
                           {0, 1, 2}, DuplicateIn(1, 0),
                           {TickCell(3), FieldCell(0), FieldCell(1), FieldCell(2)});
    t.push_back(queues);

    GridPageRow activators =
        ListRow(26, 1123,
                {ToggleColumn(), Column("ETRN Server", 155, kKey, "ETRN server"),
                 Column("ETRN Queue", 155, kKey, "ETRN queue")},
                &M::ETRNActivatorTable);
    // A duplicate needs both parts to match: column 1 against field 0 and column 2 against field
    // 1. Server "alpha" may thus stand twice, once with queue "q1" and once with "q2".
    activators.add =
        AddDialog("Add ETRN Queue Activator", "Create &another ETRN queue activator",
                  {EditField("ETRN &Server"), EditField("&Queue name"), CheckField("&Enabled")},
                  {0, 1}, DuplicatePair(1, 0, 2, 1), {TickCell(2), FieldCell(0), FieldCell(1)});
    t.push_back(activators);

    // The set of events is fixed: names are read-only, removal is off and no add dialog is
    // described, which leaves the tick as the one cell to change. Here the tick is column 1, not
    // column 0 as in the other ticked lists of this file.
    GridPageRow events = ListRow(
        31, 1144, {Column("Audit Events", 350, CellRule::kNone, "").ReadOnly(), ToggleColumn()},
        &M::AuditEventTable);
    events.list_mode = false;
    events.remove = false;
    events.setting = &common::settings::AuditEvent;
    t.push_back(events);

    // The anti-relay list has the same shape as the service firewalls, notes and duplicate check
    // included.
    t.push_back(Firewall(35, &M::AntiRelayTable));

    t.push_back(SingleList(39, 1153,
                           Column("Include these MIME message parts", 300, kLast, "MIME type"),
                           &M::PrintDisplayTypeTable, "Add Inclusion MIME type",
                           "Create &another inclusion type", "&MIME type"));
    t.back().setting = &common::settings::PrintDisplayType;
    t.push_back(SingleList(40, 1153,
                           Column("Exclude these MIME message parts", 300, kLast, "MIME type"),
                           &M::PrintSuppressTypeTable, "Add Exclusion MIME type",
                           "Create &another exclusion type", "&MIME type"));
    t.back().setting = &common::settings::PrintSuppressType;

    GridPageRow replace = ListRow(55, 1273,
                                  {Column("Criteria", 210, kKey, "criteria"),
                                   Column("Replacement", 210, kLast, "replacement")},
                                  &M::ReplaceRuleTable);
    // Criteria are unique and replacements are not, so several criteria may share one replacement.
    replace.add =
        AddDialog("Add Recipient Replacement Rule", "Create &another recipient replacement rule",
                  {EditField("Cri&teria"), EditField("&Rule")}, {0, 1}, DuplicateIn(0),
                  {FieldCell(0), FieldCell(1)});
    // The move buttons below let the user set the order of these rules by hand, and a sort changes
    // that order too, so the page asks to be told of it.
    replace.notify_on_sort = true;
    // The two bitmap buttons get their arrow faces from FaceMoveButtons, which finds them by these
    // ids. The test button starts disabled, and nothing in this row enables it.
    replace.extra_controls = {Button(kIdcMoveUp, "&Up", 0, ui::ControlKind::BitmapButton),
                              Button(kIdcMoveDown, "&Dn", 0, ui::ControlKind::BitmapButton),
                              Button(kIdcTestRule, "&Test", ui::cs::kDisabled)};
    replace.make = MakeGridPageAs<CPropPage_RecipientReplacement>;
    t.push_back(replace);

    t.push_back(LoginList(57, 1285, 135, &M::PersistentLoginTable, "Add Persistent Login",
                          "Create &another persistent login", false));
    t.back().setting = &common::settings::PersistentLogin;

    GridPageRow groups = ListRow(65, 1366, {Column("NetWare Group", 300, kKey, "NetWare group")},
                                 &M::GroupAccessTable);
    // Details stay available although the page is read-only. WithRecords and Shown each return a
    // changed copy, so the flag has to be set before they wrap the row.
    groups.details = true;
    t.push_back(
        Shown(WithRecords<GroupAccessRecord>(groups), "Add UserLink Access Group", "ACCESS.DAT"));

    t.push_back(SingleList(66, 1364, Column("Registered NetWare Users", 300, kLast, "user name"),
                           &M::UserLinkUserTable, "Register UserLink User",
                           "Create &another UserLink user", "&Mailbox name"));

    // The calls work from the inside out: ListRow gives the columns, Shown makes the row read-only
    // and adds the first line, and ServerReadsTypesDat adds the second.
    t.push_back(ServerReadsTypesDat(Shown(ListRow(67, 1395,
                              {Column("Extension", 60, kKey, "extension"),
                               Column("MIME Type", 100, kField, "MIME type"),
                               Column("DAT File Section", 100, kField, "section"),
                               Column("Description", 200, kLast, "description")},
                              &M::MimeTypeTable),
                      "Add HTTP MIME Type", "MIMETYPE.DAT")));
    t.push_back(ServerReadsTypesDat(Shown(ListRow(68, 1396,
                              {Column("MIME Type", 150, kKey, "MIME type"),
                               Column("Image File", 160, kField, "image file"),
                               Column("Alternate text (tooltip)", 160, kLast, "alternate text")},
                              &M::MimeImageLinkTable),
                      "Add HTTP MIME Image Link", "MIMETYPE.DAT")));

    GridPageRow sizes = ListRow(
        70, 1416,
        {Column("IP Address", 110, CellRule::kAddress, "IP address"),
         Column("Subnet Mask", 110, CellRule::kMask, "subnet mask"),
         Column("Max. Size (Kb)", 80, CellRule::kNumber, "maximum size"),
         NoteColumn(kAddressNoteWidth)},
        &M::SizeExceptionTable);
    sizes.not_read = AddressEntryNotRead;
    sizes.read_otherwise = AddressEntryReadOtherwise;
    // The set {0, 2} requires the address and the size and lets the mask stay blank. As in the
    // firewall lists the address alone decides duplicates, so one address cannot be entered with
    // two sizes.
    sizes.add = AddDialog(
        "Add SMTP Size Exception", "Create &another size exception",
        {EditField("&IP address"), EditField("&Subnet mask"), EditField("Max. Size (Kb)")}, {0, 2},
        DuplicateIn(0), {FieldCell(0), FieldCell(1), FieldCell(2)});
    t.push_back(sizes);

    // Source addresses go to page 71 and destination addresses to page 72; swapping the two list
    // pointers would compile and quietly exchange them.
    t.push_back(Rejection(71, 1417, &M::MailFromRejectionTable));
    t.push_back(Rejection(72, 1418, &M::RcptToRejectionTable));

    t.push_back(SingleList(74, 1127, Column("Redirected User Names", 240, kLast, "user name"),
                           &M::SpoolRedirectTable, "Add SMTP To Spool User",
                           "Create &another redirected user", "User &name"));
    return t;
}

}  // namespace veltrane::admin
