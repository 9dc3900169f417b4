// The builders whose rows carry records with settings and sub-lists (AutoCC,
// auto-responders, Ravelin rules and their type sets), the audit events
// (paired by position) and the system messages (rewritten whole).
#include <fcntl.h>

#include "admin/model/builder_support.h"
#include "common/processing_lines.h"
#include "common/settings_catalogue.h"
#include "platform/sys/file.h"

namespace veltrane::admin {

using namespace detail;
namespace S = common::settings;

namespace {

// Copies column 0 of each row, keeping the table's order, because the joined line lists the items
// in that order. An empty table gives an empty vector. Callers get a list of their own, which
// ListChanges can use up without touching the record.
std::vector<std::string> ItemsOf(const StringTable& list) {
    std::vector<std::string> items;
    for (StringTableRow* row = list.GetHead(); row; row = row->Next()) {
        items.push_back(row->Column(0));
    }
    return items;
}

// Every item passes through check.Item on its way into the text, and the bar goes only between
// items: a and b give "a|b", one item gives no bar, and an empty list gives an empty field. The
// commas around the field are the caller's job.
std::string JoinItems(const std::vector<std::string>& items, FieldCheck& check, const char* what) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) text += "|";
        text += check.Item(items[i], what);
    }
    return text;
}

// The items as a line holds them, counted towards its length only.
std::string CountedItems(const std::vector<std::string>& items, FieldCheck& check,
                         const char* what) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) text += "|";
        text += check.Counted(items[i], what);
    }
    return text;
}

// Removes the first item equal to text; true when there was one.
bool TakeItem(std::vector<std::string>& items, std::string_view text, bool ignoreCase) {
    // Returns straight after the erase, since erasing invalidates the iterator the loop runs on.
    // Taking one copy per call also means that two equal items need two calls, so repeated items
    // are matched one for one.
    for (auto it = items.begin(); it != items.end(); ++it) {
        if (ignoreCase ? EqualsNoCase(*it, text) : *it == text) {
            items.erase(it);
            return true;
        }
    }
    return false;
}

// Order does not count: {a, b} and {b, a} are the same list, so merely rearranging items produces
// no change. The size test comes first because the loop looks only from the model's side and would
// miss an extra item in the grid.
bool SameItems(const std::vector<std::string>& model, const std::vector<std::string>& grid,
               bool ignoreCase) {
    if (model.size() != grid.size()) return false;
    for (const std::string& item : model) {
        if (!HasText(grid, item, ignoreCase)) return false;
    }
    return true;
}

std::string CCFlags(const AutoCCRecord& r) {
    common::AutoCCLine line;
    // The order here is the order of line.options, position by position, and the loop's bound is
    // the size of options, so this array must have at least that many entries. Any non-zero flag
    // counts as set; since the builders compare records through this text, flags of 1 and 2 are
    // equal.
    const std::int32_t flags[] = {r.mailing_list, r.local_mail, r.downloaded_mail,
                                  r.smtp_mail_from_external, r.pop_download_activates_external};
    for (std::size_t i = 0; i < line.options.size(); ++i) line.options[i] = flags[i] != 0;
    return common::WriteAutoCCOptions(line);
}

// A working copy of one row, from either the model's table or the page's grid. The record pointer
// is borrowed and never deleted here. A row is marked gone once it has been paired, and every
// later step skips it, which is how a builder knows what is still to be handled.
struct RecordRow {
    Cells cells;
    RecordBase* record;
    bool gone = false;
};

std::vector<RecordRow> ModelRows(const StringTable& table) {
    std::vector<RecordRow> rows;
    for (StringTableRow* row = table.GetHead(); row; row = row->Next()) {
        rows.push_back({CellsOf(*row), row->Record()});
    }
    return rows;
}

// Reads the given number of columns from each grid row: one for AutoCC and the Ravelin rules, two
// for the auto-responders. The cells are moved out of the temporary rows, while the record pointer
// still refers to the page's record, so resetting a flag through it changes the page.
std::vector<RecordRow> GridRows(const ListPage& page, int columns) {
    std::vector<RecordRow> rows;
    for (GridRow& g : ReadGrid(page, columns)) rows.push_back({std::move(g.cells), g.record});
    return rows;
}

// Refuses rows without their name or sharing one (CheckRowKeys); returns
// how many refusals there were before, for the builder's own test.
std::size_t CheckRecordKeys(BuildContext& context, std::string_view title,
                            const std::vector<RecordRow>& grid,
                            const std::vector<RecordRow>& model, int column, const char* what) {
    // Taken before CheckRowKeys runs, so that a row it refuses counts as a new refusal when the
    // builder later compares this number with the current one.
    const std::size_t before = context.refused.size();
    std::vector<Cells> shown, held;
    for (const RecordRow& r : grid) shown.push_back(r.cells);
    for (const RecordRow& r : model) held.push_back(r.cells);
    CheckRowKeys(context, title, shown, held, RowKeys{{{column, what}}, {column}, what});
    return before;
}

