// Pages 58, 59 and 60 as the sheet shows them, with rules, portals and
// scheduled times filled in, rendered for a person to judge
// (VELTRANE_PROCESSING_PNG_DIR, else the test's temporary folder).
#include <cstdlib>

#include "admin/pages/processing_pages.h"
#include "grid_page_fixture.h"
#include "platform/ui/resources.h"

namespace veltrane::admin {
namespace {

// Writes rules, portal choices and processing times into the configuration before the sheet opens,
// so that the three pages have content to draw.
class ProcessingPicturesTest : public testing::GridPageFixture {
  public:
    void PrepareBase() override {
        dir_.WriteFile(ConfigPath("ravelin.dat"),
                       "[Rules]\r\nRavelinRule=Executables,R,Strips programs from mail\r\n"
                       "RavelinRule=Virus scan,R,Scans attachments\r\n"
                       "RavelinRule=Office documents,R,Stores documents\r\n[Configuration]\r\n"
                       "RavelinPortalFromSMTPLocalRule=Office documents\r\n"
                       "RavelinPortalFromSMTPExternalRule=Virus scan\r\n");
        std::string path = ConfigPath("schedule.dat");
        std::string content = dir_.ReadFile(path);
        std::string times;
        for (const char* t : {"Mo 08:00", "Mo 12:00", "Mo 17:30", "Tu 08:00", "We 08:00",
                              "Th 08:00", "Fr 08:00", "Fr 16:00", "Sa 10:00"})
            times += std::string("ProcessAt=") + t + "\r\n";
        // The 12 characters replaced are the header itself, 10 for "[Schedule]" and 2 for its line
        // break, so the times land directly below it and the rest of the section stays. The header
        // has to be in the file: without it find gives npos and replace throws.
        content.replace(content.find("[Schedule]\r\n"), 12, "[Schedule]\r\n" + times);
        dir_.WriteFile(path, content);
    }
};

TEST_F(ProcessingPicturesTest, RulesPortalsAndScheduleArePictured) {
    // Host and sheet get the same pixel size, worked out from dialog units with the default
    // template font.
    ui::Rect page = ui::DialogUnitsToPixels({0, 0, 339, 276}, ui::DialogTemplate{}.font);
    host_.MoveWindow({0, 0, page.Width(), page.Height()});
    Open({kRavelinRulesPage, kRavelinPortalsPage, kSchedulePage});
    sheet_->MoveWindow({0, 0, page.Width(), page.Height()});
    const char* env = std::getenv("VELTRANE_PROCESSING_PNG_DIR");
    std::string dir = env ? env : ::testing::TempDir();
    Grid(kRavelinRulesPage).SetSelectedRange(2, 0, 2, 0);
    for (int index : {kRavelinRulesPage, kRavelinPortalsPage, kSchedulePage}) {
        Show(index);
        // Only the success of the rendering is checked here; the looks are left to the person who
        // opens the picture.
        EXPECT_TRUE(Page(index).RenderToPng(dir + "/processing_page_" + std::to_string(index) + ".png"))
            << index;
    }
}

}  // namespace
}  // namespace veltrane::admin
