// Large icons with labels under them, arranged in rows that wrap with the
// control's width: the icon view of a list, its pictures taken from an image
// list by index. Items are indexed from 0; labels may hold a line break.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/picture.h"

namespace veltrane::ui {

// Pictures of one size, by index in the order added.
class ImageList {
  public:
    explicit ImageList(Size size = {48, 48}) : size_(size) {}
    // A picture (drawn at the list's size) with its own transparent colour,
    // with a mask (white: left out), or with white or another colour left out.
    int Add(const Bitmap& picture);
    int Add(const Bitmap& picture, const Bitmap& mask);
    int Add(const Bitmap& picture, Colour transparent);
    int GetImageCount() const { return static_cast<int>(images_.size()); }
    // The picture as drawn: no paint where it is transparent.
    const Bitmap& GetImage(int index) const;
    Size GetImageSize() const { return size_; }

  private:
    Size size_;
    std::vector<Bitmap> images_;
};

class IconView : public Control {
  public:
    // cs::kSingleSel: one item at a time; otherwise several.
    explicit IconView(unsigned style = 0) : Control(ControlKind::IconView, style) {}
    void SetImageList(const ImageList& images);
    int InsertItem(int index, const std::string& label, int image, std::intptr_t data = 0);
    bool DeleteItem(int item);
    void DeleteAllItems();
    int GetItemCount() const;
    bool SetItemText(int item, const std::string& label);
    std::string GetItemText(int item) const;
    bool SetItemImage(int item, int image);
    int GetItemImage(int item) const;
    void SetItemData(int item, std::intptr_t data);
    std::intptr_t GetItemData(int item) const;
    std::vector<int> GetSelectedItems() const;
    void SetItemSelected(int item, bool selected);
    void EnsureVisible(int item);
    // Lays the icons out again in item order.
    void Arrange();
    // Where an item stands in the client area (empty when it does not exist).
    Rect GetItemRect(int item) const;

  private:
    ImageList images_;
};

}  // namespace veltrane::ui
