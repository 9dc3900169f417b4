"""The console's record pages on a real X server (Xvfb): their offscreen cases
run against a real display too, and pictures of page 27, its Add dialog and its
Details are left in the build folder (record_png/record_page_27*.png).

Then Admin itself runs under openbox on a base whose POP collectors deliver
in modes 1, 2 and 3; xdotool opens each collector's Details through the
page's button: the dialog shows the stored mode's radio, and OK without a
change leaves the console unmodified (it exits without asking) and
CONNECT.DAT as it was (record_png/collector_details.png). In "Add Alias
Item" Alt+U moves to the user account field, typing nothing."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import BUILD, fail, wait_for  # noqa: E402
from _screen_support import admin_frame, admin_on_sample, show_page  # noqa: E402
from _xvfb_support import run_gtest_on_display, screenshot  # noqa: E402

PAGE_TESTS = os.path.join(BUILD, "test_veltrane_admin_pages")
COLLECTOR = "Edit POP Collector"
# The delivery radios by mode: headers, mailbox, forward, redirect.
MODE_RADIOS = (1198, 1199, 1184, 1185)


def collector_line(server, mode):
    return ("POPCollector=%s,login,Enabled,,Yes,Yes,500,Yes,Yes,Yes,Yes,100,%s,box,"
            "fwd@far.test,redirect.far.test,from@far.test,to@far.test,Leave,\r\n" % (server, mode))


def add_alias_by_access_keys(admin):
    """In "Add Alias Item", Alt+U moves from the alias name to "User account"
    and types nothing; the dialog is then cancelled."""
    frame = show_page(admin, ["Select by page", "Aliasing"], "Aliasing", 1058)
    admin.click(frame, 1059)  # "&Add"
    title = "Add Alias Item"
    admin.click(title, 1002)
    admin.type_text("sales")
    admin.keys("alt+u")
    admin.type_text("bob")
    admin.wait(title, 60, lambda w: w.control(1003).text == "bob" and w.control(1002).text == "sales",
               "the name in 1002 and the account in 1003")
    admin.click(title, 2)  # "&Cancel"
    admin.wait_gone(title)


def collectors(base):
    """Three collectors, delivering in modes 1, 2 and 3: CONNECT.DAT's path
    and what it holds."""
    connect = os.path.join(base, "config", "CONNECT.DAT")
    with open(connect, "ab") as f:
        for server, mode in (("pop1.far.test", "Mailbox"), ("pop2.far.test", "Forward"),
                             ("pop3.far.test", "Redirect")):
            f.write(collector_line(server, mode).encode())
    with open(connect, "rb") as f:
        return connect, f.read()


def collector_details(png_dir):
    with admin_on_sample(collectors, ("xdotool", "openbox", "xwininfo")) as shown:
        admin, admin_process = shown.admin, shown.process
        frame = show_page(admin, ["Select by page", "POP Collectors"], "POP Collectors", 1181)
        for mode in (1, 2, 3):
            x, y, w, h = admin.control(frame, 1181).box
            # The keys go to the frame once it has the keyboard back from
            # the dialog before.
            admin.activate(frame)
            admin.click_at(x + 60, y + 30)
            if mode > 1:
                admin.keys(*["Down"] * (mode - 1))
            admin.press(frame, 1129, lambda: admin.find(COLLECTOR) is not None,
                        "open the collector")
            dialog = admin.wait(COLLECTOR, 60, lambda w: w.control(1185) is not None,
                                "its delivery radios")
            marks = [dialog.control(ident).text.endswith(" [x]") for ident in MODE_RADIOS]
            if marks != [i == mode for i in range(4)]:
                fail("collector %d (mode %d) opens with the radios %r" % (
                    mode, mode, [dialog.control(i).text for i in MODE_RADIOS]))
            if mode == 3:
                screenshot(shown.env, os.path.join(png_dir, "collector_details.png"))
            admin.press(COLLECTOR, 1, lambda: admin.find(COLLECTOR) is None,
                        "close the collector")  # OK
        add_alias_by_access_keys(admin)
        # Unmodified, File > Exit ends the console without asking to save.
        admin.menu(admin_frame(admin), "f", "x")
        if not wait_for(lambda: admin_process.poll() is not None, 60):
            fail("Admin did not end; shown: %r" % [w.title for w in admin.windows()])
        if admin_process.returncode != 0:
            fail("Admin ended with %d" % admin_process.returncode)
        connect, stored = shown.prepared
        with open(connect, "rb") as f:
            if f.read() != stored:
                fail("CONNECT.DAT changed")
        if any(name.lower().endswith(".dlt") for name in os.listdir(shown.base)):
            fail("a delta file was written: %r" % os.listdir(shown.base))


def main():
    png_dir = os.path.join(BUILD, "record_png")
    os.makedirs(png_dir, exist_ok=True)
    run_gtest_on_display(PAGE_TESTS, "RecordPicturesTest.*:RecordPagesTest.*",
                         "the record pages' window tests", no_skips=True,
                         VELTRANE_RECORD_PNG_DIR=png_dir)
    for name in ("record_page_27.png", "record_page_27_add.png",
                 "record_page_27_details.png"):
        if not os.path.exists(os.path.join(png_dir, name)):
            fail("no picture " + name)
    collector_details(png_dir)
    print("ok")


if __name__ == "__main__":
    main()
