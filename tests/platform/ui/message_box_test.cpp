// Message boxes answered by a test hook, and the headless fallback; the
// clipboard and the tray where the desktop has none.
#include "platform/ui/message_box.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/ui/application.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/message_box_picture.h"
#include "platform/ui/screen.h"
#include "platform/ui/tray_icon.h"
#include "platform/ui/types.h"
#include "tests/support/sys_temp_folder.h"
#include "ui_test_app.h"

namespace veltrane::ui {
namespace {

TEST(MessageBox, TheHookSeesTextCaptionAndTypeAndGivesTheAnswer) {
    testing::TestApp().SetAppTitle("Veltrane");
    std::vector<MessageBoxRequest> seen;
    MessageBoxHook previous = SetMessageBoxHook([&](const MessageBoxRequest& r) {
        seen.push_back(r);
        return kIdNo;
    });
    EXPECT_EQ(MessageBox(nullptr, "Configuration read failed, enable/check log for details", {},
                         mb::kYesNo | mb::kIconQuestion | mb::kDefButton2),
              kIdNo);
    EXPECT_EQ(MessageBox(nullptr, "Windows sockets initialization failed.", "Norvik"), kIdNo);
    SetMessageBoxHook(std::move(previous));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].text, "Configuration read failed, enable/check log for details");
    EXPECT_EQ(seen[0].caption, "Veltrane");  // the application's title when none is given
    EXPECT_EQ(seen[0].type, mb::kYesNo | mb::kIconQuestion | mb::kDefButton2);
    EXPECT_EQ(seen[0].defaultAnswer, kIdNo);
    EXPECT_EQ(seen[1].caption, "Norvik");
    EXPECT_EQ(seen[1].defaultAnswer, kIdOk);
}

TEST(MessageBox, WithoutDisplayOrHookTheTextGoesToStderrAndTheDefaultIsTaken) {
    testing::TestApp();
    ASSERT_TRUE(Application::IsHeadless());
    ::testing::internal::CaptureStderr();
    int answer = MessageBox(nullptr, "Memory failure during startup", "Veltrane",
                            mb::kOkCancel | mb::kIconError);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer, kIdOk);
    EXPECT_NE(err.find("Veltrane: Memory failure during startup"), std::string::npos) << err;
}

// A long path, a word longer than any line, and lines of their own: the
// box keeps and draws the text as given (nothing put in to break a word)
// and has room for all of it. The pictures go to $VELTRANE_PNG_DIR when set.
TEST(MessageBox, TheBoxShowsItsTextAsGivenWithRoomForEveryLine) {
    testing::TestApp();
    test::TempFolder temp;
    const char* dir = std::getenv("VELTRANE_PNG_DIR");
    const std::string folder = dir ? dir : temp.path();
    const std::string cases[] = {
        "Failed to open /home/someone/veltrane-base/resource/" + std::string(70, 'r') +
            ".rsc.  Please ensure you have rights to edit files in the Veltrane resource "
            "directory.",
        "Refused: " + std::string(300, 'x') + " is too long.",
        "First line\r\n\r\nThird line, after an empty one.",
        "Save changes?",
    };
    int n = 0;
    for (const std::string& text : cases) {
        const std::string png = folder + "/message_box_" + std::to_string(++n) + ".png";
        RenderedMessageBox box =
            RenderMessageBox(text, "Veltrane", mb::kOk | mb::kIconWarning, png);
        EXPECT_TRUE(box.saved) << n;
        EXPECT_EQ(box.text, text);
        EXPECT_EQ(box.shownText, text);
        EXPECT_TRUE(box.textFits) << n;
        EXPECT_FALSE(box.textScrolls) << n;
        EXPECT_TRUE(box.buttonsInSight) << n;
        EXPECT_TRUE(box.titleFits) << n;
    }
    // A short text under a longer title (a mail notice's).
    const std::string png = folder + "/message_box_title.png";
    RenderedMessageBox box =
        RenderMessageBox("You have new mail", "Mail for alice, bob and carol!", mb::kOk, png);
    EXPECT_TRUE(box.titleFits);
}

// A text of more lines than the work area holds: the box opens inside the
// work area with every button in sight, and the text scrolls, each line of
// it still drawn whole.
TEST(MessageBox, ALongerTextThanTheWorkAreaHoldsScrollsInsideIt) {
    testing::TestApp();
    test::TempFolder temp;
    const char* dir = std::getenv("VELTRANE_PNG_DIR");
    std::string text = "These addresses were refused:";
    for (int i = 0; i < GetWorkArea().Height() / 4; ++i)
        text += "\nuser" + std::to_string(i) + "@example.com";
    for (unsigned type : {mb::kOk | mb::kIconError, mb::kYesNoCancel}) {
        const std::string png = std::string(dir ? dir : temp.path()) + "/message_box_long_" +
                                std::to_string(type) + ".png";
        RenderedMessageBox box = RenderMessageBox(text, "Veltrane", type, png);
        EXPECT_TRUE(box.saved);
        EXPECT_EQ(box.shownText, text);
        EXPECT_TRUE(box.textFits) << type;
        EXPECT_TRUE(box.textScrolls) << type;
        EXPECT_TRUE(box.buttonsInSight) << type;
        EXPECT_TRUE(box.titleFits) << type;
        EXPECT_EQ(box.placed.Intersect(GetWorkArea()), box.placed) << ToString(box.placed);
    }
}

TEST(MessageBox, DefaultAnswersFollowTheButtonSetAndTheDefaultButton) {
    struct Case {
        unsigned type;
        int answer;
    };
    const Case cases[] = {
        {mb::kOk, kIdOk},
        {mb::kOkCancel | mb::kDefButton2, kIdCancel},
        {mb::kYesNoCancel, kIdYes},
        {mb::kYesNoCancel | mb::kDefButton3, kIdCancel},
        {mb::kAbortRetryIgnore | mb::kDefButton2, kIdRetry},
        {mb::kRetryCancel, kIdRetry},
        {mb::kYesNo | mb::kDefButton3, kIdYes},  // no third button: the first
    };
    for (const Case& c : cases) EXPECT_EQ(DefaultAnswer(c.type), c.answer) << c.type;
}

TEST(Clipboard, HoldsPlainText) {
    testing::TestApp();
    ASSERT_TRUE(SetClipboardText("a\tb\r\nc\td\r\n"));
    EXPECT_TRUE(ClipboardHasText());
    EXPECT_EQ(GetClipboardText(), "a\tb\r\nc\td\r\n");
}

TEST(TrayIcon, IsNotAddedWhereTheDesktopHasNoTray) {
    testing::TestApp();
    TrayIcon tray;
    if (TrayIcon::IsAvailable()) GTEST_SKIP() << "this desktop has a tray";
    EXPECT_FALSE(tray.Add("Veltrane", [](TrayEvent) {}));
    EXPECT_FALSE(tray.IsAdded());
    tray.Remove();  // nothing to remove: no harm
}

}  // namespace
}  // namespace veltrane::ui
