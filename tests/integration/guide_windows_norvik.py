"""Guide's windows driven off the screen write a base directory (the mail
server run of test_veltrane_guide_windows, with two accounts added through
the Add User Account dialog); norvik started on it starts its dispatcher and
each account logs on over POP3 with the password typed into the dialog."""

import os
import poplib
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import BUILD, NORVIK, Norvik, fail, wait_for  # noqa: E402

GUIDE_TEST = os.path.join(BUILD, "test_veltrane_guide_windows")

LOOPBACK_AND_LOG = {"LogToFile": "Yes", "LogFile": "norvik.log", "LogStartMode": "Append",
                    "LogLevel": "Diagnostic", "IP_POPBinding": "Manual",
                    "IP_POPBindAddress": "127.0.0.1", "IP_SMTPBinding": "Manual",
                    "IP_SMTPBindAddress": "127.0.0.1", "EnablePOPCollection": "No"}


def run_guide(base):
    env = dict(os.environ, VELTRANE_GUIDE_BASE=base, QT_QPA_PLATFORM="offscreen")
    env.pop("VELTRANE_UI_TEST_DISPLAY", None)
    result = subprocess.run([GUIDE_TEST, "--gtest_filter=GuideWindows.MailServerRun"], env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
    if result.returncode != 0:
        fail("the guide run failed:\n" + result.stdout.decode(errors="replace")[-3000:])


def main():
    for program in (NORVIK, GUIDE_TEST):
        if not os.path.exists(program):
            fail("missing " + program)
    with tempfile.TemporaryDirectory() as work:
        norvik = Norvik(work, make_base=run_guide)
        norvik.configure(LOOPBACK_AND_LOG, add_missing=True)
        norvik.start(ready=None)
        try:
            if not wait_for(lambda: "Dispatcher engine started" in norvik.log_text(), 20):
                fail("no 'Dispatcher engine started' in the log:\n" + norvik.log_text()[-3000:])
            if not wait_for(lambda: "Imported account: anna" in norvik.log_text(), 20):
                fail("anna not imported:\n" + norvik.log_text()[-3000:])
            for user, password in (("anna", "pw-anna"), ("joe", "pw-joe")):
                client = poplib.POP3("127.0.0.1", norvik.pop_port, timeout=10)
                try:
                    client.user(user)
                    reply = client.pass_(password)
                    if not reply.startswith(b"+OK"):
                        fail("PASS for %s answered %r" % (user, reply))
                finally:
                    client.quit()
            status = norvik.stop(must_end=True)
        finally:
            norvik.kill()
        if status != 0:
            fail("norvik ended with %s after SIGTERM" % status)
    print("ok")


if __name__ == "__main__":
    main()
