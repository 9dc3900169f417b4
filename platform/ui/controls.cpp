// The standard controls on Qt widgets, and the building of a dialog
// template's controls: placed by dialog units, or laid out automatically.
#include "platform/ui/controls.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QStyleOptionComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTextBlock>
#include <QTextDocumentFragment>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

#include "platform/ui/form_layout.h"
#include "platform/ui/internal/more_controls.h"
#include "platform/ui/internal/picture_impl.h"
#include "platform/ui/internal/qt_support.h"
#include "platform/ui/internal/window_impl.h"

namespace veltrane::ui {

using internal::FromQ;
using internal::NotifyClicks;
using internal::SendCode;
using internal::ToQ;

namespace internal {

// Sends a notification that carries just a code and an item; the other fields keep their defaults.
// The handler's answer is passed back, and its meaning depends on the code: for kItemExpanding,
// true refuses the expansion.
bool SendCode(Control& c, int code, std::intptr_t item) {
    Notification n;
    n.code = code;
    n.item = item;
    return c.SendNotify(n);
}

// The lambda keeps a reference to c, so the Control must outlive the button's signals. Qt emits
// clicked for a user's click and for click(), but not for setChecked, so Button::Click notifies
// and Button::SetCheck does not.
void NotifyClicks(Control& c, QAbstractButton* b) {
    QObject::connect(b, &QAbstractButton::clicked, [&c] { SendCode(c, nc::kClicked); });
}

// The selection notice carries the current row, which in a multiple-selection list may be a row
// that was just deselected, or -1 when there is none. The double-click notice carries the row that
// was hit.
void NotifyListRows(Control& c, QListWidget* list) {
    QObject::connect(list, &QListWidget::itemSelectionChanged, [&c, list] {
        SendCode(c, nc::kSelChange, list->currentRow());
    });
    QObject::connect(list, &QListWidget::itemDoubleClicked, [&c, list](QListWidgetItem* item) {
        SendCode(c, nc::kDoubleClick, list->row(item));
    });
}

}  // namespace internal

namespace {

// On Windows the whole control window answers a click, not only the box and
// its text.
// Windows cycles a three-state box unchecked, checked, indeterminate; a box
// can switch between two and three states at run time.
class WinCheckBox : public QCheckBox {
  public:
    using QCheckBox::QCheckBox;

  protected:
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
    // A two-state box keeps Qt's toggle. Qt's own three-state cycle passes through the partial
    // state before the checked one, so the Windows order is written out here.
    void nextCheckState() override {
        if (!isTristate()) {
            QCheckBox::nextCheckState();
            return;
        }
        switch (checkState()) {
            case Qt::Unchecked:
                setCheckState(Qt::Checked);
                break;
            case Qt::Checked:
                setCheckState(Qt::PartiallyChecked);
                break;
            default:
                setCheckState(Qt::Unchecked);
                break;
        }
    }
};

class WinRadioButton : public QRadioButton {
  public:
    using QRadioButton::QRadioButton;

  protected:
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

// A list view item's label as last accepted, to go back to when an edit is refused.
constexpr int kLabelRole = Qt::UserRole + 1;

// Tells Finish which controls can receive a label's access key; a text, a group box or a picture
// is passed over in that search.
bool IsFocusable(ControlKind k) {
    return k != ControlKind::Static && k != ControlKind::GroupBox && k != ControlKind::Picture;
}

// Finds the first item that sorts after text, ignoring case, so an equal text goes behind those
// already there: "APPLE" into {"apple", "Banana"} gives 1. An empty list gives 0, and a text
// greater than all items gives the count.
int SortedPosition(const QStringList& items, const QString& text) {
    int i = 0;
    for (; i < items.size(); ++i)
        if (QString::compare(items[i], text, Qt::CaseInsensitive) > 0) break;
    return i;
}

// A multi-line edit with a text limit, as EM_LIMITTEXT sets it: typing,
// pasting, dropping and input methods alike add no more than the limit
// leaves room for (a paste keeps what fits). The program's own text is not
// limited. Counted as the program reads the text: a line break is CR LF.
class MultiLineEdit : public QPlainTextEdit {
  public:
    using QPlainTextEdit::QPlainTextEdit;
    int limit = 0;  // 0: none

  protected:
    void keyPressEvent(QKeyEvent* e) override {
        if (limit > 0 && !isReadOnly()) {
            int adding = 0;
            // Enter counts 2 because the program reads a line break as CR LF. Printable text
            // counts its own length, and a key held with Ctrl or Meta counts 0 because it is a
            // shortcut, not text.
            if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
                adding = 2;
            else if (!(e->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) &&
                     !e->text().isEmpty() && e->text().at(0).isPrint())
                adding = Cost(e->text());
            if (adding > Room()) {
                QApplication::beep();
                // Accepted although refused, so the key is not offered to the parent widget as one
                // this edit had no use for.
                e->accept();
                return;
            }
        }
        QPlainTextEdit::keyPressEvent(e);
    }
    // Pasted and dropped text both arrive here. With no limit, or with data that has no text, Qt's
    // own handling applies; otherwise the part that fits is inserted as plain text.
    void insertFromMimeData(const QMimeData* source) override {
        if (limit <= 0 || !source || !source->hasText()) {
            QPlainTextEdit::insertFromMimeData(source);
            return;
        }
        // CR LF is folded to a single line feed before measuring. Left as it was, the pair would
        // cost 3 (1 for CR, 2 for LF) instead of 2.
        QString text = Fitting(source->text().replace("\r\n", "\n"), Room());
        if (text.isEmpty()) {
            QApplication::beep();
            return;
        }
        textCursor().insertText(text);
        ensureCursorVisible();
    }
    void inputMethodEvent(QInputMethodEvent* e) override {
        // An event without a commit string only updates the text being composed, which is not in
        // the document yet, so it is passed on unmeasured.
        if (limit <= 0 || e->commitString().isEmpty()) {
            QPlainTextEdit::inputMethodEvent(e);
            return;
        }
        // An event's commit string is replaced by the part that fits, while the composition text,
        // its attributes and the replacement range are carried over unchanged.
        QInputMethodEvent fitted(e->preeditString(), e->attributes());
        fitted.setCommitString(Fitting(e->commitString(), Room()), e->replacementStart(),
                               e->replacementLength());
        QPlainTextEdit::inputMethodEvent(&fitted);
    }

