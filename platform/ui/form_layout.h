// Automatic layout of a dialog template that gives no positions, as a compact
// form: a label, its field and the field's unit on one row, fields sized from
// their hints, group boxes around their rows, a grid or list with its buttons
// beside it, two columns when one would be taller than the page, and the
// dialog's own buttons at the bottom right. Plain arithmetic on sizes the
// caller measures, so it is tested without a display.
#pragma once

#include <functional>
#include <vector>

#include "platform/ui/resources.h"
#include "platform/ui/types.h"

namespace veltrane::ui {

// The narrowest drop-down list, in average characters of its font: an empty
// one still reads as a list one can choose from.
inline constexpr int kMinDropDownChars = 12;

struct FormMetrics {
    Size base;            // dialog base units of the template's font
    int charWidth = 0;    // average character width
    int digitWidth = 0;   // width of a digit
    int editPadding = 0;  // an edit's frame and margins around its text
    // The natural size of the template's control at index (its text, its frame).
    std::function<Size(size_t index)> natural;
};

// The measures of a dialog font, as the layer's controls use them (natural is
// left empty).
FormMetrics FontFormMetrics(const FontDescription& font);

// The width a field's hint asks for in pixels; 0 when the control is no
// field with a hint (its natural width holds).
int HintedWidth(const ControlTemplate& t, const FormMetrics& m);

// One rectangle per template control, in the template's order, in pixels of
// the form's client area; page bounds the form (an empty size: no bound),
// minWidth is the narrowest it may be (what its caption needs). A hidden
// control that is no labelled row (a value the window keeps out of sight)
// takes no place: its rectangle is empty.
struct FormPlacement {
    std::vector<Rect> rects;
    Size extent;  // the client size the form needs
};
FormPlacement ArrangeForm(const DialogTemplate& tmpl, const FormMetrics& m, Size page = {},
                          int minWidth = 0);

}  // namespace veltrane::ui
