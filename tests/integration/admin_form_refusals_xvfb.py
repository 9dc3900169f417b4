"""Values the server could not start or run on, typed into the console's form
pages on a real X server (Xvfb, openbox) with xdotool as a person would, on
a copy of the sample base:

1. each field typed and left with Tab: the postmaster "999999999999", the
   primary domain emptied, SMTP on the POP port, the Kavrin bind address
   emptied while its box is ticked, "ns.example" as DNS server 1, the
   ManagerCC address "nobody-here" and the relay host "10.0.0.300:2525":
   a box with the reason, and the field shows its last value again;
2. letters in "Safe file expiry age" and a click on the Logging page's entry:
   the page keeps the operator and the tree highlights its entry again;
3. nothing is left to save, and the files are as they were;
4. at QT_SCALE_FACTOR=2 on the 1280 x 1024 screen the AutoCC List's buttons
   lie in the part of the sheet the frame shows.
Pictures of the boxes and of the AutoCC page at scale 2 go to
$VELTRANE_PNG_DIR when set, else to a temporary folder that goes."""

import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import BUILD, SOURCE, fail, wait_for  # noqa: E402
from _screen_support import (ADMIN, RETRY_AFTER, Screen, admin_frame,  # noqa: E402
                             admin_on_sample, row_below, show_page, tree_rows)
from _xvfb_support import (end_processes, private_env, screenshot,  # noqa: E402
                           start_openbox, still_screen, wait_still)
from admin_typed_refusals_xvfb import picture_of, window_with  # noqa: E402

SCALE = 2
SERVICE_PAGES = ["Select by page", "Services", "Service Specific Configurations"]
SMTP_SERVER = SERVICE_PAGES + ["SMTP Server"]

# The tree's path, the page's caption, the field, what is typed, words of
# the refusal and the picture's name.
REFUSALS = [
    (["Select by page", "General", "Postmaster"], "Postmaster", 1171, "999999999999",
     "\"999999999999\" has no \"@\"", "postmaster"),
    (["Select by page", "Domains", "General"], "Domains", 1012, "",
     "The primary domain cannot be empty", "primary_domain"),
    (["Select by page", "TCP Ports/Connections", "TCP Ports"], "TCP Ports", 1065, "1110",
     "is the POP server port already", "smtp_port"),
    (["Select by page", "TCP Ports/Connections", "Address Binding"], "TCP Binding", 1012, "",
     "cannot be emptied while the box is ticked", "kavrin_binding"),
    (["Select by page", "TCP Ports/Connections", "DNS Services", "DNS Servers"], "DNS Servers", 1061, "ns.example",
     "\"ns.example\", is not an IP address", "dns_server"),
    (["Select by page", "AutoCC", "ManagerCC"], "ManagerCC", 1282, "nobody-here",
     "\"nobody-here\" has no \"@\"", "manager_cc"),
    (SMTP_SERVER + ["SMTP Outbound Configuration"], "SMTP Outbound Settings", 1233,
     "10.0.0.300:2525", "is no IP address", "relay_host"),
]


def config_files(base):
    folder = os.path.join(base, "config")
    files = {}
    for name in os.listdir(folder):
        with open(os.path.join(folder, name), "rb") as f:
            files[name] = f.read()
    return files


def child_row(rows, parent, name):
    """The box of the row called name among the rows below the row parent
    (at a deeper indentation, before the next row at parent's depth)."""
    at = None
    for box, _, text in rows:
        if at is None:
            if text == parent:
                at = box[0]
            continue
        if box[0] <= at:
            return None
        if text == name:
            return box
    return None


