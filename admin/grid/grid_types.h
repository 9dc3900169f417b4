// The grid's plain values: cell ids and ranges, the cell, the item
// descriptor callers fill, the state and mask bits and the notification
// codes the grid sends its owner.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/dc.h"
#include "platform/ui/types.h"

namespace veltrane::admin {

struct CellId {
    int row = -1;
    int col = -1;
    friend bool operator==(const CellId&, const CellId&) = default;
};

struct CellRange {
    int minRow = -1;
    int minCol = -1;
    int maxRow = -1;
    int maxCol = -1;
    friend bool operator==(const CellRange&, const CellRange&) = default;
};

// Cell state bits.
namespace gvis {
constexpr unsigned kFocused = 0x01;
constexpr unsigned kSelected = 0x02;
constexpr unsigned kFramed = 0x04;
constexpr unsigned kReadOnly = 0x08;
constexpr unsigned kModified = 0x20;
constexpr unsigned kPassword = 0x40;
}  // namespace gvis

// Which fields of a GridItem are copied.
namespace gvif {
constexpr unsigned kText = 0x01;
constexpr unsigned kImage = 0x02;
constexpr unsigned kParam = 0x04;
constexpr unsigned kState = 0x08;
constexpr unsigned kBkColour = 0x10;
constexpr unsigned kFgColour = 0x20;
constexpr unsigned kFormat = 0x40;
constexpr unsigned kFont = 0x80;
}  // namespace gvif

// Notification codes to the owner.
namespace gvn {
constexpr int kFocusLeaves = -100;
constexpr int kFocusEnters = -101;
constexpr int kBeginEdit = -105;
constexpr int kEndEdit = -106;
}  // namespace gvn

// Column kinds.
constexpr unsigned kTextColumn = 0;
constexpr unsigned kTickColumn = 1;

// A cell colour that means: the grid's default for this kind of cell.
constexpr ui::Colour kDefaultColour = 0xFF000000;

class CGridCell {
  public:
    unsigned state = 0;
    unsigned format = 0;
    std::string text;
    int image = -1;
    ui::Colour backColour = kDefaultColour;
    ui::Colour foreColour = kDefaultColour;
    ui::FontDescription font;
    std::intptr_t data = 0;
};

struct GridItem {
    int row = 0;
    int col = 0;
    unsigned mask = 0;
    unsigned state = 0;
    unsigned format = 0;
    std::string text;
    int image = -1;
    ui::Colour backColour = kDefaultColour;
    ui::Colour foreColour = kDefaultColour;
    std::intptr_t data = 0;
    ui::FontDescription font;
};

}  // namespace veltrane::admin
