// An edit that wants every key (the grid's in-place editor) has Ctrl and Alt
// keys before the frame's accelerators; a plain edit leaves them to the frame.
#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/frame.h"
#include "platform/ui/input_simulation.h"
#include "ui_test_app.h"

namespace veltrane::ui {
namespace {

class KeyEdit : public Edit {
  public:
    bool wantAll = true;
    std::vector<int> keys;
    bool WantsAllKeys() const override { return wantAll; }
    bool PreTranslateKey(int vkey, const std::string&, unsigned flags) override {
        if (flags & (mk::kControl | mk::kAlt)) keys.push_back(vkey);
        return false;
    }
};

TEST(EditShortcuts, AnEditWantingAllKeysHasCtrlKeysBeforeTheFramesAccelerators) {
    testing::TestApp();
    Resources res;
    res.menus[128].popups = {
        MenuItem::Popup("&File", {MenuItem::Command(kIdFilePrint, "&Print")})};
    res.accelerators[128] = {{'P', mk::kControl, kIdFilePrint}};
    FrameWindow frame;
    ASSERT_TRUE(frame.LoadFrame(res, 128, "Admin", {}));
    class EditView : public View {
      public:
        KeyEdit edit;
        void OnInitialUpdate() override { edit.Create(*this, {10, 10, 200, 30}, 8, "cell"); }
    } view;
    ASSERT_TRUE(frame.SetClientView(view));
    frame.MoveWindow({20, 20, 420, 320});
    frame.ShowWindow(ShowCommand::Show);
    ActivateTopLevel(frame);
    int prints = 0;
    frame.BindCommand(kIdFilePrint, [&] { ++prints; });

    SimulateClick(view.edit);
    ASSERT_TRUE(view.edit.HasFocus());
    SimulateKey(view.edit, 'P', mk::kControl);
    EXPECT_EQ(prints, 0);
    EXPECT_EQ(view.edit.keys, (std::vector<int>{'P'}));

    view.edit.wantAll = false;  // a plain edit: the accelerator fires
    SimulateKey(view.edit, 'P', mk::kControl);
    EXPECT_EQ(prints, 1);
}

}  // namespace
}  // namespace veltrane::ui