// Drop-out of unchanged pairs: each model row leaves together with the first
// grid row left that `unchanged` pairs it with (same entry, nothing edited).
template <class Unchanged>
void DropUnchangedPairs(std::vector<RecordRow>& model, std::vector<RecordRow>& grid,
                        Unchanged unchanged) {
    // Marking both sides and leaving the inner loop keeps the pairing one to one: a second model
    // row of the same name has to find another grid row. This pass finishes before any changed
    // rows are paired, so an edited row cannot claim the partner of an untouched one.
    for (RecordRow& m : model) {
        for (RecordRow& w : grid) {
            if (!w.gone && unchanged(m, w)) {
                m.gone = w.gone = true;
                break;
            }
        }
    }
}

// The first grid row left whose cell `column` names the model row's entry
// (without regard to case); null when the entry is gone from the grid.
RecordRow* FirstUnpaired(std::vector<RecordRow>& grid, const RecordRow& m, std::size_t column) {
    // The pointer goes into the caller's vector, so that vector must not grow while it is in use.
    // The row is not marked here; the caller sets gone when it has finished with it, or the row
    // would be treated as an added entry as well.
    for (RecordRow& g : grid) {
        if (!g.gone && EqualsNoCase(m.cells[column], g.cells[column])) return &g;
    }
    return nullptr;
}

// Sub-list changes of one entry: ADD for the grid's items the model lacks,
// then DEL for the model's items the grid lacks.
void ListChanges(PendingChangeList& block, const char* kind, const std::string& value0,
                 const std::string& storedKey, const ConfigCommand& addPrefix,
                 const ConfigCommand& delPrefix, const std::string& field,
                 std::vector<std::string> modelItems, const std::vector<std::string>& gridItems,
                 bool ignoreCase, FieldCheck& check, const char* what) {
    // The model's items come in by value because this loop uses them up. With model {a, b} and
    // grid {b, c}, b is taken out silently, c is not found and becomes an ADD, and the a left over
    // becomes a DEL in the second loop. Only items being added go through check.Item; those
    // already stored are not checked again here.
    for (const std::string& item : gridItems) {
        if (TakeItem(modelItems, item, ignoreCase)) continue;
        check.Item(item, what);
        AddChange(block, common::kDeltaAdd, kind, value0 + "," + item,
                  addPrefix + storedKey + field + item);
    }
    for (const std::string& item : modelItems) {
        AddChange(block, common::kDeltaDel, kind, value0 + "," + item,
                  delPrefix + storedKey + field + item);
    }
}

}  // namespace

// Compares the page with the model's table and collects the differences in a local block.
// Untouched pairs drop out first, then each remaining model row becomes a deletion or an edit, and
// the grid rows still left are additions. Only when nothing was refused does the table take over
// the page's rows and the block join the pending changes.
void BuildAutoCCChanges(BuildContext& context) {
    // Registered before the early return below, so these kinds lead to their page even when it is
    // absent or has not been modified.
    for (const char* kind : {DeltaKind(S::AutoCC), "AutoCCItemSettings", "AutoCCAddress"})
        context.kind_pages[kind] = pages::kAutoCC;
    ListPage* page = context.seam.GetListPage(pages::kAutoCC);
    if (!page || !page->GetModified()) return;
    StringTable& table = *context.model.AutoCCTable;
    std::vector<RecordRow> model = ModelRows(table);
    std::vector<RecordRow> grid = GridRows(*page, 1);
    const std::size_t refusedBefore = CheckRecordKeys(context, "AutoCC", grid, model, 0, "source address");
    auto rec = [](const RecordRow& r) -> const AutoCCRecord& {
        return RecordOr<AutoCCRecord>(r.record);
    };

    // A record marked unchanged settles the matter at once. Otherwise the options must agree, and
    // the address lists are compared only when list_edited is 1. That matches the edit branch
    // further down, which writes list changes under the same condition.
    DropUnchangedPairs(model, grid, [&rec](const RecordRow& m, const RecordRow& w) {
        if (!EqualsNoCase(m.cells[0], w.cells[0])) return false;
        const AutoCCRecord& a = rec(m);
        const AutoCCRecord& b = rec(w);
        return b.unchanged == 1 || (CCFlags(a) == CCFlags(b) &&
                                    (b.list_edited != 1 || SameItems(a.targets, b.targets, true)));
    });

    FieldCheck check(context, "AutoCC");
    // Builds the complete line of an entry with each part checked: address, options, then the
    // joined copy-to addresses. It serves both for the stored entries inside Learn and for the
    // rows added at the end, so both go through identical checks.
    auto addedLine = [&](const RecordRow& r) {
        return check.Key(r.cells[0], "source address") + "," + CCFlags(rec(r)) + "," +
               JoinItems(rec(r).targets, check, "copy-to address");
    };
    // The stored entries run through the checks inside Learn before any grid row is checked. Their
    // texts are thrown away; only the effect on check matters, so this has to stay ahead of the
    // loops below.
    check.Learn([&] {
        for (const RecordRow& m : model) (void)addedLine(m);
    });
    PendingChangeList block;
    for (RecordRow& m : model) {
        if (m.gone) continue;
        RecordRow* w = FirstUnpaired(grid, m, 0);
        // The commands address an entry by the name the model holds, while the values use the
        // grid's spelling. The two may differ in case, because rows are paired without regard to
        // it.
        const std::string& stored = m.cells[0];
        // No grid row carries this name any more, so one deletion by name covers the whole entry
        // and its address list needs no changes of its own.
        if (!w) {
            AddChange(block, common::kDeltaDel, DeltaKind(S::AutoCC), stored,
                      ListCommand("DEL", "DeleteOnFirstSetting", S::AutoCC) + stored);
            continue;
        }
        const AutoCCRecord& a = rec(m);
        const AutoCCRecord& b = rec(*w);
        // The edits below leave the entry's whole line as the grid holds it.
        check.BeginLine();
        // The edits below carry only parts of the entry, such as the options alone or a single
        // address, so none of them shows how long the line becomes. The full line is put together
        // here just to be measured, with Counted in place of the checks that the edits make
        // themselves.
        check.LineFits(S::AutoCC.key,
                       check.Counted(w->cells[0], "source address") + "," + CCFlags(b) + "," +
                           CountedItems(b.targets, check, "copy-to addresses"),
                       w->cells[0]);
        if (CCFlags(a) != CCFlags(b)) {
            AddChange(
                block, common::kDeltaMod, "AutoCCItemSettings",
                check.Key(w->cells[0], "source address") + "," + CCFlags(b),
                ListCommand("MOD", "ModifyVar2Setting", S::AutoCC) + stored + "|" + CCFlags(b));
        }
        // Independent of the options test above: an entry may yield a change of options, any
        // number of address changes, or both. The field text "|" separates the stored name from
        // the address in the command.
        if (b.list_edited == 1) {
            ListChanges(block, "AutoCCAddress", w->cells[0], stored,
                        ListCommand("ADD", "AddValueToVar3", S::AutoCC),
                        ListCommand("DEL", "DeleteValueFromVar3", S::AutoCC), "|", a.targets,
                        b.targets, true, check, "copy-to address");
        }
        w->gone = true;
    }
    // Whatever no model row claimed is new. A renamed entry ends up here too: its old name has
    // already become a deletion, and its new name is added with the full line.
    for (RecordRow& w : grid) {
        if (w.gone) continue;
        check.BeginLine();
        std::string value = addedLine(w);
        check.LineFits(S::AutoCC.key, value, w.cells[0]);
        AddChange(block, common::kDeltaAdd, DeltaKind(S::AutoCC), value,
                  ListCommand("ADD", "AddSetting", S::AutoCC) + value);
    }

    // Everything above only collects and checks. A dry run, or any refusal since the count was
    // taken, stops here with the table, the page's flags and the pending changes as they were, and
    // the block is dropped.
    if (context.dry_run || context.refused.size() != refusedBefore) return;
    // The model rows collected earlier still point at the records the table held, so nothing may
    // read them from here on. That is why every comparison and command is finished before this
    // step.
    table.Clear(true);
    for (int r = page->GetFixedRowCount(); r < page->GetRowCount(); ++r) {
        auto* record = dynamic_cast<AutoCCRecord*>(page->GetItemData(r));
        if (record) {
            // The flags are reset on the page's own record before CopyAs is called, so the row
            // attached to the table also starts from the saved state. A row without an AutoCC
            // record just skips the reset.
            record->unchanged = 1;
            record->list_edited = 0;
        }
        StringTableRow* row = table.AddRow(std::vector<std::string>{page->GetItemText(r, 0)});
        table.AttachRecord(row, CopyAs<AutoCCRecord>(record));
    }
    page->SetModified(false);
    PrependChanges(context.model, block);
}

