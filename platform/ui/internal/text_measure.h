// Internal to platform/ui: text measured in a described font, as the window
// painter measures it (the recording canvas keeps Qt out of its own file).
#pragma once

#include <QFontMetrics>
#include <string>

#include "platform/ui/dc.h"

namespace veltrane::ui::internal {

Size MeasureText(const FontDescription& font, const std::string& text);
TextMetrics FontTextMetrics(const FontDescription& font);
TextMetrics MetricsOf(const QFontMetrics& fm);

}  // namespace veltrane::ui::internal
