// Focus, capture and keys as pages and the grid rely on them: kill-focus once
// per real loss (page switch, message box, deactivation), the capture taken
// away and its window told, keys offered to the focus window before the
// frame's accelerators. These also run on a real X server (Xvfb).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/frame.h"
#include "platform/ui/input_simulation.h"
#include "platform/ui/message_box.h"
#include "ui_test_app.h"

namespace veltrane::ui {
namespace {

// Logs the focus notices and clicks of its controls.
class LoggingPage : public PropertyPage {
  public:
    explicit LoggingPage(DialogTemplate t) : PropertyPage(std::move(t)) {}
    std::vector<std::string> log;
    void OnNotify(Notification& n) override {
        if (n.code == nc::kKillFocus)
            log.push_back("kill " + std::to_string(n.id) + " " + GetDlgItemText(n.id));
        else if (n.code == nc::kSetFocus)
            log.push_back("set " + std::to_string(n.id));
        else if (n.code == nc::kClicked)
            log.push_back("clicked " + std::to_string(n.id));
        PropertyPage::OnNotify(n);
    }
};

DialogTemplate PortsPage(int id) {
    DialogTemplate t;
    t.id = id;
    t.size = Size{160, 60};
    t.controls = {
        {id + 1, ControlKind::Static, "&POP server", 0, DialogUnits{5, 7, 60, 8}},
        {id + 2, ControlKind::Edit, "110", cs::kNumber, DialogUnits{70, 5, 40, 12}},
        {id + 3, ControlKind::Edit, "25", cs::kNumber, DialogUnits{70, 20, 40, 12}},
        {id + 4, ControlKind::PushButton, "&Apply", 0, DialogUnits{70, 38, 40, 14}},
    };
    return t;
}

// A grid-like control: it paints itself, takes the capture while dragging,
// and wants every key.
class Grid : public Window {
  public:
    std::vector<std::string> events;
    void OnPaint(DeviceContext& dc) override {
        dc.FillSolidRect(GetClientRect(), Rgb(255, 255, 255));
    }
    bool OnKeyDown(int vkey, unsigned flags) override {
        if (!(flags & mk::kControl)) return false;
        events.push_back(std::string("ctrl ") + static_cast<char>(vkey));
        return vkey == 'C' || vkey == 'X' || vkey == 'V' || vkey == 'A';
    }
    void OnCaptureChanged() override { events.push_back("capture lost"); }
    void OnKillFocus() override { events.push_back("kill focus"); }
    bool WantsAllKeys() const override { return true; }
};

TEST(Focus, APageSwitchReportsTheTypedValueOnceBeforeThePageIsLeft) {
    testing::TestApp();
    Window host;
    ASSERT_TRUE(host.CreateEx(nullptr, {40, 40, 440, 240}, 0, "sheet"));
    LoggingPage first(PortsPage(1000)), second(PortsPage(2000));
    PropertySheet sheet("Admin");
    sheet.AddPage(&first);
    sheet.AddPage(&second);
    ASSERT_TRUE(sheet.Create(&host, {0, 0, 400, 200}));
    ActivateTopLevel(host);

    Window& port = *first.GetDlgItem(1002);
    SimulateClick(port);
    ASSERT_TRUE(port.HasFocus());
    first.log.clear();
    SimulateKey(port, vk::kEnd);
    SimulateText(port, "0");
    ASSERT_TRUE(sheet.SetActivePage(1));
    EXPECT_EQ(first.log, (std::vector<std::string>{"kill 1002 1100"}));
    EXPECT_FALSE(port.HasFocus());

    // Switching back and away again is no new loss: the field no longer has the focus.
    ASSERT_TRUE(sheet.SetActivePage(0));
    ASSERT_TRUE(sheet.SetActivePage(1));
    EXPECT_EQ(first.log.size(), 1u);
    // Filling a control reports nothing.
    first.SetDlgItemText(1003, "26");
    EXPECT_EQ(first.log.size(), 1u);
}

// A page whose port field has the focus and whose grid holds the capture,
// beside another top-level window.
struct TwoWindows {
    LoggingPage page{PortsPage(1000)};
    LoggingPage other{PortsPage(3000)};
    Grid grid;
    explicit TwoWindows(int top) {
        testing::TestApp();
        page.Create(nullptr, false);
        page.MoveWindow({20, top, 360, top + 140});
        other.Create(nullptr, false);
        other.MoveWindow({400, top, 740, top + 140});
        grid.CreateEx(&page, {250, 10, 330, 60}, 1500);
        ActivateTopLevel(page);
        SimulateClick(*page.GetDlgItem(1002));
        grid.SetCapture();
        EXPECT_TRUE(grid.HasCapture());
        page.log.clear();
        other.log.clear();
    }
};

TEST(Focus, AMessageBoxTakesFocusAndCaptureButLeavesOtherWindowsHeard) {
    TwoWindows w(20);
    auto& [page, other, grid] = w;
    std::vector<std::string> seenByHook;
    MessageBoxHook previous = SetMessageBoxHook([&](const MessageBoxRequest&) {
        seenByHook = page.log;
        // Another window still reports what the user does while the box is up.
        other.GetDlgItemAs<Button>(3004)->Click();
        return kIdOk;
    });
    MessageBox(&page, "Save changes?", "Admin", mb::kOk);
    SetMessageBoxHook(std::move(previous));

    EXPECT_EQ(seenByHook, (std::vector<std::string>{"kill 1002 110"}));
    EXPECT_EQ(other.log, (std::vector<std::string>{"clicked 3004"}));
    EXPECT_EQ(grid.events, (std::vector<std::string>{"capture lost"}));
    EXPECT_FALSE(grid.HasCapture());
    // The field has the focus back once the box is gone, and says so.
    EXPECT_EQ(page.log, (std::vector<std::string>{"kill 1002 110", "set 1002"}));
}

TEST(Focus, ARealMessageBoxMutesNoOtherWindowWhileItIsOpen) {
    testing::TestApp();
    if (Application::IsHeadless() || !std::getenv("VELTRANE_UI_TEST_DISPLAY"))
        GTEST_SKIP() << "a real box needs a display";
    TwoWindows w(560);
    auto& [page, other, grid] = w;
    // While the box runs its loop: the user clicks in the other window, then
    // presses Enter in the box.
    int step = 0;
    Application::Instance()->SetTimer(77, 100, [&] {
        if (step++ == 0) {
            other.GetDlgItemAs<Button>(3004)->Click();
            return;
        }
        Application::Instance()->KillTimer(77);
        SimulateKey(page, vk::kReturn);
    });
    EXPECT_EQ(MessageBox(&page, "Save changes?", "Admin", mb::kOk), kIdOk);
    EXPECT_EQ(other.log, (std::vector<std::string>{"clicked 3004"}));
    EXPECT_EQ(grid.events, (std::vector<std::string>{"capture lost"}));
    EXPECT_EQ(page.log.front(), "kill 1002 110");
}

TEST(Focus, DeactivationIsARealLossEachTimeAndEndsTheCapture) {
    TwoWindows w(200);
    auto& [page, other, grid] = w;
    ActivateTopLevel(other);
    Application::ProcessPendingEvents();
    EXPECT_EQ(page.log, (std::vector<std::string>{"kill 1002 110"}));
    EXPECT_EQ(grid.events, (std::vector<std::string>{"capture lost"}));
    ActivateTopLevel(page);
    ActivateTopLevel(other);
    EXPECT_EQ(page.log, (std::vector<std::string>{"kill 1002 110", "set 1002", "kill 1002 110"}));
}

TEST(Focus, ACaptureTakenByAnotherWindowIsToldOnceAndReleasingTellsTheHolderOnly) {
    TwoWindows w(380);
    Grid second;
    ASSERT_TRUE(second.CreateEx(&w.other, {250, 10, 330, 60}, 1600));
    second.SetCapture();
    EXPECT_EQ(w.grid.events, (std::vector<std::string>{"capture lost"}));
    EXPECT_TRUE(second.HasCapture());
    w.grid.ReleaseCapture();  // no longer its capture: nothing happens
    EXPECT_TRUE(second.HasCapture());
    second.ReleaseCapture();
    EXPECT_EQ(second.events, (std::vector<std::string>{"capture lost"}));
    EXPECT_EQ(w.grid.events.size(), 1u);
}

TEST(Keys, AFocusedGridSeesItsEditKeysBeforeTheFramesAccelerators) {
    testing::TestApp();
    Resources res;
    res.menus[128].popups = {MenuItem::Popup("&Edit", {MenuItem::Command(kIdEditCopy, "&Copy"),
                                                       MenuItem::Command(kIdFilePrint, "&Print")})};
    res.accelerators[128] = {{'C', mk::kControl, kIdEditCopy}, {'P', mk::kControl, kIdFilePrint}};
    FrameWindow frame;
    ASSERT_TRUE(frame.LoadFrame(res, 128, "Admin", {}));
    class GridView : public View {
      public:
        Grid grid;
        void OnInitialUpdate() override { grid.CreateEx(this, {10, 10, 200, 120}, 1000); }
    } view;
    ASSERT_TRUE(frame.SetClientView(view));
    frame.MoveWindow({20, 20, 420, 320});
    frame.ShowWindow(ShowCommand::Show);
    ActivateTopLevel(frame);
    int copies = 0, prints = 0;
    frame.BindCommand(kIdEditCopy, [&] { ++copies; });
    frame.BindCommand(kIdFilePrint, [&] { ++prints; });

    view.grid.SetFocus();
    Application::ProcessPendingEvents();
    ASSERT_TRUE(view.grid.HasFocus());
    SimulateKey(view.grid, 'C', mk::kControl);
    SimulateKey(view.grid, 'P', mk::kControl);  // the grid leaves this one to the frame
    EXPECT_EQ(view.grid.events, (std::vector<std::string>{"ctrl C", "ctrl P"}));
    EXPECT_EQ(copies, 0);
    EXPECT_EQ(prints, 1);

    // A command from the menu goes to the focus window first when it binds it.
    int gridCopies = 0;
    view.grid.BindCommand(kIdEditCopy, [&] { ++gridCopies; });
    EXPECT_TRUE(frame.ExecuteCommand(kIdEditCopy));
    EXPECT_EQ(gridCopies, 1);
    EXPECT_EQ(copies, 0);
}

}  // namespace
}  // namespace veltrane::ui
