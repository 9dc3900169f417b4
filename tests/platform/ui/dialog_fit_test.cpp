// A top-level dialog larger than the screen's work area opens within it: a
// form the layer lays out puts fields under their labels rather than grow
// wider than the area; a form still too large scrolls, OK and Cancel stay in
// sight, the tab order stays, and a control the keyboard reaches scrolls
// into view. A dialog that fits keeps the size it was laid out at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/form_layout.h"
#include "platform/ui/input_simulation.h"
#include "platform/ui/layout_check.h"
#include "platform/ui/screen.h"
#include "platform/ui/test_helpers.h"
#include "ui_test_app.h"

namespace veltrane::ui {
namespace {

constexpr int kFirstField = 1100;

// Labelled fields laid out by the layer, as many as make the form `times`
// the height of the work area; then OK and Cancel.
DialogTemplate TallForm(int times) {
    DialogTemplate t;
    t.caption = "Tall form";
    const int rowPitch = DialogUnitsToPixels({0, 0, 0, 18}, t.font).Height();
    const int rows = times * GetWorkArea().Height() / std::max(1, rowPitch) + 1;
    for (int i = 0; i < rows; ++i) {
        t.controls.push_back({0, ControlKind::Static, "Field &" + std::to_string(i), 0});
        t.controls.push_back({kFirstField + i, ControlKind::Edit, "", cs::kBorder});
    }
    t.controls.push_back({kIdOk, ControlKind::DefPushButton, "&OK", 0});
    t.controls.push_back({kIdCancel, ControlKind::PushButton, "&Cancel", 0});
    return t;
}

// A template with positions, twice the work area in each direction: a field
// at the bottom right, OK and Cancel below it, and a field at the top left
// that comes after them in the tab order.
DialogTemplate LargeTemplate() {
    DialogTemplate t;
    t.caption = "Large template";
    const Rect unit = DialogUnitsToPixels({0, 0, 100, 100}, t.font);
    const int w = 2 * GetWorkArea().Width() * 100 / unit.Width();
    const int h = 2 * GetWorkArea().Height() * 100 / unit.Height();
    t.size = Size{w, h};
    t.controls = {
        {1001, ControlKind::Edit, "", cs::kBorder, DialogUnits{w - 110, h - 40, 100, 12}},
        {kIdOk, ControlKind::DefPushButton, "&OK", 0, DialogUnits{w - 110, h - 20, 50, 14}},
        {kIdCancel, ControlKind::PushButton, "&Cancel", 0, DialogUnits{w - 55, h - 20, 50, 14}},
        {1002, ControlKind::Edit, "", cs::kBorder, DialogUnits{7, 7, 100, 12}},
    };
    return t;
}

void ExpectOpenWithinTheWorkArea(Dialog& d) {
    EXPECT_EQ(LayoutFaults(d), std::vector<std::string>{});
    EXPECT_TRUE(IsWhollyShown(*d.GetDlgItem(kIdOk)));
    EXPECT_TRUE(IsWhollyShown(*d.GetDlgItem(kIdCancel)));
    const Rect placed = d.GetWindowRect();
    EXPECT_EQ(placed.Intersect(GetWorkArea()), placed) << ToString(placed);
}

TEST(DialogFit, AFormTallerThanTheWorkAreaScrollsWithOkAndCancelInSight) {
    testing::TestApp();
    Dialog dialog(TallForm(2));
    const int last = kFirstField + static_cast<int>(dialog.Template().controls.size()) / 2 - 2;
    std::string typed;
    ModalChain chain({[&](Dialog& d) {
        ExpectOpenWithinTheWorkArea(d);
        EXPECT_FALSE(IsWhollyShown(*d.GetDlgItem(last)));
        // Tab goes from field to field; a field it reaches comes into view.
        d.GotoDlgCtrl(kFirstField);
        SimulateKey(*d.GetDlgItem(kFirstField), vk::kTab);
        EXPECT_TRUE(d.GetDlgItem(kFirstField + 1)->HasFocus());
        d.GotoDlgCtrl(last);
        PumpUntil([&] { return IsWhollyShown(*d.GetDlgItem(last)); });
        EXPECT_TRUE(IsWhollyShown(*d.GetDlgItem(last)));
        EXPECT_TRUE(IsWhollyShown(*d.GetDlgItem(kIdOk)));
        SimulateText(*d.GetDlgItem(last), "bottom");
        typed = d.GetDlgItemText(last);
        SimulateClick(*d.GetDlgItem(kIdOk));
    }});
    EXPECT_EQ(dialog.DoModal(), kIdOk);
    EXPECT_EQ(chain.Answered(), 1);
    EXPECT_EQ(typed, "bottom");
}

// A dialog whose program gives the focus to its last field as it opens.
class FocusingLast : public Dialog {
  public:
    using Dialog::Dialog;
    int last = 0;
    bool OnInitDialog() override {
        GotoDlgCtrl(last);
        return true;
    }
};

TEST(DialogFit, AScrolledFormOpensAtItsTopWithTheFocusInSight) {
    testing::TestApp();
    FocusingLast dialog(TallForm(2));
    dialog.last = kFirstField + static_cast<int>(dialog.Template().controls.size()) / 2 - 2;
    ModalChain chain({[&](Dialog& d) {
        PumpUntil([&] { return d.GetDlgItem(kFirstField)->HasFocus(); });
        EXPECT_TRUE(d.GetDlgItem(kFirstField)->HasFocus());
        EXPECT_TRUE(IsWhollyShown(*d.GetDlgItem(kFirstField)));
        EXPECT_FALSE(IsWhollyShown(*d.GetDlgItem(dialog.last)));
        d.EndDialog(kIdCancel);
    }});
    dialog.DoModal();
    EXPECT_EQ(chain.Answered(), 1);
}

TEST(DialogFit, ATemplateLargerThanTheWorkAreaScrollsBothWays) {
    testing::TestApp();
    Dialog dialog(LargeTemplate());
    ModalChain chain({[&](Dialog& d) {
        ExpectOpenWithinTheWorkArea(d);
        d.GotoDlgCtrl(1001);
        PumpUntil([&] { return IsWhollyShown(*d.GetDlgItem(1001)); });
        EXPECT_TRUE(IsWhollyShown(*d.GetDlgItem(1001)));
        // The tab order is the template's: OK and Cancel keep their place in it.
        d.GotoDlgCtrl(kIdCancel);
        SimulateKey(*d.GetDlgItem(kIdCancel), vk::kTab);
        EXPECT_TRUE(d.GetDlgItem(1002)->HasFocus());
        PumpUntil([&] { return IsWhollyShown(*d.GetDlgItem(1002)); });
        EXPECT_TRUE(IsWhollyShown(*d.GetDlgItem(1002)));
        SimulateKey(*d.GetDlgItem(1002), vk::kEscape);
    }});
    EXPECT_EQ(dialog.DoModal(), kIdCancel);
    EXPECT_EQ(chain.Answered(), 1);
}

TEST(DialogFit, ARowWiderThanTheWorkAreaPutsItsFieldUnderItsLabel) {
    testing::TestApp();
    DialogTemplate t;
    t.caption = "Wide row";
    const FormMetrics m = FontFormMetrics(t.font);
    const int chars = GetWorkArea().Width() * 3 / 5 / std::max(1, m.charWidth);
    t.controls = {{0, ControlKind::Static, "&" + std::string(chars, 'n'), 0},
                  {1001, ControlKind::Edit, "", cs::kBorder},
                  {kIdOk, ControlKind::DefPushButton, "&OK", 0},
                  {kIdCancel, ControlKind::PushButton, "&Cancel", 0}};
    t.controls[1].hint.chars = chars;
    Dialog dialog(t);
    ModalChain chain({[&](Dialog& d) {
        ExpectOpenWithinTheWorkArea(d);
        Window* label = d.Controls().front();
        EXPECT_TRUE(IsWhollyShown(*label));
        EXPECT_TRUE(IsWhollyShown(*d.GetDlgItem(1001)));
        EXPECT_GE(d.GetDlgItem(1001)->GetWindowRect().top, label->GetWindowRect().bottom);
        d.EndDialog(kIdCancel);
    }});
    dialog.DoModal();
    EXPECT_EQ(chain.Answered(), 1);
}

TEST(DialogFit, ADialogThatFitsKeepsItsSizeAndOpensOverItsOwner) {
    testing::TestApp();
    DialogTemplate t;
    t.caption = "Small";
    t.size = Size{160, 60};
    t.controls = {{1001, ControlKind::Edit, "", cs::kBorder, DialogUnits{7, 7, 100, 12}},
                  {kIdOk, ControlKind::DefPushButton, "&OK", 0, DialogUnits{50, 40, 50, 14}},
                  {kIdCancel, ControlKind::PushButton, "&Cancel", 0, DialogUnits{105, 40, 50, 14}}};
    const Rect laid = DialogUnitsToPixels({0, 0, 160, 60}, t.font);
    Window owner;
    const Rect area = GetWorkArea();
    ASSERT_TRUE(owner.CreateEx(
        nullptr, {area.left + 40, area.top + 60, area.left + 440, area.top + 360}, 0, "Owner"));
    owner.ShowWindow(ShowCommand::Show);
    Dialog dialog(t);
    ModalChain chain({[&](Dialog& d) {
        ExpectOpenWithinTheWorkArea(d);
        const Rect placed = d.GetWindowRect();
        EXPECT_EQ(placed.Width(), laid.Width());
        EXPECT_EQ(placed.Height(), laid.Height());
        const Rect over = owner.GetWindowRect();
        EXPECT_LE(std::abs((placed.left + placed.right) - (over.left + over.right)), 2);
        EXPECT_LE(std::abs((placed.top + placed.bottom) - (over.top + over.bottom)), 2);
        d.EndDialog(kIdCancel);
    }});
    dialog.DoModal(&owner);
    EXPECT_EQ(chain.Answered(), 1);
    owner.DestroyWindow();
}

}  // namespace
}  // namespace veltrane::ui
