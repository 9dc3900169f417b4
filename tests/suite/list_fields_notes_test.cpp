// List lines the server does not read whose fields a row can show (a
// remote-console access item without a password or without a comma after
// its name, a trigger folder without its options), as the console shows
// them beside a running server: rows of their pages marked "not read by the
// server: ...", never working entries; left alone, nothing is written;
// completed, the server takes them at once; removed, their lines go and the
// server is told nothing.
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
        test::SetKeyValues(main, {{"EnableTollivar", "Yes"}});
        std::string text = test::ReadAll(main);
        const std::string head = "[Management]\r\n";
        text.insert(text.find(head) + head.size(),
                    "KavrinPassword=nopw,,11111111\r\nKavrinPassword=gone,,00000001\r\n"
                    "KavrinPassword=nocomma\r\n");
        text += "\r\nTollivarPath=" + Trigger() + "\r\n";
        test::WriteAll(main, text);
    }
    Texts Lines() { return Values("VELTRANE.DAT", "[Management]", "KavrinPassword"); }
    std::string Trigger() const { return dir_.path() + "/bare.trg"; }
};

TEST_F(ListFieldsNotes, AnAccessItemWithoutAPasswordIsMarkedUntilItHasOne) {
    test::NorvikProcess server;
    auto log = [&] { return test::ReadAll(test::FindNoCase(dir_.path(), "norvik.log")); };
    ASSERT_TRUE(server.StartAndWaitForDispatcher(test::NorvikPath(), dir_.path())) << log();
    const Texts before = Lines();

    Open({32});
    ASSERT_EQ(ColumnTexts(32, 0), (Texts{"nopw", "gone", "nocomma", "admin"}));
    EXPECT_EQ(ColumnTexts(32, 1),
              (Texts{"not read by the server: no password", "not read by the server: no password",
                     "not read by the server: no comma after the name", ""}));
    EXPECT_TRUE(model_.UnreadConfigLines.empty());
    // The picture of the page (in VELTRANE_GRID_PNG_DIR when asked for).
    if (const char* pictures = std::getenv("VELTRANE_GRID_PNG_DIR")) {
        EXPECT_TRUE(Page(32).RenderToPng(std::string(pictures) + "/kavrin_notes.png"));
    }
    SaveReport untouched = Save();
    EXPECT_EQ(untouched.delta_lines, 0);
    EXPECT_EQ(Lines(), before);

    // Given a password, each item reads as one; the other goes.
    for (auto [row, password] : {std::pair{1, "nopw-secret"}, std::pair{3, "nocomma-secret"}}) {
        SelectRows(32, {row});
        ASSERT_EQ(ClickWith(32, kIdcDetails, {[password](ui::Dialog& d) {
                                d.SetDlgItemText(domain_dialogs::kPasswordId, password);
                                d.GetDlgItemAs<ui::Button>(ui::kIdOk)->Click();
                            }}),
                  1);
    }
    EXPECT_EQ(ColumnTexts(32, 1), (Texts{"", "not read by the server: no password", "", ""}));
    SelectRows(32, {2});
    Click(32, kIdcRemove);
    SaveReport saved = Save();
    ASSERT_TRUE(saved.problems.empty()) << saved.problems.front();
    EXPECT_EQ(saved.delta_lines, 2);
    EXPECT_EQ(Lines(),
              (Texts{"nopw," + common::EncodePasswordText("nopw-secret") + ",11111111",
                     "nocomma," + common::EncodePasswordText("nocomma-secret") + ",00000000",
                     before.back()}));
    for (const char* name : {"nopw", "nocomma"})
        EXPECT_TRUE(test::WaitFor(
            [&] {
                return log().find(std::string("Added Kavrin password: ") + name) !=
                       std::string::npos;
            },
            60))
            << log();
    EXPECT_EQ(log().find("Kavrin password not found"), std::string::npos);
    EXPECT_EQ(log().find("Modify Kavrin password failed"), std::string::npos);
    EXPECT_EQ(server.Stop(), 0);
}

// The folder without options is no trigger until its options are
// confirmed; then a file written there runs what the options say.
TEST_F(ListFieldsNotes, ATriggerFolderWithoutOptionsIsMarkedUntilItHasThem) {
    test::NorvikProcess server;
    auto log = [&] { return test::ReadAll(test::FindNoCase(dir_.path(), "norvik.log")); };
    test::WriteAll(Trigger(), "0000");
    ASSERT_TRUE(server.StartAndWaitForDispatcher(test::NorvikPath(), dir_.path())) << log();

    Open({33});
    ASSERT_EQ(ColumnTexts(33, 0), Texts{Trigger()});
    EXPECT_EQ(ColumnTexts(33, 1), Texts{"not read by the server: no comma after the folder"});
    if (const char* pictures = std::getenv("VELTRANE_GRID_PNG_DIR")) {
        EXPECT_TRUE(Page(33).RenderToPng(std::string(pictures) + "/tollivar_notes.png"));
    }
    EXPECT_EQ(Save().delta_lines, 0);
    EXPECT_TRUE(fs::exists(Trigger())) << "the server reads no trigger there";

    SelectRows(33, {1});
    ASSERT_EQ(ClickWith(33, kIdcDetails,
                        {[](ui::Dialog& d) { d.GetDlgItemAs<ui::Button>(ui::kIdOk)->Click(); }}),
              1);
    EXPECT_EQ(ColumnTexts(33, 1), Texts{""});
    SaveReport saved = Save();
    ASSERT_TRUE(saved.problems.empty()) << saved.problems.front();
    EXPECT_EQ(Values("VELTRANE.DAT", "[Tollivar]", "TollivarPath"),
              Texts{Trigger() + ",11102222"});
    EXPECT_TRUE(test::WaitFor([&] { return !fs::exists(Trigger()); }, 60)) << log();
    EXPECT_TRUE(test::WaitFor(
        [&] { return log().find("Tollivar -> Initiate local processor") != std::string::npos; },
        60))
        << log();
    EXPECT_EQ(server.Stop(), 0);
}

}  // namespace
}  // namespace veltrane::admin
