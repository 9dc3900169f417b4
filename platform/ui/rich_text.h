// A read-only view of coloured text: text is inserted at the caret in the
// colour chosen for it, the view scrolls to show what was added, and a test
// reads the text back as runs of one colour.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/controls.h"

namespace veltrane::ui {

class RichTextView : public Control {
  public:
    RichTextView() : Control(ControlKind::RichText, 0) {}
    void Clear();
    // Caret and selection in characters; (-1, -1) puts the caret at the end.
    void SetSel(int start, int end);
    // The colour of what is inserted next.
    void SetInsertColour(Colour c);
    // Replaces the selection (or inserts at the caret); "\r\n" and "\n" end lines.
    void ReplaceSel(const std::string& text);
    std::string GetText() const;  // lines joined by "\n"
    int GetLineCount() const;

    struct Run {
        std::string text;
        Colour colour = 0;
        friend bool operator==(const Run&, const Run&) = default;
    };
    // The text as runs of one colour, in order (a line end belongs to the run before it).
    std::vector<Run> GetRuns() const;
};

}  // namespace veltrane::ui
