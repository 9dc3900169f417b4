// A static splitter of two rows and two columns: its panes keep their
// columns and rows aligned while bars move and the frame resizes.
#include <gtest/gtest.h>

#include "platform/ui/application.h"
#include "platform/ui/frame.h"
#include "tests/platform/ui/ui_test_app.h"

namespace veltrane::ui {
namespace {

// Builds a frame around a two by two splitter with four plain views and checks that panes sharing
// a column or row stay the same size. The splitter is created on the frame, filled with its views,
// made the frame's client and shown, and only then measured. The same alignment check runs after
// the first layout, after column and row sizes are set, and after the frame shrinks. Pending
// events are processed before each measurement so that it sees the finished layout.
class Pane : public View {};

struct Grid {
    FrameWindow frame;
    SplitterWindow splitter;
    Pane panes[4];

    Rect PaneRect(int row, int column) {
        // Panes are stored row by row, so row 1, column 0 is panes[2]. Mapping into the frame
        // gives all four rectangles one origin; in their own client coordinates they could not be
        // compared.
        View& v = panes[row * 2 + column];
        return v.MapRectTo(frame, v.GetClientRect());
    }
};

TEST(SplitterGrid, FourPanesResizeTogether) {
    testing::TestApp();
    Resources res;
    Grid g;
    ASSERT_TRUE(g.frame.LoadFrame(res, 128, "News", {}));
    ASSERT_TRUE(g.splitter.CreateStatic(&g.frame, 2, 2));
    // Made out of order, as a program may; each asks for 350 by 350.
    for (auto [row, column] : {std::pair{1, 1}, {0, 0}, {1, 0}, {0, 1}})
        ASSERT_TRUE(g.splitter.CreateView(row, column, g.panes[row * 2 + column], {350, 350}));
    EXPECT_FALSE(g.splitter.CreateView(0, 0, g.panes[0], {350, 350}));  // taken
    // Rows run from 0 to 1 here, so row 2 is refused even though the view passed is a real one.
    EXPECT_FALSE(g.splitter.CreateView(2, 0, g.panes[0], {350, 350}));
    ASSERT_TRUE(g.frame.SetClient(g.splitter));
    g.frame.MoveWindow({0, 0, 900, 800});
    g.frame.ShowWindow(ShowCommand::Show);
    Application::ProcessPendingEvents();

    // Rectangles are read afresh on each call, so the check can be repeated after every layout
    // change.
    auto expectAligned = [&] {
        Rect a = g.PaneRect(0, 0), b = g.PaneRect(0, 1), c = g.PaneRect(1, 0), d = g.PaneRect(1, 1);
        EXPECT_EQ(a.Width(), c.Width());
        EXPECT_EQ(b.Width(), d.Width());
        EXPECT_EQ(a.Height(), b.Height());
        EXPECT_EQ(c.Height(), d.Height());
        EXPECT_EQ(a.left, c.left);
        EXPECT_EQ(b.left, d.left);
        // With whole pixels this means a.right <= b.left: neighbours may touch or have a bar
        // between them, but may not overlap.
        EXPECT_LT(a.right, b.left + 1);
        EXPECT_LT(a.bottom, c.top + 1);
    };
    EXPECT_EQ(g.splitter.GetPaneView(1, 0), &g.panes[2]);
    EXPECT_EQ(g.splitter.GetColumnWidth(0), 350);
    EXPECT_EQ(g.splitter.GetRowHeight(0), 350);
    expectAligned();

    g.splitter.SetColumnInfo(0, 200);
    g.splitter.SetRowInfo(0, 120);
    Application::ProcessPendingEvents();
    EXPECT_EQ(g.PaneRect(0, 0).Width(), 200);
    EXPECT_EQ(g.PaneRect(1, 0).Width(), 200);
    EXPECT_EQ(g.PaneRect(0, 1).Height(), 120);
    expectAligned();

    g.frame.MoveWindow({0, 0, 700, 600});
    Application::ProcessPendingEvents();
    expectAligned();
    g.frame.DestroyWindow();
}

}  // namespace
}  // namespace veltrane::ui
