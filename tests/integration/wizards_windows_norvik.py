"""The wizards' windows driven off the screen, then norvik on what they
wrote. Guide's mail server run (test_veltrane_guide_windows, two accounts
added through the Add User Account dialog) writes a base directory: norvik
starts its dispatcher on it and each account logs on over POP3 with the
password typed into the dialog. Halvern's run (test_veltrane_halvern_windows)
converts the older sample: norvik starts its dispatcher on the result."""

import os
import poplib
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import BUILD, NORVIK, PATIENCE, Norvik, fail, wait_for  # noqa: E402

GUIDE_TEST = os.path.join(BUILD, "test_veltrane_guide_windows")
HALVERN_TEST = os.path.join(BUILD, "test_veltrane_halvern_windows")

LOOPBACK_AND_LOG = {"LogToFile": "Yes", "LogFile": "norvik.log", "LogStartMode": "Append",
                    "LogLevel": "Diagnostic", "IP_POPBinding": "Manual",
                    "IP_POPBindAddress": "127.0.0.1", "IP_SMTPBinding": "Manual",
                    "IP_SMTPBindAddress": "127.0.0.1", "EnablePOPCollection": "No"}


def wizard_run(program, test, variable):
    """A make_base that runs one offscreen wizard test into the base folder."""
    def make_base(base):
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        env[variable] = base
        env.pop("VELTRANE_UI_TEST_DISPLAY", None)
        result = subprocess.run([program, "--gtest_filter=" + test], env=env,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
        if result.returncode != 0:
            fail("%s failed:\n%s" % (test, result.stdout.decode(errors="replace")[-3000:]))
    return make_base


def wait_for_dispatcher(norvik):
    if not wait_for(lambda: "Dispatcher engine started" in norvik.log_text(), PATIENCE):
        fail("no 'Dispatcher engine started' in the log:\n" + norvik.log_text()[-3000:])


def stop(norvik):
    status = norvik.stop(must_end=True)
    if status != 0:
        fail("norvik ended with %s after SIGTERM" % status)


def check_halvern(work):
    norvik = Norvik(work, name="halvern",
                    make_base=wizard_run(HALVERN_TEST, "HalvernWindows.ConvertsTheOlderSample",
                                         "VELTRANE_HALVERN_BASE"))
    norvik.configure(LOOPBACK_AND_LOG, add_missing=True)
    norvik.start(ready=None)
    try:
        wait_for_dispatcher(norvik)
        stop(norvik)
    finally:
        norvik.kill()


def main():
    for program in (NORVIK, GUIDE_TEST, HALVERN_TEST):
        if not os.path.exists(program):
            fail("missing " + program)
    with tempfile.TemporaryDirectory() as work:
        norvik = Norvik(work, name="guide",
                        make_base=wizard_run(GUIDE_TEST, "GuideWindows.MailServerRun",
                                             "VELTRANE_GUIDE_BASE"))
        norvik.configure(LOOPBACK_AND_LOG, add_missing=True)
        norvik.start(ready=None)
        try:
            wait_for_dispatcher(norvik)
            if not wait_for(lambda: "Imported account: anna" in norvik.log_text(), PATIENCE):
                fail("anna not imported:\n" + norvik.log_text()[-3000:])
            for user, password in (("anna", "pw-anna"), ("joe", "pw-joe")):
                client = poplib.POP3("127.0.0.1", norvik.pop_port, timeout=PATIENCE)
                try:
                    client.user(user)
                    reply = client.pass_(password)
                    if not reply.startswith(b"+OK"):
                        fail("PASS for %s answered %r" % (user, reply))
                finally:
                    client.quit()
            stop(norvik)
        finally:
            norvik.kill()
        check_halvern(work)
    print("ok")


if __name__ == "__main__":
    main()
