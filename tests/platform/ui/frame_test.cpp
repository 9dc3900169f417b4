// Frames: MDI cascade and tiling geometry, command routing with its
// enabling, status-bar prompts and tooltips, rendering a whole frame to PNG.
#include "platform/ui/frame.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input_simulation.h"
#include "platform/ui/test_helpers.h"
#include "ui_test_app.h"

namespace veltrane::ui {
namespace {

// Checks the layout functions on plain rectangles, without a window. Expected values show the
// rounding rule: three rows in a height of 400 begin at 0, 133 and 266, and the last one runs on
// to 400, so it is 134 high and no strip stays uncovered.
TEST(MdiGeometry, TilingAndCascadeCoverTheClientAsWindowsDoes) {
    const Rect client{0, 0, 600, 400};
    // Tile horizontally: one above the other; vertically: side by side.
    EXPECT_EQ(TileLayout(client, 2, true),
              (std::vector<Rect>{{0, 0, 600, 200}, {0, 200, 600, 400}}));
    EXPECT_EQ(TileLayout(client, 2, false),
              (std::vector<Rect>{{0, 0, 300, 400}, {300, 0, 600, 400}}));
    EXPECT_EQ(TileLayout(client, 3, true),
              (std::vector<Rect>{{0, 0, 600, 133}, {0, 133, 600, 266}, {0, 266, 600, 400}}));
    EXPECT_EQ(TileLayout(client, 1, false), (std::vector<Rect>{client}));
    // Zero windows give an empty list, so a frame without children has nothing to place.
    EXPECT_TRUE(TileLayout(client, 0, true).empty());
    // Five windows: two columns, the later one taking the extra window; no
    // gap and no overlap.
    for (bool horizontal : {true, false}) {
        // Five windows don't divide evenly, so no exact rectangles are compared. Three properties
        // together prove the tiling instead: each tile lies inside the client, no two overlap, and
        // the areas add up to 600 x 400 = 240000.
        std::vector<Rect> five = TileLayout(client, 5, horizontal);
        ASSERT_EQ(five.size(), 5u);
        long area = 0;
        for (const Rect& r : five) {
            EXPECT_FALSE(r.IsEmpty());
            EXPECT_EQ(r.Intersect(client), r);
            area += static_cast<long>(r.Width()) * r.Height();
            for (const Rect& other : five) {
                // Tiles are told apart by address, not by value, so two tiles with equal
                // rectangles would still be compared and reported as overlapping.
                if (&other == &r) continue;
                EXPECT_TRUE(r.Intersect(other).IsEmpty());
            }
        }
        EXPECT_EQ(area, 600L * 400L);
    }
    // With three windows and a step of 20, the size is the client less two steps, 560 x 360. The
    // third window, moved by 40, then ends exactly at 600, 400.
    EXPECT_EQ(CascadeLayout(client, 3, 20),
              (std::vector<Rect>{{0, 0, 560, 360}, {20, 20, 580, 380}, {40, 40, 600, 400}}));
    // Many windows: never smaller than half the client, starting over at the
    // top left when the next would leave the client.
    std::vector<Rect> many = CascadeLayout(client, 30, 20);
    // Thirty windows sized by the rule above would be only 600 - 29 * 20 = 20 wide, so here the
    // lower limit of 300, half the client, has to take over.
    for (const Rect& r : many) {
        EXPECT_EQ(r.Intersect(client), r);
        EXPECT_GE(r.Width(), 300);
    }
    EXPECT_EQ(many[0].left, 0);
}

// Menu, toolbar and strings as the frame tests load them. Menu and toolbar share the key 128,
// which is the one id the tests pass to LoadFrame.
Resources FrameResources() {
    Resources res;
    res.menus[128].popups = {
        MenuItem::Popup("&File", {MenuItem::Command(32790, "Load &Admin"), MenuItem::Separator(),
                                  MenuItem::Command(kIdAppExit, "E&xit")}),
        MenuItem::Popup("&Tools", {MenuItem::Command(32773, "&Process"),
                                   MenuItem::Grayed(32779, "&Service Startup"),
                                   MenuItem::Command(32780, "&Core Dump")}),
        MenuItem::Popup("&Window", {MenuItem::Command(kIdWindowCascade, "&Cascade"),
                                    MenuItem::Command(kIdWindowTileHorz, "Tile &Horizontally"),
                                    MenuItem::Command(kIdWindowTileVert, "Tile &Vertically")}),
    };
    // The entry 0 names no command: ToolbarCommandIds() is expected to give just 32773 and 32790
    // for these three entries.
    res.toolbars[128].buttons = {{32773}, {0}, {32790}};
    // One string serves two places: the part before the newline is the status-bar prompt, the part
    // after it the tooltip.
    res.strings[32773] = "Process Local Mail\nRun Spooler";
    res.strings[32790] = "Launch the admin station\nLoad Admin";
    return res;
}

// A form filled by a list of two columns. The base class needs the finished template in its
// constructor, before any member code can run, so a lambda builds it and is called on the spot.
struct ListViewForm : FormView {
    ListViewForm()
        : FormView([] {
              DialogTemplate t;
              t.id = 102;
              t.size = Size{200, 100};
              t.controls = {{1001, ControlKind::ListView, "", cs::kNoHeader | cs::kBorder,
                             DialogUnits{0, 0, 200, 100}}};
              return t;
          }()) {}
    void OnInitialUpdate() override {
        auto* list = GetDlgItemAs<ListView>(1001);
        list->InsertColumn(0, "", 180);
        list->InsertColumn(1, "", 150);
        const char* rows[][2] = {
            {"Local Time", "12:00:00"}, {"Up Time", "59 min"}, {"POP Clients", "0/10"}};
        for (auto& row : rows) {
            // The row index comes from InsertItem, and the second column's text must go to that
            // same index.
            int i = list->InsertItem(-1, row[0]);
            list->SetItemText(i, 1, row[1]);
        }
        // Replaces the caption given to CreateChild; the MDI test expects "Status Overview" where
        // it passed "Status Window".
        SetDocumentTitle("Status Overview");
    }
};

struct LogForm : FormView {
    LogForm()
        : FormView([] {
              DialogTemplate t;
              t.id = 101;
              t.size = Size{200, 100};
              t.controls = {
                  {1000, ControlKind::ListBox, "", cs::kVScroll, DialogUnits{0, 0, 200, 100}}};
              return t;
          }()) {}
    void OnInitialUpdate() override {
        SetDocumentTitle("Event Log");
        for (int i = 0; i < 5; ++i)
            GetDlgItemAs<ListBox>(1000)->AddString("Log line " + std::to_string(i));
    }
    // Keeps the list box as large as the view. The lookup is repeated at each call and a null
    // result is passed over, so a size change while control 1000 doesn't exist does no harm.
    void OnSize(int cx, int cy) override {
        if (Window* list = GetDlgItem(1000)) list->MoveWindow({0, 0, cx, cy});
    }
};

// Follows a command along its route. The same id is bound first at the frame and later at the
// active view, and separate counters show which handler ran.
TEST(Frame, CommandsAreRoutedAndUnboundOnesAreDisabled) {
    testing::TestApp();
    Resources res = FrameResources();
    MdiFrameWindow frame;
    ASSERT_TRUE(frame.LoadFrame(res, 128, "Veltrane"));
    int processed = 0;
    frame.BindCommand(32773, [&] { ++processed; });
    // The grayed item gets a handler on purpose: without one it would be disabled for lack of a
    // binding, and the test couldn't tell that graying alone is enough.
    frame.BindCommand(32779, [] { ADD_FAILURE() << "a grayed item ran"; });
    EXPECT_TRUE(frame.QueryCommand(32773).enabled);
    EXPECT_FALSE(frame.QueryCommand(32780).enabled);  // nobody binds it
    EXPECT_FALSE(frame.QueryCommand(32779).enabled);  // grayed in the menu
    EXPECT_TRUE(frame.ExecuteCommand(32773));
    EXPECT_FALSE(frame.ExecuteCommand(32780));
    EXPECT_FALSE(frame.ExecuteCommand(32779));
    EXPECT_EQ(processed, 1);

    // The active view comes first on the route, the application last.
    auto* child = frame.CreateChild(std::make_unique<LogForm>(), "Event Log");
    ASSERT_NE(child, nullptr);
    int viewRan = 0, appRan = 0;
    // The view takes 32773 over from the frame: viewRan becomes 1 while processed stays at 1 from
    // the earlier call, so a command stops at the first handler found.
    child->GetView()->BindCommand(32773, [&] { ++viewRan; });
    Application::Instance()->BindCommand(32790, [&] { ++appRan; });
    EXPECT_TRUE(frame.ExecuteCommand(32773));
    EXPECT_TRUE(frame.ExecuteCommand(32790));
    EXPECT_EQ(viewRan, 1);
    EXPECT_EQ(processed, 1);
    EXPECT_EQ(appRan, 1);
    // The handler refers to the local appRan, and the application object isn't part of this test's
    // frame. The binding has to go before the function returns, or a later 32790 would write to a
    // dead variable.
    Application::Instance()->UnbindCommand(32790);

    // The standard commands work without any binding.
    EXPECT_TRUE(frame.IsToolbarVisible() || !frame.IsWindowVisible());
    EXPECT_TRUE(frame.QueryCommand(kIdViewStatusBar).checkable);
    EXPECT_EQ(frame.ToolbarCommandIds(), (std::vector<int>{32773, 32790}));
    EXPECT_EQ(frame.ToolbarTooltip(32773), "Run Spooler");
    EXPECT_EQ(frame.GetMessageText(), "Ready");
    EXPECT_EQ(res.Prompt(32790), "Launch the admin station");
    EXPECT_EQ(res.Tooltip(32790), "Load Admin");
    // Unknown ids are no error: a missing string gives empty text, a missing dialog a null
    // pointer.
    EXPECT_EQ(res.Prompt(4711), "");
    EXPECT_EQ(res.FindDialog(128), nullptr);
    // LoadFrame without a pane list gives the message pane, 0, and three key indicators. The SDI
    // test passes an empty list and keeps only pane 0.
    EXPECT_EQ(frame.StatusPanes(),
              (std::vector<int>{0, kIdIndicatorCaps, kIdIndicatorNum, kIdIndicatorScrl}));
}

// The command handler only flips the flag; the button's state comes solely from the update
// handler, which reads the flag.
TEST(Frame, AToolbarCheckButtonShowsWhatItsUpdateHandlerSays) {
    testing::TestApp();
    Resources res = FrameResources();
    FrameWindow frame;
    ASSERT_TRUE(frame.LoadFrame(res, 128, "Veltrane"));
    bool on = false;
    frame.BindCommand(32773, [&] { on = !on; });
    frame.BindCommandUpdate(32773, [&](CommandUI& ui) { ui.SetCheck(on); });
    EXPECT_FALSE(frame.IsToolbarButtonChecked(32773));
    EXPECT_TRUE(frame.ExecuteCommand(32773));
    // The button follows the flag while events are processed, not inside ExecuteCommand, so the
    // test pumps until it has caught up.
    EXPECT_TRUE(PumpUntil([&] { return frame.IsToolbarButtonChecked(32773); }));
    EXPECT_TRUE(frame.QueryCommand(32773).checked);
    EXPECT_TRUE(frame.ExecuteCommand(32773));
    EXPECT_TRUE(PumpUntil([&] { return !frame.IsToolbarButtonChecked(32773); }));
    EXPECT_FALSE(frame.IsToolbarButtonChecked(4711));  // no such button
    // Both handlers refer to the flag, which is declared after the frame and so ends its life
    // first. The window is taken down while the flag still exists.
    frame.DestroyWindow();
}

TEST(Frame, MdiChildrenTileCascadeCloseAndRenderToPng) {
    testing::TestApp();
    Resources res = FrameResources();
    MdiFrameWindow frame;
    ASSERT_TRUE(frame.LoadFrame(res, 128, "Veltrane"));
    frame.MoveWindow({0, 0, 700, 500});
    frame.ShowWindow(ShowCommand::Show);
    MdiChildWindow* log = frame.CreateChild(std::make_unique<LogForm>(), "Log Window");
    MdiChildWindow* status = frame.CreateChild(std::make_unique<ListViewForm>(), "Status Window");
    ASSERT_TRUE(log && status);
    Application::ProcessPendingEvents();
    EXPECT_EQ(log->GetWindowText(), "Event Log");
    EXPECT_EQ(status->GetWindowText(), "Status Overview");
    // The child made last is on top and active. The tiling checks below rely on this order, as the
    // topmost child gets the first tile.
    EXPECT_EQ(frame.GetChildren(), (std::vector<MdiChildWindow*>{status, log}));  // topmost first
    EXPECT_EQ(frame.MDIGetActive(), status);

    Rect client = frame.GetMdiClientRect();
    ASSERT_GT(client.Width(), 100);
    EXPECT_TRUE(frame.ExecuteCommand(kIdWindowTileVert));
    // The expected places come from TileLayout itself, whose numbers the geometry test pins down.
    // What is tested here is that the command applies them to the children in the right order.
    std::vector<Rect> tiles = TileLayout(client, 2, false);
    EXPECT_EQ(status->GetWindowRect(), tiles[0]);
    EXPECT_EQ(log->GetWindowRect(), tiles[1]);
    EXPECT_TRUE(frame.ExecuteCommand(kIdWindowTileHorz));
    tiles = TileLayout(client, 2, true);
    EXPECT_EQ(status->GetWindowRect(), tiles[0]);
    EXPECT_EQ(log->GetWindowRect(), tiles[1]);

    std::string png = (std::filesystem::temp_directory_path() / "veltrane_ui_frame.png").string();
    // A picture left by an earlier run would let the size check pass even if nothing was written
    // now.
    std::remove(png.c_str());
    ASSERT_TRUE(frame.RenderToPng(png));
    EXPECT_GT(std::filesystem::file_size(png), 2000u);
    if (!std::getenv("VELTRANE_KEEP_PNG")) std::remove(png.c_str());

    EXPECT_TRUE(frame.ExecuteCommand(kIdWindowCascade));
    // Cascading goes the other way round from tiling: the rearmost child gets the corner, and the
    // topmost one is moved right and down by equal steps, so each caption stays in view.
    Rect back = log->GetWindowRect(), front = status->GetWindowRect();
    EXPECT_EQ(back.left, 0);
    EXPECT_GT(front.left, back.left);
    EXPECT_EQ(front.left - back.left, front.top - back.top);
    EXPECT_EQ(frame.GetChildren().front(), status);

    // Closing a child leaves the other; Ctrl+F4 closes the active one.
    ASSERT_EQ(frame.GetChildren().size(), 2u);
    log->Close();
    // The child list is compared only after pending events have run. From here on the pointer log
    // must not be used.
    Application::ProcessPendingEvents();
    Application::ProcessPendingEvents();
    EXPECT_EQ(frame.GetChildren(), (std::vector<MdiChildWindow*>{status}));
    MdiChildWindow* third = frame.CreateChild(std::make_unique<LogForm>(), "Log Window");
    ASSERT_TRUE(third);
    Application::ProcessPendingEvents();
    ASSERT_EQ(frame.MDIGetActive(), third);
    third->GetView()->SetFocus();
    // F1 + 3 is F4, as the function keys have consecutive codes. The key goes to the view, not to
    // the child window, so it has to find its way up from the focused view.
    SimulateKey(*third->GetView(), vk::kF1 + 3, mk::kControl);
    Application::ProcessPendingEvents();
    Application::ProcessPendingEvents();
    EXPECT_EQ(frame.GetChildren(), (std::vector<MdiChildWindow*>{status}));
}

}  // namespace
}  // namespace veltrane::ui

