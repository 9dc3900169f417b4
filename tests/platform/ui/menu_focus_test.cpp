// A menu opened by its access key borrows the keyboard from the control being
// typed into, as a menu of the window system does: the control keeps the
// focus for the program (the command it runs sees the typed text still in
// it), hears of no loss while the menu is up, and hears of it once when the
// focus then goes elsewhere. An edit that wants every key (the grid's
// in-place editor) leaves Alt+letter to the menu. These also run on a real X
// server (Xvfb).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/frame.h"
#include "platform/ui/input_simulation.h"
#include "platform/ui/test_helpers.h"
#include "ui_test_app.h"

namespace veltrane::ui {
namespace {

constexpr int kIdSave = 32774;

// A field that logs its focus notices, and may want every key.
class FieldEdit : public Edit {
  public:
    bool wantAll = false;
    std::vector<std::string> log;
    bool WantsAllKeys() const override { return wantAll; }
    bool PreTranslateKey(int vkey, const std::string&, unsigned flags) override {
        if (flags & mk::kAlt) log.push_back("alt " + std::string(1, static_cast<char>(vkey)));
        if (vkey == vk::kEscape) log.push_back("escape");
        return false;
    }
    void OnSetFocus() override { log.push_back("set"); }
    void OnKillFocus() override { log.push_back("kill " + GetWindowText()); }
};

class FieldsView : public View {
  public:
    FieldEdit field, other;
    Button add{ControlKind::PushButton, 0};
    int added = 0;
    void OnInitialUpdate() override {
        field.Create(*this, {10, 10, 200, 30}, 8, "8");
        other.Create(*this, {10, 40, 200, 60}, 9, "");
        add.Create(*this, {10, 70, 90, 95}, 10, "&Add");
        BindNotify(10, nc::kClicked, [this](Notification&) { ++added; });
    }
};

// A frame with File > Save over two fields; Save notes what the field holds
// and whether it has the focus when the command runs.
struct MenuFrame {
    FrameWindow frame;
    FieldsView view;
    std::vector<std::string> saved;
    MenuFrame() {
        testing::TestApp();
        Resources res;
        res.menus[128].popups = {MenuItem::Popup(
            "&File",
            {MenuItem::Command(kIdSave, "&Save"), MenuItem::Command(kIdAppExit, "E&xit")})};
        EXPECT_TRUE(frame.LoadFrame(res, 128, "Admin", {}));
        EXPECT_TRUE(frame.SetClientView(view));
        frame.MoveWindow({20, 20, 420, 320});
        frame.ShowWindow(ShowCommand::Show);
        ActivateTopLevel(frame);
        frame.BindCommand(kIdSave, [this] {
            saved.push_back(view.field.GetWindowText() +
                            (view.field.HasFocus() ? " focused" : " unfocused"));
        });
        frame.BindCommandUpdate(kIdSave,
                                [this](CommandUI& ui) { ui.Enable(view.field.HasFocus()); });
    }
    // Clicks into the field and types text after what it holds.
    void Type(const std::string& text) {
        SimulateClick(view.field);
        SimulateKey(view.field, vk::kEnd);
        SimulateText(view.field, text);
        view.field.log.clear();
    }
    static bool MenuOpen() { return PopupIsOpen(); }
};

TEST(Focus, AMenuOpenedByItsKeyLeavesTheFieldFocusedForItsCommand) {
    MenuFrame m;
    m.Type("6");
    SimulateKey(m.view.field, 'F', mk::kAlt);
    ASSERT_TRUE(MenuFrame::MenuOpen());
    EXPECT_TRUE(m.view.field.HasFocus());
    SimulateKey(m.view.field, 'S');
    EXPECT_FALSE(MenuFrame::MenuOpen());
    EXPECT_EQ(m.saved, (std::vector<std::string>{"86 focused"}));
    EXPECT_TRUE(m.view.field.log.empty());
}

TEST(Focus, AMenuClosedByEscapeLeavesTheFieldItsFocusUntilItGoesElsewhere) {
    MenuFrame m;
    m.Type("6");
    // Escape closes the menu; the menu bar keeps the keyboard: the field
    // still has the focus for the program, and the command still finds it.
    SimulateKey(m.view.field, 'F', mk::kAlt);
    ASSERT_TRUE(MenuFrame::MenuOpen());
    SimulateKey(m.view.field, vk::kEscape);
    EXPECT_FALSE(MenuFrame::MenuOpen());
    EXPECT_TRUE(m.view.field.HasFocus());
    EXPECT_TRUE(m.frame.ExecuteCommand(kIdSave));
    EXPECT_EQ(m.saved, (std::vector<std::string>{"86 focused"}));
    // A second Escape gives the keyboard back: no notice, the focus never left.
    SimulateKey(m.view.field, vk::kEscape);
    EXPECT_TRUE(m.view.field.HasFocus());
    EXPECT_TRUE(m.view.field.log.empty());

    // The menu again, closed, and a click into the other field: the field
    // hears of its loss once, with what it holds.
    SimulateKey(m.view.field, 'F', mk::kAlt);
    SimulateKey(m.view.field, vk::kEscape);
    SimulateClick(m.view.other);
    EXPECT_EQ(m.view.field.log, (std::vector<std::string>{"kill 86"}));
    EXPECT_FALSE(m.view.field.HasFocus());
    EXPECT_TRUE(m.view.other.HasFocus());
}

TEST(Focus, AnEditWantingEveryKeyLeavesAltLettersToTheMenu) {
    MenuFrame m;
    m.view.field.wantAll = true;
    m.view.field.SetWindowText("");
    m.Type("bob");
    SimulateKey(m.view.field, 'F', mk::kAlt);
    ASSERT_TRUE(MenuFrame::MenuOpen()) << "Alt+F opened no menu";
    // Escape is the menu's: the edit keeps its text and its focus.
    SimulateKey(m.view.field, vk::kEscape);
    SimulateKey(m.view.field, vk::kEscape);
    EXPECT_FALSE(MenuFrame::MenuOpen());
    EXPECT_EQ(m.view.field.GetWindowText(), "bob");
    EXPECT_TRUE(m.view.field.HasFocus());
    EXPECT_TRUE(m.view.field.log.empty());
    // An Alt key no menu takes is still the edit's, also the access key
    // of a button beside it.
    SimulateKey(m.view.field, 'Q', mk::kAlt);
    SimulateKey(m.view.field, 'A', mk::kAlt);
    EXPECT_EQ(m.view.field.log, (std::vector<std::string>{"alt Q", "alt A"}));
    EXPECT_FALSE(MenuFrame::MenuOpen());
    EXPECT_EQ(m.view.added, 0);
    EXPECT_TRUE(m.view.field.HasFocus());
}

}  // namespace
}  // namespace veltrane::ui
