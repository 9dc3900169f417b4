"""The console's grid in a dialog on a real X server (Xvfb): the same dialog
tests as off the screen, with focus, keys and mouse from the window system and
copy and paste through the X clipboard (xclip is the other program); it leaves
a picture of a filled grid in the build folder (grid_png/veltrane_grid.png)."""

import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import BUILD, fail  # noqa: E402
from norvik_windows_xvfb import start_xvfb  # noqa: E402

GRID_TESTS = os.path.join(BUILD, "test_veltrane_admin_grid")
ON_DISPLAY = "GridWindowTest.*:GridAsListPage.*"


def main():
    if not os.path.exists(GRID_TESTS):
        fail("no %s" % GRID_TESTS)
    if not shutil.which("xclip"):
        fail("xclip is missing (scripts/debian-packages.txt lists it)")
    xvfb, display = start_xvfb()
    try:
        env = dict(os.environ)
        env.pop("QT_QPA_PLATFORM", None)
        env.pop("WAYLAND_DISPLAY", None)
        env["DISPLAY"] = display
        env["VELTRANE_UI_TEST_DISPLAY"] = "1"
        env["VELTRANE_GRID_X_CLIPBOARD"] = "1"
        env["VELTRANE_GRID_PNG_DIR"] = os.path.join(BUILD, "grid_png")
        os.makedirs(env["VELTRANE_GRID_PNG_DIR"], exist_ok=True)
        run = subprocess.run([GRID_TESTS, "--gtest_filter=" + ON_DISPLAY], env=env,
                             capture_output=True, timeout=240)
        out = run.stdout.decode("latin-1")
        if run.returncode != 0 or "PASSED" not in out or "SKIPPED" in out:
            print(out[-6000:])
            print(run.stderr.decode("latin-1")[-2000:])
            fail("the grid's dialog tests failed under Xvfb")
    finally:
        xvfb.terminate()
        xvfb.wait(timeout=20)
    print("ok")


if __name__ == "__main__":
    main()