namespace {

const AutoResponderRecord& ResponderOf(const RecordRow& r) {
    return RecordOr<AutoResponderRecord>(r.record);
}

// The subject and the message file (a path) compare exactly.
bool SameResponderSettings(const AutoResponderRecord& a, const AutoResponderRecord& b) {
    // The on/off state is missing here because it lives in the row's first cell, not in the
    // record. The attachments and security items are left out too, since they have their own
    // edited flags and their own commands.
    return a.retain_address == b.retain_address && a.subject == b.subject &&
           EqualsNoCase(a.reply_address, b.reply_address) && a.message_file == b.message_file &&
           EqualsNoCase(a.subscribe_to, b.subscribe_to) &&
           EqualsNoCase(a.unsubscribe_from, b.unsubscribe_from);
}

// A model row and a grid row of one entry that nothing was edited in.
bool UnchangedResponder(const RecordRow& m, const RecordRow& w) {
    // Cell 1 is the address and cell 0 the on/off state. Both are tested before the record's
    // unchanged flag, so switching an entry on or off is noticed even when its record was never
    // touched. Attachments compare exactly, security items without regard to case.
    if (!EqualsNoCase(m.cells[1], w.cells[1]) || !EqualsNoCase(m.cells[0], w.cells[0]))
        return false;
    const auto& a = ResponderOf(m);
    const auto& b = ResponderOf(w);
    return b.unchanged == 1 ||
           (SameResponderSettings(a, b) &&
            (b.attachment_list_edited != 1 ||
             SameItems(ItemsOf(a.attachments), ItemsOf(b.attachments), false)) &&
            (b.security_list_edited != 1 ||
             SameItems(ItemsOf(a.security_items), ItemsOf(b.security_items), true)));
}

// Fields 2 to 8 of an entry; `countOnly` counts the texts towards the
// line's length without checking them again.
std::string ResponderSettings(FieldCheck& check, const Cells& c, const AutoResponderRecord& r,
                              bool countOnly) {
    auto field = [&](const std::string& text, const char* what) -> const std::string& {
        return countOnly ? check.Counted(text, what) : check.Field(text, what);
    };
    // Only a cell that starts with a capital T gives Enabled; an empty cell gives Disabled. The
    // seven fields follow in the fixed order of the stored line, which the 2-8 range in the
    // builder's command relies on.
    std::string text = !c[0].empty() && c[0][0] == 'T' ? "Enabled," : "Disabled,";
    AppendEnabledText(text, r.retain_address);
    text += "," + field(r.subject, "subject");
    text += "," + field(r.reply_address, "reply address");
    text += "," + field(r.message_file, "message file");
    text += "," + field(r.subscribe_to, "subscribe address");
    text += "," + field(r.unsubscribe_from, "unsubscribe address");
    return text;
}

// The whole line of a changed entry, as its edits leave it.
std::string ResponderCountedLine(FieldCheck& check, const Cells& c, const AutoResponderRecord& r) {
    // Starts the line itself, so the caller need not. ResponderAddedLine does not do this, and the
    // builder calls BeginLine before using it for a new entry.
    check.BeginLine();
    return check.Counted(c[1], "address") + "," + ResponderSettings(check, c, r, true) + "," +
           CountedItems(ItemsOf(r.attachments), check, "attachments") + "," +
           CountedItems(ItemsOf(r.security_items), check, "security items");
}

// The line of an entry added, every field checked.
std::string ResponderAddedLine(FieldCheck& check, const RecordRow& w) {
    const auto& r = ResponderOf(w);
    std::string value = check.Key(w.cells[1], "address") + ",";
    // For an added entry the state is Enabled unless the cell starts with F, so an empty cell
    // counts as enabled here, unlike in ResponderSettings. That function's own first field is
    // therefore cut off below: from "Disabled,x,y" only "x,y" is kept, and the state chosen here
    // stands in front of it.
    value += w.cells[0].substr(0, 1) == "F" ? "Disabled," : "Enabled,";
    std::string rest = ResponderSettings(check, w.cells, r, false);
    value += rest.substr(rest.find(',') + 1);
    value += "," + JoinItems(ItemsOf(r.attachments), check, "attachment");
    value += "," + JoinItems(ItemsOf(r.security_items), check, "security item");
    return value;
}

// The model's list becomes the grid's rows, each marked as saved.
void KeepResponderRows(StringTable& table, ListPage& page) {
    // Runs only after the builder has passed its refusal test, as it discards the old list at
    // once. Both list flags are cleared along with setting unchanged; one left at 1 would make the
    // next build compare that list again.
    table.Clear(true);
    for (int r = page.GetFixedRowCount(); r < page.GetRowCount(); ++r) {
        auto* record = dynamic_cast<AutoResponderRecord*>(page.GetItemData(r));
        if (record) {
            record->unchanged = 1;
            record->attachment_list_edited = 0;
            record->security_list_edited = 0;
        }
        StringTableRow* row =
            table.AddRow({page.GetItemText(r, 0).c_str(), page.GetItemText(r, 1).c_str()});
        table.AttachRecord(row, CopyAs<AutoResponderRecord>(record));
    }
}

}  // namespace

