// Internal to platform/ui: conversions between our value types and Qt's, and
// the Qt painter behind DeviceContext. Never include this outside platform/ui.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QString>
#include <QWidget>
#include <string>
#include <vector>

#include "platform/ui/dc.h"
#include "platform/ui/internal/raster.h"
#include "platform/ui/types.h"

namespace veltrane::ui::internal {

// Text from programs is UTF-8 when it is valid UTF-8, else shown as Latin-1.
QString ToQ(const std::string& text);
std::string FromQ(const QString& text);
// A control gives back the very bytes a program put into it while the user
// has not changed them (text that was no UTF-8 was shown as Latin-1); a
// changed text comes back in the encoding it was filled in when it fits,
// else as UTF-8.
void RememberText(QWidget* w, const std::string& bytes, const QString& shown);
std::string TextBack(const QWidget* w, const QString& now);
// Turns a Windows mnemonic text ("&File", "a && b") into what Qt expects;
// both use "&" the same way, so only validity is checked here.
QString MnemonicText(const std::string& text);
// The text as shown with no mnemonic handling ("&Name" -> "Name", "&&" -> "&").
QString StripMnemonic(const std::string& text);

inline QColor ToQColor(Colour c) {
    return QColor(RedOf(c), GreenOf(c), BlueOf(c));
}
inline Colour FromQColor(const QColor& c) {
    return Rgb(c.red(), c.green(), c.blue());
}
inline QRect ToQRect(const Rect& r) {
    return QRect(r.left, r.top, r.Width(), r.Height());
}
inline Rect FromQRect(const QRect& r) {
    return {r.x(), r.y(), r.x() + r.width(), r.y() + r.height()};
}

QFont ToQFont(const FontDescription& d);

// A DeviceContext drawing with a QPainter on a widget or an image.
class QtPaintContext : public DeviceContext {
  public:
    explicit QtPaintContext(QPaintDevice* device);
    ~QtPaintContext() override;

    void FillSolidRect(const Rect& r, Colour c) override;
    void FrameRect(const Rect& r, Colour c) override;
    void Draw3dRect(const Rect& r, Colour topLeft, Colour bottomRight) override;
    void InvertRect(const Rect& r) override;
    void DrawFocusRect(const Rect& r) override;
    void SetPen(PenStyle style, int width, Colour c) override;
    void MoveTo(Point p) override;
    void LineTo(Point p) override;
    void SetBrush(Colour c) override;
    void SetNullBrush() override;
    void Rectangle(const Rect& r) override;
    void SetPatternBrush(const Bitmap& pattern) override;
    void PatBlt(const Rect& r, unsigned rop) override;
    void BitBlt(Point dest, const Bitmap& bitmap, const Rect& src, unsigned rop) override;
    void StretchBlt(const Rect& dest, const Bitmap& bitmap, unsigned rop) override;
    void TransparentBlt(const Rect& dest, const Bitmap& bitmap, Colour transparent) override;
    void DrawBitmap(Point p, const Bitmap& bitmap) override;
    void SetTextColour(Colour c) override;
    void SetBkColour(Colour c) override;
    void SetBkMode(BkMode mode) override;
    void SelectFont(const FontDescription& font) override;
    void TextOut(int x, int y, const std::string& text) override;
    int DrawText(const std::string& text, Rect& r, unsigned format) override;
    Size GetTextExtent(const std::string& text) override;
    TextMetrics GetTextMetrics() override;
    void IntersectClipRect(const Rect& r) override;
    Rect GetClipBox() override;
    int SaveDC() override;
    void RestoreDC(int level) override;
    void DrawBuffer(const OffscreenBuffer& buffer, Point dest) override;
    void SetPixel(Point p, Colour c) override;
    Colour GetPixel(Point p) override;
    Point SetWindowOrg(Point origin) override;

    QPainter& painter() { return painter_; }

  private:
    struct State {
        PenStyle penStyle = PenStyle::Solid;
        int penWidth = 1;
        Colour penColour = 0;
        bool nullBrush = false;
        Colour brush = Rgb(255, 255, 255);
        QImage pattern;  // a pattern brush, when one is chosen
        Colour textColour = 0;
        Colour bkColour = Rgb(255, 255, 255);
        BkMode bkMode = BkMode::Opaque;
        QFont font;
        bool clipped = false;
        QRect clip;  // surface coordinates
        Point origin;
    };
    void ApplyClip();
    void PlotLine(Point from, Point to);

    QPaintDevice* device_;
    QPainter painter_;
    State state_;
    std::vector<State> saved_;
    Point current_;
};

}  // namespace veltrane::ui::internal

struct veltrane::ui::OffscreenBuffer::Impl {
    QImage image;
};
