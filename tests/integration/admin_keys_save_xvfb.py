"""Admin on a real X server (Xvfb, openbox) beside a running norvik on a copy
of the sample base, driven with xdotool as a person would:

1. a number typed into "Retry undelivered mail every" and, with the caret
   still in the field, File opened with the mouse and "s" pressed: the value
   reaches CONNECT.DAT and norvik logs it; the same for "Smart relay host"
   saved with the toolbar's button;
2. on Logging and on Auditing > Configuration, Alt+F opens File every time
   (four times each), and "type, Tab, Alt+F, s" saves each time; on every
   page the navigator shows, Alt+F opens File;
3. the controls of the services the system lacks (Upgrade Check, Pendrake,
   Persistent Logins) show "This server does not act on this setting" under
   the mouse;
4. an audit event switched and saved: the message names the control's
   caption and its page;
5. on POP Server Settings, a number typed into "Maximum password attempts"
   and, the caret still in the field, Alt+F, s: VELTRANE.DAT holds it, norvik
   logs it and a POP3 session ends after that many wrong passwords; the same
   after Alt+F, Escape and a click on File, then s;
6. on Aliasing, a target cell opened with a double click and "bob" typed:
   Alt+F opens File, Escape closes it and the cell still holds "bob"; Alt+F,
   s saves the alias with that target and norvik takes it.
Pictures (the message box, a tooltip, File open over the typed field and
over the open cell) go to $VELTRANE_PNG_DIR when set, else to a temporary
folder that goes."""

import os
import re
import socket
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import fail, find_entry, wait_for  # noqa: E402
from _screen_support import (admin_beside_norvik, admin_frame, file_menu_open,  # noqa: E402
                             leave_menu, open_file_menu, show_page, tree_rows, type_into,
                             wait_menu_gone, window_ids)
from _xvfb_support import screenshot, still_screen, window_picture  # noqa: E402

HINT = "This server does not act on this setting"
POP_PAGE = ["Select by page", "Services", "Service Specific Configurations", "POP Server"]
ATTEMPTS = 1241
ALIAS_GRID = 1058
SAVE_BOX = "Save & Apply"


def config_value(norvik, name, key):
    """The value of the key's last line, the one the readers take."""
    with open(find_entry(norvik.config, name), "rb") as f:
        found = re.findall(r"(?mi)^%s=([^\r\n]*)" % re.escape(key), f.read().decode("latin-1"))
    return found[-1] if found else None


def wait_value(norvik, name, key, value):
    if not wait_for(lambda: config_value(norvik, name, key) == value, 60):
        fail("%s holds %s=%r, not %r" % (name, key, config_value(norvik, name, key), value))


def save_from_menu_with_mouse(admin, norvik):
    """SMTP Outbound Configuration: the typed number is saved by File > "s"
    with File opened by a click, the caret still in the field."""
    frame = show_page(admin, ["Select by page", "Services", "Service Specific Configurations",
                              "SMTP Server", "SMTP Outbound Configuration"],
                      "SMTP Outbound Settings", 1234)
    type_into(admin, frame, 1234, "17")
    before = len(norvik.log_text())
    x, y, _, _ = admin.find(frame).box
    admin.click_at(x + 18, y + 10)  # "File" on the menu bar
    if not wait_for(lambda: file_menu_open(admin, frame), 60):
        fail("a click on File opened no menu")
    admin.keys("s")
    wait_value(norvik, "CONNECT.DAT", "SMTPRequeueInterval", "17")
    norvik.wait_log("Failed delivery retry interval set to 17 minutes", before)
    return frame


def save_from_toolbar(admin, norvik, frame):
    """The same page: a typed relay host saved by the toolbar's button."""
    type_into(admin, frame, 1233, "relay.veltrane.test")
    before = len(norvik.log_text())
    found = {}

    def enabled_button(w):
        for c in w.controls:
            if c.kind == "QToolButton" and c.text == "Apply Changes" and c.enabled:
                found["c"] = c
                return True
        return False

    admin.wait(frame, 60, enabled_button, "an enabled toolbar button \"Apply Changes\"")
    admin.click_at(*found["c"].centre())
    wait_value(norvik, "CONNECT.DAT", "SMTPRelayHost", "relay.veltrane.test")
    norvik.wait_log("SMTP relay host set to relay.veltrane.test", before)


def alt_f_every_time(admin, norvik, path, caption, field, other, key, values):
    """On a page with a label that took Alt+F before: the caret in the field
    "other", Alt+F opens File four times running; then "type, Tab, Alt+F, s"
    saves each value of values into VELTRANE.DAT's key."""
    frame = show_page(admin, path, caption, field)
    admin.click(frame, other)
    for turn in range(4):
        admin.keys("alt+f")
        if not wait_for(lambda: file_menu_open(admin, frame), 60):
            fail("Alt+F opened no menu on %s, turn %d" % (caption, turn + 1))
        admin.keys("Escape")
        wait_menu_gone(admin)
    for value in values:
        type_into(admin, frame, field, value)
        admin.keys("Tab")
        admin.keys("alt+f")
        if not wait_for(lambda: file_menu_open(admin, frame), 60):
            fail("Alt+F opened no menu on %s after Tab" % caption)
        admin.keys("s")
        wait_value(norvik, "VELTRANE.DAT", key, value)
        wait_menu_gone(admin)
        shown = admin.find(frame).control(field).text
        if shown != value:
            fail("the field %d of %s shows %r" % (field, caption, shown))


