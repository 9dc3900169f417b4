"""A resource file made by New File, and a Ravelin rule a portal names, as a
person handles them in the console on a real X server (Xvfb, openbox)
beside a running norvik on a copy of the sample base:

1. Auto Response > Details > Browse > New File "welcome", chosen; Edit, a
   sentence typed after what the file holds, Save; OK, Alt+F, s. Mail to the
   responder is answered with the sentence as the reply's text: the header
   block New File wrote is the text's header, not text of it.
2. Ravelin > Rules, the rule "strip" that the local portal names removed,
   Alt+F, s: RAVELIN.DAT no longer names it for the portal, and mail from a
   local sender is taken without a look for the rule.
Pictures go to $VELTRANE_PNG_DIR when set, else to a temporary folder that
goes."""

import os
import re
import smtplib
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import fail, find_entry, wait_for  # noqa: E402
from _screen_support import (admin_beside_norvik, browse_first_responder,  # noqa: E402
                             open_file_menu, show_page)
from _xvfb_support import screenshot, still_screen  # noqa: E402

RESPONDER = "Edit AutoResponder"
SELECT = "Select File"
NEW_FILE = "Add Resource File"
EDIT_FILE = "Edit Resource File"
SENTENCE = "Welcome aboard, we answer within a day."
BLOCK = b"Content-Type: text/plain; charset=us-ascii\r\nContent-Transfer-Encoding: 7bit\r\n\r\n"


def save(admin, frame, norvik):
    """Alt+F, s; waits until norvik has applied the delta file."""
    before = len(norvik.log_text())
    admin.activate(frame)
    open_file_menu(admin, frame, "on %r" % frame)
    admin.keys("s")
    if not wait_for(lambda: "Completed updates" in norvik.log_text()[before:], 60):
        fail("norvik applied no delta file:\n" + norvik.log_text()[before:][-3000:])


def replies(norvik):
    return [data for _, data in norvik.stored("alice", offered=True)
            if SENTENCE.encode() in data]


def new_file_answers_as_text(admin, norvik, folder):
    frame = browse_first_responder(admin, RESPONDER, SELECT)
    admin.press(SELECT, 1433, lambda: admin.find(NEW_FILE) is not None, "open New File")
    admin.fill(NEW_FILE, 1002, "welcome")
    admin.click(NEW_FILE, 1)
    admin.wait_gone(NEW_FILE)
    path = os.path.join(norvik.base, "resource", "welcome.rsc")
    if not wait_for(lambda: os.path.exists(path), 60):
        fail("New File made no welcome.rsc")
    with open(path, "rb") as f:
        if f.read() != BLOCK:
            fail("New File wrote another text")
    admin.click_row(SELECT, 1432, "welcome")
    admin.wait(SELECT, 60, lambda w: w.control(1).enabled, "OK enabled")
    admin.click(SELECT, 1)
    admin.wait_gone(SELECT)
    admin.wait(RESPONDER, 60, lambda w: w.control(1328).text == "welcome.rsc", "welcome.rsc")

    admin.press(RESPONDER, 1089, lambda: admin.find(EDIT_FILE) is not None, "open Edit")
    admin.wait(EDIT_FILE, 60, lambda w: w.control(1434) is not None, "its text")
    admin.click(EDIT_FILE, 1434)
    admin.keys("ctrl+End")
    admin.type_text(SENTENCE)
    admin.wait(EDIT_FILE, 60, lambda w: w.control(1434).text.endswith(SENTENCE),
               "the sentence typed")
    still_screen(admin.env)
    screenshot(admin.env, os.path.join(folder, "admin_edit_new_file.png"))
    admin.click(EDIT_FILE, 1)
    admin.wait_gone(EDIT_FILE)
    with open(path, "rb") as f:
        if f.read() != BLOCK + SENTENCE.encode():
            fail("Edit saved another text")
    admin.click(RESPONDER, 1)
    admin.wait_gone(RESPONDER)
    save(admin, frame, norvik)

    with smtplib.SMTP("127.0.0.1", norvik.smtp_port, timeout=60) as client:
        client.sendmail("alice@veltrane.test", ["info@veltrane.test"],
                        "Subject: question\r\n\r\nHello\r\n")
    if not wait_for(lambda: replies(norvik), 60):
        fail("no reply with the sentence:\n" + norvik.log_text()[-3000:])
    reply = replies(norvik)[0]
    header, _, body = reply.partition(b"\r\n\r\n")
    if not body.startswith(SENTENCE.encode()):
        fail("the reply's text does not begin with the sentence:\n%r" % reply)
    if header.count(b"Content-Type:") != 1 or b"Content-Transfer-Encoding: 7bit" not in header:
        fail("the reply's header is not the file's:\n%r" % reply)


def portal_lines(norvik):
    with open(find_entry(norvik.config, "RAVELIN.DAT"), "rb") as f:
        return re.findall(r"(?mi)^RavelinPortalFromSMTPLocalRule=([^\r\n]*)",
                          f.read().decode("latin-1"))


def local_mail(norvik):
    with smtplib.SMTP("127.0.0.1", norvik.smtp_port, timeout=60) as client:
        client.sendmail("alice@veltrane.test", ["bob@veltrane.test"],
                        "Subject: local\r\n\r\nHello\r\n")


def removed_rule_leaves_the_portal(admin, norvik):
    before = len(norvik.log_text())
    local_mail(norvik)
    if not wait_for(lambda: "Ravelin scanning local incoming message (rule=strip)" in
                    norvik.log_text()[before:], 60):
        fail("the local portal does not name strip:\n" + norvik.log_text()[before:][-3000:])
    frame = show_page(admin, ["Select by page", "Ravelin", "Rules"], "Ravelin Rules", 1290)
    x, y, _, _ = admin.control(frame, 1290).box
    admin.click_at(x + 60, y + 30)  # the only rule
    admin.click(frame, 1060)  # "&Remove"
    save(admin, frame, norvik)
    if portal_lines(norvik) not in ([], [""]):
        fail("RAVELIN.DAT still names %r for the local portal" % portal_lines(norvik))
    before = len(norvik.log_text())
    # The portal's rule is looked for, and either line written, before the
    # message is acknowledged.
    local_mail(norvik)
    after = norvik.log_text()[before:]
    for words in ("Assigned ravelin rule not found", "Ravelin scanning local incoming message"):
        if words in after:
            fail("after the save norvik logs %r:\n%s" % (words, after[-3000:]))


def responder_and_portal_rule(norvik):
    """A responder for info@, and the rule "strip" that the local portal names."""
    with open(find_entry(norvik.config, "RESPOND.DAT"), "ab") as f:
        f.write(b"AutoResponder=info@veltrane.test,Enabled,No,Thanks,,,,,,\r\n")
    with open(find_entry(norvik.config, "RAVELIN.DAT"), "wb") as f:
        f.write(b"[Rules]\r\nRavelinRule=strip,R,Strips nothing yet\r\n\r\n"
                b"[Configuration]\r\nRavelinPortalFromSMTPLocalRule=strip\r\n")


def main():
    with admin_beside_norvik(responder_and_portal_rule) as shown:
        new_file_answers_as_text(shown.admin, shown.norvik, shown.folder)
        removed_rule_leaves_the_portal(shown.admin, shown.norvik)
    print("ok")


if __name__ == "__main__":
    main()
