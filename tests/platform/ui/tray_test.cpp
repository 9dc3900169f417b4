// The tray icon through a recording host: frames, the tooltip, the menu with
// its bold default item, clicks reaching the owner; and context menus.
#include <gtest/gtest.h>

#include "platform/ui/context_menu.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input_simulation.h"
#include "platform/ui/tray_host.h"
#include "platform/ui/tray_icon.h"
#include "tests/platform/ui/ui_test_app.h"

namespace veltrane::ui::testing {
// Replaces the desktop's notification area with a host that records what an icon sends it, then
// checks those records. Pictures, tooltips and menus travel from the icon to the host, while
// clicks travel back when a test reports an event on the host's icon. The host's preset menu
// answer stands in for the user's choice. The dialog test uses a popup menu hook in the same way,
// recording each request and answering with a command.
std::span<const PictureFile> TestPictures();
}

namespace veltrane::ui {
namespace {

// A test's local icons are destroyed before TearDown runs, so they go while the recording host is
// still installed. The host itself, being a member, outlives its own replacement.
class TrayTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::TestApp();
        RegisterPictures(testing::TestPictures());
        previous_ = SetTrayHost(&host_);
    }
    void TearDown() override { SetTrayHost(previous_); }

    RecordingTrayHost host_;
    TrayHost* previous_ = nullptr;
};

MenuItem TrayMenu() {
    return MenuItem::Popup(
        "Tray", {MenuItem::Command(40001, "&Check Mail"), MenuItem::Command(40002, "&Activate"),
                 MenuItem::Separator(), MenuItem::Command(kIdAppExit, "E&xit")});
}

TEST_F(TrayTest, FramesAndTooltipReachTheHost) {
    TrayIcon icon;
    // Refused before Add, and nothing is recorded, which is why the count below is four: one
    // picture from Add and three from the loop.
    EXPECT_FALSE(icon.SetPicture(Bitmap::Load(140)));  // not added yet
    ASSERT_TRUE(icon.Add("Double click to activate", nullptr));
    EXPECT_TRUE(host_.shown);
    for (int id : {140, 141, 140}) ASSERT_TRUE(icon.SetPicture(Bitmap::Load(id)));
    ASSERT_EQ(host_.pictures.size(), 4u);  // the program icon first
    // Index 0 holds the program icon, so pictures 140, 141 and 140 sit at 1 to 3, giving green,
    // blue and green.
    EXPECT_EQ(host_.pictures[1].GetPixel(3, 3), Rgb(0, 255, 0));
    EXPECT_EQ(host_.pictures[2].GetPixel(3, 3), Rgb(0, 0, 255));
    EXPECT_EQ(host_.pictures[3].GetPixel(3, 3), Rgb(0, 255, 0));

    std::string eighty(80, 'x');
    ASSERT_TRUE(icon.SetTooltip(eighty));
    EXPECT_EQ(host_.tooltips.back(), std::string(63, 'x'));
    EXPECT_EQ(icon.GetTooltip(), std::string(63, 'x'));
    // Here 62 letters and two accented characters make 64 characters in 66 bytes. The result keeps
    // 63 characters in 64 bytes, so the limit counts characters and does not split a two-byte one.
    ASSERT_TRUE(icon.SetTooltip(std::string(62, 'a') + "\xC3\xA9\xC3\xA9"));
    EXPECT_EQ(icon.GetTooltip(), std::string(62, 'a') + "\xC3\xA9");  // whole characters

    icon.Hide();
    EXPECT_FALSE(host_.shown);
    icon.SetPicture(Bitmap::Load(141));  // kept while hidden, shown again with the icon
    icon.Show();
    EXPECT_TRUE(host_.shown);
    // The last picture before hiding was green, so blue shows that the one set while hidden was
    // used.
    EXPECT_EQ(host_.pictures.back().GetPixel(3, 3), Rgb(0, 0, 255));
    icon.Remove();
    EXPECT_FALSE(host_.shown);
    EXPECT_FALSE(icon.SetTooltip("gone"));
    EXPECT_EQ(icon.GetTooltip(), "");
}

