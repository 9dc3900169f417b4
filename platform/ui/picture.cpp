// Pictures on QImage: the registry of embedded files, SVG and PNG decoding,
// the icon theme lookup for common actions, the raster operations of the Qt
// device context, and the program's icon.
#include "platform/ui/picture.h"

#include <QFile>
#include <QSvgRenderer>
#include <map>
#include <mutex>

#include "platform/ui/internal/picture_impl.h"
#include "platform/ui/internal/qt_support.h"

namespace veltrane::layer_pictures {
// The registry walks this span once, when Pictures() first runs, and files the entries under their
// names only.
std::span<const veltrane::ui::PictureFile> LayerPictures();
}

namespace veltrane::ui {
namespace {

// Both tables hold plain copies of PictureFile, whose name, format and data are bare pointers.
// What is registered must therefore stay in memory for as long as pictures can be loaded. The
// mutex guards both tables.
struct Registry {
    std::mutex mutex;
    std::map<int, PictureFile> byId;
    std::map<std::string, PictureFile> byName;
};

// The first call builds the registry, and the language lets only one thread do so. It is never
// freed, so a lookup during program exit still finds it. The layer's own pictures go in first,
// which lets a program's table replace one by using the same name.
Registry& Pictures() {
    static Registry* registry = [] {
        auto* r = new Registry;
        for (const PictureFile& f : layer_pictures::LayerPictures()) r->byName[f.name] = f;
        return r;
    }();
    return *registry;
}

// An SVG is drawn directly at the wanted size, while a PNG is decoded and then scaled. Both come
// out as ARGB32, and unreadable data gives a null image. A size counts only when both sides are
// positive: {32, 0} means the picture's own size.
QImage Decode(const PictureFile& file, Size size) {
    // fromRawData copies nothing, so the embedded bytes must outlive this call.
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(file.data),
                                               static_cast<qsizetype>(file.size));
    if (std::string(file.format) == ".svg") {
        QSvgRenderer renderer(bytes);
        if (!renderer.isValid()) return {};
        QSize at = size.cx > 0 && size.cy > 0 ? QSize(size.cx, size.cy) : renderer.defaultSize();
        QImage image(at, QImage::Format_ARGB32);
        // A new QImage holds undefined pixels, and the SVG paints only where it has shapes.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter);
        return image;
    }
    QImage image;
    if (!image.loadFromData(bytes)) return {};
    image = image.convertToFormat(QImage::Format_ARGB32);
    // Proportions are not kept: a 32x16 picture asked for at 16x16 is squeezed.
    if (size.cx > 0 && size.cy > 0 && image.size() != QSize(size.cx, size.cy))
        image = image.scaled(size.cx, size.cy);
    return image;
}

// Turns a failed decode into a null Bitmap, so callers test IsNull() and need no other error path.
Bitmap FromImage(QImage image) {
    Bitmap b;
    if (!image.isNull()) b.impl().image = std::move(image);
    return b;
}

// Where the icon theme keeps a common picture, and our own file's name.
struct StockName {
    const char* theme;  // path below the theme's size folder; null: none
    const char* own;
};

// None, or a value with no case, ends in two nulls, which Stock answers with a null bitmap. A null
// theme with a name of our own, as for Apply, skips the theme.
StockName NameOf(StockImage image) {
    switch (image) {
        case StockImage::None:
            break;
        case StockImage::New:
            return {"actions/document-new", "new"};
        case StockImage::Open:
            return {"actions/document-open", "open"};
        case StockImage::Save:
            return {"actions/document-save", "save"};
        case StockImage::Print:
            return {"actions/document-print", "print"};
        case StockImage::Cut:
            return {"actions/edit-cut", "cut"};
        case StockImage::Copy:
            return {"actions/edit-copy", "copy"};
        case StockImage::Paste:
            return {"actions/edit-paste", "paste"};
        case StockImage::Help:
            return {"apps/help-browser", "help"};
        case StockImage::Apply:
            return {nullptr, "apply"};
        case StockImage::Run:
            return {"actions/media-playback-start", "run"};
        case StockImage::Send:
            return {"actions/mail-forward", "send"};
        case StockImage::Receive:
            return {"actions/mail-send-receive", "receive"};
        case StockImage::Mail:
            return {"actions/mail-message-new", "mail"};
        case StockImage::Refresh:
            return {"actions/view-refresh", "refresh"};
        case StockImage::Stop:
            return {"actions/process-stop", "stop"};
        case StockImage::Tools:
            return {"categories/preferences-system", "tools"};
        case StockImage::Information:
            return {"status/dialog-information", "information"};
        case StockImage::Folder:
            return {"places/folder", "folder"};
        case StockImage::ArrowUp:
            return {"actions/go-up", "arrow_up"};
        case StockImage::ArrowDown:
            return {"actions/go-down", "arrow_down"};
    }
    return {nullptr, nullptr};
}

// The Debian-packaged theme the layer draws common actions from.
constexpr const char* kThemeDir = "/usr/share/icons/Tango/";

}  // namespace

