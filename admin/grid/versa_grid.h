// The console's spreadsheet-like list control: rows and columns of cells
// under one header row, shaped and filled by the page that owns it; the
// operator selects, edits in place, ticks, deletes, sorts, cuts, copies and
// pastes, and every change reaches the owner's modified callback. This class
// holds every decision and draws through a device context; the window it
// lives in is a GridHost (grid_window.h binds it to a dialog's placeholder).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "admin/grid/grid_host.h"
#include "admin/grid/grid_types.h"
#include "admin/model/console_seam.h"
#include "admin/model/field_check.h"

namespace veltrane::admin {

// Mouse modes: what the left button is doing.
namespace gmm {
constexpr int kNone = 0;
constexpr int kSelectAll = 1;
constexpr int kSelectColumns = 2;
constexpr int kSelectRows = 3;
constexpr int kSelectCells = 4;
constexpr int kOverRowDivider = 6;
constexpr int kSizingRow = 7;
constexpr int kOverColumnDivider = 8;
constexpr int kSizingColumn = 9;
constexpr int kPrepareEdit = 10;
constexpr int kPrepareTick = 11;
}  // namespace gmm

constexpr unsigned kAutoScrollTimer = 513;
constexpr unsigned kAutoScrollPeriodMs = 25;
constexpr int kDividerRange = 3;
constexpr int kInPlaceEditId = 8;
constexpr int kEditByMouse = 1;
constexpr int kWheelNotch = 120;
constexpr int kWheelLines = 3;

class CVersaGridCtrl : public ListPage {
  public:
    CVersaGridCtrl(int rows = 0, int cols = 0, int fixedRows = 0, int fixedCols = 0);
    ~CVersaGridCtrl() override;
    CVersaGridCtrl(const CVersaGridCtrl&) = delete;
    CVersaGridCtrl& operator=(const CVersaGridCtrl&) = delete;

    // The window the grid lives in (null: none). Binding applies the grid's
    // font and recomputes the scroll bars, as the window's creation does.
    void AttachHost(GridHost* host);
    // The same for a window the grid owns from now on.
    void AdoptHost(std::unique_ptr<GridHost> host);
    GridHost* Host() const { return host_; }
    // Makes the grid's own window as a child of parent at r (pages bind a
    // template's placeholder with DDX_GridControl instead); every row and
    // column takes the default size and kind.
    bool CreateGridWindow(const ui::Rect& r, ui::Window& parent, int id);
    bool HasWindow() const { return host_ != nullptr; }

    // ---- shape and sizes ----
    bool SetRowCount(int rows);
    bool SetColumnCount(int cols);
    bool SetFixedRowCount(int rows);
    bool SetFixedColumnCount(int cols);
    int GetRowCount() const override { return rowCount_; }
    int GetFixedRowCount() const override { return fixedRows_; }
    int GetColumnCount() const { return colCount_; }
    bool SetColumnWidth(int col, int width);
    bool SetRowHeight(int row, int height);
    int GetColumnWidth(int col) const;
    int GetRowHeight(int row) const;
    int GetFixedRowHeight() const;
    int GetFixedColumnWidth() const;
    int GetVirtualWidth() const;
    int GetVirtualHeight() const;
    bool SetColumnType(int col, unsigned kind);
    unsigned GetColumnType(int col) const;
    void SetListMode(bool on) { listMode_ = on; }
    void SetNotifyAfterSort(bool on) { notifyAfterSort_ = on; }
    void SetNotifyOnSort(bool on) { SetNotifyAfterSort(on); }
    bool DeleteAllItems();

