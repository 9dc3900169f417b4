// More synthetic input for tests, beside input_simulation.h: dragging, mouse
// moves, right clicks and the wheel; expanding and choosing tree items at any
// depth as a user does; answering a chain of modal dialogs; pumping the event
// loop until something holds; reading back the pixels a window shows. Part of
// veltrane_ui_testing, which only tests link.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/input_simulation.h"
#include "platform/ui/picture.h"
#include "platform/ui/types.h"

namespace veltrane::ui {

class Dialog;
class FrameWindow;

// Points in the window's client coordinates.
// Press at from, moves on the way, release at to (left button).
void SimulateDrag(Window& w, Point from, Point to, unsigned modifiers = 0);
void SimulateRightClick(Window& w, Point p = {-1, -1});
// delta in wheel units: 120 one notch away from the user.
void SimulateWheel(Window& w, int delta, Point p = {-1, -1});

// The left button pressed at p and held: moves while it is down go to the
// window holding the capture (or the pressed one), also outside it, as the
// window system sends them; the release ends the hold.
void SimulateButtonDown(Window& w, Point p, unsigned modifiers = 0);
void SimulateHeldMove(Window& w, Point p, unsigned modifiers = 0);
void SimulateButtonUp(Window& w, Point p, unsigned modifiers = 0);

// The user opens item's expand box: the parent hears kItemExpanding and may refuse.
// Returns whether the item is expanded afterwards.
bool SimulateExpand(TreeView& tree, TreeItem item);
// The user opens every parent of item (each may refuse) and clicks item.
// Returns whether item ended up selected.
bool SimulateChooseTreeItem(TreeView& tree, TreeItem item);

// The desktop's highlight colour changes (each call toggles it between the
// original and a darker one): every window hears of the change.
void SimulateSysColorChange();

// Answers the next modal dialogs in turn: the first answer runs on the first
// modal dialog that opens, the next on the one after it (a dialog opened from
// inside another counts as the next). An answer runs once its dialog is the
// active window, so keys it types reach the dialog. Each answer ends its dialog or leaves it
// to the program. Answered() says how many ran; dialogs opening after the
// last answer are left alone.
class ModalChain {
  public:
    explicit ModalChain(std::vector<std::function<void(Dialog&)>> answers);
    ~ModalChain();
    int Answered() const;

  private:
    struct State;
    std::shared_ptr<State> state_;
};

// Whether a menu or a drop-down list is open (a popup holds the keyboard).
bool PopupIsOpen();

// Runs the event loop until done() holds or timeoutMs passed; returns done().
// What was posted before the call is handled however late the call runs. The
// default time-out only ends a wait that would otherwise hang.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 60000);

// What a window shows, its children drawn in, pixel for pixel (the picture
// RenderToPng saves); null when the window does not exist.
Bitmap WindowPicture(const Window& w);
// What the frame's toolbar button of command shows; null when it has none.
Bitmap ToolbarButtonPicture(const FrameWindow& frame, int command);
// Whether picture stands somewhere in shown, every pixel it paints at full
// opacity the same there.
bool ShowsPicture(const Bitmap& shown, const Bitmap& picture);

}  // namespace veltrane::ui
