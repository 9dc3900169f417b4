// Tollivar's frame and tray icon off-screen, on a recording tray host: the
// icon, its tip and menu, both clicks, the trigger file and the frames of
// the success and failure animations step by step; the full icon variant's
// scan timer and disabled menu.
#include <gtest/gtest.h>

#include <cstdlib>

#include "common/base_directory_lookup.h"
#include "platform/sys/registry.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_box.h"
#include "platform/ui/picture.h"
#include "platform/ui/test_helpers.h"
#include "platform/ui/tray_host.h"
#include "tests/support/sys_temp_folder.h"
#include "utilities/tollivar/app/main_frame.h"
#include "utilities/tollivar/app/res_tollivar.h"
#include "utilities/tollivar/tray/tray_program.h"

namespace veltrane::tollivar {
namespace {

// Creates the one application object on first use and shares it between the tests; it is never
// deleted, so it outlives every frame.
ui::Application& App() {
    static ui::Application* app = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // Static because a Qt application may go on using its argument array for as long as it
        // lives.
        static char name[] = "test_tollivar";
        static char* argv[] = {name, nullptr};
        auto* a = new ui::Application(1, argv);
        // Pictures are registered before any test can load one by number or name.
        ui::RegisterPictures(TollivarPictures());
        return a;
    }();
    return *app;
}

bool SamePicture(const ui::Bitmap& a, const ui::Bitmap& b) {
    // Two null bitmaps count as different, so a picture that failed to load cannot pass by
    // matching another missing one.
    if (a.IsNull() || b.IsNull() || a.GetSize() != b.GetSize()) return false;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            if (a.GetPixel(x, y) != b.GetPixel(x, y) || a.IsClear(x, y) != b.IsClear(x, y))
                return false;
    return true;
}

ui::Bitmap Icon(int id) {
    return ui::Bitmap::Load(id);
}

// Swaps in the recording host for the length of a test. Events reported through host_.icon reach
// the frame's tray icon, and what the icon then shows or opens is read back from host_.
class TollivarFrame : public ::testing::Test {
  protected:
    void SetUp() override {
        App();
        previous_ = ui::SetTrayHost(&host_);
    }
    void TearDown() override {
        // The frame is local to the test body and already destroyed here, so the application must
        // let go of its pointer to it.
        ui::Application::Instance()->SetMainWindow(nullptr);
        ui::SetTrayHost(previous_);
    }
    // A frame started with a command line, made the main window.
    std::unique_ptr<CMainFrame> Start(const std::string& line) {
        auto frame = std::make_unique<CMainFrame>();
        // A frame that cannot be created never becomes the main window; the caller gets null.
        if (!frame->Create(line)) return nullptr;
        ui::Application::Instance()->SetMainWindow(frame.get());
        return frame;
    }
    // Steps the animation to its end; the pictures shown at each step.
    std::vector<ui::Bitmap> PlayOut(CMainFrame& frame) {
        // Remembers how many pictures came earlier, so only those shown while stepping are
        // returned.
        std::size_t before = host_.pictures.size();
        // Fires the timer by hand instead of waiting, until the animation stops it. The limit of
        // 40 steps keeps an animation that never ends from hanging the test.
        for (int i = 0; i < 40 && frame.TrayIcon().TimerPeriod(kAnimationTimer) != 0; ++i)
            frame.TrayIcon().FireTimer(kAnimationTimer);
        return {host_.pictures.begin() + static_cast<long>(before), host_.pictures.end()};
    }

