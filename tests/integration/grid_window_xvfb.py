"""The console's grid in a dialog on a real X server (Xvfb): the same dialog
tests as off the screen, with focus, keys and mouse from the window system and
copy and paste through the X clipboard (xclip is the other program); it leaves
a picture of a filled grid in the build folder (grid_png/veltrane_grid.png)."""

import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import BUILD, fail  # noqa: E402
from _xvfb_support import run_gtest_on_display  # noqa: E402

GRID_TESTS = os.path.join(BUILD, "test_veltrane_admin_grid")
ON_DISPLAY = "GridWindowTest.*:GridAsListPage.*:GridInAFrame.*"


def main():
    if not shutil.which("xclip"):
        fail("xclip is missing (scripts/debian-packages.txt lists it)")
    png_dir = os.path.join(BUILD, "grid_png")
    os.makedirs(png_dir, exist_ok=True)
    run_gtest_on_display(GRID_TESTS, ON_DISPLAY, "the grid's dialog tests", no_skips=True,
                         VELTRANE_GRID_X_CLIPBOARD="1", VELTRANE_GRID_PNG_DIR=png_dir)
    print("ok")


if __name__ == "__main__":
    main()
