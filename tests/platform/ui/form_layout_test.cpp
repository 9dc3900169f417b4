// Automatic layout of templates without positions, taken from the console's
// form pages: nothing overlaps, everything lies inside the sheet's page,
// fields have their hinted widths, labels, fields and units share a row. With
// VELTRANE_FORM_PNG_DIR set each page is also saved as a PNG for a look.
#include "platform/ui/form_layout.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "ui_test_app.h"

namespace veltrane::ui {
namespace {

using K = ControlKind;

ControlTemplate Label(int id, const char* text, int group = 0) {
    return {id, K::Static, text, 0, std::nullopt, group};
}
ControlTemplate Number(int id, int digits, int group = 0) {
    ControlTemplate t{id, K::Edit, "", cs::kNumber, std::nullopt, group};
    t.hint.digits = digits;
    return t;
}
ControlTemplate Text(int id, int chars, int group = 0) {
    ControlTemplate t{id, K::Edit, "", 0, std::nullopt, group};
    t.hint.chars = chars;
    return t;
}
ControlTemplate Unit(int id, const char* text, int group = 0) {
    ControlTemplate t{id, K::Static, text, 0, std::nullopt, group};
    t.hint.unit = true;
    return t;
}

DialogTemplate SmtpOutbound() {  // units beside numbers
    DialogTemplate t;
    t.id = 200;
    t.caption = "SMTP Outbound Configuration";
    t.controls = {
        Label(-1, "&SMTP send method"),
        {1179, K::ComboBox, ""},
        Label(-1, "Smart &relay host"),
        Text(1233, 40),
        Label(-1, "Retry &undelivered mail every"),
        Number(1234, 5),
        Unit(1230, "minutes"),
        Label(-1, "Return &mail if delivery fails"),
        Number(1235, 3),
        Unit(1231, "times"),
        Label(-1, "&Inform on delivery failure every"),
        Number(1236, 3),
        Unit(1232, "attempts (0=disable)"),
    };
    return t;
}

DialogTemplate TcpPorts() {  // group boxes
    DialogTemplate t;
    t.id = 146;
    t.caption = "TCP Ports";
    t.controls = {{1090, K::GroupBox, "Server Ports"}};
    const char* servers[] = {"&POP server",  "&SMTP server", "&IMAP server",
                             "&NNTP server", "&HTTP server", "&Kavrin server"};
    for (int i = 0; i < 6; ++i) {
        t.controls.push_back(Label(-1, servers[i], 1090));
        t.controls.push_back(Number(1064 + i, 5, 1090));
    }
    t.controls.push_back({1091, K::GroupBox, "Service Ports"});
    const char* services[] = {"POP &collection", "SMTP &outbound", "NNTP p&recache",
                              "&DNS lookups"};
    for (int i = 0; i < 4; ++i) {
        t.controls.push_back(Label(-1, services[i], 1091));
        t.controls.push_back(Number(1070 + i, 5, 1091));
    }
    return t;
}

DialogTemplate TcpTimeouts() {  // tall: four groups of fields with units
    DialogTemplate t;
    t.id = 147;
    t.caption = "TCP Timeouts";
    struct Field {
        int group, id;
        const char* label;
        const char* unit;
    };
    const Field fields[] = {
        {1100, 1079, "&POP collection", nullptr}, {1100, 1080, "&SMTP outbound", nullptr},
        {1100, 1081, "&NNTP precache", nullptr},  {1100, 1082, "&DNS queries", nullptr},
        {1101, 1083, "P&OP clients", "min."},     {1101, 1084, "S&MTP clients", "min."},
        {1101, 1049, "&IMAP clients", "min."},    {1101, 1085, "NN&TP clients", "min."},
        {1101, 1086, "&HTTP clients", "sec."},    {1102, 1050, "&Failed IP connections", nullptr},
        {1102, 1051, "DNS &queries", nullptr},    {1103, 1449, "Watchdog cycle", "sec."},
    };
    const std::map<int, const char*> boxes = {{1100, "Server Timeouts (minutes)"},
                                              {1101, "Clients Timeouts (minutes/seconds)"},
                                              {1102, "Retries (number of times)"},
                                              {1103, "IP Connection Management"}};
    int unitId = 1500;
    for (const auto& [box, title] : boxes) {
        t.controls.push_back({box, K::GroupBox, title});
        for (const Field& f : fields) {
            if (f.group != box) continue;
            t.controls.push_back(Label(-1, f.label, box));
            t.controls.push_back(Number(f.id, f.id == 1449 ? 5 : 3, box));
            if (f.unit) t.controls.push_back(Unit(unitId++, f.unit, box));
        }
    }
    return t;
}

// A grid with its buttons beside it, or below it when the grid is as wide as the page.
DialogTemplate PopFirewall(int gridWidth = 240) {
    DialogTemplate t;
    t.id = 157;
    t.caption = "POP Service Firewall";
    ControlTemplate grid{1000, K::Custom, "CVersaGridCtrl", cs::kBorder};
    grid.hint.size = {gridWidth, 150};
    t.controls = {
        Label(-1, "&Access mode"),     {1058, K::ComboBox, ""},          grid,
        {1059, K::PushButton, "&Add"}, {1060, K::PushButton, "&Remove"},
    };
    return t;
}

DialogTemplate TriggerSchedule() {  // a radio button as a field's label
    DialogTemplate t;
    t.id = 224;
    t.caption = "POP/ETRN Schedule";
    t.controls = {
        {1008, K::RadioButton, "POP collect/ETRN queues use &scheduled times", cs::kGroup},
        {1009, K::RadioButton, "POP collect/ETRN queues run e&very"},
        Number(1296, 5),
        Unit(1500, "&minutes"),
        {1297, K::CheckBox, "Run POP collect/ETRN queues when &outbound mail activates"},
    };
    return t;
}

class FormPage : public PropertyPage {
  public:
    using PropertyPage::PropertyPage;
    bool OnInitDialog() override {
        if (auto* combo = GetDlgItemAs<ComboBox>(1179)) {
            combo->AddString("Send via smart relay host");
            combo->AddString("Send direct to recipient");
        }
        if (auto* combo = GetDlgItemAs<ComboBox>(1058)) {
            combo->AddString("Allow all but listed");
            combo->AddString("Deny all but listed");
        }
        return true;
    }
};

TEST(FormLayout, ConsolePagesLayOutAsCompactFormsInsideThePage) {
    testing::TestApp();
    const char* pngDir = std::getenv("VELTRANE_FORM_PNG_DIR");
    struct Case {
        const char* name;
        DialogTemplate tmpl;
        bool twoColumns;
    };
    const Case cases[] = {{"smtp_outbound", SmtpOutbound(), false},
                          {"tcp_ports", TcpPorts(), false},
                          {"tcp_timeouts", TcpTimeouts(), true},
                          {"pop_firewall", PopFirewall(), false},
                          {"pop_firewall_wide", PopFirewall(320), false},
                          {"trigger_schedule", TriggerSchedule(), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rect pageRect = DialogUnitsToPixels(DialogUnits{0, 0, 339, 276}, c.tmpl.font);
        Window host;
        ASSERT_TRUE(host.CreateEx(nullptr, pageRect, 0, c.tmpl.caption));
        FormPage page(c.tmpl);
        PropertySheet sheet("Admin");
        sheet.AddPage(&page);
        ASSERT_TRUE(sheet.Create(&host, pageRect));
        host.ShowWindow(ShowCommand::Show);
        Application::ProcessPendingEvents();

        FormMetrics m = FontFormMetrics(c.tmpl.font);
        const auto& controls = c.tmpl.controls;
        std::vector<Rect> rects;
        for (size_t i = 0; i < controls.size(); ++i)
            rects.push_back(page.Controls()[i]->GetWindowRect());
        auto groupOf = [&](size_t i) { return controls[i].group; };
        bool secondColumn = false;
        for (size_t i = 0; i < controls.size(); ++i) {
            const ControlTemplate& t = controls[i];
            Rect r = rects[i];
            EXPECT_FALSE(r.IsEmpty()) << t.text << " " << t.id;
            EXPECT_EQ(r.Intersect(pageRect), r) << t.text << " " << ToString(r);
            if (int w = HintedWidth(t, m); w && t.hint.digits + t.hint.chars > 0) {
                EXPECT_EQ(r.Width(), w) << t.id;
            }
            if (t.hint.size.cx > 0) {
                EXPECT_EQ(r, r.Offset(0, 0));
                Rect asked =
                    DialogUnitsToPixels({0, 0, t.hint.size.cx, t.hint.size.cy}, c.tmpl.font);
                EXPECT_NEAR(r.Width(), asked.Width(), 1);
                EXPECT_NEAR(r.Height(), asked.Height(), 1);
            }
            if (t.kind == K::GroupBox && r.left > pageRect.Width() / 3) secondColumn = true;
            for (size_t j = i + 1; j < controls.size(); ++j) {
                bool inBox = (t.kind == K::GroupBox && groupOf(j) == t.id) ||
                             (controls[j].kind == K::GroupBox && groupOf(i) == controls[j].id);
                Rect both = r.Intersect(rects[j]);
                if (inBox)
                    EXPECT_EQ(both, t.kind == K::GroupBox ? rects[j] : r) << t.id << "/" << j;
                else
                    EXPECT_TRUE(both.IsEmpty()) << t.text << " " << ToString(r) << " overlaps "
                                                << controls[j].text << " " << ToString(rects[j]);
            }
            // A label, its field and the field's unit share a row, left to right.
            if ((t.kind == K::Static || t.kind == K::RadioButton) && !t.hint.unit &&
                i + 1 < controls.size() &&
                controls[i + 1].kind == K::Edit) {
                Rect field = rects[i + 1];
                EXPECT_LE(r.right, field.left);
                EXPECT_LT(field.top, r.bottom);
                EXPECT_GT(field.bottom, r.top);
                if (i + 2 < controls.size() && controls[i + 2].hint.unit) {
                    Rect unit = rects[i + 2];
                    EXPECT_LE(field.right, unit.left);
                    EXPECT_LT(unit.top, field.bottom);
                }
            }
        }
        EXPECT_EQ(secondColumn, c.twoColumns);
        if (c.tmpl.id == 157) {  // the buttons beside the grid, or below it when it is wide
            Rect grid = page.GetDlgItem(1000)->GetWindowRect();
            Rect add = page.GetDlgItem(1059)->GetWindowRect();
            bool wide = c.tmpl.controls[2].hint.size.cx > 300;
            EXPECT_EQ(add.top >= grid.bottom, wide);
            EXPECT_EQ(add.left >= grid.right, !wide);
        }
        if (pngDir) host.RenderToPng(std::string(pngDir) + "/" + c.name + ".png");
    }
}

// Metrics of a plain font where every control measures the same.
FormMetrics PlainMetrics() {
    FormMetrics m;
    m.base = {6, 13};
    m.charWidth = 6;
    m.digitWidth = 6;
    m.natural = [](size_t) { return Size{60, 20}; };
    return m;
}

// The arithmetic alone, on sizes given here: a value the window keeps out of
// sight leaves no empty row, while a hidden labelled row the window shows
// later keeps its place.
TEST(FormLayout, AHiddenControlWithoutALabelTakesNoPlace) {
    FormMetrics m = PlainMetrics();
    DialogTemplate t;
    t.controls = {{10, K::GroupBox, "User"},
                  {1095, K::Edit, "", cs::kHidden | cs::kPassword, std::nullopt, 10},
                  {11, K::PushButton, "C&hange", 0, std::nullopt, 10},
                  {12, K::Static, "F&inish hour", cs::kHidden, std::nullopt, 10},
                  {13, K::ComboBox, "", cs::kHidden, std::nullopt, 10}};
    FormPlacement p = ArrangeForm(t, m);
    EXPECT_TRUE(p.rects[1].IsEmpty());
    EXPECT_EQ(p.rects[2].top, p.rects[0].top + m.base.cy + (6 * m.base.cy + 4) / 8);
    EXPECT_GT(p.rects[3].top, p.rects[2].bottom);
    EXPECT_FALSE(p.rects[4].IsEmpty());
}

// Controls marked to trail stand on the line of the row before them: a
// field's own Edit and Browse after the field, a leader of dots and a button
// after a label without a field. Each pair stays beside its own field; only
// OK and Cancel go to the bottom row.
TEST(FormLayout, TrailingControlsStandOnTheirRowsLine) {
    FormMetrics m = PlainMetrics();
    auto trailing = [](int id, ControlKind kind, const char* text, int group = 0) {
        ControlTemplate c{id, kind, text, 0, std::nullopt, group};
        c.hint.trails = true;
        return c;
    };
    DialogTemplate t;
    t.controls = {Label(-1, "Reply &message file"),
                  Text(1404, 40),
                  trailing(1431, K::PushButton, "E&dit"),
                  trailing(1405, K::PushButton, "&Browse"),
                  Label(-1, "Alert message &file"),
                  Text(1408, 40),
                  trailing(1301, K::PushButton, "Ed&it"),
                  trailing(1149, K::PushButton, "Bro&wse"),
                  {20, K::GroupBox, "Action Configuration"},
                  Label(-1, "Storage", 20),
                  trailing(-1, K::Static, "........", 20),
                  trailing(1389, K::PushButton, "Conf&igure", 20),
                  Label(-1, "Virus scan", 20),
                  trailing(-1, K::Static, "........", 20),
                  trailing(1392, K::PushButton, "Configu&re", 20),
                  {1, K::DefPushButton, "&OK"},
                  {2, K::PushButton, "&Cancel"}};
    FormPlacement p = ArrangeForm(t, m);
    const std::vector<Rect>& r = p.rects;
    auto middle = [](const Rect& x) { return (x.top + x.bottom) / 2; };
    // Each field's buttons after it, on its line, in template order.
    for (auto [field, first, second] : {std::tuple{1, 2, 3}, std::tuple{5, 6, 7}}) {
        EXPECT_GT(r[first].left, r[field].right);
        EXPECT_GT(r[second].left, r[first].right);
        EXPECT_EQ(middle(r[first]), middle(r[field]));
        EXPECT_EQ(middle(r[second]), middle(r[field]));
    }
    EXPECT_GT(r[5].top, r[1].bottom);  // the rows keep their order
    // A label's leader and button on the label's line, the buttons in one column.
    for (auto [label, leader, button] : {std::tuple{9, 10, 11}, std::tuple{12, 13, 14}}) {
        EXPECT_GT(r[leader].left, r[label].left);
        EXPECT_GE(r[button].left, r[leader].right);
        EXPECT_EQ(middle(r[leader]), middle(r[button]));
        EXPECT_EQ(middle(r[label]), middle(r[button]));
        EXPECT_LE(r[button].right, r[8].right) << button;  // inside its group box
        EXPECT_GT(r[button].top, r[8].top) << button;
    }
    EXPECT_EQ(r[11].left, r[14].left);
    // OK and Cancel alone at the bottom.
    for (int b : {15, 16}) EXPECT_GT(r[b].top, r[8].bottom);
}

// A drop-down list grows to its longest item unless its hint fixes its
// width; either way it is as wide as its hint asks.
TEST(FormLayout, ADropDownListOfFixedWidthIgnoresItsItems) {
    FormMetrics m = PlainMetrics();
    m.editPadding = 8;
    const struct {
        bool fixed;
        int itemsWidth;  // the natural width its items give it
        int width;
    } cases[] = {
        {false, 400, 400},
        {false, 30, 18 * 6 + 8},
        {true, 400, 18 * 6 + 8},
        {true, 30, 18 * 6 + 8},
    };
    for (const auto& c : cases) {
        m.natural = [&](size_t) { return Size{c.itemsWidth, 20}; };
        DialogTemplate t;
        ControlTemplate combo{1048, K::ComboBox, ""};
        combo.hint.chars = 18;
        combo.hint.fixedWidth = c.fixed;
        t.controls = {Label(-1, "&Users"), combo};
        FormPlacement p = ArrangeForm(t, m);
        EXPECT_EQ(p.rects[1].Width(), c.width) << c.fixed << " " << c.itemsWidth;
    }
}

}  // namespace
}  // namespace veltrane::ui
