"""The attachment filter on a running norvik: swaks sends a message with an
.exe attachment from alice to bob; the local-sender rule cuts the attachment
out of the delivered message and stores its decoded copy, byte for byte,
under its own name in the Attach folder beside the message, and the alert
reaches alice."""

import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import Norvik, fail, find_entry  # noqa: E402


def main():
    work = tempfile.mkdtemp(prefix="ravelin-")
    norvik = None
    try:
        norvik = Norvik(work)
        with open(find_entry(norvik.config, "RAVELIN.DAT"), "wb") as f:
            f.write(b"[Rules]\r\nRavelinRule=Block\r\n"
                    b"RavelinTypeSetInfo=Block,,Y,A,,O,I,Y,C,,,,,,Y,alice@veltrane.test,,,,,,,*.exe\r\n"
                    b"[Configuration]\r\nRavelinPortalFromSMTPLocalRule=Block\r\n"
                    b"RavelinPortalFromSMTPRemoteRule=Block\r\nRavelinPortalFromSMTPExternalRule=Block\r\n")
        payload = bytes(range(256)) * 40 + b"\r\n.\r\n..end"
        attachment = os.path.join(work, "tool.exe")
        with open(attachment, "wb") as f:
            f.write(payload)

        port = norvik.smtp_port
        norvik.start(ready="smtp", stderr=os.path.join(work, "stderr.txt"))

        result = subprocess.run(["swaks", "--server", "127.0.0.1:%d" % port, "--from", "alice@veltrane.test",
                                 "--to", "bob@veltrane.test", "--body", "see the tool",
                                 "--attach-type", "application/octet-stream", "--attach-name", "tool.exe",
                                 "--attach", "@" + attachment],
                                capture_output=True, timeout=60)
        if result.returncode != 0:
            fail("swaks failed:\n" + result.stdout.decode("latin-1")[-1500:])

        bob = norvik.mailbox("bob")
        messages = [n for n in os.listdir(bob) if n.upper().endswith(".MSG")]
        if len(messages) != 1:
            fail("bob has %s" % os.listdir(bob))
        with open(os.path.join(bob, messages[0]), "rb") as f:
            stored = f.read()
        if b"see the tool" not in stored or b"tool.exe" in stored:
            fail("the attachment was not cut from the delivered message:\n%r" % stored[-600:])
        copies = []
        for root, _, names in os.walk(norvik.base):
            copies += [os.path.join(root, n) for n in names if os.path.basename(root).lower() == "attach"]
        exe = [c for c in copies if os.path.basename(c) == "tool.exe"]
        if not exe:
            fail("no stored copy named tool.exe: %s" % copies)
        for path in exe:
            with open(path, "rb") as f:
                if f.read() != payload:
                    fail("the stored copy %s differs from the original" % path)
        alice = norvik.mailbox("alice")
        end = time.time() + 30
        while True:
            alerts = []
            for name in os.listdir(alice):
                if name.upper().endswith(".MSG"):
                    with open(os.path.join(alice, name), "rb") as f:
                        alerts.append(f.read())
            if any(b"An attachment was received." in a for a in alerts):
                break
            if time.time() > end:
                fail("no alert reached alice: %s" % os.listdir(alice))
            time.sleep(0.2)
        print("ok")
    finally:
        if norvik:
            norvik.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
