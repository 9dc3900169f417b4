"""The console shows lines as the server reads them, on a real X server
(Xvfb, openbox), driven with xdotool as a person would, beside norvik on a
copy of the sample base:

1. USERS.DAT holds a second line "UserAccount=BOB" beside bob: norvik
   refuses to start ("Duplicate account in USERS.DAT: BOB"); the console
   shows the line as a row of its own with its note; that row removed and
   saved, USERS.DAT holds bob alone, norvik starts and bob logs on;
2. "Return to sender" on a hosted and on a remote domain: each dialog names
   what the server does instead; the remote domain's forward account stays
   open, a new one typed there is saved and norvik takes the change;
3. the AutoCC list's dialog lists a member added by mail (SUBSCRBE.DAT) and
   one removed by mail;
4. the responder's Details shows a long attachment path on one line.
Pictures of the pages and dialogs go to $VELTRANE_PNG_DIR when set, else to
a temporary folder that goes."""

import os
import poplib
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import BUILD, Norvik, fail, find_entry, wait_for  # noqa: E402
from _screen_support import (admin_frame, open_file_menu, show_page, start_admin,  # noqa: E402
                             window_ids)
from _xvfb_support import (end_processes, on_xvfb, screenshot, server_env,  # noqa: E402
                           still_screen, window_picture)

ACCOUNTS = ["Select by page", "User Accounts", "Local Accounts", "Accounts"]
SECOND_BOB = b"UserAccount=BOB,Bob Again,bob2,,Enabled,Disabled,Disabled,,No,No,No,No,,,No,0,\r\n"
HOSTED_HINT = 'This server handles it as "Forward message to Postmaster".'
REMOTE_HINT = "This server forwards it to the forward account, or discards it without one."
LONG_PATH = ("/srv/veltrane/resource/price lists/" + "x" * 70 + "/spring catalogue 2027.pdf")


def config(norvik, name):
    with open(find_entry(norvik.config, name), "rb") as f:
        return f.read()


def write(norvik, name, data):
    path = find_entry(norvik.config, name) or os.path.join(norvik.config, name)
    with open(path, "wb") as f:
        f.write(data)


def prepare(norvik):
    write(norvik, "USERS.DAT", config(norvik, "USERS.DAT") + SECOND_BOB)
    domains = config(norvik, "DOMAIN.DAT").replace(b"HostedDomain=veltrane.test,Enabled,Postmaster",
                                                   b"HostedDomain=veltrane.test,Enabled,Reply")
    write(norvik, "DOMAIN.DAT",
          domains + b"RemoteDomain=far.test,Enabled,mx.far.test,Enabled,Reply,bob\r\n")
    write(norvik, "AUTOCC.DAT", config(norvik, "AUTOCC.DAT") +
          b"AutoCC=list@veltrane.test,1000000000000000,alice@veltrane.test|bob@veltrane.test\r\n")
    write(norvik, "SUBSCRBE.DAT",
          b"list@veltrane.test=+carol@veltrane.test\r\nlist@veltrane.test=-bob@veltrane.test\r\n")
    write(norvik, "RESPOND.DAT", config(norvik, "RESPOND.DAT") +
          b"AutoResponder=info@veltrane.test,Enabled,No,Thanks,,,,," + LONG_PATH.encode() + b",\r\n")


def save(admin, frame):
    admin.activate(frame)
    open_file_menu(admin, frame, "on %r" % frame)
    admin.keys("s")


def select_row(admin, frame, grid, row):
    """Clicks into the grid's first data row, then Down to the row (from 0)."""
    x, y, _, _ = admin.control(frame, grid).box
    admin.activate(frame)
    admin.click_at(x + 60, y + 30)
    if row:
        admin.keys(*["Down"] * row)


def details(admin, frame, grid, row, title, until, what):
    select_row(admin, frame, grid, row)
    admin.press(frame, 1129, lambda: admin.find(title) is not None, "open " + title)
    return admin.wait(title, 60, until, what)


def picture(admin, folder, name, title=None):
    """The screen, or the window titled title alone, once drawn."""
    if title is None:
        still_screen(admin.env)
        screenshot(admin.env, os.path.join(folder, name))
        return
    admin.painted(title)
    for window in window_ids(admin.env, title):
        window_picture(admin.env, window, os.path.join(folder, name))


def second_account_line(admin, norvik, folder):
    frame = show_page(admin, ACCOUNTS, "User Accounts", 1127)
    picture(admin, folder, "admin_second_account_line.png")
    select_row(admin, frame, 1127, 2)
    admin.click(frame, 1060)  # "&Remove"
    save(admin, frame)
    users = config(norvik, "USERS.DAT").decode("latin-1")
    if not wait_for(lambda: "BOB," not in config(norvik, "USERS.DAT").decode("latin-1"), 60):
        fail("the second line stays:\n" + users)
    users = config(norvik, "USERS.DAT").decode("latin-1")
    names = re.findall(r"(?m)^UserAccount=([^,]*),", users)
    if names != ["alice", "bob"]:
        fail("USERS.DAT holds the accounts %r" % names)


