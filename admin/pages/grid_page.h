// The console's list pages: one page class driven by the list table. A row
// of the table names the page's grid (placeholder, columns), the model list
// it shows, its buttons and how "&Add" builds a new row from the Enter Data
// dialog; GridPage fills the grid without marking anything, registers the
// console's modified mark as the grid's callback and runs Add and Remove.
// Pages with more (Details, moves, cross-page reads) derive from GridPage and
// name their class in their row.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "admin/dialogs/enter_data.h"
#include "admin/grid/grid_window.h"
#include "admin/model/admin_model.h"
#include "admin/model/field_check.h"
#include "admin/pages/form_page.h"

namespace veltrane::admin {

inline constexpr int kIdcAdd = 1059;
inline constexpr int kIdcRemove = 1060;
inline constexpr int kIdcDetails = 1129;

// What a column's text is in its configuration line: the rule the page
// checks a typed text against (none: the text is not written as typed, for
// example a password the builder encodes).
// kNumber: a size exception's limit, as the server reads it. kAddress and
// kMask: an address list entry's address (its key) and subnet mask, which
// must also be what the server reads them as. kEtrnQueue: the name of an
// ETRN queue, a key the server also keeps the queue's folder under.
enum class CellRule { kNone, kKey, kField, kLast, kNumber, kAddress, kMask, kEtrnQueue };

struct ListColumn {
    const char* header = "";
    int width = 0;
    bool toggle = false;     // a "T"/"F" column
    bool masked = false;     // drawn as one asterisk per character
    bool read_only = false;  // not edited in place
    CellRule rule = CellRule::kNone;
    const char* what = "";  // what a refusal message calls the text
    // The key the server finds the row's entry by: a typed name it would
    // refuse or never match is refused (every kKey column is a list entry's
    // name unless it says what else).
    std::optional<common::ServerName> name;
    // Read only, written by the page: why the server does not hold the row's
    // entry (empty when it does). No builder reads it.
    bool note = false;
    // The server does not act on the column's field: its cells and the Add
    // dialog's field that feeds it carry the hint.
    bool not_acted_on = false;

