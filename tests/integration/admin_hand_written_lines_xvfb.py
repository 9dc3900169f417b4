"""The console on lines written by hand, on a real X server (Xvfb, openbox)
beside a running norvik, driven with xdotool as a person would:

1. USERS.DAT holds alice with a Latin-1 full name and bob with a UTF-8 one,
   both switched off, and carol: alice's and carol's switches ticked and
   saved, both lines are saved (alice's name byte for byte, bob's line
   untouched) and norvik takes both;
2. the Latin-1 alias "l\\xe4ger" and the hosted domain "h\\xc3\\xb6.test"
   removed and saved: both leave their files and norvik;
3. alice renamed in place to alicia: the console asks for the password, and
   with it given, alicia logs on over POP3 with alice's password;
4. on 10,000 accounts, the 2,000 at the top removed: norvik removes exactly
   those, in the order of the list.
The password prompt's picture goes to $VELTRANE_PNG_DIR when set, else to a
temporary folder that goes."""

import os
import re
import socket
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import BUILD, Norvik, RawPop3, fail, find_entry, wait_for  # noqa: E402
from _screen_support import (admin_beside_norvik, admin_frame, file_menu_open,  # noqa: E402
                             show_page, start_admin, window_ids)
from _xvfb_support import end_processes, server_env, window_picture  # noqa: E402

ACCOUNTS = ["Select by page", "User Accounts", "Local Accounts", "Accounts"]
ALIASING = ["Select by page", "Aliasing"]
DOMAINS = ["Select by page", "Domains", "Locally Hosted Domains"]
ACCOUNT_GRID = 1127
ALIAS_GRID = 1058
DOMAIN_GRID = 1113
REMOVE = 1060
SAVE_BOX = "Save & Apply"
PROMPT = "Set Account Password"

ALICE = b"alice,Al\xefce L1,alice,D9D0A5298E4BFC28,Disabled,Disabled,Disabled,,No,No,Yes,No,,,No,0,"
BOB = b"bob,B\xc3\xb6b U8,bob,CC70B9F6D12319D2,Disabled,Disabled,Disabled,,No,No,Yes,No,,,No,0,"
CAROL = b"carol,Carol,carol,,Disabled,Disabled,Disabled,,No,No,Yes,No,,,No,0,"


def config_bytes(norvik, name):
    with open(find_entry(norvik.config, name), "rb") as f:
        return f.read()


def write_config(norvik, name, text):
    with open(find_entry(norvik.config, name), "wb") as f:
        f.write(text)


def log_bytes(norvik):
    return norvik.log_text().encode("latin-1")


def save(admin, frame, seconds=60):
    """Alt+F, s; the menu may open only once the keys and clicks before it
    are handled (thousands of them on a busy machine)."""
    admin.activate(frame)
    admin.keys("alt+f")
    if not wait_for(lambda: file_menu_open(admin, frame), seconds):
        fail("Alt+F opened no menu on %r" % frame)
    admin.keys("s")


def no_box(admin, what):
    """No Save & Apply message shows (a refusal would)."""
    if wait_for(lambda: admin.find(SAVE_BOX) is not None, 3):
        fail("%s: Save & Apply says %r" % (what, admin.find(SAVE_BOX).texts()))


def first_cell(admin, frame, grid, x):
    gx, gy, _, _ = admin.control(frame, grid).box
    admin.activate(frame)
    admin.click_at(gx + x, gy + 30)


def pop3_logs_on(norvik, user, password):
    pop = RawPop3(norvik.pop_port)
    try:
        pop.line()
        pop.command("USER " + user)
        return pop.command("PASS " + password).startswith("+OK")
    finally:
        pop.close()


def rcpt_code(norvik, recipient):
    with socket.create_connection(("127.0.0.1", norvik.smtp_port), timeout=60) as s:
        f = s.makefile("rb")
        f.readline()
        for line in (b"HELO client.test", b"MAIL FROM:<someone@elsewhere.test>",
                     b"RCPT TO:<" + recipient + b">"):
            s.sendall(line + b"\r\n")
            while True:
                reply = f.readline()
                if reply[3:4] != b"-":
                    break
        s.sendall(b"QUIT\r\n")
        return int(reply[:3])


