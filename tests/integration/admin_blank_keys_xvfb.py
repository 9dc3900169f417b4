"""Names of blanks, beside a running norvik, on a real X server (Xvfb,
openbox), the console driven with xdotool as a person would:

1. a single blank typed as gina's account name and as an alias name, then
   Enter: each refused with its reason, nothing marked or saved; the same
   cells given "ginny" and "webmaster" are saved, and norvik takes mail for
   both; norvik still starts;
2. a console opened on a USERS.DAT with a hand-written "UserAccount= ,..."
   line and an ALIAS.DAT with "AliasAccount= ghost ,alice" (norvik holds
   that alias): the first is a row whose note says the server will not
   start, the second one whose note says it is never matched, each note
   whole in its tooltip; both removed and saved, they leave the files and
   norvik, and norvik starts again;
3. alice renamed in place and the password prompt cancelled: Apply Changes
   is disabled again;
4. a removal the editor cannot match to its line (VELTRANE_EDITOR_PASSES_OVER,
   the editor's test seam) saved with a rename: Save & Apply says which
   change found no line, writes no delta line for it and saves the rename;
   the row shows again, as the file still holds it;
5. at QT_SCALE_FACTOR=2 on the 1280 x 1024 screen the frame's bottom-right
   corner is on the screen.
Pictures (the refusal, the noted rows with a tooltip, the frame at scale 2)
go to $VELTRANE_PNG_DIR when set, else to a temporary folder that goes."""

import os
import re
import smtplib
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import BUILD, Norvik, fail, find_entry, wait_for  # noqa: E402
from _screen_support import (RETRY_AFTER, Screen, admin_frame, file_menu_open,  # noqa: E402
                             leave_menu, show_page, wait_framed, window_ids)
from _xvfb_support import (DRIVING_TOOLS, end_processes, on_xvfb, private_env,  # noqa: E402
                           screenshot, server_env, start_openbox, still_screen,
                           window_picture)

ACCOUNTS = ["Select by page", "User Accounts", "Local Accounts", "Accounts"]
ALIASING = ["Select by page", "Aliasing"]
ACCOUNT_GRID = 1127
ALIAS_GRID = 1058
REMOVE = 1060
SAVE_BOX = "Save & Apply"
PROMPT = "Set Account Password"
GINA = b",Gina L,gina,,Enabled,Disabled,Disabled,,No,No,Yes,No,,,No,0,"


def config_bytes(norvik, name):
    with open(find_entry(norvik.config, name), "rb") as f:
        return f.read()


def append_config(norvik, name, line):
    text = config_bytes(norvik, name)
    with open(find_entry(norvik.config, name), "wb") as f:
        f.write(text + line + b"\r\n")


def log_bytes(norvik):
    return norvik.log_text().encode("latin-1")


def delta_files(norvik):
    return [n for n in os.listdir(norvik.base) if n.upper().endswith((".DLT", ".DL~"))]


def rcpt_code(norvik, recipient):
    with smtplib.SMTP("127.0.0.1", norvik.smtp_port, timeout=60) as smtp:
        smtp.helo("client.test")
        smtp.mail("someone@elsewhere.test")
        return smtp.rcpt(recipient)[0]


