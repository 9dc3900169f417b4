"""Norvik's windows on a real X server (Xvfb): the window tests run there
(not off-screen), then norvik itself starts on a copy of the sample base
directory, shows its main window with its two child windows, closes the
active one on an xdotool Ctrl+F4, and still ends with status 0 and the
shut-down lines of its log after SIGTERM."""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import BUILD, NORVIK, Norvik, fail, wait_for  # noqa: E402
from _screen_support import Screen  # noqa: E402
from _xvfb_support import display_env, require_tools, start_xvfb, stop_xvfb  # noqa: E402

WINDOW_TESTS = os.path.join(BUILD, "test_veltrane_norvik")


def window_names(env):
    result = subprocess.run(["xwininfo", "-root", "-tree"], env=env, capture_output=True,
                            timeout=60)
    return result.stdout.decode("latin-1", "replace")


def children(dump):
    """How many MDI child windows the dump shows."""
    try:
        with open(dump, "rb") as f:
            return f.read().decode("latin-1").count("kind=QMdiSubWindow")
    except OSError:
        return -1


def ctrl_f4_closes_a_child(env, dump):
    if not wait_for(lambda: children(dump) == 2):
        fail("norvik shows %d child windows, not its log and overview" % children(dump))
    main_ids = subprocess.run(["xdotool", "search", "--name", "^Veltrane"], env=env,
                              capture_output=True, text=True, timeout=60).stdout.split()
    for window in main_ids:
        subprocess.run(["xdotool", "windowfocus", "--sync", window], env=env, timeout=60,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # The key goes to the main window once the program has taken the focus.
    main_active = lambda: any(w.active and w.title.startswith("Veltrane")  # noqa: E731
                              for w in Screen(env, dump).windows())
    if not wait_for(main_active):
        fail("norvik's main window did not take the keyboard")
    subprocess.run(["xdotool", "key", "ctrl+F4"], env=env, check=True, timeout=60)
    if not wait_for(lambda: children(dump) == 1):
        fail("Ctrl+F4 left %d child windows" % children(dump))


def main():
    require_tools(("Xvfb", "xdotool", "xwininfo"))
    for program in (NORVIK, WINDOW_TESTS):
        if not os.path.exists(program):
            fail("no %s" % program)
    xvfb, display = start_xvfb()
    try:
        env = display_env(display)

        # The window tests on the X server instead of the off-screen platform.
        tests_env = dict(env, VELTRANE_NORVIK_TEST_DISPLAY="1")
        run = subprocess.run([WINDOW_TESTS, "--gtest_filter=NorvikWindows.*"], env=tests_env,
                             capture_output=True, timeout=240)
        if run.returncode != 0:
            print(run.stdout.decode("latin-1")[-4000:])
            fail("the window tests failed under Xvfb")

        with tempfile.TemporaryDirectory() as work:
            norvik = Norvik(work)
            dump = os.path.join(work, "screen.txt")
            env["VELTRANE_UI_TEXT_DUMP"] = dump
            stderr_path = os.path.join(work, "stderr.txt")
            norvik.start(ready=None, env=env, stderr=stderr_path)
            try:
                if not wait_for(lambda: "Dispatcher engine started" in norvik.log_text()):
                    fail("norvik did not start under Xvfb:\n" + norvik.log_text()[-2000:])
                if not wait_for(lambda: '"Veltrane' in window_names(env)):
                    fail("no Veltrane main window on the display:\n" + window_names(env)[-2000:])
                ctrl_f4_closes_a_child(env, dump)
            finally:
                status = norvik.stop()
            if status != 0:
                fail("norvik ended with %s after SIGTERM under Xvfb" % status)
            text = norvik.log_text()
            waiting = text.find("Waiting for threads to exit...")
            releasing = text.find("Veltrane is shutting down and releasing resources...")
            if waiting < 0 or releasing < waiting:
                fail("shut-down lines missing or out of order:\n" + text[-2000:])
            # With a display the log window's lines stay in the window.
            with open(stderr_path, "rb") as f:
                stderr = f.read().decode("latin-1")
            if "Dispatcher engine started" in stderr:
                fail("log lines went to standard error although a display was there")
    finally:
        stop_xvfb(xvfb)
    print("ok")


if __name__ == "__main__":
    main()