    ui::RecordingTrayHost host_;
    ui::TrayHost* previous_ = nullptr;
    test::TempFolder folder_;
};

TEST_F(TollivarFrame, DocksWithItsIconTipAndBoldDefaultItem) {
    auto frame = Start("/opt/tollivar /o=0100 -F=" + folder_.Path("~POLL.TMP"));
    ASSERT_NE(frame, nullptr);
    EXPECT_FALSE(frame->IsWindowVisible());
    EXPECT_EQ(frame->Settings().options, "0100");
    EXPECT_EQ(frame->Settings().triggerPath, folder_.Path("~POLL.TMP"));
    ASSERT_TRUE(host_.shown);
    EXPECT_EQ(host_.icon->GetTooltip(), "Double click to activate Tollivar");
    EXPECT_TRUE(SamePicture(host_.pictures.back(), ui::Bitmap::LoadNamed("IDI_TRAYICON")));
    // The default item is given by position and separators count: About is 0, the line is 1 and
    // Activate is 2.
    EXPECT_EQ(frame->TrayIcon().GetDefaultMenuItem(), std::make_pair(2, true));

    // A right click shows menu 101 with Activate in bold; choosing it writes.
    host_.menuAnswer = id::kActivatePoll;
    host_.icon->ReportEvent(ui::TrayEvent::RightButtonUp);
    ASSERT_EQ(host_.menus.size(), 1u);
    EXPECT_EQ(host_.menus[0].items, (std::vector<std::string>{"About Tollivar...", "-",
                                                              "Activate Tollivar", "-", "Exit"}));
    EXPECT_EQ(host_.menus[0].boldItem, "Activate Tollivar");
    EXPECT_EQ(folder_.ReadFile("~POLL.TMP"), "0100");

    // Another icon's notification is not handled; a single click does nothing.
    EXPECT_FALSE(frame->TrayIcon().OnTrayMessage(102, TrayMouseEvent::LeftDoubleClick));
    std::size_t pictures = host_.pictures.size();
    host_.icon->ReportEvent(ui::TrayEvent::LeftButtonDown);
    EXPECT_EQ(host_.pictures.size(), pictures);
}

TEST_F(TollivarFrame, DoubleClickWritesTheFileAndPlaysTheSuccessFrames) {
    auto frame = Start("tollivar /o=0100 /f=" + folder_.Path("~POLL.TMP"));
    ASSERT_NE(frame, nullptr);
    host_.icon->ReportEvent(ui::TrayEvent::LeftDoubleClick);
    EXPECT_EQ(folder_.ReadFile("~POLL.TMP"), "0100");
    EXPECT_EQ(frame->TrayIcon().TimerPeriod(kAnimationTimer), 50);

    // The click only starts the timer; the first tick shows 141, the thirteenth 153, and the
    // fourteenth puts the icon back and stops the timer.
    std::vector<ui::Bitmap> shown = PlayOut(*frame);
    ASSERT_EQ(shown.size(), 14u);  // frames 141 to 153, then the icon again
    for (int k = 0; k < 13; ++k)
        EXPECT_TRUE(SamePicture(shown[static_cast<std::size_t>(k)], Icon(141 + k))) << 141 + k;
    EXPECT_TRUE(SamePicture(shown.back(), ui::Bitmap::LoadNamed("IDI_TRAYICON")));
    EXPECT_EQ(frame->TrayIcon().TimerPeriod(kAnimationTimer), 0);
}

TEST_F(TollivarFrame, AnUnwritablePathPlaysTheFailureFramesAndWritesNothing) {
    // The folder does not exist, so the file cannot be created. It must still be absent
    // afterwards, since writing does not make folders.
    const std::string path = folder_.Path("missing/~POLL.TMP");
    auto frame = Start("tollivar /f=" + path);
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(ui::SendCommandTo(*frame, id::kActivatePoll));
    EXPECT_FALSE(folder_.Exists("missing"));
    // Failure runs at 75 ms a step, success at 50, so the period alone tells which animation was
    // started.
    EXPECT_EQ(frame->TrayIcon().TimerPeriod(kAnimationTimer), 75);

    // A second activation half way keeps the running animation and its step.
    frame->TrayIcon().FireTimer(kAnimationTimer);
    frame->TrayIcon().FireTimer(kAnimationTimer);
    frame->OnActivatePoll();
    EXPECT_EQ(frame->TrayIcon().TimerPeriod(kAnimationTimer), 75);
    std::vector<ui::Bitmap> shown = PlayOut(*frame);
    ASSERT_EQ(shown.size(), 13u);  // frames 157 to 168, then the icon again
    for (int k = 0; k < 12; ++k)
        EXPECT_TRUE(SamePicture(shown[static_cast<std::size_t>(k)], Icon(157 + k))) << 157 + k;
    EXPECT_TRUE(SamePicture(shown.back(), ui::Bitmap::LoadNamed("IDI_TRAYICON")));
}

TEST_F(TollivarFrame, AboutFromTheMenuAndExit) {
    auto frame = Start("tollivar");
    ASSERT_NE(frame, nullptr);
    // With no path on the command line and no installation set up by this test, the built-in path
    // is used.
    EXPECT_EQ(frame->Settings().triggerPath, "F:\\VELTRANE\\TOLLIVAR\\~POLL.TMP");
    std::string caption;
    std::vector<std::string> texts;
    // The closure runs when the modal dialog opens. It must end the dialog itself, or the menu
    // command would never return.
    ui::ModalChain chain({[&](ui::Dialog& d) {
        caption = d.GetWindowText();
        // Saves a picture of the dialog when the variable names a folder; otherwise this step is
        // left out.
        if (const char* folder = std::getenv("VELTRANE_PNG_DIR")) {
            EXPECT_TRUE(d.RenderToPng(std::string(folder) + "/tollivar_about.png"));
        }
        for (ui::Window* c : d.Controls()) texts.push_back(c->GetWindowText());
        d.EndDialog(ui::kIdOk);
    }});
    host_.menuAnswer = ui::kIdAppAbout;
    host_.icon->ReportEvent(ui::TrayEvent::RightButtonUp);
    // Shows that the menu choice opened exactly one dialog, so the texts checked below were really
    // collected.
    EXPECT_EQ(chain.Answered(), 1);
    EXPECT_EQ(caption, "About Tollivar");
    for (const char* text : {"Veltrane Server Activation Tool", "Command Line Syntax:",
                             "Tollivar [/f=Poll file to create] [/o=Poll options]",
                             "/f=<base directory>/Tollivar/~POLL.TMP", "/o=1110",
                             "Position 4 - Requeue failed messages"})
        EXPECT_NE(std::find(texts.begin(), texts.end(), text), texts.end()) << text;

    // Exit leaves the event loop.
    host_.menuAnswer = ui::kIdAppExit;
    // Exit is chosen from a posted closure so that it happens inside the running loop; choosing it
    // before Run() would leave no loop to end.
    ui::Application::PostClosure([&] { host_.icon->ReportEvent(ui::TrayEvent::RightButtonUp); });
    EXPECT_EQ(ui::Application::Instance()->Run(), 0);
}

TEST_F(TollivarFrame, StartedWithoutAPathItWritesTheInstallationsTriggerFile) {
    // The base directory is stored in the registry, so the registry root is moved to the temporary
    // folder first.
    test::ScopedEnvironmentVariable root(sys::kRegistryRootVariable, folder_.Path("reg"));
    // Writing this file creates base/Tollivar, which must exist because activation does not create
    // it.
    folder_.WriteFile("base/Tollivar/.keep", "");
    ASSERT_TRUE(common::StoreBaseDirectory(folder_.Path("base")));
    auto frame = Start("tollivar /o=0010");
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->Settings().triggerPath, folder_.Path("base/Tollivar/~POLL.TMP"));
    host_.icon->ReportEvent(ui::TrayEvent::LeftDoubleClick);
    EXPECT_EQ(folder_.ReadFile("base/Tollivar/~POLL.TMP"), "0010");
    // A path given on the command line is kept.
    ui::Application::Instance()->SetMainWindow(nullptr);
    // The first frame goes before the second is made, after the application has dropped its
    // pointer, so host_ never serves two icons at once.
    frame.reset();
    frame = Start("tollivar /f=" + folder_.Path("~POLL.TMP"));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->Settings().triggerPath, folder_.Path("~POLL.TMP"));
}