  private:
    // Each line feed is counted once in size() and once more by count(), so "ab\ncd" costs 5 + 1 =
    // 6.
    static int Cost(const QString& text) {
        return static_cast<int>(text.size() + text.count(QChar('\n')));
    }
    // What a typed or pasted text may still add: the limit less the text
    // that stays (a selection is replaced).
    int Room() const {
        // With a limit of 10, the text "ab\ncd" (6) and "cd" selected (2), the room is 10 - (6 -
        // 2) = 6. The selection is read through toPlainText because QTextCursor::selectedText
        // marks paragraph ends with another character than the line feed that Cost counts.
        QString all = toPlainText();
        QString selected = textCursor().selection().toPlainText();
        return limit - (Cost(all) - Cost(selected));
    }
    // The longest start of text that costs no more than room.
    static QString Fitting(const QString& text, int room) {
        // Stops before the first character that would pass room: "a\nb" with room 3 gives "a\n" (1
        // + 2), since b would make 4. A surrogate pair is taken whole or left out whole, so no
        // half character is inserted. A room of 0 or less gives an empty text.
        int cost = 0;
        qsizetype end = 0;
        while (end < text.size()) {
            qsizetype step = text.at(end).isHighSurrogate() && end + 1 < text.size() ? 2 : 1;
            int more = text.at(end) == QChar('\n') ? 2 : static_cast<int>(step);
            if (cost + more > room) break;
            cost += more;
            end += step;
        }
        return text.left(end);
    }
};

// Static text: the mnemonic shown as Windows shows it, unless kNoPrefix.
QWidget* MakeLabel(const ControlTemplate& t, QWidget* parent) {
    const QString text = ToQ(t.text);
    auto* label = new QLabel(parent);
    label->setText(internal::StripMnemonic(t.text));
    // The label shows the text without its mnemonic mark, so the text as the program gave it is
    // kept in a property, next to the flag that tells whether "&" is an ordinary character.
    label->setProperty("veltraneText", text);
    label->setProperty("veltraneNoPrefix", (t.style & cs::kNoPrefix) != 0);
    if (t.style & cs::kNoPrefix) label->setText(text);
    Qt::Alignment a = Qt::AlignTop;
    a |= (t.style & cs::kRight)    ? Qt::AlignRight
         : (t.style & cs::kCenter) ? Qt::AlignHCenter
                                   : Qt::AlignLeft;
    label->setAlignment(a);
    // A label with a template position wraps inside its box. One without a position stays
    // unwrapped, so its size hint is the full width of its text, which the automatic form can then
    // use.
    label->setWordWrap(t.position.has_value());
    if (t.style & cs::kSunken) label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    return label;
}

// A single-line or multi-line edit; each change the user makes is notified.
QWidget* MakeEdit(Control& c, const ControlTemplate& t, QWidget* parent) {
    const QString text = ToQ(t.text);
    if (t.style & cs::kMultiLine) {
        auto* edit = new MultiLineEdit(parent);
        // QPlainTextEdit separates its lines with a single line feed, so CR LF is folded before
        // the text is set.
        edit->setPlainText(QString(text).replace("\r\n", "\n"));
        edit->setReadOnly(t.style & cs::kReadOnly);
        // Tab moves on to the next control, as in the rest of a dialog, instead of inserting a tab
        // character.
        edit->setTabChangesFocus(true);
        edit->setLineWrapMode((t.style & cs::kHScroll) ? QPlainTextEdit::NoWrap
                                                       : QPlainTextEdit::WidgetWidth);
        internal::RememberText(edit, t.text, edit->toPlainText());
        // Connected after the first text is set, so that text sends no kChange. The signal also
        // fires for changes the program makes, unlike textEdited below, so code that changes the
        // text must block signals, as ReplaceSel does.
        QObject::connect(edit, &QPlainTextEdit::textChanged, [&c] {
            SendCode(c, nc::kChange);
        });
        return edit;
    }
    auto* edit = new QLineEdit(parent);
    edit->setText(text);
    edit->setReadOnly(t.style & cs::kReadOnly);
    if (t.style & cs::kPassword) edit->setEchoMode(QLineEdit::Password);
    if (t.style & cs::kNumber)
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edit));
    if (t.style & (cs::kRight | cs::kCenter))
        edit->setAlignment((t.style & cs::kRight) ? Qt::AlignRight : Qt::AlignHCenter);
    internal::RememberText(edit, t.text, edit->text());
    // textEdited reports editing and is not emitted by setText, so text set by the program that
    // way sends no kChange.
    QObject::connect(edit, &QLineEdit::textEdited, [&c] {
        SendCode(c, nc::kChange);
    });
    return edit;
}

QWidget* MakePushButton(Control& c, const ControlTemplate& t, QWidget* parent) {
    const QString text = ToQ(t.text);
    auto* b = new QPushButton(text, parent);
    b->setDefault(t.kind == ControlKind::DefPushButton);
    // Qt makes a button default on its own as well; this marks the
    // one the program chose, which Enter presses from a custom control.
    b->setProperty("veltraneDefault", t.kind == ControlKind::DefPushButton);
    // In a dialog an auto-default button becomes the default while it has the focus, so Enter then
    // presses the focused button and not the one the template marked.
    b->setAutoDefault(true);
    NotifyClicks(c, b);
    return b;
}

QWidget* MakeCheckBox(Control& c, const ControlTemplate& t, QWidget* parent) {
    const QString text = ToQ(t.text);
    QCheckBox* b = new WinCheckBox(text, parent);
    b->setTristate(t.style & cs::kThreeState);
    // Right-to-left layout puts the box to the right of its text.
    if (t.style & cs::kLeftText) b->setLayoutDirection(Qt::RightToLeft);
    NotifyClicks(c, b);
    return b;
}

QWidget* MakeRadioButton(Control& c, const ControlTemplate& t, QWidget* parent) {
    const QString text = ToQ(t.text);
    auto* b = new WinRadioButton(text, parent);
    b->setAutoExclusive(false);  // groups come from the template (kGroup)
    if (t.style & cs::kLeftText) b->setLayoutDirection(Qt::RightToLeft);
    NotifyClicks(c, b);
    return b;
}

QWidget* MakeComboBox(Control& c, QWidget* parent) {
    auto* combo = new QComboBox(parent);
    combo->setEditable(false);
    // activated is emitted when the user picks an entry, even the one already shown, and not when
    // setCurrentIndex is called, so the program's own selection is not reported.
    QObject::connect(combo, &QComboBox::activated, [&c](int index) {
        SendCode(c, nc::kSelChange, index);
    });
    return combo;
}

QWidget* MakeListBox(Control& c, const ControlTemplate& t, QWidget* parent) {
    auto* list = new QListWidget(parent);
    list->setSelectionMode((t.style & cs::kMultiSel) ? QAbstractItemView::MultiSelection
                                                     : QAbstractItemView::SingleSelection);
    list->setUniformItemSizes(true);
    internal::NotifyListRows(c, list);
    return list;
}

// The label the user typed stays only when the parent accepts it; while the
// parent decides, the item still shows its old label.
void NotifyLabelEdits(Control& c, QTreeWidget* tree) {
    // Qt reports the edit after the item already holds the new text, so the old label is put back
    // first and the parent is asked next. For "a.txt" edited to "b.txt", the item reads "a.txt"
    // during SendNotify and becomes "b.txt" on true. The handler gets a pointer to typed and may
    // alter it. It must not delete the item, which is used again afterwards.
    QObject::connect(tree, &QTreeWidget::itemChanged,
                     [&c, tree](QTreeWidgetItem* item, int column) {
                         if (column != 0) return;
                         std::string typed = FromQ(item->text(0));
                         {
                             // Writing the text would emit itemChanged again and re-enter this
                             // handler. The block ends before SendNotify, so the tree's signals
                             // work while the parent decides.
                             QSignalBlocker block(tree);
                             item->setText(0, item->data(0, kLabelRole).toString());
                         }
                         Notification n;
                         n.code = nc::kEndLabelEdit;
                         n.item = tree->indexOfTopLevelItem(item);
                         n.text = &typed;
                         bool accepted = c.SendNotify(n);
                         QSignalBlocker block(tree);
                         if (accepted) item->setText(0, ToQ(typed));
                         // Whichever label won becomes the one the next refused edit returns to.
                         item->setData(0, kLabelRole, item->text(0));
                     });
}

// A report list view: rows of columns, a clickable header.
QWidget* MakeListView(Control& c, const ControlTemplate& t, QWidget* parent) {
    // A tree widget used flat: each row is a top-level item, and its index among those is the item
    // number in notifications and in the ListView methods.
    auto* tree = new QTreeWidget(parent);
    tree->setRootIsDecorated(false);
    tree->setUniformRowHeights(true);
    tree->setItemsExpandable(false);
    // Starts without columns, so InsertColumn numbers them from 0; a new QTreeWidget would already
    // have one.
    tree->setColumnCount(0);
    tree->setHeaderHidden(t.style & cs::kNoHeader);
    // Otherwise Qt would widen the last column to fill the view and override the width given to
    // InsertColumn.
    tree->header()->setStretchLastSection(false);
    tree->setSelectionMode((t.style & cs::kSingleSel) ? QAbstractItemView::SingleSelection
                                                      : QAbstractItemView::ExtendedSelection);
    tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    // With kEditLabels an edit starts from the platform's edit key or from EditLabel, not from a
    // double click, which stays free for its own notification.
    tree->setEditTriggers((t.style & cs::kEditLabels) ? QAbstractItemView::EditKeyPressed
                                                      : QAbstractItemView::NoEditTriggers);
    tree->header()->setSectionsClickable(true);
    QObject::connect(tree->header(), &QHeaderView::sectionClicked, [&c](int column) {
        Notification n;
        n.code = nc::kColumnClick;
        n.column = column;
        c.SendNotify(n);
    });
    NotifyLabelEdits(c, tree);
    QObject::connect(tree, &QTreeWidget::itemSelectionChanged, [&c, tree] {
        // The number is that of the current row, which need not be the whole selection;
        // GetSelectedItems lists that. It is -1 when no row is current.
        SendCode(c, nc::kSelChange, tree->indexOfTopLevelItem(tree->currentItem()));
    });
    QObject::connect(tree, &QTreeWidget::itemClicked, [&c, tree](QTreeWidgetItem* item, int) {
        SendCode(c, nc::kClick, tree->indexOfTopLevelItem(item));
    });
    QObject::connect(tree, &QTreeWidget::itemDoubleClicked, [&c, tree](QTreeWidgetItem* item, int) {
        SendCode(c, nc::kDoubleClick, tree->indexOfTopLevelItem(item));
    });
    return tree;
}

QWidget* MakeTreeView(Control& c, const ControlTemplate& t, QWidget* parent) {
    auto* tree = new QTreeWidget(parent);
    tree->setColumnCount(1);
    tree->setHeaderHidden(true);
    // Long names are shown whole: the column is as wide as its widest
    // item and the tree scrolls sideways to it, as a tree view does.
    tree->setTextElideMode(Qt::ElideNone);
    tree->header()->setStretchLastSection(false);
    tree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    tree->setRootIsDecorated((t.style & cs::kHasButtons) != 0);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    // A handle is the item's address, by the same cast InsertItem uses, so a handler can give it
    // straight back to the TreeView methods. A null item becomes 0.
    auto handle = [](QTreeWidgetItem* item) { return reinterpret_cast<TreeItem>(item); };
    QObject::connect(tree, &QTreeWidget::currentItemChanged,
                     [&c, handle](QTreeWidgetItem* item, QTreeWidgetItem*) {
                         SendCode(c, nc::kSelChange, handle(item));
                     });
    // The highlighted item is the current one, as in a tree view: a handler
    // that chose another item while a click was handled (refusing to show
    // what was clicked) keeps its choice when the click then selects.
    QObject::connect(tree, &QTreeWidget::itemSelectionChanged, [tree] {
        QTreeWidgetItem* current = tree->currentItem();
        const QList<QTreeWidgetItem*> selected = tree->selectedItems();
        // Nothing to repair when the selection is exactly the current item, or when there is no
        // current item to go back to.
        if (!current || (selected.size() == 1 && selected.front() == current)) return;
        FillGuard fill;
        // Selecting the current item again would otherwise emit itemSelectionChanged and re-enter
        // this handler.
        QSignalBlocker block(tree);
        tree->setCurrentItem(current);
    });
    QObject::connect(tree, &QTreeWidget::itemClicked, [&c, handle](QTreeWidgetItem* item, int) {
        SendCode(c, nc::kClick, handle(item));
    });
    QObject::connect(tree, &QTreeWidget::itemDoubleClicked,
                     [&c, handle](QTreeWidgetItem* item, int) {
                         SendCode(c, nc::kDoubleClick, handle(item));
                     });
    QObject::connect(tree, &QTreeWidget::itemExpanded, [&c, handle, tree](QTreeWidgetItem* item) {
        // itemExpanded comes after the item has opened, so a refusal has to close it again.
        // TreeView::Expand blocks the tree's signals, so an expansion by the program does not ask.
        if (!SendCode(c, nc::kItemExpanding, handle(item))) return;
        QSignalBlocker block(tree);  // refused: the item stays closed
        item->setExpanded(false);
    });
    return tree;
}

// An icon, or a frame drawn as the style asks.
QWidget* MakePicture(const ControlTemplate& t, QWidget* parent) {
    if (t.style & cs::kIcon) {
        auto* label = new QLabel(parent);
        label->setPixmap(internal::AppIconPixmap(32));
        return label;
    }
    auto* frame = new QFrame(parent);
    if (t.style & cs::kBlackFrame) {
        frame->setFrameStyle(QFrame::Box | QFrame::Plain);
        QPalette p = frame->palette();
        // A plain QFrame draws its lines in the palette's WindowText colour, so this makes the
        // frame black whatever the theme.
        p.setColor(QPalette::WindowText, Qt::black);
        frame->setPalette(p);
    } else if (t.style & cs::kSunken) {
        frame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    }
    return frame;
}

// A custom control: drawn and fed by its Control object.
QWidget* MakeCustomHost(Control& c, const ControlTemplate& t, QWidget* parent) {
    auto* host = new internal::HostWidget(&c, parent);
    if (t.style & cs::kSunken)
        host->SetBorder(2, true);
    else if (t.style & cs::kBorder)
        host->SetBorder(1, false);
    return host;
}

QWidget* MakeWidget(Control& c, const ControlTemplate& t, QWidget* parent) {
    // MakeMoreWidget is asked first, and a null answer leaves the kind to the switch below.
    // MakeControlObject picks the matching object in the same order; the two must agree, because
    // the control classes cast the widget to the type they expect.
    if (QWidget* more = internal::MakeMoreWidget(c, t, parent)) return more;
    switch (t.kind) {
        case ControlKind::IconView:  // made by MakeMoreWidget
        case ControlKind::Progress:
        case ControlKind::BitmapButton:
        case ControlKind::RichText:
            break;
        case ControlKind::Static:
            return MakeLabel(t, parent);
        case ControlKind::Edit:
            return MakeEdit(c, t, parent);
        case ControlKind::PushButton:
        case ControlKind::DefPushButton:
            return MakePushButton(c, t, parent);
        case ControlKind::CheckBox:
            return MakeCheckBox(c, t, parent);
        case ControlKind::RadioButton:
            return MakeRadioButton(c, t, parent);
        case ControlKind::ComboBox:
            return MakeComboBox(c, parent);
        case ControlKind::ListBox:
            return MakeListBox(c, t, parent);
        case ControlKind::ListView:
            return MakeListView(c, t, parent);
        case ControlKind::TreeView:
            return MakeTreeView(c, t, parent);
        case ControlKind::GroupBox:
            return new QGroupBox(ToQ(t.text), parent);
        case ControlKind::Picture:
            return MakePicture(t, parent);
        case ControlKind::Custom:
            return MakeCustomHost(c, t, parent);
    }
    // A plain widget for a kind that nothing above made. MakeWindowOf uses the result without a
    // null test, so this function has to return a widget.
    return new QWidget(parent);
}

// Makes the object without its window; MakeWindowOf adds that afterwards. A kind not listed
// becomes a static control, so the caller gets an object in each case.
std::unique_ptr<Control> MakeControlObject(const ControlTemplate& t) {
    if (std::unique_ptr<Control> more = internal::MakeMoreControl(t)) return more;
    switch (t.kind) {
        case ControlKind::Static:
            return std::make_unique<StaticControl>(t.style);
        case ControlKind::Edit:
            return std::make_unique<Edit>(t.style);
        case ControlKind::PushButton:
        case ControlKind::DefPushButton:
        case ControlKind::CheckBox:
        case ControlKind::RadioButton:
            return std::make_unique<Button>(t.kind, t.style);
        case ControlKind::ComboBox:
            return std::make_unique<ComboBox>(t.style);
        case ControlKind::ListBox:
            return std::make_unique<ListBox>(t.style);
        case ControlKind::ListView:
            return std::make_unique<ListView>(t.style);
        case ControlKind::TreeView:
            return std::make_unique<TreeView>(t.style);
        case ControlKind::GroupBox:
            return std::make_unique<GroupBox>();
        case ControlKind::Picture:
            return std::make_unique<Picture>(t.style);
        case ControlKind::Custom:
            return std::make_unique<CustomControl>();
        default:
            break;
    }
    return std::make_unique<StaticControl>(0);
}

// Shared by ListView and TreeView, which both sit on a QTreeWidget. Null when the control has no
// widget, and the methods that call it then do nothing or return an empty result.
QTreeWidget* TreeWidgetOf(const Window& w) {
    return qobject_cast<QTreeWidget*>(w.impl().widget.data());
}

}  // namespace

