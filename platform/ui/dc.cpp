// The Qt painter behind DeviceContext, off-screen buffers, fonts and system
// colours.
#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPalette>
#include <QStringDecoder>
#include <algorithm>

#include "platform/ui/internal/qt_support.h"
#include "platform/ui/internal/text_measure.h"

namespace veltrane::ui {
namespace internal {

// Decodes as UTF-8 and, if any byte sequence is invalid, reads the whole text again as Latin-1, so
// the two are never mixed in one string. The lone byte E9, for instance, is not valid UTF-8 and
// comes out as é. Stateless makes a sequence cut off at the end count as an error at once instead
// of being held back for a next call.
QString ToQ(const std::string& text) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString out = decoder.decode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
    if (!decoder.hasError()) return out;
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// Always gives UTF-8, so text that ToQ took in as Latin-1 does not return byte for byte: é goes in
// as one byte and comes back as two. The size is passed along so that embedded zero characters
// survive.
std::string FromQ(const QString& text) {
    QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// The & marks stay in, because Qt reads them the same way: one & underlines the next character and
// && shows a single &.
QString MnemonicText(const std::string& text) {
    return ToQ(text);
}

// Drops each single & and turns && into one: "Save && &Exit" becomes "Save & Exit". An & at the
// very end is dropped too.
QString StripMnemonic(const std::string& text) {
    QString in = ToQ(text);
    QString out;
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] == u'&') {
            if (i + 1 < in.size() && in[i + 1] == u'&') {
                out += u'&';
                // Steps over the second & of the pair, which would otherwise be taken as the start
                // of another mark.
                ++i;
            }
            continue;
        }
        out += in[i];
    }
    return out;
}

// Maps common Windows face names, without regard to case, to the matching DejaVu family; other
// names go to Qt unchanged. An empty face gets the sans serif one.
QFont ToQFont(const FontDescription& d) {
    QString face = ToQ(d.face);
    QString lower = face.toLower();
    QFont font;
    if (lower == "courier new" || lower == "courier" || lower == "fixedsys" ||
        lower == "terminal" || lower == "lucida console") {
        font.setFamily("DejaVu Sans Mono");
        font.setStyleHint(QFont::Monospace);
    } else if (lower.isEmpty() || lower == "ms sans serif" || lower == "microsoft sans serif" ||
               lower == "ms shell dlg" || lower == "ms shell dlg 2" || lower == "tahoma" ||
               lower == "arial" || lower == "helv" || lower == "system" || lower == "segoe ui") {
        font.setFamily("DejaVu Sans");
        font.setStyleHint(QFont::SansSerif);
    } else if (lower == "times new roman" || lower == "ms serif") {
        font.setFamily("DejaVu Serif");
        font.setStyleHint(QFont::Serif);
    } else {
        font.setFamily(face);
    }
    // A height other than 0 wins over the point size. A negative height is the character size in
    // pixels, so -13 gives 13; a positive one is a cell height, of which four fifths is used, so
    // 20 gives 16. The lower bound of 1 matters because Qt refuses sizes of 0 or less.
    if (d.height != 0) {
        font.setPixelSize(std::max(1, d.height < 0 ? -d.height : d.height * 4 / 5));
    } else {
        font.setPointSize(std::max(1, d.pointSize));
    }
    // Only two weights come out: 600 and above is bold, so 500 still draws as normal.
    font.setWeight(d.weight >= 600 ? QFont::Bold : QFont::Normal);
    font.setItalic(d.italic);
    font.setUnderline(d.underline);
    return font;
}

QtPaintContext::QtPaintContext(QPaintDevice* device) : device_(device), painter_(device) {
    // The font is kept in state_ as well as in the painter: the measuring methods read it from
    // there, and RestoreDC and GetPixel set the painter up from it again.
    state_.font = QApplication::font();
    painter_.setRenderHint(QPainter::Antialiasing, false);
    painter_.setRenderHint(QPainter::TextAntialiasing, true);
    painter_.setFont(state_.font);
}

QtPaintContext::~QtPaintContext() = default;

