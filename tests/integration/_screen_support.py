"""Reading and driving the programs' windows from outside, as a person at
the screen would: every program started with VELTRANE_UI_TEXT_DUMP writes
what its shown windows hold (captions, controls by id with their place and
text, list rows, tray tooltips) to that file; xdotool clicks and types."""

import contextlib
import os
import re
import shutil
import subprocess
import time
import types

from _pop3_support import BUILD, SOURCE, Norvik, fail, wait_for
from _xvfb_support import (DRIVING_TOOLS, end_processes, on_xvfb, private_env, server_env,
                           start_openbox, wait_still, window_bytes)

_CONTROL = re.compile(
    r"^  id=(-?\d+) at=(-?\d+),(-?\d+),(\d+),(\d+)( disabled)? kind=(\S+) text=(.*)$")
_ROW = re.compile(r"^  id=(-?\d+) row at=(-?\d+),(-?\d+),(\d+),(\d+)( sel)? text=(.*)$")
_WINDOW = re.compile(r"^window at=(-?\d+),(-?\d+),(\d+),(\d+)( active)? title=(.*)$")

# How long an action (a click, a key) is given to show its effect before it
# counts as lost, as a click that lands while a window comes up is, and is
# made again: long enough that a busy machine's slow answer is not taken for
# a lost click, which would then be made twice.
RETRY_AFTER = 20

# Two clicks closer than Qt's double-click time (400 ms) make a double click.
CLICKS_APART = 0.6


class Control:
    def __init__(self, ident, box, enabled, kind, text):
        self.id, self.box, self.enabled, self.kind, self.text = ident, box, enabled, kind, text
        self.rows = []  # (box, selected, text)

    def centre(self):
        x, y, w, h = self.box
        return x + w // 2, y + h // 2


class Shown:
    """One top-level window as the dump shows it."""

    def __init__(self, box, active, title):
        self.box, self.active, self.title = box, active, title
        self.controls = []

    def control(self, ident, kind=None):
        for c in self.controls:
            if c.id == ident and (kind is None or c.kind == kind):
                return c
        return None

    def button(self, text):
        """A control whose text, without mnemonic marks, is text."""
        for c in self.controls:
            if plain(c.text) == text:
                return c
        return None

    def texts(self):
        return [c.text for c in self.controls]

    def rows(self, ident):
        c = self.control(ident)
        return [text for _, _, text in c.rows] if c else []


def parse(text):
    windows = []
    last = None
    for line in text.splitlines():
        m = _WINDOW.match(line)
        if m:
            windows.append(Shown(tuple(map(int, m.group(1, 2, 3, 4))), bool(m.group(5)),
                                 m.group(6)))
            continue
        if not windows:
            continue
        m = _ROW.match(line)
        if m and last is not None and last.id == int(m.group(1)):
            last.rows.append((tuple(map(int, m.group(2, 3, 4, 5))), bool(m.group(6)),
                              m.group(7)))
            continue
        m = _CONTROL.match(line)
        if m:
            last = Control(int(m.group(1)), tuple(map(int, m.group(2, 3, 4, 5))),
                           not m.group(6), m.group(7), m.group(8))
            windows[-1].controls.append(last)
    return windows


