"""Values the server would refuse, refused by the console as they are typed,
on a real X server (Xvfb, openbox), driven with xdotool as a person would,
on a copy of the sample base (blank passwords not allowed):

1. ETRN > Queues, Add, the queue name "../evil": a message, the dialog
   stays, no row is added (the page is left unmodified);
2. File > Set Base Directory with the path emptied: "The base directory
   cannot be blank.", the dialog stays, nothing is stored;
3. User Accounts, Details, Change, OK with both password fields empty: a
   message, the dialog stays;
4. Remote Services > Kavrin with a line that has no comma: a row of its own
   whose note says so (copied with Ctrl+C), and no box at start-up;
5. QuickRef > Edit Quick Reference Pages: its move buttons, for a look.
Pictures go to $VELTRANE_PNG_DIR when set, else to a temporary folder that
goes."""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import fail, wait_for  # noqa: E402
from _screen_support import (RETRY_AFTER, admin_frame, admin_on_sample, show_page,  # noqa: E402
                             window_ids)
from _xvfb_support import DRIVING_TOOLS, screenshot, still_screen, window_picture  # noqa: E402

ADD_QUEUE = "Add ETRN Server Queue"
SET_BASE = "Set Veltrane Base Directory"
EDIT_ACCOUNT = "Edit User Account"
SET_PASSWORD = "Set Account Password"
QUICK_REFS = "Edit Quick Reference Pages"


def window_with(admin, words):
    for w in admin.windows():
        if any(words in text for text in w.texts()):
            return w
    return None


def refused(admin, dialog, words, picture):
    """OK on dialog brings the message box that holds words (its picture is
    taken, then OK); the dialog stays open, and Cancel closes it."""
    admin.click(dialog, 1)
    if not wait_for(lambda: window_with(admin, words) is not None, 60):
        fail("no message with %r; shown: %r" % (words, [w.title for w in admin.windows()]))
    box = window_with(admin, words)
    picture_of(admin, box.title, picture)
    admin.answer(box.title, "OK")
    if not wait_for(lambda: window_with(admin, words) is None, 60):
        fail("the message with %r stays" % words)
    if admin.find(dialog) is None:
        fail("the refusal closed %r" % dialog)
    admin.click(dialog, 2)
    admin.wait_gone(dialog)


def picture_of(admin, title, picture):
    """The shown window titled title alone once drawn, else the whole
    screen: a window is in the dump once it is shown, and its paint
    follows."""
    if wait_for(lambda: window_ids(admin.env, title, shown=True), 60):
        admin.painted(title)
        for window in window_ids(admin.env, title, shown=True):
            try:
                window_picture(admin.env, window, picture)
                return
            except subprocess.CalledProcessError:
                continue
    still_screen(admin.env)
    screenshot(admin.env, picture)


def etrn_queue_refused(admin, folder):
    frame = show_page(admin, ["Select by page", "ETRN", "Queues"], "ETRN Server Queues", 1123)
    admin.press(frame, 1059, lambda: admin.find(ADD_QUEUE) is not None, "open Add")
    admin.fill(ADD_QUEUE, 1002, "evil.test")
    admin.fill(ADD_QUEUE, 1003, "../evil")
    admin.fill(ADD_QUEUE, 1101, "mx.evil.test")
    refused(admin, ADD_QUEUE,
            'the queue name "../evil" is no name the server can keep a queue under',
            os.path.join(folder, "admin_etrn_queue_refused.png"))


def blank_base_directory_refused(admin, work, folder):
    frame = admin_frame(admin)
    admin.menu(frame, "f", "b")
    admin.wait(SET_BASE, 60, lambda w: w.control(1089) is not None, "its path field")
    admin.fill(SET_BASE, 1089, "")
    refused(admin, SET_BASE, "The base directory cannot be blank.  Please try again.",
            os.path.join(folder, "admin_blank_base_directory.png"))
    for root, _, names in os.walk(os.path.join(work, "registry")):
        for name in names:
            with open(os.path.join(root, name), "rb") as f:
                if b"ConfigDir" in f.read():
                    fail("a base directory was stored in %s" % name)
    if admin_frame(admin).endswith("Restart Required"):
        fail("the console asks for a restart")


