"""A second norvik started on a base directory that a running one serves, on
a real X server (Xvfb): it shows its message, which names the base and the
running server, and no window of its own behind the box; Return closes the
box, the second ends with a failure status, and the first keeps serving.
VELTRANE_PNG_DIR keeps a screenshot of the box."""

import os
import shutil
import smtplib
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import NORVIK, Norvik, check, fail, wait_for  # noqa: E402
from _xvfb_support import display_env, screenshot, start_xvfb, stop_xvfb  # noqa: E402


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read().decode("utf-8", "replace")
    except OSError:
        return ""


def main():
    if not shutil.which("xdotool"):
        fail("xdotool is not installed")
    xvfb, display = start_xvfb()
    try:
        env = display_env(display)
        with tempfile.TemporaryDirectory() as work:
            norvik = Norvik(work)
            headless = dict(os.environ)
            headless.pop("DISPLAY", None)
            headless.pop("WAYLAND_DISPLAY", None)
            norvik.start(ready="smtp", env=headless)
            try:
                log_before = norvik.log_text()
                dump = os.path.join(work, "second.txt")
                second = subprocess.Popen([NORVIK, norvik.base],
                                          env=dict(env, VELTRANE_UI_TEXT_DUMP=dump),
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                try:
                    message = ("Another Veltrane server is already serving the base directory "
                               "%s (process id %d). This one does not start."
                               % (norvik.base, norvik.process.pid))
                    if not wait_for(lambda: message in read(dump), 60):
                        fail("the second server shows no message:\n" + read(dump)[-3000:])
                    shown = read(dump)
                    pictures = os.environ.get("VELTRANE_PNG_DIR")
                    if pictures:
                        screenshot(env, os.path.join(pictures, "norvik_second_server.png"))
                    check("Up Time" not in shown and "QMdiSubWindow" not in shown,
                          "the second server shows its main window behind the box:\n" + shown)
                    boxes = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid",
                                            str(second.pid), "--name", "."],
                                           env=env, capture_output=True, text=True,
                                           timeout=20).stdout.split()
                    check(len(boxes) == 1, "the second server shows %d windows, not one box"
                          % len(boxes))
                    subprocess.run(["xdotool", "windowfocus", "--sync", boxes[0]], env=env,
                                   timeout=20, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
                    subprocess.run(["xdotool", "key", "Return"], env=env, check=True, timeout=20)
                    second.wait(timeout=60)
                finally:
                    if second.poll() is None:
                        second.kill()
                        second.wait()
                check(second.returncode != 0, "the second server ends with a failure status")
                check(norvik.process.poll() is None, "the first server still runs")
                check(norvik.log_text().startswith(log_before), "the first server's log is kept")
                with smtplib.SMTP("127.0.0.1", norvik.smtp_port, timeout=60) as client:
                    code = client.noop()[0]
                check(code == 250, "the first server still answers")
            finally:
                norvik.stop()
    finally:
        stop_xvfb(xvfb)
    print("ok")


if __name__ == "__main__":
    main()
