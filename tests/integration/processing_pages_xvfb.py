"""The Ravelin rules, the Ravelin portals and the connection schedule on a
real X server (Xvfb): pictures of pages 58, 59 and 60 are left in the build
folder (processing_png/processing_page_N.png) for a person to judge."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import BUILD, fail  # noqa: E402
from _xvfb_support import run_gtest_on_display  # noqa: E402

PAGE_TESTS = os.path.join(BUILD, "test_veltrane_admin_pages")


def main():
    png_dir = os.path.join(BUILD, "processing_png")
    os.makedirs(png_dir, exist_ok=True)
    run_gtest_on_display(PAGE_TESTS, "ProcessingPicturesTest.*", "the processing pages' pictures",
                         no_skips=True, VELTRANE_PROCESSING_PNG_DIR=png_dir)
    for index in (58, 59, 60):
        if not os.path.exists(os.path.join(png_dir, "processing_page_%d.png" % index)):
            fail("no picture of page %d" % index)
    print("ok")


if __name__ == "__main__":
    main()
