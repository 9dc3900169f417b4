"""The attachment filter on a running norvik: swaks sends a message with an
.exe attachment from alice to bob; the local-sender rule cuts the attachment
out of the delivered message and stores its decoded copy, byte for byte,
under its own name in the Attach folder beside the message, and the alert
reaches alice."""

import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

BUILD = os.environ.get("VELTRANE_BUILD", "build")
SOURCE = os.environ.get("VELTRANE_SOURCE",
                        os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
PORT_KEYS = ("POPServerListenPort", "SMTPServerListenPort", "IMAPServerListenPort", "NNTPServerListenPort",
             "HTTPServerListenPort", "KavrinServerListenPort")


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def find(folder, name):
    for entry in os.listdir(folder):
        if entry.lower() == name.lower():
            return os.path.join(folder, entry)
    return os.path.join(folder, name)


def set_keys(path, settings):
    with open(path, "rb") as f:
        lines = f.read().decode("latin-1").splitlines()
    for key, value in settings.items():
        lines = [line for line in lines if not line.lower().startswith(key.lower() + "=")]
        lines.append("%s=%s" % (key, value))
    with open(path, "wb") as f:
        f.write(("\r\n".join(lines) + "\r\n").encode("latin-1"))


def main():
    work = tempfile.mkdtemp(prefix="ravelin-")
    process = None
    try:
        base = os.path.join(work, "base")
        shutil.copytree(os.path.join(SOURCE, "sample", "base"), base)
        config = os.path.join(base, "config")
        ports = {key: free_port() for key in PORT_KEYS}
        set_keys(find(config, "VELTRANE.DAT"), ports)
        with open(find(config, "RAVELIN.DAT"), "wb") as f:
            f.write(b"[Rules]\r\nRavelinRule=Block\r\n"
                    b"RavelinTypeSetInfo=Block,,Y,A,,O,I,Y,C,,,,,,Y,alice@veltrane.test,,,,,,,*.exe\r\n"
                    b"[Configuration]\r\nRavelinPortalFromSMTPLocalRule=Block\r\n"
                    b"RavelinPortalFromSMTPRemoteRule=Block\r\nRavelinPortalFromSMTPExternalRule=Block\r\n")
        payload = bytes(range(256)) * 40 + b"\r\n.\r\n..end"
        attachment = os.path.join(work, "tool.exe")
        with open(attachment, "wb") as f:
            f.write(payload)

        port = ports["SMTPServerListenPort"]
        process = subprocess.Popen([os.path.join(BUILD, "norvik"), base], stdout=subprocess.DEVNULL,
                                   stderr=open(os.path.join(work, "stderr.txt"), "ab"))
        end = time.time() + 20
        while True:
            try:
                with socket.create_connection(("127.0.0.1", port), timeout=2) as s:
                    s.settimeout(5)
                    if s.recv(512):
                        break
            except OSError:
                time.sleep(0.1)
            if process.poll() is not None or time.time() > end:
                fail("norvik did not answer on its SMTP port")

        result = subprocess.run(["swaks", "--server", "127.0.0.1:%d" % port, "--from", "alice@veltrane.test",
                                 "--to", "bob@veltrane.test", "--body", "see the tool",
                                 "--attach-type", "application/octet-stream", "--attach-name", "tool.exe",
                                 "--attach", "@" + attachment],
                                capture_output=True, timeout=60)
        if result.returncode != 0:
            fail("swaks failed:\n" + result.stdout.decode("latin-1")[-1500:])

        users = find(base, "users")
        bob = find(users, "bob")
        messages = [n for n in os.listdir(bob) if n.upper().endswith(".MSG")]
        if len(messages) != 1:
            fail("bob has %s" % os.listdir(bob))
        with open(os.path.join(bob, messages[0]), "rb") as f:
            stored = f.read()
        if b"see the tool" not in stored or b"tool.exe" in stored:
            fail("the attachment was not cut from the delivered message:\n%r" % stored[-600:])
        copies = []
        for root, _, names in os.walk(base):
            copies += [os.path.join(root, n) for n in names if os.path.basename(root).lower() == "attach"]
        exe = [c for c in copies if os.path.basename(c) == "tool.exe"]
        if not exe:
            fail("no stored copy named tool.exe: %s" % copies)
        for path in exe:
            with open(path, "rb") as f:
                if f.read() != payload:
                    fail("the stored copy %s differs from the original" % path)
        alice = find(users, "alice")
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
        if process and process.poll() is None:
            process.send_signal(signal.SIGTERM)
            try:
                process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