void QtPaintContext::FillSolidRect(const Rect& r, Colour c) {
    if (r.IsEmpty()) return;
    painter_.fillRect(ToQRect(r), ToQColor(c));
}

void QtPaintContext::FrameRect(const Rect& r, Colour c) {
    Bands b = FrameBands(r);
    for (const Rect& band : {b.top, b.left, b.right, b.bottom}) FillSolidRect(band, c);
}

void QtPaintContext::Draw3dRect(const Rect& r, Colour topLeft, Colour bottomRight) {
    Bands b = Edge3dBands(r);
    FillSolidRect(b.top, topLeft);
    FillSolidRect(b.left, topLeft);
    FillSolidRect(b.right, bottomRight);
    FillSolidRect(b.bottom, bottomRight);
}

// This mode flips the pixels already there and ignores the source colour, so the black is only a
// filler. A second call with the same rectangle restores the picture.
void QtPaintContext::InvertRect(const Rect& r) {
    if (r.IsEmpty()) return;
    painter_.save();
    painter_.setCompositionMode(QPainter::RasterOp_NotDestination);
    painter_.fillRect(ToQRect(r), Qt::black);
    painter_.restore();
}

void QtPaintContext::DrawFocusRect(const Rect& r) {
    if (r.IsEmpty()) return;
    // Every other pixel of the border, inverted, so drawing it twice removes it.
    painter_.save();
    painter_.setCompositionMode(QPainter::RasterOp_NotDestination);
    painter_.setPen(Qt::black);
    Bands b = FrameBands(r);
    for (const Rect& band : {b.top, b.bottom}) {
        for (int x = band.left; x < band.right; x += 2) painter_.drawPoint(x, band.top);
    }
    for (const Rect& band : {b.left, b.right}) {
        // Leaves out the first and last pixel of each side band: a pixel the top or bottom run had
        // already inverted would be turned back by a second inversion.
        for (int y = band.top + 1; y < band.bottom - 1; y += 2) painter_.drawPoint(band.left, y);
    }
    painter_.restore();
}

// Only records the pen; PlotLine and Rectangle read it when they draw. A width of 0 or less
// becomes 1.
void QtPaintContext::SetPen(PenStyle style, int width, Colour c) {
    state_.penStyle = style;
    state_.penWidth = std::max(1, width);
    state_.penColour = c;
}

// The current point lies outside state_, so SaveDC and RestoreDC leave it alone.
void QtPaintContext::MoveTo(Point p) {
    current_ = p;
}

void QtPaintContext::PlotLine(Point from, Point to) {
    // Equal ends must return here, since the code below takes the last point of the line.
    if (state_.penStyle == PenStyle::Null || from == to) return;
    // A solid line one pixel wide is set point by point from LinePoints, so its pixels do not
    // depend on how Qt rasterises lines.
    if (state_.penWidth == 1 && state_.penStyle == PenStyle::Solid) {
        std::vector<Point> points = LinePoints(from, to);
        painter_.save();
        painter_.setPen(QPen(ToQColor(state_.penColour), 1));
        QList<QPoint> qpoints;
        qpoints.reserve(static_cast<qsizetype>(points.size()));
        for (Point p : points) qpoints.append(QPoint(p.x, p.y));
        painter_.drawPoints(qpoints.constData(), static_cast<int>(qpoints.size()));
        painter_.restore();
        return;
    }
    std::vector<Point> points = LinePoints(from, to);
    // Wide, dashed and dotted lines are drawn by Qt, but end at the last point LinePoints gives,
    // so they stop where the thin line does.
    Point last = points.back();
    QPen pen(ToQColor(state_.penColour), state_.penWidth);
    if (state_.penStyle == PenStyle::Dash) pen.setStyle(Qt::DashLine);
    if (state_.penStyle == PenStyle::Dot) pen.setStyle(Qt::DotLine);
    painter_.save();
    painter_.setPen(pen);
    painter_.drawLine(QPoint(from.x, from.y), QPoint(last.x, last.y));
    painter_.restore();
}

