// The layout check: it reads the built widgets, so what it judges is what the
// user gets, whether the template gave positions or the layer placed them.
#include "platform/ui/layout_check.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <functional>
#include <map>

#include "platform/ui/dialog.h"
#include "platform/ui/internal/placement.h"
#include "platform/ui/internal/qt_support.h"
#include "platform/ui/internal/window_impl.h"
#include "platform/ui/property_sheet_tabs.h"
#include "platform/ui/screen.h"

namespace veltrane::ui {
namespace {

std::string Show(const QRect& r) {
    return "(" + std::to_string(r.left()) + "," + std::to_string(r.top()) + " " +
           std::to_string(r.width()) + "x" + std::to_string(r.height()) + ")";
}

// The part of a widget that what holds it and the work area leave in sight,
// in the widget's coordinates.
QRect ShownPart(const QWidget* w) {
    QRect shown = w->rect();
    QPoint origin;  // the widget's top left in the holder's coordinates
    for (const QWidget* p = w; !p->isWindow() && p->parentWidget(); p = p->parentWidget()) {
        origin += p->pos();
        shown &= p->parentWidget()->rect().translated(-origin);
    }
    return shown & internal::ToQRect(GetWorkArea()).translated(-w->mapToGlobal(QPoint(0, 0)));
}

// What is wrong with a top-level window itself: a caption the title bar cuts,
// a place that leaves the work area (with the caption and border the window
// manager adds) and, for a modal one, what the window manager would add to it.
void WindowFaults(QWidget* dw, bool modal, const std::function<void(const std::string&)>& fault) {
    if (dw->isVisible()) {
        const internal::FrameAllowance frame =
            internal::EstimatedFrame(!dw->windowFlags().testFlag(Qt::FramelessWindowHint));
        const QRect outer = dw->geometry().adjusted(-frame.border, -frame.caption - frame.border,
                                                    frame.border, frame.border) |
                            dw->frameGeometry();
        const QRect area = internal::ToQRect(GetWorkArea());
        if (!area.contains(outer))
            fault("with its frame at " + Show(outer) + " leaves the work area " + Show(area));
    }
    int need = internal::CaptionWidth(dw->windowTitle());
    if (dw->width() < need)
        fault(std::to_string(dw->width()) + " px wide, its caption needs " + std::to_string(need));
    // Without customised hints the window manager decides, and gives both.
    Qt::WindowFlags flags = dw->windowFlags();
    if (modal && (!(flags & Qt::CustomizeWindowHint) ||
                  (flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint))))
        fault("is modal and carries a minimise or maximise button");
    // A window manager that ignores those hints (openbox) still leaves out
    // maximise, and the resize handle it draws below a window, for a window
    // of fixed size.
    if (modal && dw->minimumSize() != dw->maximumSize())
        fault("is modal and can be resized or maximised");
}

}  // namespace

bool IsWhollyShown(const Window& w) {
    const QWidget* widget = w.impl().widget;
    return widget && widget->isVisible() && ShownPart(widget) == widget->rect();
}