namespace {
// The common part of CreateControl and Control::Create: makes the Qt widget under the parent, ties
// it to the control, and applies the id, place and state. The signal handlers made here keep a
// reference to c.
void MakeWindowOf(Control& c, const ControlTemplate& t, Window& parent, const Rect& r) {
    QWidget* widget = MakeWidget(c, t, parent.impl().ControlParent());
    internal::AttachWidget(c, widget, true);
    c.impl().id = t.id;
    c.impl().parent = &parent;
    widget->setObjectName(QString("ctl%1").arg(t.id));
    // An empty rectangle means not placed yet: ArrangeAutomatic or the program sets the geometry
    // later.
    if (!r.IsEmpty()) widget->setGeometry(internal::ToQRect(r));
    if (t.style & cs::kDisabled) widget->setEnabled(false);
    // A child added to a window that is already on screen stays invisible until it is shown, so
    // the ordinary case needs its explicit show() too.
    if (t.style & cs::kHidden)
        widget->hide();
    else
        widget->show();
}
}  // namespace

// The object comes first because the widget's signal handlers refer to it. Returning the
// unique_ptr moves the pointer and not the object, so those references stay good.
std::unique_ptr<Control> CreateControl(const ControlTemplate& t, Window& parent, const Rect& r) {
    FillGuard fill;
    std::unique_ptr<Control> c = MakeControlObject(t);
    MakeWindowOf(*c, t, parent, r);
    return c;
}

