// A remote-console access item the server does not read (one without a
// password), as the console shows it beside a running server: a row of its
// page marked "not read by the server: no password", never a working item;
// left alone, nothing is written; given a password, the server takes it at
// once; removed, its line goes and the server is told nothing.
#include <cstdlib>
#include <string>
#include <vector>

#include "admin/dialogs/domain_collector_dialogs.h"
#include "admin/pages/record_pages.h"
#include "common/password_codec.h"
#include "tests/admin/pages/grid_page_fixture.h"
#include "tests/support/norvik_process.h"

namespace veltrane::admin {
namespace {

namespace fs = std::filesystem;
using Texts = std::vector<std::string>;

class ListFieldsNotes : public testing::GridPageFixture {
  public:
    void PrepareBase() override {
        fs::path main = test::FindNoCase(fs::path(dir_.path()) / "config", "VELTRANE.DAT");
        test::SetKeyValues(main,
                           {{"POPServerListenPort", std::to_string(test::FreeLoopbackPort())},
                            {"SMTPServerListenPort", std::to_string(test::FreeLoopbackPort())},
                            {"KavrinServerListenPort", std::to_string(test::FreeLoopbackPort())}});
        std::string text = test::ReadAll(main);
        const std::string head = "[Management]\r\n";
        text.insert(text.find(head) + head.size(),
                    "KavrinPassword=nopw,,11111111\r\nKavrinPassword=gone,,00000001\r\n");
        test::WriteAll(main, text);
    }
    Texts Lines() { return Values("VELTRANE.DAT", "[Management]", "KavrinPassword"); }
};

TEST_F(ListFieldsNotes, AnAccessItemWithoutAPasswordIsMarkedUntilItHasOne) {
    test::NorvikProcess server;
    auto log = [&] { return test::ReadAll(test::FindNoCase(dir_.path(), "norvik.log")); };
    ASSERT_TRUE(server.StartAndWaitForDispatcher(test::NorvikPath(), dir_.path())) << log();
    const Texts before = Lines();

    Open({32});
    ASSERT_EQ(ColumnTexts(32, 0), (Texts{"nopw", "gone", "admin"}));
    EXPECT_EQ(ColumnTexts(32, 1), (Texts{"not read by the server: no password",
                                         "not read by the server: no password", ""}));
    EXPECT_TRUE(model_.UnreadConfigLines.empty());
    // The picture of the page (in VELTRANE_GRID_PNG_DIR when asked for).
    if (const char* pictures = std::getenv("VELTRANE_GRID_PNG_DIR")) {
        EXPECT_TRUE(Page(32).RenderToPng(std::string(pictures) + "/kavrin_notes.png"));
    }
    SaveReport untouched = Save();
    EXPECT_EQ(untouched.delta_lines, 0);
    EXPECT_EQ(Lines(), before);

    // Given a password, the item reads as one; the other goes.
    SelectRows(32, {1});
    ASSERT_EQ(ClickWith(32, kIdcDetails,
                        {[](ui::Dialog& d) {
                            d.SetDlgItemText(domain_dialogs::kPasswordId, "nopw-secret");
                            d.GetDlgItemAs<ui::Button>(ui::kIdOk)->Click();
                        }}),
              1);
    EXPECT_EQ(ColumnTexts(32, 1), (Texts{"", "not read by the server: no password", ""}));
    SelectRows(32, {2});
    Click(32, kIdcRemove);
    SaveReport saved = Save();
    ASSERT_TRUE(saved.problems.empty()) << saved.problems.front();
    EXPECT_EQ(saved.delta_lines, 1);
    EXPECT_EQ(Lines(), (Texts{"nopw," + common::EncodePasswordText("nopw-secret") + ",11111111",
                              before.back()}));
    EXPECT_TRUE(test::WaitFor(
        [&] { return log().find("Added Kavrin password: nopw") != std::string::npos; }, 20))
        << log();
    EXPECT_EQ(log().find("Kavrin password not found"), std::string::npos);
    EXPECT_EQ(log().find("Modify Kavrin password failed"), std::string::npos);
    EXPECT_EQ(server.Stop(), 0);
}

}  // namespace
}  // namespace veltrane::admin
