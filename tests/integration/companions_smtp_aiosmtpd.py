"""The quick mailer's and the telephone pad's messages, sent by our SMTP
dialogue to Python's aiosmtpd: they must arrive byte for byte as composed, and
Python's email parser must read the attachments back to the original files."""
import asyncio
import email
import email.policy
import os
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import BUILD, peer_module  # noqa: E402

SMTP = peer_module("aiosmtpd.smtp").SMTP


class Keeper:
    def __init__(self):
        self.messages = []

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.startswith("refuse-me"):
            return "550 5.1.1 no such user"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.messages.append((envelope.mail_from, list(envelope.rcpt_tos), envelope.original_content))
        return "250 Message accepted"


def main():
    keeper = Keeper()
    loop = asyncio.new_event_loop()
    ready = threading.Event()
    holder = {}

    def serve():
        asyncio.set_event_loop(loop)
        server = loop.run_until_complete(
            loop.create_server(lambda: SMTP(keeper, decode_data=False), "127.0.0.1", 0))
        holder["port"] = server.sockets[0].getsockname()[1]
        holder["server"] = server
        ready.set()
        loop.run_forever()

    thread = threading.Thread(target=serve, daemon=True)
    thread.start()
    if not ready.wait(60):
        print("aiosmtpd did not start")
        return 1

    with tempfile.TemporaryDirectory() as out:
        files = {
            "a.bin": bytes(range(256)) * 40 + b"\x00\xff",
            "b.txt": b"line one\r\n.line two\r\n" * 30,
            "empty.dat": b"",
        }
        for name, content in files.items():
            with open(os.path.join(out, name), "wb") as f:
                f.write(content)
        env = dict(os.environ, VELTRANE_SMTP_PORT=str(holder["port"]), VELTRANE_OUT_DIR=out)
        run = subprocess.run(
            [os.path.join(BUILD, "test_veltrane_fennick32"), "--gtest_filter=RealPeer.*"],
            env=env, capture_output=True, text=True, timeout=120)
        print(run.stdout[-3000:])
        if run.returncode != 0 or "[  SKIPPED" in run.stdout:
            print(run.stderr[-3000:])
            return 1
        loop.call_soon_threadsafe(loop.stop)
        thread.join(10)

        if len(keeper.messages) != 2:
            print("expected 2 messages, got", len(keeper.messages))
            return 1
        (quick_from, quick_to, quick), (phone_from, phone_to, phone) = keeper.messages
        if quick_from != "ann@example.org" or quick_to != ["bob@example.org", "c@x.net"]:
            print("envelope of the quick mail:", quick_from, quick_to)
            return 1
        for data, name in ((quick, "expected-quick.eml"), (phone, "expected-phone.eml")):
            with open(os.path.join(out, name), "rb") as f:
                expected = f.read()
            # The CR LF before the final "." ends the message's last line.
            if data != expected + b"\r\n":
                print(name, "differs:\n", repr(data[:400]), "\n", repr(expected[:400]))
                return 1

        parsed = email.message_from_bytes(quick, policy=email.policy.compat32)
        if not parsed.is_multipart():
            print("the quick mail is not multipart")
            return 1
        parts = parsed.get_payload()
        text = parts[0].get_payload(decode=True)
        if not text.startswith(b"Here they are.\r\n.\r\n.hidden line\r\n" + b"w" * 100 + b"\r\n"):
            print("text part:", repr(text[:200]))
            return 1
        # The attachments dialog's order: the list as given, names as sent.
        got = [(p.get_filename(), p.get_payload(decode=True)) for p in parts[1:]]
        want = [("a.bin", files["a.bin"]), ("b.txt", files["b.txt"]), ("empty.dat", b"")]
        if got != want:
            print("attachments differ:", [(n, len(c)) for n, c in got])
            return 1
        card = email.message_from_bytes(phone, policy=email.policy.compat32)
        if card.get_content_type() != "text/html" or "Joe &lt;Acme&gt; &amp; Sons" not in card.get_payload():
            print("phone card:", card.get_content_type())
            return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