    // ---- cells ----
    CGridCell* GetCell(int row, int col) const;
    bool IsValid(int row, int col) const;
    bool IsValid(CellId cell) const { return IsValid(cell.row, cell.col); }
    bool IsValid(const CellRange& range) const;
    bool SetItem(const GridItem& item);
    bool GetItem(GridItem& item) const;
    std::string GetItemText(int row, int col) const override;
    bool SetItemText(int row, int col, const std::string& text);
    std::intptr_t GetItemData(int row, int col) const;
    bool SetItemData(int row, int col, std::intptr_t data);
    unsigned GetItemState(int row, int col) const;
    bool SetItemState(int row, int col, unsigned state);
    unsigned GetItemFormat(int row, int col) const;
    bool SetItemFormat(int row, int col, unsigned format);
    ui::FontDescription GetItemFont(int row, int col) const;
    virtual std::unique_ptr<CGridCell> CreateCell(int row, int col);
    virtual void EmptyCell(CGridCell& cell, int row, int col);

    // ---- focus, selection, visibility ----
    CellId GetFocusCell() const { return focus_; }
    CellId SetFocusCell(CellId cell);
    CellId SetFocusCell(int row, int col) { return SetFocusCell(CellId{row, col}); }
    // Selected cells, not rows: a row click in list mode selects every cell
    // of the row.
    int GetSelectedCount() const { return static_cast<int>(selected_.size()); }
    CellRange GetSelectedCellRange() const;
    void SetSelectedRange(int minRow, int minCol, int maxRow, int maxCol, bool redraw = true);
    void SetSelectedRange(const CellRange& r, bool redraw = true) {
        SetSelectedRange(r.minRow, r.minCol, r.maxRow, r.maxCol, redraw);
    }
    void ResetSelectedRange();
    void EnsureVisible(int row, int col);
    void EnsureVisible(CellId cell) { EnsureVisible(cell.row, cell.col); }
    void ExtendSelection(CellId cell);
    void SelectAllCells();
    void SelectColumns(CellId cell);
    void SelectRows(CellId cell);
    void SelectCells(CellId cell);
    virtual void OnEditSelectAll();
    virtual void OnFixedColumnClick(CellId cell);
    virtual void OnFixedRowClick(CellId cell);

    // ---- geometry and scrolling ----
    CellId GetFirstVisibleCell() const;
    CellRange GetVisibleCellRange(ui::Rect* rect = nullptr) const;
    CellRange GetFullyVisibleCellRange() const;
    bool GetCellOrigin(int row, int col, ui::Point& p) const;
    // Inclusive: right = left + width - 1.
    bool GetCellRect(int row, int col, ui::Rect& r) const;
    bool IsCellVisible(int row, int col) const;
    bool IsCellVisible(CellId cell) const { return IsCellVisible(cell.row, cell.col); }
    CellId GetCellFromPoint(ui::Point p) const;
    void ResetScrollBars();
    int GetScrollPosition(ui::ScrollBar bar) const;
    void OnHScroll(ui::ScrollCode code, int pos = 0);
    void OnVScroll(ui::ScrollCode code, int pos = 0);
    void OnSize();
    bool IsOverRowDivider(ui::Point p) const;
    bool IsOverColumnDivider(ui::Point p) const;

    // ---- painting ----
    virtual void OnDraw(ui::DeviceContext& dc);
    void EraseBackground(ui::DeviceContext& dc);
    virtual bool DrawFixedCell(ui::DeviceContext& dc, int row, int col, ui::Rect rect, bool erase,
                               bool text);
    virtual bool DrawCell(ui::DeviceContext& dc, int row, int col, ui::Rect rect, bool erase);
    bool RedrawCell(int row, int col, ui::DeviceContext* dc = nullptr);
    bool RedrawCell(CellId cell, ui::DeviceContext* dc = nullptr) {
        return RedrawCell(cell.row, cell.col, dc);
    }
    bool InvalidateCell(CellId cell);
    // The sizing bar the paint handler inverts, when one is being dragged.
    std::optional<ui::Rect> SizingBar() const { return sizingBar_; }

    // ---- font and colours ----
    void SetFont(const ui::FontDescription& font);
    const ui::FontDescription& GetFont() const { return font_; }
    ui::Size MeasureText(const std::string& text, bool semibold) const;
    void OnSysColorChange();
    void SetCellBkColor(ui::Colour c) { textBkColour_ = c; }
    ui::Colour GetCellBkColor() const { return textBkColour_; }
    ui::Colour GetGridLineColor() const { return gridLineColour_; }

