// What a program sets about a window beyond the standard frame and dialog:
// a borderless top-level window (the wizards' full-screen frame), top-most
// windows, window regions (a rounded window the user drags by its body), a
// menu bar on a dialog, and resizable dialogs.
#pragma once

#include <vector>

#include "platform/ui/resources.h"
#include "platform/ui/types.h"

namespace veltrane::ui {

class Window;
class Dialog;

// A top-level window without caption, border or system menu.
void SetBorderless(Window& topLevel, bool borderless);
bool IsBorderless(const Window& topLevel);
void SetTopMost(Window& topLevel, bool topMost);
bool IsTopMost(const Window& topLevel);

// A rounded-rectangle region in window coordinates, with corner ellipses of
// ellipse.cx by ellipse.cy; only the region is drawn and takes the mouse.
void SetWindowRgnRoundRect(Window& w, const Rect& r, Size ellipse);
void ClearWindowRgn(Window& w);
// Whether a point of the window lies in its region (every point without one).
bool PtInWindowRgn(const Window& w, Point p);

// The user moves the window by dragging any part of it that is not a control.
void EnableDragByBody(Window& topLevel);

// A menu bar on a dialog: the controls move down by its height and the
// dialog grows by as much. Commands go to the dialog's command map.
bool SetDialogMenu(Dialog& dialog, const Menu& menu);
std::vector<int> DialogMenuCommands(const Dialog& dialog);
// As if the user chose the command from the dialog's menu bar.
bool ChooseDialogMenuCommand(Dialog& dialog, int command);
// A check mark beside a command of the dialog's menu bar (a filter that is
// on, a view switch); false when the menu has no such command.
bool CheckDialogMenuItem(Dialog& dialog, int command, bool checked);
bool IsDialogMenuItemChecked(const Dialog& dialog, int command);

// Lets the user resize a dialog made from a template of fixed size, down to
// its template size; the dialog gets OnSize as it changes.
void SetResizable(Dialog& dialog, bool resizable);
// Gives a dialog of fixed size another fixed size (a form that leaves out
// rows of its template shrinks); the user still cannot resize it.
void SetFixedDialogSize(Dialog& dialog, Size size);

}  // namespace veltrane::ui