def switches_saved(admin, norvik):
    """alice's and carol's ticks saved; alice's Latin-1 name and bob's line
    kept byte for byte; norvik takes both lines."""
    frame = show_page(admin, ACCOUNTS, "User Accounts", ACCOUNT_GRID)
    first_cell(admin, frame, ACCOUNT_GRID, 70)
    admin.keys("Left", "space", "Down", "Down", "space")
    before = len(log_bytes(norvik))
    save(admin, frame)
    norvik.wait_log([b"Modified account: alice", b"Modified account: carol"], before)
    no_box(admin, "ticking alice and carol")
    users = config_bytes(norvik, "USERS.DAT")
    for line in (ALICE.replace(b",Disabled,Disabled,Disabled,", b",Enabled,Disabled,Disabled,"),
                 BOB, CAROL.replace(b",Disabled,", b",Enabled,", 1)):
        if b"UserAccount=" + line + b"\r\n" not in users:
            fail("USERS.DAT lacks %r:\n%r" % (line, users))
    if not pop3_logs_on(norvik, "alice", "alice-secret"):
        fail("alice does not log on after the save")
    return frame


def removed_by_bytes(admin, norvik):
    """The Latin-1 alias (the second row) and the UTF-8 domain (the first)
    removed: they leave the files and norvik."""
    if rcpt_code(norvik, b"carol@h\xc3\xb6.test") != 250:
        fail("norvik does not take mail for h\xc3\xb6.test before the removal")
    frame = show_page(admin, ALIASING, "Aliasing", ALIAS_GRID)
    first_cell(admin, frame, ALIAS_GRID, 60)
    admin.keys("Down")
    admin.click(frame, REMOVE)
    frame = show_page(admin, DOMAINS, "Local domains", DOMAIN_GRID)
    first_cell(admin, frame, DOMAIN_GRID, 60)
    admin.click(frame, REMOVE)
    before = len(log_bytes(norvik))
    save(admin, frame)
    norvik.wait_log([b"Removed alias entry - l\xe4ger", b"Completed updates"], before)
    no_box(admin, "removing l\xe4ger and h\xc3\xb6.test")
    if b"l\xe4ger" in config_bytes(norvik, "ALIAS.DAT"):
        fail("ALIAS.DAT still holds l\xe4ger")
    if b"h\xc3\xb6.test" in config_bytes(norvik, "DOMAIN.DAT"):
        fail("DOMAIN.DAT still holds h\xc3\xb6.test")
    if rcpt_code(norvik, b"carol@h\xc3\xb6.test") == 250:
        fail("norvik still takes mail for h\xc3\xb6.test")


def renamed_logs_on(admin, norvik, folder):
    """alice renamed in place: the password prompt, then alicia logs on."""
    frame = show_page(admin, ACCOUNTS, "User Accounts", ACCOUNT_GRID)
    gx, gy, _, _ = admin.control(frame, ACCOUNT_GRID).box
    admin.activate(frame)
    admin.click_at(gx + 70, gy + 30)
    admin.click_at(gx + 70, gy + 30, count=2)
    admin.wait(frame, 60, lambda w: any(c.kind == "QLineEdit" and c.text == "alice"
                                        for c in w.controls), "the cell's editor")
    admin.keys("ctrl+a", "BackSpace")
    admin.type_text("alicia")
    admin.keys("Return")
    prompt = admin.wait(PROMPT, 60, lambda w: w.control(1095) is not None, "its password fields")
    if '"alice" is now "alicia"' not in prompt.control(2301).text:
        fail("the password prompt reads %r" % prompt.control(2301).text)
    admin.fill(PROMPT, 1095, "alice-secret")
    admin.fill(PROMPT, 1448, "alice-secret")
    admin.painted(PROMPT)
    for window in window_ids(admin.env, PROMPT):
        window_picture(admin.env, window, os.path.join(folder, "admin_rename_password.png"))
    admin.click(PROMPT, 1)
    admin.wait_gone(PROMPT)
    before = len(log_bytes(norvik))
    save(admin, frame)
    norvik.wait_log([b"Added account: alicia"], before)
    if not pop3_logs_on(norvik, "alicia", "alice-secret"):
        fail("alicia does not log on with alice's password:\n" +
             config_bytes(norvik, "USERS.DAT").decode("latin-1"))


