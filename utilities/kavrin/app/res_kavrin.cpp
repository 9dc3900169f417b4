// Kavrin's resource tables.
#include "utilities/kavrin/app/res_kavrin.h"

namespace veltrane::kavrin {

namespace {

using ui::ControlKind;
using ui::DialogUnits;
namespace cs = ui::cs;

// Every control here carries its own rectangle in dialog units, while the connect and settings
// templates give none. A row or column added here must therefore be fitted by hand into the 424 by
// 274 area.
ui::DialogTemplate MainDialog() {
    ui::DialogTemplate t;
    t.id = id::kMainDialog;
    t.caption = "Kavrin";
    t.size = ui::Size{424, 274};
    auto& c = t.controls;
    // The order of this list is the order on screen from left to right; the ids themselves are not
    // consecutive.
    const int buttons[] = {id::kConnect, id::kClear,  id::kLocal, id::kRequeue, id::kCollect,
                           id::kSend,    id::kExport, id::kHouse, id::kViewLock};
    // The bound must match the number of ids above. Buttons are 37 wide on a pitch of 40: the
    // first starts at 6, the ninth at 6 + 8 * 40 = 326 and ends at 363, which leaves 11 units
    // before the Settings and Close column at 374.
    for (int i = 0; i < 9; ++i)
        c.push_back(
            {buttons[i], ControlKind::BitmapButton, "", 0, DialogUnits{6 + i * 40, 6, 37, 28}});
    c.push_back({id::kSettings, ControlKind::PushButton, "&>>>", 0, DialogUnits{374, 6, 44, 13}});
    c.push_back({ui::kIdOk, ControlKind::PushButton, "&Close", 0, DialogUnits{374, 21, 44, 13}});

    // The server's version on a row of its own (up to 47 characters), then
    // three columns of label and value.
    c.push_back({-1, ControlKind::Static, "Version:", cs::kNoPrefix, DialogUnits{6, 42, 48, 9}});
    c.push_back({id::kVersion, ControlKind::Static, "(unknown)", cs::kNoPrefix | cs::kSunken,
                 DialogUnits{56, 41, 220, 10}});
    struct Field {
        const char* label;
        int id;
        const char* initial;
    };
    // The third member is the text shown until a status record or a change of state replaces it.
    // Shorter columns are filled up to five rows with null labels.
    const Field columns[3][5] = {{{"Status:", id::kStatus, "Disconnected"},
                                  {"Log view:", id::kViewLockText, "View free"},
                                  {"Outbox Files", id::kOutboxFiles, "???"},
                                  {"Requeue Files", id::kRequeueFiles, "???"},
                                  {nullptr, 0, nullptr}},
                                 {{"POP Clients:", id::kPopClients, "?/?"},
                                  {"SMTP Clients:", id::kSmtpClients, "?/?"},
                                  {"POP Workers:", id::kPopWorkers, "?/?"},
                                  {"SMTP Workers:", id::kSmtpWorkers, "?/?"},
                                  {"Active Managers:", id::kActiveManagers, "?"}},
                                 {{"Local Update:", id::kLocalUpdate, "(unknown)"},
                                  {"Remote Update:", id::kRemoteUpdate, "(unknown)"},
                                  {"Up Time:", id::kUpTime, "(unknown)"},
                                  {nullptr, 0, nullptr},
                                  {nullptr, 0, nullptr}}};
    // A label gets the space up to its value less a gap of 2, so 56 - 6 - 2 = 48 units in the
    // first column. The last values end at 354 + 64 = 418, level with the right edge of the log
    // list.
    const int labelX[3] = {6, 164, 296};
    const int valueX[3] = {56, 226, 354};
    const int valueW[3] = {100, 62, 64};
    for (int col = 0; col < 3; ++col) {
        for (int row = 0; row < 5; ++row) {
            const Field& f = columns[col][row];
            // A null label marks a filler row, which takes up no control.
            if (!f.label) continue;
            // Rows run from 55 to 99. The value box of the last one starts at 98 and ends at 108,
            // just above the list at 112, so a sixth row would run into the list.
            const int y = 55 + row * 11;
            c.push_back({-1, ControlKind::Static, f.label, cs::kNoPrefix,
                         DialogUnits{labelX[col], y, valueX[col] - labelX[col] - 2, 9}});
            c.push_back({f.id, ControlKind::Static, f.initial, cs::kNoPrefix | cs::kSunken,
                         DialogUnits{valueX[col], y - 1, valueW[col], 10}});
        }
    }
    // The list ends at 418 across and 268 down, which keeps a margin of 6 on both sides of the
    // dialog.
    c.push_back({id::kLogList, ControlKind::ListView, "",
                 cs::kNoHeader | cs::kBorder | cs::kVScroll | cs::kHScroll | cs::kShowSelAlways,
                 DialogUnits{6, 112, 412, 156}});
    return t;
}

ui::DialogTemplate ConnectDialog() {
    ui::DialogTemplate t;
    t.id = id::kConnectDialog;
    t.caption = "Connect to Veltrane Server";
    // Each label stands directly before its edit field. By the Windows dialog convention the
    // label's & key moves to the control that follows, so the pairs must stay together.
    t.controls = {
        {-1, ControlKind::Static, "Pass&word"},
        {id::kConnectPassword, ControlKind::Edit, "", cs::kPassword | cs::kBorder, {}, 0, {24}},
        {-1, ControlKind::Static, "&IP Address"},
        {id::kConnectAddress, ControlKind::Edit, "", cs::kBorder, {}, 0, {24}},
        {-1, ControlKind::Static, "&Port"},
        {id::kConnectPort, ControlKind::Edit, "", cs::kNumber | cs::kBorder, {}, 0, {0, 5}},
        {ui::kIdOk, ControlKind::DefPushButton, "&Connect"},
        {ui::kIdCancel, ControlKind::PushButton, "C&ancel"},
    };
    return t;
}

ui::DialogTemplate SettingsDialog() {
    ui::DialogTemplate t;
    t.id = id::kSettingsDialog;
    t.caption = "Kavrin Default Settings";
    // This id links the group box with its two radio buttons, which name it as their last value.
    // It lies outside the numbers used in the id namespace.
    constexpr int kRolling = 2000;
    t.controls = {
        {-1, ControlKind::Static, "Veltrane &Base Directory"},
        {id::kBaseDirectory, ControlKind::Edit, "", cs::kBorder, {}, 0, {40}},
        {-1, ControlKind::Static, "Kavrin IP &Address"},
        {id::kAddress, ControlKind::Edit, "", cs::kBorder, {}, 0, {18}},
        {-1, ControlKind::Static, "Kavrin &Port"},
        {id::kPort, ControlKind::Edit, "", cs::kNumber | cs::kBorder, {}, 0, {0, 5}},
        {-1, ControlKind::Static, "&Scan Frequency (sec)"},
        {id::kScanFrequency, ControlKind::Edit, "", cs::kNumber | cs::kBorder, {}, 0, {0, 5}},
        {-1, ControlKind::Static, "&Maximum Log Lines"},
        {id::kMaxLogLines, ControlKind::Edit, "", cs::kNumber | cs::kBorder, {}, 0, {0, 5}},
        {kRolling, ControlKind::GroupBox, "Log Rolling"},
        {id::kClearAtLimit,
         ControlKind::RadioButton,
         "C&lear log at limit",
         cs::kGroup,
         {},
         kRolling},
        {id::kDropFirstLine,
         ControlKind::RadioButton,
         "Drop first line, add new line",
         0,
         {},
         kRolling},
        {ui::kIdOk, ControlKind::DefPushButton, "&OK"},
        {ui::kIdCancel, ControlKind::PushButton, "&Cancel"},
    };
    return t;
}

ui::Resources Build() {
    ui::Resources res;
    // The elements of an initializer list are const, so each template is copied into t first and
    // the move then takes from that copy. The id is the key: two templates with one id would leave
    // only one entry.
    for (ui::DialogTemplate t : {MainDialog(), ConnectDialog(), SettingsDialog()})
        res.dialogs[t.id] = std::move(t);
    return res;
}

}  // namespace

const ui::Resources& KavrinResources() {
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference. The language guards this first call against a second thread.
    static const ui::Resources res = Build();
    return res;
}

}  // namespace veltrane::kavrin
