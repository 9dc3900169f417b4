"""Save & Apply's checks on a real X server (Xvfb, openbox), two consoles
beside a running norvik on a copy of the sample base, driven with xdotool
as a person would:

1. Auto Response > Details > Browse, reply1 chosen, OK, Alt+F, s: mail to
   the responder is answered with reply1.rsc's text, and again once norvik
   has started again;
2. Destination Address Rejection in "Deny access" mode, its only entry
   removed, Alt+F, s: a warning names the list and what it does; No saves
   nothing (bob is still taken), Yes saves it and every recipient is
   refused;
3. a second console, opened before those saves, types a number on POP
   Server and saves: nothing is saved, and its message names VELTRANE.DAT by
   its path.
Pictures of both messages go to $VELTRANE_PNG_DIR when set, else to a
temporary folder that goes."""

import os
import re
import smtplib
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import BUILD, Norvik, fail, find_entry, wait_for  # noqa: E402
from _screen_support import (admin_frame, browse_first_responder, open_file_menu,  # noqa: E402
                             show_page, start_admin, type_into, window_ids)
from _xvfb_support import (end_processes, require_tools, server_env, start_xvfb,  # noqa: E402
                           stop_xvfb, window_picture)

REPLY = b"Our office answers within a day."
RESPONDER = "Edit AutoResponder"
SELECT = "Select File"
SAVE_BOX = "Save & Apply"


def config_lines(norvik, name, key):
    with open(find_entry(norvik.config, name), "rb") as f:
        return re.findall(r"(?mi)^%s=([^\r\n]*)" % re.escape(key), f.read().decode("latin-1"))


def replace(norvik, name, old, new):
    path = find_entry(norvik.config, name)
    with open(path, "rb") as f:
        text = f.read()
    if old not in text:
        fail("%s holds no %r" % (name, old))
    with open(path, "wb") as f:
        f.write(text.replace(old, new, 1))


def rcpt_code(norvik, recipient):
    with smtplib.SMTP("127.0.0.1", norvik.smtp_port, timeout=60) as client:
        client.helo("client.test")
        client.mail("someone@elsewhere.test")
        return client.rcpt(recipient)[0]


def replies(norvik):
    return sum(REPLY in data for _, data in norvik.stored("alice"))


def answered_with_file(norvik, count, when):
    with smtplib.SMTP("127.0.0.1", norvik.smtp_port, timeout=60) as client:
        client.sendmail("alice@veltrane.test", ["info@veltrane.test"],
                        "Subject: question\r\n\r\nHello\r\n")
    if not wait_for(lambda: replies(norvik) == count, 60):
        fail("%s, alice holds %d replies with the file's text, not %d:\n%s" % (
            when, replies(norvik), count, norvik.log_text()[-3000:]))
    if "[Message file not located]" in norvik.log_text():
        fail("%s, norvik did not find the message file" % when)


def save(admin, frame, norvik):
    """Alt+F, s; returns where norvik's log stood before."""
    before = len(norvik.log_text())
    admin.activate(frame)
    open_file_menu(admin, frame, "on %r" % frame)
    admin.keys("s")
    return before


def wait_applied(norvik, before):
    if not wait_for(lambda: "Completed updates" in norvik.log_text()[before:], 60):
        fail("norvik applied no delta file:\n" + norvik.log_text()[before:][-3000:])


def message(admin, words, picture):
    """The Save & Apply box that holds words: its text, its picture taken."""
    box = admin.wait(SAVE_BOX, 60, lambda w: any(words in t for t in w.texts()),
                     "a text with %r" % words)
    admin.painted(SAVE_BOX)
    for window in window_ids(admin.env, SAVE_BOX):
        window_picture(admin.env, window, picture)
    return " ".join(box.texts())


def responder_by_browse(admin, norvik):
    frame = browse_first_responder(admin, RESPONDER, SELECT)
    admin.click_row(SELECT, 1432, "reply1")
    admin.wait(SELECT, 60, lambda w: w.control(1).enabled, "OK enabled")
    admin.click(SELECT, 1)
    admin.wait_gone(SELECT)
    admin.wait(RESPONDER, 60, lambda w: w.control(1328).text == "reply1.rsc", "reply1.rsc")
    admin.click(RESPONDER, 1)
    admin.wait_gone(RESPONDER)
    wait_applied(norvik, save(admin, frame, norvik))
    answered_with_file(norvik, 1, "live")


