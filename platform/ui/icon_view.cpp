// The icon view on QListWidget in icon mode, and image lists.
#include "platform/ui/icon_view.h"

#include <QFontMetrics>
#include <QListWidget>

#include "platform/ui/internal/more_controls.h"
#include "platform/ui/internal/picture_impl.h"
#include "platform/ui/internal/qt_support.h"
#include "platform/ui/internal/window_impl.h"

namespace veltrane::ui {
namespace {

// Both values live on the item itself, so they travel with it when rows are inserted or removed
// and need no parallel array.
constexpr int kDataRole = Qt::UserRole;
constexpr int kImageRole = Qt::UserRole + 1;

// Null when there is no widget or it is not a QListWidget, so callers test the result before using
// it.
QListWidget* ListOf(const Window& w) {
    return qobject_cast<QListWidget*>(w.impl().widget.data());
}

Bitmap Keyed(const Bitmap& picture, Size size, std::optional<Colour> transparent) {
    Bitmap b = picture.GetSize() == size ? picture : picture.Scaled(size);
    if (transparent) {
        // The colour is set only long enough for DrawableImage to turn it into unpainted pixels.
        // Clearing it leaves the result in the image alone.
        b.SetTransparentColour(*transparent);
        b.impl().image = internal::DrawableImage(b);
        b.ClearTransparentColour();
    }
    return b;
}

}  // namespace

int ImageList::Add(const Bitmap& picture) {
    images_.push_back(Keyed(picture, size_, picture.GetTransparentColour()));
    // The new picture's index: 0 for the first. There is no removal, so an index stays valid for
    // the list's lifetime.
    return GetImageCount() - 1;
}

int ImageList::Add(const Bitmap& picture, Colour transparent) {
    images_.push_back(Keyed(picture, size_, transparent));
    return GetImageCount() - 1;
}

int ImageList::Add(const Bitmap& picture, const Bitmap& mask) {
    // White mask pixels leave the picture out: they become pixels without paint.
    Bitmap b = Keyed(picture, size_, std::nullopt);
    // Brought to the list's size so that one x, y addresses matching pixels in mask and picture.
    Bitmap m = mask.GetSize() == size_ ? mask : mask.Scaled(size_);
    // This format has an alpha channel and makes setPixel take a raw ARGB value, so 0 below means
    // fully transparent.
    QImage image = b.impl().image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (m.GetPixel(x, y) == Rgb(255, 255, 255)) image.setPixel(x, y, 0);
    b.impl().image = image;
    images_.push_back(b);
    return GetImageCount() - 1;
}

// The reference points into the vector, so a later Add may invalidate it. An index out of range,
// such as -1, yields a shared default bitmap.
const Bitmap& ImageList::GetImage(int index) const {
    static const Bitmap none;
    return index >= 0 && index < GetImageCount() ? images_[index] : none;
}

namespace internal {

QWidget* MakeIconViewWidget(Control& c, const ControlTemplate& t, QWidget* parent) {
    auto* list = new QListWidget(parent);
    list->setViewMode(QListView::IconMode);
    list->setMovement(QListView::Static);
    list->setResizeMode(QListView::Adjust);
    list->setFlow(QListView::LeftToRight);
    list->setWrapping(true);
    list->setWordWrap(true);
    list->setUniformItemSizes(false);
    list->setTextElideMode(Qt::ElideNone);
    list->setIconSize(QSize(48, 48));
    QFontMetrics fm(list->font());
    // Room for the icon, three text lines and a margin: with an average character width of 7 and a
    // height of 15, a cell is 112 by 103. At width 5 the 96 minimum applies.
    list->setGridSize(QSize(std::max(96, fm.averageCharWidth() * 16), 48 + 3 * fm.height() + 10));
    list->setSelectionMode((t.style & cs::kSingleSel) ? QAbstractItemView::SingleSelection
                                                      : QAbstractItemView::ExtendedSelection);
    NotifyListRows(c, list);
    return list;
}

}  // namespace internal

void IconView::SetImageList(const ImageList& images) {
    // A copy: pictures added to the caller's list afterwards appear only after another call.
    images_ = images;
    QListWidget* list = ListOf(*this);
    if (!list) return;
    Size size = images.GetImageSize();
    list->setIconSize(QSize(size.cx, size.cy));
    // Items keep indices, not pictures, so setting each index again fetches its icon from the new
    // list.
    for (int i = 0; i < list->count(); ++i) SetItemImage(i, GetItemImage(i));
}

int IconView::InsertItem(int index, const std::string& label, int image, std::intptr_t data) {
    QListWidget* list = ListOf(*this);
    if (!list) return -1;
    FillGuard fill;
    // With three items, -1 and 7 both become 3 and append; the return value is the position really
    // used.
    if (index < 0 || index > list->count()) index = list->count();
    auto* item = new QListWidgetItem(internal::ToQ(label));
    item->setData(kDataRole, QVariant::fromValue<qlonglong>(data));
    item->setTextAlignment(Qt::AlignHCenter | Qt::AlignTop);
    list->insertItem(index, item);
    // Must follow insertItem, because SetItemImage finds the item by its row.
    SetItemImage(index, image);
    return index;
}

bool IconView::DeleteItem(int item) {
    QListWidget* list = ListOf(*this);
    if (!list || item < 0 || item >= list->count()) return false;
    // Removing the current item makes Qt choose another and emit signals, so the guard lives until
    // the return.
    FillGuard fill;
    // takeItem hands over ownership without deleting. Later items move down one index.
    delete list->takeItem(item);
    return true;
}

void IconView::DeleteAllItems() {
    FillGuard fill;
    if (QListWidget* list = ListOf(*this)) list->clear();
}

int IconView::GetItemCount() const {
    QListWidget* list = ListOf(*this);
    return list ? list->count() : 0;
}

bool IconView::SetItemText(int item, const std::string& label) {
    QListWidget* list = ListOf(*this);
    // item() returns null for any row out of range, negative ones included, so this also checks
    // the bounds.
    if (!list || !list->item(item)) return false;
    list->item(item)->setText(internal::ToQ(label));
    return true;
}

std::string IconView::GetItemText(int item) const {
    QListWidget* list = ListOf(*this);
    return list && list->item(item) ? internal::FromQ(list->item(item)->text()) : std::string();
}

bool IconView::SetItemImage(int item, int image) {
    QListWidget* list = ListOf(*this);
    if (!list || !list->item(item)) return false;
    QListWidgetItem* it = list->item(item);
    // Stored even when the image list has no such index: the item then shows no icon, but a later
    // SetImageList can supply one.
    it->setData(kImageRole, image);
    const Bitmap& picture = images_.GetImage(image);
    it->setIcon(picture.IsNull() ? QIcon() : QIcon(internal::PixmapOf(picture)));
    return true;
}

// -1 means no such item, or an item that was given -1.
int IconView::GetItemImage(int item) const {
    QListWidget* list = ListOf(*this);
    return list && list->item(item) ? list->item(item)->data(kImageRole).toInt() : -1;
}

void IconView::SetItemData(int item, std::intptr_t data) {
    QListWidget* list = ListOf(*this);
    if (list && list->item(item))
        list->item(item)->setData(kDataRole, QVariant::fromValue<qlonglong>(data));
}

// 0 is returned for a missing item as well as for a stored 0.
std::intptr_t IconView::GetItemData(int item) const {
    QListWidget* list = ListOf(*this);
    return list && list->item(item)
               ? static_cast<std::intptr_t>(list->item(item)->data(kDataRole).toLongLong())
               : 0;
}

std::vector<int> IconView::GetSelectedItems() const {
    std::vector<int> out;
    QListWidget* list = ListOf(*this);
    if (!list) return out;
    // Walking the rows gives ascending indices, whatever order the user selected them in.
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->isSelected()) out.push_back(i);
    return out;
}

void IconView::SetItemSelected(int item, bool selected) {
    QListWidget* list = ListOf(*this);
    if (!list || !list->item(item)) return;
    FillGuard fill;
    list->item(item)->setSelected(selected);
}

void IconView::EnsureVisible(int item) {
    QListWidget* list = ListOf(*this);
    if (list && list->item(item)) list->scrollToItem(list->item(item));
}

void IconView::Arrange() {
    if (QListWidget* list = ListOf(*this)) list->doItemsLayout();
}

Rect IconView::GetItemRect(int item) const {
    QListWidget* list = ListOf(*this);
    if (!list || !list->item(item)) return {};
    QRect r = list->visualItemRect(list->item(item));
    // visualItemRect counts from the viewport, which may sit inside a frame: with the viewport at
    // (1, 1), an item at (0, 0) is reported at (1, 1).
    r.translate(list->viewport()->pos());
    return internal::FromQRect(r);
}

}  // namespace veltrane::ui