// Follows the same path as the AutoCC builder, with the address in column 1 as the key and two
// sub-lists instead of one. An edited entry can give up to three kinds of change: its settings as
// one block, its attachments and its security items.
void BuildAutoResponderChanges(BuildContext& context) {
    for (const char* kind : {DeltaKind(S::AutoResponder), "AutoResponderItemSettings",
                             "AutoResponderAttachment", "AutoResponderSecurityItem"})
        context.kind_pages[kind] = pages::kAutoResponders;
    ListPage* page = context.seam.GetListPage(pages::kAutoResponders);
    if (!page || !page->GetModified()) return;
    StringTable& table = *context.model.AutoResponderTable;
    std::vector<RecordRow> model = ModelRows(table);
    std::vector<RecordRow> grid = GridRows(*page, 2);
    const std::size_t refusedBefore =
        CheckRecordKeys(context, "Auto Responders", grid, model, 1, "address");
    DropUnchangedPairs(model, grid, UnchangedResponder);

    FieldCheck check(context, "Auto Responders");
    PendingChangeList block;
    check.Learn([&] {
        for (const RecordRow& m : model) (void)ResponderAddedLine(check, m);
    });
    for (RecordRow& m : model) {
        if (m.gone) continue;
        RecordRow* w = FirstUnpaired(grid, m, 1);
        const std::string& stored = m.cells[1];
        if (!w) {
            AddChange(block, common::kDeltaDel, DeltaKind(S::AutoResponder), stored,
                      ListCommand("DEL", "DeleteOnFirstSetting", S::AutoResponder) + stored);
            continue;
        }
        const auto& a = ResponderOf(m);
        const auto& b = ResponderOf(*w);
        check.LineFits(S::AutoResponder.key, ResponderCountedLine(check, w->cells, b), w->cells[1]);
        // Only the first letter decides, so "T" against "True" is no switch. The state has to be
        // tested apart from SameResponderSettings, which sees the records alone.
        bool toggled = m.cells[0].substr(0, 1) != w->cells[0].substr(0, 1);
        if (toggled || !SameResponderSettings(a, b)) {
            // Fields 2 to 8 are replaced together even if only one differs. For a stored address
            // a@b the command ends in "a@b|2-8|" and the seven new fields, while the delta value
            // starts with the address as the grid spells it.
            std::string seven = ResponderSettings(check, w->cells, b, false);
            AddChange(block, common::kDeltaMod, "AutoResponderItemSettings",
                      check.Key(w->cells[1], "address") + "," + seven,
                      ListCommand("MOD", "ModifySettingsBlock", S::AutoResponder) + stored +
                          "|2-8|" + seven);
        }
        // Attachments are field 9 of the line and security items field 10, hence the "|9|" and
        // "|10|" in the commands. Adding a field ahead of them would mean changing these numbers
        // and the 2-8 range together.
        if (b.attachment_list_edited == 1) {
            ListChanges(block, "AutoResponderAttachment", w->cells[1], stored,
                        ListCommand("ADD", "AddValueToVarX", S::AutoResponder),
                        ListCommand("DEL", "DeleteValueFromVarX", S::AutoResponder), "|9|",
                        ItemsOf(a.attachments), ItemsOf(b.attachments), false, check, "attachment");
        }
        if (b.security_list_edited == 1) {
            ListChanges(block, "AutoResponderSecurityItem", w->cells[1], stored,
                        ListCommand("ADD", "AddValueToVarX", S::AutoResponder),
                        ListCommand("DEL", "DeleteValueFromVarX", S::AutoResponder), "|10|",
                        ItemsOf(a.security_items), ItemsOf(b.security_items), true, check,
                        "security item");
        }
        w->gone = true;
    }
    for (RecordRow& w : grid) {
        if (w.gone) continue;
        check.BeginLine();
        std::string value = ResponderAddedLine(check, w);
        check.LineFits(S::AutoResponder.key, value, w.cells[1]);
        AddChange(block, common::kDeltaAdd, DeltaKind(S::AutoResponder), value,
                  ListCommand("ADD", "AddSetting", S::AutoResponder) + value);
    }

    if (context.dry_run || context.refused.size() != refusedBefore) return;
    KeepResponderRows(table, *page);
    page->SetModified(false);
    PrependChanges(context.model, block);
}