def alt_f_on_every_page(admin):
    """"Select by function (A-Z)" > "All" leads to every page: walked with
    Down from its first entry, each page it shows gets Alt+F, which opens
    File; Escape closes it and leaves the menu bar."""
    def selected():
        return [text for _, chosen, text in tree_rows(admin) if chosen]

    # From the row selected last (in view), by keys: the last root, the one
    # above it, its first child "All" and the first entry of that.
    frame = admin_frame(admin)
    admin.activate(frame)
    box = [box for box, chosen, _ in tree_rows(admin) if chosen][0]
    admin.click_at(box[0] + 20, box[1] + box[3] // 2)
    admin.keys("End", "Up", "Right", "Down", "Right", "Down")
    if not wait_for(lambda: selected() == ["Address - Binding IP"], 60):
        fail("the walk starts at %r" % selected())
    pages = set()

    while True:
        current = selected()
        if current == ["Grouped"]:
            break
        frame = admin_frame(admin)
        if frame not in pages:
            pages.add(frame)
            admin.keys("alt+f")
            if not wait_for(lambda: file_menu_open(admin, frame), 60):
                fail("Alt+F opened no menu on %r" % frame)
            leave_menu(admin)
        admin.keys("Down")
        if not wait_for(lambda: selected() not in ([], current), 60):
            fail("Down did not move on from %r" % current)
    # The entries lead to 72 frame titles (a few pages share one).
    if len(pages) < 72:
        fail("the walk showed only %d pages: %r" % (len(pages), sorted(pages)))


def hint_shown(admin, frame, ident, picture=None):
    """The mouse rests on a control: its tooltip holds the hint."""
    admin.activate(frame)
    x, y = admin.control(frame, ident).centre()
    admin.move_to(x - 3, y)
    admin.move_to(x, y)

    def tip():
        return any(HINT in c.text for w in admin.windows() for c in w.controls
                   if c.kind == "QTipLabel")

    if not wait_for(tip, 60):
        fail("no tooltip %r on control %d of %r" % (HINT, ident, frame))
    if picture:
        still_screen(admin.env)
        screenshot(admin.env, picture)
    admin.move_to(5, 5)
    if not wait_for(lambda: not tip(), 60):
        fail("the tooltip on control %d of %r stays" % (ident, frame))


def hints(admin, folder):
    frame = show_page(admin, ["Select by page", "Remote Services", "Upgrade Check"],
                      "Remote Upgrade Scan", 1173)
    hint_shown(admin, frame, 1173, os.path.join(folder, "admin_hint_upgrade_check.png"))
    frame = show_page(admin, ["Select by page", "Scheduling", "Pendrake"], "Pendrake", 1262)
    hint_shown(admin, frame, 1262)
    hint_shown(admin, frame, 1264)
    frame = show_page(admin, ["Select by page", "Services", "Persistent Logins"],
                      "Persistent Logins", 1285)
    hint_shown(admin, frame, 1059)


def restart_message(admin, norvik, folder):
    """An audit event switched and saved: the message names "Audit Events" on
    its page."""
    frame = show_page(admin, ["Select by page", "Auditing", "Events"], "Auditing Events", 1144)
    x, y, _, _ = admin.control(frame, 1144).box
    # The toggle column of the first event (the event column is 350 pixels).
    admin.click_at(x + 360, y + 30)
    before = len(norvik.log_text())
    admin.menu(frame, "f", "s")
    box = admin.wait(SAVE_BOX, 60, lambda w: any("starts again" in t for t in w.texts()),
                     "the restart message")
    text = " ".join(t for t in box.texts() if "starts again" in t)
    if '"Audit Events" on the page Auditing > Events' not in text or "AuditEvent." in text:
        fail("the restart message reads %r" % text)
    # Its own window is dumped.
    admin.painted(SAVE_BOX)
    for window in window_ids(admin.env, SAVE_BOX):
        window_picture(admin.env, window, os.path.join(folder, "admin_restart_message_box.png"))
    admin.answer(SAVE_BOX, "OK")
    admin.wait_gone(SAVE_BOX)
    norvik.wait_log("Configuration update request detected", before)


_sources = iter(range(10, 250))


def wrong_passwords_taken(port, most):
    """How many wrong passwords a POP3 session takes before norvik ends it.
    Each count comes from a loopback address of its own, so that the holds
    earlier failures put on an address never carry into it; a reply may come
    only after the longest hold, and a reply that does not come in time counts
    as the session ended."""
    source = "127.0.0.%d" % next(_sources)
    with socket.create_connection(("127.0.0.1", port), timeout=120,
                                  source_address=(source, 0)) as s:
        f = s.makefile("rb")
        f.readline()
        for taken in range(most):
            try:
                s.sendall(b"USER alice\r\n")
                f.readline()
                s.sendall(b"PASS wrong\r\n")
                if not f.readline():
                    return taken
            except OSError:
                return taken
        return most


def typed_number_saved_by_alt_f(admin, norvik, folder):
    """The typed number is saved by Alt+F, s with the caret in the field,
    and again after Escape closed File and a click opened it."""
    frame = show_page(admin, POP_PAGE, "POP Server Settings", ATTEMPTS)
    # Small counts, both other than the sample's 5: the wrong passwords a
    # count takes are each held longer than the one before.
    for value, by_escape in (("2", False), ("3", True)):
        type_into(admin, frame, ATTEMPTS, value)
        before = len(norvik.log_text())
        open_file_menu(admin, frame, "over the typed field")
        if by_escape:
            # Escape closes File and leaves the menu bar; a click on File
            # opens it again.
            admin.keys("Escape")
            wait_menu_gone(admin)
            x, y, _, _ = admin.find(frame).box
            admin.click_at(x + 18, y + 10)
            if not wait_for(lambda: file_menu_open(admin, frame), 60):
                fail("a click on File opened no menu after Escape")
        else:
            still_screen(admin.env)
            screenshot(admin.env, os.path.join(folder, "admin_alt_f_over_field.png"))
        admin.keys("s")
        wait_value(norvik, "VELTRANE.DAT", "MaxPOPPasswordAttempts", value)
        norvik.wait_log("Maximum POP client password attempts set to " + value, before)
        wait_menu_gone(admin)
        shown = admin.find(frame).control(ATTEMPTS).text
        if shown != value:
            fail("the field shows %r after the save" % shown)
        taken = wrong_passwords_taken(norvik.pop_port, 10)
        if taken != int(value):
            fail("norvik took %d wrong passwords, not %s" % (taken, value))


def cell_keeps_text_under_alt_f(admin, norvik, folder):
    """Alt+F over an open cell opens File; the cell keeps its text, and
    Alt+F, s saves it."""
    frame = show_page(admin, ["Select by page", "Aliasing"], "Aliasing", ALIAS_GRID)
    # The first row's "User Account" cell: right of the 160 pixels of the
    # alias column, below the header row.
    x, y, _, _ = admin.control(frame, ALIAS_GRID).box
    admin.activate(frame)
    # A click moves the keyboard into the grid and onto the cell; a double
    # click then opens the cell's editor.
    admin.click_at(x + 230, y + 30)
    admin.click_at(x + 230, y + 30, count=2)

    def editing(window, text):
        return any(c.kind == "QLineEdit" and c.text == text for c in window.controls)

    admin.wait(frame, 60, lambda win: editing(win, "alice"), "the cell's editor")
    admin.keys("ctrl+a", "BackSpace")
    admin.type_text("bob")
    admin.wait(frame, 60, lambda win: editing(win, "bob"), "bob in the cell's editor")
    open_file_menu(admin, frame, "over the open cell")
    still_screen(admin.env)
    screenshot(admin.env, os.path.join(folder, "admin_alt_f_over_cell.png"))
    leave_menu(admin)
    admin.wait(frame, 60, lambda win: editing(win, "bob"), "bob still in the cell's editor")
    before = len(norvik.log_text())
    open_file_menu(admin, frame, "over the open cell, again")
    admin.keys("s")
    wait_value(norvik, "ALIAS.DAT", "AliasAccount", "postmaster,bob")
    norvik.wait_log("Configuration update request detected", before)


def main():
    with admin_beside_norvik() as shown:
        admin, norvik, folder = shown.admin, shown.norvik, shown.folder
        typed_number_saved_by_alt_f(admin, norvik, folder)
        cell_keeps_text_under_alt_f(admin, norvik, folder)
        frame = save_from_menu_with_mouse(admin, norvik)
        save_from_toolbar(admin, norvik, frame)
        alt_f_every_time(admin, norvik, ["Select by page", "Logging"], "Logging", 1446, 1033,
                         "OfflineLogSize", ("60", "70"))
        alt_f_every_time(admin, norvik, ["Select by page", "Auditing", "Configuration"],
                         "Audit Settings", 1218, 1218, "SendAuditTo",
                         ("audit@veltrane.test", "auditor@veltrane.test"))
        hints(admin, folder)
        restart_message(admin, norvik, folder)
        alt_f_on_every_page(admin)
        admin.menu(admin_frame(admin), "f", "x")
        if not wait_for(lambda: shown.process.poll() is not None, 60):
            fail("Admin did not end; shown: %r" % [w.title for w in admin.windows()])
        if shown.process.returncode != 0:
            fail("Admin ended with %d" % shown.process.returncode)
        if norvik.process.poll() is not None:
            fail("norvik ended")
    print("ok")


if __name__ == "__main__":
    main()
