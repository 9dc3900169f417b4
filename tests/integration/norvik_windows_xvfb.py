"""Norvik's windows on a real X server (Xvfb): the window tests run there
(not off-screen), then norvik itself starts on a copy of the sample base
directory, shows its main window, and still ends with status 0 and the
shut-down lines of its log after SIGTERM."""

import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import BUILD, NORVIK, Norvik, fail, wait_for  # noqa: E402

WINDOW_TESTS = os.path.join(BUILD, "test_veltrane_norvik")


def start_xvfb():
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
                             "-nolisten", "tcp"], pass_fds=(write_end,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    end = time.time() + 20
    while not number.endswith(b"\n") and time.time() < end:
        chunk = os.read(read_end, 16)
        if not chunk:
            break
        number += chunk
    os.close(read_end)
    if not number.strip():
        xvfb.kill()
        fail("Xvfb did not start")
    return xvfb, ":" + number.strip().decode()


def display_env(display, **extra):
    """The environment of a program that runs on the X server `display`."""
    env = dict(os.environ)
    env.pop("QT_QPA_PLATFORM", None)
    env.pop("WAYLAND_DISPLAY", None)
    env["DISPLAY"] = display
    env.update(extra)
    return env


def run_gtest_on_display(binary, gtest_filter, what, no_skips=False, **extra):
    """Runs a test program's tests on their own Xvfb; fails naming `what`
    (also when a test skipped itself and no_skips is set)."""
    if not os.path.exists(binary):
        fail("no %s" % binary)
    xvfb, display = start_xvfb()
    try:
        env = display_env(display, VELTRANE_UI_TEST_DISPLAY="1", **extra)
        run = subprocess.run([binary, "--gtest_filter=" + gtest_filter], env=env,
                             capture_output=True, timeout=240)
        out = run.stdout.decode("latin-1")
        if run.returncode != 0 or "PASSED" not in out or (no_skips and "SKIPPED" in out):
            print(out[-6000:])
            print(run.stderr.decode("latin-1")[-2000:])
            fail(what + " failed under Xvfb")
    finally:
        xvfb.terminate()
        xvfb.wait(timeout=20)


def window_names(env):
    if not shutil.which("xwininfo"):
        return None
    result = subprocess.run(["xwininfo", "-root", "-tree"], env=env, capture_output=True, timeout=20)
    return result.stdout.decode("latin-1", "replace")


def main():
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
            stderr_path = os.path.join(work, "stderr.txt")
            norvik.start(ready=None, env=env, stderr=stderr_path)
            try:
                if not wait_for(lambda: "Dispatcher engine started" in norvik.log_text(), 20):
                    fail("norvik did not start under Xvfb:\n" + norvik.log_text()[-2000:])
                names = window_names(env)
                if names is not None and '"Veltrane' not in names:
                    fail("no Veltrane main window on the display:\n" + names[-2000:])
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
        xvfb.terminate()
        try:
            xvfb.wait(timeout=10)
        except subprocess.TimeoutExpired:
            xvfb.kill()
            xvfb.wait()
    print("ok")


if __name__ == "__main__":
    main()