// The current point moves even when the pen is Null and nothing is drawn, so a chain of calls
// stays connected.
void QtPaintContext::LineTo(Point p) {
    PlotLine(current_, p);
    current_ = p;
}

void QtPaintContext::SetBrush(Colour c) {
    state_.nullBrush = false;
    state_.brush = c;
    state_.pattern = QImage();
}

void QtPaintContext::SetNullBrush() {
    state_.nullBrush = true;
}

void QtPaintContext::Rectangle(const Rect& r) {
    if (r.IsEmpty()) return;
    if (!state_.nullBrush) {
        // The fill keeps off the outermost ring of pixels, which belongs to the border: {0, 0, 10,
        // 10} fills {1, 1, 9, 9}. At a width of 2 the inside is empty and FillSolidRect skips it.
        FillSolidRect({r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, state_.brush);
    }
    if (state_.penStyle != PenStyle::Null) FrameRect(r, state_.penColour);
}

void QtPaintContext::SetTextColour(Colour c) {
    state_.textColour = c;
}
void QtPaintContext::SetBkColour(Colour c) {
    state_.bkColour = c;
}
void QtPaintContext::SetBkMode(BkMode mode) {
    state_.bkMode = mode;
}

void QtPaintContext::SelectFont(const FontDescription& font) {
    state_.font = ToQFont(font);
    painter_.setFont(state_.font);
}

// Here y is the top of the text, while drawText at a point expects the baseline, hence the added
// ascent: y 10 with an ascent of 12 draws at 22. The opaque background has to be filled before the
// text.
void QtPaintContext::TextOut(int x, int y, const std::string& text) {
    QFontMetrics fm(state_.font, device_);
    QString q = ToQ(text);
    if (state_.bkMode == BkMode::Opaque) {
        painter_.fillRect(QRect(x, y, fm.horizontalAdvance(q), fm.height()),
                          ToQColor(state_.bkColour));
    }
    painter_.setPen(ToQColor(state_.textColour));
    painter_.drawText(QPoint(x, y + fm.ascent()), q);
}

// Translates the dt flags to Qt's and returns the height of the text. With kCalcRect it draws
// nothing and only moves the right and bottom of r. If both kCenter and kRight are set, centring
// wins; vertical placement other than the top applies to single-line text only.
int QtPaintContext::DrawText(const std::string& text, Rect& r, unsigned format) {
    QFontMetrics fm(state_.font, device_);
    QString q = ToQ(text);
    int flags = 0;
    if (format & dt::kCenter)
        flags |= Qt::AlignHCenter;
    else if (format & dt::kRight)
        flags |= Qt::AlignRight;
    else
        flags |= Qt::AlignLeft;
    bool single = (format & dt::kSingleLine) != 0;
    if (single) {
        if (format & dt::kVCenter)
            flags |= Qt::AlignVCenter;
        else if (format & dt::kBottom)
            flags |= Qt::AlignBottom;
        else
            flags |= Qt::AlignTop;
    } else {
        flags |= Qt::AlignTop;
        if (format & dt::kWordBreak) flags |= Qt::TextWordWrap;
    }
    if (format & dt::kExpandTabs) flags |= Qt::TextExpandTabs;
    if (!(format & dt::kNoPrefix)) flags |= Qt::TextShowMnemonic;
    // Line breaks would still split the text in Qt, so single-line text gets spaces for them.
    if (single) q.replace(u'\n', u' ').remove(u'\r');

    QRect box = ToQRect(r);
    // Comes before the ellipsis step, so the size reported is that of the full text. Multi-line
    // text is measured at the width of r with a height of 1 << 20, in effect unbounded.
    if (format & dt::kCalcRect) {
        QRect bound = single
                          ? QRect(0, 0, fm.horizontalAdvance(q), fm.height())
                          : fm.boundingRect(QRect(0, 0, std::max(1, r.Width()), 1 << 20), flags, q);
        // Empty text still counts as one line high.
        if (q.isEmpty()) bound.setHeight(fm.height());
        r.right = r.left + bound.width();
        r.bottom = r.top + bound.height();
        return bound.height();
    }
    if (single && (format & dt::kEndEllipsis)) {
        q = fm.elidedText(q, Qt::ElideRight, r.Width());
    } else if (single && (format & dt::kPathEllipsis)) {
        q = fm.elidedText(q, Qt::ElideMiddle, r.Width());
    }
    QRect used = fm.boundingRect(box, flags, q);
    painter_.save();
    // Narrows the clip already in force instead of replacing it; the restore below brings the
    // earlier one back.
    if (!(format & dt::kNoClip)) painter_.setClipRect(box, Qt::IntersectClip);
    if (state_.bkMode == BkMode::Opaque) painter_.fillRect(used, ToQColor(state_.bkColour));
    painter_.setPen(ToQColor(state_.textColour));
    painter_.drawText(box, flags, q);
    painter_.restore();
    return used.height();
}

Size QtPaintContext::GetTextExtent(const std::string& text) {
    QFontMetrics fm(state_.font, device_);
    return {fm.horizontalAdvance(ToQ(text)), fm.height()};
}

TextMetrics QtPaintContext::GetTextMetrics() {
    return MetricsOf(QFontMetrics(state_.font, device_));
}

// Brings the painter in line with state_. The clip is held in device pixels, so the transform must
// be reset before it is set and the origin applied afterwards. With origin (10, 20), drawing at
// (10, 20) lands on device pixel (0, 0).
void QtPaintContext::ApplyClip() {
    painter_.resetTransform();
    if (state_.clipped)
        painter_.setClipRect(state_.clip);
    else
        painter_.setClipping(false);
    painter_.setTransform(QTransform::fromTranslate(-state_.origin.x, -state_.origin.y));
}

void QtPaintContext::IntersectClipRect(const Rect& r) {
    // Converts r to device pixels with the origin of this moment, so a later SetWindowOrg does not
    // move the clip.
    QRect q = ToQRect(r).translated(-state_.origin.x, -state_.origin.y);
    if (state_.clipped)
        state_.clip = state_.clip.intersected(q);
    else
        state_.clip = q;
    state_.clipped = true;
    ApplyClip();
}

// The reverse of IntersectClipRect: the clip, cut to the device, in the caller's coordinates.
Rect QtPaintContext::GetClipBox() {
    QRect all(0, 0, device_->width(), device_->height());
    QRect box = state_.clipped ? state_.clip.intersected(all) : all;
    return FromQRect(box.translated(state_.origin.x, state_.origin.y));
}

// Returns the level to hand to RestoreDC, counting from 1.
int QtPaintContext::SaveDC() {
    saved_.push_back(state_);
    return static_cast<int>(saved_.size());
}

void QtPaintContext::RestoreDC(int level) {
    if (saved_.empty()) return;
    // A negative level takes the latest save. Otherwise the state goes back to what it was when
    // SaveDC returned that level, and that save and later ones are dropped: with three saved,
    // RestoreDC(2) takes saved_[1] and leaves one. A level beyond the stack is ignored.
    size_t keep = level < 0 ? saved_.size() - 1 : static_cast<size_t>(std::max(1, level) - 1);
    if (keep >= saved_.size()) return;
    state_ = saved_[keep];
    saved_.resize(keep);
    // Font and clip also live in the painter and must be set again; pen, brush and text colours
    // are read from state_ at each drawing call.
    painter_.setFont(state_.font);
    ApplyClip();
}

void QtPaintContext::DrawBuffer(const OffscreenBuffer& buffer, Point dest) {
    painter_.drawImage(QPoint(dest.x, dest.y), buffer.impl().image);
}

void QtPaintContext::SetPixel(Point p, Colour c) {
    painter_.save();
    painter_.setPen(QPen(ToQColor(c), 1));
    painter_.drawPoint(p.x, p.y);
    painter_.restore();
}

// Works only when the device is a QImage; for other devices, or a point outside the image, the
// result is 0xFFFFFFFF.
Colour QtPaintContext::GetPixel(Point p) {
    auto* image = dynamic_cast<QImage*>(device_);
    int x = p.x - state_.origin.x, y = p.y - state_.origin.y;
    if (!image || x < 0 || y < 0 || x >= image->width() || y >= image->height()) return 0xFFFFFFFF;
    // What is drawn so far must be in the image before it is read.
    painter_.end();
    Colour c = FromQColor(image->pixelColor(x, y));
    // Ending the painter loses its settings, so the hints, font, clip and origin are put back, the
    // hints as in the constructor.
    painter_.begin(device_);
    painter_.setRenderHint(QPainter::Antialiasing, false);
    painter_.setRenderHint(QPainter::TextAntialiasing, true);
    painter_.setFont(state_.font);
    ApplyClip();
    return c;
}

// Returns the old origin so that the caller can set it back.
Point QtPaintContext::SetWindowOrg(Point origin) {
    Point previous = state_.origin;
    state_.origin = origin;
    ApplyClip();
    return previous;
}

}  // namespace internal

