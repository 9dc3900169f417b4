"""Shared by the tests that need a real X server: an Xvfb of our own on a
display number it picks itself (-displayfd), so parallel runs never collide."""

import os
import subprocess
import time

from _pop3_support import fail


def start_xvfb(size="1280x1024x24"):
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", size,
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
    """The environment of a program that is to use the X server, not the
    off-screen platform."""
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


def window_tree(env):
    """xwininfo's tree of every window on the display, as text."""
    result = subprocess.run(["xwininfo", "-root", "-tree"], env=env, capture_output=True,
                            timeout=20)
    return result.stdout.decode("latin-1", "replace")


def docked_icons(text, name):
    """The window ids of the icons called name inside trayer's panel."""
    found = []
    in_panel = False
    panel_indent = 0
    for line in text.splitlines():
        indent = len(line) - len(line.lstrip())
        if '"panel"' in line and "trayer" in line:
            in_panel, panel_indent = True, indent
            continue
        if in_panel and indent <= panel_indent and line.strip():
            in_panel = False
        if in_panel and '"%s"' % name in line:
            found.append(line.split()[0])
    return found


def start_trayer(env):
    """trayer as the notification area, once its panel shows."""
    trayer = subprocess.Popen(["trayer", "--edge", "top", "--align", "right", "--widthtype",
                               "request", "--height", "32", "--SetDockType", "true"], env=env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    end = time.time() + 20
    while '"panel"' not in window_tree(env):
        if time.time() > end:
            trayer.kill()
            trayer.wait()
            fail("trayer shows no panel")
        time.sleep(0.1)
    return trayer
