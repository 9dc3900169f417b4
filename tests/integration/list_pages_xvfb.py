"""The console's list pages on a real X server (Xvfb): every page fits the
sheet without overlapping controls, and pictures of pages 19 and 55 are left
in the build folder (list_png/list_page_N.png)."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import BUILD, fail  # noqa: E402
from _xvfb_support import run_gtest_on_display  # noqa: E402

PAGE_TESTS = os.path.join(BUILD, "test_veltrane_admin_pages")


def main():
    png_dir = os.path.join(BUILD, "list_png")
    os.makedirs(png_dir, exist_ok=True)
    run_gtest_on_display(PAGE_TESTS, "GridPicturesTest.*:GridPagesTest.*",
                         "the list pages' window tests", no_skips=True,
                         VELTRANE_GRID_PNG_DIR=png_dir)
    for index in (19, 55):
        if not os.path.exists(os.path.join(png_dir, "list_page_%d.png" % index)):
            fail("no picture of page %d" % index)
    print("ok")


if __name__ == "__main__":
    main()