TEST_F(TollivarFrame, NoNotificationAreaNoFrameAndTheUserIsToldWhy) {
    // Creating the tray icon fails, which makes Create() fail and Start() return null.
    host_.available = false;
    EXPECT_EQ(Start("tollivar"), nullptr);
    EXPECT_FALSE(host_.shown);
    std::vector<ui::MessageBoxRequest> boxes;
    // Catches the message box and answers OK, so no real box blocks the test.
    ui::MessageBoxHook previous = ui::SetMessageBoxHook([&](const ui::MessageBoxRequest& r) {
        boxes.push_back(r);
        return ui::kIdOk;
    });
    tray::ReportNoNotificationArea("Tollivar");
    // Put back before the assertions: a failed ASSERT leaves the function at once, and the hook
    // refers to the local vector.
    ui::SetMessageBoxHook(previous);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Tollivar");
    EXPECT_EQ(boxes[0].text,
              "This desktop has no notification area, so Tollivar cannot show its icon and ends.");
    EXPECT_EQ(boxes[0].type, ui::mb::kOk | ui::mb::kIconError);
}

// The full variant, as the mail checker uses it.
TEST_F(TollivarFrame, FullIconRunsScansAndIgnoresClicksWhileItsMenuIsOff) {
    // The menu is built in code, so the test needs no resource of the mail checker. Popup entry 0
    // is Check, command 501, and becomes the default item.
    ui::Resources res;
    res.menus[101].popups = {ui::MenuItem::Popup(
        "&Menu", {ui::MenuItem::Command(501, "&Check"), ui::MenuItem::Command(502, "E&xit")})};
    tray::FullTrayIcon icon(res);
    ui::Window target;
    ASSERT_TRUE(target.CreateEx(nullptr, {0, 0, 10, 10}, 0));
    int checked = 0, commands = 0;
    target.BindCommand(501, [&] { ++commands; });
    // The icon is given no target window; its commands reach this one as the main window.
    ui::Application::Instance()->SetMainWindow(&target);
    ASSERT_TRUE(icon.Create("Mail", "", 101));
    icon.SetDefaultMenuItem(0, true);
    icon.Animation().SetIconScheme(1);
    EXPECT_EQ(icon.GetIcon(), "IDI_TRAYICON1");
    icon.onScan = [&] { ++checked; };
    // An interval of 0 is raised to one minute, so the timer runs at 60000 ms instead of without
    // pause.
    icon.Animation().SetScanInterval(0);
    EXPECT_EQ(icon.TimerPeriod(kScanTimer), 60000);
    icon.FireTimer(kScanTimer);
    EXPECT_EQ(checked, 1);
    // The 80 characters are cut to 63.
    icon.Animation().SetTip(std::string(80, 'x'));
    EXPECT_EQ(icon.GetTip(), std::string(63, 'x'));

    host_.icon->ReportEvent(ui::TrayEvent::LeftDoubleClick);
    EXPECT_EQ(commands, 1);
    // With the menu off, the double click no longer runs Check, so commands stays at 1, and the
    // right click opens no menu.
    icon.Animation().EnableTrayMenu(false);
    host_.icon->ReportEvent(ui::TrayEvent::LeftDoubleClick);
    host_.icon->ReportEvent(ui::TrayEvent::RightButtonUp);
    EXPECT_EQ(commands, 1);
    EXPECT_TRUE(host_.menus.empty());
    target.DestroyWindow();
}

}  // namespace
}  // namespace veltrane::tollivar