TEST_F(TrayTest, NoNotificationAreaMeansNoIcon) {
    // Set before Add, which then fails without sending even the program icon.
    host_.available = false;
    TrayIcon icon;
    EXPECT_FALSE(TrayIcon::IsAvailable());
    EXPECT_FALSE(icon.Add("tip", nullptr));
    EXPECT_FALSE(icon.IsAdded());
    EXPECT_TRUE(host_.pictures.empty());
}

TEST_F(TrayTest, ClicksReachTheOwnerAndTheMenuSendsItsCommand) {
    Window owner;
    ASSERT_TRUE(owner.CreateEx(nullptr, {0, 0, 50, 50}, 0, "owner"));
    std::vector<int> commands;
    owner.BindCommand(40002, [&] { commands.push_back(40002); });
    owner.BindCommand(40001, [&] { commands.push_back(40001); });

    TrayIcon icon;
    std::vector<TrayEvent> events;
    ASSERT_TRUE(icon.Add("tip", [&](TrayEvent e) {
        events.push_back(e);
        // The menu is opened from inside the event callback, with 40002 as the bold default and
        // the owner as the target of the chosen command.
        if (e == TrayEvent::RightButtonUp) icon.TrackPopupMenu(TrayMenu(), 40002, &owner);
    }));
    // Must be set before the click is reported, because the menu opens and is answered during that
    // call. It differs from the default, so the check on commands proves that the choice is sent
    // and not the bold item.
    host_.menuAnswer = 40001;
    host_.icon->ReportEvent(TrayEvent::RightButtonUp);
    host_.icon->ReportEvent(TrayEvent::LeftDoubleClick);
    EXPECT_EQ(events,
              (std::vector<TrayEvent>{TrayEvent::RightButtonUp, TrayEvent::LeftDoubleClick}));
    ASSERT_EQ(host_.menus.size(), 1u);
    // Recorded labels have lost their ampersands, and a separator appears as a dash.
    EXPECT_EQ(host_.menus[0].items,
              (std::vector<std::string>{"Check Mail", "Activate", "-", "Exit"}));
    EXPECT_EQ(host_.menus[0].boldItem, "Activate");
    EXPECT_EQ(commands, (std::vector<int>{40001}));

    host_.menuAnswer = 0;  // dismissed: nothing is sent
    // A default of 0 matches no item, so none is bold; the dismissed menu returns 0 and the
    // command count stays at one.
    EXPECT_EQ(icon.TrackPopupMenu(TrayMenu(), 0, &owner), 0);
    EXPECT_EQ(host_.menus.back().boldItem, "");
    EXPECT_EQ(commands.size(), 1u);
}

TEST_F(TrayTest, ContextMenuOfADialogSendsItsCommand) {
    DialogTemplate tmpl;
    tmpl.caption = "About";
    tmpl.controls = {{1, ControlKind::DefPushButton, "OK"}};
    Dialog dialog(tmpl);
    ASSERT_TRUE(dialog.Create(nullptr, false));
    int about = 0;
    dialog.BindCommand(kIdAppAbout, [&] { ++about; });
    std::vector<PopupMenuRequest> shown;
    // The hook answers as if the user had picked the About item, so no real menu has to be
    // operated.
    PopupMenuHook old = SetPopupMenuHook([&](const PopupMenuRequest& r) {
        shown.push_back(r);
        return kIdAppAbout;
    });
    SetContextMenu(dialog, MenuItem::Popup("", {MenuItem::Command(kIdAppAbout, "&About...")}));
    SimulateContextMenu(dialog, false);
    SimulateContextMenu(dialog, true);  // the menu key
    // Restored before the ASSERT below, which could leave the test early with a hook still
    // referring to the local list.
    SetPopupMenuHook(old);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].items, (std::vector<std::string>{"About..."}));
    // One command for each way of opening the menu, by pointer and by key.
    EXPECT_EQ(about, 2);
}

}  // namespace
}  // namespace veltrane::ui
