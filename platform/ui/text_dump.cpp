// What a person would read on the screen, written to a file for scripts that
// drive the programs from outside (VELTRANE_UI_TEXT_DUMP names the file):
// every shown top-level window with its caption, each shown control by id
// with its place on the screen and its text, the rows of lists, and the
// tooltips of tray icons and of controls. The file is rewritten whenever that
// text changes; without the variable nothing runs.
#include "platform/ui/internal/text_dump.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>
#include <QWidget>
#include <cstdlib>
#include <string>

#include "platform/sys/file.h"
#include "platform/ui/internal/window_impl.h"

namespace veltrane::ui::internal {

namespace {

// One line per text; line ends inside a text are shown as " / ".
std::string OneLine(const QString& text) {
    std::string line = text.toStdString();
    std::string out;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\r') continue;
        out += line[i] == '\n' ? std::string(" / ") : std::string(1, line[i]);
    }
    return out;
}

std::string TextOf(const QWidget* widget) {
    if (auto* edit = qobject_cast<const QLineEdit*>(widget))
        return edit->echoMode() == QLineEdit::Normal ? OneLine(edit->text()) : "(password)";
    if (auto* label = qobject_cast<const QLabel*>(widget)) return OneLine(label->text());
    if (auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        std::string text = OneLine(button->text());
        if (button->isCheckable()) text += button->isChecked() ? " [x]" : " [ ]";
        return text;
    }
    if (auto* box = qobject_cast<const QGroupBox*>(widget)) return OneLine(box->title());
    if (auto* combo = qobject_cast<const QComboBox*>(widget)) return OneLine(combo->currentText());
    if (auto* plain = qobject_cast<const QPlainTextEdit*>(widget))
        return OneLine(plain->toPlainText());
    if (auto* rich = qobject_cast<const QTextEdit*>(widget)) return OneLine(rich->toPlainText());
    return {};
}

// x,y,width,height on the screen.
std::string Place(const QWidget* widget, const QRect& local) {
    const QPoint at = widget->mapToGlobal(local.topLeft());
    return std::to_string(at.x()) + "," + std::to_string(at.y()) + "," +
           std::to_string(local.width()) + "," + std::to_string(local.height());
}

void DumpTreeItems(const QTreeWidget* tree, const QTreeWidgetItem* item, const std::string& prefix,
                   std::string& out) {
    for (int i = 0; i < item->childCount(); ++i) {
        const QTreeWidgetItem* child = item->child(i);
        std::string row;
        for (int c = 0; c < tree->columnCount(); ++c) {
            if (c) row += " | ";
            row += OneLine(child->text(c));
        }
        const QRect r = tree->visualItemRect(child);
        out += prefix + "row at=" + Place(tree->viewport(), r) +
               (child->isSelected() ? " sel" : "") + " text=" + row + "\n";
        if (child->isExpanded()) DumpTreeItems(tree, child, prefix, out);
    }
}

void DumpRows(const QWidget* widget, const std::string& prefix, std::string& out) {
    if (auto* list = qobject_cast<const QListWidget*>(widget)) {
        for (int i = 0; i < list->count(); ++i) {
            const QListWidgetItem* item = list->item(i);
            out += prefix + "row at=" + Place(list->viewport(), list->visualItemRect(item)) +
                   (item->isSelected() ? " sel" : "") + " text=" + OneLine(item->text()) + "\n";
        }
    } else if (auto* tree = qobject_cast<const QTreeWidget*>(widget)) {
        DumpTreeItems(tree, tree->invisibleRootItem(), prefix, out);
    }
}

// One line per shown control: its id (0 for the parts of message boxes and
// other widgets of no control, shown only when they hold text), where it is,
// whether it is enabled, its class and its text; then the rows of lists.
void DumpChildren(const QWidget* parent, std::string& out) {
    for (QObject* child : parent->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (!widget || widget->isWindow() || !widget->isVisible()) continue;
        Window* owner = WindowOf(widget);
        const std::string text = TextOf(widget);
        if (owner || !text.empty()) {
            const std::string prefix =
                "  id=" + std::to_string(owner ? owner->GetDlgCtrlID() : 0) + " ";
            out += prefix + "at=" + Place(widget, widget->rect()) +
                   (widget->isEnabled() ? "" : " disabled") +
                   " kind=" + widget->metaObject()->className() + " text=" + text + "\n";
            DumpRows(widget, prefix, out);
        }
        DumpChildren(widget, out);
    }
}

std::string ScreenText() {
    std::string out;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible()) continue;
        out += "window at=" + Place(top, top->rect()) + (top->isActiveWindow() ? " active" : "") +
               " title=" + OneLine(top->windowTitle()) + "\n";
        // A tooltip is a label that is a window of its own: its text is the tip.
        if (auto* tip = qobject_cast<const QLabel*>(top))
            out += "  id=0 at=" + Place(top, top->rect()) +
                   " kind=" + top->metaObject()->className() + " text=" + OneLine(tip->text()) +
                   "\n";
        DumpChildren(top, out);
    }
    for (const std::string& tip : DesktopTrayTips()) out += "tray " + tip + "\n";
    return out;
}

}  // namespace

std::unique_ptr<QObject> StartTextDump() {
    const char* path = std::getenv("VELTRANE_UI_TEXT_DUMP");
    if (!path || !*path) return nullptr;
    // "%n" stands for the program's name, so programs that start each other
    // each write their own file.
    std::string file = path;
    if (std::size_t at = file.find("%n"); at != std::string::npos)
        file.replace(at, 2,
                     QFileInfo(QCoreApplication::applicationFilePath()).fileName().toStdString());
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(200);
    QObject::connect(timer.get(), &QTimer::timeout, [file, last = std::string()]() mutable {
        std::string text = ScreenText();
        if (text == last) return;
        if (sys::WriteFileAtomically(file, text)) last = std::move(text);
    });
    timer->start();
    return timer;
}

}  // namespace veltrane::ui::internal
