// Internal to platform/ui: the text dump of VELTRANE_UI_TEXT_DUMP, which the
// application starts with its event loop.
#pragma once

#include <QObject>
#include <memory>

namespace veltrane::ui::internal {

// The dump's timer (text_dump.cpp), or nothing when the variable is not set.
std::unique_ptr<QObject> StartTextDump();

}  // namespace veltrane::ui::internal