    ListColumn Masked() const {
        ListColumn c = *this;
        c.masked = true;
        return c;
    }
    ListColumn NotActedOn() const {
        ListColumn c = *this;
        c.not_acted_on = true;
        return c;
    }
    ListColumn Names(common::ServerName kind) const {
        ListColumn c = *this;
        c.name = kind;
        return c;
    }
    ListColumn ReadOnly() const {
        ListColumn c = *this;
        c.read_only = true;
        return c;
    }
};

// A text column whose cells go into the line under rule.
ListColumn Column(const char* header, int width, CellRule rule, const char* what);
// A "T"/"F" column (no header text as a rule).
ListColumn ToggleColumn(int width = 18, const char* header = "");
// The note of an address list row (address, mask, ...): why the server
// discards its entry, or nothing.
std::optional<std::string> AddressEntryNotRead(const std::vector<std::string>& cells,
                                               const RecordBase* record);
// What the server admits by an address list row whose mask it reads by the
// older rule, or nothing.
std::optional<std::string> AddressEntryReadOtherwise(const std::vector<std::string>& cells,
                                                     const RecordBase* record);
// The note of a remote-console access item (its description and record).
std::optional<std::string> KavrinItemNotRead(const std::vector<std::string>& cells,
                                             const RecordBase* record);
// A data row of a list, as a note that depends on the other rows sees it.
struct NotedRow {
    std::vector<std::string> cells;  // without the note column
    const RecordBase* record = nullptr;
};
// The note of a remote-console access item that the server reads but never
// lets a console log on as: a later item has the same password, and log-on
// takes the last line's privileges.
std::optional<std::string> KavrinItemNotInForce(const std::vector<NotedRow>& rows,
                                                std::size_t index);
// How the server reads an account, alias or domain row otherwise than it
// looks: a second line of a name, which stops the server at start, or a name
// ending with a blank, which no address reaches.
std::optional<std::string> UserAccountNote(const std::vector<std::string>& cells,
                                           const RecordBase* record);
std::optional<std::string> AliasNote(const std::vector<std::string>& cells,
                                     const RecordBase* record);
std::optional<std::string> DomainNameNote(const std::vector<std::string>& cells,
                                          const RecordBase* record);
// A domain whose name a later row of its list repeats (letter case aside):
// the server holds the later line.
std::optional<std::string> DomainNotInForce(const std::vector<NotedRow>& rows, std::size_t index);
// A Ravelin rule whose name an earlier rule holds: the server uses the first;
// one without a name no account can name.
std::optional<std::string> RavelinRuleNotInForce(const std::vector<NotedRow>& rows,
                                                 std::size_t index);
inline constexpr const char* kSecondAccountLineNote =
    "server will not start: account named twice";
inline constexpr const char* kSecondAliasLineNote = "server will not start: alias named twice";

// The note of a trigger folder (its path and options record).
std::optional<std::string> TollivarEntryNotRead(const std::vector<std::string>& cells,
                                                const RecordBase* record);
// The User Accounts grid's tooltip: its tick column acts on nothing.
inline constexpr const char* kAccountEnabledHint =
    "The tick before an account (its Enabled switch): This server does not act on this setting";
// The note of the HTTP MIME pages, which show config\MIMEType.dat.
inline constexpr const char* kServerMimeFileNote =
    "The server reads its MIME types from HTTP\\RES\\TYPES.DAT, not from this file.";
inline constexpr int kAddressNoteWidth = 300;
inline constexpr int kKavrinNoteWidth = 295;
inline constexpr int kTollivarNoteWidth = 295;
// Wide enough for the longest note read whole; the columns before it give
// up room so that the row fits the page's grid.
inline constexpr int kNameNoteWidth = 245;

// The last column of a list whose lines the server may discard: the page
// writes there why it does not read a row (see GridPageRow::not_read).
ListColumn NoteColumn(int width);

// One field of the Enter Data dialog.
struct AddField {
    const char* label = "";  // "" hides the field
    bool check = false;      // a yes/no box instead of an edit
    bool ticked = false;     // the box's first state
    bool password = false;   // the edit shows "*"
    // The line rule of a field that feeds no column (a record's text); a
    // field that feeds a column takes that column's rule.
    CellRule rule = CellRule::kNone;
    const char* what = "";