    // ---- mouse and keys ----
    void OnLButtonDown(ui::Point p, unsigned flags);
    void OnMouseMove(ui::Point p, unsigned flags);
    void OnLButtonUp(ui::Point p, unsigned flags);
    void OnTimer(unsigned id);
    void OnCaptureChanged();
    int GetMouseMode() const { return mouseMode_; }
    // True when the key was the grid's.
    bool OnKeyDown(int vkey, unsigned flags);
    // The mouse wheel turned by delta (120 a notch; positive: away from the
    // user, which scrolls up).
    void OnMouseWheel(int delta);
    // A typed character (its code point; Tab 9, Enter 13, Escape 27, Backspace 8).
    void OnChar(int ch, unsigned flags);

    // ---- editing ----
    // ch: the typed character, kEditByMouse, or with editThrough the key that
    // ended the previous edit.
    virtual void OnEditCell(int row, int col, int ch, bool editThrough = false);
    virtual bool CreateInPlaceEdit(const EditRequest& request);
    virtual void OnEndEditCell(int row, int col, const std::string& text);
    // The editor ended: its text, the key that ended it (0 when none) and
    // the modifiers held with that key (Shift+Tab goes back).
    void OnEndInPlaceEdit(int row, int col, const std::string& text, int lastKey,
                          unsigned keyFlags = 0);
    void SetCellModified(bool modified, int row, int col);
    bool IsCellModified(int row, int col) const;
    bool IsCellEditable(int row, int col) const;
    // A text check for a column: an edit or paste whose text breaks the rule
    // is refused with the message naming the list and the field.
    // A column that holds the key the server finds its entry by also
    // refuses a name the server would refuse or never match (name).
    void SetColumnCheck(int col, FieldRule rule, std::string listTitle, std::string what,
                        std::optional<common::ServerName> name = std::nullopt);
    // A further check of the column's text, made after its rule: the refusal
    // message, or none.
    using TextCheck = std::function<std::optional<std::string>(const std::string&)>;
    void SetColumnExtraCheck(int col, TextCheck check);

    // ---- clipboard, rows, sorting ----
    virtual void OnEditCopy();
    virtual void OnEditCut();
    virtual void OnEditPaste();
    bool CanCopy() const { return IsValid(GetSelectedCellRange()); }
    bool CanPaste() const;
    // The selection as clipboard text; nothing without a selection.
    virtual std::optional<std::string> CopyTextFromGrid() const;
    virtual void CutSelectedText();
    virtual bool PasteTextToGrid(CellId start, const std::string& text);
    int InsertRow(const std::string& heading, int before = -1);
    int FindRow(const std::string& text, int col = 0, int start = 0) const;
    bool DeleteRow(int row, bool notify, bool reset);
    void DeleteSelectedRows();
    bool SortTextItems(int col, bool ascending, int low = -1, int high = -1);

    // ---- modification ----
    bool GetModified() const override { return modified_; }
    void SetModified(bool modified) override { modified_ = modified; }
    void SetModifiedCallback(std::function<void()> callback) { callback_ = std::move(callback); }
    void NotifyModified();

    // ListPage: column 0's item data is the row's record.
    RecordBase* GetItemData(int row) const override {
        return reinterpret_cast<RecordBase*>(GetItemData(row, 0));
    }

  private:
    using Row = std::vector<std::unique_ptr<CGridCell>>;
    using SelectionMap = std::map<std::pair<int, int>, CellId>;

