// A message box laid out off the screen, read back and saved as a picture.
#include "platform/ui/message_box_picture.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLayout>

#include "platform/ui/application.h"
#include "platform/ui/internal/message_box_fill.h"
#include "platform/ui/internal/qt_support.h"
#include "platform/ui/internal/window_impl.h"

namespace veltrane::ui {

RenderedMessageBox RenderMessageBox(const std::string& text, const std::string& caption,
                                    unsigned type, const std::string& pngPath) {
    RenderedMessageBox rendered;
    if (!Application::Instance() || !Application::IsUiThread()) return rendered;
    QMessageBox box;
    std::map<QAbstractButton*, int> answerOf;
    internal::FillMessageBox(box, internal::MakeMessageBoxRequest(text, caption, type), answerOf);
    // Laid out as when it opens, without coming onto the screen.
    box.setAttribute(Qt::WA_DontShowOnScreen, true);
    box.show();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (box.layout()) box.layout()->activate();
    rendered.text = internal::FromQ(box.text());
    if (auto* shown = box.findChild<QLabel*>(internal::kBoxTextName)) {
        rendered.shownText = internal::FromQ(shown->text());
        rendered.textFits = shown->height() >= shown->heightForWidth(shown->width()) &&
                            box.rect().contains(shown->geometry());
    }
    rendered.titleFits = box.width() >= internal::CaptionWidth(box.windowTitle());
    rendered.saved = box.grab().save(internal::ToQ(pngPath), "PNG");
    box.hide();
    return rendered;
}

}  // namespace veltrane::ui
