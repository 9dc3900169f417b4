// Resources as data: menus, accelerators, toolbars, string tables and dialog
// templates are C++ tables in each program's res/ folder, keyed by the
// numeric ids the windows know them by.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/dc.h"
#include "platform/ui/types.h"

namespace veltrane::ui {

// One menu item: a command (id != 0), a separator (id 0, no text, no
// children) or a popup (children).
struct MenuItem {
    int id = 0;
    std::string text;
    std::vector<MenuItem> children;
    bool separator = false;
    bool grayed = false;

    static MenuItem Command(int id, std::string text) {
        return {id, std::move(text), {}, false, false};
    }
    static MenuItem Grayed(int id, std::string text) {
        return {id, std::move(text), {}, false, true};
    }
    static MenuItem Separator() { return {0, {}, {}, true, false}; }
    static MenuItem Popup(std::string text, std::vector<MenuItem> items) {
        return {0, std::move(text), std::move(items), false, false};
    }
};

struct Menu {
    std::vector<MenuItem> popups;
};

// A key that sends a command. key: a vk:: code or an upper-case letter/digit.
struct Accelerator {
    int key = 0;
    unsigned modifiers = 0;  // mk::kShift | mk::kControl | mk::kAlt
    int command = 0;
};

// Pictures of common actions a toolbar button can show (picture.h draws them).
enum class StockImage {
    None,
    New,
    Open,
    Save,
    Print,
    Cut,
    Copy,
    Paste,
    Folder,
    Help,
    Apply,
    Run,
    Send,
    Receive,
    Mail,
    Refresh,
    Stop,
    Tools,
    Information,
    ArrowUp,
    ArrowDown
};

struct ToolbarButton {
    int command = 0;  // 0: a separator
    StockImage image = StockImage::None;
    int picture = 0;  // a registered picture (picture.h) shown instead of image
};

struct Toolbar {
    int buttonWidth = 16;
    int buttonHeight = 15;
    std::vector<ToolbarButton> buttons;
};

// Kinds of dialog control.
enum class ControlKind {
    Static,
    Edit,
    PushButton,
    DefPushButton,
    CheckBox,
    RadioButton,
    ComboBox,  // a drop-down list
    ListBox,
    ListView,  // report style
    TreeView,
    GroupBox,
    Picture,
    Custom,  // a placeholder that a program's own control takes over
    IconView,      // large icons with labels, from an image list (icon_view.h)
    Progress,      // a progress bar (extra_controls.h)
    BitmapButton,  // a push button drawn by pictures of its states (extra_controls.h)
    RichText,      // a read-only view of coloured text (rich_text.h)
};

// Style bits of a dialog control.
namespace cs {
constexpr unsigned kMultiLine = 1u << 0;  // edit
constexpr unsigned kPassword = 1u << 1;   // edit
constexpr unsigned kReadOnly = 1u << 2;   // edit
constexpr unsigned kNumber = 1u << 3;     // edit: digits only
constexpr unsigned kSort = 1u << 4;       // combo box, list box
constexpr unsigned kGroup = 1u << 5;      // starts a radio group
constexpr unsigned kDisabled = 1u << 6;
constexpr unsigned kHidden = 1u << 7;
constexpr unsigned kThreeState = 1u << 8;  // check box
constexpr unsigned kNoHeader = 1u << 9;    // list view
constexpr unsigned kSingleSel = 1u << 10;  // list view: one row at a time
constexpr unsigned kMultiSel = 1u << 11;   // list box: several rows
constexpr unsigned kBorder = 1u << 12;
constexpr unsigned kVScroll = 1u << 13;
constexpr unsigned kHScroll = 1u << 14;
constexpr unsigned kWantReturn = 1u << 15;  // multi-line edit: Enter makes a new line
constexpr unsigned kHasButtons = 1u << 16;  // tree view: +/- boxes
constexpr unsigned kHasLines = 1u << 17;    // tree view
constexpr unsigned kBlackFrame = 1u << 18;  // picture: a black frame
constexpr unsigned kIcon = 1u << 19;        // picture: the program icon
constexpr unsigned kRight = 1u << 20;       // static: right-aligned text
constexpr unsigned kCenter = 1u << 21;      // static: centred text
constexpr unsigned kNoPrefix = 1u << 22;    // static: "&" is shown as it is
constexpr unsigned kSunken = 1u << 23;      // static, picture: sunken edge
constexpr unsigned kShowSelAlways = 1u << 24;
constexpr unsigned kUpperCase = 1u << 25;  // edit
constexpr unsigned kLeftText = 1u << 26;   // check box, radio button: text left of the box
constexpr unsigned kEditLabels = 1u << 27;  // list view: the user may edit an item's label
}  // namespace cs

// Dialog units: x is a quarter of the dialog font's average character width,
// y an eighth of its height.
struct DialogUnits {
    int x = 0, y = 0, cx = 0, cy = 0;
};

// What automatic layout needs to know of a control beyond its kind: sizes
// in the template's own terms, never coordinates.
struct LayoutHint {
    int chars = 0;      // text field: width in average characters
    int digits = 0;     // number field: the digits it holds
    Size size;          // dialog units: a custom control's or a list's area
    bool unit = false;  // static: the unit shown after the field before it ("min.")
    // Stands on the line of the row before it, after that row's field (or
    // its label, for a row without a field): a field's own Edit and Browse
    // buttons, the leader of dots between a label and its button.
    bool trails = false;
    // A drop-down list as wide as `chars` asks whatever its items: one that
    // lists names anybody may have made long keeps its place in the form.
    bool fixedWidth = false;
};

struct ControlTemplate {
    int id = 0;
    ControlKind kind = ControlKind::Static;
    std::string text;
    unsigned style = 0;
    std::optional<DialogUnits> position;  // absent: laid out automatically
    // Automatic layout: the id of the group box this control sits in (0: none).
    int group = 0;
    LayoutHint hint;
};

struct DialogTemplate {
    int id = 0;
    std::string caption;
    // Absent: the layer lays the controls out itself (labels beside their
    // fields, group boxes around their members, buttons at the bottom right).
    std::optional<Size> size;  // dialog units
    FontDescription font;      // "MS Sans Serif" 8 unless given
    std::vector<ControlTemplate> controls;
};

// A program's resource tables.
struct Resources {
    std::map<int, Menu> menus;
    std::map<int, std::vector<Accelerator>> accelerators;
    std::map<int, Toolbar> toolbars;
    std::map<int, std::string> strings;
    std::map<int, DialogTemplate> dialogs;

    // The string of id, or empty.
    std::string LoadString(int id) const;
    // A command's status-bar prompt (before "\n") and tooltip (after it).
    std::string Prompt(int id) const;
    std::string Tooltip(int id) const;
    const DialogTemplate* FindDialog(int id) const;  // null when absent
};

// Pixels of a rectangle given in dialog units, for a dialog font.
Rect DialogUnitsToPixels(const DialogUnits& du, const FontDescription& font);
Size DialogBaseUnits(const FontDescription& font);

}  // namespace veltrane::ui
