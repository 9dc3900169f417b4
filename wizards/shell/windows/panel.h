// The wizards' full-screen window: a borderless frame covering the work
// area, and the view that paints the instruction panel (a title and a few
// lines over blue bands, a picture in the lower right corner) and starts the
// wizard's driver once the panel has been painted for the first time.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/frame.h"
#include "platform/ui/picture.h"
#include "wizards/shell/wizard_prompter.h"

namespace veltrane::wizards {

inline constexpr int kPanelPicture = 130;
inline constexpr int kIdFileClose = 57602;
inline constexpr int kIdAppExit = 57665;
inline constexpr int kIdWizardStart = 57605;  // Guide and Halvern
inline constexpr int kIdSetupStart = 57638;
// The message that carries a command posted to the frame.
inline constexpr unsigned kCommandMessage = 0x0111;

// The panel's elements: 0 is the title, 1 to 14 the lines; "STOP" ends them.
using PanelLines = std::array<std::string, 15>;

// The height of one background band for a client area h pixels high; a
// band is at least one pixel high.
int PanelBandHeight(int clientHeight);
// The colour XORed into band i.
ui::Colour PanelBandBrush(int band);

// Paints the panel into a memory picture of the client size and copies it
// onto dc in one transfer. The lines are drawn at y = 45, 60, ... up to
// lastLineY; the picture (null: none) goes into the lower right corner with
// white as its transparent colour.
void PaintWizardPanel(ui::DeviceContext& dc, ui::Size client, const PanelLines& lines,
                      int lastLineY, const ui::Bitmap& picture);

// Draws the picture at (x, y), leaving out its pixels of the transparent
// colour, through a mask: picture XOR, mask AND, picture XOR.
void DrawPanelBitmap(ui::DeviceContext& dc, int x, int y, ui::Colour transparent,
                     const ui::Bitmap& picture);

// The panel view. Its handler of the start command is the driver.
class WizardView : public ui::View, public WizardPanel {
  public:
    WizardView(int startCommand, int lastLineY, std::vector<std::string> initialLines);

    // The driver, run by the start command.
    std::function<void()> driver;

    const PanelLines& Lines() const { return lines_; }
    bool FirstPaintDone() const { return firstPaintDone_; }

    void SetPanel(const std::vector<std::string>& elements) override;
    void SetElement(std::size_t index, const std::string& text) override;
    void Pump() override;

    void OnDraw(ui::DeviceContext& dc) override;

  private:
    PanelLines lines_;
    int startCommand_;
    int lastLineY_;
    bool firstPaintDone_ = false;
};

// The borderless frame covering the full-screen work area; it routes
// commands posted to it and ends the program on File Close or App Exit.
class WizardFrame : public ui::FrameWindow {
  public:
    // Makes the frame with the view as its client and shows it.
    bool CreateWizardFrame(const std::string& title, WizardView& view);
    void OnMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) override;
    // Posts a command to the frame, as the view and the driver do.
    void PostCommand(int command);
};

// Registers the shell's pictures (the panel picture 130).
void RegisterShellPictures();

}  // namespace veltrane::wizards
