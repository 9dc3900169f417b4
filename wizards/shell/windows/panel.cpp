/*
 * Paints the wizards' full-screen panel and starts the driver behind it. CreateWizardFrame puts
 * the view into the frame and shows it; the first OnDraw paints and then posts the start command,
 * which OnMessage hands to ExecuteCommand and so to the binding that runs the driver. SetPanel and
 * SetElement just store lines and invalidate the view, and Pump processes the waiting events so
 * that such a change can be painted while the driver is still running.
 */
#include "wizards/shell/windows/panel.h"

#include <span>

#include "platform/ui/application.h"
#include "platform/ui/screen.h"
#include "platform/ui/window_styles.h"

namespace veltrane::wizards::shell_pictures {
std::span<const ui::PictureFile> ShellPictures();
}

namespace veltrane::wizards {

namespace {

constexpr int kTitleX = 10;
constexpr int kTitleY = 10;
constexpr int kTitleHeight = 24;
constexpr int kSmallestTitleHeight = 12;
constexpr int kFirstLineY = 45;
constexpr int kLineStep = 15;
constexpr int kBandsPerHeight = 127;
constexpr ui::Colour kWhite = ui::Rgb(255, 255, 255);

}  // namespace

// A height of 1016 gives bands of 8 pixels; a height of 100 would give 0. The minimum of 1 also
// ends the band loop in PaintWizardPanel, which would run forever with a step of 0.
int PanelBandHeight(int clientHeight) {
    int h = clientHeight / kBandsPerHeight;
    return h < 1 ? 1 : h;
}

// The brush is XORed over white, so the colour seen is its complement: band 0 is (254, 255, 0) and
// shows as (1, 0, 255), band 99 is (155, 205, 0) and shows as (100, 50, 255). Blue stays full
// while red and green rise down the panel, red wrapping at 256.
ui::Colour PanelBandBrush(int band) {
    return ui::Rgb(255 - ((band + 1) % 256), 255 - (((band + 1) / 2) % 256), 0);
}

void DrawPanelBitmap(ui::DeviceContext& dc, int x, int y, ui::Colour transparent,
                     const ui::Bitmap& picture) {
    if (picture.IsNull()) return;
    // White mask pixels keep the target through the AND, so the second XOR undoes the first. Black
    // ones clear it, so the second XOR leaves the picture's own pixel. The black and white set
    // below give the mask these two values.
    ui::Bitmap mask = picture.CreateMask(transparent);
    ui::Rect all{0, 0, picture.Width(), picture.Height()};
    dc.SaveDC();
    dc.SetBkColour(kWhite);
    dc.SetTextColour(ui::Rgb(0, 0, 0));
    dc.BitBlt({x, y}, picture, all, ui::rop::kSrcInvert);
    dc.BitBlt({x, y}, mask, all, ui::rop::kSrcAnd);
    dc.BitBlt({x, y}, picture, all, ui::rop::kSrcInvert);
    dc.RestoreDC(-1);
}

void PaintWizardPanel(ui::DeviceContext& dc, ui::Size client, const PanelLines& lines,
                      int lastLineY, const ui::Bitmap& picture) {
    const int w = client.cx, h = client.cy;
    if (w <= 0 || h <= 0) return;
    ui::Bitmap memory(w, h, kWhite);
    {
        // The inner block ends this context before the finished bitmap is copied to the window.
        auto mdc = memory.CreateDC();
        mdc->SetBkMode(ui::BkMode::Transparent);
        mdc->SetBrush(kWhite);
        mdc->PatBlt({0, 0, w, h}, ui::rop::kPatCopy);

        // Saved so that the title's font is dropped again and the lines below use the context's
        // own.
        mdc->SaveDC();
        ui::FontDescription title;
        title.face = "Sans Serif";
        title.height = kTitleHeight;
        title.weight = 700;
        mdc->SelectFont(title);
        // A title that names a long path is drawn smaller rather than cut
        // off at the right edge.
        while (title.height > kSmallestTitleHeight &&
               mdc->GetTextExtent(lines[0]).cx > w - 2 * kTitleX) {
            // Shrinks from 24 in steps of 2 and stops at 12 even if the title is still wider than
            // the client less 10 pixels on both sides.
            title.height -= 2;
            mdc->SelectFont(title);
        }
        mdc->TextOut(kTitleX, kTitleY, lines[0]);
        mdc->RestoreDC(-1);

        int y = kFirstLineY;
        for (std::size_t i = 1; i < lines.size() && lines[i] != "STOP"; ++i) {
            mdc->TextOut(kTitleX, y, lines[i]);
            y += kLineStep;
            // Tested after drawing: with lastLineY at 75 the lines stand at 45, 60 and 75, and the
            // first is drawn whatever the limit.
            if (y > lastLineY) break;
        }

        // The bands come after the text and invert it together with the ground, which sets black
        // text off in the brush colour, yellow on blue. The picture follows the bands so that it
        // keeps its own colours.
        const int band = PanelBandHeight(h);
        for (int i = 0; i * band < h; ++i) {
            mdc->SetBrush(PanelBandBrush(i));
            mdc->PatBlt({0, i * band, w, i * band + band}, ui::rop::kPatInvert);
        }

        DrawPanelBitmap(*mdc, w - picture.Width(), h - picture.Height(), kWhite, picture);
    }
    dc.BitBlt({0, 0}, memory, {0, 0, w, h}, ui::rop::kSrcCopy);
}

WizardView::WizardView(int startCommand, int lastLineY, std::vector<std::string> initialLines)
    : startCommand_(startCommand), lastLineY_(lastLineY) {
    lines_.fill("");
    lines_[1] = "STOP";
    SetPanel(initialLines);
    // The binding looks at driver when the command runs, so the driver can be set after
    // construction; without one the command does nothing.
    BindCommand(startCommand_, [this] {
        if (driver) driver();
    });
}

void WizardView::SetPanel(const std::vector<std::string>& elements) {
    // Element 0 is always the title; "STOP" follows the last line.
    lines_[0] = elements.empty() ? std::string() : elements[0];
    std::size_t n = 1;
    for (; n < elements.size() && n < lines_.size(); ++n) lines_[n] = elements[n];
    // {"T", "a"} gives "T", "a", "STOP". A list that brings its own "STOP" gets no second one, and
    // 15 or more elements fill the array without any. Older lines behind "STOP" stay stored but
    // are not drawn.
    if (n < lines_.size() && (n == 1 || lines_[n - 1] != "STOP")) lines_[n] = "STOP";
    if (Exists()) Invalidate();
}

// Writing over the "STOP" entry lets the lines behind it show again, up to the next "STOP" or the
// end of the array.
void WizardView::SetElement(std::size_t index, const std::string& text) {
    if (index >= lines_.size()) return;
    lines_[index] = text;
    if (Exists()) Invalidate();
}

void WizardView::Pump() {
    ui::Application::ProcessPendingEvents();
}

void WizardView::OnDraw(ui::DeviceContext& dc) {
    ui::Rect r = GetClientRect();
    // Loaded once, at the first paint, and kept, so the shell's pictures have to be registered
    // before then.
    static const ui::Bitmap picture = ui::Bitmap::Load(kPanelPicture);
    PaintWizardPanel(dc, {r.Width(), r.Height()}, lines_, lastLineY_, picture);
    if (!firstPaintDone_) {
        firstPaintDone_ = true;
        // Posted rather than called, so the driver starts after this paint has returned and can
        // run dialogs of its own. The flag is set first, so later paints do not start it again.
        if (auto* frame = dynamic_cast<WizardFrame*>(GetParentFrame()))
            frame->PostCommand(startCommand_);
    }
}

bool WizardFrame::CreateWizardFrame(const std::string& title, WizardView& view) {
    static const ui::Resources kNoResources;
    if (!LoadFrame(kNoResources, 128, title, {})) return false;
    ShowStatusBar(false);
    ShowToolbar(false);
    ui::SetBorderless(*this, true);
    MoveWindow({0, 0, ui::GetSystemMetrics(ui::SystemMetric::FullScreenWidth),
                ui::GetSystemMetrics(ui::SystemMetric::FullScreenHeight)});
    // The view goes in before the window is shown, because its first paint is what starts the
    // driver.
    if (!SetClientView(view)) return false;
    ui::Application::Instance()->SetMainWindow(this);
    ShowWindow(ui::ShowCommand::Show);
    UpdateWindow();
    return true;
}

void WizardFrame::PostCommand(int command) {
    ui::Window::PostMessage(GetSafeHandle(), kCommandMessage, static_cast<std::uintptr_t>(command),
                            0);
}

void WizardFrame::OnMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) {
    if (msg != kCommandMessage) {
        FrameWindow::OnMessage(msg, wParam, lParam);
        return;
    }
    int command = static_cast<int>(wParam);
    if (command == kIdFileClose || command == kIdAppExit) {
        // The frame's window is gone after this, so the command is not passed on to
        // ExecuteCommand.
        DestroyWindow();
        ui::Application::Quit(0);
        return;
    }
    ExecuteCommand(command);
}

void RegisterShellPictures() {
    ui::RegisterPictures(shell_pictures::ShellPictures());
}

}  // namespace veltrane::wizards
