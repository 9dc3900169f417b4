// A button held down over several steps, as a grid's drag selection with
// automatic scrolling needs it: the moves reach the window that pressed,
// outside the window too.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/test_helpers.h"
#include "platform/ui/window.h"
#include "ui_test_app.h"

namespace veltrane::ui {
namespace {

class Pressed : public Window {
  public:
    std::vector<std::string> events;
    void OnMouseDown(MouseButton, Point p, unsigned) override {
        SetCapture();
        events.push_back("down " + std::to_string(p.x) + "," + std::to_string(p.y));
    }
    void OnMouseMove(Point p, unsigned flags) override {
        events.push_back("move " + std::to_string(p.x) + "," + std::to_string(p.y) +
                         ((flags & mk::kLeftButton) ? " held" : ""));
    }
    void OnMouseUp(MouseButton, Point p, unsigned) override {
        ReleaseCapture();
        events.push_back("up " + std::to_string(p.x) + "," + std::to_string(p.y));
    }
};

TEST(TestHelpers, AHeldButtonMovesOutsideTheWindowToTheWindowThatPressed) {
    testing::TestApp();
    Pressed w;
    ASSERT_TRUE(w.CreateEx(nullptr, {40, 40, 140, 120}, 0, "held"));
    w.ShowWindow(ShowCommand::Show);
    SimulateButtonDown(w, {10, 10});
    SimulateHeldMove(w, {20, 30});
    SimulateHeldMove(w, {50, 150});  // below the window
    SimulateButtonUp(w, {50, 150});
    std::vector<std::string> expected = {"down 10,10", "move 20,30 held", "move 50,150 held",
                                         "up 50,150"};
    EXPECT_EQ(w.events, expected);
}

}  // namespace
}  // namespace veltrane::ui
