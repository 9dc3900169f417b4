"""Admin's main window on a real X server: the frame, the navigator and the
sheet on the sample base, rendered to PNG files (kept in $VELTRANE_PNG_DIR
when set, else in a temporary folder that goes)."""

import os
import sys
import tempfile

from _pop3_support import BUILD, fail
from _xvfb_support import run_gtest_on_display

TESTS = os.path.join(BUILD, "test_veltrane_admin_shell")


def main():
    keep = os.environ.get("VELTRANE_PNG_DIR")
    with tempfile.TemporaryDirectory() as work:
        folder = keep or work
        run_gtest_on_display(TESTS, "FrameTest.*", "Admin's main window",
                             VELTRANE_PNG_DIR=folder)
        for name in ("admin_main_window.png", "admin_aliasing.png",
                     "admin_set_base_directory.png"):
            path = os.path.join(folder, name)
            if not os.path.exists(path) or os.path.getsize(path) < 2000:
                fail("no picture " + name)
    print("ok")


if __name__ == "__main__":
    sys.exit(main())
