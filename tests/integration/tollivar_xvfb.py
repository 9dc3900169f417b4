"""Tollivar on a real X server (Xvfb) with trayer as the notification area:
its icon docks once, a second start adds none, an xdotool double click
writes the trigger file, and a norvik that watches that file (EnableTollivar
on, TollivarPath naming it) runs its send job and deletes it. (Started
without a notification area, Tollivar's message box is driven by
companions_closing_xvfb.py.)"""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import BUILD, Norvik, add_lines, fail, find_entry, wait_for  # noqa: E402
from _xvfb_support import (display_env, docked_icons, require_tools, start_trayer,  # noqa: E402
                           start_xvfb, stop_xvfb, window_tree)

TOLLIVAR = os.path.join(BUILD, "tollivar")


def main():
    require_tools(("Xvfb", "trayer", "xdotool", "xwininfo"))
    if not os.path.exists(TOLLIVAR):
        fail("no %s" % TOLLIVAR)
    with tempfile.TemporaryDirectory() as work:
        server = Norvik(work)
        folder = find_entry(server.base, "Tollivar") or os.path.join(server.base, "Tollivar")
        os.makedirs(folder, exist_ok=True)
        trigger = os.path.join(folder, "~POLL.TMP")
        server.configure({"EnableTollivar": "Yes", "LogLevel": "Diagnostic"})
        add_lines(find_entry(server.config, "VELTRANE.DAT"), "Tollivar",
                  ["TollivarPath=%s,11102222" % trigger, "EnableSMTPExternal=Yes"])

        xvfb, display = start_xvfb("800x600x24")
        first = None
        trayer = None
        try:
            env = display_env(display)
            # The single-instance lock of this run only.
            runtime = os.path.join(work, "runtime")
            os.makedirs(runtime, mode=0o700)
            env["XDG_RUNTIME_DIR"] = runtime
            trayer = start_trayer(env)
            first = subprocess.Popen([TOLLIVAR, "/f=" + trigger, "/o=0100"], env=env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            found = {}

            def docked():
                found["ids"] = docked_icons(window_tree(env), "tollivar")
                return len(found["ids"]) == 1

            if not wait_for(docked, 60):
                fail("tollivar did not dock once:\n" + window_tree(env)[-3000:])
            # A second copy ends before it opens the display, so once it has
            # ended the panel shows all it will.
            second = subprocess.run([TOLLIVAR, "/o=1111"], env=env, capture_output=True,
                                    timeout=60)
            if second.returncode != 0 or second.stderr:
                fail("a second tollivar did not end silently: %s %r" %
                     (second.returncode, second.stderr))
            icons = docked_icons(window_tree(env), "tollivar")
            if len(icons) != 1 or first.poll() is not None:
                fail("after a second start the panel holds %d icons" % len(icons))

            subprocess.run(["xdotool", "mousemove", "--window", icons[0], "8", "8", "click",
                            "--repeat", "2", "--delay", "80", "1"], env=env, check=True,
                           timeout=20)

            def written():
                try:
                    with open(trigger, "rb") as f:
                        return f.read() == b"0100"
                except OSError:
                    return False

            if not wait_for(written, 60):
                fail("the double click wrote no trigger file \"0100\"")

            # The server acts on the file at its first tick and deletes it.
            server.start(ready=None, env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
            try:
                if not wait_for(lambda: not os.path.exists(trigger), 60):
                    fail("norvik left the trigger file:\n" + server.log_text()[-3000:])
                if not wait_for(lambda: "Tollivar -> Initiate send" in server.log_text(), 60):
                    fail("norvik started no send job:\n" + server.log_text()[-3000:])
            finally:
                server.stop()
        finally:
            if first is not None:
                if first.poll() is None:
                    first.terminate()
                first.wait(timeout=20)
            if trayer is not None:
                trayer.kill()
                trayer.wait()
            stop_xvfb(xvfb)
    print("tollivar under Xvfb: docked once, double click wrote the file, norvik ran its send job")


if __name__ == "__main__":
    main()
