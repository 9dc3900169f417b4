// The list change builders that follow the shared algorithm: aliases, the
// schedule, domains, ETRN, single-value lists, password lists, Tollivar and
// Kavrin, the address lists, size exceptions, POP collectors and the
// replacement rules (whose order is kept with MOVE changes).
#include <algorithm>

#include "admin/model/builder_support.h"
#include "common/account_lines.h"
#include "common/des.h"
#include "common/password_codec.h"
#include "common/processing_lines.h"
#include "common/settings_catalogue.h"

namespace veltrane::admin {

using namespace detail;
namespace S = common::settings;

namespace {

// The record's action as the line's reader names it (any other value: the
// postmaster, as the reader takes any word but Reply and Discard).
common::DomainActionRead ActionRead(std::int32_t action) {
    return action == kUnknownReply     ? common::DomainActionRead::kReply
           : action == kUnknownDiscard ? common::DomainActionRead::kDiscard
                                       : common::DomainActionRead::kPostmaster;
}

// Looks at the first character alone and in exact case: "TRUE" is on, while "true" and an empty
// cell are off. The test for empty comes first because the cell is then indexed.
bool ToggleOn(const std::string& toggle) {
    return !toggle.empty() && toggle[0] == 'T';
}

// The same test as ToggleOn, giving the word for lines composed by hand here, where the domain
// lines hand a bool to their writer.
const char* EnabledWord(const std::string& toggle) {
    return !toggle.empty() && toggle[0] == 'T' ? "Enabled" : "Disabled";
}

// The record keeps each action's default and override side by side; the line
// carries the four defaults first, then the four overrides.
std::string Digits(const std::array<std::int32_t, 8>& values) {
    // The even places are the defaults and the odd ones the overrides: {1,2,3,4,5,6,7,8} gives
    // "1357" and then "2468", so "13572468". There is no separator, so each value must be a single
    // digit for the places to hold.
    std::string text;
    for (std::size_t k = 0; k < 8; k += 2) text += std::to_string(values[k]);
    for (std::size_t k = 1; k < 8; k += 2) text += std::to_string(values[k]);
    return text;
}

// Password columns go through here on their way into a line, while the equal callbacks compare the
// plain text. The encoded text is joined in directly and does not pass through FieldCheck.
std::string Encoded(const std::string& plain) {
    return common::PasswordTextCodec(plain, 0);
}

// Server, login name and password lists (NetNotify, persistent logins).
void RunLoginList(BuildContext& context, int page, std::unique_ptr<StringTable> AdminModel::*list,
                  const char* title, const char* kind, ConfigCommand modPrefix,
                  ConfigCommand delPrefix, ConfigCommand addPrefix) {
    // Both lists that use this must show server, login name and password in columns 0, 1 and 2.
    // The key column is left at its default of 0, so rows pair up by server.
    KeyedList l;
    l.page = page;
    l.list = list;
    l.title = title;
    l.kind = kind;
    l.mod_prefix = modPrefix;
    l.del_prefix = delPrefix;
    l.add_prefix = addPrefix;
    // Files may already hold several lines for one server. With model rows (a,x) and (a,y) and
    // grid rows (a,y) and (a,x), looking only at the first row of the key would miss the match for
    // (a,x) at first; here each row finds its equal among all rows of "a", and nothing is queued.
    l.walk_all = true;
    // Passwords compare exactly: a change of letter case alone is a change.
    l.equal = [](const Cells& m, const RecordBase*, const Cells& g, const RecordBase*) {
        return EqualsNoCase(m[1], g[1]) && m[2] == g[2];
    };
    l.compose = [](const Cells& g, const RecordBase*, FieldCheck& check) {
        return check.Key(g[0], "server") + "," + check.Field(g[1], "login name") + "," +
               Encoded(g[2]);
    };
    // The password is not among the required texts, so a row without one is accepted and its line
    // ends in the encoding of an empty text.
    l.keys = {{{0, "server"}, {1, "login name"}}, {0}, "server"};
    RunKeyedList(context, l);
}

}  // namespace

void BuildAliasChanges(BuildContext& context) {
    KeyedList l;
    l.page = pages::kAliasing;
    l.list = &AdminModel::AliasTable;
    l.title = "Aliasing";
    l.kind = DeltaKind(S::AliasAccount);
    l.mod_prefix = ListCommand("MOD", "ModifyOnFirstSetting", S::AliasAccount);
    l.del_prefix = ListCommand("DEL", "DeleteOnFirstSetting", S::AliasAccount);
    l.add_prefix = ListCommand("ADD", "AddSetting", S::AliasAccount);
    // The alias name is the key and has already matched without regard to case when this is asked,
    // so only the account is left to compare. Changing "Sales" to "sales" in either column alone
    // queues nothing.
    l.equal = [](const Cells& m, const RecordBase*, const Cells& g, const RecordBase*) {
        return EqualsNoCase(m[1], g[1]);
    };
    l.compose = [](const Cells& g, const RecordBase*, FieldCheck& check) {
        return common::WriteAliasLine(
            {check.Key(g[0], "alias name"), check.Field(g[1], "user account")});
    };
    // A second line of an alias is no entry of the server's.
    l.held = [](const RecordBase* r) { return !dynamic_cast<const AliasSecondLineRecord*>(r); };
    l.copy = CopyAs<AliasSecondLineRecord>;
    // Only the alias name must be unique; several aliases may lead to the same user account.
    l.keys = {{{0, "alias name"}, {1, "user account"}}, {0}, "alias name"};
    RunKeyedList(context, l);
}

// There is no MOD head, so changing an entry's time queues a DEL of the old line and an ADD of the
// new one.
void BuildScheduleChanges(BuildContext& context) {
    KeyedList l;
    l.page = pages::kSchedule;
    l.list = &AdminModel::ScheduleTable;
    l.title = "Schedule";
    l.kind = "ScheduledTime";
    l.del_prefix = ListCommand("DEL", "DeleteOnExactSetting", S::ProcessAt);
    l.add_prefix = ListCommand("ADD", "AddSetting", S::ProcessAt);
    // The key is the day in column 0, which many rows may share. With the model at 08:00 and 09:00
    // and the grid at 09:00 and 08:00 on one day, 08:00 first meets 09:00 and stays; 09:00 drops
    // out with its equal; 08:00 is then looked at again, meets 08:00 and drops out too.
    l.equal = [](const Cells& m, const RecordBase*, const Cells& g, const RecordBase*) {
        return EqualsNoCase(m[1], g[1]);
    };
    // Shortens the day to its first two characters: "Monday" and "08:30" give "Mo 08:30". A
    // shorter or empty day cell is taken as it is, without an error.
    auto entry = [](const Cells& c) { return c[0].substr(0, 2) + " " + c[1]; };
    l.compose = [entry](const Cells& g, const RecordBase*, FieldCheck& check) {
        return check.Field(entry(g), "scheduled time");
    };
    // The DEL has to match the stored line exactly, so it must be built by the same function as
    // the line an ADD writes. Changing the format in one place only would leave deletions without
    // a match.
    l.stored_key = entry;
    // Day and time name an entry together: Monday may appear with several times, but not twice
    // with the same one.
    l.keys = {{{0, "day"}, {1, "time"}}, {0, 1}, "day and time"};
    RunKeyedList(context, l);
}

// Column 0 holds the enabled toggle and column 1 the domain name, which is why the key column is
// set to 1. What happens to mail for unknown users is kept in the row's record and is compared
// there.
void BuildHostedDomainChanges(BuildContext& context) {
    KeyedList l;
    l.page = pages::kLocalDomains;
    l.list = &AdminModel::HostedDomainTable;
    l.title = "Local Domains";
    l.kind = DeltaKind(S::HostedDomain);
    l.mod_prefix = ListCommand("MOD", "ModifyOnFirstSetting", S::HostedDomain);
    l.del_prefix = ListCommand("DEL", "DeleteOnFirstSetting", S::HostedDomain);
    l.add_prefix = ListCommand("ADD", "AddSetting", S::HostedDomain);
    l.key_column = 1;
    l.equal = [](const Cells& m, const RecordBase* mr, const Cells& g, const RecordBase* gr) {
        return EqualsNoCase(m[0], g[0]) &&
               RecordOr<HostedDomainRecord>(mr).action == RecordOr<HostedDomainRecord>(gr).action;
    };
    l.compose = [](const Cells& g, const RecordBase* r, FieldCheck& check) {
        common::DomainLine line;
        line.name = check.Key(g[1], "domain name");
        line.enabled = ToggleOn(g[0]);
        line.action = ActionRead(RecordOr<HostedDomainRecord>(r).action);
        return common::WriteHostedDomainLine(line);
    };
    l.copy = CopyAs<HostedDomainRecord>;
    // A line that another one overrides has no entry of its own in the server. Once it is edited,
    // its line is replaced in the file and the server gets an ADD instead of a MOD.
    l.held = [](const RecordBase* r) { return !RecordOr<HostedDomainRecord>(r).overridden; };
    l.keys = {{{1, "domain name"}}, {1}, "domain name"};
    RunKeyedList(context, l);
}

void BuildRemoteDomainChanges(BuildContext& context) {
    KeyedList l;
    l.page = pages::kRemoteDomains;
    l.list = &AdminModel::RemoteDomainTable;
    l.title = "Remote Domains";
    l.kind = DeltaKind(S::RemoteDomain);
    l.mod_prefix = ListCommand("MOD", "ModifyOnFirstSetting", S::RemoteDomain);
    l.del_prefix = ListCommand("DEL", "DeleteOnFirstSetting", S::RemoteDomain);
    l.add_prefix = ListCommand("ADD", "AddSetting", S::RemoteDomain);
    l.key_column = 1;
    // Compares both halves of a row: toggle and remote host from the cells, the rest from the
    // records. The name itself is the key and is not compared again, so a change in its letter
    // case alone is not written.
    l.equal = [](const Cells& m, const RecordBase* mr, const Cells& g, const RecordBase* gr) {
        const auto& a = RecordOr<RemoteDomainRecord>(mr);
        const auto& b = RecordOr<RemoteDomainRecord>(gr);
        return EqualsNoCase(m[2], g[2]) && EqualsNoCase(m[0], g[0]) &&
               a.use_local_users == b.use_local_users && a.action == b.action &&
               EqualsNoCase(a.forward_account, b.forward_account);
    };
    // The forward account is written whatever the action is, so it is kept in the file while
    // another action is chosen.
    l.compose = [](const Cells& g, const RecordBase* r, FieldCheck& check) {
        const auto& rec = RecordOr<RemoteDomainRecord>(r);
        common::DomainLine line;
        line.name = check.Key(g[1], "domain name");
        line.enabled = ToggleOn(g[0]);
        line.destinationHost = check.Field(g[2], "remote host");
        line.lookUpLocalUsers = rec.use_local_users == 1;
        line.action = ActionRead(rec.action);
        line.forwardAccountName = check.Field(rec.forward_account.str(), "forward account");
        return common::WriteRemoteDomainLine(line);
    };
    l.copy = CopyAs<RemoteDomainRecord>;
    l.held = [](const RecordBase* r) { return !RecordOr<RemoteDomainRecord>(r).overridden; };
    // Unlike a local domain, a remote one must also name the host its mail goes to. The forward
    // account is not required, even when it is empty.
    l.keys = {{{1, "domain name"}, {2, "remote host"}}, {1}, "domain name"};
    RunKeyedList(context, l);
}

// The grid shows toggle, domain, queue name and destination in columns 0 to 3. Rows pair up by
// domain, but the queue belongs to the entry's name as well, and that shapes the callbacks below.
void BuildEtrnServerQueueChanges(BuildContext& context) {
    KeyedList l;
    l.page = pages::kETRNQueues;
    l.list = &AdminModel::ETRNServerQueueTable;
    l.title = "ETRN Server Queues";
    l.kind = DeltaKind(S::ETRNServerQueue);
    l.mod_prefix = ListCommand("MOD", "ModifyOnFirstSetting", S::ETRNServerQueue);
    l.del_prefix = ListCommand("DEL", "DeleteOnFirstSetting", S::ETRNServerQueue);
    l.add_prefix = ListCommand("ADD", "AddSetting", S::ETRNServerQueue);
    l.key_column = 1;
    l.walk_all = true;
    // Admits a MOD only when the queue stays the same. A row moved to another queue is thus queued
    // as a DEL of the old entry and an ADD of the new one, while a new destination or toggle is a
    // single MOD.
    l.mod_match = [](const Cells& m, const Cells& g) { return EqualsNoCase(m[2], g[2]); };
    l.equal = [](const Cells& m, const RecordBase*, const Cells& g, const RecordBase*) {
        return EqualsNoCase(m[2], g[2]) && EqualsNoCase(m[3], g[3]) && EqualsNoCase(m[0], g[0]);
    };
    // The line holds queue name, domain, destination, enabled: the order the
    // server reads, while the grid shows the domain first.
    l.compose = [](const Cells& g, const RecordBase*, FieldCheck& check) {
        // For the domain "example.com" in queue "q1" with destination "host" and the toggle on,
        // this gives "q1,example.com,host,Enabled".
        return check.EtrnQueue(g[2], "queue name") + "," + check.Key(g[1], "domain") + "," +
               check.Field(g[3], "destination") + "," + EnabledWord(g[0]);
    };
    // Names the stored entry by the first two fields of its line, queue before domain, so it has
    // to follow the order in compose and not that of the grid.
    l.stored_key = [](const Cells& m) { return m[2] + "," + m[1]; };
    // The domain alone must be unique: the same domain in two queues is treated as a shared name,
    // although the stored key holds both texts.
    l.keys = {{{1, "domain"}, {2, "queue name"}, {3, "destination"}}, {1}, "domain"};
    RunKeyedList(context, l);
}

// The grid shows toggle, server and queue in columns 0 to 2. Server and queue together name an
// activator, so one server may appear on several rows, each with another queue.
void BuildEtrnActivatorChanges(BuildContext& context) {
    KeyedList l;
    l.page = pages::kETRNActivators;
    l.list = &AdminModel::ETRNActivatorTable;
    l.title = "ETRN Queue Activators";
    l.kind = DeltaKind(S::ETRNActivator);
    l.mod_prefix = ListCommand("MOD", "ModifyOnFirstSetting", S::ETRNActivator);
    l.del_prefix = ListCommand("DEL", "DeleteOnFirstSetting", S::ETRNActivator);
    l.add_prefix = ListCommand("ADD", "AddSetting", S::ETRNActivator);
    l.key_column = 1;
    // Several rows of one server are normal in this list, so an unchanged row has to be looked for
    // among all of them and not just at the first.
    l.walk_all = true;
    // Without this, a row removed for one queue could be paired with a new row of the same server
    // and another queue. Such a pair becomes a DEL and an ADD; what is left for a MOD is a change
    // of the toggle.
    l.mod_match = [](const Cells& m, const Cells& g) { return EqualsNoCase(m[2], g[2]); };
    l.equal = [](const Cells& m, const RecordBase*, const Cells& g, const RecordBase*) {
        return EqualsNoCase(m[2], g[2]) && EqualsNoCase(m[0], g[0]);
    };
    // Both texts are checked as keys, since both are part of the entry's name.
    l.compose = [](const Cells& g, const RecordBase*, FieldCheck& check) {
        return check.Key(g[1], "ETRN server") + "," + check.Key(g[2], "ETRN queue") + "," +
               EnabledWord(g[0]);
    };
    // Server before queue, as in the line above; the server queues list has its two texts the
    // other way round.
    l.stored_key = [](const Cells& m) { return m[1] + "," + m[2]; };
    l.keys = {{{1, "ETRN server"}, {2, "ETRN queue"}}, {1, 2}, "ETRN server and queue"};
    RunKeyedList(context, l);
}

// A single-value row has nothing besides its text, so an edited row is queued as a DEL of the old
// text and an ADD of the new.
void BuildParseToChanges(BuildContext& context) {
    RunSingleValueList(context, pages::kParseTo, &AdminModel::ParseToTable, "Parse To",
                       DeltaKind(S::To), ListCommand("DEL", "DeleteOnExactSetting", S::To),
                       ListCommand("ADD", "AddSetting", S::To));
}

void BuildParseFromChanges(BuildContext& context) {
    RunSingleValueList(context, pages::kParseFrom, &AdminModel::ParseFromTable, "Parse From",
                       DeltaKind(S::From), ListCommand("DEL", "DeleteOnExactSetting", S::From),
                       ListCommand("ADD", "AddSetting", S::From));
}

// A list emptied here is marked as written (HeaderFieldsWritten) where the
// file has no mark yet, so the server holds it empty instead of falling back
// to its default field.
void BuildPriorityHeaderChanges(BuildContext& context) {
    AdminModel& m = context.model;
    // The seam may give no page; saving is then false and the function leaves the model as it was.
    ListPage* page = context.seam.GetListPage(pages::kPriorityMail);
    // The page's modified mark is read before the run and again after it. Set before and clear
    // after is how this function learns that the list was really saved.
    const bool saving = page && page->GetModified();
    // The server's default field, shown without a line of its own: every
    // field of the grid is a new line.
    std::unique_ptr<StringTable> shown;
    // The list is swapped for an empty one-column table for the run. Compared with the default
    // field itself, an unchanged row would drop out and get no line, and a removed one would queue
    // a DEL for a line the file does not hold.
    if (saving && m.PriorityHeaderFromDefault) {
        shown = std::move(m.PriorityHeaderTable);
        m.PriorityHeaderTable = std::make_unique<StringTable>(1, false);
    }
    RunSingleValueList(context, pages::kPriorityMail, &AdminModel::PriorityHeaderTable,
                       "Priority Mail", DeltaKind(S::PriorityHeaderField),
                       ListCommand("DEL", "DeleteOnExactSetting", S::PriorityHeaderField),
                       ListCommand("ADD", "AddSetting", S::PriorityHeaderField));
    // page is used only when saving is true, which already implies that it is not null.
    const bool saved = saving && !page->GetModified();
    if (!saved) {
        // The run did not save, so the default list goes back into the model; otherwise the model
        // would claim an empty list and the next comparison would start from that.
        if (shown) m.PriorityHeaderTable = std::move(shown);
        return;
    }
    // From here on the list stands on lines of its own, and a later run compares with them in the
    // usual way.
    m.PriorityHeaderFromDefault = 0;
    // The mark is needed only for a list that ends up empty, and only once. With at least one row,
    // the lines themselves show that the list was written.
    if (m.PriorityHeaderFieldsWritten || m.PriorityHeaderTable->RowCount() > 0) return;
    // This follows the list's own changes but is put in front of the pending list, so the mark
    // stands ahead of the deletions that empty the list.
    PendingChangeList block;
    AddChange(block, common::kDeltaAdd, DeltaKind(S::HeaderFieldsWritten), "Yes",
              ListCommand("ADD", "AddSetting", S::HeaderFieldsWritten) + "Yes");
    PrependChanges(m, block);
    // Records that the mark is queued, so emptying the list a second time does not add another
    // one.
    m.PriorityHeaderFieldsWritten = 1;
}

void BuildPrintDisplayTypeChanges(BuildContext& context) {
    RunSingleValueList(context, pages::kPrintMIMEInclude, &AdminModel::PrintDisplayTypeTable,
                       "Included MIME Types", DeltaKind(S::PrintDisplayType),
                       ListCommand("DEL", "DeleteOnExactSetting", S::PrintDisplayType),
                       ListCommand("ADD", "AddSetting", S::PrintDisplayType));
}

void BuildPrintSuppressTypeChanges(BuildContext& context) {
    RunSingleValueList(context, pages::kPrintMIMEExclude, &AdminModel::PrintSuppressTypeTable,
                       "Excluded MIME Types", DeltaKind(S::PrintSuppressType),
                       ListCommand("DEL", "DeleteOnExactSetting", S::PrintSuppressType),
                       ListCommand("ADD", "AddSetting", S::PrintSuppressType));
}

// The grid shows folder path, login name, password and priority toggle in columns 0 to 3, and the
// path is the key.
void BuildScanDirChanges(BuildContext& context) {
    KeyedList l;
    l.page = pages::kMailScan;
    l.list = &AdminModel::ScanDirTable;
    l.title = "MailScan";
    l.kind = DeltaKind(S::ScanDir);
    l.mod_prefix = ListCommand("MOD", "ModifyOnFirstSetting", S::ScanDir);
    l.del_prefix = ListCommand("DEL", "DeleteOnFirstSetting", S::ScanDir);
    l.add_prefix = ListCommand("ADD", "AddSetting", S::ScanDir);
    l.walk_all = true;
    // The folder path and the password compare exactly.
    l.equal = [](const Cells& m, const RecordBase*, const Cells& g, const RecordBase*) {
        // The key finds its row without regard to case, but the path is compared again exactly
        // here. Changing "Mail/In" to "mail/in" therefore pairs the two rows, fails this test and
        // becomes a MOD, since the two can be different folders.
        return m[0] == g[0] && EqualsNoCase(m[1], g[1]) && m[2] == g[2] && EqualsNoCase(m[3], g[3]);
    };
    l.compose = [](const Cells& g, const RecordBase*, FieldCheck& check) {
        common::ScanDirLine line;
        line.folder = check.Key(g[0], "directory path");
        line.login = check.Field(g[1], "login name");
        line.password = g[2];
        line.priority = !g[3].empty() && g[3][0] == 'T';
        return common::WriteScanDirLine(line);
    };
    // Only the path is required; login name and password may be left empty.
    l.keys = {{{0, "directory path"}}, {0}, "directory path"};
    RunKeyedList(context, l);
}

// The setting supplies both the delta kind and the three command heads, so it must be the same one
// in all four places; the same goes for the other list builders here.
void BuildNetNotifyServerChanges(BuildContext& context) {
    RunLoginList(context, pages::kServerNotifyList, &AdminModel::NetNotifyServerTable,
                 "Remote Server Notification", DeltaKind(S::NetNotifyServer),
                 ListCommand("MOD", "ModifyOnFirstSetting", S::NetNotifyServer),
                 ListCommand("DEL", "DeleteOnFirstSetting", S::NetNotifyServer),
                 ListCommand("ADD", "AddSetting", S::NetNotifyServer));
}

void BuildPersistentLoginChanges(BuildContext& context) {
    RunLoginList(context, pages::kPersistentLogins, &AdminModel::PersistentLoginTable,
                 "Persistent Logins", DeltaKind(S::PersistentLogin),
                 ListCommand("MOD", "ModifyOnFirstSetting", S::PersistentLogin),
                 ListCommand("DEL", "DeleteOnFirstSetting", S::PersistentLogin),
                 ListCommand("ADD", "AddSetting", S::PersistentLogin));
}

void BuildTollivarPathChanges(BuildContext& context) {
    KeyedList l;
    l.page = pages::kTollivar;
    l.list = &AdminModel::TollivarPathTable;
    l.title = "Tollivar Configuration";
    l.kind = DeltaKind(S::TollivarPath);
    l.mod_prefix = ListCommand("MOD", "ModifyOnFirstSetting", S::TollivarPath);
    l.del_prefix = ListCommand("DEL", "DeleteOnFirstSetting", S::TollivarPath);
    l.add_prefix = ListCommand("ADD", "AddSetting", S::TollivarPath);
    l.walk_all = true;
    // has_options is compared besides the values: a folder that has just been given options whose
    // digits equal the default ones is still a change, and has to reach the server as a new entry.
    l.equal = [](const Cells& m, const RecordBase* mr, const Cells& g, const RecordBase* gr) {
        const auto& a = RecordOr<TollivarPathOptions>(mr);
        const auto& b = RecordOr<TollivarPathOptions>(gr);
        return m[0] == g[0] && a.values == b.values && a.has_options == b.has_options;
    };
    // The line is the path, a comma and eight values without separators, in the order Digits gives
    // them.
    l.compose = [](const Cells& g, const RecordBase* r, FieldCheck& check) {
        return check.Key(g[0], "scan file path") + "," +
               Digits(RecordOr<TollivarPathOptions>(r).values);
    };
    // A folder without options is none the server holds.
    l.held = [](const RecordBase* r) { return RecordOr<TollivarPathOptions>(r).has_options; };
    l.copy = CopyAs<TollivarPathOptions>;
    l.keys = {{{0, "scan file path"}}, {0}, "scan file path"};
    RunKeyedList(context, l);
}

void BuildKavrinPasswordChanges(BuildContext& context) {
    KeyedList l;
    l.page = pages::kKavrinAccessControl;
    l.list = &AdminModel::KavrinAccessTable;
    l.title = "Kavrin Access";
    l.kind = DeltaKind(S::KavrinPassword);
    l.mod_prefix = ListCommand("MOD", "ModifyOnFirstSetting", S::KavrinPassword);
    l.del_prefix = ListCommand("DEL", "DeleteOnFirstSetting", S::KavrinPassword);
    l.add_prefix = ListCommand("ADD", "AddSetting", S::KavrinPassword);
    l.walk_all = true;
    // The description is the only cell that counts and it is the key, so nothing in the cells is
    // left to compare. A description changed only in letter case queues nothing.
    l.equal = [](const Cells&, const RecordBase* mr, const Cells&, const RecordBase* gr) {
        const auto& a = RecordOr<KavrinAccessRecord>(mr);
        const auto& b = RecordOr<KavrinAccessRecord>(gr);
        return a.password == b.password && a.privileges == b.privileges;
    };
    l.compose = [](const Cells& g, const RecordBase* r, FieldCheck& check) {
        const auto& rec = RecordOr<KavrinAccessRecord>(r);
        std::string flags;
        // One character for each privilege, in the record's order, with any value but 0 written as
        // 1: privileges beginning 1, 0, 1 give flags beginning "101".
        for (std::int32_t p : rec.privileges) flags += p != 0 ? '1' : '0';
        return check.Key(g[0], "access level description") + "," + Encoded(rec.password) +
               "," + flags;
    };
    // An item without a password is none the server holds.
    l.held = [](const RecordBase* r) { return !RecordOr<KavrinAccessRecord>(r).password.empty(); };
    l.copy = CopyAs<KavrinAccessRecord>;
    // A missing password is not refused here; such an item stays in the list, and held above keeps
    // it from being modified or deleted as an entry of the server's.
    l.keys = {{{0, "access level description"}}, {0}, "access level description"};
    RunKeyedList(context, l);
}

// Defines a whole builder from its five arguments. Setting is used for the delta kind and for each
// of the three heads, so a list cannot end up with heads that belong to different settings. Page
// and List are bare names that the macro completes with pages:: and AdminModel::.
#define ADDRESS_LIST(Function, Page, List, Title, Setting)                                 \
    void Function(BuildContext& context) {                                                 \
        RunAddressList(context, pages::Page, &AdminModel::List, Title, DeltaKind(Setting), \
                       ListCommand("MOD", "ModifyOnFirstSetting", Setting),                \
                       ListCommand("DEL", "DeleteOnFirstSetting", Setting),                \
                       ListCommand("ADD", "AddSetting", Setting));                         \
    }

// These lists differ only in page, table, title and setting; how their rows are compared and
// written is decided in RunAddressList, so a change there affects all of them and the priority
// restrictions by IP address below.
ADDRESS_LIST(BuildPOPFirewallChanges, kPOPFirewall, POPFirewallTable, "POP Firewall",
             S::POPAddressSecurity)
ADDRESS_LIST(BuildSMTPFirewallChanges, kSMTPFirewall, SMTPFirewallTable, "SMTP Firewall",
             S::SMTPAddressSecurity)
ADDRESS_LIST(BuildIMAPFirewallChanges, kIMAPFirewall, IMAPFirewallTable, "IMAP Firewall",
             S::IMAPAddressSecurity)
ADDRESS_LIST(BuildNNTPFirewallChanges, kNNTPFirewall, NNTPFirewallTable, "NNTP Firewall",
             S::NNTPAddressSecurity)
ADDRESS_LIST(BuildHTTPFirewallChanges, kHTTPFirewall, HTTPFirewallTable, "HTTP Firewall",
             S::HTTPAddressSecurity)
ADDRESS_LIST(BuildKavrinFirewallChanges, kKavrinFirewall, KavrinFirewallTable, "Kavrin Firewall",
             S::KavrinAddressSecurity)
ADDRESS_LIST(BuildAntiRelayFirewallChanges, kAntiRelayList, AntiRelayTable, "Anti-Relay List",
             S::AntiRelayAddressSecurity)

// HeldOnce: the server holds the list as a set of addresses.
#define SINGLE_LIST(Function, Page, List, Title, Setting, HeldOnce)                            \
    void Function(BuildContext& context) {                                                     \
        RunSingleValueList(context, pages::Page, &AdminModel::List, Title, DeltaKind(Setting), \
                           ListCommand("DEL", "DeleteOnExactSetting", Setting),                \
                           ListCommand("ADD", "AddSetting", Setting), HeldOnce);               \
    }

SINGLE_LIST(BuildMailFromRejectionChanges, kMAILFROMRejection, MailFromRejectionTable,
            "MAIL FROM Rejection", S::MAILFROMRejectionAddress, true)
SINGLE_LIST(BuildRcptToRejectionChanges, kRCPTTORejection, RcptToRejectionTable,
            "RCPT TO Rejection", S::RCPTTORejectionAddress, true)
SINGLE_LIST(BuildSMTPToSpoolDirChanges, kSMTPToSpool, SpoolRedirectTable, "SMTP To Spool",
            S::SMTPToSpoolDir, false)
SINGLE_LIST(BuildUserLinkChanges, kUserLinkRegisteredUsers, UserLinkUserTable,
            "UserLink Registered Users", S::UserName, false)
SINGLE_LIST(BuildPriorityEMailRestrictionChanges, kPriorityRestrictByAddress,
            PriorityRestrictAddressTable, "Priority Restrictions by Address",
            S::PriorityRestrictEMailAddress, false)

void BuildPriorityIPRestrictionChanges(BuildContext& context) {
    // Rows of address and mask like those of the firewall lists, so this has MOD changes, while
    // the restrictions by e-mail address above are a single-value list with DEL and ADD alone.
    RunAddressList(context, pages::kPriorityRestrictByIPAddress,
                   &AdminModel::PriorityRestrictIPTable, "Priority Restrictions by IP Address",
                   DeltaKind(S::PriorityRestrictIPAddress),
                   ListCommand("MOD", "ModifyOnFirstSetting", S::PriorityRestrictIPAddress),
                   ListCommand("DEL", "DeleteOnFirstSetting", S::PriorityRestrictIPAddress),
                   ListCommand("ADD", "AddSetting", S::PriorityRestrictIPAddress));
}

// The grid shows address, subnet mask and maximum size in columns 0 to 2, and the address alone is
// the key. A new mask or size for the same address is therefore a MOD.
void BuildSizeExceptionChanges(BuildContext& context) {
    KeyedList l;
    l.page = pages::kSMTPSizeExceptions;
    l.list = &AdminModel::SizeExceptionTable;
    l.title = "SMTP Size Exceptions";
    l.kind = DeltaKind(S::InboundSMTPSizeException);
    l.mod_prefix = ListCommand("MOD", "ModifyOnFirstSetting", S::InboundSMTPSizeException);
    l.del_prefix = ListCommand("DEL", "DeleteOnFirstSetting", S::InboundSMTPSizeException);
    l.add_prefix = ListCommand("ADD", "AddSetting", S::InboundSMTPSizeException);
    l.walk_all = true;
    // The size is compared as text, not as a number: "500" and "0500" differ and queue a MOD.
    l.equal = [](const Cells& m, const RecordBase*, const Cells& g, const RecordBase*) {
        return EqualsNoCase(m[1], g[1]) && EqualsNoCase(m[2], g[2]);
    };
    // Each column has its own rule. The size must be digits within 32 bits, because the server
    // reads it as a number.
    l.compose = [](const Cells& g, const RecordBase*, FieldCheck& check) {
        return check.Address(g[0], "IP address") + "," + check.Mask(g[1], "subnet mask") + "," +
               check.Number(g[2], "maximum size");
    };
    // A MOD names the old entry by its complete line: a row with address A, mask M and size 500
    // gives "A,M,500".
    l.stored_key = [](const Cells& m) { return m[0] + "," + m[1] + "," + m[2]; };
    // The value text of a DEL is the address alone, so the row above gives "A".
    l.del_value = [](const Cells& m) { return m[0]; };
    l.keys = {{{0, "IP address"}}, {0}, "IP address"};
    RunKeyedList(context, l);
}

// Keyed, as the server reads it, with the host without its " (comment)".
std::string CollectorPasswordField(std::string_view password, std::string_view server) {
    // No password gives an empty field instead of an enciphered empty text, so the line still
    // shows that none is set.
    if (password.empty()) return {};
    // The whole password is enciphered, however long, since the collector
    // logs on with all of it: a longer one a line written by hand holds is
    // saved back as it was, not cut.
    return common::EncryptCollectorPassword(password, common::CollectorHostName(server));
}

// The grid shows toggle, server and login name in columns 0 to 2; the rest of a collector is in
// its PopCollectorRecord. A setting added there needs a comparison in equal and a place in compose
// that agrees with the order in which the line is read.
void BuildPOPCollectorChanges(BuildContext& context) {
    KeyedList l;
    l.page = pages::kPOPCollectors;
    l.list = &AdminModel::POPCollectorTable;
    l.title = "POP Collectors";
    l.kind = DeltaKind(S::POPCollector);
    l.mod_prefix = ListCommand("MOD", "ModifyOnFirstSetting", S::POPCollector);
    // One server may be collected from under several logins, so a DEL has to match the first two
    // fields; going by the server alone could remove the collector of another login.
    l.del_prefix = ListCommand("DEL", "DeleteOnFirstTwoSettings", S::POPCollector);
    l.add_prefix = ListCommand("ADD", "AddSetting", S::POPCollector);
    l.key_column = 1;
    l.equal = [](const Cells& m, const RecordBase* mr, const Cells& g, const RecordBase* gr) {
        const auto& a = RecordOr<PopCollectorRecord>(mr);
        const auto& b = RecordOr<PopCollectorRecord>(gr);
        // The password is compared exactly, not without regard to case: a
        // password changed only in letter case is a change the server must get.
        return EqualsNoCase(m[2], g[2]) && EqualsNoCase(m[0], g[0]) && a.password == b.password &&
               a.remove_after_download == b.remove_after_download && a.use_last == b.use_last &&
               a.maximum_size == b.maximum_size &&
               a.enforce_maximum_size == b.enforce_maximum_size &&
               a.delete_oversize == b.delete_oversize &&
               a.respond_to_oversize == b.respond_to_oversize && a.double_pass == b.double_pass &&
               a.cutoff_limit == b.cutoff_limit && a.delivery_mode == b.delivery_mode &&
               EqualsNoCase(a.mailbox, b.mailbox) &&
               EqualsNoCase(a.forward_address, b.forward_address) &&
               EqualsNoCase(a.redirect_server, b.redirect_server) &&
               EqualsNoCase(a.redirect_mail_from, b.redirect_mail_from) &&
               EqualsNoCase(a.redirect_rcpt_to, b.redirect_rcpt_to) &&
               a.redirect_failure == b.redirect_failure &&
               EqualsNoCase(a.ravelin_rule, b.ravelin_rule);
    };
    l.compose = [](const Cells& g, const RecordBase* r, FieldCheck& check) {
        const auto& rec = RecordOr<PopCollectorRecord>(r);
        // The line is built field by field and its reader goes by position, twenty fields in all.
        // An empty text still keeps its comma; leaving one out would shift every later field by
        // one.
        std::string line = check.Key(g[1], "POP server") + ",";
        line += check.Field(g[2], "login name") + "," + EnabledWord(g[0]) + ",";
        // The server's name is the key of the cipher, so the new name from the grid must be used
        // here. Renaming the server changes this field even when the password stays the same.
        line += CollectorPasswordField(rec.password, g[1]) + ",";
        AppendEnabledText(line, rec.remove_after_download);
        line += ",";
        AppendEnabledText(line, rec.use_last);
        line += "," + std::to_string(rec.maximum_size) + ",";
        AppendEnabledText(line, rec.enforce_maximum_size);
        line += ",";
        AppendEnabledText(line, rec.delete_oversize);
        line += ",";
        AppendEnabledText(line, rec.respond_to_oversize);
        line += ",";
        AppendEnabledText(line, rec.double_pass);
        line += "," + std::to_string(rec.cutoff_limit) + ",";
        // Any value other than 1, 2 or 3 is written as header scanning, so an unset mode still
        // gives a word.
        line += rec.delivery_mode == 1   ? "Mailbox"
                : rec.delivery_mode == 2 ? "Forward"
                : rec.delivery_mode == 3 ? "Redirect"
                                         : "HeaderScan";
        // Mailbox, forward address and the redirect texts are written whatever the delivery mode
        // is, so switching modes does not lose what was entered for the others.
        line += "," + check.Field(rec.mailbox, "mailbox");
        line += "," + check.Field(rec.forward_address, "forward address");
        line += "," + check.Field(rec.redirect_server, "redirect server");
        line += "," + check.Field(rec.redirect_mail_from, "redirect Mail From");
        line += "," + check.Field(rec.redirect_rcpt_to, "redirect Rcpt To");
        // "Spooler" reads back as 0 here (S) and as the spooler choice in the
        // server (not L); "Leave" reads back as 1 here and in the server.
        line += rec.redirect_failure == kRedirectFailureLeaveInMailbox ? ",Leave" : ",Spooler";
        line += "," + check.Field(rec.ravelin_rule, "Ravelin rule");
        return line;
    };
    // Names the stored entry by server and login, matching the first two fields of the line. There
    // is no mod_match, so changing the login "a" to "b" on server "s" is one MOD from "s,a" to the
    // new line.
    l.stored_key = [](const Cells& m) { return m[1] + "," + m[2]; };
    l.del_value = [](const Cells& m) { return m[1]; };
    l.copy = CopyAs<PopCollectorRecord>;
    // The same server may stand on several rows as long as the logins differ; the password is not
    // required.
    l.keys = {{{1, "POP server"}, {2, "login name"}}, {1, 2}, "POP server and login name"};
    RunKeyedList(context, l);
}

// The order pass of the replacement rules: after the MOD, DEL and ADD
// changes, one MOVE for every rule that would otherwise stand after another
// rule than the grid shows above it. It follows the order the file will have
// after each change, so applying the moves in turn leaves the section in the
// grid's order, however many rules changed places.
void BuildReplaceRuleChanges(BuildContext& context) {
    KeyedList l;
    l.page = pages::kRecipientReplacement;
    l.list = &AdminModel::ReplaceRuleTable;
    l.title = "Recipient Replacement";
    l.kind = DeltaKind(S::ReplaceRule);
    l.mod_prefix = ListCommand("MOD", "ModifyOnFirstSetting", S::ReplaceRule);
    l.del_prefix = ListCommand("DEL", "DeleteOnFirstSetting", S::ReplaceRule);
    l.add_prefix = ListCommand("ADD", "AddSetting", S::ReplaceRule);
    // Compares only criteria and replacement; a rule that merely changed its place is unchanged
    // here and drops out, and its new place is dealt with in finish.
    l.equal = [](const Cells& m, const RecordBase*, const Cells& g, const RecordBase*) {
        return EqualsNoCase(m[1], g[1]);
    };
    // The replacement runs to the end of the line and is checked by the rule for last fields, so
    // nothing may be written after it.
    l.compose = [](const Cells& g, const RecordBase*, FieldCheck& check) {
        return common::WriteReplaceRuleLine(
            {check.Key(g[0], "criteria"), check.Last(g[1], "replacement")});
    };
    l.finish = [](PendingChangeList& block, const std::vector<Cells>& before,
                  const std::vector<GridRow>& grid, const std::vector<KeyOp>& ops) {
        // A working copy of the section's order, holding the criteria alone. It begins with the
        // rows the model held before this save, is brought up to date by the queued changes and
        // then by each MOVE.
        std::vector<std::string> order;
        for (const Cells& c : before) order.push_back(c[0]);
        // Where the editing engine finds an entry: exact letter case first.
        auto find = [&order](const std::string& key) {
            // Two criteria may differ only in letter case where the files hold such lines, so the
            // exact text is tried first and the loose comparison is only the second choice.
            auto it = std::find(order.begin(), order.end(), key);
            if (it == order.end()) {
                it = std::find_if(order.begin(), order.end(),
                                  [&](const std::string& k) { return EqualsNoCase(k, key); });
            }
            return it;
        };
        // Replays the changes in the order they were queued: an ADD goes to the end, a MOD keeps
        // its place under the new name, and a DEL closes the gap. The moves have to start from
        // this result and not from the old order.
        for (const KeyOp& op : ops) {
            if (op.verb == KeyVerb::kAdd) {
                order.push_back(op.new_key);
                continue;
            }
            auto it = find(op.old_key);
            // A key that is not found changes nothing in the copy, and the end iterator must not
            // be written to or erased below.
            if (it == order.end()) continue;
            if (op.verb == KeyVerb::kModify) {
                *it = op.new_key;
            } else {
                order.erase(it);
            }
        }
        // Goes from the top down, so when a row's turn comes the rows above it already stand in
        // order. With A, B, C in the file and C, A, B in the grid, C moves to the front, giving C,
        // A, B; A and B are then in place, and one MOVE is enough.
        for (std::size_t i = 0; i < grid.size(); ++i) {
            const std::string& criteria = grid[i].cells[0];
            // Stays empty for the first rule, so its MOVE value ends in a comma: "C," puts C at
            // the top, while "C,B" puts it right after B.
            std::string above = i == 0 ? std::string() : grid[i - 1].cells[0];
            auto it = find(criteria);
            bool inPlace;
            if (it == order.end()) {
                inPlace = false;
            } else if (i == 0) {
                inPlace = it == order.begin();
            } else {
                // The test against begin comes first because there is no element before it to
                // compare with. Being somewhere below the rule above is not enough; it must be the
                // very next one.
                inPlace = it != order.begin() && find(above) == it - 1;
            }
            if (inPlace) continue;
            std::string value = criteria + "," + above;
            AddChange(block, "MOVE", DeltaKind(S::ReplaceRule), value,
                      ListCommand("MOVE", "MoveOnFirstSetting", S::ReplaceRule) + value);
            // The rule is taken out before its new place is looked up. Erasing shifts the elements
            // and makes earlier iterators invalid, so a position found beforehand could not be
            // used.
            if (it != order.end()) order.erase(it);
            auto at = i == 0 ? order.begin() : find(above);
            // Inserts after the rule above, or at the front for the first row. When the rule above
            // is not found the entry goes to the end, and the test for the end comes first so that
            // nothing steps past it.
            order.insert(at == order.end() ? order.end() : (i == 0 ? at : at + 1), criteria);
        }
    };
    l.keys = {{{0, "criteria"}, {1, "replacement"}}, {0}, "criteria"};
    RunKeyedList(context, l);
}

}  // namespace veltrane::admin