class Screen:
    """The X display of env and the dump file of one program."""

    def __init__(self, env, dump):
        self.env = env
        self.dump = dump
        self._first_seen = {}  # title -> (time first shown, its box then)
        self._last_click = 0.0

    def windows(self):
        try:
            with open(self.dump, "rb") as f:
                return parse(f.read().decode("utf-8", "replace"))
        except OSError:
            return []

    def tray_tips(self):
        try:
            with open(self.dump, "rb") as f:
                text = f.read().decode("utf-8", "replace")
        except OSError:
            return []
        return [line[5:] for line in text.splitlines() if line.startswith("tray ")]

    def find(self, title):
        shown = self.windows()
        now = time.time()
        first = {}
        for w in shown:
            first.setdefault(w.title, w)
        for w in first.values():
            if self._first_seen.get(w.title, (0, None))[1] != w.box:
                self._first_seen[w.title] = (now, w.box)
        for gone in set(self._first_seen) - {w.title for w in shown}:
            del self._first_seen[gone]
        for w in shown:
            if w.title == title:
                return w
        return None

    def settle(self, title, seconds=60):
        """Waits until the window titled title has stood where it is for half
        a second: a window just shown may still be placed by the window
        manager, and a click aimed at where the dump first showed a control
        would land elsewhere."""
        end = time.time() + seconds
        while time.time() < end:
            w = self.find(title)
            if w is None or time.time() - self._first_seen[title][0] >= 0.5:
                return
            time.sleep(0.1)

    def wait(self, title, seconds=60, until=None, what=None):
        """The window titled title once it shows (and until(window) holds)."""
        end = time.time() + seconds
        while True:
            w = self.find(title)
            if w is not None and (until is None or until(w)):
                return w
            if time.time() > end:
                fail("no window %r%s; shown: %r" % (
                    title, " with " + what if what else "", [x.title for x in self.windows()]))
            time.sleep(0.1)

    def wait_gone(self, title, seconds=60):
        end = time.time() + seconds
        while self.find(title) is not None:
            if time.time() > end:
                fail("the window %r stays" % title)
            time.sleep(0.1)

    def painted(self, title, before=None, still=0.3):
        """The pictures of the shown windows titled title once they hold
        still (see wait_still): a window is in the dump once it is shown,
        and its paint follows."""
        def grab():
            ids = window_ids(self.env, title, shown=True)
            pictures = tuple(window_bytes(self.env, i) for i in ids)
            return pictures if ids and None not in pictures else None

        return wait_still(grab, before, still=still, what="the picture of %r" % title)

    def xdotool(self, *args):
        subprocess.run(["xdotool"] + [str(a) for a in args], env=self.env, check=True,
                       timeout=30, stdout=subprocess.DEVNULL)

    def pointer(self):
        """Where the mouse pointer is: (x, y)."""
        found = subprocess.run(["xdotool", "getmouselocation", "--shell"], env=self.env,
                               capture_output=True, text=True, timeout=30)
        values = dict(line.split("=", 1) for line in found.stdout.split() if "=" in line)
        return int(values.get("X", -1)), int(values.get("Y", -1))

    def move_to(self, x, y):
        """Moves the mouse pointer to x, y. A pointer already there is left
        alone: xdotool would wait for it to move away, in vain, for fifteen
        seconds."""
        if self.pointer() != (x, y):
            self.xdotool("mousemove", "--sync", x, y)

    def click_at(self, x, y, count=1):
        """Clicks count times at x, y; a click follows the one before it no
        sooner than CLICKS_APART, so that two clicks are never taken for a
        double click."""
        self.move_to(x, y)
        time.sleep(max(0.0, self._last_click + CLICKS_APART - time.time()))
        self.xdotool("click", "--repeat", count, "--delay", 80, 1)
        self._last_click = time.time()

    def activate(self, title):
        """Brings the window titled title to the front and gives it the
        keyboard, as a click on its title bar would, unless it has both."""
        def active():
            w = self.find(title)
            return w is not None and w.active

        if active():
            return
        # Asked again every 5 s for a minute at most: a request made while
        # another window comes or goes can be lost.
        for _ in range(12):
            for window in window_ids(self.env, title):
                for command in (["windowraise", window], ["windowactivate", window],
                                ["windowfocus", window]):
                    subprocess.run(["xdotool"] + command, env=self.env, timeout=30,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if wait_for(active, 5):
                return

    def control(self, title, ident, kind=None, seconds=60):
        found = {}

        def shown(w):
            found["c"] = w.control(ident, kind)
            return found["c"] is not None

        self.wait(title, seconds, shown, "control %d" % ident)
        self.activate(title)
        self.settle(title)
        self.wait(title, seconds, shown, "control %d" % ident)
        return found["c"]

    def click(self, title, ident, kind=None, count=1):
        c = self.control(title, ident, kind)
        if not c.enabled:
            fail("control %d of %r is disabled" % (ident, title))
        self.click_at(*c.centre(), count=count)

    def press(self, title, ident, done, what, tries=3):
        """Clicks a button until done() holds: a click that lands while
        another program's window comes up is lost, as a person would see."""
        for _ in range(tries):
            self.click(title, ident)
            if wait_for(done, RETRY_AFTER):
                return
        fail("pressing %d of %r did not %s" % (ident, title, what))

    def answer(self, title, button, seconds=60, ends_program=False):
        """Clicks the button labelled button (without its mnemonic mark) of
        the window titled title: message boxes, whose buttons have no id.
        A program that ends on the click leaves its last dump behind, so
        whether the box went cannot be seen: it is clicked once."""
        found = {}

        def shown(w):
            found["c"] = w.button(button)
            return found["c"] is not None

        # A click that lands while the box is still being placed is lost, as
        # a person would see; they click again, and so does this.
        for _ in range(3):
            self.wait(title, seconds, shown, "button %r" % button)
            self.activate(title)
            self.click_at(*found["c"].centre())
            if ends_program or wait_for(lambda: self.find(title) is None, RETRY_AFTER):
                return
        fail("answering %r with %r did not close it" % (title, button))

    def menu(self, title, *letters):
        """A menu command by its mnemonics, with Alt on the first letter:
        menu("Admin", "f", "x") is File > Exit."""
        self.activate(title)
        self.keys("alt+" + letters[0])
        # The menu is a window without a caption; its letters work once it shows.
        if not wait_for(lambda: any(not w.title for w in self.windows()), 60):
            fail("Alt+%s opened no menu on %r" % (letters[0], title))
        for letter in letters[1:]:
            self.keys(letter)

    def keys(self, *keys):
        self.xdotool("key", "--delay", 60, *keys)

    def type_text(self, text):
        self.xdotool("type", "--delay", 25, text)

    def fill(self, title, ident, text):
        """Clicks into an edit, replaces what it holds with text, and waits
        until the window shows it (password edits cannot be read back)."""
        c = self.control(title, ident)
        self.click_at(*c.centre())
        self.keys("ctrl+a", "BackSpace")
        if text:
            self.type_text(text)
        if c.text != "(password)":
            self.wait(title, 60, lambda w: w.control(ident) is not None and
                      w.control(ident).text == text, "%r in control %d" % (text, ident))

    def check(self, title, ident, on=True):
        """Sets a check box by clicking it when it is not as wanted; a click
        lost while the window is still coming up is made again."""
        c = self.control(title, ident)
        mark = " [x]" if on else " [ ]"

        def marked():
            w = self.find(title)
            return w is not None and w.control(ident) is not None and \
                w.control(ident).text.endswith(mark)

        if c.text.endswith(mark):
            return
        for _ in range(3):
            self.click(title, ident)
            if wait_for(marked, RETRY_AFTER):
                return
        fail("control %d of %r is not%s" % (ident, title, mark))

    def row(self, title, ident, text, seconds=60):
        """The row of list ident whose text is text: (box, selected)."""
        found = {}

        def listed(w):
            c = w.control(ident)
            for box, selected, row in (c.rows if c else []):
                if row == text:
                    found["r"] = (box, selected)
                    return True
            return False

        self.wait(title, seconds, listed, "row %r in %d" % (text, ident))
        return found["r"]

    def click_row(self, title, ident, text, count=1):
        (x, y, w, h), _ = self.row(title, ident, text)
        self.activate(title)
        self.click_at(x + min(w // 2, 40), y + h // 2, count=count)


def choose(screen, title, ident, text):
    """Picks the entry text of a drop-down list with the keyboard, as a
    person tabbing through the page would: the list takes the focus from a
    click (its pop-up closed again), then the entry's first letter, again
    until the entry shows."""
    c = screen.control(title, ident)
    screen.click_at(*c.centre())
    # The pop-up list is a window without a caption.
    if not wait_for(lambda: any(not w.title for w in screen.windows()), 60):
        fail("the drop-down list %d of %r did not open" % (ident, title))
    screen.keys("Escape")
    if not wait_for(lambda: all(w.title for w in screen.windows()), 60):
        fail("the drop-down list %d of %r stays open" % (ident, title))
    for _ in range(4):
        shown = screen.find(title).control(ident).text
        if shown == text:
            return
        screen.keys(text[0].lower())
        wait_for(lambda: screen.find(title).control(ident).text != shown, RETRY_AFTER)
    screen.wait(title, 60, lambda w: w.control(ident).text == text, "%r chosen" % text)


def window_ids(env, name, shown=False):
    """X window ids whose name is exactly name (with shown, only those that
    are mapped)."""
    found = subprocess.run(["xdotool", "search"] + (["--onlyvisible"] if shown else []) +
                           ["--name", "^%s$" % re.escape(name)], env=env,
                           capture_output=True, text=True, timeout=30)
    return found.stdout.split()


def wait_framed(env, title, seconds=60):
    """The id of the shown X window titled title once the window manager has
    put its frame round it: where it leaves the window, it stays."""
    found = []

    def framed():
        found[:] = window_ids(env, title, shown=True)
        return found and "_NET_FRAME_EXTENTS(CARDINAL) =" in subprocess.run(
            ["xprop", "-id", found[-1], "_NET_FRAME_EXTENTS"], env=env, capture_output=True,
            text=True, timeout=60).stdout

    if not wait_for(framed, seconds):
        fail("the window manager framed no window %r" % title)
    return found[-1]


def reap_orphans():
    """Makes this process the reaper of the programs its children start and
    leave behind (Setup starts Guide, Guide starts Admin), so their exit
    status can be read."""
    import ctypes
    libc = ctypes.CDLL(None, use_errno=True)
    PR_SET_CHILD_SUBREAPER = 36
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        fail("prctl(PR_SET_CHILD_SUBREAPER) failed")


def pid_of(program_path):
    """The pid of the running process whose executable is program_path."""
    target = os.path.realpath(program_path)
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if os.readlink("/proc/%s/exe" % entry) == target:
                    return int(entry)
            except OSError:
                pass
    return None


def wait_exit(pid, seconds, what):
    """The exit status of an adopted (or own) child: its code, or 128 plus
    the signal."""
    end = time.time() + seconds
    while time.time() < end:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done == pid:
            return os.waitstatus_to_exitcode(status) if os.WIFEXITED(status) else \
                128 + os.WTERMSIG(status)
        time.sleep(0.1)
    fail("%s did not end" % what)


def plain(text):
    """A caption without its mnemonic marks."""
    return text.replace("&&", "\0").replace("&", "").replace("\0", "&")


# Admin: its frame, its page tree and its list pages.

ADMIN = "Veltrane Administrator"


def start_admin(display, work, base, build):
    """openbox and Admin on base, on the X server display, with home,
    registry store and text dump in folders of work: (env, openbox, admin's
    process, admin's Screen)."""
    env = private_env(display, work)
    wm = start_openbox(env)
    process = subprocess.Popen([os.path.join(build, "admin"), base], env=env, cwd=work,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    return env, wm, process, Screen(env, os.path.join(work, "screen", "admin.txt"))


@contextlib.contextmanager
def _admin_shown(display, work, folder, base, **more):
    """Admin on base, its frame shown, as a namespace of display, work,
    folder (for pictures), base, env, wm, process and admin (its Screen) and
    more; openbox and Admin end with the block."""
    wm = process = None
    try:
        env, wm, process, admin = start_admin(display, work, base, BUILD)
        admin_frame(admin)
        yield types.SimpleNamespace(display=display, work=work, folder=folder, base=base,
                                    env=env, wm=wm, process=process, admin=admin, **more)
    finally:
        end_processes(process, wm)


@contextlib.contextmanager
def admin_on_sample(prepare=None, tools=DRIVING_TOOLS):
    """Admin on its own Xvfb, on a copy of the sample base that
    prepare(base) may change first; what it returns is the namespace's
    prepared (see _admin_shown)."""
    with on_xvfb(tools) as (display, work, folder):
        base = os.path.join(work, "base")
        shutil.copytree(os.path.join(SOURCE, "sample", "base"), base)
        prepared = prepare(base) if prepare is not None else None
        with _admin_shown(display, work, folder, base, prepared=prepared) as shown:
            yield shown


@contextlib.contextmanager
def admin_beside_norvik(prepare=None):
    """Admin on its own Xvfb beside a running norvik on a copy of the sample
    base, whose files prepare(norvik) may change first; the namespace of
    _admin_shown also holds the norvik, which stops with the block."""
    with on_xvfb() as (display, work, folder):
        norvik = Norvik(work)
        try:
            if prepare is not None:
                prepare(norvik)
            norvik.start(env=server_env())
            with _admin_shown(display, work, folder, norvik.base, norvik=norvik) as shown:
                yield shown
        finally:
            norvik.stop()


def admin_title(admin):
    """The caption of Admin's frame, which names the page shown."""
    for w in admin.windows():
        if w.title.startswith(ADMIN) or w.title == "Admin" or w.title.endswith(" - Admin"):
            if w.control(100) is not None:
                return w.title
    return None


def admin_frame(admin, seconds=60):
    found = {}

    def shown():
        found["t"] = admin_title(admin)
        return found["t"] is not None

    if not wait_for(shown, seconds):
        fail("no Admin frame with its page tree; shown: %r" % [w.title for w in admin.windows()])
    return found["t"]


def tree_rows(admin):
    """The page tree's rows; none while the frame is between two titles."""
    w = admin.find(admin_frame(admin))
    tree = w.control(100) if w is not None else None
    return tree.rows if tree is not None else []


def row_below(rows, previous, name):
    """The box of the first row called name after the row called previous."""
    texts = [text for _, _, text in rows]
    start = texts.index(previous) + 1 if previous in texts else 0
    if name not in texts[start:]:
        return None
    return rows[start + texts[start:].index(name)][0]


def open_tree(admin, path):
    """Opens the page of the navigator path, as a person clicking through
    the tree: each group is selected and opened with the Right key."""
    previous = None
    for depth, name in enumerate(path):
        box = row_below(tree_rows(admin), previous, name)
        if box is None:
            fail("no %r below %r in Admin's tree: %r" % (
                name, previous, [text for _, _, text in tree_rows(admin)]))
        x, y, w, h = box
        admin.activate(admin_frame(admin))
        admin.click_at(x + 20, y + h // 2)
        if depth < len(path) - 1:
            following = path[depth + 1]
            for _ in range(3):
                admin.keys("Right")
                if wait_for(lambda: row_below(tree_rows(admin), name, following), RETRY_AFTER):
                    break
                admin.click_at(x + 20, y + h // 2)
        previous = name


def show_page(admin, path, caption, control):
    """Opens a page; returns the frame's caption ("Veltrane Administrator -
    " and the page's caption) once the page shows control."""
    open_tree(admin, path)
    title = ADMIN + " - " + caption
    admin.wait(title, 20, lambda w: w.control(control) is not None, "control %d" % control)
    return title


def file_menu_open(admin, frame):
    """Whether a menu (a window without a caption) hangs below the frame's
    left end, where File's menu opens."""
    box = admin.find(frame).box
    return any(not w.title and abs(w.box[0] - box[0]) < 80 and w.box[1] > box[1]
               for w in admin.windows() if w.box[2] > 40)


def wait_menu_gone(admin):
    if not wait_for(lambda: all(w.title for w in admin.windows() if w.box[2] > 40), 60):
        fail("a menu stays open")


def leave_menu(admin):
    """Escape closes the open menu, and a second Escape, once the menu has
    gone, leaves the menu bar: a key that comes while the menu still holds
    the keyboard goes with it."""
    admin.keys("Escape")
    wait_menu_gone(admin)
    admin.keys("Escape")


def open_file_menu(admin, frame, what):
    admin.keys("alt+f")
    if not wait_for(lambda: file_menu_open(admin, frame), 60):
        fail("Alt+F opened no menu %s" % what)


def type_into(admin, frame, ident, text):
    """Clicks into a field, replaces its text by typing, and waits until the
    window shows it; the caret stays in the field."""
    admin.click(frame, ident)
    admin.keys("ctrl+a", "BackSpace")
    admin.type_text(text)
    admin.wait(frame, 10, lambda w: w.control(ident).text == text, "%r in %d" % (text, ident))


def browse_first_responder(admin, responder="Edit AutoResponder", select="Select File"):
    """Auto Response: the first responder's Details, then its Browse, until
    Select File shows its list; returns the frame's caption."""
    frame = show_page(admin, ["Select by page", "Auto Response"], "Auto Responders", 1269)
    x, y, _, _ = admin.control(frame, 1269).box
    admin.click_at(x + 60, y + 30)
    admin.press(frame, 1129, lambda: admin.find(responder) is not None, "open the responder")
    admin.wait(responder, 20, lambda w: w.active and w.control(1088) is not None,
               "its Browse button, active")
    admin.press(responder, 1088, lambda: admin.find(select) is not None, "open Select File")
    admin.wait(select, 20, lambda w: w.control(1432) is not None, "its list")
    return frame


def details_of_last_row(admin, grid):
    """Selects the last row of a list page's grid (a click into its first
    row, then Down until the end) and presses "&Details"."""
    x, y, w, h = admin.control(admin_frame(admin), grid).box
    admin.click_at(x + 60, y + 30)
    admin.keys(*["Down"] * 12)
    admin.click(admin_frame(admin), 1129)