def return_to_sender(admin, norvik, folder):
    frame = show_page(admin, ["Select by page", "Domains", "Locally Hosted Domains"],
                      "Local domains", 1113)
    title = "Edit Hosted Domain Settings"
    shown = details(admin, frame, 1113, 0, title, lambda w: w.control(1450) is not None,
                    "its hint")
    if shown.control(1276).text != "Return to sender" or shown.control(1450).text != HOSTED_HINT:
        fail("the hosted domain's dialog shows %r" % shown.texts())
    picture(admin, folder, "admin_reply_hint_hosted.png", title)
    admin.click(title, 2)  # Cancel
    admin.wait_gone(title)
    admin.wait(frame, 60, lambda w: w.active, "the keyboard back")

    frame = show_page(admin, ["Select by page", "Domains", "Remote Domains"], "Remote domains", 1113)
    title = "Edit Remote Domain Settings"
    shown = details(admin, frame, 1113, 0, title, lambda w: w.control(1443) is not None,
                    "its forward account")
    if shown.control(1450).text != REMOTE_HINT or not shown.control(1443).enabled \
            or shown.control(1443).text != "bob":
        fail("the remote domain's dialog shows %r" % [(c.id, c.enabled, c.text)
                                                      for c in shown.controls])
    picture(admin, folder, "admin_reply_hint_remote.png", title)
    admin.click(title, 1443)
    admin.keys("ctrl+a", "BackSpace")
    admin.type_text("alice")
    admin.wait(title, 60, lambda w: w.control(1443).text == "alice", "alice typed")
    admin.click(title, 1)  # OK
    admin.wait_gone(title)
    before = len(norvik.log_text())
    save(admin, frame)
    line = b"RemoteDomain=far.test,Enabled,mx.far.test,Enabled,Reply,alice\r\n"
    if not wait_for(lambda: line in config(norvik, "DOMAIN.DAT"), 60):
        fail("DOMAIN.DAT holds:\n" + config(norvik, "DOMAIN.DAT").decode("latin-1"))
    if not wait_for(lambda: "Completed updates" in norvik.log_text()[before:], 60):
        fail("norvik applied no delta file:\n" + norvik.log_text()[before:][-3000:])


def members_by_mail(admin, folder):
    frame = show_page(admin, ["Select by page", "AutoCC", "AutoCC List"], "AutoCC", 1271)
    title = "Edit AutoCC Address"
    shown = details(admin, frame, 1271, 0, title,
                    lambda w: len(w.rows(1337)) == 2, "two members changed by mail")
    rows = shown.rows(1337)
    if rows != ["carol@veltrane.test | added by mail", "bob@veltrane.test | removed by mail"]:
        fail("the members changed by mail read %r" % rows)
    picture(admin, folder, "admin_autocc_mail_members.png", title)
    admin.click(title, 2)
    admin.wait_gone(title)


def long_attachment_path(admin, folder):
    frame = show_page(admin, ["Select by page", "Auto Response"], "Auto Responders", 1269)
    title = "Edit AutoResponder"
    details(admin, frame, 1269, 0, title, lambda w: w.control(1088) is not None, "its Browse button")
    picture(admin, folder, "admin_responder_long_path.png", title)
    admin.click(title, 2)
    admin.wait_gone(title)


def main():
    with on_xvfb() as (display, work, folder):
        wm = process = norvik = None
        try:
            norvik = Norvik(work)
            prepare(norvik)
            refused = norvik.run()
            if refused.returncode == 0 or "Duplicate account in USERS.DAT: BOB" not in norvik.log_text():
                fail("norvik started with a second line of bob:\n" + norvik.log_text()[-2000:])
            home = os.path.join(work, "console")
            os.makedirs(home)
            _, wm, process, admin = start_admin(display, home, norvik.base, BUILD)
            admin_frame(admin)
            second_account_line(admin, norvik, folder)
            norvik.start(env=server_env())
            pop = poplib.POP3("127.0.0.1", norvik.pop_port, timeout=60)
            pop.user("bob")
            pop.pass_("bob-secret")
            pop.quit()
            return_to_sender(admin, norvik, folder)
            members_by_mail(admin, folder)
            long_attachment_path(admin, folder)
        finally:
            end_processes(process, wm)
            if norvik is not None:
                norvik.stop()
    print("ok")


if __name__ == "__main__":
    main()