// Gives a window to a control object the program made itself. Fails when the object already has
// one or the parent has none. The caller keeps ownership of the object.
bool Control::Create(Window& parent, const Rect& r, int id, const std::string& text) {
    if (Exists() || !parent.Exists()) return false;
    FillGuard fill;
    // The position is left empty although r is known, so a static text made this way does not
    // wrap.
    ControlTemplate t{id, kind_, text, style_, std::nullopt, 0};
    MakeWindowOf(*this, t, parent, r);
    return true;
}

// ---- template building ----

Size DialogBaseUnits(const FontDescription& font) {
    // The horizontal unit is the average width of the 52 letters, rounded to the nearest pixel: a
    // width of 364 gives (14 + 1) / 2 = 7, and 390 gives (15 + 1) / 2 = 8 for an average of 7.5.
    QFontMetrics fm(internal::ToQFont(font));
    int width = fm.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    return {(width / 26 + 1) / 2, fm.height()};
}

// Four horizontal units make one base width and eight vertical units one base height. Halves round
// away from zero on both sides: with a base width of 7, x = 10 gives (70 + 2) / 4 = 18 and x = -10
// gives -18.
Rect DialogUnitsToPixels(const DialogUnits& du, const FontDescription& font) {
    Size base = DialogBaseUnits(font);
    auto mul = [](int v, int num, int den) {
        return (v * num + (v >= 0 ? den / 2 : -den / 2)) / den;
    };
    int x = mul(du.x, base.cx, 4);
    int y = mul(du.y, base.cy, 8);
    // The size is converted on its own and added to the rounded origin, so controls of equal size
    // in units get equal size in pixels wherever they stand.
    return {x, y, x + mul(du.cx, base.cx, 4), y + mul(du.cy, base.cy, 8)};
}

// Gathers the measures that depend on the font alone. The natural callback, which needs the real
// widgets, is left for ArrangeAutomatic to set.
FormMetrics FontFormMetrics(const FontDescription& font) {
    QFont q = internal::ToQFont(font);
    QFontMetrics fm(q);
    FormMetrics m;
    m.base = DialogBaseUnits(font);
    m.charWidth = fm.averageCharWidth();
    m.digitWidth = fm.horizontalAdvance(QLatin1Char('0'));
    // An edit's natural width holds 17 'x': the rest is its frame and margins.
    QLineEdit probe;
    probe.setFont(q);
    // With an "x" 7 pixels wide and a hint of 142, the padding is 142 - 119 = 23. The lower bound
    // of 0 covers a style whose hint is narrower than 17 characters.
    m.editPadding =
        std::max(0, probe.sizeHint().width() - 17 * fm.horizontalAdvance(QLatin1Char('x')));
    return m;
}

namespace internal {

// A template without a size, which is laid out automatically, gives an invalid QSize and not a
// size of zero.
QSize TemplatePixelSize(const DialogTemplate& tmpl) {
    if (!tmpl.size) return {};
    Rect r = DialogUnitsToPixels({0, 0, tmpl.size->cx, tmpl.size->cy}, tmpl.font);
    return {r.Width(), r.Height()};
}

namespace {

// Used once per template: Positioned or Automatic makes the controls, then Finish links them.
// made[i] belongs to tmpl.controls[i], and Finish relies on that to find a label's text. The
// parent and template are held by reference and must outlive the build.
struct Builder {
    Window& parent;
    const DialogTemplate& tmpl;
    QWidget* container;
    std::vector<Control*> made;  // template order

    Control* Make(const ControlTemplate& t, const Rect& r) {
        std::unique_ptr<Control> c = CreateControl(t, parent, r);
        Control* raw = c.get();
        // The raw pointer goes into the lookup list and the owning one into owned; the object
        // itself does not move. ArrangeAutomatic reads this list by template index, so for an
        // automatic form the template's controls must be the first in it.
        parent.impl().controls.push_back(raw);
        parent.impl().owned.push_back(std::move(c));
        made.push_back(raw);
        return raw;
    }

    void Positioned() {
        for (const ControlTemplate& t : tmpl.controls) {
            // A control without a position in a sized template gets an empty rectangle, which
            // MakeWindowOf leaves unplaced.
            Rect r = t.position ? DialogUnitsToPixels(*t.position, tmpl.font) : Rect{};
            Control* c = Make(t, r);
            if (t.kind == ControlKind::ComboBox) {
                // The template's height is that of the open list.
                QWidget* w = c->impl().widget;
                w->resize(w->width(), w->sizeHint().height());
            }
        }
    }

    // Makes every control, then places them as a compact form.
    void Automatic(QSize page) {
        // A drop-down list is made as wide as its longest item by the form
        // (ArrangeAutomatic), never by itself: one that fits itself to its
        // items resizes after the form was placed, past its box or to a stub.
        for (const ControlTemplate& t : tmpl.controls) Make(t, {});
        // Placed after the loop, because the form needs the size hints of all the controls before
        // it can set one.
        ArrangeAutomatic(parent, tmpl, page);
    }

    void Finish() {
        // Radio groups: a radio starts a group when marked so or when the
        // control before it is no radio button.
        QButtonGroup* current = nullptr;
        Control* previous = nullptr;
        for (Control* c : made) {
            if (c->Kind() == ControlKind::RadioButton) {
                // Two radios, a third marked kGroup, an edit and one more radio give groups of 2,
                // 1 and 1. Any other control in between resets current and so ends the group.
                if (!current || (c->Style() & cs::kGroup) || !previous ||
                    previous->Kind() != ControlKind::RadioButton) {
                    parent.impl().radioGroups.push_back(std::make_unique<QButtonGroup>());
                    current = parent.impl().radioGroups.back().get();
                    current->setExclusive(true);
                }
                // MakeRadioButton turned Qt's automatic exclusion off, so this group alone
                // unchecks the others when the user picks one. The cast relies on every
                // RadioButton widget being a QAbstractButton.
                current->addButton(static_cast<QAbstractButton*>(c->impl().widget.data()));
            } else {
                current = nullptr;
            }
            previous = c;
        }
        // A label's access key moves to the next control that takes the focus;
        // also one the program gives the label later (SetWindowText).
        for (size_t i = 0; i < made.size(); ++i) {
            Control* c = made[i];
            if (c->Kind() != ControlKind::Static || (c->Style() & cs::kNoPrefix)) continue;
            auto* label = qobject_cast<QLabel*>(c->impl().widget.data());
            const std::string& text = tmpl.controls[i].text;
            if (!label) continue;
            // Looks past texts, group boxes and pictures: a label followed by a picture and an
            // edit gets the edit as its buddy.
            for (size_t j = i + 1; j < made.size(); ++j) {
                if (IsFocusable(made[j]->Kind())) {
                    // QLabel treats "&" as a mnemonic once it has a buddy, so the raw text
                    // replaces the stripped one here. A label with no focusable control after it
                    // keeps the stripped text and gets no access key.
                    label->setText(ToQ(text));
                    label->setBuddy(made[j]->impl().widget);
                    break;
                }
            }
        }
        // Group boxes lie under their members.
        for (Control* c : made)
            if (c->Kind() == ControlKind::GroupBox && tmpl.size) c->impl().widget->lower();
    }
};

}  // namespace

int DropDownWidth(const QComboBox& combo) {
    // As QComboBox measures its items for its own size hint.
    QFontMetrics fm = combo.fontMetrics();
    int widest = 0;
    for (int i = 0; i < combo.count(); ++i)
        widest = std::max(widest, fm.boundingRect(combo.itemText(i)).width());
    QStyleOptionComboBox option;
    option.initFrom(&combo);
    // The style adds the frame and the arrow to the widest text.
    QSize need = combo.style()->sizeFromContents(QStyle::CT_ComboBox, &option,
                                                 QSize(widest, fm.height()), &combo);
    // The lower bound keeps an empty list, or one with very short items, wide enough to use.
    return std::max(need.width(), kMinDropDownChars * fm.averageCharWidth());
}

// Reads the size hints afresh and sets geometry without making anything, so it can run again after
// a control's contents change. It does nothing when the parent has fewer controls than the
// template, since both are read by the same index.
void ArrangeAutomatic(Window& parent, const DialogTemplate& tmpl, QSize page) {
    const auto& controls = parent.impl().controls;
    if (controls.size() < tmpl.controls.size()) return;
    FormMetrics m = FontFormMetrics(tmpl.font);
    // The lambda refers to m and controls of this call, so m must not be kept beyond it.
    m.natural = [&](size_t i) {
        QWidget* w = controls[i]->impl().widget;
        // A control without a widget ends up with the default area too. With base units of 7 by 16
        // pixels that is 175 by 96.
        QSize hint = w ? w->sizeHint() : QSize();
        if (auto* combo = qobject_cast<QComboBox*>(w)) hint.setWidth(DropDownWidth(*combo));
        // A custom control without a size hint: a modest default area.
        if (!hint.isValid()) hint = QSize(m.base.cx * 25, m.base.cy * 6);
        return Size{hint.width(), hint.height()};
    };
    QWidget* container = parent.impl().ControlParent();
    // Only a top-level container shows a caption that the form must be wide enough for; a page
    // inside another window counts 0.
    int captionWidth = container && container->isWindow() ? CaptionWidth(container->windowTitle()) : 0;
    FormPlacement placed = ArrangeForm(tmpl, m, {page.width(), page.height()}, captionWidth);
    for (size_t i = 0; i < tmpl.controls.size(); ++i)
        if (QWidget* w = controls[i]->impl().widget) w->setGeometry(ToQRect(placed.rects[i]));
    // Keeps the user from shrinking the window until controls are cut off.
    if (container) container->setMinimumSize(placed.extent.cx, placed.extent.cy);
}

// A template with a size is placed by its own positions; one without is laid out as a form. Finish
// comes last in both cases because it links controls that must all exist by then.
bool BuildControls(Window& parent, const DialogTemplate& tmpl, QWidget* container) {
    if (!container) return false;
    // Set before the controls are made, so they inherit the font and their size hints are measured
    // in it.
    container->setFont(ToQFont(tmpl.font));
    Builder b{parent, tmpl, container, {}};
    if (tmpl.size) {
        b.Positioned();
    } else {
        // A page of a property sheet stays inside the sheet's page size.
        QVariant page = container->parentWidget()
                            ? container->parentWidget()->property("veltranePageSize")
                            : QVariant();
        b.Automatic(page.isValid() ? page.toSize() : QSize());
    }
    b.Finish();
    return true;
}

}  // namespace internal