namespace veltrane::ui {
namespace {

// A bare view that counts its initial updates, so the test can see that a pane gets exactly one.
struct PaneView : View {
    explicit PaneView(std::string name) : name_(std::move(name)) {}
    std::string name_;
    int initialUpdates = 0;
    void OnInitialUpdate() override { ++initialUpdates; }
};

TEST(Frame, SplitterPanesAndAcceleratorsOfAnSdiFrame) {
    testing::TestApp();
    Resources res;
    res.menus[128].popups = {
        MenuItem::Popup("&File", {MenuItem::Command(32774, "&Save && Apply Changes")})};
    // Each entry is key, modifiers, command. The table has the same key 128 as the menu, so the
    // one LoadFrame call brings in both.
    res.accelerators[128] = {{'P', mk::kControl, kIdFilePrint}, {vk::kF6, 0, kIdNextPane}};
    FrameWindow frame;
    ASSERT_TRUE(frame.LoadFrame(res, 128, "Veltrane Administrator", {}));
    EXPECT_EQ(frame.StatusPanes(), (std::vector<int>{0}));
    EXPECT_FALSE(frame.IsToolbarVisible());  // the resources have no toolbar 128
    SplitterWindow splitter;
    ASSERT_TRUE(splitter.CreateStatic(&frame, 1, 2));
    // A splitter needs at least one row and one column.
    EXPECT_FALSE(SplitterWindow().CreateStatic(&frame, 0, 2));
    PaneView tree("tree"), sheet("sheet");
    ASSERT_TRUE(splitter.CreateView(0, 0, tree, {200, 350}));
    ASSERT_TRUE(splitter.CreateView(0, 1, sheet, {350, 350}));
    // Panes count from 0, so column 2 lies outside a 1 x 2 splitter. The refused call must leave
    // sheet in pane (0, 1), which is checked below.
    EXPECT_FALSE(splitter.CreateView(0, 2, sheet, {10, 10}));
    ASSERT_TRUE(frame.SetClient(splitter));
    frame.MoveWindow({0, 0, 800, 500});
    frame.ShowWindow(ShowCommand::Show);
    Application::ProcessPendingEvents();
    EXPECT_EQ(splitter.GetPaneView(0, 0), &tree);
    EXPECT_EQ(splitter.GetPane(0, 1), &sheet);
    EXPECT_EQ(splitter.GetPane(1, 0), nullptr);
    EXPECT_EQ(tree.initialUpdates, 1);
    EXPECT_EQ(sheet.GetParentFrame(), &frame);
    // The first column keeps the 200 it asked for, and the last takes what is left of the 800,
    // well over its own 350.
    EXPECT_EQ(tree.GetClientRect().Width(), 200);
    EXPECT_GT(sheet.GetClientRect().Width(), 400);
    // Each view's client area has its own origin, so both are mapped to the frame before their
    // edges are compared.
    Rect t = tree.MapRectTo(frame, tree.GetClientRect());
    Rect s = sheet.MapRectTo(frame, sheet.GetClientRect());
    // For whole numbers this means t.right <= s.left: the panes may touch but not overlap.
    EXPECT_LT(t.right, s.left + 1);
    EXPECT_EQ(t.top, s.top);

    int printed = 0, panes = 0;
    frame.BindCommand(kIdFilePrint, [&] { ++printed; });
    frame.BindCommand(kIdNextPane, [&] { ++panes; });
    tree.SetFocus();
    // The keys go to a pane while the commands are bound at the frame, so this covers both the
    // accelerator lookup and the route upwards.
    SimulateKey(tree, 'P', mk::kControl);
    SimulateKey(tree, vk::kF6);
    EXPECT_EQ(printed, 1);
    EXPECT_EQ(panes, 1);

    // A view's title goes to an SDI frame's caption.
    sheet.SetDocumentTitle("Veltrane Administrator - Welcome");
    EXPECT_EQ(frame.GetWindowText(), "Veltrane Administrator - Welcome");
}

}  // namespace
}  // namespace veltrane::ui

