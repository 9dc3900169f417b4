// Splitters of rows and columns: an outer splitter of rows, each row a
// splitter of columns; moving a column bar in one row moves it in every row,
// so the panes of a column keep one width.
#include <QEvent>
#include <QSplitter>

#include "platform/ui/frame.h"
#include "platform/ui/internal/qt_support.h"
#include "platform/ui/internal/window_impl.h"

namespace veltrane::ui {
namespace {

// Null when the window has no widget or its widget is not a splitter.
QSplitter* RowsOf(const Window& w) {
    return qobject_cast<QSplitter*>(w.impl().widget.data());
}

// Null for a row out of range as well as for a missing grid, so callers can pass a row number
// unchecked and test only the result.
QSplitter* RowSplitter(const Window& w, int row) {
    QSplitter* rows = RowsOf(w);
    return rows && row >= 0 && row < rows->count() ? qobject_cast<QSplitter*>(rows->widget(row))
                                                   : nullptr;
}

// Sizes from the first one wanted up to the last, which takes the rest.
QList<int> Fill(const std::vector<int>& wanted, int total, int handle) {
    QList<int> sizes;
    int used = 0;
    for (size_t i = 0; i < wanted.size(); ++i) {
        // The last pane gets what the earlier panes and the i handles before it leave: wanted
        // {100, 0} in a total of 500 with handles of 5 gives {100, 395}. It stops at 0 when the
        // earlier panes already use up the total.
        int want = i + 1 == wanted.size() ? std::max(0, total - used - handle * int(i)) : wanted[i];
        sizes << want;
        used += want;
    }
    return sizes;
}

// Gives the rows and columns their initial sizes once the grid has a size.
class GridSizer : public QObject {
  public:
    // The heights are the sizer's own, but the widths are read through the pointer when the resize
    // arrives, so that vector must live and keep its place until then.
    GridSizer(QSplitter* rows, std::vector<int> heights, std::vector<int>* widths)
        : QObject(rows), heights_(std::move(heights)), widths_(widths) {}
    bool eventFilter(QObject* obj, QEvent* e) override {
        auto* rows = static_cast<QSplitter*>(obj);
        // A resize to nothing is passed over, and the sizer goes on waiting for one with room in
        // both directions.
        if (e->type() != QEvent::Resize || rows->height() <= 0 || rows->width() <= 0) return false;
        rows->setSizes(Fill(heights_, rows->height(), rows->handleWidth()));
        for (int r = 0; r < rows->count(); ++r) {
            auto* row = qobject_cast<QSplitter*>(rows->widget(r));
            row->setSizes(Fill(*widths_, rows->width(), row->handleWidth()));
        }
        // Runs once: later resizes must not put back the initial sizes over bars the user has
        // moved. Deletion is deferred because this object's own method is still running.
        rows->removeEventFilter(this);
        deleteLater();
        return false;
    }