// Only the on/off column of an event can change, so rows are neither added nor removed and there
// is no text to check. A dry run therefore leaves before the loop, which updates the table as it
// goes.
void BuildAuditEventChanges(BuildContext& context) {
    context.kind_pages[DeltaKind(S::AuditEvent)] = pages::kAuditEvents;
    ListPage* page = context.seam.GetListPage(pages::kAuditEvents);
    if (!page || !page->GetModified()) return;
    if (context.dry_run) return;
    StringTable& table = *context.model.AuditEventTable;
    PendingChangeList block;
    StringTableRow* row = table.GetHead();
    // Grid and table advance in step and the loop ends with the shorter of the two. Names are not
    // compared, so the page must show the events in the table's order or a state would land on the
    // wrong event.
    for (int r = page->GetFixedRowCount(); r < page->GetRowCount() && row; ++r, row = row->Next()) {
        std::string toggle = page->GetItemText(r, 1);
        if (toggle == row->Column(1)) continue;
        // The cursor picks the row that ReplaceColumnText changes, so it must be set before each
        // replacement. It is reset after the loop so that it does not stay on the last event
        // edited.
        table.SetCursor(row);
        table.ReplaceColumnText(toggle.c_str(), 1);
        // The name appears twice in the command, once to find the entry and once in its new line:
        // an event Login switched on gives "Login|Login,Enabled". Any text other than T, in either
        // case, is written as Disabled.
        std::string value =
            row->Column(0) + "," + (EqualsNoCase(toggle, "T") ? "Enabled" : "Disabled");
        AddChange(block, common::kDeltaMod, DeltaKind(S::AuditEvent), value,
                  ListCommand("MOD", "ModifyOnFirstSetting", S::AuditEvent) + row->Column(0) + "|" +
                      value);
    }
    table.ResetCursor();
    page->SetModified(false);
    PrependChanges(context.model, block);
}

// Nothing is compared with a stored version here: each message marked as edited is written to its
// own file in full, and the change recorded for it carries just the file name. The entries belong
// to the page and are only borrowed.
void SaveSystemMessages(BuildContext& context) {
    ListPage* page = context.seam.GetListPage(pages::kSystemMessages);
    if (!page || !page->GetModified()) return;
    std::vector<SystemMessageEntry*> entries;
    for (int r = page->GetFixedRowCount(); r < page->GetRowCount(); ++r) {
        if (auto* entry = dynamic_cast<SystemMessageEntry*>(page->GetItemData(r))) {
            entries.push_back(entry);
        }
    }
    FieldCheck check(context, "System Messages");
    for (SystemMessageEntry* entry : entries) {
        // Checked ahead of the dry-run exit, so a dry run examines the subjects too. Messages that
        // were not edited, or have no subject, are passed over.
        if (entry->edited == 1 && entry->subject) check.Last(*entry->subject, "subject");
    }
    if (context.dry_run) return;
    std::string base = context.model.BaseDirectory;
    // Adds a slash only when the directory is not empty and does not already end in either kind of
    // slash. With an empty base the path stays relative, "config/" and the file name.
    if (!base.empty() && base.back() != '/' && base.back() != '\\') base += '/';
    PendingChangeList block;
    for (SystemMessageEntry* entry : entries) {
        if (entry->edited != 1) continue;
        std::string text = ";Do not manually edit this file!  Use Veltrane Admin.\r\n";
        // The header lines end in CR LF and come in a fixed order, with the body last and added
        // exactly as it is. A missing subject still writes "Subject=" with nothing after it, and a
        // missing body adds nothing.
        text += std::string("Enabled=") + (entry->enabled != 0 ? "Yes" : "No") + "\r\n";
        text += "Subject=" + entry->subject.value_or("") + "\r\n";
        text += entry->body.value_or("");
        std::string name = entry->file_name.str();
        sys::Status written = sys::WriteFileAtomically(base + "config/" + name, text);
        if (!written) {
            // The message stays edited and the server is not told: the next
            // Save & Apply writes it.
            context.failed.push_back("System Messages: " + name + " could not be written (" +
                                     written.error().reason +
                                     "); it is kept for the next Save & Apply.");
            continue;
        }
        // Cleared only once the file is written, because this flag decides below whether the page
        // still has work left. A failed message skips both this and its LOADSYSM entry, and the
        // loop goes on with the others.
        entry->edited = 0;
        AddChange(block, "LOADSYSM", name, "Data Modified", std::nullopt);
    }
    bool left = false;
    // Looks at the flags afresh after all writes: if one of three edited messages failed, the page
    // stays modified and the next run takes up that one alone. The context's flag is combined with
    // or, so a value set earlier is not lost.
    for (SystemMessageEntry* entry : entries) left = left || entry->edited == 1;
    page->SetModified(left);
    context.pages_left_modified = context.pages_left_modified || left;
    PrependChanges(context.model, block);
}

