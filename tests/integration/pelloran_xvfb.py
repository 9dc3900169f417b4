"""Pelloran against a running norvik with its stealth count on, holding a
wrong password so that only XSTEALTH can count: the frame's test under Xvfb
sees "No new messages are waiting", delivers a message with swaks, then "You
have new mail", the new-mail frames going round, a stub player (first on the
path) started once with the sound file and the box shown once. Then the
program itself docks in trayer's panel, shows its new-mail box on the first
check (under openbox, which draws the box's title "Mail for %USER%!" in its
title bar) and its tray menu on a right click; a second start ends silently.
Screenshots go to VELTRANE_PNG_DIR when it is set."""

import os
import stat
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import BUILD, Norvik, fail, wait_for  # noqa: E402
from _screen_support import wait_framed  # noqa: E402
from _xvfb_support import (display_env, require_tools, screenshot, start_openbox,  # noqa: E402
                           start_trayer, start_xvfb, still_window, stop_xvfb, wait_docked,
                           window_bytes, window_tree)

PELLORAN = os.path.join(BUILD, "pelloran")


def run_gtest(name, test_filter, env):
    run = subprocess.run([os.path.join(BUILD, name), "--gtest_filter=" + test_filter], env=env,
                         capture_output=True, text=True, timeout=180)
    if run.returncode != 0 or "[  SKIPPED" in run.stdout or "[  PASSED  ] 1 test" not in run.stdout:
        print(run.stdout[-4000:])
        print(run.stderr[-2000:])
        fail("%s %s failed" % (name, test_filter))


def stub_player(folder, log):
    """A pw-play that only writes down what it was asked to play."""
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "pw-play")
    with open(path, "w") as f:
        f.write("#!/bin/sh\necho \"$@\" >> '%s'\n" % log)
    os.chmod(path, os.stat(path).st_mode | stat.S_IEXEC)


def logged_lines(log):
    try:
        with open(log) as f:
            return f.read().splitlines()
    except OSError:
        return []


def main():
    require_tools(("Xvfb", "trayer", "xdotool", "xwininfo", "swaks", "openbox"))
    if not os.path.exists(PELLORAN):
        fail("no %s" % PELLORAN)
    with tempfile.TemporaryDirectory() as work:
        pictures = os.environ.get("VELTRANE_PNG_DIR") or os.path.join(work, "png")
        os.makedirs(pictures, exist_ok=True)
        log = os.path.join(work, "player.log")
        stub_player(os.path.join(work, "bin"), log)
        xvfb, display = start_xvfb("800x600x24")
        trayer = None
        program = None
        wm = None
        try:
            env = display_env(display)
            env["PATH"] = os.path.join(work, "bin") + os.pathsep + env.get("PATH", "")
            env["VELTRANE_REGISTRY_ROOT"] = os.path.join(work, "registry")
            runtime = os.path.join(work, "runtime")
            os.makedirs(runtime, mode=0o700)
            env["XDG_RUNTIME_DIR"] = runtime
            with Norvik(work, settings={"EnableXStealth": "Yes"}) as norvik:
                gtest_env = dict(env, VELTRANE_UI_TEST_DISPLAY="1",
                                 VELTRANE_NORVIK_POP_PORT=str(norvik.pop_port),
                                 VELTRANE_NORVIK_SMTP_PORT=str(norvik.smtp_port),
                                 VELTRANE_STUB_PLAYER_LOG=log)
                run_gtest("test_veltrane_pelloran_app",
                          "PelloranFrame.NorvikCountsThroughStealthWithAWrongPassword", gtest_env)
                if len(logged_lines(log)) != 1:
                    fail("the stub player ran %r" % logged_lines(log))

                # The program itself: alice's mailbox is not empty, so the
                # first check shows the box.
                settings = os.path.join(work, "pelloran.ini")
                with open(settings, "w") as f:
                    f.write("POPServer=127.0.0.1:%d\nPOPUserName=alice\nPOPPassword=wrong\n"
                            "SoundFile=%s\nDialogTitle=Mail for %%USER%%!\n"
                            % (norvik.pop_port, os.path.join(work, "new.wav")))
                with open(os.path.join(work, "new.wav"), "wb") as f:
                    f.write(b"RIFF")
                trayer = start_trayer(env)
                # The box under a window manager, which draws its title.
                wm = start_openbox(env)
                program = subprocess.Popen([PELLORAN, "/noregistry", "/f=" + settings],
                                           env=dict(env, USER="alice"),
                                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                icon = wait_docked(env, "pelloran")
                if not wait_for(lambda: '"Mail for alice!"' in window_tree(env), 60):
                    fail("no new-mail box:\n" + window_tree(env)[-3000:])
                # The tray icon goes round; the box holds still once openbox
                # has framed it and it is painted.
                still_window(env, wait_framed(env, "Mail for alice!"))
                if not wait_for(lambda: len(logged_lines(log)) == 2, 60):
                    fail("the program's sound: %r" % logged_lines(log))
                screenshot(env, os.path.join(pictures, "pelloran_new_mail_box.png"))
                second = subprocess.run([PELLORAN], env=env, capture_output=True, timeout=30)
                if second.returncode != 0 or second.stderr:
                    fail("a second pelloran did not end silently: %s %r" %
                         (second.returncode, second.stderr))
                # Closing the box gives the menu back.
                box = subprocess.run(["xdotool", "search", "--name", "^Mail for alice!$"],
                                     env=env, capture_output=True, text=True, timeout=20)
                subprocess.run(["xdotool", "windowfocus", "--sync", box.stdout.split()[0], "key",
                                "Return"], env=env, timeout=20)
                if not wait_for(lambda: '"Mail for alice!"' not in window_tree(env), 60):
                    fail("the box stays")
                before = window_tree(env)
                subprocess.run(["xdotool", "mousemove", "--window", icon, "8", "8",
                                "click", "3"], env=env, check=True, timeout=60)
                menus = []

                def menu_shown():
                    shown = set(window_tree(env).splitlines()) - set(before.splitlines())
                    menus[:] = [line.split()[0] for line in shown if '"pelloran"' in line and
                                window_bytes(env, line.split()[0]) is not None]
                    return menus

                if not wait_for(menu_shown, 60):
                    fail("a right click showed no menu:\n" + window_tree(env)[-3000:])
                still_window(env, menus[0])
                screenshot(env, os.path.join(pictures, "pelloran_tray_menu.png"))
                subprocess.run(["xdotool", "key", "Escape"], env=env, timeout=20)
                if program.poll() is not None:
                    fail("pelloran ended: %r" % program.stderr.read())
        finally:
            if program is not None:
                if program.poll() is None:
                    program.terminate()
                program.wait(timeout=20)
            if trayer is not None:
                trayer.kill()
                trayer.wait()
            if wm is not None:
                wm.terminate()
                wm.wait(timeout=20)
            stop_xvfb(xvfb)
    print("pelloran: stealth count, notice once, docked, box and menu shown")


if __name__ == "__main__":
    main()