    AddField Password() const {
        AddField f = *this;
        f.password = true;
        return f;
    }
};
AddField EditField(const char* label);
AddField CheckField(const char* label, bool ticked = true);

// One cell of a new row: the text of a field, or "T"/"F" from a field's box.
struct NewCell {
    int field = 0;  // 0 to 3
    bool tick = false;
};
inline NewCell FieldCell(int field) {
    return NewCell{field, false};
}
inline NewCell TickCell(int field) {
    return NewCell{field, true};
}

// What refuses a new row as a duplicate: a row whose column equals the
// field (and, for a pair, whose second column equals the second field),
// compared without regard to case. Column -1: no test.
struct DuplicateRule {
    int column = -1;
    int field = 0;
    int column2 = -1;
    int field2 = 0;
};
inline DuplicateRule DuplicateIn(int column, int field = 0) {
    return DuplicateRule{column, field};
}
inline DuplicateRule DuplicatePair(int column, int field, int column2, int field2) {
    return DuplicateRule{column, field, column2, field2};
}

// The values of one confirmed Enter Data dialog.
struct Entered {
    std::array<std::string, 4> text;  // trimmed
    std::array<int, 4> ticked{};
};

// How rows carry records: none, a copy of the model row's record owned by
// the page, the model's own record (shared), or the Ravelin rules' records
// taken over from the model.
enum class RowRecord { kNone, kCopy, kShared, kRavelinRule };

struct AddSetup {
    const char* title = nullptr;  // null: the page has no Add loop
    const char* another = "";
    std::array<AddField, 4> fields;
    std::vector<int> required = {0};  // fields that must hold text
    DuplicateRule duplicate = DuplicateIn(0);
    std::vector<NewCell> cells;  // the new row's cells from the left
    // The record a new row carries (null: none).
    std::function<std::unique_ptr<RecordBase>(const Entered&)> record;
};

class GridPage;
struct GridPageRow;
using GridPageMaker = std::unique_ptr<GridPage> (*)(const GridPageRow&, AdminModel&, FormPageHost);

// The maker of a page class of its own, for a row's make.
template <class Page>
std::unique_ptr<GridPage> MakeGridPageAs(const GridPageRow& row, AdminModel& model,
                                         FormPageHost host) {
    return std::make_unique<Page>(row, model, std::move(host));
}

struct GridPageRow {
    int index = 0;
    int grid = 0;  // the placeholder's control id
    std::vector<ListColumn> columns;
    std::unique_ptr<StringTable> AdminModel::*list = nullptr;
    RowRecord record = RowRecord::kNone;
    std::function<std::unique_ptr<RecordBase>(const RecordBase&)> copy_record;
    AddSetup add;
    bool remove = true;            // a "&Remove" button
    bool details = false;          // a "&Details" button (the page class handles it)
    bool read_only = false;        // buttons disabled, no cell edited
    bool list_mode = true;         // off: a click selects cells, a header click a column
    bool notify_on_sort = false;   // a header sort is a change
    bool form_after_grid = false;  // the page's form controls follow its buttons
    // Controls of the page's own between the grid and its buttons.
    std::vector<ui::ControlTemplate> extra_controls;
    GridPageMaker make = nullptr;  // null: GridPage itself
    // Why the server does not hold the entry of a row of these cells and
    // record (a line it discards), shown in the row's note column; nothing
    // when it does.
    std::function<std::optional<std::string>(const std::vector<std::string>& cells,
                                             const RecordBase* record)>
        not_read;
    // How the server reads a row it does hold otherwise than the row shows
    // (a mask it reads by the older rule), noted in the same column; nothing
    // when it reads the row as shown.
    std::function<std::optional<std::string>(const std::vector<std::string>& cells,
                                             const RecordBase* record)>
        read_otherwise;
    // Why a row's entry, which the server reads, is never the one in force
    // because of another row of the list (the row's whole note), or nothing.
    std::function<std::optional<std::string>(const std::vector<NotedRow>& rows, std::size_t index)>
        not_in_force;
    // The tooltip of the grid, where a column of it holds a value nothing
    // acts on (the list itself being acted on); none when null.
    const char* grid_hint = nullptr;
    // The setting whose lines the list holds, where the page tells of it
    // (that the server does not act on it, that it waits for a restart).
    const common::Setting* setting = nullptr;

    // Filled by the table from the page table: class, dialog, titles.
    FormPageInfo page;

    bool HasAdd() const { return add.title != nullptr; }
    bool HasNotes() const { return not_read || read_otherwise || not_in_force; }
};

// A row of the table without Add (each part adds what its pages need).
GridPageRow ListRow(int index, int grid, std::vector<ListColumn> columns,
                    std::unique_ptr<StringTable> AdminModel::*list);
AddSetup AddDialog(const char* title, const char* another, std::array<AddField, 4> fields,
                   std::vector<int> required, DuplicateRule duplicate, std::vector<NewCell> cells);

// A copy of a record of type T.
template <class T>
std::unique_ptr<RecordBase> CopyRecordOf(const RecordBase& record) {
    return std::make_unique<T>(static_cast<const T&>(record));
}
// Rows that carry copies of the model rows' records of type T.
template <class T>
GridPageRow WithRecords(GridPageRow row) {
    row.record = RowRecord::kCopy;
    row.copy_record = CopyRecordOf<T>;
    return row;
}

// The list table: the rows of every list page, in page order. Each part of
// the console contributes its rows from a function of its own file; the
// table is their concatenation.
std::vector<GridPageRow> PlainListRows();       // list_rows_plain.cpp
std::vector<GridPageRow> RecordListRows();      // list_rows_records.cpp
std::vector<GridPageRow> ProcessingListRows();  // list_rows_processing.cpp
const std::vector<GridPageRow>& ListTable();
const GridPageRow* FindListRow(int pageIndex);

// The dialog of a list page: its form controls, the grid, extra controls
// and its buttons, laid out by the layer.
ui::DialogTemplate MakeGridTemplate(const GridPageRow& row);

class GridPage : public FormPage {
  public:
    GridPage(const GridPageRow& row, AdminModel& model, FormPageHost host);
    ~GridPage() override;