  private:
    std::vector<int> heights_;
    std::vector<int>* widths_;
};

}  // namespace

bool SplitterWindow::CreateGrid(Window* parent, int rows, int columns) {
    rows_ = rows;
    columns_ = columns;
    auto* outer = new QSplitter(Qt::Vertical, parent ? parent->impl().ControlParent() : nullptr);
    outer->setChildrenCollapsible(false);
    std::vector<QSplitter*> rowSplitters;
    for (int r = 0; r < rows; ++r) {
        auto* row = new QSplitter(Qt::Horizontal, outer);
        row->setChildrenCollapsible(false);
        outer->addWidget(row);
        rowSplitters.push_back(row);
    }
    for (QSplitter* row : rowSplitters) {
        // setSizes does not emit splitterMoved, so copying the sizes to the other rows cannot set
        // off a chain of further copies.
        QObject::connect(row, &QSplitter::splitterMoved, [row, rowSplitters] {
            for (QSplitter* other : rowSplitters)
                if (other != row) other->setSizes(row->sizes());
        });
    }
    internal::AttachWidget(*this, outer, true);
    impl().parent = parent;
    // Panes are stored row after row: with 3 columns, row 1 column 2 is slot 5. Null marks a slot
    // still to be filled by CreateGridView.
    panes_.assign(static_cast<size_t>(rows * columns), nullptr);
    // Column widths first, then row heights.
    initial_.assign(static_cast<size_t>(columns + rows), 0);
    return true;
}

// Fails for a place outside the grid, a slot already taken or a view that cannot be created; the
// slot is filled only after creation succeeds, so a failed call can be repeated.
bool SplitterWindow::CreateGridView(int row, int column, View& view, Size initial) {
    QSplitter* rowSplitter = RowSplitter(*this, row);
    if (!rowSplitter || column < 0 || column >= columns_) return false;
    size_t slot = static_cast<size_t>(row * columns_ + column);
    if (panes_[slot]) return false;
    if (!view.Create(this)) return false;
    // Panes go in column order whatever order they are made in.
    int index = 0;
    // Counts the panes already made to the left: with columns 0 and 2 present, column 1 goes in at
    // index 1, before column 2.
    for (int c = 0; c < column; ++c)
        if (panes_[static_cast<size_t>(row * columns_ + c)]) ++index;
    rowSplitter->insertWidget(index, view.impl().widget);
    panes_[slot] = &view;
    // Zero means not set yet, so the first pane with a nonzero width decides for its whole column,
    // and likewise the first nonzero height for its row.
    if (initial_[static_cast<size_t>(column)] == 0)
        initial_[static_cast<size_t>(column)] = initial.cx;
    if (initial_[static_cast<size_t>(columns_ + row)] == 0)
        initial_[static_cast<size_t>(columns_ + row)] = initial.cy;
    bool complete = std::find(panes_.begin(), panes_.end(), nullptr) == panes_.end();
    if (complete) {
        // The heights must be copied out before the resize cuts them off. What remains is just the
        // column widths, which is what the sizer reads through its pointer. By now every slot is
        // taken, so the row entries are not needed again.
        std::vector<int> heights(initial_.begin() + columns_, initial_.end());
        initial_.resize(static_cast<size_t>(columns_));
        RowsOf(*this)->installEventFilter(new GridSizer(RowsOf(*this), heights, &initial_));
    }
    // Set before OnInitialUpdate so the view can already use its frame there; null when the parent
    // is not a frame window.
    view.frame_ = dynamic_cast<FrameWindow*>(GetParent());
    view.OnInitialUpdate();
    return true;
}

// Moves only the bar after the column, so the pair keeps its total: 200 and 300 with an ideal of
// 600 become 500 and 0 before the splitter applies its own minimum sizes. The last column has no
// bar after it and is ignored. Each row is set here because setSizes does not trigger the copying
// between rows.
void SplitterWindow::SetColumnInfo(int column, int ideal) {
    for (int r = 0; r < rows_; ++r) {
        QSplitter* row = RowSplitter(*this, r);
        if (!row || column < 0 || column + 1 >= row->count()) return;
        QList<int> sizes = row->sizes();
        int pair = sizes[column] + sizes[column + 1];
        sizes[column] = std::clamp(ideal, 0, pair);
        sizes[column + 1] = pair - sizes[column];
        row->setSizes(sizes);
    }
}

// Trades height with the row below in the same way; one call is enough, since the outer splitter
// alone holds the heights.
void SplitterWindow::SetRowInfo(int row, int ideal) {
    QSplitter* rows = RowsOf(*this);
    if (!rows || row < 0 || row + 1 >= rows->count()) return;
    QList<int> sizes = rows->sizes();
    int pair = sizes[row] + sizes[row + 1];
    sizes[row] = std::clamp(ideal, 0, pair);
    sizes[row + 1] = pair - sizes[row];
    rows->setSizes(sizes);
}

// Row 0 answers for all rows, as they share their column widths. A column that does not exist
// gives 0.
int SplitterWindow::GetColumnWidth(int column) const {
    QSplitter* row = RowSplitter(*this, 0);
    return row && column >= 0 && column < row->count() ? row->sizes()[column] : 0;
}

int SplitterWindow::GetRowHeight(int row) const {
    QSplitter* rows = RowsOf(*this);
    return rows && row >= 0 && row < rows->count() ? rows->sizes()[row] : 0;
}

}  // namespace veltrane::ui