namespace {

// Only exactly 1 gives E; any other value, including other non-zero ones, gives D.
const char* EorD(std::int32_t flag) {
    return flag == 1 ? "E" : "D";
}

// Fields 1 to 22 of a type-set line. `masked` leaves the scanner password
// out: that text goes to the delta file, which never carries it.
std::string TypeSetText(const RavelinTypeSetRecord& s, FieldCheck& check, bool masked) {
    // The field order is the file's format, so fields must not be moved. Coded settings fall back
    // to their last letter: storage_location 0 gives A, 1 gives M and anything else P, so an
    // unexpected number still yields a valid letter. Both sub-lists close the line, each joined
    // with bars.
    std::string t = check.Key(s.description, "type-set description") + ",";
    t += std::string(EorD(s.storage_enabled)) + ",";
    t += s.storage_location == 0 ? "A," : s.storage_location == 1 ? "M," : "P,";
    t += check.Field(s.storage_path, "storage path") + ",";
    t += s.file_naming == 0 ? "O," : "I,";
    t += s.duplicate_handling == 0 ? "I," : s.duplicate_handling == 1 ? "O," : "D,";
    t += std::string(EorD(s.removal_enabled)) + ",";
    t += s.removal_method == 1 ? "R," : "C,";
    t += check.Field(s.replacement_file, "replacement file") + ",";
    t += std::string(EorD(s.parse_replacement)) + ",";
    t += check.Field(s.send_to_address, "send-to address") + ",";
    t += std::string(EorD(s.reply_to_originator)) + ",";
    t += check.Field(s.reply_message_file, "reply message file") + ",";
    t += std::string(EorD(s.send_alert)) + ",";
    t += check.Field(s.alert_address, "alert address") + ",";
    t += check.Field(s.alert_message_file, "alert message file") + ",";
    t += std::string(EorD(s.virus_scan_enabled)) + ",";
    t += check.Field(s.scanner_login, "scanner login") + ",";
    // The comma after this field is written in either case, so masking empties field 19 without
    // shifting those after it: the login is followed by two commas and then the infection rule.
    t += masked ? std::string() : check.Field(s.scanner_password, "scanner password");
    t += ",";
    t += check.Field(s.infection_rule, "infection rule") + ",";
    t += JoinItems(ItemsOf(s.mime_types), check, "MIME type") + ",";
    t += JoinItems(ItemsOf(s.file_names), check, "file name");
    return t;
}

// Indexed by the enum below, so the two must keep the same order and length. An entry inserted in
// only one of them would send wrong commands without any compile error.
const ConfigCommand kRulePrefix[] = {
    ListCommand("MOD", "ModifyOnFirstSetting", S::RavelinRule),
    ListCommand("DEL", "DeleteOnFirstSetting", S::RavelinRule),
    ListCommand("DEL", "DeleteOnAllFirstSettings", S::RavelinTypeSetInfo),
    ListCommand("ADD", "AddSetting", S::RavelinRule),
    ListCommand("MOD", "ModifyOnFirstSetting", S::RavelinTypeSetInfo),
    ListCommand("DEL", "DeleteOnFirstTwoSettings", S::RavelinTypeSetInfo),
    ListCommand("ADD", "AddSetting", S::RavelinTypeSetInfo),
};
enum { kRuleMod, kRuleDel, kRuleSetsDel, kRuleAdd, kSetMod, kSetDel, kSetAdd };

// A type set's line as the file holds it (the scanner password included),
// checked to fit.
std::string TypeSetLine(const std::string& rule, const RavelinTypeSetRecord& set,
                        FieldCheck& check) {
    check.BeginLine();
    std::string line = rule + "," + TypeSetText(set, check, false);
    check.LineFits(S::RavelinTypeSetInfo.key, line, rule + ": " + set.description);
    return line;
}

// Two texts are built for one addition: the full line with the password goes into the command, and
// the masked one becomes the value. They must not be swapped. The full line comes first, so its
// length is judged with the password included.
void AddTypeSet(PendingChangeList& block, const std::string& rule, const RavelinTypeSetRecord& set,
                FieldCheck& check) {
    std::string line = TypeSetLine(rule, set, check);
    AddChange(block, common::kDeltaAdd, DeltaKind(S::RavelinTypeSetInfo),
              rule + "," + TypeSetText(set, check, true), kRulePrefix[kSetAdd] + line);
}

// A rule's own line: its name, "R" and its description.
std::string RuleLine(const std::string& name, const RavelinRuleRecord& rule, FieldCheck& check) {
    check.BeginLine();
    common::RavelinRuleLine written;
    written.name = check.Key(name, "rule name");
    written.description = check.Last(rule.description, "description");
    std::string line = common::WriteRavelinRuleLine(written);
    check.LineFits(S::RavelinRule.key, line, name);
    return line;
}

// Pairs the stored descriptions with the rule's current sets, without regard to case. With A and B
// stored and the rule now holding an edited B and a new C, A is deleted, B modified and C added. A
// set given a new description thus becomes a deletion and an addition.
void TypeSetChanges(PendingChangeList& block, const std::string& rule,
                    const std::vector<std::string>& stored, const RavelinRuleRecord& record,
                    FieldCheck& check) {
    struct SetRow {
        const RavelinTypeSetRecord* set;
        bool gone = false;
    };
    std::vector<SetRow> sets;
    for (const auto& s : record.type_sets) sets.push_back({s.get()});
    std::vector<std::pair<std::string, bool>> descriptions;
    for (const std::string& d : stored) descriptions.push_back({d, false});
    // Untouched sets are paired off in a pass of their own. If a description occurs twice, the
    // search goes past the edited set to the unchanged one, so that the edited set is left for the
    // modification below.
    for (auto& [d, gone] : descriptions) {
        for (SetRow& s : sets) {
            if (s.gone || !EqualsNoCase(d, s.set->description)) continue;
            if (s.set->changed == 0) {
                gone = s.gone = true;
                break;
            }
        }
    }
    for (auto& [d, gone] : descriptions) {
        if (gone) continue;
        SetRow* found = nullptr;
        for (SetRow& s : sets) {
            if (!s.gone && EqualsNoCase(d, s.set->description)) {
                found = &s;
                break;
            }
        }
        if (found) {
            // The command names the old entry by rule and stored description, then gives the whole
            // new line after the bar. As with additions, only the command holds the password.
            std::string line = TypeSetLine(rule, *found->set, check);
            AddChange(block, common::kDeltaMod, DeltaKind(S::RavelinTypeSetInfo),
                      rule + "," + TypeSetText(*found->set, check, true),
                      kRulePrefix[kSetMod] + rule + "," + d + "|" + line);
            found->gone = true;
        } else {
            std::string value = rule + "," + d;
            AddChange(block, common::kDeltaDel, DeltaKind(S::RavelinTypeSetInfo), value,
                      kRulePrefix[kSetDel] + value);
        }
    }
    for (SetRow& s : sets) {
        if (!s.gone) AddTypeSet(block, rule, *s.set, check);
    }
}

}  // namespace

