"""The console's list grids on a real X server (Xvfb, openbox) beside a
running norvik on a copy of the sample base, driven with xdotool as a person
would:

1. keys that would leave a list the server cannot read are refused at
   Save & Apply, naming the rows, with nothing written: Delete on the
   postmaster alias cell, an alias renamed to POSTMASTER, a row pasted over
   another, Delete on an account's name cell; norvik still starts after a
   restart;
2. Alt+A typed into an open cell of Aliasing adds no row (no Add dialog);
3. on Aliasing, a click, Down and Shift+Down show as selected exactly the
   rows that are, and Remove removes those;
4. on 10,000 accounts, after Home, Page Down and a turn of the wheel every
   visible row shows its own entry: each account's full name is its name,
   and the two cells of every row that is not selected are painted alike;
5. Remote Services > Tollivar: a row clicked, Details, "Send waiting mail"
   ticked, OK, Save & Apply: VELTRANE.DAT holds it and the running norvik
   starts a send for a trigger file that asked for none.
Pictures (the Tollivar dialog, the scrolled grid, the small grid) go to
$VELTRANE_PNG_DIR when set, else to a temporary folder that goes."""

import collections
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import BUILD, Norvik, add_lines, fail, find_entry, wait_for  # noqa: E402
from _screen_support import (Screen, admin_frame, open_file_menu, show_page,  # noqa: E402
                             window_ids)
from _xvfb_support import (_xwd_pixels, end_processes, on_xvfb, private_env,  # noqa: E402
                           screenshot, server_env, start_openbox, still_window,
                           window_picture)

SAVE_BOX = "Save & Apply"
ALIASING = ["Select by page", "Aliasing"]
ACCOUNTS = ["Select by page", "User Accounts", "Local Accounts", "Accounts"]
TOLLIVAR = ["Select by page", "Remote Services", "Tollivar"]
ALIAS_GRID = 1058
ACCOUNT_GRID = 1127
TOLLIVAR_GRID = 1147
DETAILS = 1129
REMOVE = 1060
PATH_DIALOG = "Tollivar Path Configuration"
SEND_DEFAULT = 1008
ACCOUNTS_SHOWN = 10000

BACK = (255, 255, 224)   # a plain cell
GREY = (192, 192, 192)   # grid lines, and a selected cell that is not the focus