bool Window::CreateControls(const DialogTemplate& tmpl) {
    if (!impl_->widget) return false;
    FillGuard fill;
    return internal::BuildControls(*this, tmpl, impl_->ControlParent());
}

// ---- Edit ----

void Edit::SetLimitText(int maxChars) {
    // A limit of 0 or less lifts the limit; for a single-line edit that means Qt's default maximum
    // of 32767. QLineEdit also cuts text that is already longer, while the multi-line edit leaves
    // existing text alone and limits what is added.
    if (auto* e = qobject_cast<QLineEdit*>(impl().widget.data()))
        e->setMaxLength(maxChars > 0 ? maxChars : 32767);
    if (auto* e = dynamic_cast<MultiLineEdit*>(impl().widget.data())) e->limit = std::max(maxChars, 0);
}

// An edit without a limit therefore reads 32767 when single-line and 0 when multi-line.
int Edit::GetLimitText() const {
    if (auto* e = qobject_cast<QLineEdit*>(impl().widget.data())) return e->maxLength();
    if (auto* e = dynamic_cast<MultiLineEdit*>(impl().widget.data())) return e->limit;
    return 0;
}

// A negative end means the end of the text: in a text of 10 characters, SetSel(4, -1) selects the
// last 6. A negative start clears the selection in a single-line edit; in a multi-line one it
// stands for the end of the text, so SetSel(-1, -1) puts the caret there.
void Edit::SetSel(int start, int end) {
    FillGuard fill;
    if (auto* e = qobject_cast<QLineEdit*>(impl().widget.data())) {
        if (start == 0 && end == -1)
            e->selectAll();
        else if (start < 0)
            e->deselect();
        else
            e->setSelection(start, (end < 0 ? static_cast<int>(e->text().size()) : end) - start);
    } else if (auto* e2 = qobject_cast<QPlainTextEdit*>(impl().widget.data())) {
        QTextCursor cursor = e2->textCursor();
        int length = static_cast<int>(e2->toPlainText().size());
        cursor.setPosition(std::clamp(start < 0 ? length : start, 0, length));
        // The first setPosition drops the old anchor. This one keeps the new anchor and moves just
        // the caret, which makes the selection.
        cursor.setPosition(std::clamp(end < 0 ? length : end, 0, length), QTextCursor::KeepAnchor);
        e2->setTextCursor(cursor);
    }
}

// Replaces the selection, or inserts at the caret when there is none. Signals are blocked, so no
// kChange is sent. A multi-line edit's limit is not applied, because insertPlainText does not pass
// through insertFromMimeData.
void Edit::ReplaceSel(const std::string& text) {
    FillGuard fill;
    if (auto* e = qobject_cast<QLineEdit*>(impl().widget.data())) {
        QSignalBlocker block(e);
        e->insert(ToQ(text));
    } else if (auto* e2 = qobject_cast<QPlainTextEdit*>(impl().widget.data())) {
        QSignalBlocker block(e2);
        e2->insertPlainText(ToQ(text));
    }
}

bool Edit::GetModify() const {
    if (auto* e = qobject_cast<QLineEdit*>(impl().widget.data())) return e->isModified();
    if (auto* e = qobject_cast<QPlainTextEdit*>(impl().widget.data()))
        return e->document()->isModified();
    return false;
}

void Edit::SetModify(bool modified) {
    if (auto* e = qobject_cast<QLineEdit*>(impl().widget.data())) e->setModified(modified);
    if (auto* e = qobject_cast<QPlainTextEdit*>(impl().widget.data()))
        e->document()->setModified(modified);
}

void Edit::SetPasswordChar(char c) {
    if (auto* e = qobject_cast<QLineEdit*>(impl().widget.data()))
        e->setEchoMode(c ? QLineEdit::Password : QLineEdit::Normal);
}

// The character itself is not stored: any non-zero one turns on Qt's password display, so after
// SetPasswordChar('#') this returns '*'. It returns 0 for normal display and for a multi-line
// edit.
char Edit::GetPasswordChar() const {
    auto* e = qobject_cast<QLineEdit*>(impl().widget.data());
    return e && e->echoMode() == QLineEdit::Password ? '*' : 0;
}

// Right wins when both flags are set. For a multi-line edit the alignment goes into the document's
// default text option and so applies to all its lines.
void Edit::SetAlignment(unsigned alignment) {
    Qt::Alignment a = (alignment & dt::kRight)    ? Qt::AlignRight
                      : (alignment & dt::kCenter) ? Qt::AlignHCenter
                                                  : Qt::AlignLeft;
    if (auto* e = qobject_cast<QLineEdit*>(impl().widget.data())) e->setAlignment(a);
    if (auto* e = qobject_cast<QPlainTextEdit*>(impl().widget.data())) {
        QTextOption option = e->document()->defaultTextOption();
        option.setAlignment(a);
        e->document()->setDefaultTextOption(option);
    }
}

// Counts paragraphs, not the rows that word wrap makes, and an empty text counts as one line.
int Edit::GetLineCount() const {
    if (auto* e = qobject_cast<QPlainTextEdit*>(impl().widget.data())) return e->blockCount();
    return 1;
}

// ---- Button ----

int Button::GetCheck() const {
    // 0 is unchecked, 1 checked and 2 indeterminate; the last comes from a check box alone. A
    // control without a button widget reads 0.
    auto* b = qobject_cast<QAbstractButton*>(impl().widget.data());
    if (!b) return 0;
    if (auto* check = qobject_cast<QCheckBox*>(b)) {
        switch (check->checkState()) {
            case Qt::Checked:
                return 1;
            case Qt::PartiallyChecked:
                return 2;
            default:
                return 0;
        }
    }
    return b->isChecked() ? 1 : 0;
}

void Button::SetCheck(int state) {
    auto* b = qobject_cast<QAbstractButton*>(impl().widget.data());
    if (!b) return;
    FillGuard fill;
    QSignalBlocker block(b);
    if (auto* check = qobject_cast<QCheckBox*>(b)) {
        // State 2 is honoured on a three-state box; on a two-state one it unchecks the box, as any
        // other value but 1 does.
        check->setCheckState(state == 1                          ? Qt::Checked
                             : state == 2 && check->isTristate() ? Qt::PartiallyChecked
                                                                 : Qt::Unchecked);
        return;
    }
    QButtonGroup* group = b->group();
    bool exclusive = group && group->exclusive();
    if (exclusive) group->setExclusive(false);  // lets the program clear the checked one
    // With the group's exclusion off, checking this button does not clear the others either;
    // CheckRadioButton clears the rest of the range itself.
    b->setChecked(state == 1);
    if (exclusive) group->setExclusive(true);
}

