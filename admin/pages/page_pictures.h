// The console's own pictures (admin/pages/res), known by id: the faces of
// the buttons that move rows up and down, on page 55 and in the quick
// reference list.
#pragma once

#include <span>

#include "platform/ui/picture.h"
#include "platform/ui/window.h"

namespace veltrane::admin {

std::span<const ui::PictureFile> PagePictures();
// Registers them with the window layer, once; a window that loads one of
// them by id calls it first.
void UsePagePictures();
// Gives the bitmap buttons up and down of parent their arrow pictures
// (normal, pressed, focused), each button sized to its picture.
void FaceMoveButtons(ui::Window& parent, int up, int down);
inline constexpr int kIdbMoveUp = 264, kIdbMoveDown = 265, kIdbMoveUpPressed = 266,
                     kIdbMoveUpFocus = 267, kIdbMoveDownFocus = 268, kIdbMoveDownPressed = 269;

}  // namespace veltrane::admin
