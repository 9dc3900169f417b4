// The console's splitter from the keyboard: F6 and Shift+F6 between the
// panes, commands to the pane the user works in, View > Split moving the bar
// with the arrow keys; and a wizard sheet without Cancel.
#include <gtest/gtest.h>

#include <string>

#include "platform/ui/application.h"
#include "platform/ui/dialog.h"
#include "platform/ui/frame.h"
#include "platform/ui/input_simulation.h"
#include "ui_test_app.h"

namespace veltrane::ui {
namespace {

// Drives a one by two splitter through accelerators and simulated keys, then a wizard sheet
// through its buttons. Each pane counts the print commands it receives, so the counters show which
// pane a command was routed to. Focus decides the frame's active view, and the active view
// receives the command. The wizard test collects every finish notification in a list, which shows
// both how often the sheet ended and with what result.
class Pane : public View {
  public:
    explicit Pane(std::string name) : name_(std::move(name)) {}
    int refreshes = 0;
    void OnInitialUpdate() override {
        // Both panes bind the same command id, so only routing decides whose counter rises.
        BindCommand(kIdFilePrint, [this] { ++refreshes; });
    }

  private:
    std::string name_;
};

TEST(SplitterKeys, F6MovesBetweenPanesCommandsFollowAndTheBarMovesByKeys) {
    testing::TestApp();
    Resources res;
    // The table is stored under 128, the id LoadFrame is given below, and is filled in before that
    // call.
    res.accelerators[128] = {{vk::kF6, 0, kIdNextPane},
                             {vk::kF6, mk::kShift, kIdPrevPane},
                             {'P', mk::kControl, kIdFilePrint}};
    FrameWindow frame;
    ASSERT_TRUE(frame.LoadFrame(res, 128, "Admin", {}));
    SplitterWindow splitter;
    ASSERT_TRUE(splitter.CreateStatic(&frame, 1, 2));
    Pane tree("tree"), sheet("sheet");
    ASSERT_TRUE(splitter.CreateView(0, 0, tree, {200, 300}));
    ASSERT_TRUE(splitter.CreateView(0, 1, sheet, {300, 300}));
    ASSERT_TRUE(frame.SetClient(splitter));
    frame.MoveWindow({10, 10, 610, 410});
    frame.ShowWindow(ShowCommand::Show);
    ActivateTopLevel(frame);

    // Focus is set explicitly so that the F6 steps start from a known pane, the left one.
    tree.SetFocus();
    Application::ProcessPendingEvents();
    EXPECT_EQ(frame.GetActiveView(), &tree);
    SimulateKey(tree, vk::kF6);
    EXPECT_TRUE(sheet.HasFocus());
    EXPECT_EQ(frame.GetActiveView(), &sheet);
    SimulateKey(sheet, 'P', mk::kControl);
    EXPECT_EQ(sheet.refreshes, 1);
    EXPECT_EQ(tree.refreshes, 0);
    SimulateKey(sheet, vk::kF6, mk::kShift);
    EXPECT_TRUE(tree.HasFocus());
    // The tree is the first pane, so stepping back from it wraps to the sheet.
    SimulateKey(tree, vk::kF6, mk::kShift);  // round to the last pane
    EXPECT_TRUE(sheet.HasFocus());

    // Measured rather than taken as the 200 asked for, so the checks below depend only on how far
    // the bar moves.
    int width = tree.GetClientRect().Width();
    ASSERT_TRUE(frame.ExecuteCommand(kIdWindowSplit));
    EXPECT_TRUE(splitter.IsTracking());
    // The keys go to the sheet, yet while tracking they move the bar. Two presses widen the tree
    // by 16 pixels, 8 for each, and Return keeps the new place.
    SimulateKey(sheet, vk::kRight);
    SimulateKey(sheet, vk::kRight);
    SimulateKey(sheet, vk::kReturn);
    EXPECT_FALSE(splitter.IsTracking());
    EXPECT_EQ(tree.GetClientRect().Width(), width + 16);

    ASSERT_TRUE(frame.ExecuteCommand(kIdWindowSplit));
    SimulateKey(sheet, vk::kLeft);
    // Escape drops the step made by Left, so the width stays at width + 16 instead of falling to
    // width + 8.
    SimulateKey(sheet, vk::kEscape);  // put back where it was
    EXPECT_EQ(tree.GetClientRect().Width(), width + 16);
    EXPECT_FALSE(splitter.IsTracking());
}

TEST(WizardSheet, WithoutCancelEndsOnlyWithFinish) {
    testing::TestApp();
    Window host;
    ASSERT_TRUE(host.CreateEx(nullptr, {0, 0, 400, 300}, 0, "wizard"));
    DialogTemplate t;
    t.size = Size{120, 60};
    PropertyPage first(t), last(t);
    PropertySheet sheet("Setup");
    sheet.AddPage(&first);
    sheet.AddPage(&last);
    sheet.SetWizardMode(false);
    std::vector<bool> ends;
    sheet.OnFinished = [&](bool finished) { ends.push_back(finished); };
    ASSERT_TRUE(sheet.Create(&host, {0, 0, 400, 300}));
    sheet.PressButton(0);  // there is no Cancel
    EXPECT_TRUE(ends.empty());
    sheet.PressButton(psw::kNext);
    // Finish is offered on the second page before it is pressed.
    sheet.SetWizardButtons(psw::kBack | psw::kFinish);
    sheet.PressButton(psw::kFinish);
    // Exactly one entry, true: neither the ignored button nor Next reported an end.
    EXPECT_EQ(ends, (std::vector<bool>{true}));
    // The picture is written only when the variable names a directory; no check depends on it.
    if (const char* dir = std::getenv("VELTRANE_FORM_PNG_DIR"))
        host.RenderToPng(std::string(dir) + "/wizard_without_cancel.png");
}

}  // namespace
}  // namespace veltrane::ui