FontDescription GetMessageFont() {
    FontDescription d;
    if (!qApp) return d;
    QFont f = QApplication::font();
    // QFontInfo names the family actually in use, which may differ from the one asked for.
    d.face = internal::FromQ(QFontInfo(f).family());
    // Qt reports -1 for a font sized in pixels; 9 stands in then. The height of 0 below makes
    // ToQFont go by the point size.
    d.pointSize = f.pointSize() > 0 ? f.pointSize() : 9;
    d.height = 0;
    return d;
}

Colour GetSysColour(SysColour which) {
    QPalette p = qApp ? QApplication::palette() : QPalette();
    auto c = [&](QPalette::ColorRole role) { return internal::FromQColor(p.color(role)); };
    switch (which) {
        case SysColour::Window:
            return c(QPalette::Base);
        case SysColour::WindowText:
            return c(QPalette::Text);
        case SysColour::ButtonFace:
            return c(QPalette::Button);
        case SysColour::ButtonShadow:
            return c(QPalette::Dark);
        case SysColour::ButtonHighlight:
            return c(QPalette::Light);
        case SysColour::ButtonText:
            return c(QPalette::ButtonText);
        case SysColour::Highlight:
            return c(QPalette::Highlight);
        case SysColour::HighlightText:
            return c(QPalette::HighlightedText);
        case SysColour::GrayText:
            // The only colour taken from the disabled group; the others come from the palette's
            // current group.
            return internal::FromQColor(p.color(QPalette::Disabled, QPalette::Text));
        case SysColour::WindowFrame:
            return c(QPalette::Shadow);
        case SysColour::InfoBackground:
            return c(QPalette::ToolTipBase);
        case SysColour::InfoText:
            return c(QPalette::ToolTipText);
        case SysColour::DarkShadow3D:
            return c(QPalette::Shadow);
    }
    return 0;
}

