// Pictures as data: every bitmap, icon and animation frame a window knows by
// number is an SVG or PNG file of a res/ folder, embedded at build time
// (cmake/pictures.cmake) and found here by its id. Pictures of common actions
// come from the desktop's icon theme when it has them, else from the layer's
// own files. A Bitmap can carry a transparent colour and is drawn through a
// device context (dc.h), onto buttons, list items and the tray.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/ui/resources.h"
#include "platform/ui/types.h"

namespace veltrane::ui {

// One embedded picture file. id is the number its file name starts with
// ("130_panel.svg"), 0 when it has none; name is the file name without its
// extension; format ".svg" or ".png".
struct PictureFile {
    int id = 0;
    const char* name = nullptr;
    const char* format = nullptr;
    const unsigned char* data = nullptr;
    std::size_t size = 0;
};

// Makes a program's embedded pictures known; a later table wins for an id
// or a name it shares with an earlier one.
void RegisterPictures(std::span<const PictureFile> files);

class DeviceContext;

class Bitmap {
  public:
    Bitmap();  // a null bitmap
    // A bitmap of one colour, every pixel opaque.
    Bitmap(int width, int height, Colour fill = Rgb(255, 255, 255));
    ~Bitmap();
    Bitmap(const Bitmap& other);
    Bitmap& operator=(const Bitmap& other);

    // The picture of id (or of name) at its own size, or drawn at size when
    // one is given; null when no registered picture has it.
    static Bitmap Load(int id, Size size = {});
    static Bitmap LoadNamed(const std::string& name, Size size = {});
    // A common action's picture: the icon theme's when the desktop has the
    // theme and themed is true, else the layer's own file.
    static Bitmap Stock(StockImage image, int size = 16, bool themed = true);

    bool IsNull() const;
    int Width() const;
    int Height() const;
    Size GetSize() const { return {Width(), Height()}; }
    // The colour of a pixel (its alpha left out); 0xFFFFFFFF outside.
    Colour GetPixel(int x, int y) const;
    // True where the picture itself has no paint (an SVG's empty background).
    bool IsClear(int x, int y) const;

    // Pixels of this colour are not drawn by DrawBitmap and the pictures
    // made for buttons, lists and the tray.
    void SetTransparentColour(Colour c);
    void ClearTransparentColour();
    std::optional<Colour> GetTransparentColour() const;
    // A black-and-white mask: white where the picture has the colour given
    // (or no paint), black elsewhere.
    Bitmap CreateMask(Colour transparent) const;
    // The same picture drawn at another size (nearest pixel, no smoothing).
    Bitmap Scaled(Size size) const;

    // Paints into the bitmap; every pixel becomes opaque while painted into.
    std::unique_ptr<DeviceContext> CreateDC();
    bool SavePng(const std::string& path) const;

    struct Impl;
    Impl& impl() const { return *impl_; }

  private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace veltrane::ui
