"""The window layer on a real X server (Xvfb): a tray icon docks in trayer's
notification area (xwininfo -tree shows it inside the panel) and an xdotool
double click on it reaches its owner; then the layer's showcase windows are
rendered to PNG files for a look (kept in VELTRANE_PNG_DIR when set)."""

import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import BUILD, fail, wait_for  # noqa: E402
from _xvfb_support import (display_env, docked_icons, require_tools, start_trayer,  # noqa: E402
                           start_xvfb, stop_xvfb, window_tree)

UI_TESTS = os.path.join(BUILD, "test_veltrane_ui")
SHOWCASE = ["toolbar.png", "icon_view.png", "bitmap_buttons.png", "rich_text.png",
            "splitter_2x2.png", "file_dialog.png", "tabbed_sheet.png", "panel.png"]


def placement(env, window):
    """Where a window stands on the screen (x, y, width, height) while it
    is viewable, else None."""
    info = subprocess.run(["xwininfo", "-id", window], env=env, capture_output=True, text=True,
                          timeout=20).stdout
    if "IsViewable" not in info:
        return None
    return tuple(int(re.search(r"%s:\s+(-?\d+)" % key, info).group(1))
                 for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"))


def dock_and_double_click(env):
    trayer = start_trayer(env)
    try:
        owner = subprocess.Popen([UI_TESTS, "--gtest_filter=TrayDock.*"],
                                 env=dict(env, VELTRANE_TRAY_DOCK="1"),
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        try:
            found = {}

            def docked():
                icons = docked_icons(window_tree(env), "tray_dock")
                found["id"] = icons[0] if icons else None
                return found["id"] is not None

            if not wait_for(docked, 60):
                fail("the tray icon did not dock in trayer:\n" + window_tree(env)[-3000:])
            icon = found["id"]
            # trayer maps the icon and may still move or size it while its
            # panel grows to the request: click once it shows and stays put.
            seen = {}

            def settled():
                now = placement(env, icon)
                still = now is not None and now == seen.get("last")
                seen["last"] = now
                return still

            if not wait_for(settled, 60):
                fail("the docked tray icon did not settle:\n" + window_tree(env)[-3000:])
            subprocess.run(["xdotool", "mousemove", "--window", icon, "8", "8", "click",
                            "--repeat", "2", "--delay", "80", "1"], env=env, check=True,
                           timeout=20)
            out, _ = owner.communicate(timeout=90)
        finally:
            if owner.poll() is None:
                owner.kill()
                owner.wait()
        text = out.decode("latin-1", "replace")
        if owner.returncode != 0 or "double click reached the owner" not in text:
            fail("the double click did not reach the tray icon's owner:\n" + text[-3000:])
    finally:
        trayer.kill()
        trayer.wait()


def render_showcase(env):
    keep = os.environ.get("VELTRANE_PNG_DIR")
    with tempfile.TemporaryDirectory() as work:
        folder = keep or work
        os.makedirs(folder, exist_ok=True)
        run = subprocess.run([UI_TESTS, "--gtest_filter=Showcase.*"],
                             env=dict(env, VELTRANE_SHOWCASE_DIR=folder), capture_output=True,
                             timeout=120)
        if run.returncode != 0:
            fail("the showcase failed under Xvfb:\n" + run.stdout.decode("latin-1")[-3000:])
        for name in SHOWCASE:
            path = os.path.join(folder, name)
            if not os.path.exists(path):
                fail("the showcase drew no %s" % name)
            with open(path, "rb") as f:
                if f.read(8) != b"\x89PNG\r\n\x1a\n":
                    fail("%s is no PNG" % name)


def main():
    require_tools(("Xvfb", "trayer", "xdotool", "xwininfo"))
    if not os.path.exists(UI_TESTS):
        fail("no %s" % UI_TESTS)
    xvfb, display = start_xvfb("1024x768x24")
    try:
        env = display_env(display)
        dock_and_double_click(env)
        render_showcase(env)
    finally:
        stop_xvfb(xvfb)
    print("window layer under Xvfb: tray docked, double click reached, showcase rendered")


if __name__ == "__main__":
    main()
