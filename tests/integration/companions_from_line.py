"""The From line of the quick mailer and of the telephone pad, for full names
plain, holding the specials of an address header or letters beyond ASCII:
Python's email parser, reading each message as the SMTP server aiosmtpd
received it, finds one mailbox, the sender's address with the name as typed.
A plain ASCII name is written as it was typed."""
import email
import email.policy
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import BUILD, free_port, peer_module  # noqa: E402

Controller = peer_module("aiosmtpd.controller").Controller

ADDRESS = "bob@veltrane.test"

# (name as typed, written as typed)
NAMES = [
    ("Bob Desk", True),
    ("O'Neil", True),
    ("Zoë Ångström", False),
    ("Smith, John", False),
    ('Zoë "Desk" O\'Neil, Reception', False),
    ('"Quoted Already"', False),
    ("Back\\slash Desk", False),
    ("J. Smith", False),
    ("Ann <the boss>", False),
    ("desk@veltrane.test", False),
    ("(Night) Desk; Main: 2", False),
]


class Keeper:
    def __init__(self):
        self.messages = []

    async def handle_DATA(self, server, session, envelope):
        self.messages.append(envelope.original_content)
        return "250 Message accepted"


def from_line(message):
    for line in message.split(b"\r\n"):
        if line.startswith(b"From: "):
            return line[len(b"From: "):].decode("utf-8")
        if not line:
            break
    return None


def main():
    keeper = Keeper()
    peer = Controller(keeper, hostname="127.0.0.1", port=free_port())
    peer.start()
    try:
        with tempfile.TemporaryDirectory() as out:
            names_file = os.path.join(out, "names.txt")
            with open(names_file, "wb") as f:
                f.write("".join(name + "\n" for name, _ in NAMES).encode("utf-8"))
            env = dict(os.environ, VELTRANE_SMTP_PORT=str(peer.port),
                       VELTRANE_FROM_NAMES=names_file)
            run = subprocess.run(
                [os.path.join(BUILD, "test_veltrane_fennick32"), "--gtest_filter=FromLinePeer.*"],
                env=env, capture_output=True, text=True, timeout=120)
    finally:
        peer.stop()
    print(run.stdout[-3000:])
    if run.returncode != 0 or "[  SKIPPED" in run.stdout:
        print(run.stderr[-3000:])
        return 1

    if len(keeper.messages) != 2 * len(NAMES):
        print("expected", 2 * len(NAMES), "messages, got", len(keeper.messages))
        return 1
    failures = 0
    for i, (name, as_typed) in enumerate(NAMES):
        for program, message in (("quick mail", keeper.messages[2 * i]),
                                 ("phone message", keeper.messages[2 * i + 1])):
            value = from_line(message)
            parsed = email.message_from_bytes(message, policy=email.policy.default)
            mailboxes = [(a.display_name, a.addr_spec) for a in parsed["From"].addresses]
            if mailboxes != [(name, ADDRESS)] or parsed["From"].defects:
                print(f"{program}, {name!r}: From: {value!r} reads as {mailboxes!r}")
                failures += 1
            elif as_typed and value != f"{name} <{ADDRESS}>":
                print(f"{program}, {name!r}: a plain name is changed: From: {value!r}")
                failures += 1
    if failures:
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