def open_page(admin, path, caption, ident):
    """Opens a page by its path from the tree's first group, each group
    clicked and opened with Right, each name taken only below its group
    (two groups hold a "General"); returns the frame's caption once the page
    shows control ident."""
    parent = path[0]
    box = row_below(tree_rows(admin), None, parent)
    for name in path[1:]:
        x, y, _, h = box
        admin.activate(admin_frame(admin))
        admin.click_at(x + 20, y + h // 2)
        found = {}

        def shown():
            found["box"] = child_row(tree_rows(admin), parent, name)
            return found["box"] is not None
        for _ in range(3):
            if not shown():
                admin.keys("Right")
            if wait_for(shown, RETRY_AFTER):
                break
        else:
            fail("no %r below %r in Admin's tree" % (name, parent))
        parent, box = name, found["box"]
    x, y, _, h = box
    admin.click_at(x + 20, y + h // 2)
    title = ADMIN + " - " + caption
    admin.wait(title, 60, lambda w: w.control(ident) is not None, "control %d" % ident)
    return title


def refused(admin, path, caption, ident, typed, words, picture):
    """Step 1 for one field."""
    frame = open_page(admin, path, caption, ident)
    before = admin.find(frame).control(ident).text
    admin.fill(frame, ident, typed)
    admin.keys("Tab")
    if not wait_for(lambda: window_with(admin, words) is not None, 60):
        fail("no box with %r; shown: %r" % (words, [w.title for w in admin.windows()]))
    box = window_with(admin, words)
    picture_of(admin, box.title, picture)
    admin.answer(box.title, "OK")
    admin.wait(frame, 60, lambda w: w.control(ident).text == before,
               "%r back in %d" % (before, ident))
    # The group closed again keeps the tree short enough to show whole.
    admin.click_row(frame, 100, path[1])
    admin.keys("Left")
    if not wait_for(lambda: not group_open(admin, path[1], path[2]), 60):
        fail("the group %r stays open" % path[1])
    # The tree may scroll as it gets shorter: the next click aims at rows
    # once they hold still.
    wait_still(lambda: tuple(tree_rows(admin)) or None, what="the page tree")


def group_open(admin, group, child):
    """Whether the row after the top-level row group is its child."""
    texts = [text for _, _, text in tree_rows(admin)]
    at = texts.index(group) if group in texts else len(texts)
    return at + 1 < len(texts) and texts[at + 1] == child


def selected_row(admin):
    for _, selected, text in tree_rows(admin):
        if selected:
            return text
    return None


def page_change_refused(admin):
    """Step 2."""
    path = SERVICE_PAGES + ["POP Collection Services"]
    frame = open_page(admin, path, "POP Download Safety", 1168)
    admin.fill(frame, 1168, "abc")
    admin.click_row(frame, 100, "Logging")
    words = "Please enter an integer between 1 and 365."
    if not wait_for(lambda: window_with(admin, words) is not None, 60):
        fail("no box with %r" % words)
    admin.answer(window_with(admin, words).title, "OK")
    if not wait_for(lambda: selected_row(admin) == "POP Collection Services", RETRY_AFTER):
        fail("the tree highlights %r, the page shown is the safety net" % selected_row(admin))
    if admin_frame(admin) != frame:
        fail("the frame names %r" % admin_frame(admin))
    admin.fill(frame, 1168, "14")


class ScaledScreen(Screen):
    """The screen of a program at a scale factor: the dump gives the
    layer's pixels, xdotool clicks the screen's."""

    def click_at(self, x, y, count=1):
        Screen.click_at(self, SCALE * x, SCALE * y, count)


def buttons_in_view_at_scale_two(display, work, folder):
    """Step 4."""
    base = os.path.join(work, "scaled_base")
    shutil.copytree(os.path.join(SOURCE, "sample", "base"), base)
    home = os.path.join(work, "scaled")
    os.makedirs(home)
    env = private_env(display, home)
    env["QT_SCALE_FACTOR"] = str(SCALE)
    wm = start_openbox(env)
    process = subprocess.Popen([os.path.join(BUILD, "admin"), base], env=env, cwd=home,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        admin = ScaledScreen(env, os.path.join(home, "screen", "admin.txt"))
        admin_frame(admin)
        frame = show_page(admin, ["Select by page", "AutoCC", "AutoCC List"], "AutoCC", 1271)
        admin.settle(frame)
        shown = admin.find(frame)
        still_screen(env)
        screenshot(env, os.path.join(folder, "admin_autocc_scale_two.png"))
        tree = shown.control(100)
        wx, wy, ww, wh = shown.box
        tx, ty, tw, th = tree.box
        # The sheet's view: right of the tree, above the tree's bottom, less
        # the view's scroll bars.
        bar = 16
        for ident in (1129, 1059, 1060):
            x, y, w, h = shown.control(ident).box
            if x < tx + tw or x + w > wx + ww - bar or y + h > ty + th - bar:
                fail("at scale 2 button %d at %r lies outside the view right of the tree "
                     "%r in the window %r" % (ident, (x, y, w, h), tree.box, shown.box))
    finally:
        end_processes(process, wm)


def main():
    with admin_on_sample() as shown:
        admin, folder, base = shown.admin, shown.folder, shown.base
        before = config_files(base)
        for path, caption, ident, typed, words, picture in REFUSALS:
            refused(admin, path, caption, ident, typed, words,
                    os.path.join(folder, "admin_refused_%s.png" % picture))
        page_change_refused(admin)
        frame = admin_frame(admin)

        def nothing_to_save():
            shown_frame = admin.find(frame)
            return shown_frame is not None and not any(
                c.kind == "QToolButton" and c.text == "Apply Changes" and c.enabled
                for c in shown_frame.controls)
        # The toolbar follows the fields at its next update.
        if not wait_for(nothing_to_save, 60):
            fail("a refused value left something to save")
        if config_files(base) != before:
            fail("a refused value reached the files")
        buttons_in_view_at_scale_two(shown.display, shown.work, folder)
    print("ok")


if __name__ == "__main__":
    main()
