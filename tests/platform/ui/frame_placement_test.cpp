// Where a frame opens: inside the screen's available area, whatever size it
// asks for and whatever the scale factor made of the screen.
#include <gtest/gtest.h>

#include "platform/ui/frame.h"
#include "platform/ui/screen.h"
#include "platform/ui/test_helpers.h"
#include "ui_test_app.h"

namespace veltrane::ui {
namespace {

TEST(FramePlacement, AFrameLargerThanTheAreaShrinksAndMovesIntoIt) {
    struct Case {
        Rect wanted;
        Rect area;
        Rect expected;
    };
    const Case cases[] = {
        // Room enough: as asked.
        {{40, 40, 875, 605}, {0, 0, 1280, 1000}, {40, 40, 875, 605}},
        // The screen of 1280 x 1024 at scale factor 2 (640 x 512, a panel
        // taking 12): as large as the area leaves once the caption (20) and
        // the border (4) are added.
        {{40, 40, 875, 605}, {0, 0, 640, 500}, {4, 24, 636, 496}},
        // Larger than the area in one direction only: moved back, not shrunk.
        {{600, 40, 900, 300}, {0, 0, 800, 600}, {496, 40, 796, 300}},
        // An area that starts further in (a panel at the left and the top).
        {{0, 0, 300, 200}, {100, 30, 900, 700}, {104, 54, 404, 254}},
    };
    for (const Case& c : cases) {
        Rect placed = FramePlacement(c.wanted, c.area, 20, 4);
        EXPECT_EQ(placed, c.expected) << ToString(c.wanted) << " in " << ToString(c.area);
        const Rect outer{placed.left - 4, placed.top - 24, placed.right + 4, placed.bottom + 4};
        EXPECT_EQ(outer.Intersect(c.area), outer) << ToString(placed);
    }
}

TEST(FramePlacement, AFrameAskingForMoreThanTheScreenOpensWithinTheWorkArea) {
    testing::TestApp();
    Resources res;
    FrameWindow frame;
    ASSERT_TRUE(frame.LoadFrame(res, 1, "Placed", {}));
    const Rect area = GetWorkArea();
    ASSERT_FALSE(area.IsEmpty());
    frame.PlaceFrame({40, 40, 40 + area.Width() * 2, 40 + area.Height() * 2});
    frame.ShowWindow(ShowCommand::Show);
    Application::ProcessPendingEvents();
    const Rect placed = frame.GetWindowRect();
    EXPECT_EQ(placed.Intersect(area), placed) << ToString(placed) << " in " << ToString(area);
    EXPECT_GT(placed.Width(), area.Width() / 2);
}

}  // namespace
}  // namespace veltrane::ui