class Console:
    """One Admin on the display, with a home of its own."""

    def __init__(self, display, work, base, name):
        home = os.path.join(work, name)
        os.makedirs(home)
        self.env = private_env(display, home)
        self.process = subprocess.Popen([os.path.join(BUILD, "admin"), base], env=self.env,
                                        cwd=home, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        self.screen = Screen(self.env, os.path.join(home, "screen", "admin.txt"))
        admin_frame(self.screen, 60)

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


def config_text(norvik, name):
    with open(find_entry(norvik.config, name), "rb") as f:
        return f.read().decode("latin-1")


def delta_files(norvik):
    return [n for n in os.listdir(norvik.base) if n.upper().endswith((".DLT", ".DL~"))]


def save(admin, frame):
    admin.activate(frame)
    open_file_menu(admin, frame, "on %r" % frame)
    admin.keys("s")


def refused(admin, frame, norvik, words, files):
    """Alt+F, s: the box refuses, naming words once; nothing is written."""
    before = {name: config_text(norvik, name) for name in files}
    save(admin, frame)
    box = admin.wait(SAVE_BOX, 60, lambda w: any(words in t for t in w.texts()),
                     "a refusal with %r" % words)
    text = " ".join(box.texts())
    if "Nothing was saved" not in text or text.count(words) != 1:
        fail("the refusal reads %r" % text)
    # Whatever the refused save wrote, it wrote before the box went.
    admin.answer(SAVE_BOX, "OK")
    for name, content in before.items():
        if config_text(norvik, name) != content:
            fail("the refused save wrote %s" % name)
    if delta_files(norvik):
        fail("the refused save wrote a delta file: %r" % delta_files(norvik))


def cell(admin, frame, grid, x, row_top=30):
    """Clicks into a grid at x pixels from its left, in its first row."""
    gx, gy, _, _ = admin.control(frame, grid).box
    admin.activate(frame)
    admin.click_at(gx + x, gy + row_top)


def shown_after(admin, frame, act):
    """Does act() (input for the frame) once the frame's picture holds still,
    then waits until the picture has changed and holds still again: the
    input handled and painted. The grid draws no caret, so a second of
    stillness tells a drawn picture from one still being drawn."""
    window = window_ids(admin.env, frame, shown=True)[0]
    before = still_window(admin.env, window, still=1.0)
    act()
    still_window(admin.env, window, before, still=1.0)


def editing(window, text):
    return any(c.kind == "QLineEdit" and c.text == text for c in window.controls)


def delete_alias_name(admin):
    frame = show_page(admin, ALIASING, "Aliasing", ALIAS_GRID)
    shown_after(admin, frame, lambda: cell(admin, frame, ALIAS_GRID, 60))
    # The name goes from the cell, or an editor opens: either shows.
    shown_after(admin, frame, lambda: admin.keys("Delete"))
    if any(editing(w, "\x7f") for w in admin.windows()):
        fail("Delete opened the cell's editor holding 0x7F")
    return frame, "Aliasing: row 1 has no alias name", ["ALIAS.DAT"]


def rename_alias(admin):
    """sales1 renamed to POSTMASTER by typing over it."""
    frame = show_page(admin, ALIASING, "Aliasing", ALIAS_GRID)
    cell(admin, frame, ALIAS_GRID, 60)
    admin.keys("Down")
    admin.type_text("POSTMASTER")
    admin.wait(frame, 60, lambda w: editing(w, "POSTMASTER"), "the typed name")
    admin.keys("Return")
    return frame, 'Aliasing: rows 1 and 2 hold the same alias name "postmaster"', ["ALIAS.DAT"]


def paste_alias(admin):
    """The first row copied and pasted over the second."""
    frame = show_page(admin, ALIASING, "Aliasing", ALIAS_GRID)
    cell(admin, frame, ALIAS_GRID, 60)
    admin.keys("ctrl+c", "Down", "ctrl+v")
    return frame, 'Aliasing: rows 1 and 2 hold the same alias name "postmaster"', ["ALIAS.DAT"]


def delete_account_name(admin):
    frame = show_page(admin, ACCOUNTS, "User Accounts", ACCOUNT_GRID)
    cell(admin, frame, ACCOUNT_GRID, 70)
    admin.keys("Delete")
    return frame, "User Accounts: row 1 has no account name", ["USERS.DAT"]


def alt_a_in_open_cell(admin):
    """Alt+A typed into an open cell: no Add dialog, the cell stays open.
    The y typed after it shows in the cell only once Alt+A is handled."""
    frame = show_page(admin, ALIASING, "Aliasing", ALIAS_GRID)
    cell(admin, frame, ALIAS_GRID, 230)
    admin.type_text("x")
    admin.wait(frame, 60, lambda w: editing(w, "x"), "the cell's editor with x")
    admin.keys("alt+a")
    admin.type_text("y")
    added = lambda: admin.find("Add Alias Item") is not None  # noqa: E731
    if not wait_for(lambda: added() or any(editing(w, "xy") for w in admin.windows()), 60):
        fail("after Alt+A the cell does not show xy; shown: %r" % [
            w.title for w in admin.windows()])
    if added():
        fail("Alt+A in an open cell pressed Add")


REFUSALS = (delete_alias_name, rename_alias, paste_alias, delete_account_name)


def refused_edit(display, work, norvik, edit):
    """One edit in a console of its own, refused at Save & Apply."""
    c = Console(display, work, norvik.base, edit.__name__)
    try:
        frame, words, files = edit(c.screen)
        refused(c.screen, frame, norvik, words, files)
    finally:
        c.close()


def alt_a(display, work, norvik):
    c = Console(display, work, norvik.base, "alt_a")
    try:
        alt_a_in_open_cell(c.screen)
    finally:
        c.close()


# ---- pictures of a grid ----

def grid_pixels(admin, frame, grid):
    """(pixels, left, top, width, height): the frame window's RGB rows and
    the grid's box in them."""
    window = window_ids(admin.env, frame)[0]
    _, _, rows = _xwd_pixels(admin.env, "-id", window)
    fx, fy, _, _ = admin.find(frame).box
    x, y, w, h = admin.control(frame, grid).box
    return rows, x - fx, y - fy, w, h


def pixel(rows, x, y):
    return tuple(rows[y][3 * x:3 * x + 3])


def row_bands(rows, x, top, height):
    """The (top, bottom) of every whole data row, from the one-pixel grid
    lines down the column at x: the first is the first row's bottom line
    (the header's edge is darker; a selected cell's grey is wider)."""
    lines = [y for y in range(top + 1, top + height - 1)
             if pixel(rows, x, y) == GREY and pixel(rows, x, y - 1) != GREY and
             pixel(rows, x, y + 1) != GREY]
    if len(lines) < 3:
        fail("no rows found in the grid's picture")
    pitch = collections.Counter(b - a for a, b in zip(lines, lines[1:])).most_common(1)[0][0]
    bands = []
    y = lines[0] - pitch
    while y + pitch < top + height - 2:
        bands.append((y + 1, y + pitch))
        y += pitch
    return bands


def kind(rows, x, band):
    """How a cell whose left edge is x looks: plain, selected or focus."""
    colour = pixel(rows, x + 3, band[0] + 2)
    return "plain" if colour == BACK else "selected" if colour == GREY else "focus"


def crop(rows, x, band, width):
    return [bytes(rows[y][3 * (x + 2):3 * (x + 2 + width)]) for y in range(band[0] + 2, band[1] - 1)]


def check_accounts_picture(admin, frame, picture, what, focused=1):
    """Every row not selected shows its name and full name alike; as many
    rows as focused look like the focus row (none once it scrolled out)."""
    screenshot(admin.env, picture)
    rows, left, top, _, height = grid_pixels(admin, frame, ACCOUNT_GRID)
    # The border, the tick column (18) and the name column (110).
    name_x, full_x = left + 1 + 18, left + 1 + 18 + 110
    bands = row_bands(rows, name_x + 100, top, height)
    focus = 0
    for band in bands:
        look = kind(rows, name_x, band)
        if look != "plain":
            focus += 1
            continue
        if kind(rows, full_x, band) != "plain":
            fail("%s: a row shows its full name selected, its name not (%s)" % (what, picture))
        if crop(rows, name_x, band, 100) != crop(rows, full_x, band, 100):
            fail("%s: the row at y=%d shows another entry's full name (%s)" % (
                what, band[0], picture))
    if focus != focused:
        fail("%s: %d rows look selected, not %d (%s)" % (what, focus, focused, picture))
    return [crop(rows, name_x, band, 100) for band in bands]


def scrolled_accounts(display, work, norvik, folder):
    c = Console(display, work, norvik.base, "accounts")
    try:
        frame = show_page(c.screen, ACCOUNTS, "User Accounts", ACCOUNT_GRID)
        shown_after(c.screen, frame, lambda: cell(c.screen, frame, ACCOUNT_GRID, 70))
        for key in ("End", "Home"):
            shown_after(c.screen, frame, lambda: c.screen.keys(key))
        top = check_accounts_picture(c.screen, frame,
                                     os.path.join(folder, "grid_accounts_home.png"), "Home")
        shown_after(c.screen, frame, lambda: c.screen.keys("Next"))
        check_accounts_picture(c.screen, frame, os.path.join(folder, "grid_accounts_page.png"),
                               "Page Down")
        shown_after(c.screen, frame, lambda: c.screen.keys("Home"))
        gx, gy, w, h = c.screen.control(frame, ACCOUNT_GRID).box
        c.screen.move_to(gx + w // 2, gy + h // 2)
        # One notch of the wheel towards the user.
        shown_after(c.screen, frame, lambda: c.screen.xdotool("click", 5))
        wheeled = check_accounts_picture(c.screen, frame,
                                         os.path.join(folder, "grid_accounts_wheel.png"), "wheel",
                                         focused=0)
        if wheeled[1:4] == top[1:4] or wheeled[1] != top[4]:
            fail("one notch of the wheel did not scroll the grid three rows")
    finally:
        c.close()


def small_grid_selection(display, work, norvik, folder):
    """Aliasing: a click on the first row, Down, Shift+Down: rows 2 and 3
    look selected and nothing else; Remove removes those two."""
    c = Console(display, work, norvik.base, "selection")
    try:
        frame = show_page(c.screen, ALIASING, "Aliasing", ALIAS_GRID)
        shown_after(c.screen, frame, lambda: cell(c.screen, frame, ALIAS_GRID, 60))
        for key in ("Down", "shift+Down"):
            shown_after(c.screen, frame, lambda: c.screen.keys(key))
        picture = os.path.join(folder, "grid_aliases_selected.png")
        screenshot(c.screen.env, picture)
        rows, left, top, _, height = grid_pixels(c.screen, frame, ALIAS_GRID)
        bands = row_bands(rows, left + 1 + 100, top, height)
        looks = [kind(rows, left + 1, band) for band in bands[:5]]
        if looks != ["plain", "selected", "focus", "plain", "plain"]:
            fail("after Down, Shift+Down the rows look %r (%s)" % (looks, picture))
        c.screen.click(frame, REMOVE)
        save(c.screen, frame)
        if not wait_for(lambda: "sales1" not in config_text(norvik, "ALIAS.DAT"), 60):
            fail("Remove did not remove sales1")
        text = config_text(norvik, "ALIAS.DAT")
        if "sales2" in text or "postmaster" not in text or "sales3" not in text:
            fail("Remove removed other rows than those shown selected:\n" + text)
    finally:
        c.close()


def tollivar_details(display, work, norvik, folder, trigger):
    def sent_after(before):
        return "Tollivar -> Initiate send" in norvik.log_text()[before:]

    def triggered():
        """Whether norvik sends for a trigger file. It takes two in turn:
        once it has taken the second, it is done with the first."""
        before = len(norvik.log_text())
        for _ in range(2):
            with open(trigger, "wb") as f:
                f.write(b"0000")
            if not wait_for(lambda: not os.path.exists(trigger), 60):
                fail("norvik left the trigger file:\n" + norvik.log_text()[-3000:])
        return sent_after(before)

    if triggered():
        fail("norvik sent for a trigger file before Send was ticked")
    c = Console(display, work, norvik.base, "tollivar")
    try:
        frame = show_page(c.screen, TOLLIVAR, "Tollivar", TOLLIVAR_GRID)
        cell(c.screen, frame, TOLLIVAR_GRID, 60)
        c.screen.press(frame, DETAILS, lambda: c.screen.find(PATH_DIALOG) is not None,
                       "open the trigger file's options")
        c.screen.wait(PATH_DIALOG, 60, lambda w: w.control(SEND_DEFAULT) is not None, "its boxes")
        c.screen.check(PATH_DIALOG, SEND_DEFAULT, True)
        c.screen.painted(PATH_DIALOG)
        for window in window_ids(c.screen.env, PATH_DIALOG):
            window_picture(c.screen.env, window, os.path.join(folder, "tollivar_details.png"))
        c.screen.click(PATH_DIALOG, 1)
        c.screen.wait_gone(PATH_DIALOG)
        before = len(norvik.log_text())
        save(c.screen, frame)
        line = "TollivarPath=%s,01002222" % trigger
        if not wait_for(lambda: line in config_text(norvik, "VELTRANE.DAT"), 60):
            fail("VELTRANE.DAT does not hold %r" % line)
        if not wait_for(lambda: "Completed updates" in norvik.log_text()[before:], 60):
            fail("norvik applied no delta file:\n" + norvik.log_text()[before:][-3000:])
    finally:
        c.close()
    if not triggered():
        fail("norvik did not send for the trigger file:\n" + norvik.log_text()[-3000:])


def write_accounts(norvik):
    lines = ["UserAccount=alice,alice,alice,D9D0A5298E4BFC28,Enabled,Disabled,Disabled,,No,No,"
             "Yes,No,,,No,0,",
             "UserAccount=bob,bob,bob,CC70B9F6D12319D2,Enabled,Disabled,Disabled,,No,No,Yes,No,"
             ",,No,0,"]
    for i in range(ACCOUNTS_SHOWN - 2):
        name = "user%05d" % i
        lines.append("UserAccount=%s,%s,%s,,Enabled,Disabled,Disabled,,No,No,Yes,No,,,No,0,"
                     % (name, name, name))
    with open(find_entry(norvik.config, "USERS.DAT"), "wb") as f:
        f.write(("[UserNames]\r\n" + "\r\n".join(lines) + "\r\n").encode("latin-1"))
    users = find_entry(norvik.base, "users")
    for i in range(ACCOUNTS_SHOWN - 2):
        os.makedirs(os.path.join(users, "user%05d" % i), exist_ok=True)


def start_norvik(norvik, env):
    """Starts norvik and waits for its POP3 greeting: reading 10,000
    accounts takes a while on a busy machine."""
    norvik.start(ready=None, env=env)

    def greeting():
        if norvik.process.poll() is not None:
            fail("norvik ended at start-up:\n" + norvik.log_text()[-3000:])
        return (norvik.greeting(norvik.pop_port) or b"").startswith(b"+OK")

    if not wait_for(greeting, 180):
        fail("norvik's POP3 listener did not come up:\n" + norvik.log_text()[-3000:])


def started_norvik(work):
    """A norvik with five aliases, 10,000 accounts and a Tollivar trigger
    file that asks for nothing: (norvik, trigger file)."""
    norvik = Norvik(work)
    alias = find_entry(norvik.config, "ALIAS.DAT")
    with open(alias, "ab") as f:
        for name in ("sales1", "sales2", "sales3", "sales4"):
            f.write(("AliasAccount=%s,bob\r\n" % name).encode())
    trigger = os.path.join(norvik.base, "TRIGGER.TMP")
    norvik.configure({"EnableTollivar": "Yes"})
    add_lines(find_entry(norvik.config, "VELTRANE.DAT"), "Tollivar",
              ["TollivarPath=%s,00002222" % trigger, "EnableSMTPExternal=Yes"])
    write_accounts(norvik)
    start_norvik(norvik, server_env())
    return norvik, trigger


def main():
    with on_xvfb() as (display, work, folder):
        wm = norvik = None
        try:
            norvik, trigger = started_norvik(work)
            wm = start_openbox(dict(os.environ, DISPLAY=display))
            for edit in REFUSALS:
                refused_edit(display, work, norvik, edit)
            alt_a(display, work, norvik)
            if norvik.stop() != 0:
                fail("norvik did not end cleanly")
            start_norvik(norvik, server_env())
            if "Critical" in norvik.log_text() or norvik.process.poll() is not None:
                fail("norvik did not start again:\n" + norvik.log_text()[-3000:])
            scrolled_accounts(display, work, norvik, folder)
            tollivar_details(display, work, norvik, folder, trigger)
            small_grid_selection(display, work, norvik, folder)
        finally:
            end_processes(wm)
            if norvik is not None:
                norvik.stop()
    print("ok")


if __name__ == "__main__":
    main()
