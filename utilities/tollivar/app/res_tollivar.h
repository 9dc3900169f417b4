// Tollivar's resource tables: the tray menu 101 and the About dialog 103.
#pragma once

#include <span>

#include "platform/ui/picture.h"
#include "platform/ui/resources.h"

namespace veltrane::tollivar {

namespace id {
constexpr int kTrayIcon = 101;  // the icon identifier and its menu
constexpr int kAboutDialog = 103;
constexpr int kAboutIcon = 112;
constexpr int kActivatePoll = 40002;
}  // namespace id

const ui::Resources& TollivarResources();

// The embedded pictures (res/): the tray icon, the About icon and the frames.
std::span<const ui::PictureFile> TollivarPictures();

}  // namespace veltrane::tollivar