    const GridPageRow& Row() const { return row_; }
    CVersaGridCtrl* Grid() const { return grid_.get(); }

    bool OnInitDialog() override;
    bool OnSetActive() override;
    void CommitFocusedEdit() override;
    bool HasUncommittedEdit() const override;

    // Fills the grid anew from the model's list (read again from its file),
    // marking nothing.
    void ShowListAnew();
    // The row's whole note; its cell shows it shortened to what the server
    // does when the whole does not fit the column, and the note's tooltip
    // (NoteTip, at a point of the grid) gives the whole.
    std::string NoteOf(int row) const;

    // The buttons.
    virtual void OnAdd();
    virtual void OnRemove();
    virtual void OnDetails() {}

    // The record of a row (column 0's item data), none without one.
    RecordBase* RecordOf(int row) const;
    template <class T>
    T* RecordAs(int row) const {
        return dynamic_cast<T*>(RecordOf(row));
    }

  protected:
    // Writes each row's note: "not read by the server: ..." or nothing.
    void RefreshNotes();
    void RefreshNote(int row);
    std::string FittedNote(const std::string& note, int column) const;
    std::optional<std::string> NoteTip(ui::Point at) const;
    // A note the page makes itself from the rest of the configuration (after
    // the row's own: none of the list table's functions gave one).
    virtual std::optional<std::string> PageNote(const std::vector<std::string>& cells) const {
        (void)cells;
        return std::nullopt;
    }
    // The Enter Data set-up of the row, with the line checks of its fields.
    virtual EnterDataSetup MakeAddSetup() const;
    // Called before each showing of the Enter Data dialog.
    virtual void BeforeAddShown(CEnterDataDlg&) {}
    // One confirmed entry: the required fields and the duplicate test, then
    // the new row. Returns the new row, or -1 when nothing was added.
    virtual int AddEntry(const Entered& entry);
    // The text a new row's cell gets.
    virtual std::string NewCellText(const Entered& entry, int column) const;
    bool IsDuplicate(const Entered& entry) const;
    // Appends a row of these cells with this record; -1 when the grid
    // refuses it. The cells get the columns' states.
    int AppendRow(const std::vector<std::string>& cells, std::unique_ptr<RecordBase> record);
    void ApplyColumnStates(int row);
    // Frees the records of the selected rows (before they are removed).
    void DeleteSelectedRecords();
    // A cell whose text the operator changed in place (typed, pasted, cut),
    // with the text it held before.
    virtual void OnCellEdited(int row, int column, const std::string& before) {
        (void)row, (void)column, (void)before;
    }
    // From OnCellEdited: the edit is taken back, the cell holds its text
    // again and is marked (with its grid and the console) as before it.
    void UndoCellEdit(int row, int column);
    // The title refusal messages give the list.
    std::string ListTitle() const;
    // The first column whose field the server does not act on, or null.
    const ListColumn* NotActedOnColumn() const;

  private:
    void FillGrid();
    void BindButtons();
    const GridPageRow& row_;
    std::unique_ptr<CVersaGridCtrl> grid_;
    std::vector<std::unique_ptr<RecordBase>> records_;  // the rows' records the page owns
    // The cell whose edit began, with its text then.
    struct EditBegun {
        int row;
        int column;
        std::string text;
        bool cellModified;  // the marks before the edit
        bool gridModified;
        int consoleModified;
    };
    std::optional<EditBegun> edit_begun_;
    std::optional<EditBegun> ended_edit_;  // while OnCellEdited runs
};

// Where the operator edits a setting: the caption of its control (a form
// control's label, a list's first column header) and the page's index;
// none for a setting no page edits.
struct SettingPlace {
    std::string caption;
    int page = 0;
};
std::optional<SettingPlace> PlaceOfSetting(const common::Setting& setting);

// The list page at this index, nullptr for any other page.
std::unique_ptr<GridPage> MakeGridPage(int pageIndex, AdminModel& model, FormPageHost host = {});

}  // namespace veltrane::admin
