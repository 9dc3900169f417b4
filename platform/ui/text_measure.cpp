// Text measured in a described font with Qt's font metrics.
#include "platform/ui/internal/text_measure.h"

#include <QFontMetrics>

#include "platform/ui/internal/qt_support.h"

namespace veltrane::ui::internal {

// Turns a font description into a Qt font and reads its pixel measures: a text's advance width
// with the line height, or the font's metrics as a struct.
Size MeasureText(const FontDescription& font, const std::string& text) {
    QFontMetrics fm(ToQFont(font));
    return {fm.horizontalAdvance(ToQ(text)), fm.height()};
}

TextMetrics MetricsOf(const QFontMetrics& fm) {
    TextMetrics m;
    // Qt counts height as ascent plus descent; the gap between lines stays apart in
    // externalLeading.
    m.height = fm.height();
    m.ascent = fm.ascent();
    m.descent = fm.descent();
    m.averageCharWidth = fm.averageCharWidth();
    m.maxCharWidth = fm.maxWidth();
    m.externalLeading = fm.leading();
    return m;
}

TextMetrics FontTextMetrics(const FontDescription& font) {
    return MetricsOf(QFontMetrics(ToQFont(font)));
}

}  // namespace veltrane::ui::internal
