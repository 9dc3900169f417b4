"""The console's dialogs at QT_SCALE_FACTOR=2 on a 1280 x 1024 screen with a
window manager (openbox), where the screen holds 640 x 512 of the layer's
pixels. The suite's layout test opens every dialog of the console (and of
the other programs) as its program does and judges each: it lies in the
work area with its caption and border, and OK and Cancel are all in sight.
The dialogs users reported ("Edit User Account", "Edit AutoResponder" and
the others the layout test poses) are read from outside too while they
pose: the window manager's frame lies on the screen, and the text dump
shows OK and Cancel inside the window. A picture of each goes to
$VELTRANE_PNG_DIR, else to a temporary folder that goes."""

import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import BUILD, fail, wait_for  # noqa: E402
from _screen_support import Screen, window_ids  # noqa: E402
from _xvfb_support import (display_env, end_processes, on_xvfb, start_openbox,  # noqa: E402
                           still_screen, write_png)

LAYOUT_TEST = os.path.join(BUILD, "test_suite_layout")
SCREEN = (1280, 1024)
SCALE = 2
REPORTED = {"Edit User Account", "Edit AutoResponder"}


def file_name(name):
    return "scaled_" + "".join(c if c.isalnum() else "_" for c in name.lower()).strip("_") + ".png"


def x_text(env, *command):
    return subprocess.run(list(command), env=env, capture_output=True, text=True,
                          timeout=30).stdout


def framed_window(env, title):
    """The shown X window titled title with its client box and the frame the
    window manager put around it (left, right, top, bottom), once it has one."""
    for window in window_ids(env, title):
        info = x_text(env, "xwininfo", "-id", window)
        if "IsViewable" not in info:
            continue
        extents = re.search(r"=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)",
                            x_text(env, "xprop", "-id", window, "_NET_FRAME_EXTENTS"))
        if not extents:
            continue
        box = tuple(int(re.search(r"%s:\s+(-?\d+)" % key, info).group(1))
                    for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width",
                                "Height"))
        return box, tuple(int(v) for v in extents.groups())
    return None


def judge(env, screen, title, folder):
    """Fails unless the posing dialog titled title lies on the screen, frame
    and all, with OK and Cancel inside it; leaves its picture in folder."""
    found = []

    def framed():
        found[:] = [framed_window(env, title)]
        return found[0] is not None
    if not wait_for(framed, 60):
        fail("no framed window %r on the screen" % title)
    (x, y, width, height), (left, right, top, bottom) = found[0]
    frame = (x - left, y - top, x + width + right, y + height + bottom)
    if frame[0] < 0 or frame[1] < 0 or frame[2] > SCREEN[0] or frame[3] > SCREEN[1]:
        fail("%r with its frame spans %r, off the %d x %d screen" % ((title, frame) + SCREEN))
    shown = screen.wait(title, until=lambda w: w.control(1) or w.control(2),
                        what="OK or Cancel")
    for ident, name in ((1, "OK"), (2, "Cancel")):
        button = shown.control(ident)
        if button is None:
            continue
        bx, by, bw, bh = (SCALE * v for v in button.box)
        if bx < x - 1 or by < y - 1 or bx + bw > x + width + 1 or by + bh > y + height + 1:
            fail("%r: %s at %r lies outside its window at %r" % (
                title, name, (bx, by, bw, bh), (x, y, width, height)))
    write_png(os.path.join(folder, file_name(title)), *still_screen(env))
    print("%s: frame %r" % (title, frame))


def main():
    if not os.path.exists(LAYOUT_TEST):
        fail("no %s" % LAYOUT_TEST)
    with on_xvfb(("Xvfb", "openbox", "xdotool", "xwininfo", "xprop")) as (display, work, folder):
        env = display_env(display)
        wm = test = None
        try:
            wm = start_openbox(env)
            dump = os.path.join(work, "screen.txt")
            ready = os.path.join(work, "ready")
            output = open(os.path.join(work, "test.out"), "wb")
            test = subprocess.Popen(
                [LAYOUT_TEST, "--gtest_filter=SuiteLayoutTest.EveryItemDialogOfTheConsole:"
                              "SuiteLayoutTest.EveryDialogOfEveryProgramsResources"],
                env=dict(env, VELTRANE_UI_TEST_DISPLAY="1", QT_SCALE_FACTOR=str(SCALE),
                         VELTRANE_LAYOUT_SHOTS=work, VELTRANE_UI_TEXT_DUMP=dump),
                stdout=output, stderr=subprocess.STDOUT)
            output.close()
            screen = Screen(env, dump)
            judged = []
            end = time.time() + 500
            while test.poll() is None and time.time() < end:
                name = ""
                if os.path.exists(ready):
                    with open(ready) as f:
                        name = f.read().strip()
                if not name:
                    time.sleep(0.1)
                    continue
                judge(env, screen, name, folder)
                judged.append(name)
                os.remove(ready)
            if test.poll() is None:
                fail("the layout test did not end")
            with open(os.path.join(work, "test.out"), "rb") as f:
                out = f.read().decode("latin-1")
            if test.returncode != 0 or "PASSED" not in out:
                print(out[-8000:])
                fail("the console's dialogs at scale 2 have faults")
            if not REPORTED <= set(judged):
                fail("not judged from outside: %r" % sorted(REPORTED - set(judged)))
            print("judged: " + ", ".join(judged))
        finally:
            end_processes(test, wm)
    print("ok")


if __name__ == "__main__":
    main()
