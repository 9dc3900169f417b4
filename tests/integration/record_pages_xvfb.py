"""The console's record pages on a real X server (Xvfb): their offscreen cases
run against a real display too, and pictures of page 27, its Add dialog and its
Details are left in the build folder (record_png/record_page_27*.png)."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import BUILD, fail  # noqa: E402
from _xvfb_support import run_gtest_on_display  # noqa: E402

PAGE_TESTS = os.path.join(BUILD, "test_veltrane_admin_pages")


def main():
    png_dir = os.path.join(BUILD, "record_png")
    os.makedirs(png_dir, exist_ok=True)
    run_gtest_on_display(PAGE_TESTS, "RecordPicturesTest.*:RecordPagesTest.*",
                         "the record pages' window tests", no_skips=True,
                         VELTRANE_RECORD_PNG_DIR=png_dir)
    for name in ("record_page_27.png", "record_page_27_add.png",
                 "record_page_27_details.png"):
        if not os.path.exists(os.path.join(png_dir, name)):
            fail("no picture " + name)
    print("ok")


if __name__ == "__main__":
    main()
