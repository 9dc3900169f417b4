"""The three wizards as a user sees them, on an Xvfb of our own: Guide's
panel with the server mode page, Setup's directories page and Halvern's
status dialog after the older sample was converted, each a PNG of the whole
screen (kept in VELTRANE_PNG_DIR when it is set). The programs are driven
by keys through xdotool, as a user would press them."""

import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import BUILD, SOURCE, fail, wait_for  # noqa: E402
from _screen_support import Screen  # noqa: E402
from _xvfb_support import (private_env, require_tools, screenshot, start_xvfb,  # noqa: E402
                           stop_xvfb)


def key(env, *keys):
    subprocess.run(["xdotool", "key", "--delay", "100"] + list(keys), env=env, check=True)


def run_wizard(env, work, arguments, steps, png):
    """Runs a wizard and, for each step (a caption and keys), waits until a
    window of that caption has the keyboard and shows a page other than the
    one the last keys went to, then presses the keys; the screen's picture
    is taken once the last step shows (and until(window) holds)."""
    name = os.path.basename(arguments[0])
    screen = Screen(env, os.path.join(work, "screen", name + ".txt"))
    if os.path.exists(screen.dump):
        os.remove(screen.dump)  # an earlier run's last windows
    errors = os.path.join(work, name + ".err")
    with open(errors, "wb") as err:
        program = subprocess.Popen(arguments, env=env, cwd=work, stdout=subprocess.DEVNULL,
                                   stderr=err)
    try:
        before = None
        for caption, keys, *until in steps:
            found = {}

            def shown():
                for w in screen.windows():
                    if w.title == caption and w.active and w.texts() != before and \
                            all(u(w) for u in until):
                        found["w"] = w
                        return True
                return False

            if not wait_for(shown, 60):
                program.kill()
                with open(errors, "rb") as err:
                    fail("no window %r with the keyboard%s; shown: %r; %s ended with %r: %r" % (
                        caption, " and a new page" if before else "",
                        [w.title for w in screen.windows()], name, program.wait(),
                        err.read()[-2000:]))
            before = found["w"].texts()
            if keys:
                key(env, *keys)
        screenshot(env, png)
    finally:
        program.kill()
        program.wait()


def main():
    require_tools(("Xvfb", "xdotool", "xwd", "xwininfo"))
    xvfb, display = start_xvfb("1024x768x24")
    try:
        with tempfile.TemporaryDirectory(dir=BUILD) as work:
            folder = os.environ.get("VELTRANE_PNG_DIR") or work
            os.makedirs(folder, exist_ok=True)
            env = private_env(display, work)

            # Guide on a base directory from the command line: Start leads
            # straight to the server mode page.
            run_wizard(env, work,
                       [os.path.join(BUILD, "guide"), "/path=" + os.path.join(work, "base")],
                       [("Veltrane 4 Configuration Guide", ["Return"]), ("Mail Server Mode", [])],
                       os.path.join(folder, "guide_server_mode.png"))

            # Setup opens on its product-version page; Next leads to its
            # directories page.
            run_wizard(env, work, [os.path.join(BUILD, "setup")], [("Veltrane 4 Setup", [])],
                       os.path.join(folder, "setup_version.png"))
            run_wizard(env, work, [os.path.join(BUILD, "setup")],
                       [("Veltrane 4 Setup", ["Return"]), ("Veltrane 4 Setup", [])],
                       os.path.join(folder, "setup_directories.png"))

            # Halvern on a copy of the older sample: Start, Next, tick the
            # backup box, Next; the status dialog shows the conversion.
            old = os.path.join(work, "old")
            shutil.copytree(os.path.join(SOURCE, "tests", "wizards", "halvern", "data", "old"), old)
            run_wizard(env, work, [os.path.join(BUILD, "halvern"), "/path=" + old],
                       [("Veltrane 4 Upgrade Wizard", ["Return"]),
                        ("Veltrane Configuration Directory", ["Return"]),
                        ("Ready To Upgrade", ["space", "Return"]),
                        ("Upgrade Wizard Status", [],
                         lambda w: "File conversion completed" in w.texts())],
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
