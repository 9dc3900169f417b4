// Controls beside the standard set: a progress bar, a push button drawn with
// a picture for each of its states, and the colours a parent gives a control.
#pragma once

#include <optional>
#include <string>

#include "platform/ui/controls.h"
#include "platform/ui/picture.h"

namespace veltrane::ui {

class ProgressBar : public Control {
  public:
    ProgressBar() : Control(ControlKind::Progress, 0) {}
    void SetRange(int lower, int upper);
    int GetPos() const;
    // Returns the position before.
    int SetPos(int pos);
    int OffsetPos(int delta);
    void SetStep(int step);
    int StepIt();
    std::pair<int, int> GetRange() const;

  private:
    int step_ = 10;
};

// Which picture a bitmap button shows.
enum class ButtonFace { Up, Down, Focus, Disabled };
// Disabled wins over pressed, pressed over focused; a missing disabled or
// focus picture falls back to the up picture.
ButtonFace ChooseButtonFace(bool enabled, bool pressed, bool focused);

class BitmapButton : public Button {
  public:
    BitmapButton() : Button(ControlKind::BitmapButton, 0) {}
    // Pictures of the four states by id or name; a missing one is left null.
    bool LoadBitmaps(int up, int down, int focus = 0, int disabled = 0);
    bool LoadBitmaps(const std::string& up, const std::string& down, const std::string& focus = {},
                     const std::string& disabled = {});
    void SetBitmaps(Bitmap up, Bitmap down, Bitmap focus, Bitmap disabled);
    // Sizes the button to its up picture.
    void SizeToContent();
    // The state shown now, and its picture (the up picture where the state has none).
    ButtonFace GetFace() const;
    const Bitmap& GetFaceBitmap() const;
    const Bitmap& GetBitmap(ButtonFace face) const;
    // Shows the button pushed in (true) or out, as a mouse press does.
    void SetState(bool pushed);

  private:
    Bitmap faces_[4];
};

// The colours a parent gives one of its controls (static texts, check boxes,
// edits, the dialog itself): text and background; nullopt keeps the current.
void SetControlColours(Window& control, std::optional<Colour> text,
                       std::optional<Colour> background);
Colour GetControlTextColour(const Window& control);
Colour GetControlBkColour(const Window& control);

}  // namespace veltrane::ui