OffscreenBuffer::OffscreenBuffer(int width, int height, Colour fill)
    : impl_(std::make_unique<Impl>()) {
    // At least 1 by 1, since Qt cannot paint on an empty image; Width and Height report the
    // adjusted size. A new QImage holds undefined pixels, hence the fill.
    impl_->image = QImage(std::max(1, width), std::max(1, height), QImage::Format_RGB32);
    impl_->image.fill(internal::ToQColor(fill));
}

OffscreenBuffer::~OffscreenBuffer() = default;

int OffscreenBuffer::Width() const {
    return impl_->image.width();
}
int OffscreenBuffer::Height() const {
    return impl_->image.height();
}

// The context paints straight into this buffer's image through a plain pointer, so it must be gone
// before the buffer is. Qt allows one active painter on an image at a time.
std::unique_ptr<DeviceContext> OffscreenBuffer::CreateDC() {
    return std::make_unique<internal::QtPaintContext>(&impl_->image);
}

Colour OffscreenBuffer::GetPixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= Width() || y >= Height()) return 0xFFFFFFFF;
    return internal::FromQColor(impl_->image.pixelColor(x, y));
}

// The format is given outright, so the ending of the path does not matter. False when the file
// could not be written.
bool OffscreenBuffer::SavePng(const std::string& path) const {
    return impl_->image.save(internal::ToQ(path), "PNG");
}

}  // namespace veltrane::ui
