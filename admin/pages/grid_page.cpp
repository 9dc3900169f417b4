// The list page: its dialog, the grid filled from the model, the Add loop
// through the Enter Data dialog, Remove, and the line checks of what is
// typed into the dialog or a cell.
#include "admin/pages/grid_page.h"

#include <algorithm>
#include <string>
#include <vector>

#include "admin/model/setting_recorders.h"
#include "platform/sys/ascii.h"
#include "common/address_entry.h"
#include "common/main_list_lines.h"
#include "common/password_codec.h"
#include "common/server_names.h"

namespace veltrane::admin {

ListColumn Column(const char* header, int width, CellRule rule, const char* what) {
    ListColumn c;
    c.header = header;
    c.width = width;
    c.rule = rule;
    c.what = what;
    if (rule == CellRule::kKey) c.name = common::ServerName::kEntry;
    return c;
}

ListColumn ToggleColumn(int width, const char* header) {
    ListColumn c;
    c.header = header;
    c.width = width;
    c.toggle = true;
    return c;
}

// The page keeps such a line in its grid (so it can be removed or corrected)
// with the reason the server discards it: shown as any other, it would look in
// force.
std::optional<std::string> AddressEntryNotRead(const std::vector<std::string>& cells,
                                               const RecordBase*) {
    if (cells.size() < 2) return std::nullopt;
    common::AddressReading reading = common::ReadAddressEntry(cells[0], cells[1]);
    if (reading.entry) return std::nullopt;
    return reading.problem;
}

std::optional<std::string> AddressEntryReadOtherwise(const std::vector<std::string>& cells,
                                                     const RecordBase*) {
    if (cells.size() < 2) return std::nullopt;
    common::AddressReading reading = common::ReadAddressEntry(cells[0], cells[1]);
    return reading.entry ? common::OlderRuleNote(*reading.entry) : std::nullopt;
}

std::optional<std::string> KavrinItemNotRead(const std::vector<std::string>& cells,
                                             const RecordBase* record) {
    const auto* item = dynamic_cast<const KavrinAccessRecord*>(record);
    if (cells.empty() || !item) return std::nullopt;
    // The item's line as the file holds it (a line without a comma is its
    // name alone) or as the console writes it, read as the server reads it.
    const common::KavrinPasswordLine line = common::ReadKavrinPasswordLine(
        item->no_comma ? cells[0]
                       : cells[0] + "," + common::EncodePasswordText(item->password) + ",");
    if (line.notRead.empty()) return std::nullopt;
    return std::string(line.notRead);
}

std::optional<std::string> KavrinItemNotInForce(const std::vector<NotedRow>& rows,
                                                std::size_t index) {
    if (index >= rows.size() || rows[index].cells.empty()) return std::nullopt;
    const auto* item = dynamic_cast<const KavrinAccessRecord*>(rows[index].record);
    if (!item || KavrinItemNotRead(rows[index].cells, item)) return std::nullopt;
    // The server holds the items newest first and a console logs on as the
    // first whose password it sends: the last line of that password.
    for (std::size_t later = rows.size(); later-- > index + 1;) {
        const auto* other = dynamic_cast<const KavrinAccessRecord*>(rows[later].record);
        if (!other || rows[later].cells.empty() || other->password != item->password ||
            KavrinItemNotRead(rows[later].cells, other))
            continue;
        // Short enough for the note column; the item is the next one down
        // of the same password that the page shows.
        return std::string("log-on takes a later item's rights");
    }
    return std::nullopt;
}

std::optional<std::string> TollivarEntryNotRead(const std::vector<std::string>& cells,
                                                const RecordBase* record) {
    const auto* options = dynamic_cast<const TollivarPathOptions*>(record);
    if (cells.empty() || !options || options->has_options) return std::nullopt;
    // The line as the file holds it: the folder alone.
    const common::TollivarPathLine line = common::ReadTollivarPathLine(cells[0]);
    if (line.notRead.empty()) return std::nullopt;
    return std::string(line.notRead);
}

namespace {

constexpr const char* kEndsWithBlank = "never matched: the name ends with a blank";

bool EndsWithBlank(const std::string& name) {
    return !name.empty() && (name.back() == ' ' || name.back() == '\t');
}

// What the server does with a line whose name is the cell's text: refuses
// the file (a line without its name, blanks alone being none), or reads a
// name no address reaches.
std::optional<std::string> NameNote(const std::string& name, common::ServerName kind,
                                    const char* what) {
    if (common::ServerRefusesName(name, kind))
        return "the server will not start: the line has no " + std::string(what);
    if (EndsWithBlank(name)) return std::string(kEndsWithBlank);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> UserAccountNote(const std::vector<std::string>& cells,
                                           const RecordBase* record) {
    const auto* account = dynamic_cast<const UserAccountRecord*>(record);
    if (account && account->second_line) return std::string(kSecondAccountLineNote);
    if (cells.size() > 1) return NameNote(cells[1], common::ServerName::kAccount, "account name");
    return std::nullopt;
}

std::optional<std::string> AliasNote(const std::vector<std::string>& cells,
                                     const RecordBase* record) {
    if (dynamic_cast<const AliasSecondLineRecord*>(record)) return std::string(kSecondAliasLineNote);
    if (cells.empty()) return std::nullopt;
    if (auto note = NameNote(cells[0], common::ServerName::kAlias, "alias name")) return note;
    if (cells.size() > 1 && common::ServerRefusesName(cells[1], common::ServerName::kAliasTarget))
        return std::string("the server will not start: the line has no account");
    return std::nullopt;
}

std::optional<std::string> DomainNameNote(const std::vector<std::string>& cells,
                                          const RecordBase*) {
    if (cells.size() > 1) return NameNote(cells[1], common::ServerName::kDomain, "domain name");
    return std::nullopt;
}

std::optional<std::string> DomainNotInForce(const std::vector<NotedRow>& rows, std::size_t index) {
    if (index >= rows.size() || rows[index].cells.size() < 2) return std::nullopt;
    const std::string& name = rows[index].cells[1];
    for (std::size_t later = index + 1; later < rows.size(); ++later) {
        if (rows[later].cells.size() > 1 && sys::EqualsNoCase(rows[later].cells[1], name))
            return std::string("not in force: a later line names the domain");
    }
    return std::nullopt;
}

std::optional<std::string> RavelinRuleNotInForce(const std::vector<NotedRow>& rows,
                                                 std::size_t index) {
    if (index >= rows.size() || rows[index].cells.empty()) return std::nullopt;
    // An account names no rule by an empty field: such a rule is never run.
    if (common::IsBlankName(rows[index].cells[0]))
        return std::string("not used: the rule has no name");
    for (std::size_t earlier = 0; earlier < index; ++earlier) {
        if (!rows[earlier].cells.empty() &&
            sys::EqualsNoCase(rows[earlier].cells[0], rows[index].cells[0]))
            return std::string("not used: an earlier rule has this name");
    }
    return std::nullopt;
}

ListColumn NoteColumn(int width) {
    ListColumn c;
    c.header = "Note";
    c.width = width;
    c.read_only = true;
    c.note = true;
    return c;
}

AddField EditField(const char* label) {
    AddField f;
    f.label = label;
    return f;
}

AddField CheckField(const char* label, bool ticked) {
    AddField f;
    f.label = label;
    f.check = true;
    f.ticked = ticked;
    return f;
}

GridPageRow ListRow(int index, int grid, std::vector<ListColumn> columns,
                    std::unique_ptr<StringTable> AdminModel::*list) {
    GridPageRow r;
    r.index = index;
    r.grid = grid;
    r.columns = std::move(columns);
    r.list = list;
    return r;
}

AddSetup AddDialog(const char* title, const char* another, std::array<AddField, 4> fields,
                   std::vector<int> required, DuplicateRule duplicate, std::vector<NewCell> cells) {
    AddSetup a;
    a.title = title;
    a.another = another;
    a.fields = fields;
    a.required = std::move(required);
    a.duplicate = duplicate;
    a.cells = std::move(cells);
    return a;
}

namespace {

ui::ControlTemplate Control(int id, ui::ControlKind kind, std::string text, unsigned style = 0) {
    ui::ControlTemplate c;
    c.id = id;
    c.kind = kind;
    c.text = std::move(text);
    c.style = style;
    return c;
}

std::optional<FieldRule> RuleOf(CellRule rule) {
    switch (rule) {
        case CellRule::kKey:
            return FieldRule::kKey;
        case CellRule::kField:
            return FieldRule::kField;
        case CellRule::kLast:
            return FieldRule::kLast;
        case CellRule::kNumber:
            return FieldRule::kNumber;
        case CellRule::kAddress:
            return FieldRule::kAddress;
        case CellRule::kMask:
            return FieldRule::kMask;
        case CellRule::kEtrnQueue:
            return FieldRule::kEtrnQueue;
        case CellRule::kNone:
            break;
    }
    return std::nullopt;
}

// The label without its mnemonic and colon, lower-cased as a message word.
std::string LabelWord(const char* label) {
    std::string word;
    for (const char* p = label; *p; ++p)
        if (*p != '&' && *p != ':') word += *p;
    return word;
}

}  // namespace

ui::DialogTemplate MakeGridTemplate(const GridPageRow& row) {
    using K = ui::ControlKind;
    ui::DialogTemplate t;
    t.id = row.page.dialogId;
    t.caption = row.page.title;
    std::vector<const FormRow*> form = FormRowsOf(row.index);
    if (!row.form_after_grid) AppendFormControls(t, form);
    int width = 0;
    for (const ListColumn& c : row.columns) width += c.width;
    ui::ControlTemplate grid = Control(row.grid, K::Custom, "CVersaGridCtrl", ui::cs::kBorder);
    // Column widths are pixels, the placeholder's size dialog units (about
    // seven pixels to four units in the page font): the columns and room for
    // the vertical scroll bar.
    grid.hint.size = ui::Size{std::clamp((width + 24) * 4 / 7, 120, 300), 180};
    t.controls.push_back(grid);
    for (const ui::ControlTemplate& c : row.extra_controls) t.controls.push_back(c);
    unsigned off = row.read_only ? ui::cs::kDisabled : 0;
    if (row.details) t.controls.push_back(Control(kIdcDetails, K::PushButton, "&Details", off));
    if (row.HasAdd()) t.controls.push_back(Control(kIdcAdd, K::PushButton, "&Add", off));
    if (row.remove) t.controls.push_back(Control(kIdcRemove, K::PushButton, "&Remove", off));
    if (row.form_after_grid) AppendFormControls(t, form);
    return t;
}

std::optional<SettingPlace> PlaceOfSetting(const common::Setting& setting) {
    for (const FormRow& row : FormRows()) {
        if (row.catalogued != &setting) continue;
        std::string caption = LabelWord(row.label);
        if (caption.empty()) caption = LabelWord(row.unit);
        if (caption.empty()) caption = setting.key;
        return SettingPlace{caption, row.page};
    }
    for (const GridPageRow& row : ListTable())
        if (row.setting == &setting && !row.columns.empty())
            return SettingPlace{row.columns.front().header, row.index};
    return std::nullopt;
}

GridPage::GridPage(const GridPageRow& row, AdminModel& model, FormPageHost host)
    : FormPage(MakeGridTemplate(row), row.page, model, std::move(host)),
      row_(row),
      grid_(std::make_unique<CVersaGridCtrl>()) {}

GridPage::~GridPage() {
    // The grid's window goes with the page's; the records after the grid.
    if (Exists()) DestroyWindow();
    grid_.reset();
}

bool GridPage::OnInitDialog() {
    FormPage::OnInitDialog();
    FillGrid();
    BindButtons();
    // One tooltip at most: a list the server never acts on says so on its
    // grid and its buttons; otherwise the grid gives its hint, or names the
    // field of the list the server does not act on.
    std::string tip;
    std::vector<int> ids{row_.grid};
    if (row_.setting && ServerDoesNotActOn(*row_.setting)) {
        tip = kNotActedOnText;
        ids = {row_.grid, kIdcDetails, kIdcAdd, kIdcRemove};
    } else if (row_.grid_hint) {
        tip = row_.grid_hint;
    } else if (const ListColumn* column = NotActedOnColumn()) {
        tip = std::string(column->header) + ": " + kNotActedOnText;
    }
    // A note cell shortened to fit tells its whole note under the mouse.
    const bool noted = row_.HasNotes() && GetDlgItem(row_.grid);
    if (!tip.empty() || noted) {
        if (noted && std::find(ids.begin(), ids.end(), row_.grid) == ids.end())
            ids.push_back(row_.grid);
        for (int id : ids) {
            if (!GetDlgItem(id)) continue;
            const bool grid = id == row_.grid;
            BindNotify(id, ui::nc::kNeedText, [this, tip, grid](ui::Notification& n) {
                std::optional<std::string> note = grid ? NoteTip(n.at) : std::nullopt;
                if (!note && tip.empty()) return;
                n.handled = true;
                if (n.text) *n.text = note ? *note : tip;
            });
        }
        EnableToolTips(true);
    }
    return true;
}

const ListColumn* GridPage::NotActedOnColumn() const {
    for (const ListColumn& column : row_.columns)
        if (column.not_acted_on) return &column;
    return nullptr;
}

bool GridPage::OnSetActive() {
    // A page without a caption of its own leaves the frame's title alone.
    if (!row_.page.caption) return ui::PropertyPage::OnSetActive();
    return FormPage::OnSetActive();
}

void GridPage::CommitFocusedEdit() {
    FormPage::CommitFocusedEdit();
    auto* window = dynamic_cast<GridWindow*>(grid_->Host());
    if (window && window->Editor() && !window->Editor()->Ended()) window->Editor()->EndEdit();
}

bool GridPage::HasUncommittedEdit() const {
    if (FormPage::HasUncommittedEdit()) return true;
    auto* window = dynamic_cast<GridWindow*>(grid_->Host());
    return window && window->Editor() && window->Editor()->Changed();
}

std::string GridPage::ListTitle() const {
    return row_.page.title;
}

void GridPage::ApplyColumnStates(int row) {
    CVersaGridCtrl& grid = *grid_;
    for (int c = 0; c < static_cast<int>(row_.columns.size()); ++c) {
        const ListColumn& column = row_.columns[static_cast<std::size_t>(c)];
        unsigned state = grid.GetItemState(row, c);
        if (column.masked) state |= gvis::kPassword;
        if (column.read_only || row_.read_only) state |= gvis::kReadOnly;
        grid.SetItemState(row, c, state);
    }
}

void GridPage::FillGrid() {
    CVersaGridCtrl& grid = *grid_;
    DDX_GridControl(*this, row_.grid, grid);
    const int columns = static_cast<int>(row_.columns.size());
    grid.SetRowCount(1);
    grid.SetColumnCount(columns);
    grid.SetFixedRowCount(1);
    grid.SetFixedColumnCount(0);
    grid.SetListMode(row_.list_mode);
    grid.SetNotifyOnSort(row_.notify_on_sort);
    for (int c = 0; c < columns; ++c) {
        const ListColumn& column = row_.columns[static_cast<std::size_t>(c)];
        if (column.toggle) grid.SetColumnType(c, kTickColumn);
        GridItem item;
        item.row = 0;
        item.col = c;
        item.mask = gvif::kText | gvif::kFormat;
        item.format = ui::dt::kWordBreak;
        item.text = column.header;
        grid.SetItem(item);
        // The page's font is wider than the one the widths were chosen for:
        // a column is at least as wide as its header, which is never cut.
        int width = column.width;
        if (*column.header) width = std::max(width, grid.MeasureText(column.header, true).cx + 2);
        grid.SetColumnWidth(c, width);
        if (auto rule = RuleOf(column.rule); rule && !column.read_only && !row_.read_only)
            grid.SetColumnCheck(c, *rule, ListTitle(), column.what, column.name);
    }

    StringTable* list = row_.list ? (model_.*row_.list).get() : nullptr;
    std::vector<std::unique_ptr<RavelinRuleRecord>> rules;
    if (row_.record == RowRecord::kRavelinRule) rules = TakeRavelinRuleRecords(model_);
    std::size_t index = 0;
    for (StringTableRow* row = list ? list->GetHead() : nullptr; row; row = row->Next(), ++index) {
        int r = grid.InsertRow(row->ColumnCount() > 0 ? row->Column(0) : std::string(), -1);
        if (r < 0) continue;  // the grid refuses a row after an empty one
        for (int c = 1; c < columns && c < row->ColumnCount(); ++c)
            grid.SetItemText(r, c, row->Column(c));
        ApplyColumnStates(r);
        RecordBase* record = nullptr;
        switch (row_.record) {
            case RowRecord::kNone:
                break;
            case RowRecord::kShared:
                record = row->Record();
                break;
            case RowRecord::kCopy:
                if (row->Record() && row_.copy_record) {
                    records_.push_back(row_.copy_record(*row->Record()));
                    record = records_.back().get();
                }
                break;
            case RowRecord::kRavelinRule:
                if (index < rules.size() && rules[index]) {
                    records_.push_back(std::move(rules[index]));
                    record = records_.back().get();
                }
                break;
        }
        if (record) grid.SetItemData(r, 0, reinterpret_cast<std::intptr_t>(record));
        // Noted at once: a line with every field empty is a row the grid
        // keeps only with its note, so the lines after it still show and a
        // new row can still be added.
        RefreshNote(r);
    }
    // A note that depends on the rows after it is made once all are in.
    if (row_.not_in_force) RefreshNotes();
    // Rows went in before the callback: loading marks nothing.
    grid.SetModified(false);
    grid.SetModifiedCallback([this] { MarkModified(model_); });
}

void GridPage::ShowListAnew() {
    if (!Exists()) return;
    grid_->SetModifiedCallback({});
    grid_->SetRowCount(grid_->GetFixedRowCount());
    records_.clear();
    FillGrid();
}

void GridPage::RefreshNotes() {
    if (!row_.HasNotes()) return;
    for (int r = grid_->GetFixedRowCount(); r < grid_->GetRowCount(); ++r) RefreshNote(r);
}

std::string GridPage::NoteOf(int r) const {
    CVersaGridCtrl& grid = *grid_;
    const int columns = static_cast<int>(row_.columns.size());
    std::vector<std::string> cells;
    for (int k = 0; k < columns; ++k)
        if (!row_.columns[static_cast<std::size_t>(k)].note) cells.push_back(grid.GetItemText(r, k));
    auto why = row_.not_read ? row_.not_read(cells, RecordOf(r)) : std::nullopt;
    std::string text = why ? "not read by the server: " + *why : std::string();
    if (!why && row_.read_otherwise) text = row_.read_otherwise(cells, RecordOf(r)).value_or("");
    if (!why && text.empty() && row_.not_in_force) {
        std::vector<NotedRow> rows;
        for (int other = grid.GetFixedRowCount(); other < grid.GetRowCount(); ++other) {
            NotedRow noted{{}, RecordOf(other)};
            for (int k = 0; k < columns; ++k)
                if (!row_.columns[static_cast<std::size_t>(k)].note)
                    noted.cells.push_back(grid.GetItemText(other, k));
            rows.push_back(std::move(noted));
        }
        if (auto note = row_.not_in_force(
                rows, static_cast<std::size_t>(r - grid.GetFixedRowCount())))
            text = *note;
    }
    if (!why && text.empty()) text = PageNote(cells).value_or("");
    return text;
}

std::string GridPage::FittedNote(const std::string& note, int column) const {
    // The cell keeps a margin on either side and a pixel of its border.
    auto fits = [&](const std::string& text) {
        return grid_->MeasureText(text, false).cx + 2 <= grid_->GetColumnWidth(column);
    };
    if (note.empty() || fits(note)) return note;
    // What the server does comes first, why after ": "; the tooltip tells
    // the whole note.
    const std::size_t colon = note.find(": ");
    return colon == std::string::npos ? note : note.substr(0, colon);
}

void GridPage::RefreshNote(int r) {
    if (!row_.HasNotes()) return;
    CVersaGridCtrl& grid = *grid_;
    const std::string note = NoteOf(r);
    for (int c = 0; c < static_cast<int>(row_.columns.size()); ++c) {
        if (!row_.columns[static_cast<std::size_t>(c)].note) continue;
        const std::string text = FittedNote(note, c);
        if (grid.GetItemText(r, c) == text) continue;
        grid.SetItemText(r, c, text);
        grid.RedrawCell(r, c);
    }
}

std::optional<std::string> GridPage::NoteTip(ui::Point at) const {
    if (!row_.HasNotes() || at.x < 0) return std::nullopt;
    const CellId cell = grid_->GetCellFromPoint(at);
    if (cell.row < grid_->GetFixedRowCount() || cell.row >= grid_->GetRowCount() ||
        cell.col < 0 || cell.col >= static_cast<int>(row_.columns.size()) ||
        !row_.columns[static_cast<std::size_t>(cell.col)].note)
        return std::nullopt;
    std::string note = NoteOf(cell.row);
    if (note.empty() || note == grid_->GetItemText(cell.row, cell.col)) return std::nullopt;
    return note;
}

void GridPage::BindButtons() {
    if (row_.read_only) return;
    // A cell edited in place or pasted into may make its row's entry one the
    // server reads, or no longer.
    BindNotify(row_.grid, gvn::kBeginEdit, [this](ui::Notification& n) {
        edit_begun_ = EditBegun{n.row,
                                n.column,
                                grid_->GetItemText(n.row, n.column),
                                (grid_->GetItemState(n.row, n.column) & gvis::kModified) != 0,
                                grid_->GetModified(),
                                model_.ModifiedFlag};
    });
    BindNotify(row_.grid, gvn::kEndEdit, [this](ui::Notification& n) {
        if (row_.HasNotes()) RefreshNotes();
        if (!edit_begun_ || edit_begun_->row != n.row || edit_begun_->column != n.column) return;
        ended_edit_ = std::move(edit_begun_);
        edit_begun_.reset();
        if (grid_->GetItemText(n.row, n.column) != ended_edit_->text)
            OnCellEdited(n.row, n.column, ended_edit_->text);
        ended_edit_.reset();
    });
    if (row_.HasAdd())
        BindNotify(kIdcAdd, ui::nc::kClicked, [this](ui::Notification&) { OnAdd(); });
    if (row_.remove)
        BindNotify(kIdcRemove, ui::nc::kClicked, [this](ui::Notification&) { OnRemove(); });
    if (row_.details)
        BindNotify(kIdcDetails, ui::nc::kClicked, [this](ui::Notification&) { OnDetails(); });
}

void GridPage::UndoCellEdit(int row, int column) {
    if (!ended_edit_ || ended_edit_->row != row || ended_edit_->column != column) return;
    CVersaGridCtrl& grid = *grid_;
    grid.SetItemText(row, column, ended_edit_->text);
    grid.RedrawCell(row, column);
    // Nothing is left to save that the edit made: the cell, the grid and the
    // console are marked as they were before it.
    if (!ended_edit_->cellModified) grid.SetCellModified(false, row, column);
    if (!ended_edit_->gridModified) grid.SetModified(false);
    if (ended_edit_->consoleModified == 0) model_.ModifiedFlag = 0;
    if (row_.HasNotes()) RefreshNotes();
}

RecordBase* GridPage::RecordOf(int row) const {
    return reinterpret_cast<RecordBase*>(grid_->GetItemData(row, 0));
}

EnterDataSetup GridPage::MakeAddSetup() const {
    const AddSetup& add = row_.add;
    EnterDataSetup s;
    s.title = add.title;
    s.anotherCaption = add.another;
    for (std::size_t i = 0; i < 4; ++i) {
        const AddField& f = add.fields[i];
        s.labels[i] = f.label;
        s.checkBoxFlags[i] = f.check ? 1 : 0;
        s.checkStates[i] = f.ticked ? 1 : 0;
        s.passwordFlags[i] = f.password ? 1 : 0;
        for (std::size_t c = 0; c < add.cells.size() && c < row_.columns.size(); ++c)
            if (add.cells[c].field == static_cast<int>(i) && row_.columns[c].not_acted_on)
                s.tips[i] = kNotActedOnText;
        if (f.check || !*f.label) continue;
        s.required[i] = std::find(add.required.begin(), add.required.end(),
                                  static_cast<int>(i)) != add.required.end();
        // The field's text goes where its column goes, so it keeps that
        // column's rule; a field that feeds a record names its own.
        CellRule rule = f.rule;
        const char* what = f.what;
        std::optional<common::ServerName> name;
        for (std::size_t c = 0; c < add.cells.size() && c < row_.columns.size(); ++c) {
            if (add.cells[c].tick || add.cells[c].field != static_cast<int>(i)) continue;
            rule = row_.columns[c].rule;
            what = row_.columns[c].what;
            name = row_.columns[c].name;
        }
        const std::string word = *what ? what : LabelWord(f.label);
        if (auto fieldRule = RuleOf(rule)) s.checks[i] = LineRule(*fieldRule, ListTitle(), word);
        if (name) {
            s.checks[i] = [line = s.checks[i], kind = *name, title = ListTitle(),
                           word](const std::string& text) -> std::optional<std::string> {
                if (line)
                    if (auto refused = line(text)) return refused;
                return CheckTypedName(text, kind, title, word);
            };
        }
    }
    return s;
}

void GridPage::OnAdd() {
    if (!row_.HasAdd()) return;
    CEnterDataDlg dlg;
    dlg.SetupFields(MakeAddSetup());
    for (;;) {
        BeforeAddShown(dlg);
        if (dlg.DoModal(this) != ui::kIdOk) break;
        Entered entry;
        entry.text = dlg.values;
        entry.ticked = dlg.checkStates;
        AddEntry(entry);
        if (dlg.createAnother != 1) break;
    }
}

bool GridPage::IsDuplicate(const Entered& entry) const {
    const DuplicateRule& d = row_.add.duplicate;
    if (d.column < 0) return false;
    const std::string& text = entry.text[static_cast<std::size_t>(d.field)];
    for (int r = grid_->FindRow(text, d.column, 0); r >= 0;
         r = grid_->FindRow(text, d.column, r + 1 - grid_->GetFixedRowCount())) {
        if (d.column2 < 0) return true;
        if (CompareTexts(grid_->GetItemText(r, d.column2),
                         entry.text[static_cast<std::size_t>(d.field2)], true) == 0)
            return true;
    }
    return false;
}

std::string GridPage::NewCellText(const Entered& entry, int column) const {
    const std::vector<NewCell>& cells = row_.add.cells;
    if (column < 0 || column >= static_cast<int>(cells.size())) return {};
    const NewCell& cell = cells[static_cast<std::size_t>(column)];
    std::size_t field = static_cast<std::size_t>(std::clamp(cell.field, 0, 3));
    if (cell.tick) return entry.ticked[field] == 1 ? "T" : "F";
    return entry.text[field];
}

int GridPage::AddEntry(const Entered& entry) {
    for (int f : row_.add.required)
        if (f >= 0 && f < 4 && entry.text[static_cast<std::size_t>(f)].empty()) return -1;
    if (IsDuplicate(entry)) return -1;
    std::vector<std::string> cells;
    for (int c = 0; c < static_cast<int>(row_.columns.size()); ++c)
        cells.push_back(NewCellText(entry, c));
    std::unique_ptr<RecordBase> record = row_.add.record ? row_.add.record(entry) : nullptr;
    return AppendRow(cells, std::move(record));
}

int GridPage::AppendRow(const std::vector<std::string>& cells, std::unique_ptr<RecordBase> record) {
    CVersaGridCtrl& grid = *grid_;
    int r = grid.InsertRow(cells.empty() ? std::string() : cells[0], -1);
    if (r < 0) return -1;
    for (int c = 1; c < static_cast<int>(cells.size()); ++c)
        grid.SetItemText(r, c, cells[static_cast<std::size_t>(c)]);
    ApplyColumnStates(r);
    for (int c = 0; c < grid.GetColumnCount(); ++c) grid.RedrawCell(r, c);
    grid.EnsureVisible(r, 0);
    if (record) {
        records_.push_back(std::move(record));
        grid.SetItemData(r, 0, reinterpret_cast<std::intptr_t>(records_.back().get()));
    }
    RefreshNotes();
    return r;
}

void GridPage::DeleteSelectedRecords() {
    CVersaGridCtrl& grid = *grid_;
    for (int r = grid.GetRowCount() - 1; r >= grid.GetFixedRowCount(); --r) {
        if (!(grid.GetItemState(r, 0) & gvis::kSelected)) continue;
        RecordBase* record = RecordOf(r);
        if (!record) continue;
        grid.SetItemData(r, 0, 0);
        // Shared records belong to the model; only the page's own go.
        auto it = std::find_if(records_.begin(), records_.end(),
                               [record](const auto& p) { return p.get() == record; });
        if (it != records_.end()) records_.erase(it);
    }
}

void GridPage::OnRemove() {
    DeleteSelectedRecords();
    grid_->DeleteSelectedRows();
    if (row_.not_in_force) RefreshNotes();
}

std::unique_ptr<GridPage> MakeGridPage(int pageIndex, AdminModel& model, FormPageHost host) {
    const GridPageRow* row = FindListRow(pageIndex);
    if (!row) return nullptr;
    if (row->make) return row->make(*row, model, std::move(host));
    return std::make_unique<GridPage>(*row, model, std::move(host));
}

}  // namespace veltrane::admin