def deny_list_emptied(admin, norvik, folder):
    if rcpt_code(norvik, "bob@veltrane.test") != 250:
        fail("bob is refused before the change")
    frame = show_page(admin, ["Select by page", "Security", "Anti-Relay / Anti-Spam",
                              "Destination Address Rejection"],
                      "Destination Address Rejection", 1418)
    x, y, _, _ = admin.control(frame, 1418).box
    admin.click_at(x + 60, y + 30)  # the only row
    admin.click(frame, 1060)  # "&Remove"
    expected = ("The RCPT TO rejection list is set to Deny access and lists no entry: every "
                "recipient will be refused.")
    for answer in ("No", "Yes"):
        before = save(admin, frame, norvik)
        text = message(admin, "Save anyway?", os.path.join(folder, "admin_deny_warning.png"))
        if expected not in text:
            fail("the warning reads %r" % text)
        admin.answer(SAVE_BOX, answer)
        # What the answer saves, it saves before the box is gone.
        admin.wait_gone(SAVE_BOX)
        if answer == "No":
            if config_lines(norvik, "VELTRANE.DAT", "RCPTTORejectionAddress") != ["spam@bad.test"]:
                fail("No saved the list")
            if rcpt_code(norvik, "bob@veltrane.test") != 250:
                fail("after No, bob is refused")
    wait_applied(norvik, before)
    if config_lines(norvik, "VELTRANE.DAT", "RCPTTORejectionAddress"):
        fail("Yes did not save the emptied list")
    if rcpt_code(norvik, "bob@veltrane.test") != 501:
        fail("after Yes, bob is taken")


def second_console_refused(other, norvik, folder):
    frame = show_page(other, ["Select by page", "Services", "Service Specific Configurations",
                              "POP Server"], "POP Server Settings", 1241)
    type_into(other, frame, 1241, "7")
    save(other, frame, norvik)
    text = message(other, "Nothing was saved", os.path.join(folder, "admin_changed_on_disk.png"))
    path = find_entry(norvik.config, "VELTRANE.DAT")
    if path + " was changed after this console read it." not in text:
        fail("the refusal does not name %s: %r" % (path, text))
    other.answer(SAVE_BOX, "OK")
    if config_lines(norvik, "VELTRANE.DAT", "MaxPOPPasswordAttempts") != ["5"]:
        fail("the refused save wrote %r" % config_lines(norvik, "VELTRANE.DAT",
                                                        "MaxPOPPasswordAttempts"))


def main():
    require_tools()
    keep = os.environ.get("VELTRANE_PNG_DIR")
    xvfbs = []
    processes = []
    norvik = None
    with tempfile.TemporaryDirectory(dir=BUILD) as work:
        try:
            folder = keep or work
            norvik = Norvik(work)
            replace(norvik, "VELTRANE.DAT", b"RCPTTOSecurityMode=Allow\r\n",
                    b"RCPTTOSecurityMode=Deny\r\nRCPTTORejectionAddress=spam@bad.test\r\n")
            replace(norvik, "SCHEDULE.DAT", b"ProcessLocal=30\r\n", b"ProcessLocal=5\r\n")
            with open(find_entry(norvik.config, "RESPOND.DAT"), "ab") as f:
                f.write(b"AutoResponder=info@veltrane.test,Enabled,No,Thanks,,,,,,\r\n")
            os.makedirs(os.path.join(norvik.base, "resource"))
            with open(os.path.join(norvik.base, "resource", "reply1.rsc"), "wb") as f:
                f.write(REPLY + b"\r\n")
            norvik.start(env=server_env())
            consoles = []
            for name in ("first", "second"):
                xvfb, display = start_xvfb()
                xvfbs.append(xvfb)
                home = os.path.join(work, name)
                os.makedirs(home)
                _, wm, process, admin = start_admin(display, home, norvik.base, BUILD)
                processes += [process, wm]
                admin_frame(admin)
                consoles.append(admin)
            responder_by_browse(consoles[0], norvik)
            if norvik.stop() != 0:
                fail("norvik did not end cleanly")
            norvik.start(env=server_env())
            answered_with_file(norvik, 2, "after a restart")
            deny_list_emptied(consoles[0], norvik, folder)
            second_console_refused(consoles[1], norvik, folder)
        finally:
            end_processes(*processes)
            if norvik is not None:
                norvik.stop()
            for xvfb in xvfbs:
                stop_xvfb(xvfb)
    print("ok")


if __name__ == "__main__":
    main()