void Button::Click() {
    // Acts as the user's click: the state changes and kClicked is sent, which SetCheck avoids. Qt
    // ignores the call on a disabled button.
    if (auto* b = qobject_cast<QAbstractButton*>(impl().widget.data())) b->click();
}

void Button::SetThreeState(bool threeState) {
    auto* check = qobject_cast<QCheckBox*>(impl().widget.data());
    if (!check) return;
    FillGuard fill;
    QSignalBlocker block(check);
    // The indeterminate state has no meaning in a two-state box, so it is cleared before the third
    // state is taken away.
    if (!threeState && check->checkState() == Qt::PartiallyChecked)
        check->setCheckState(Qt::Unchecked);
    check->setTristate(threeState);
}

bool Button::IsThreeState() const {
    auto* check = qobject_cast<QCheckBox*>(impl().widget.data());
    return check && check->isTristate();
}

void Button::SetStockImage(StockImage image) {
    auto* b = qobject_cast<QPushButton*>(impl().widget.data());
    if (!b) return;
    QStyle* style = b->style();
    switch (image) {
        case StockImage::ArrowUp:
            b->setIcon(style->standardIcon(QStyle::SP_ArrowUp));
            break;
        case StockImage::ArrowDown:
            b->setIcon(style->standardIcon(QStyle::SP_ArrowDown));
            break;
        // Any other value removes the image again.
        default:
            b->setIcon(QIcon());
            break;
    }
}

// The dialog-item calls of a window on its buttons.

void Window::CheckDlgButton(int id, int state) {
    if (auto* b = GetDlgItemAs<Button>(id)) b->SetCheck(state);
}

// An id that is missing or belongs to another kind of control reads the same as an unchecked
// button.
int Window::IsDlgButtonChecked(int id) const {
    auto* b = GetDlgItemAs<Button>(id);
    return b ? b->GetCheck() : 0;
}

// Checks checkId and clears the other radio buttons in the range: with 1005, 1001 and 1003 it
// covers 1001 to 1005 and checks 1003. Other kinds of control in the range are left alone. A
// checkId outside the range leaves all of them clear.
void Window::CheckRadioButton(int firstId, int lastId, int checkId) {
    // A group's ids need not rise in tab order: the range is the numbers
    // between the two ids, whichever is the smaller.
    auto [low, high] = std::minmax(firstId, lastId);
    for (Window* c : impl_->controls) {
        int id = c->GetDlgCtrlID();
        if (id < low || id > high) continue;
        if (auto* b = dynamic_cast<Button*>(c); b && b->Kind() == ControlKind::RadioButton)
            b->SetCheck(id == checkId ? 1 : 0);
    }
}

// ---- ListControl ----

namespace {
// Copies all the texts in order, so the sorting and searching code can treat a combo box and a
// list box alike. Any other widget gives an empty list.
QStringList ItemTexts(QWidget* w) {
    QStringList out;
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
        for (int i = 0; i < combo->count(); ++i) out << combo->itemText(i);
    } else if (auto* list = qobject_cast<QListWidget*>(w)) {
        for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
    }
    return out;
}
}  // namespace

// A negative index, or one past the end, appends. Returns the index really used, or -1 when there
// is no list widget. The kSort style is not looked at here; AddString does that.
int ListControl::InsertString(int index, const std::string& text) {
    QWidget* w = impl().widget;
    FillGuard fill;
    QSignalBlocker block(w);
    int count = GetCount();
    if (index < 0 || index > count) index = count;
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
        combo->insertItem(index, ToQ(text));
        return index;
    }
    if (auto* list = qobject_cast<QListWidget*>(w)) {
        list->insertItem(index, ToQ(text));
        return index;
    }
    return -1;
}

int ListControl::AddString(const std::string& text) {
    int index = -1;
    // Without kSort the index stays -1, which InsertString takes as append. The order holds only
    // while the items already there are sorted.
    if (Style() & cs::kSort) index = SortedPosition(ItemTexts(impl().widget), ToQ(text));
    return InsertString(index, text);
}

void ListControl::ResetContent() {
    QWidget* w = impl().widget;
    FillGuard fill;
    QSignalBlocker block(w);
    if (auto* combo = qobject_cast<QComboBox*>(w)) combo->clear();
    if (auto* list = qobject_cast<QListWidget*>(w)) list->clear();
}

int ListControl::GetCount() const {
    QWidget* w = impl().widget;
    if (auto* combo = qobject_cast<QComboBox*>(w)) return combo->count();
    if (auto* list = qobject_cast<QListWidget*>(w)) return list->count();
    return 0;
}

int ListControl::GetCurSel() const {
    QWidget* w = impl().widget;
    if (auto* combo = qobject_cast<QComboBox*>(w)) return combo->currentIndex();
    if (auto* list = qobject_cast<QListWidget*>(w)) {
        // In a multiple selection the current row is preferred if it is selected; otherwise the
        // first selected item Qt lists is used. A row that has the focus without being selected
        // does not count.
        auto selected = list->selectedItems();
        if (selected.isEmpty()) return -1;
        return list->currentItem() && list->currentItem()->isSelected()
                   ? list->currentRow()
                   : list->row(selected.front());
    }
    return -1;
}

// An index out of range becomes -1 and clears the selection: with 3 items, SetCurSel(3) returns
// -1. The user's handler is not told.
int ListControl::SetCurSel(int index) {
    QWidget* w = impl().widget;
    FillGuard fill;
    QSignalBlocker block(w);
    if (index < -1 || index >= GetCount()) index = -1;
    if (auto* combo = qobject_cast<QComboBox*>(w)) combo->setCurrentIndex(index);
    if (auto* list = qobject_cast<QListWidget*>(w)) {
        // The selection model is an object of its own, so blocking the list does not silence its
        // signals.
        QSignalBlocker blockModel(list->selectionModel());
        list->clearSelection();
        if (index >= 0) {
            list->setCurrentRow(index);
            list->scrollToItem(list->item(index));
        }
    }
    return index;
}

std::string ListControl::GetText(int index) const {
    QStringList items = ItemTexts(impl().widget);
    if (index < 0 || index >= items.size()) return {};
    return FromQ(items[index]);
}

// Starts after start and wraps round, ending with start itself: with 4 items and start 2 the order
// is 3, 0, 1, 2. A negative start searches from 0. Case is ignored, and an empty list returns -1
// before the modulo is reached.
int ListControl::FindStringExact(int start, const std::string& text) const {
    QStringList items = ItemTexts(impl().widget);
    QString q = ToQ(text);
    int n = static_cast<int>(items.size());
    for (int k = 0; k < n; ++k) {
        int i = (start + 1 + k) % n;
        if (start < 0) i = k;
        if (QString::compare(items[i], q, Qt::CaseInsensitive) == 0) return i;
    }
    return -1;
}

void ListControl::SetItemData(int index, std::intptr_t data) {
    QWidget* w = impl().widget;
    if (auto* combo = qobject_cast<QComboBox*>(w))
        combo->setItemData(index, QVariant::fromValue<qlonglong>(data));
    if (auto* list = qobject_cast<QListWidget*>(w))
        if (auto* item = list->item(index))
            item->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(data));
}

// Reads the number SetItemData stored under Qt::UserRole, which is also the default role of a
// combo box's item data. An item without data and an index out of range both read 0.
std::intptr_t ListControl::GetItemData(int index) const {
    QWidget* w = impl().widget;
    if (auto* combo = qobject_cast<QComboBox*>(w))
        return static_cast<std::intptr_t>(combo->itemData(index).toLongLong());
    if (auto* list = qobject_cast<QListWidget*>(w))
        if (auto* item = list->item(index))
            return static_cast<std::intptr_t>(item->data(Qt::UserRole).toLongLong());
    return 0;
}

int ListBox::GetTopIndex() const {
    auto* list = qobject_cast<QListWidget*>(impl().widget.data());
    if (!list) return 0;
    // The point is in the viewport's coordinates, so this is the first row in view. An empty list
    // reports 0.
    QListWidgetItem* item = list->itemAt(0, 0);
    return item ? list->row(item) : 0;
}

