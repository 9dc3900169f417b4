// The box MessageBox would show, laid out without being shown or run, and its
// picture saved as a PNG: what tests read of a message's box. Part of
// veltrane_ui_testing, which only tests link.
#pragma once

#include <string>

#include "platform/ui/message_box.h"
#include "platform/ui/types.h"

namespace veltrane::ui {

struct RenderedMessageBox {
    bool saved = false;
    std::string text;        // the box's text, as Ctrl+C copies it
    std::string shownText;   // the text it draws
    bool textFits = false;   // the drawn text has all the room it needs inside the box
                             // (or the part of it that scrolls)
    bool textScrolls = false;     // the text is longer than the box shows at once
    bool buttonsInSight = false;  // every button lies wholly inside the box
    bool titleFits = false;       // the box is as wide as its title needs in a title bar
    Rect placed;                  // where the box opens, its frame left out
};
RenderedMessageBox RenderMessageBox(const std::string& text, const std::string& caption,
                                    unsigned type, const std::string& pngPath);

}  // namespace veltrane::ui
