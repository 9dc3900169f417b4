// The wait cursor over every window of the program while a long operation
// runs on the UI thread. Calls nest; the cursor goes when the last ends.
#pragma once

namespace veltrane::ui {

void BeginWaitCursor();
void EndWaitCursor();
// Whether the wait cursor is up.
bool IsWaitCursorShown();

// BeginWaitCursor for the lifetime of the object.
class WaitCursor {
  public:
    WaitCursor() { BeginWaitCursor(); }
    ~WaitCursor() { EndWaitCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace veltrane::ui