void RegisterPictures(std::span<const PictureFile> files) {
    Registry& r = Pictures();
    std::lock_guard lock(r.mutex);
    for (const PictureFile& f : files) {
        // 0 stands for no number. Filed by id, all such pictures would overwrite each other under
        // one key.
        if (f.id != 0) r.byId[f.id] = f;
        r.byName[f.name] = f;
    }
}

// Every constructor makes an Impl, and the declared copy operations leave the class without moves,
// so impl_ is never null, even after std::move.
Bitmap::Bitmap() : impl_(std::make_shared<Impl>()) {}

Bitmap::Bitmap(int width, int height, Colour fill) : impl_(std::make_shared<Impl>()) {
    // A side below 1 is raised to 1, so Bitmap(0, -5) is one pixel and not a null bitmap.
    impl_->image = QImage(std::max(1, width), std::max(1, height), QImage::Format_ARGB32);
    impl_->image.fill(internal::ToQColor(fill));
}

Bitmap::~Bitmap() = default;
// The copy gets an Impl of its own, so painting into it or changing its transparent colour leaves
// the other bitmap alone. QImage shares the pixels until one side writes.
Bitmap::Bitmap(const Bitmap& other) : impl_(std::make_shared<Impl>(*other.impl_)) {}
Bitmap& Bitmap::operator=(const Bitmap& other) {
    if (this != &other) impl_ = std::make_shared<Impl>(*other.impl_);
    return *this;
}

// The picture a registry table holds under key, decoded at size.
template <class Key>
Bitmap LoadFrom(std::map<Key, PictureFile> Registry::* table, const Key& key, Size size) {
    Registry& r = Pictures();
    PictureFile file;
    {
        // The lock covers only the lookup. The entry is copied out, so slow decoding does not hold
        // up other threads.
        std::lock_guard lock(r.mutex);
        auto it = (r.*table).find(key);
        if (it == (r.*table).end()) return {};
        file = it->second;
    }
    return FromImage(Decode(file, size));
}

Bitmap Bitmap::Load(int id, Size size) {
    return LoadFrom(&Registry::byId, id, size);
}

Bitmap Bitmap::LoadNamed(const std::string& name, Size size) {
    return LoadFrom(&Registry::byName, name, size);
}

Bitmap Bitmap::Stock(StockImage image, int size, bool themed) {
    StockName name = NameOf(image);
    if (!name.own) return {};
    if (themed && name.theme) {
        // The theme's pictures come in a few sizes; take the nearest one up.
        for (int folder : {16, 22, 24, 32}) {
            // For size 20, folder 16 is skipped and 22 is tried first, then 24 and 32 if a file is
            // missing. For size 48 only 32 is left, and its picture is enlarged.
            if (folder < size && folder != 32) continue;
            // Gives a path such as 22x22/actions/edit-cut.png below the theme's folder. A missing
            // file loads as a null image and the next folder is tried.
            QImage theme(QString("%1%2x%2/%3.png").arg(kThemeDir).arg(folder).arg(name.theme));
            if (theme.isNull()) continue;
            theme = theme.convertToFormat(QImage::Format_ARGB32);
            if (theme.width() != size)
                theme = theme.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            return FromImage(std::move(theme));
        }
    }
    return LoadNamed(name.own, {size, size});
}

bool Bitmap::IsNull() const {
    return impl_->image.isNull();
}
int Bitmap::Width() const {
    return impl_->image.width();
}
int Bitmap::Height() const {
    return impl_->image.height();
}

Colour Bitmap::GetPixel(int x, int y) const {
    if (!impl_->image.valid(x, y)) return 0xFFFFFFFF;
    return internal::FromQColor(QColor::fromRgba(impl_->image.pixel(x, y)));
}

// False outside the picture, and false everywhere once CreateDC has made the pixels opaque.
bool Bitmap::IsClear(int x, int y) const {
    return impl_->image.valid(x, y) && qAlpha(impl_->image.pixel(x, y)) == 0;
}

void Bitmap::SetTransparentColour(Colour c) {
    // Only the colour is noted here. The pixels stay as they are, and DrawableImage applies it
    // when the picture is drawn.
    impl_->transparent = c;
}
void Bitmap::ClearTransparentColour() {
    impl_->transparent.reset();
}
std::optional<Colour> Bitmap::GetTransparentColour() const {
    return impl_->transparent;
}

