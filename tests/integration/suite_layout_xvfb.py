"""The layout test over every dialog and page of the suite on a real X server
with a window manager (openbox), so that real fonts and real title bars are
judged; the windows users reported are photographed on the way, frame and
all, into the build folder's layout_png/ (or VELTRANE_PNG_DIR)."""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import BUILD, fail  # noqa: E402
from _screen_support import wait_framed, window_ids  # noqa: E402
from _xvfb_support import (display_env, require_tools, screenshot, start_openbox,  # noqa: E402
                           start_xvfb, still_screen, stop_xvfb)

LAYOUT_TEST = os.path.join(BUILD, "test_suite_layout")


def file_name(name):
    return "".join(c if c.isalnum() else "_" for c in name.lower()).strip("_") + ".png"


def main():
    require_tools(("Xvfb", "xdotool", "xwd", "openbox"))
    if not os.path.exists(LAYOUT_TEST):
        fail("no %s" % LAYOUT_TEST)
    png_dir = os.environ.get("VELTRANE_PNG_DIR") or os.path.join(BUILD, "layout_png")
    os.makedirs(png_dir, exist_ok=True)
    ready = os.path.join(png_dir, "ready")
    if os.path.exists(ready):
        os.remove(ready)
    xvfb, display = start_xvfb("1024x768x24")
    env = display_env(display)
    wm = None
    test = None
    try:
        wm = start_openbox(env)
        test = subprocess.Popen([LAYOUT_TEST],
                                env=dict(env, VELTRANE_UI_TEST_DISPLAY="1",
                                         VELTRANE_LAYOUT_SHOTS=png_dir),
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        taken = []
        end = time.time() + 400
        while test.poll() is None and time.time() < end:
            if not os.path.exists(ready):
                time.sleep(0.1)
                continue
            with open(ready) as f:
                name = f.read().strip()
            if not name:
                time.sleep(0.1)
                continue
            # A pose named by its window's title is taken in its frame.
            if window_ids(env, name):
                wait_framed(env, name)
            still_screen(env)
            screenshot(env, os.path.join(png_dir, file_name(name)))
            taken.append(name)
            os.remove(ready)
            if name == "message box":
                subprocess.run(["xdotool", "key", "Return"], env=env, timeout=20)
        if test.poll() is None:
            test.kill()
            fail("the layout test did not end")
        out = test.stdout.read().decode("latin-1")
        if test.returncode != 0 or "PASSED" not in out:
            print(out[-8000:])
            fail("the layout test failed under Xvfb")
        print("pictures: " + ", ".join(taken))
        print("ok")
    finally:
        if test and test.poll() is None:
            test.kill()
        if wm is not None:
            wm.terminate()
            wm.wait(timeout=20)
        stop_xvfb(xvfb)


if __name__ == "__main__":
    main()
