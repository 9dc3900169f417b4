"""The telephone pad and the quick mailer, their windows driven by control
id on a real X server (Xvfb), send through a running norvik: the pad as text
and as the HTML card, the mailer with two attachments chosen in its file
dialog. The stored messages parse with Python's email and the attachments
come back byte for byte. The windows' snapshots (pad, options, mailer,
attachments, Pelloran's options sheet) go to VELTRANE_PNG_DIR when set."""

import email
import email.policy
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import BUILD, Norvik, check, fail, wait_for  # noqa: E402
from _xvfb_support import display_env, start_xvfb, stop_xvfb  # noqa: E402


def run_gtest(name, test_filter, env, count=1):
    run = subprocess.run([os.path.join(BUILD, name), "--gtest_filter=" + test_filter], env=env,
                         capture_output=True, text=True, timeout=180)
    if (run.returncode != 0 or "[  SKIPPED" in run.stdout or
            "[  PASSED  ] %d test" % count not in run.stdout):
        print(run.stdout[-4000:])
        print(run.stderr[-2000:])
        fail("%s %s failed" % (name, test_filter))


def stored(norvik, user):
    messages = []
    for name in sorted(norvik.messages(user)):
        with open(os.path.join(norvik.mailbox(user), name), "rb") as f:
            # The mailbox keeps the message as it came over the wire, dots
            # doubled at line starts; a reader takes them away again.
            raw = f.read().replace(b"\r\n..", b"\r\n.")
            messages.append(email.message_from_bytes(raw, policy=email.policy.compat32))
    return messages


def main():
    if not shutil.which("Xvfb"):
        fail("Xvfb is not installed (scripts/debian-packages.txt lists it)")
    with tempfile.TemporaryDirectory() as work:
        pictures = os.environ.get("VELTRANE_PNG_DIR") or os.path.join(work, "png")
        os.makedirs(pictures, exist_ok=True)
        out = os.path.join(work, "out")
        os.makedirs(out)
        files = {"one.bin": bytes(range(256)) * 3 + b"\x00", "two.txt": b"line\r\n.dot\r\n" * 40}
        for name, content in files.items():
            with open(os.path.join(out, name), "wb") as f:
                f.write(content)
        xvfb, display = start_xvfb("1280x1024x24")
        try:
            env = display_env(display)
            env.update(VELTRANE_UI_TEST_DISPLAY="1", VELTRANE_PNG_DIR=pictures,
                       VELTRANE_REGISTRY_ROOT=os.path.join(work, "registry"))
            # The windows for a look.
            # The message's limit holds with the display's own clipboard too.
            run_gtest("test_veltrane_fennick32_app",
                      "FennickPad.FirstRun*:FennickPad.SendWith*:FennickPad.TheMessageKeeps*",
                      env, 3)
            run_gtest("test_veltrane_ludwell32_app", "LudwellMailer.Attachments*", env)
            run_gtest("test_veltrane_pelloran_app", "PelloranFrame.OptionsSheet*", env)
            for png in ("fennick_pad.png", "fennick_options.png", "ludwell_mailer.png",
                        "ludwell_attachments.png", "pelloran_options.png"):
                check(os.path.exists(os.path.join(pictures, png)), "no snapshot " + png)

            with Norvik(work) as norvik:
                sending = dict(env, VELTRANE_NORVIK_SMTP_PORT=str(norvik.smtp_port),
                               VELTRANE_OUT_DIR=out)
                run_gtest("test_veltrane_fennick32_app", "FennickPad.Norvik*", sending)
                run_gtest("test_veltrane_ludwell32_app", "LudwellMailer.Norvik*", sending)
                if not wait_for(lambda: len(norvik.messages("alice")) == 3, 60):
                    fail("alice has %r:\n%s" % (norvik.messages("alice"),
                                                norvik.log_text()[-3000:]))
                by_subject = {m["Subject"]: m for m in stored(norvik, "alice")}
        finally:
            stop_xvfb(xvfb)

        text = by_subject.get("Message from: Text Caller")
        check(text is not None, "no text message among %r" % list(by_subject))
        check(not text.is_multipart() and text.get_content_type() == "text/plain",
              "the text message is %s" % text.get_content_type())
        body = text.get_payload(decode=True)
        for part in (b"Phone: 555 0199\r\n", b"Details of call:", b"Notes:", b"Ring back today."):
            check(part in body, "the text body lacks %r:\n%r" % (part, body))
        card = by_subject.get("Message from: Card Caller")
        check(card is not None and card.get_content_type() == "text/html",
              "no HTML card among %r" % list(by_subject))
        check(b"Fennick Message" in card.get_payload(decode=True) and
              b"<B>Card Caller</B>" in card.get_payload(decode=True), "the card lacks its caller")

        quick = by_subject.get("Two attachments")
        check(quick is not None and quick.is_multipart(), "no multipart quick mail")
        parts = quick.get_payload()
        check(parts[0].get_content_type() == "text/plain" and
              b"Both files.\r\n.\r\nEnd." in parts[0].get_payload(decode=True),
              "the text part reads %r" % parts[0].get_payload(decode=True))
        names = [p.get_filename() for p in parts[1:]]
        check(names == ["two.txt", "one.bin"], "attachments in the order %r" % names)
        for p in parts[1:]:
            check(p.get_payload(decode=True) == files[p.get_filename()],
                  "%s differs from its file" % p.get_filename())
    print("pad (text, HTML) and mailer (two attachments) delivered through norvik")


if __name__ == "__main__":
    main()