def start_console(display, work, base, name, **extra):
    """openbox and Admin on base with env extras; (openbox, admin's process,
    admin's Screen) once its frame shows."""
    home = os.path.join(work, name)
    os.makedirs(home)
    env = private_env(display, home)
    env.update(extra)
    wm = start_openbox(env)
    process = subprocess.Popen([os.path.join(BUILD, "admin"), base], env=env, cwd=home,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    admin = Screen(env, os.path.join(home, "screen", "admin.txt"))
    admin_frame(admin, 60)
    return wm, process, admin


def window_with(admin, words):
    for w in admin.windows():
        if any(words in text for text in w.texts()):
            return w
    return None


def apply_enabled(admin, frame):
    shown = admin.find(frame)
    return shown is not None and any(
        c.kind == "QToolButton" and c.text == "Apply Changes" and c.enabled
        for c in shown.controls)


def save(admin, frame):
    admin.activate(frame)
    admin.keys("alt+f")
    if not wait_for(lambda: file_menu_open(admin, frame), 60):
        fail("Alt+F opened no menu on %r" % frame)
    admin.keys("s")


def cell_at(admin, frame, grid, row, x):
    """The point of a data row's cell (rows from 1) of the grid."""
    gx, gy, _, _ = admin.control(frame, grid).box
    return gx + x, gy + 30 + (row - 1) * 18


def editing(admin, frame):
    shown = admin.find(frame)
    return shown is not None and any(c.kind == "QLineEdit" for c in shown.controls)


def focus_cell(admin, frame, grid, row, x):
    """A click on the first row, then Down to row: the cell has the focus. A
    click on the cell that has the focus opens its editor, and a letter
    typed on the cell opens it too: after the letter the editor is open
    either way, and Escape closes it unchanged."""
    admin.activate(frame)
    admin.click_at(*cell_at(admin, frame, grid, 1, x))
    admin.keys("q")
    if not wait_for(lambda: editing(admin, frame), 60):
        fail("a letter typed on the cell of %r opened no editor" % frame)
    admin.keys("Escape")
    if not wait_for(lambda: not editing(admin, frame), 60):
        fail("the cell's editor stays open on %r" % frame)
    if row > 1:
        admin.keys(*["Down"] * (row - 1))


def retype_cell(admin, frame, grid, row, x, text):
    """The cell's editor opened with a double click, its text replaced by
    text and Enter pressed."""
    focus_cell(admin, frame, grid, row, x)
    admin.click_at(*cell_at(admin, frame, grid, row, x), count=2)
    admin.wait(frame, 60, lambda w: any(c.kind == "QLineEdit" for c in w.controls),
               "the cell's editor")
    admin.keys("ctrl+a", "BackSpace")
    admin.type_text(text)
    admin.keys("Return")


def clipboard(env):
    found = subprocess.run(["xclip", "-selection", "clipboard", "-o"], env=env,
                           capture_output=True, timeout=30)
    return found.stdout.decode("utf-8", "replace")


def row_copied(admin, frame, grid, row, x, words):
    """The row copied with Ctrl+C holds words."""
    for _ in range(3):
        focus_cell(admin, frame, grid, row, x)
        admin.keys("ctrl+c")
        if wait_for(lambda: words in clipboard(admin.env), RETRY_AFTER):
            return
    fail("row %d of %r copies as %r, without %r" % (row, frame, clipboard(admin.env), words))


def tooltip_shown(admin, point, words):
    """The mouse rests on the point: a tooltip holding words shows."""
    x, y = point

    def tip():
        return any(words in c.text for w in admin.windows() for c in w.controls
                   if c.kind == "QTipLabel")

    for _ in range(3):
        admin.move_to(x - 3, y)
        admin.move_to(x, y)
        if wait_for(tip, RETRY_AFTER):
            return
    fail("no tooltip %r at %r" % (words, point))


def picture(admin, title, path):
    ids = window_ids(admin.env, title)
    if ids:
        window_picture(admin.env, ids[-1], path)
    else:
        screenshot(admin.env, path)


def blank_typed_refused(admin, norvik, frame, grid, row, x, reason, path):
    """A blank typed into the cell and Enter: the refusal with its reason,
    nothing marked, nothing saved."""
    before = config_bytes(norvik, "USERS.DAT"), config_bytes(norvik, "ALIAS.DAT")
    focus_cell(admin, frame, grid, row, x)
    admin.keys("space")
    admin.wait(frame, 60, lambda w: any(c.kind == "QLineEdit" for c in w.controls),
               "the cell's editor")
    admin.keys("Return")
    if not wait_for(lambda: window_with(admin, reason) is not None, 60):
        fail("no refusal with %r; shown: %r" % (reason, [w.title for w in admin.windows()]))
    box = window_with(admin, reason)
    admin.painted(box.title)
    picture(admin, box.title, path)
    # The refusal's handler has ended once the box is gone.
    admin.answer(box.title, "OK")
    if apply_enabled(admin, frame):
        fail("Apply Changes is enabled after the refused blank on %r" % frame)
    # File > Save & Apply is disabled: "s" saves nothing; a save it started
    # would have written its delta file before Escape closes the menu.
    save(admin, frame)
    leave_menu(admin)
    if wait_for(lambda: delta_files(norvik), 3):
        fail("a blank refused, yet a delta file was written: %r" % delta_files(norvik))
    if (config_bytes(norvik, "USERS.DAT"), config_bytes(norvik, "ALIAS.DAT")) != before:
        fail("a blank refused, yet the files changed")


def blanks_refused_names_saved(admin, norvik, folder):
    """Step 1."""
    frame = show_page(admin, ACCOUNTS, "User Accounts", ACCOUNT_GRID)
    blank_typed_refused(admin, norvik, frame, ACCOUNT_GRID, 3, 70,
                        'account name " " is empty or only blanks: the server will not start',
                        os.path.join(folder, "admin_blank_account_refused.png"))
    frame = show_page(admin, ALIASING, "Aliasing", ALIAS_GRID)
    blank_typed_refused(admin, norvik, frame, ALIAS_GRID, 1, 40,
                        'alias name " " is empty or only blanks: the server will not start',
                        os.path.join(folder, "admin_blank_alias_refused.png"))
    retype_cell(admin, frame, ALIAS_GRID, 1, 40, "webmaster")
    frame = show_page(admin, ACCOUNTS, "User Accounts", ACCOUNT_GRID)
    retype_cell(admin, frame, ACCOUNT_GRID, 3, 70, "ginny")
    before = len(log_bytes(norvik))
    save(admin, frame)
    norvik.wait_log([b"Added account: ginny", b"Added alias webmaster -> alice"], before)
    if admin.find(SAVE_BOX) is not None:
        fail("Save & Apply says %r" % admin.find(SAVE_BOX).texts())
    for recipient in ("ginny@veltrane.test", "webmaster@veltrane.test"):
        if rcpt_code(norvik, recipient) != 250:
            fail("norvik refuses mail for %r" % recipient)


def restart(norvik, what):
    norvik.stop(must_end=True)
    norvik.start(env=server_env())
    print("norvik starts %s" % what)


def noted_rows_removed(admin, norvik, folder):
    """Step 2: the hand-written lines are noted rows; removed, they leave
    the files and norvik."""
    frame = show_page(admin, ACCOUNTS, "User Accounts", ACCOUNT_GRID)
    # alice, bob, ginny, then the line without a name.
    row_copied(admin, frame, ACCOUNT_GRID, 4, 70, "\tthe server will not start")
    note = cell_at(admin, frame, ACCOUNT_GRID, 4, 0)
    gx, _, gw, _ = admin.control(frame, ACCOUNT_GRID).box
    tooltip_shown(admin, (gx + gw - 60, note[1]),
                  "the server will not start: the line has no account name")
    still_screen(admin.env)
    screenshot(admin.env, os.path.join(folder, "admin_noted_account_row.png"))
    admin.move_to(5, 5)
    focus_cell(admin, frame, ACCOUNT_GRID, 4, 70)
    admin.click(frame, REMOVE)
    frame = show_page(admin, ALIASING, "Aliasing", ALIAS_GRID)
    row_copied(admin, frame, ALIAS_GRID, 2, 40, "ghost \talice\tnever matched")
    gx, _, gw, _ = admin.control(frame, ALIAS_GRID).box
    tooltip_shown(admin, (gx + gw - 60, cell_at(admin, frame, ALIAS_GRID, 2, 0)[1]),
                  "never matched: the name ends with a blank")
    still_screen(admin.env)
    screenshot(admin.env, os.path.join(folder, "admin_noted_alias_row.png"))
    admin.move_to(5, 5)
    focus_cell(admin, frame, ALIAS_GRID, 2, 40)
    admin.click(frame, REMOVE)
    before = len(log_bytes(norvik))
    save(admin, frame)
    norvik.wait_log([b"Removed alias entry - ghost ", b"Completed updates"], before)
    if admin.find(SAVE_BOX) is not None:
        fail("Save & Apply says %r" % admin.find(SAVE_BOX).texts())
    if b"UserAccount= ," in config_bytes(norvik, "USERS.DAT"):
        fail("USERS.DAT still holds the line without a name")
    if b"ghost" in config_bytes(norvik, "ALIAS.DAT"):
        fail("ALIAS.DAT still holds ghost")


def cancelled_rename_leaves_nothing(admin):
    """Step 3, on a console with nothing changed yet."""
    frame = show_page(admin, ACCOUNTS, "User Accounts", ACCOUNT_GRID)
    if apply_enabled(admin, frame):
        fail("Apply Changes is enabled before any change")
    retype_cell(admin, frame, ACCOUNT_GRID, 1, 70, "alicia")
    admin.wait(PROMPT, 60, lambda w: w.control(1095) is not None, "its password fields")
    admin.click(PROMPT, 2)
    admin.wait_gone(PROMPT)
    if not wait_for(lambda: not apply_enabled(admin, frame), 60):
        fail("Apply Changes stays enabled after the rename was cancelled")


def unmatched_change_reported(admin, norvik, folder):
    """Step 4: bob's removal finds no line (the seam), ginny renamed gwen."""
    frame = show_page(admin, ACCOUNTS, "User Accounts", ACCOUNT_GRID)
    retype_cell(admin, frame, ACCOUNT_GRID, 3, 70, "gwen")
    focus_cell(admin, frame, ACCOUNT_GRID, 2, 70)
    admin.click(frame, REMOVE)
    before = len(log_bytes(norvik))
    save(admin, frame)
    box = admin.wait(SAVE_BOX, 60, lambda w: any("found no line" in t for t in w.texts()),
                     "its text")
    text = "\n".join(box.texts())
    if "Not saved: DEL UserAccount (bob)" not in text:
        fail("Save & Apply does not name the removal of bob:\n" + text)
    admin.painted(SAVE_BOX)
    picture(admin, SAVE_BOX, os.path.join(folder, "admin_unmatched_change.png"))
    admin.answer(SAVE_BOX, "OK")
    norvik.wait_log([b"User account 'ginny' removed", b"Added account: gwen",
                      b"Completed updates"], before)
    log = log_bytes(norvik)[before:]
    if b"'bob'" in log:
        fail("norvik was told of bob's removal:\n" + log.decode("latin-1"))
    users = config_bytes(norvik, "USERS.DAT")
    if b"UserAccount=bob," not in users or b"UserAccount=gwen," not in users:
        fail("USERS.DAT does not hold bob and gwen:\n%r" % users)
    # The list is read again: bob's row shows, as the file holds it.
    row_copied(admin, frame, ACCOUNT_GRID, 2, 70, "bob\tBob Example")


def frame_on_screen_at_scale_two(display, work, base, folder):
    """Step 5."""
    wm, process, admin = start_console(display, work, base, "scaled", QT_SCALE_FACTOR="2")
    try:
        title = admin_frame(admin)
        window = wait_framed(admin.env, title)
        admin.settle(title)
        info = subprocess.run(["xwininfo", "-id", window], env=admin.env, capture_output=True,
                              text=True, timeout=30).stdout
        value = lambda name: int(re.search(name + r":\s+(-?\d+)", info).group(1))  # noqa: E731
        right = value("Absolute upper-left X") + value("Width")
        bottom = value("Absolute upper-left Y") + value("Height")
        still_screen(admin.env)
        screenshot(admin.env, os.path.join(folder, "admin_scale_two.png"))
        if right > 1280 or bottom > 1024:
            fail("at scale 2 the frame ends at %d, %d, off the 1280 x 1024 screen" % (right, bottom))
        print("at scale 2 the frame ends at %d, %d" % (right, bottom))
    finally:
        end_processes(process, wm)


def main():
    with on_xvfb(DRIVING_TOOLS + ("xclip",)) as (display, work, folder):
        norvik = Norvik(work)
        processes = []
        try:
            append_config(norvik, "USERS.DAT", b"UserAccount=gina" + GINA)
            os.makedirs(os.path.join(find_entry(norvik.base, "users"), "gina"), exist_ok=True)
            norvik.start(env=server_env())

            wm, process, admin = start_console(display, work, norvik.base, "first")
            processes = [process, wm]
            blanks_refused_names_saved(admin, norvik, folder)
            end_processes(*processes)
            restart(norvik, "after the names were saved")

            # norvik holds the alias "ghost "; the account line without a name
            # is written while it runs, as it would refuse it at start.
            append_config(norvik, "ALIAS.DAT", b"AliasAccount= ghost ,alice")
            restart(norvik, "with the alias ending in a blank")
            append_config(norvik, "USERS.DAT", b"UserAccount= ,G\xefna L1," + GINA[8:])
            wm, process, admin = start_console(display, work, norvik.base, "second",
                                               VELTRANE_EDITOR_PASSES_OVER="UserAccount=bob")
            processes = [process, wm]
            cancelled_rename_leaves_nothing(admin)
            noted_rows_removed(admin, norvik, folder)
            restart(norvik, "after the noted rows were removed")
            unmatched_change_reported(admin, norvik, folder)
            end_processes(*processes)

            frame_on_screen_at_scale_two(display, work, norvik.base, folder)
        finally:
            end_processes(*processes)
            norvik.stop()
    print("ok")


if __name__ == "__main__":
    main()
