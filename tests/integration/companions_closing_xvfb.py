"""The companions as their users end them, on a real X server (Xvfb, no
notification area): Cardell, with a mailbox marked for removal, is closed
once through File > E&xit and once with the Enter key; each time "Confirm
Delete" shows and LastDomainViewed is written to the registry store.
Tollivar and Pelloran, started without a notification area, tell the user so
in a message box before they end. PNGs of the boxes go to VELTRANE_PNG_DIR
when it is set."""

import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import BUILD, fail  # noqa: E402
from _screen_support import Screen, window_ids  # noqa: E402
from _xvfb_support import (display_env, require_tools, screenshot, start_openbox,  # noqa: E402
                           start_xvfb, stop_xvfb, window_picture)

MAIN = "Veltrane Mailbox Manager"


def registry_text(root):
    data = b""
    for folder, _, files in os.walk(root):
        for name in files:
            with open(os.path.join(folder, name), "rb") as f:
                data += f.read()
    return data.decode("latin-1")


def close_cardell(env, work, base, how, png):
    """Marks bob's mailbox for removal and closes Cardell the way `how` says."""
    registry = os.path.join(work, "registry-" + how)
    config = os.path.join(work, "config-" + how)
    os.makedirs(registry)
    os.makedirs(config)
    run_env = dict(env, VELTRANE_REGISTRY_ROOT=registry, XDG_CONFIG_HOME=config,
                   VELTRANE_UI_TEXT_DUMP=os.path.join(work, "cardell-%s.txt" % how))
    screen = Screen(run_env, run_env["VELTRANE_UI_TEXT_DUMP"])
    cardell = subprocess.Popen([os.path.join(BUILD, "cardell"), base], env=run_env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        screen.wait(MAIN, 60, lambda w: "bob (1)" in w.rows(1000), "bob's mailbox listed")
        screen.activate(MAIN)
        row = [r for r in screen.control(MAIN, 1000).rows if r[2] == "bob (1)"][0]
        x, y, w, h = row[0]
        screen.click_at(x + w // 2, y + h // 2)
        screen.wait(MAIN, 60, lambda w: any(r[1] and r[2] == "bob (1)"
                                            for r in w.control(1000).rows), "bob selected")
        screen.keys("ctrl+x")  # mark for delete
        if how == "exit":
            screen.menu(MAIN, "f", "x")
        else:
            screen.keys("Return")
        screen.wait("Confirm Delete", 60, lambda w: w.button("No") is not None,
                    "the removal question")
        screen.painted("Confirm Delete")
        # The box alone.
        ids = window_ids(run_env, "Confirm Delete", shown=True)
        if ids:
            window_picture(run_env, ids[0], png)
        else:
            screenshot(run_env, png)
        screen.answer("Confirm Delete", "No", ends_program=True)
        try:
            status = cardell.wait(timeout=60)
        except subprocess.TimeoutExpired:
            fail("cardell did not end after %s" % how)
        if status != 0:
            fail("cardell ended with %s after %s: %s" % (status, how, cardell.stderr.read()))
    finally:
        if cardell.poll() is None:
            cardell.kill()
            cardell.wait()
    stored = registry_text(registry) + registry_text(config)
    if "LastDomainViewed" not in stored or "(all)" not in stored:
        fail("closing cardell by %s wrote no LastDomainViewed:\n%s" % (how, stored[-2000:]))
    if not os.path.isdir(os.path.join(base, "USERS", "bob")):
        fail("answering No removed bob's mailbox")


def told_without_tray(env, work, program, png):
    """Started without a notification area, the program shows why it ends."""
    runtime = os.path.join(work, "runtime-" + program)
    os.makedirs(runtime, mode=0o700)
    run_env = dict(env, XDG_RUNTIME_DIR=runtime,
                   VELTRANE_REGISTRY_ROOT=os.path.join(work, "registry-" + program),
                   VELTRANE_UI_TEXT_DUMP=os.path.join(work, program + ".txt"))
    screen = Screen(run_env, run_env["VELTRANE_UI_TEXT_DUMP"])
    title = program.capitalize()
    process = subprocess.Popen([os.path.join(BUILD, program)], env=run_env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        box = screen.wait(title, 60, lambda w: any("notification area" in t for t in w.texts()),
                          "the reason it ends")
        screen.painted(title)
        screenshot(run_env, png)
        del box
        screen.answer(title, "OK", ends_program=True)
        try:
            status = process.wait(timeout=60)
        except subprocess.TimeoutExpired:
            fail("%s did not end after its box" % program)
        lines = process.stderr.read().decode("latin-1").strip().splitlines()
        if status == 0 or len(lines) != 1 or "notification area" not in lines[0]:
            fail("%s without a notification area gave %s and %r" % (program, status, lines))
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()


def main():
    require_tools(("Xvfb", "xdotool", "xwd", "xwininfo"))
    for program in ("cardell", "tollivar", "pelloran"):
        if not os.path.exists(os.path.join(BUILD, program)):
            fail("no %s" % os.path.join(BUILD, program))
    xvfb, display = start_xvfb("1024x768x24")
    wm = None
    try:
        with tempfile.TemporaryDirectory(dir=BUILD) as work:
            folder = os.environ.get("VELTRANE_PNG_DIR") or work
            os.makedirs(folder, exist_ok=True)
            env = display_env(display, HOME=work)
            if shutil.which("openbox"):
                wm = start_openbox(env)
            for how in ("exit", "enter"):
                base = os.path.join(work, "base-" + how)
                for user in ("alice", "bob"):
                    os.makedirs(os.path.join(base, "USERS", user))
                with open(os.path.join(base, "USERS", "bob", "00000001.MSG"), "wb") as f:
                    f.write(b"Subject: x\r\n\r\nx\r\n")
                close_cardell(env, work, base, how,
                              os.path.join(folder, "cardell_confirm_%s.png" % how))
            for program in ("tollivar", "pelloran"):
                told_without_tray(env, work, program,
                                  os.path.join(folder, "%s_no_tray.png" % program))
    finally:
        if wm is not None:
            wm.terminate()
            wm.wait()
        stop_xvfb(xvfb)
    print("companions under Xvfb: cardell closed by E&xit and by Enter with its question; "
          "tollivar and pelloran told why they end")


if __name__ == "__main__":
    main()