std::vector<std::string> LayoutFaults(const Dialog& dialog) {
    std::vector<std::string> faults;
    const DialogTemplate& tmpl = dialog.Template();
    QWidget* dw = dialog.impl().widget;
    if (!dw) return {"\"" + tmpl.caption + "\": not built"};
    auto fault = [&](int id, const std::string& what) {
        faults.push_back("\"" + tmpl.caption + "\" " +
                         (id ? "control " + std::to_string(id) + " " : std::string()) + what);
    };
    const auto& controls = dialog.impl().controls;
    size_t count = std::min(controls.size(), tmpl.controls.size());
    QRect client(QPoint(0, 0), dw->size());
    // A page shows only what lies inside the sheet that holds it.
    if (!dw->isWindow() && dw->parentWidget())
        client &= QRect(-dw->pos(), dw->parentWidget()->size());
    // A control of a form the dialog scrolls lies in that form.
    auto holder = [&](const QWidget* w) {
        return w->parentWidget() == dw ? client : w->parentWidget()->rect();
    };
    // A group box's id: its rectangle and the widget that holds it.
    std::map<int, std::pair<QRect, const QWidget*>> groups;
    for (size_t i = 0; i < count; ++i) {
        QWidget* w = controls[i]->impl().widget;
        if (w && tmpl.controls[i].kind == ControlKind::GroupBox && w->isVisibleTo(dw))
            groups[tmpl.controls[i].id] = {w->geometry(), w->parentWidget()};
    }
    // Check boxes with their text on the left, by the box (group) and the
    // left edge (column) they share: their right edges, where the box is drawn.
    std::map<std::pair<int, int>, std::vector<std::pair<int, int>>> leftTextColumns;
    for (size_t i = 0; i < count; ++i) {
        const ControlTemplate& t = tmpl.controls[i];
        QWidget* w = controls[i]->impl().widget;
        if (!w || !w->isVisibleTo(dw) || w->geometry().isEmpty()) continue;
        QRect r = w->geometry();
        if (!holder(w).contains(r))
            fault(t.id, "at " + Show(r) + " leaves the dialog " + Show(holder(w)));
        if (t.group) {
            auto g = groups.find(t.group);
            if (g != groups.end() && !g->second.first.contains(r))
                fault(t.id, "at " + Show(r) + " leaves its group box " + Show(g->second.first));
        } else if (t.kind != ControlKind::GroupBox) {
            // Placed by position: a control that reaches into a box lies in it.
            for (auto& [id, box] : groups)
                if (box.second == w->parentWidget() && box.first.intersects(r) &&
                    !box.first.contains(r) && !r.contains(box.first))
                    fault(t.id, "at " + Show(r) + " crosses group box " + std::to_string(id));
        }
        if ((t.id == kIdOk || t.id == kIdCancel) && dw->isWindow() && dw->isVisible() &&
            ShownPart(w) != w->rect())
            fault(t.id, "at " + Show(r) + " is not all in sight");
        if (auto* combo = qobject_cast<QComboBox*>(w);
            combo && r.width() < internal::DropDownWidth(*combo))
            fault(t.id, "drop-down " + std::to_string(r.width()) + " px wide needs " +
                            std::to_string(internal::DropDownWidth(*combo)));
        if (t.kind == ControlKind::CheckBox && (t.style & cs::kLeftText))
            leftTextColumns[{t.group, r.left()}].push_back({t.id, r.right()});
    }
    for (auto& [column, boxes] : leftTextColumns)
        for (auto& [id, right] : boxes)
            if (right != boxes.front().second)
                fault(id, "has its box at " + std::to_string(right) + ", control " +
                              std::to_string(boxes.front().first) + " above it at " +
                              std::to_string(boxes.front().second));
    if (dw->isWindow() || dialog.IsModal())
        WindowFaults(dw, dialog.IsModal(), [&](const std::string& what) { fault(0, what); });
    return faults;
}

std::vector<std::string> LayoutFaults(const TabbedPropertySheet& sheet) {
    QWidget* dw = sheet.impl().widget;
    const std::string name = "\"" + internal::FromQ(dw ? dw->windowTitle() : QString()) + "\" ";
    if (!dw) return {name + "not built"};
    std::vector<std::string> faults;
    WindowFaults(dw, true, [&](const std::string& what) { faults.push_back(name + what); });
    // The sheet's own buttons, OK and Cancel among them.
    for (const QDialogButtonBox* box : dw->findChildren<QDialogButtonBox*>())
        for (const QAbstractButton* b : box->buttons())
            if (b->isVisible() && ShownPart(b) != b->rect())
                faults.push_back(name + "button \"" + internal::FromQ(b->text()) + "\" at " +
                                 Show(b->geometry()) + " is not all in sight");
    for (int i = 0; i < sheet.GetPageCount(); ++i) {
        if (!sheet.GetPage(i)->Exists()) continue;
        for (auto& f : LayoutFaults(*sheet.GetPage(i))) faults.push_back(std::move(f));
    }
    return faults;
}

}  // namespace veltrane::ui
