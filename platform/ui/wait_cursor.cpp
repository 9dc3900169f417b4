// The application-wide wait cursor, as Qt's override cursor.
#include "platform/ui/wait_cursor.h"

#include <QApplication>
#include <QCursor>

namespace veltrane::ui {
namespace {
// Stacks one Qt override cursor per nested wait and counts them, so that an unmatched end is
// ignored and leaves override cursors set by other code in place.
int g_depth = 0;
}

void BeginWaitCursor() {
    if (!qApp) return;
    ++g_depth;
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

void EndWaitCursor() {
    if (!qApp || g_depth == 0) return;
    --g_depth;
    QApplication::restoreOverrideCursor();
}

bool IsWaitCursorShown() {
    const QCursor* cursor = qApp ? QApplication::overrideCursor() : nullptr;
    return cursor && cursor->shape() == Qt::WaitCursor;
}

}  // namespace veltrane::ui
