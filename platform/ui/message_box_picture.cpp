// A message box laid out off the screen, read back and saved as a picture.
#include "platform/ui/message_box_picture.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLayout>
#include <QScrollArea>

#include "platform/ui/application.h"
#include "platform/ui/internal/message_box_fill.h"
#include "platform/ui/internal/qt_support.h"
#include "platform/ui/internal/window_impl.h"

namespace veltrane::ui {

// Lays out the box with the same request and fill code a message needs, but calls show() and never
// exec(), so no event loop runs and nobody has to answer. The layout is settled first, then text,
// buttons and title are measured from the live widgets, and the picture is grabbed before the box
// is hidden.
RenderedMessageBox RenderMessageBox(const std::string& text, const std::string& caption,
                                    unsigned type, const std::string& pngPath) {
    RenderedMessageBox rendered;
    // Without an application, or off its thread, the defaults go back: every flag false, both
    // texts empty.
    if (!Application::Instance() || !Application::IsUiThread()) return rendered;
    internal::FittedMessageBox box;
    std::map<QAbstractButton*, int> answerOf;
    internal::FillMessageBox(box, internal::MakeMessageBoxRequest(text, caption, type), answerOf);
    // Laid out as when it opens, without coming onto the screen.
    box.setAttribute(Qt::WA_DontShowOnScreen, true);
    // Even off the screen, show() makes the children visible, which the isVisible() test on the
    // buttons relies on.
    box.show();
    // With no loop running, posted layout requests would stay queued and the sizes below would be
    // stale.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (box.layout()) box.layout()->activate();
    rendered.text = internal::FromQ(box.text());
    if (auto* shown = box.findChild<QLabel*>(internal::kBoxTextName)) {
        rendered.shownText = internal::FromQ(shown->text());
        auto* scroll = box.findChild<QScrollArea*>();
        rendered.textScrolls =
            scroll && scroll->isAncestorOf(shown) && shown->height() > scroll->viewport()->height();
        // Scrolled text may be taller than the view, so then only its left and right edges must
        // lie inside.
        const QRect holder = rendered.textScrolls ? scroll->viewport()->rect() : box.rect();
        const QRect at = shown->geometry();
        rendered.textFits = shown->height() >= shown->heightForWidth(shown->width()) &&
                            at.left() >= holder.left() && at.right() <= holder.right() &&
                            (rendered.textScrolls || holder.contains(at));
    }
    // Starts false for a box without buttons, since the loop would find nothing to object to.
    rendered.buttonsInSight = !box.buttons().isEmpty();
    for (QAbstractButton* b : box.buttons())
        rendered.buttonsInSight =
            rendered.buttonsInSight && b->isVisible() &&
            box.rect().contains(QRect(b->mapTo(&box, QPoint(0, 0)), b->size()));
    rendered.placed = internal::FromQRect(box.geometry());
    rendered.titleFits = box.width() >= internal::CaptionWidth(box.windowTitle());
    rendered.saved = box.grab().save(internal::ToQ(pngPath), "PNG");
    box.hide();
    return rendered;
}

}  // namespace veltrane::ui