// A rule and its type sets are separate lines, so this builder works on two levels: rules are
// paired by name here, and the sets within a changed rule are left to TypeSetChanges.
void BuildRavelinRuleChanges(BuildContext& context) {
    for (const char* kind : {DeltaKind(S::RavelinRule), DeltaKind(S::RavelinTypeSetInfo)})
        context.kind_pages[kind] = pages::kRavelinRules;
    ListPage* page = context.seam.GetListPage(pages::kRavelinRules);
    if (!page || !page->GetModified()) return;
    StringTable& table = *context.model.RavelinRuleTable;
    std::vector<RecordRow> model = ModelRows(table);
    std::vector<RecordRow> grid = GridRows(*page, 1);
    const std::size_t refusedBefore = CheckRecordKeys(context, "Ravelin Rules", grid, model, 0, "rule name");
    // Gives null when the row has no record or one of another type. That is normal for model rows
    // after a save, when they hold description lists instead of rules.
    auto rule = [](const RecordRow& r) { return dynamic_cast<RavelinRuleRecord*>(r.record); };
    // The type sets as last loaded or saved: the row's description list, or
    // the rule record itself when no page has taken it yet.
    auto descriptions = [](const RecordRow& r) {
        std::vector<std::string> items;
        if (auto* list = dynamic_cast<RavelinDescriptionList*>(r.record)) {
            items = ItemsOf(list->descriptions);
        } else if (auto* stored = dynamic_cast<RavelinRuleRecord*>(r.record)) {
            for (const auto& s : stored->type_sets) items.push_back(s->description);
        }
        return items;
    };

    // A grid row without a rule record never counts as unchanged here; it goes on to the loops
    // below, where the empty rule stands in for it.
    DropUnchangedPairs(model, grid, [&rule](const RecordRow& m, const RecordRow& w) {
        return EqualsNoCase(m.cells[0], w.cells[0]) && rule(w) && rule(w)->changed == 0;
    });

    FieldCheck check(context, "Ravelin Rules");
    check.Learn([&] {
        // AddTypeSet needs a list to write to, so the changes land in this scratch list and vanish
        // with it. Rows that hold only a description list are skipped, as they have no settings to
        // run through the checks.
        PendingChangeList scratch;
        for (const RecordRow& m : model) {
            const RavelinRuleRecord* r = rule(m);
            if (!r) continue;
            (void)RuleLine(m.cells[0], *r, check);
            for (const auto& s : r->type_sets) AddTypeSet(scratch, m.cells[0], *s, check);
        }
    });
    PendingChangeList block;
    // Lets the code below bind a reference for rows without a rule record. Being static, it
    // outlives every such reference, and it must stay unmodified because all those rows share it.
    static const RavelinRuleRecord kEmptyRule;
    for (RecordRow& m : model) {
        if (m.gone) continue;
        RecordRow* w = FirstUnpaired(grid, m, 0);
        const std::string& name = m.cells[0];
        if (!w) {
            AddChange(block, common::kDeltaDel, DeltaKind(S::RavelinRule), name,
                      kRulePrefix[kRuleDel] + name);
            // The second command carries just the rule's name, so the sets are not listed one by
            // one. It is recorded under kIgnoredChange, not as a deletion like the rule itself.
            AddChange(block, kIgnoredChange, DeltaKind(S::RavelinTypeSetInfo), name,
                      kRulePrefix[kRuleSetsDel] + name);
            continue;
        }
        const RavelinRuleRecord& r = rule(*w) ? *rule(*w) : kEmptyRule;
        // The two flags are independent: a new description rewrites only the rule's line, and
        // edited sets go only through TypeSetChanges, so an edit of one does not write the other
        // again.
        if (r.description_changed == 1) {
            std::string value = RuleLine(w->cells[0], r, check);
            AddChange(block, common::kDeltaMod, DeltaKind(S::RavelinRule), value,
                      kRulePrefix[kRuleMod] + name + "|" + value);
        }
        if (r.type_sets_changed == 1) TypeSetChanges(block, name, descriptions(m), r, check);
        w->gone = true;
    }
    for (RecordRow& w : grid) {
        if (w.gone) continue;
        const RavelinRuleRecord& r = rule(w) ? *rule(w) : kEmptyRule;
        const std::string& name = w.cells[0];
        std::string value = RuleLine(name, r, check);
        AddChange(block, common::kDeltaAdd, DeltaKind(S::RavelinRule), value,
                  kRulePrefix[kRuleAdd] + value);
        // The sets are added after the rule's own line, one change each, and each line begins with
        // the rule's name, which ties it to that rule.
        for (const auto& s : r.type_sets) AddTypeSet(block, name, *s, check);
    }

    if (context.dry_run || context.refused.size() != refusedBefore) return;
    // The table gets description lists, not the rule records: descriptions are all that the next
    // comparison needs to pair the sets. The sets' other settings, the scanner password among
    // them, stay with the page's records.
    table.Clear(true);
    for (RecordRow& g : grid) {
        auto list = std::make_unique<RavelinDescriptionList>();
        if (RavelinRuleRecord* r = rule(g)) {
            // Both the rule and each of its sets go back to unchanged. The rule's flag lets
            // DropUnchangedPairs skip it next time, and the sets' flags let TypeSetChanges drop
            // them when only a neighbouring set is edited.
            r->changed = 0;
            for (auto& s : r->type_sets) {
                s->changed = 0;
                list->descriptions.AddRow(std::vector<std::string>{s->description});
            }
        }
        StringTableRow* row = table.AddRow(g.cells);
        table.AttachRecord(row, std::move(list));
    }
    page->SetModified(false);
    PrependChanges(context.model, block);
}

