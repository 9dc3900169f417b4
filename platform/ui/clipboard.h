// Plain text on the desktop's clipboard.
#pragma once

#include <string>

namespace veltrane::ui {

bool SetClipboardText(const std::string& text);
// Empty when the clipboard holds no text.
std::string GetClipboardText();
bool ClipboardHasText();

}  // namespace veltrane::ui