void ListBox::SetTopIndex(int index) {
    auto* list = qobject_cast<QListWidget*>(impl().widget.data());
    if (!list || index < 0 || index >= list->count()) return;
    list->scrollToItem(list->item(index), QAbstractItemView::PositionAtTop);
}

void ListBox::SetSel(int index, bool select) {
    auto* list = qobject_cast<QListWidget*>(impl().widget.data());
    if (!list) return;
    FillGuard fill;
    QSignalBlocker block(list);
    // A negative index applies the change to all items; an index past the end does nothing.
    if (index < 0) {
        for (int i = 0; i < list->count(); ++i) list->item(i)->setSelected(select);
    } else if (auto* item = list->item(index)) {
        item->setSelected(select);
    }
}

// ---- ListView ----

int ListView::InsertColumn(int column, const std::string& heading, int width) {
    // A number at or past the end adds one column at the next free number: with 2 columns, asking
    // for 5 returns 2. The number of an existing column renames and resizes it, and no column is
    // shifted.
    QTreeWidget* tree = TreeWidgetOf(*this);
    if (!tree || column < 0) return -1;
    FillGuard fill;
    if (column >= tree->columnCount()) {
        column = tree->columnCount();
        tree->setColumnCount(column + 1);
    }
    tree->headerItem()->setText(column, ToQ(heading));
    tree->setColumnWidth(column, width);
    return column;
}

int ListView::GetColumnCount() const {
    QTreeWidget* tree = TreeWidgetOf(*this);
    return tree ? tree->columnCount() : 0;
}

int ListView::GetColumnWidth(int column) const {
    QTreeWidget* tree = TreeWidgetOf(*this);
    return tree ? tree->columnWidth(column) : 0;
}

int ListView::InsertItem(int index, const std::string& text) {
    QTreeWidget* tree = TreeWidgetOf(*this);
    if (!tree) return -1;
    FillGuard fill;
    QSignalBlocker block(tree);
    int count = tree->topLevelItemCount();
    if (index < 0 || index > count) index = count;
    auto* item = new QTreeWidgetItem;
    item->setText(0, ToQ(text));
    item->setData(0, kLabelRole, item->text(0));
    // Tree widget items are not editable by default, so without this flag the edit key and
    // EditLabel would not open an editor.
    if (Style() & cs::kEditLabels) item->setFlags(item->flags() | Qt::ItemIsEditable);
    tree->insertTopLevelItem(index, item);
    return index;
}

bool ListView::SetItemText(int item, int column, const std::string& text) {
    QTreeWidget* tree = TreeWidgetOf(*this);
    QTreeWidgetItem* it = tree ? tree->topLevelItem(item) : nullptr;
    // Column 0 is accepted even before a column exists, so a row's first text can be set early.
    if (!it || column < 0 || column >= std::max(1, tree->columnCount())) return false;
    FillGuard fill;
    QSignalBlocker block(tree);
    it->setText(column, ToQ(text));
    // Keeps the label for refused edits in step; otherwise a refusal would bring back the text
    // from before this call.
    if (column == 0) it->setData(0, kLabelRole, it->text(0));
    return true;
}

std::string ListView::GetItemText(int item, int column) const {
    QTreeWidget* tree = TreeWidgetOf(*this);
    QTreeWidgetItem* it = tree ? tree->topLevelItem(item) : nullptr;
    return it ? FromQ(it->text(column)) : std::string();
}

int ListView::GetItemCount() const {
    QTreeWidget* tree = TreeWidgetOf(*this);
    return tree ? tree->topLevelItemCount() : 0;
}

bool ListView::DeleteItem(int item) {
    QTreeWidget* tree = TreeWidgetOf(*this);
    if (!tree || item < 0 || item >= tree->topLevelItemCount()) return false;
    FillGuard fill;
    QSignalBlocker block(tree);
    // takeTopLevelItem hands the item over to the caller, which must delete it. The rows below
    // move up, so item numbers kept from before no longer fit.
    delete tree->takeTopLevelItem(item);
    return true;
}

void ListView::DeleteAllItems() {
    QTreeWidget* tree = TreeWidgetOf(*this);
    if (!tree) return;
    FillGuard fill;
    QSignalBlocker block(tree);
    tree->clear();
}

void ListView::SetItemData(int item, std::intptr_t data) {
    QTreeWidget* tree = TreeWidgetOf(*this);
    if (auto* it = tree ? tree->topLevelItem(item) : nullptr)
        it->setData(0, Qt::UserRole, QVariant::fromValue<qlonglong>(data));
}

// The number lives under Qt::UserRole in column 0, beside the label kept under kLabelRole. A
// missing row, or one without data, reads 0.
std::intptr_t ListView::GetItemData(int item) const {
    QTreeWidget* tree = TreeWidgetOf(*this);
    auto* it = tree ? tree->topLevelItem(item) : nullptr;
    return it ? static_cast<std::intptr_t>(it->data(0, Qt::UserRole).toLongLong()) : 0;
}

// Walks the rows from top to bottom, so the result rises whatever order the user selected them in.
std::vector<int> ListView::GetSelectedItems() const {
    std::vector<int> out;
    QTreeWidget* tree = TreeWidgetOf(*this);
    if (!tree) return out;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        if (tree->topLevelItem(i)->isSelected()) out.push_back(i);
    return out;
}

void ListView::SetItemSelected(int item, bool selected) {
    QTreeWidget* tree = TreeWidgetOf(*this);
    auto* it = tree ? tree->topLevelItem(item) : nullptr;
    if (!it) return;
    FillGuard fill;
    QSignalBlocker block(tree);
    it->setSelected(selected);
}

void ListView::EnsureVisible(int item) {
    QTreeWidget* tree = TreeWidgetOf(*this);
    if (auto* it = tree ? tree->topLevelItem(item) : nullptr) tree->scrollToItem(it);
}

int ListView::GetTopIndex() const {
    QTreeWidget* tree = TreeWidgetOf(*this);
    QTreeWidgetItem* item = tree ? tree->itemAt(0, 0) : nullptr;
    return item ? tree->indexOfTopLevelItem(item) : 0;
}

void ListView::SetTopIndex(int item) {
    QTreeWidget* tree = TreeWidgetOf(*this);
    if (auto* it = tree ? tree->topLevelItem(item) : nullptr)
        tree->scrollToItem(it, QAbstractItemView::PositionAtTop);
}

int ListView::GetFocusedItem() const {
    QTreeWidget* tree = TreeWidgetOf(*this);
    // The focused row is Qt's current item, which may be unselected; -1 when there is none.
    return tree && tree->currentItem() ? tree->indexOfTopLevelItem(tree->currentItem()) : -1;
}

void ListView::SetFocusedItem(int item) {
    QTreeWidget* tree = TreeWidgetOf(*this);
    if (!tree) return;
    FillGuard fill;
    QSignalBlocker block(tree);
    QSignalBlocker blockModel(tree->selectionModel());
    // NoUpdate moves the focus and leaves the selection as it is. A number without a row gives a
    // null item, which means no focused row.
    tree->setCurrentItem(tree->topLevelItem(item), 0, QItemSelectionModel::NoUpdate);
}

// Returns true once the editor has been asked for, not when the edit ends; the outcome reaches the
// parent later as kEndLabelEdit. Refused without the kEditLabels style.
bool ListView::EditLabel(int item) {
    QTreeWidget* tree = TreeWidgetOf(*this);
    QTreeWidgetItem* it = tree ? tree->topLevelItem(item) : nullptr;
    if (!it || !(Style() & cs::kEditLabels)) return false;
    tree->setFocus(Qt::OtherFocusReason);
    tree->editItem(it, 0);
    return true;
}

// ---- TreeView ----

struct TreeView::TreeState {
    // Handles are item addresses, so a handle is looked up here before it is used as a pointer.
    // InsertItem adds to the set and Forget removes, and it must match the items in the tree.
    std::set<TreeItem> live;
};

TreeView::TreeView(unsigned style)
    : Control(ControlKind::TreeView, style), tree_(std::make_unique<TreeState>()) {}
TreeView::~TreeView() = default;

namespace {
// Turns a handle from the program into an item; 0 and handles not in the live set give null, which
// the methods treat as no such item.
QTreeWidgetItem* ItemOf(const TreeView& view, TreeItem item) {
    if (!item || !view.state().live.count(item)) return nullptr;
    return reinterpret_cast<QTreeWidgetItem*>(item);
}
TreeItem HandleOf(const TreeView& view, QTreeWidgetItem* item) {
    auto h = reinterpret_cast<TreeItem>(item);
    return item && view.state().live.count(h) ? h : 0;
}
// Removes the item and its whole subtree from the live set. It must run before the item is
// deleted, because Qt deletes the children along with it.
void Forget(TreeView& view, QTreeWidgetItem* item) {
    view.state().live.erase(reinterpret_cast<TreeItem>(item));
    for (int i = 0; i < item->childCount(); ++i) Forget(view, item->child(i));
}
}  // namespace