// The list is built on the first call and shared afterwards, so the returned reference stays valid
// until the program ends. All entries have the same signature, SaveSystemMessages included, and a
// new builder takes part only once it is entered here, at the position where it is to run.
const std::vector<ChangeBuilder>& ChangeBuildersInOrder() {
    static const std::vector<ChangeBuilder> builders = {
        BuildAliasChanges,
        BuildScheduleChanges,
        BuildHostedDomainChanges,
        BuildRemoteDomainChanges,
        BuildUserAccountChanges,
        BuildEtrnServerQueueChanges,
        BuildEtrnActivatorChanges,
        BuildParseToChanges,
        BuildParseFromChanges,
        BuildPriorityHeaderChanges,
        BuildScanDirChanges,
        BuildNetNotifyServerChanges,
        BuildPersistentLoginChanges,
        BuildTollivarPathChanges,
        BuildKavrinPasswordChanges,
        BuildPrintDisplayTypeChanges,
        BuildPrintSuppressTypeChanges,
        BuildAutoCCChanges,
        BuildAutoResponderChanges,
        BuildAuditEventChanges,
        BuildUserLinkChanges,
        SaveSystemMessages,
        BuildPOPFirewallChanges,
        BuildSMTPFirewallChanges,
        BuildIMAPFirewallChanges,
        BuildNNTPFirewallChanges,
        BuildHTTPFirewallChanges,
        BuildKavrinFirewallChanges,
        BuildAntiRelayFirewallChanges,
        BuildMailFromRejectionChanges,
        BuildRcptToRejectionChanges,
        BuildSMTPToSpoolDirChanges,
        BuildReplaceRuleChanges,
        BuildRavelinRuleChanges,
        BuildSizeExceptionChanges,
        BuildPriorityIPRestrictionChanges,
        BuildPriorityEMailRestrictionChanges,
        BuildPOPCollectorChanges,
    };
    return builders;
}

}  // namespace veltrane::admin