def blank_password_refused(admin, folder):
    frame = show_page(admin, ["Select by page", "User Accounts", "Local Accounts", "Accounts"],
                      "User Accounts", 1127)
    x, y, _, _ = admin.control(frame, 1127).box
    admin.click_at(x + 60, y + 30)  # alice
    admin.press(frame, 1129, lambda: admin.find(EDIT_ACCOUNT) is not None, "open Details")
    admin.press(EDIT_ACCOUNT, 1447, lambda: admin.find(SET_PASSWORD) is not None,
                "open Set Account Password")
    refused(admin, SET_PASSWORD, "The password cannot be blank: blank passwords are not allowed",
            os.path.join(folder, "admin_blank_password.png"))
    admin.click(EDIT_ACCOUNT, 2)
    admin.wait_gone(EDIT_ACCOUNT)


def clipboard(env):
    found = subprocess.run(["xclip", "-selection", "clipboard", "-o"], env=env,
                           capture_output=True, timeout=30)
    return found.stdout.decode("utf-8", "replace")


def kavrin_line_without_comma_is_a_row(admin, folder):
    frame = show_page(admin, ["Select by page", "Remote Services", "Kavrin"],
                      "Kavrin Access Control", 1145)
    picture_of(admin, frame, os.path.join(folder, "admin_kavrin_noted_row.png"))
    x, y, _, _ = admin.control(frame, 1145).box
    row = "nocomma\tnot read by the server: no comma after the name"
    for _ in range(3):
        admin.click_at(x + 60, y + 30)  # the first row
        admin.keys("ctrl+c")
        if wait_for(lambda: row in clipboard(admin.env), RETRY_AFTER):
            return
    fail("the first row copies as %r" % clipboard(admin.env))


def quick_reference_buttons(admin, folder):
    frame = admin_frame(admin)
    admin.menu(frame, "q", "e")
    admin.wait(QUICK_REFS, 60, lambda w: w.control(1430) is not None, "its Move Up button")
    picture_of(admin, QUICK_REFS, os.path.join(folder, "admin_quick_reference_buttons.png"))
    admin.click(QUICK_REFS, 2)
    admin.wait_gone(QUICK_REFS)


def no_box_at_start(admin):
    if window_with(admin, "KavrinPassword=nocomma") is not None:
        fail("the line without a comma is still told in a box at start-up")


def kavrin_line_without_comma(base):
    """Blank passwords not allowed, as the sample has it, and a Kavrin line
    without a comma."""
    with open(os.path.join(base, "config", "VELTRANE.DAT"), "rb") as f:
        text = f.read()
    if b"AllowBlankPasswords=No\r\n" not in text:
        fail("the sample allows blank passwords")
    text = text.replace(b"KavrinPassword=admin,", b"KavrinPassword=nocomma\r\n"
                        b"KavrinPassword=admin,", 1)
    with open(os.path.join(base, "config", "VELTRANE.DAT"), "wb") as f:
        f.write(text)


def main():
    with admin_on_sample(kavrin_line_without_comma, DRIVING_TOOLS + ("xclip",)) as shown:
        admin, folder = shown.admin, shown.folder
        # A box told at start-up would still show once a dialog has come and
        # gone after it.
        no_box_at_start(admin)
        etrn_queue_refused(admin, folder)
        no_box_at_start(admin)
        blank_base_directory_refused(admin, shown.work, folder)
        blank_password_refused(admin, folder)
        kavrin_line_without_comma_is_a_row(admin, folder)
        quick_reference_buttons(admin, folder)
    print("ok")


if __name__ == "__main__":
    main()
