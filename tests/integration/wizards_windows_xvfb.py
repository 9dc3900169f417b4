"""The three wizards as a user sees them, on an Xvfb of our own: Guide's
panel with the server mode page, Setup's directories page and Halvern's
status dialog after the older sample was converted, each a PNG of the whole
screen (kept in VELTRANE_PNG_DIR when it is set). The programs are driven
by keys through xdotool, as a user would press them."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import BUILD, SOURCE, fail, wait_for  # noqa: E402
from _xvfb_support import display_env, screenshot, start_xvfb, stop_xvfb  # noqa: E402


def windows(env):
    """Names of the X server's top-level windows."""
    tree = subprocess.run(["xwininfo", "-root", "-children"], env=env, capture_output=True,
                          text=True, timeout=30).stdout
    return re.findall(r'^\s+0x[0-9a-f]+ "([^"]*)"', tree, re.M)


def wait_window(env, name):
    if not wait_for(lambda: name in windows(env), 20):
        fail("no window %r among %r" % (name, windows(env)))
    time.sleep(2)  # painted


def key(env, *keys):
    subprocess.run(["xdotool", "key", "--delay", "100"] + list(keys), env=env, check=True)


def run_wizard(env, arguments, cwd, steps, png):
    program = subprocess.Popen(arguments, env=env, cwd=cwd, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        for window, keys in steps:
            wait_window(env, window)
            if keys:
                key(env, *keys)
        screenshot(env, png)
    finally:
        program.kill()
        program.wait()


def main():
    for tool in ("Xvfb", "xdotool", "xwd", "xwininfo"):
        if not shutil.which(tool):
            fail("%s is not installed (scripts/debian-packages.txt lists it)" % tool)
    xvfb, display = start_xvfb("1024x768x24")
    try:
        with tempfile.TemporaryDirectory() as work:
            folder = os.environ.get("VELTRANE_PNG_DIR") or work
            os.makedirs(folder, exist_ok=True)
            env = display_env(display)
            env["VELTRANE_REGISTRY_ROOT"] = os.path.join(work, "registry")
            env["HOME"] = work
            os.makedirs(env["VELTRANE_REGISTRY_ROOT"])

            # Guide on a base directory from the command line: Start leads
            # straight to the server mode page.
            run_wizard(env, [os.path.join(BUILD, "guide"), "/path=" + os.path.join(work, "base")],
                       work, [("Veltrane 4 Configuration Guide", ["Return"]),
                              ("Mail Server Mode", [])],
                       os.path.join(folder, "guide_server_mode.png"))

            # Setup opens on its product-version page; Next leads to its
            # directories page.
            run_wizard(env, [os.path.join(BUILD, "setup")], work, [("Veltrane 4 Setup", [])],
                       os.path.join(folder, "setup_version.png"))
            run_wizard(env, [os.path.join(BUILD, "setup")], work,
                       [("Veltrane 4 Setup", ["Return"]), ("Veltrane 4 Setup", [])],
                       os.path.join(folder, "setup_directories.png"))

            # Halvern on a copy of the older sample: Start, Next, tick the
            # backup box, Next; the status dialog shows the conversion.
            old = os.path.join(work, "old")
            shutil.copytree(os.path.join(SOURCE, "tests", "wizards", "halvern", "data", "old"), old)
            run_wizard(env, [os.path.join(BUILD, "halvern"), "/path=" + old], work,
                       [("Veltrane 4 Upgrade Wizard", ["Return"]),
                        ("Veltrane Configuration Directory", ["Return"]),
                        ("Ready To Upgrade", ["space", "Return"]),
                        ("Upgrade Wizard Status", [])],
                       os.path.join(folder, "halvern_status.png"))
            if not any(n.lower().endswith(".wz4") for n in os.listdir(os.path.join(old, "config"))):
                fail("halvern converted nothing under Xvfb")
            for name in ("guide_server_mode.png", "setup_version.png", "setup_directories.png",
                         "halvern_status.png"):
                with open(os.path.join(folder, name), "rb") as f:
                    if f.read(8) != b"\x89PNG\r\n\x1a\n":
                        fail("%s is no PNG" % name)
    finally:
        stop_xvfb(xvfb)
    print("wizards under Xvfb: guide, setup and halvern drawn")


if __name__ == "__main__":
    main()
