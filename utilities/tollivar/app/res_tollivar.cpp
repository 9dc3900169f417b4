// Tollivar's resource tables.
#include "utilities/tollivar/app/res_tollivar.h"

namespace veltrane::tollivar {

namespace {

using ui::ControlKind;
using ui::DialogUnits;
using ui::MenuItem;

// Builds the fixed resource tables of the tray tool: one pop-up menu and one About dialog, each
// stored under its id. TollivarResources hands out a single shared copy, which Build fills on the
// first call by way of AboutDialog. CTrayIcon finds its menu there by icon id and takes the first
// pop-up, so the order of pop-ups and of items matters.
ui::DialogTemplate AboutDialog() {
    ui::DialogTemplate t;
    t.id = id::kAboutDialog;
    t.caption = "About Tollivar";
    t.size = ui::Size{250, 156};
    auto text = [&t](std::string s, DialogUnits at) {
        t.controls.push_back({-1, ControlKind::Static, std::move(s), ui::cs::kNoPrefix, at});
    };
    t.controls.push_back({1000, ControlKind::Picture, "", 0, DialogUnits{10, 10, 21, 20}});
    text("Veltrane Server Activation Tool", {40, 10, 200, 8});
    text("Copyright (C) Trenmoor Software. All rights reserved.", {40, 20, 200, 8});
    text("Command Line Syntax:", {10, 38, 200, 8});
    text("Tollivar [/f=Poll file to create] [/o=Poll options]", {20, 48, 220, 8});
    text("Defaults:", {10, 62, 50, 8});
    // The trigger file a Tollivar without "/f" writes (UseInstalledTriggerFile).
    text("/f=<base directory>/Tollivar/~POLL.TMP", {64, 62, 176, 8});
    // Repeats kDefaultOptions from trigger_file.h as plain text, so the two must change together.
    // By the positions listed below, 1110 turns on the first three jobs and leaves requeueing off.
    text("/o=1110", {64, 72, 176, 8});
    text("Poll Options:", {10, 86, 50, 8});
    text("1 or 0 sets options on or off in following order", {64, 86, 176, 8});
    text("Position 1 - Collect mail", {64, 96, 176, 8});
    text("Position 2 - Send waiting mail", {64, 106, 176, 8});
    text("Position 3 - Process local mail", {64, 116, 176, 8});
    text("Position 4 - Requeue failed messages", {64, 126, 176, 8});
    t.controls.push_back(
        {ui::kIdOk, ControlKind::DefPushButton, "&OK", 0, DialogUnits{190, 136, 50, 14}});
    return t;
}

ui::Resources Build() {
    ui::Resources res;
    // Separators take up positions too: About is 0, Activate is 2 and Exit is 4. A default item
    // given by position counts this way.
    res.menus[id::kTrayIcon].popups = {MenuItem::Popup(
        "&Option", {MenuItem::Command(ui::kIdAppAbout, "&About Tollivar..."), MenuItem::Separator(),
                    MenuItem::Command(id::kActivatePoll, "Activate &Tollivar"),
                    MenuItem::Separator(), MenuItem::Command(ui::kIdAppExit, "E&xit")})};
    res.dialogs[id::kAboutDialog] = AboutDialog();
    return res;
}

}  // namespace

const ui::Resources& TollivarResources() {
    // Lives until the program ends, so an icon may keep a reference to it.
    static const ui::Resources res = Build();
    return res;
}

}  // namespace veltrane::tollivar
