// Where new MDI children open: inside the client area whatever its size and
// however many are open.
#include <gtest/gtest.h>

#include "platform/ui/frame.h"

namespace veltrane::ui {
namespace {

TEST(MdiPlacement, NewChildrenStepDownAndRightButStayInsideTheClientArea) {
    struct Case {
        Rect client;
        int index;
        Rect expected;
    };
    const Case cases[] = {
        {{0, 0, 880, 480}, 0, {0, 0, 528, 288}},
        {{0, 0, 880, 480}, 1, {26, 26, 554, 314}},
        {{0, 0, 880, 480}, 7, {182, 182, 710, 470}},
        {{0, 0, 880, 480}, 8, {0, 0, 528, 288}},  // no room left: back to the corner
        {{0, 0, 150, 100}, 1, {0, 0, 150, 100}},  // smaller than a child: the whole area
    };
    for (const Case& c : cases) {
        Rect r = NewChildPlacement(c.client, c.index, 26);
        EXPECT_EQ(r, c.expected) << c.index << " " << ToString(r);
        EXPECT_EQ(r.Intersect(c.client), r);
    }
}

}  // namespace
}  // namespace veltrane::ui