    void SendNotice(int code, int row, int col);
    void Scroll(ui::ScrollBar bar, ui::ScrollCode code, int pos);
    // The steps of a key press (OnKeyDown): Ctrl with A, C, V or X (false
    // for any other key); the cell a movement key goes to from f, Page Up,
    // Page Down, Home and End scrolling on the way (none: not the grid's
    // key); Delete emptying an editable cell as an edit would; the selection
    // following the focus; the one more step that brings the cell into view.
    struct KeyMove {
        CellId to;
        bool wrapped = false;  // Tab went on to the next or previous row
    };
    bool RunEditShortcut(int vkey);
    std::optional<KeyMove> KeyTarget(int vkey, bool shift, CellId f);
    void ClearCellByKey(CellId f);
    void SelectByKey(CellId n, int vkey, bool shift);
    void ScrollAfterKey(int vkey, bool shift, bool wrapped);
    // The rows a sort covers: low < 0 means every normal row, after the
    // selection and the focus are cleared; high -1 the last row.
    bool SortBounds(int col, int& low, int& high);
    void RepaintCell(CellId cell, ui::DeviceContext* dc);
    void Repaint();
    // Keeps the selection maps on the rows after row removed.
    void RowRemovedFromMaps(int row);
    void RowsSwappedInMaps(int a, int b);
    void SwapRows(int a, int b);
    // Quicksort of whole rows low..high; compareRows(a, b) compares two rows.
    bool SortRange(const std::function<int(int, int)>& compareRows, int low, int high,
                   bool ascending);
    void FlipTick(int row, int col);
    bool AcceptText(int row, int col, const std::string& text);
    bool LastRowIsEmpty(bool skipTicks) const;
    int ColumnLeft(int col) const;
    int RowTop(int row) const;
    void MoveSizingBar(std::optional<ui::Rect> bar);
    void SortByHeader(CellId cell);
    void DrawTickBox(ui::DeviceContext& dc, const ui::Rect& cell, const std::string& text);
    void DrawGridLinesOfCell(ui::DeviceContext& dc, const ui::Rect& r);

    std::unique_ptr<GridHost> ownedHost_;
    GridHost* host_ = nullptr;
    SelectionMap selected_;
    SelectionMap previous_;
    int rowCount_ = 0;
    int fixedRows_ = 0;
    int colCount_ = 0;
    int fixedCols_ = 0;
    CellId focus_;
    std::vector<Row> rows_;
    ui::FontDescription font_;
    ui::Colour textColour_ = 0;
    ui::Colour textBkColour_ = ui::Rgb(255, 255, 224);
    ui::Colour bkColour_ = ui::Rgb(255, 255, 255);
    ui::Colour fixedTextColour_ = 0;
    ui::Colour fixedBkColour_ = 0;
    ui::Colour gridLineColour_ = ui::Rgb(192, 192, 192);
    ui::Colour sysWindowText_ = 0;
    ui::Colour sysWindow_ = 0;
    ui::Colour sysButtonFace_ = 0;
    ui::Colour sysButtonShadow_ = 0;
    int margin_ = 0;
    std::vector<int> rowHeights_;
    std::vector<int> colWidths_;
    std::vector<unsigned> colKinds_;
    int defaultColWidth_ = 30;
    int defaultRowHeight_ = 10;
    unsigned defaultColKind_ = kTextColumn;
    int vScrollMax_ = 0;
    int hScrollMax_ = 0;
    int mouseMode_ = gmm::kNone;
    int wheelRest_ = 0;
    ui::Point downPoint_;
    ui::Point lastPoint_;
    CellId downCell_;
    CellId anchor_;
    unsigned timerId_ = 0;
    bool listMode_ = true;
    bool ascending_ = true;
    int sortColumn_ = -1;
    bool notifyAfterSort_ = false;
    bool anyCellChanged_ = false;
    bool modified_ = false;
    std::function<void()> callback_;
    std::optional<ui::Rect> sizingBar_;
    struct ColumnCheck {
        std::optional<FieldRule> rule;  // none: the further check alone
        std::string title;
        std::string what;
        TextCheck extra;
        std::optional<common::ServerName> name;  // a key the server finds its entry by
    };
    // The refusal of a column's text by its checks, or none.
    std::optional<std::string> RefusalOf(int col, const std::string& text) const;
    std::map<int, ColumnCheck> checks_;
};

}  // namespace veltrane::admin
