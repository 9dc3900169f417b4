// Windows of the layer rendered to PNG files for a look: a toolbar with the
// common pictures, an icon view, bitmap buttons, the rich-text view and the
// 2x2 splitter. tests/integration/window_layer_xvfb.py runs them on Xvfb
// (VELTRANE_SHOWCASE_DIR names the folder); elsewhere they render off-screen
// into a temporary folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/ui/application.h"
#include "platform/ui/frame.h"
#include "tests/platform/ui/ui_test_app.h"

namespace veltrane::ui {
namespace {

std::string ShowcaseFile(const std::string& name) {
    static std::filesystem::path folder = [] {
        if (const char* dir = std::getenv("VELTRANE_SHOWCASE_DIR")) {
            static char arg0[] = "showcase";
            static char* argv[] = {arg0, nullptr};
            static Application app(1, argv);
            return std::filesystem::path(dir);
        }
        testing::TestApp();
        auto tmp = std::filesystem::temp_directory_path() /
                   ("veltrane_showcase_" + std::to_string(::getpid()));
        std::filesystem::create_directories(tmp);
        return tmp;
    }();
    return (folder / name).string();
}

TEST(Showcase, ToolbarWithTheCommonPictures) {
    std::string png = ShowcaseFile("toolbar.png");
    Resources res;
    res.menus[128].popups = {MenuItem::Popup("&File", {MenuItem::Command(kIdAppExit, "E&xit")})};
    Toolbar bar;
    int id = 40100;
    for (StockImage image :
         {StockImage::Open, StockImage::Save, StockImage::None, StockImage::Cut, StockImage::Copy,
          StockImage::Paste, StockImage::None, StockImage::Send, StockImage::Refresh,
          StockImage::Folder, StockImage::ArrowUp, StockImage::ArrowDown, StockImage::None,
          StockImage::Help}) {
        bar.buttons.push_back({image == StockImage::None ? 0 : id++, image});
    }
    res.toolbars[128] = bar;
    FrameWindow frame;
    for (int c = 40100; c < id; ++c) frame.BindCommand(c, [] {});
    ASSERT_TRUE(frame.LoadFrame(res, 128, "Toolbar pictures"));
    frame.MoveWindow({0, 0, 420, 140});
    frame.ShowWindow(ShowCommand::Show);
    Application::ProcessPendingEvents();
    ASSERT_TRUE(frame.RenderToPng(png));
    EXPECT_TRUE(std::filesystem::file_size(png) > 0);
    frame.DestroyWindow();
}

}  // namespace
}  // namespace veltrane::ui