namespace veltrane::ui {
namespace {

TEST(Frame, AFormViewSmallerThanItsFormScrollsInsteadOfSquashingIt) {
    testing::TestApp();
    Resources res;
    FrameWindow frame;
    ASSERT_TRUE(frame.LoadFrame(res, 1, "Form", {}));
    ListViewForm form;
    ASSERT_TRUE(frame.SetClientView(form));
    frame.MoveWindow({0, 0, 200, 120});
    frame.ShowWindow(ShowCommand::Show);
    Application::ProcessPendingEvents();
    // The form's full size in pixels depends on its font, so it is computed with the form's own
    // font rather than written as a number.
    Rect full = DialogUnitsToPixels(DialogUnits{0, 0, 200, 100}, form.Template().font);
    // A precondition of the test: if the view were as wide as the form, the next check would prove
    // nothing about scrolling.
    EXPECT_LT(form.GetClientRect().Width(), full.Width());
    EXPECT_EQ(form.GetDlgItem(1001)->GetWindowRect(), full);
    EXPECT_EQ(form.GetDlgItemAs<ListView>(1001)->GetItemCount(), 3);
}

}  // namespace
}  // namespace veltrane::ui

namespace veltrane::ui {
namespace {

TEST(Frame, MinimisingTellsTheFrameWhichMayHideItAndRestoreItLater) {
    testing::TestApp();
    struct TrayFrame : FrameWindow {
        int minimized = 0;
        // Hides the window from within the notification itself. That must not cause a second one,
        // hence the exact count of 1 after several rounds of events and again after restoring.
        void OnMinimize() override {
            ++minimized;
            ShowWindow(ShowCommand::Hide);  // leaves the task bar, as with a tray icon
        }
    } frame;
    Resources res;
    ASSERT_TRUE(frame.LoadFrame(res, 1, "Veltrane", {}));
    frame.ShowWindow(ShowCommand::Show);
    Application::ProcessPendingEvents();
    frame.ShowWindow(ShowCommand::Minimize);
    for (int i = 0; i < 3; ++i) Application::ProcessPendingEvents();
    EXPECT_EQ(frame.minimized, 1);
    EXPECT_FALSE(frame.IsWindowVisible());
    frame.ShowWindow(ShowCommand::Restore);  // what the tray icon's click does
    Application::ProcessPendingEvents();
    EXPECT_TRUE(frame.IsWindowVisible());
    EXPECT_FALSE(frame.IsIconic());
    EXPECT_EQ(frame.minimized, 1);
}

}  // namespace
}  // namespace veltrane::ui

