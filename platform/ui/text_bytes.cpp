// Byte-exact text in controls: what a file holds goes into a control and
// comes back unchanged unless the user changed it.
#include <QStringDecoder>
#include <QVariant>
#include <QWidget>
#include <algorithm>

#include "platform/ui/internal/qt_support.h"

namespace veltrane::ui::internal {
namespace {
const char* kBytes = "veltraneBytes";
const char* kShown = "veltraneShown";
}  // namespace

void RememberText(QWidget* w, const std::string& bytes, const QString& shown) {
    w->setProperty(kBytes, QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    w->setProperty(kShown, shown);
}

std::string TextBack(const QWidget* w, const QString& now) {
    QVariant bytes = w->property(kBytes);
    if (!bytes.isValid()) return FromQ(now);
    QByteArray raw = bytes.toByteArray();
    if (now == w->property(kShown).toString()) return raw.toStdString();
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = utf8.decode(raw);  // decoding happens on conversion
    bool filledAsLatin1 = utf8.hasError() && !decoded.isNull();
    bool fitsLatin1 =
        std::all_of(now.begin(), now.end(), [](QChar c) { return c.unicode() < 256; });
    if (filledAsLatin1 && fitsLatin1) return now.toLatin1().toStdString();
    return FromQ(now);
}

}  // namespace veltrane::ui::internal