def write_many_accounts(norvik, count):
    names = ["user%05d" % i for i in range(count)]
    lines = [b"[UserNames]"] + [
        ("UserAccount=%s,%s,%s,,Enabled,Disabled,Disabled,,No,No,Yes,No,,,No,0," % (n, n, n))
        .encode() for n in names]
    write_config(norvik, "USERS.DAT", b"\r\n".join(lines) + b"\r\n")
    users = find_entry(norvik.base, "users")
    for n in names:
        os.makedirs(os.path.join(users, n), exist_ok=True)
    return names


def top_rows_removed(display, work):
    """2,000 of 10,000 accounts removed from the top and saved."""
    norvik = Norvik(work, name="many")
    names = write_many_accounts(norvik, 10000)
    norvik.start(ready=None, env=server_env())
    if not wait_for(lambda: (norvik.greeting(norvik.pop_port) or b"").startswith(b"+OK"), 180):
        fail("norvik with 10,000 accounts did not come up:\n" + norvik.log_text()[-3000:])
    home = os.path.join(work, "many-console")
    os.makedirs(home)
    _, wm, process, admin = start_admin(display, home, norvik.base, BUILD)
    try:
        admin_frame(admin, 60)
        frame = show_page(admin, ACCOUNTS, "User Accounts", ACCOUNT_GRID)
        first_cell(admin, frame, ACCOUNT_GRID, 70)
        # Shift+Down 1,999 times, in runs short enough for xdotool's time limit.
        for run in range(0, 1999, 200):
            admin.xdotool("key", "--delay", 2, *["shift+Down"] * min(200, 1999 - run))
        admin.click(frame, REMOVE)
        before = len(log_bytes(norvik))
        save(admin, frame, 300)
        removed = [b"User account '%s' removed" % n.encode() for n in names[:2000]]
        if not wait_for(lambda: b"Completed updates" in log_bytes(norvik)[before:], 300):
            fail("norvik applied no delta file")
        log = log_bytes(norvik)[before:]
        found = [m.group(0) for m in re.finditer(rb"User account '[^']*' removed", log)]
        if found != removed:
            fail("norvik removed %d accounts, not the first 2,000 in order: %r" % (
                len(found), found[:3]))
        users = config_bytes(norvik, "USERS.DAT")
        if users.count(b"UserAccount=") != 8000 or b"UserAccount=user01999," in users or \
                b"UserAccount=user02000," not in users:
            fail("USERS.DAT does not hold the last 8,000 accounts")
    finally:
        end_processes(process, wm)
        norvik.stop()


def hand_written_lines(norvik):
    """The lines as written by hand: alice, bob and carol in USERS.DAT, the
    Latin-1 alias in ALIAS.DAT and the UTF-8 domain in DOMAIN.DAT."""
    write_config(norvik, "USERS.DAT", b"[UserNames]\r\n" + b"".join(
        b"UserAccount=" + line + b"\r\n" for line in (ALICE, BOB, CAROL)))
    os.makedirs(os.path.join(find_entry(norvik.base, "users"), "carol"), exist_ok=True)
    write_config(norvik, "ALIAS.DAT", config_bytes(norvik, "ALIAS.DAT") +
                 b"AliasAccount=l\xe4ger,carol\r\n")
    write_config(norvik, "DOMAIN.DAT", config_bytes(norvik, "DOMAIN.DAT").replace(
        b"[Hosted Domains]\r\n", b"[Hosted Domains]\r\nHostedDomain=h\xc3\xb6.test,"
        b"Enabled,Postmaster\r\n"))


def main():
    with admin_beside_norvik(hand_written_lines) as shown:
        switches_saved(shown.admin, shown.norvik)
        removed_by_bytes(shown.admin, shown.norvik)
        renamed_logs_on(shown.admin, shown.norvik, shown.folder)
        end_processes(shown.process, shown.wm)
        top_rows_removed(shown.display, shown.work)
    print("ok")


if __name__ == "__main__":
    main()
