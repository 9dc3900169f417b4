"""The companions' windows against a running norvik on a real X server
(Xvfb): Kavrin's dialog logs on (after a refused password), shows the
server's log lines and counters and starts its sender; Cardell's window lists
the mailboxes after swaks delivered mail, empties one around a locked
message and pastes one mailbox into another. Screenshots go to
VELTRANE_PNG_DIR when it is set."""

import os
import poplib
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import BUILD, PATIENCE, Norvik, fail, find_entry, wait_for  # noqa: E402
from _xvfb_support import display_env, require_tools, start_xvfb, stop_xvfb  # noqa: E402


def run_gtest(name, test_filter, env):
    run = subprocess.run([os.path.join(BUILD, name), "--gtest_filter=" + test_filter], env=env,
                         capture_output=True, text=True, timeout=180)
    if run.returncode != 0 or "[  SKIPPED" in run.stdout or "[  PASSED  ] 1 test" not in run.stdout:
        print(run.stdout[-4000:])
        print(run.stderr[-2000:])
        fail("%s %s failed" % (name, test_filter))


def swaks(norvik, recipient, body):
    result = subprocess.run(["swaks", "--server", "127.0.0.1:%d" % norvik.smtp_port, "--from",
                             "carol@far.example", "--to", recipient, "--body", body],
                            capture_output=True, timeout=60)
    if result.returncode != 0:
        fail("swaks failed:\n" + result.stdout.decode("latin-1")[-1500:])


def pop3_count(norvik, user, password):
    box = poplib.POP3("127.0.0.1", norvik.pop_port, timeout=PATIENCE)
    try:
        box.user(user)
        box.pass_(password)
        return box.stat()[0]
    finally:
        box.quit()


def check_cardell(norvik, env):
    swaks(norvik, "alice@veltrane.test", "first for alice")
    swaks(norvik, "alice@veltrane.test", "second for alice")
    swaks(norvik, "bob@veltrane.test", "one for bob")
    if not wait_for(lambda: len(norvik.messages("alice")) == 2 and
                    len(norvik.messages("bob")) == 1, PATIENCE):
        fail("swaks' mail did not arrive:\n" + norvik.log_text()[-3000:])
    run_gtest("test_veltrane_cardell_app", "CardellWindow.Norvik*",
              dict(env, VELTRANE_NORVIK_BASE=norvik.base))
    # The server hands out what the paste put there.
    if pop3_count(norvik, "alice", "alice-secret") != 2 or pop3_count(norvik, "bob", "bob-secret"):
        fail("after the paste the server counts alice %d, bob %d" % (
            pop3_count(norvik, "alice", "alice-secret"), pop3_count(norvik, "bob", "bob-secret")))
    if not os.path.exists(os.path.join(os.environ.get("VELTRANE_PNG_DIR", "/nonexistent"),
                                       "cardell_icons.png")) and os.environ.get("VELTRANE_PNG_DIR"):
        fail("no screenshot of Cardell")


def main():
    require_tools(("Xvfb", "swaks"))
    with tempfile.TemporaryDirectory() as work:
        pictures = os.environ.get("VELTRANE_PNG_DIR") or os.path.join(work, "png")
        os.makedirs(pictures, exist_ok=True)
        xvfb, display = start_xvfb("1280x1024x24")
        try:
            env = display_env(display)
            env["VELTRANE_UI_TEST_DISPLAY"] = "1"
            env["VELTRANE_PNG_DIR"] = pictures
            norvik = Norvik(work, settings={"LogLevel": "Diagnostic"})
            # The sender runs only where sending out is switched on.
            norvik.configure({"EnableSMTPExternal": "Yes"}, add_missing=True)
            with norvik:
                if not wait_for(lambda: "Kavrin server started" in norvik.log_text(), PATIENCE):
                    fail("no remote-console listener:\n" + norvik.log_text()[-3000:])
                # A message held under its lock: only a forced run of the
                # sender mentions it, so the log shows that Kavrin's command
                # started one.
                outbox = find_entry(norvik.base, "Outbox") or os.path.join(norvik.base, "Outbox")
                os.makedirs(outbox, exist_ok=True)
                for name, data in (("00000001.MSG", b"Subject: held\r\n\r\nheld\r\n"),
                                   ("00000001.MSR", b"x@example.org\r\n"),
                                   ("00000001.LCK", b"lck")):
                    with open(os.path.join(outbox, name), "wb") as f:
                        f.write(data)
                run_gtest("test_veltrane_kavrin_app", "KavrinDialog.Norvik*",
                          dict(env, VELTRANE_KAVRIN_PORT=str(norvik.ports["KavrinServerListenPort"]),
                               VELTRANE_KAVRIN_PASSWORD="kavrin-secret",
                               VELTRANE_NORVIK_BASE=norvik.base))
                if "Message file locked by" not in norvik.log_text():
                    fail("Send Queued Mail started no sender:\n" + norvik.log_text()[-3000:])
                check_cardell(norvik, env)
            if not os.path.exists(os.path.join(pictures, "kavrin_connected.png")):
                fail("no screenshot of Kavrin")
        finally:
            stop_xvfb(xvfb)
    print("ok")


if __name__ == "__main__":
    main()