Bitmap Bitmap::CreateMask(Colour transparent) const {
    if (IsNull()) return {};
    Bitmap mask(Width(), Height(), Rgb(0, 0, 0));
    for (int y = 0; y < Height(); ++y) {
        for (int x = 0; x < Width(); ++x) {
            // GetPixel leaves out alpha, so a clear pixel stored as 0 would read as black. IsClear
            // has to be asked too, or it would be missed for any other colour.
            if (IsClear(x, y) || GetPixel(x, y) == transparent)
                mask.impl_->image.setPixel(x, y, qRgb(255, 255, 255));
        }
    }
    return mask;
}

// A null bitmap or a size without area gives back an unchanged copy. Smoothing would blend the
// transparent colour into its neighbours, and the blended pixels would no longer match it.
Bitmap Bitmap::Scaled(Size size) const {
    if (IsNull() || size.cx <= 0 || size.cy <= 0) return *this;
    Bitmap b = FromImage(impl_->image.scaled(size.cx, size.cy));
    // FromImage starts with a fresh Impl, so the transparent colour must be carried over by hand.
    b.impl_->transparent = impl_->transparent;
    return b;
}

// The context paints straight into the image inside this Impl, so the bitmap must outlive it and
// must not be assigned to meanwhile. The loss of clear pixels is lasting: they stay white after
// the context is gone.
std::unique_ptr<DeviceContext> Bitmap::CreateDC() {
    if (IsNull()) impl_->image = QImage(1, 1, QImage::Format_ARGB32);
    // Painting follows the opaque rules of a screen; pixels without paint
    // become white first so the raster operations see real colours.
    QImage opaque(impl_->image.size(), QImage::Format_ARGB32);
    opaque.fill(Qt::white);
    {
        // The block ends the painter before the image is converted below.
        QPainter p(&opaque);
        p.drawImage(0, 0, impl_->image);
    }
    impl_->image = opaque.convertToFormat(QImage::Format_RGB32);
    return std::make_unique<internal::QtPaintContext>(&impl_->image);
}

bool Bitmap::SavePng(const std::string& path) const {
    return impl_->image.save(internal::ToQ(path), "PNG");
}

namespace internal {

// The picture as drawn: its transparent colour turned into pixels without paint.
QImage DrawableImage(const Bitmap& bitmap) {
    const QImage& image = bitmap.impl().image;
    auto key = bitmap.GetTransparentColour();
    if (!key) return image;
    // A bitmap that was painted into is RGB32, which has no alpha to clear, hence the conversion.
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    // Alpha is masked off on both sides so that only colour is compared. For pure red the match is
    // 0xFF0000: pixel 0xFFFF0000 becomes 0, while 0xFFFE0000 stays.
    QRgb match = ToQColor(*key).rgb() & 0xFFFFFF;
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            if ((line[x] & 0xFFFFFF) == match) line[x] = 0;
        }
    }
    return out;
}

QPixmap PixmapOf(const Bitmap& bitmap) {
    return QPixmap::fromImage(DrawableImage(bitmap));
}

// Draws an envelope with a red dot at its upper right corner. Lengths are fractions of size, so
// one drawing serves all sizes. The outline is size / 16 wide but at least 1: 2 at size 32, and 1
// at size 8, where the division gives 0.5.
QPixmap AppIconPixmap(int size) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, true);
    QRectF body(size * 0.06, size * 0.2, size * 0.88, size * 0.6);
    p.setPen(QPen(QColor(20, 40, 110), std::max(1.0, size / 16.0)));
    p.setBrush(QColor(250, 246, 225));
    p.drawRect(body);
    p.drawLine(body.topLeft(), QPointF(body.center().x(), body.center().y() + size * 0.05));
    p.drawLine(body.topRight(), QPointF(body.center().x(), body.center().y() + size * 0.05));
    p.setBrush(QColor(200, 30, 30));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(body.right() - size * 0.08, body.top() + size * 0.08), size * 0.12,
                  size * 0.12);
    return pm;
}

