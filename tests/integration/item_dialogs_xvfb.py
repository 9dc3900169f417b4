"""The console's item dialogs on a real X server (Xvfb): the Enter Data and
resource file tests as off the screen, with focus and typing from the window
system; it leaves pictures of Enter Data with two fields and of the user
account dialog in multiple mode in the build folder (dialogs_png/)."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import BUILD  # noqa: E402
from _xvfb_support import run_gtest_on_display  # noqa: E402

DIALOG_TESTS = os.path.join(BUILD, "test_veltrane_admin_dialogs")
ON_DISPLAY = "EnterDataTest.*:ResourceFilesTest.*:UserAccountDialogTest.*"


def main():
    png_dir = os.path.join(BUILD, "dialogs_png")
    os.makedirs(png_dir, exist_ok=True)
    run_gtest_on_display(DIALOG_TESTS, ON_DISPLAY, "the item dialogs' tests", no_skips=True,
                         VELTRANE_DIALOG_PNG_DIR=png_dir)
    print("ok")


if __name__ == "__main__":
    main()
