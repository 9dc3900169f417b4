"""Mordane while it waits on the news server, on a real X server (Xvfb) under
a window manager (openbox). First its window tests of what typed values it
refuses and of the Groups dialog's width run on the display, their pictures
kept in VELTRANE_PNG_DIR. Then the program itself, against the fake news
server sending every article's header as 20 lines of a million bytes and then
holding the rest: once the viewer has filled, the window manager's close
(Alt+F4) ends the read and the program at once. The fake never receives a
QUIT (the read is not waited out), and Mordane ends with status 0."""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import BUILD, fail, wait_for  # noqa: E402
from _screen_support import RETRY_AFTER  # noqa: E402
from _xvfb_support import (display_env, end_processes, require_tools,  # noqa: E402
                           run_gtest_on_display, start_openbox, start_xvfb, stop_xvfb)
from collector_memory_flat import resident_kb  # noqa: E402
from mordane_xvfb import FAKE, MORDANE, FakeServer, click_until, connect, xdotool  # noqa: E402

WINDOW_TESTS = ("MordaneWindows.TypedValuesGoAsOneValueOrAreRefusedWhereTyped:"
                "MordaneWindows.TheGroupsDialogKeepsItsWidthWhateverTheNames")


def main():
    require_tools(("Xvfb", "xdotool", "openbox"))
    for program in (MORDANE, FAKE):
        if not os.path.exists(program):
            fail("no %s" % program)
    pictures = {}
    if os.environ.get("VELTRANE_PNG_DIR"):
        pictures["VELTRANE_PNG_DIR"] = os.environ["VELTRANE_PNG_DIR"]
    run_gtest_on_display(os.path.join(BUILD, "test_veltrane_mordane"), WINDOW_TESTS,
                         "Mordane's refusals and Groups dialog", no_skips=True, **pictures)

    xvfb, display = start_xvfb("1024x900x24")
    fake = FakeServer("--held-article")
    env = display_env(display)
    wm = start_openbox(env)
    mordane = None
    try:
        mordane = subprocess.Popen([MORDANE], env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE)
        frame = connect(env, fake)
        if not click_until(env, frame, [(40, y) for y in (75, 70, 80, 65, 85, 90)],
                           lambda: fake.received("XOVER 101-110")):
            fail("a click on the newsgroup list loaded no group: %r" % fake.lines)
        quits = fake.lines.count("QUIT")
        start = resident_kb(mordane.pid)
        if not click_until(env, frame, [(420, y) for y in (107, 102, 112, 97, 117)],
                           lambda: any(l.startswith("HEAD ") for l in fake.lines)):
            fail("a click on the article list showed no article: %r" % fake.lines)
        # Some lines are in the viewer (each takes a few megabytes), then the
        # close box: the window manager asks the window to close.
        if not wait_for(lambda: resident_kb(mordane.pid) > start + 20000, 120):
            fail("the viewer did not fill")
        for _ in range(3):
            xdotool(env, "windowactivate", "--sync", frame)
            xdotool(env, "key", "alt+F4")
            if wait_for(lambda: mordane.poll() is not None, RETRY_AFTER):
                break
        try:
            status = mordane.wait(timeout=300)
        except subprocess.TimeoutExpired:
            fail("mordane did not end after its window was closed")
        if status != 0:
            fail("mordane ended with %s: %s" % (status, mordane.stderr.read()[-2000:]))
        if fake.lines.count("QUIT") != quits:
            fail("mordane waited the read out before it closed: %r" % fake.lines[-5:])
    finally:
        end_processes(mordane, wm)
        fake.stop()
        stop_xvfb(xvfb)
    print("mordane under Xvfb: refusals and the Groups dialog pictured; the close box ended "
          "the read of an article held by its server and the program")


if __name__ == "__main__":
    main()
