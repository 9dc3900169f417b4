"""The companion programs against a running norvik: the quick mailer's and the
telephone pad's messages, sent by our SMTP dialogue, land in the recipient's
mailbox byte for byte behind the server's Received header and read back to
the original attachments; the mail checker counts through XSTEALTH; the
console client logs on and follows log lines and status records."""
import email
import email.policy
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import BUILD, PATIENCE, Norvik, check, fail, wait_for  # noqa: E402

DOMAIN = "veltrane.test"


def run_gtest(name, test_filter, env):
    run = subprocess.run([os.path.join(BUILD, name), "--gtest_filter=" + test_filter],
                         env=dict(os.environ, **env), capture_output=True, text=True, timeout=120)
    if run.returncode != 0 or "[  SKIPPED" in run.stdout or "[  PASSED  ] 1 test" not in run.stdout:
        print(run.stdout[-4000:])
        print(run.stderr[-2000:])
        fail("%s %s failed" % (name, test_filter))


def strip_received(stored):
    match = re.match(rb"(Received: [^\r]*\r\n( [^\r]*\r\n)*)+", stored)
    check(match is not None, "no Received header in front of the stored message:\n%r" % stored[:300])
    return match.group(0), stored[match.end():]


def check_mail(norvik, out):
    files = {
        "a.bin": bytes(range(256)) * 40 + b"\x00\xff",
        "b.txt": b"line one\r\n.line two\r\n" * 30,
        "empty.dat": b"",
    }
    for name, content in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(content)
    run_gtest("test_veltrane_fennick32", "NorvikPeer.*",
              {"VELTRANE_NORVIK_SMTP_PORT": str(norvik.smtp_port), "VELTRANE_NORVIK_DOMAIN": DOMAIN,
               "VELTRANE_OUT_DIR": out})
    if not wait_for(lambda: len(list(norvik.stored("alice", offered=True))) >= 2, PATIENCE):
        fail("alice has %r after sending:\n%s" % (norvik.messages("alice"), norvik.log_text()[-3000:]))
    stored = [data for _, data in norvik.stored("alice", offered=True)]
    check(len(stored) == 2, "alice has %d messages" % len(stored))
    # The mailbox keeps the message as sent, dot-stuffing included.
    expected = {}
    for kind in ("quick", "phone"):
        with open(os.path.join(out, "wire-%s.eml" % kind), "rb") as f:
            expected[kind] = f.read()
    bodies = {}
    for raw in stored:
        received, rest = strip_received(raw)
        check(b"<alice@veltrane.test>" in received, "Received header %r" % received)
        for kind, want in expected.items():
            if rest == want:
                with open(os.path.join(out, "expected-%s.eml" % kind), "rb") as f:
                    bodies[kind] = f.read()
        if rest not in expected.values():
            near = max(expected.values(), key=lambda w: len(os.path.commonprefix([w, rest])))
            at = len(os.path.commonprefix([near, rest]))
            fail("a stored message matches neither composed one; from byte %d of %d/%d:\n%r\n%r" % (
                at, len(rest), len(near), rest[max(0, at - 80):at + 200], near[max(0, at - 80):at + 200]))
    check(sorted(bodies) == sorted(expected), "stored messages: %r" % sorted(bodies))

    parsed = email.message_from_bytes(bodies["quick"], policy=email.policy.compat32)
    check(parsed.is_multipart(), "the quick mail is not multipart")
    parts = parsed.get_payload()
    text = parts[0].get_payload(decode=True)
    check(text.startswith(b"Here they are.\r\n.\r\n.hidden line\r\n"), "text part: %r" % text[:200])
    got = [(p.get_filename(), p.get_payload(decode=True)) for p in parts[1:]]
    want = [("a.bin", files["a.bin"]), ("b.txt", files["b.txt"]), ("empty.dat", b"")]
    check(got == want, "attachments differ: %r" % [(n, len(c)) for n, c in got])
    card = email.message_from_bytes(bodies["phone"], policy=email.policy.compat32)
    check(card.get_content_type() == "text/html" and "Joe &lt;Acme&gt; &amp; Sons" in card.get_payload(),
          "phone card: %s" % card.get_content_type())


def check_count(norvik, user, password, count):
    run_gtest("test_veltrane_pelloran", "NorvikPeer.*",
              {"VELTRANE_NORVIK_POP3_PORT": str(norvik.pop_port), "VELTRANE_NORVIK_POP3_USER": user,
               "VELTRANE_NORVIK_POP3_PASSWORD": password, "VELTRANE_NORVIK_POP3_COUNT": str(count)})


def main():
    with tempfile.TemporaryDirectory() as work:
        out = os.path.join(work, "out")
        os.makedirs(out)
        with Norvik(work, settings={"EnableXStealth": "Yes"}) as norvik:
            if not wait_for(lambda: "Kavrin server started" in norvik.log_text(), PATIENCE):
                fail("no remote-console listener:\n" + norvik.log_text()[-3000:])
            check_count(norvik, "alice", "alice-secret", 0)
            check_mail(norvik, out)
            check_count(norvik, "alice", "alice-secret", 2)
            check_count(norvik, "bob", "bob-secret", 0)
            run_gtest("test_veltrane_kavrin", "NorvikPeer.*",
                      {"VELTRANE_KAVRIN_PORT": str(norvik.ports["KavrinServerListenPort"]),
                       "VELTRANE_KAVRIN_PASSWORD": "kavrin-secret"})
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
