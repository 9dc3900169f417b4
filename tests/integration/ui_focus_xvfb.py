"""The window layer's focus, capture and key tests on a real X server (Xvfb),
where activation and focus changes come from the window system rather than
the off-screen platform; the automatic form layout runs there too and leaves
its pages as PNGs in the build folder (form_layout_png/) for a look."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import BUILD  # noqa: E402
from _xvfb_support import run_gtest_on_display  # noqa: E402

UI_TESTS = os.path.join(BUILD, "test_veltrane_ui")
# Where focus, activation and keys come from the window system.
ON_DISPLAY = ("Focus.*:Keys.*:CustomHosting.*:FormLayout.*:SplitterKeys.*:WizardSheet.*:"
              "Controls.*:TestHelpers.*")


def main():
    png_dir = os.path.join(BUILD, "form_layout_png")
    os.makedirs(png_dir, exist_ok=True)
    run_gtest_on_display(UI_TESTS, ON_DISPLAY, "the focus and key tests",
                         VELTRANE_FORM_PNG_DIR=png_dir)
    print("ok")


if __name__ == "__main__":
    main()