namespace {

// The Qt composition that gives the pixels of a raster operation; only
// operations of one input and the destination have one.
QPainter::CompositionMode ModeOf(unsigned rop) {
    switch (rop) {
        case rop::kSrcAnd:
            return QPainter::RasterOp_SourceAndDestination;
        case rop::kSrcPaint:
            return QPainter::RasterOp_SourceOrDestination;
        // Both are the same exclusive or. Qt's source is the brush when PatBlt fills and the
        // picture when a bitmap is drawn.
        case rop::kSrcInvert:
        case rop::kPatInvert:
            return QPainter::RasterOp_SourceXorDestination;
        case rop::kNotSrcCopy:
            return QPainter::RasterOp_NotSource;
        case rop::kDstInvert:
            return QPainter::RasterOp_NotDestination;
        default:
            // Plain replacement also serves kBlackness and kWhiteness, for which PatBlt swaps in a
            // black or white brush.
            return QPainter::CompositionMode_Source;
    }
}

// The source of a transfer as opaque pixels: what has no paint counts as white.
QImage OpaqueSource(const QImage& image) {
    // Without alpha there is nothing to flatten, so the pixels are shared. A null image also
    // leaves here, still null.
    if (!image.hasAlphaChannel()) return image;
    QImage out(image.size(), QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter p(&out);
    p.drawImage(0, 0, image);
    return out;
}

}  // namespace

// Keeps its own opaque image, so later changes to the bitmap do not show. A null bitmap empties
// the pattern, and PatBlt goes back to the plain brush colour.
void QtPaintContext::SetPatternBrush(const Bitmap& pattern) {
    state_.nullBrush = false;
    state_.pattern = OpaqueSource(pattern.impl().image);
}

void QtPaintContext::PatBlt(const Rect& r, unsigned rop) {
    if (r.IsEmpty()) return;
    // Save and restore keep the composition mode from reaching later drawing.
    painter_.save();
    QBrush brush =
        state_.pattern.isNull() ? QBrush(ToQColor(state_.brush)) : QBrush(state_.pattern);
    if (rop == rop::kBlackness) brush = QBrush(Qt::black);
    if (rop == rop::kWhiteness) brush = QBrush(Qt::white);
    painter_.setCompositionMode(ModeOf(rop));
    painter_.fillRect(ToQRect(r), brush);
    painter_.restore();
}

// Copies the src part pixel for pixel. The bitmap's transparent colour plays no part here:
// OpaqueSource makes clear pixels white, which under kSrcAnd leaves the destination unchanged.
void QtPaintContext::BitBlt(Point dest, const Bitmap& bitmap, const Rect& src, unsigned rop) {
    if (bitmap.IsNull() || src.IsEmpty()) return;
    painter_.save();
    painter_.setCompositionMode(ModeOf(rop));
    painter_.drawImage(QPoint(dest.x, dest.y), OpaqueSource(bitmap.impl().image), ToQRect(src));
    painter_.restore();
}

void QtPaintContext::StretchBlt(const Rect& dest, const Bitmap& bitmap, unsigned rop) {
    if (bitmap.IsNull() || dest.IsEmpty()) return;
    painter_.save();
    // Smoothing would mix neighbouring pixels into colours the source lacks, and the raster
    // operation would then combine those.
    painter_.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter_.setCompositionMode(ModeOf(rop));
    painter_.drawImage(ToQRect(dest), OpaqueSource(bitmap.impl().image));
    painter_.restore();
}

void QtPaintContext::TransparentBlt(const Rect& dest, const Bitmap& bitmap, Colour transparent) {
    if (bitmap.IsNull() || dest.IsEmpty()) return;
    // The colour is set on a copy, where it replaces any the bitmap carries, so the caller's
    // bitmap keeps its own.
    Bitmap keyed = bitmap;
    keyed.SetTransparentColour(transparent);
    painter_.save();
    painter_.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter_.drawImage(ToQRect(dest), DrawableImage(keyed));
    painter_.restore();
}

// Honours the bitmap's own transparent colour and its alpha, unlike BitBlt, which draws every
// source pixel as opaque.
void QtPaintContext::DrawBitmap(Point p, const Bitmap& bitmap) {
    if (bitmap.IsNull()) return;
    painter_.drawImage(QPoint(p.x, p.y), DrawableImage(bitmap));
}

}  // namespace internal

// Bits 16 to 23 of the code form a truth table with one result for each mix of pattern, source and
// destination bit. With table 0xCC and p=1, s=0, d=1 the position is 5, and bit 5 of 0xCC is 0;
// with s=1 it is 7, and that bit is 1, so the result follows the source. Only 24 colour bits are
// worked out, and the top byte stays 0.
Colour ApplyRop(unsigned rop, Colour pattern, Colour source, Colour destination) {
    unsigned index = (rop >> 16) & 0xFF;
    Colour out = 0;
    for (int bit = 0; bit < 24; ++bit) {
        unsigned p = (pattern >> bit) & 1, s = (source >> bit) & 1, d = (destination >> bit) & 1;
        out |= static_cast<Colour>((index >> (p << 2 | s << 1 | d)) & 1) << bit;
    }
    return out;
}

}  // namespace veltrane::ui
