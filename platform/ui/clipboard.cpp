// Clipboard text through Qt's clipboard.
#include "platform/ui/clipboard.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>

#include "platform/ui/internal/qt_support.h"

namespace veltrane::ui {

// Without a QApplication there is no clipboard to reach, so each of the three functions tests qApp
// first and answers false or empty text instead of calling QApplication::clipboard().
bool SetClipboardText(const std::string& text) {
    if (!qApp) return false;
    QApplication::clipboard()->setText(internal::ToQ(text));
    return true;
}

std::string GetClipboardText() {
    if (!qApp) return {};
    return internal::FromQ(QApplication::clipboard()->text());
}

bool ClipboardHasText() {
    if (!qApp) return false;
    const QMimeData* data = QApplication::clipboard()->mimeData();
    return data && data->hasText();
}

}  // namespace veltrane::ui