namespace veltrane::ui {
namespace {

// A form holding the place of a sheet larger than the frame shows.
DialogTemplate SheetForm() {
    DialogTemplate t;
    t.id = 103;
    t.size = Size{340, 280};
    // The picture control only marks out a place: the sheet is later created inside it, with its
    // client rectangle as its room.
    t.controls = {{1001, ControlKind::Picture, "", cs::kBlackFrame, DialogUnits{0, 0, 339, 276}}};
    return t;
}

// A list page without positions: a wide list with five buttons after it.
DialogTemplate WideListPage() {
    DialogTemplate t;
    t.id = 215;
    t.caption = "AutoCC";
    ControlTemplate list{1271, ControlKind::ListBox, "", cs::kBorder};
    // The list states only a wanted size, and the buttons nothing at all, so the positions are
    // left to the page's layout.
    list.hint.size = {253, 180};
    t.controls = {list};
    for (int id : {1129, 1059, 1060, 1061, 1062})
        t.controls.push_back({id, ControlKind::PushButton, "Button " + std::to_string(id)});
    return t;
}

// A sheet in a view smaller than it lays its pages out, once it shows, for
// the part in view: a list's buttons stand where the view shows them,
// below the list in as many rows as they need.
TEST(Frame, ASheetInASmallViewKeepsAListPagesButtonsInSight) {
    testing::TestApp();
    Resources res;
    FrameWindow frame;
    ASSERT_TRUE(frame.LoadFrame(res, 1, "Admin", {}));
    FormView form(SheetForm());
    ASSERT_TRUE(frame.SetClientView(form));
    // The sheet gets plain pointers to the pages, which are declared before it and so outlive it.
    PropertyPage first(WideListPage()), second(WideListPage());
    PropertySheet sheet("Admin");
    sheet.AddPage(&first);
    sheet.AddPage(&second);
    Window* place = form.GetDlgItem(1001);
    ASSERT_TRUE(sheet.Create(place, place->GetClientRect()));
    // Made before the frame shows, as the console makes its pages.
    ASSERT_TRUE(sheet.SetActivePage(1));
    ASSERT_TRUE(sheet.SetActivePage(0));
    // Where the last button stood before the frame was made small, kept to compare with the list's
    // right edge at the end.
    Rect whole = second.GetDlgItem(1062)->GetWindowRect();
    frame.MoveWindow({0, 0, 360, 440});
    frame.ShowWindow(ShowCommand::Show);
    Application::ProcessPendingEvents();
    // The second page was inactive while the frame got its size, so it has to be laid out anew for
    // the smaller view when it is switched to.
    ASSERT_TRUE(sheet.SetActivePage(1));
    Application::ProcessPendingEvents();

    const Rect view = form.GetClientRect();
    ASSERT_LT(view.Width(), place->GetClientRect().Width());
    const Rect list =
        second.GetDlgItem(1271)->MapRectTo(form, second.GetDlgItem(1271)->GetClientRect());
    // Counts rows by changes of the top edge, which works because the ids are visited in the order
    // the page adds the buttons. Starting at -1 makes the first button open row one.
    int rows = 0, top = -1;
    for (int id : {1129, 1059, 1060, 1061, 1062}) {
        Window* button = second.GetDlgItem(id);
        const Rect r = button->MapRectTo(form, button->GetClientRect());
        EXPECT_GE(r.left, 0) << id;
        // Beyond being in view, the buttons must keep a margin of 12 pixels to the right and
        // bottom edges.
        EXPECT_LE(r.right, view.right - 12) << id << " in " << ToString(view);
        EXPECT_LE(r.bottom, view.bottom - 12) << id << " in " << ToString(view);
        EXPECT_GT(r.top, list.bottom) << id;
        if (r.top != top) ++rows;
        top = r.top;
    }
    EXPECT_GT(rows, 1);
    // Beside the list where the whole sheet was its room.
    EXPECT_GT(whole.left, first.GetDlgItem(1271)->GetWindowRect().right);
}

}  // namespace
}  // namespace veltrane::ui
