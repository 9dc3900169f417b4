// Internal to platform/ui: what a Bitmap holds of Qt, and the pictures as the
// widgets draw them.
#pragma once

#include <QImage>
#include <QPixmap>
#include <optional>

#include "platform/ui/picture.h"

struct veltrane::ui::Bitmap::Impl {
    QImage image;
    std::optional<Colour> transparent;
};

namespace veltrane::ui::internal {

// The picture with its transparent colour turned into pixels without paint.
QImage DrawableImage(const Bitmap& bitmap);
QPixmap PixmapOf(const Bitmap& bitmap);
// The program's icon, drawn (our resources carry no bitmaps).
QPixmap AppIconPixmap(int size);

}  // namespace veltrane::ui::internal