TreeItem TreeView::InsertItem(const std::string& text, TreeItem parent, TreeItem after,
                              std::intptr_t data) {
    QTreeWidget* tree = TreeWidgetOf(*this);
    if (!tree) return 0;
    FillGuard fill;
    QSignalBlocker block(tree);
    QTreeWidgetItem* parentItem = parent ? ItemOf(*this, parent) : nullptr;
    // A parent that is given but no longer exists is refused, rather than the item landing at the
    // top level.
    if (parent && !parentItem) return 0;
    auto* item = new QTreeWidgetItem;
    item->setText(0, ToQ(text));
    item->setData(0, Qt::UserRole, QVariant::fromValue<qlonglong>(data));
    item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
    QTreeWidgetItem* afterItem = after != kTreeLast ? ItemOf(*this, after) : nullptr;
    if (parentItem) {
        // The place among the siblings: 0 for after puts the item first, kTreeLast puts it last,
        // and a sibling at index 1 puts it at 2. A handle that is not live counts as last.
        int index = afterItem ? parentItem->indexOfChild(afterItem) + 1 : parentItem->childCount();
        if (after == 0) index = 0;
        parentItem->insertChild(index, item);
    } else {
        int index =
            afterItem ? tree->indexOfTopLevelItem(afterItem) + 1 : tree->topLevelItemCount();
        if (after == 0) index = 0;
        tree->insertTopLevelItem(index, item);
    }
    TreeItem handle = reinterpret_cast<TreeItem>(item);
    tree_->live.insert(handle);
    return handle;
}

bool TreeView::DeleteItem(TreeItem item) {
    QTreeWidgetItem* it = ItemOf(*this, item);
    if (!it) return false;
    FillGuard fill;
    QSignalBlocker block(TreeWidgetOf(*this));
    // The handles go first, while the children can still be walked.
    Forget(*this, it);
    delete it;
    return true;
}

void TreeView::DeleteAllItems() {
    QTreeWidget* tree = TreeWidgetOf(*this);
    if (!tree) return;
    FillGuard fill;
    QSignalBlocker block(tree);
    tree->clear();
    tree_->live.clear();
}

std::string TreeView::GetItemText(TreeItem item) const {
    QTreeWidgetItem* it = ItemOf(*this, item);
    return it ? FromQ(it->text(0)) : std::string();
}

bool TreeView::SetItemText(TreeItem item, const std::string& text) {
    QTreeWidgetItem* it = ItemOf(*this, item);
    if (!it) return false;
    FillGuard fill;
    QSignalBlocker block(TreeWidgetOf(*this));
    it->setText(0, ToQ(text));
    return true;
}

std::intptr_t TreeView::GetItemData(TreeItem item) const {
    QTreeWidgetItem* it = ItemOf(*this, item);
    return it ? static_cast<std::intptr_t>(it->data(0, Qt::UserRole).toLongLong()) : 0;
}

bool TreeView::SetItemData(TreeItem item, std::intptr_t data) {
    QTreeWidgetItem* it = ItemOf(*this, item);
    if (!it) return false;
    it->setData(0, Qt::UserRole, QVariant::fromValue<qlonglong>(data));
    return true;
}

// Gives an item its expand mark before it has any children. Without the request the mark follows
// the real children, as InsertItem sets it up.
void TreeView::SetItemHasChildren(TreeItem item, bool hasChildren) {
    if (QTreeWidgetItem* it = ItemOf(*this, item))
        it->setChildIndicatorPolicy(hasChildren ? QTreeWidgetItem::ShowIndicator
                                                : QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

bool TreeView::Expand(TreeItem item, bool expand) {
    QTreeWidgetItem* it = ItemOf(*this, item);
    if (!it) return false;
    FillGuard fill;
    // With signals blocked, no kItemExpanding is sent, so the parent cannot refuse the program's
    // own expansion.
    QSignalBlocker block(TreeWidgetOf(*this));
    it->setExpanded(expand);
    return true;
}

bool TreeView::IsExpanded(TreeItem item) const {
    QTreeWidgetItem* it = ItemOf(*this, item);
    return it && it->isExpanded();
}

TreeItem TreeView::GetSelectedItem() const {
    QTreeWidget* tree = TreeWidgetOf(*this);
    return tree ? HandleOf(*this, tree->currentItem()) : 0;
}

bool TreeView::SelectItem(TreeItem item) {
    QTreeWidget* tree = TreeWidgetOf(*this);
    if (!tree) return false;
    FillGuard fill;
    QSignalBlocker block(tree);
    QTreeWidgetItem* it = ItemOf(*this, item);
    // Handle 0 asks for no current item and is accepted; a non-zero handle that is not live is
    // refused and leaves the selection alone.
    if (item && !it) return false;
    tree->setCurrentItem(it);
    if (it) tree->scrollToItem(it);
    return true;
}

TreeItem TreeView::GetRootItem() const {
    QTreeWidget* tree = TreeWidgetOf(*this);
    return tree && tree->topLevelItemCount() ? HandleOf(*this, tree->topLevelItem(0)) : 0;
}

TreeItem TreeView::GetChildItem(TreeItem item) const {
    QTreeWidgetItem* it = ItemOf(*this, item);
    return it && it->childCount() ? HandleOf(*this, it->child(0)) : 0;
}

TreeItem TreeView::GetNextSiblingItem(TreeItem item) const {
    QTreeWidgetItem* it = ItemOf(*this, item);
    if (!it) return 0;
    if (QTreeWidgetItem* p = it->parent()) {
        int i = p->indexOfChild(it);
        return i + 1 < p->childCount() ? HandleOf(*this, p->child(i + 1)) : 0;
    }
    // A top-level item has no parent item, so its siblings are looked up in the tree itself. The
    // last sibling gives 0.
    QTreeWidget* tree = TreeWidgetOf(*this);
    int i = tree->indexOfTopLevelItem(it);
    return i + 1 < tree->topLevelItemCount() ? HandleOf(*this, tree->topLevelItem(i + 1)) : 0;
}

TreeItem TreeView::GetParentItem(TreeItem item) const {
    QTreeWidgetItem* it = ItemOf(*this, item);
    // A top-level item has a null parent, which HandleOf turns into 0.
    return it ? HandleOf(*this, it->parent()) : 0;
}

int TreeView::GetCount() const {
    // Counts the items on all levels, including those in closed branches.
    return static_cast<int>(tree_->live.size());
}

TreeItem TreeView::HitTest(Point p) const {
    QTreeWidget* tree = TreeWidgetOf(*this);
    if (!tree) return 0;
    // p is relative to the control, while itemAt expects the viewport's coordinates, which differ
    // by the frame. A point on no item gives 0.
    QPoint inViewport = tree->viewport()->mapFrom(tree, QPoint(p.x, p.y));
    return HandleOf(*this, tree->itemAt(inViewport));
}

void TreeView::EnsureVisible(TreeItem item) {
    QTreeWidget* tree = TreeWidgetOf(*this);
    if (QTreeWidgetItem* it = ItemOf(*this, item)) tree->scrollToItem(it);
}

Rect TreeView::GetItemRect(TreeItem item, bool textOnly) const {
    QTreeWidget* tree = TreeWidgetOf(*this);
    QTreeWidgetItem* it = ItemOf(*this, item);
    if (!tree || !it) return {};
    QRect r = tree->visualItemRect(it);
    // An item inside a closed branch has no rectangle on screen, and the empty result tells the
    // caller so.
    if (r.isEmpty()) return {};
    if (textOnly) {
        QFontMetrics fm(tree->font());
        // The text's width plus 6 pixels of margin, but no wider than the item: a text of 50
        // pixels gives at most 56.
        r.setWidth(std::min(r.width(), fm.horizontalAdvance(it->text(0)) + 6));
    } else {
        r.setLeft(0);
        // QRect's right edge is inclusive, so the row ends at width - 1.
        r.setRight(tree->viewport()->width() - 1);
    }
    // Back from the viewport's to the control's coordinates, the same ones HitTest takes.
    r.translate(tree->viewport()->mapTo(tree, QPoint(0, 0)));
    return internal::FromQRect(r);
}

}  // namespace veltrane::ui
