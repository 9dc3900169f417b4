"""Renaming resource files in the console, as a person does it on a real X
server (Xvfb): Auto Response > info@ > Details > Browse, two new files, then
F2 on an item, a new name and Enter. The file the item stands for is renamed
and the list is in name order again at once; a name that is taken is refused
with a message and leaves the item and both files as they were; Delete
removes the renamed item's own file and no other."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import fail, wait_for  # noqa: E402
from _screen_support import RETRY_AFTER, admin_on_sample, browse_first_responder  # noqa: E402

SELECT = "Select File"
RESPONDER = "Edit AutoResponder"


def files(folder):
    return sorted(name for name in os.listdir(folder) if name.lower().endswith(".rsc"))


def listed(admin):
    w = admin.find(SELECT)
    c = w.control(1432) if w is not None else None
    return [text for _, _, text in (c.rows if c else [])]


def select(admin, name):
    """Clicks the item name until the list shows it selected and Delete File
    enabled, as a person waits to see before acting on it: a click that
    lands while the list is still being redrawn after a message box is
    lost."""
    def selected():
        w = admin.find(SELECT)
        c = w.control(1432) if w is not None else None
        delete = w.control(1122) if w is not None else None
        return (c is not None and delete is not None and delete.enabled and
                [text for _, sel, text in c.rows if sel] == [name])
    for _ in range(3):
        admin.click_row(SELECT, 1432, name)
        if wait_for(selected, RETRY_AFTER):
            return
    fail("the item %r is not selected; listed %r" % (name, listed(admin)))


def rename(admin, old, new):
    """Selects the item old, presses F2, types new and presses Enter."""
    select(admin, old)
    admin.keys("F2")
    admin.keys("ctrl+a")
    admin.type_text(new)
    admin.keys("Return")


def refusal_window(admin):
    for w in admin.windows():
        if any("exists already" in text for text in w.texts()):
            return w
    return None


def drive(admin, resource):
    browse_first_responder(admin, RESPONDER, SELECT)
    for name in ("reply1", "reply2"):
        admin.press(SELECT, 1433, lambda: admin.find("Add Resource File") is not None,
                    "open Add Resource File")  # "&New File"
        admin.fill("Add Resource File", 1002, name)
        admin.press("Add Resource File", 1, lambda: admin.find("Add Resource File") is None,
                    "close Add Resource File")
    if not wait_for(lambda: files(resource) == ["reply1.rsc", "reply2.rsc"], 60):
        fail("New File made %r" % files(resource))
    with open(os.path.join(resource, "reply2.rsc"), "ab") as f:
        f.write(b"second\r\n")

    rename(admin, "reply2", "other")
    if not wait_for(lambda: files(resource) == ["other.rsc", "reply1.rsc"], 60):
        fail("the rename left %r (listed %r)" % (files(resource), listed(admin)))
    if not wait_for(lambda: listed(admin) == ["other", "reply1"], 60):
        fail("after the rename the list shows %r" % listed(admin))

    rename(admin, "other", "reply1")
    if not wait_for(lambda: refusal_window(admin) is not None, 60):
        fail("no message for a name that is taken; shown: %r" % [w.title for w in admin.windows()])
    admin.answer(refusal_window(admin).title, "OK")
    if not wait_for(lambda: refusal_window(admin) is None, 60):
        fail("the message stays")
    if files(resource) != ["other.rsc", "reply1.rsc"] or not wait_for(
            lambda: listed(admin) == ["other", "reply1"], 60):
        fail("the refused rename left %r, listed %r" % (files(resource), listed(admin)))

    select(admin, "other")
    admin.press(SELECT, 1122, lambda: admin.find("Confirm Delete Action") is not None,
                "ask to confirm")  # "&Delete File"
    admin.answer("Confirm Delete Action", "Yes")
    if not wait_for(lambda: files(resource) == ["reply1.rsc"], 60):
        fail("Delete left %r" % files(resource))
    with open(os.path.join(resource, "reply1.rsc"), "rb") as f:
        if b"second" in f.read():
            fail("reply1.rsc holds the other file's text")
    if not wait_for(lambda: listed(admin) == ["reply1"], 60):
        fail("after Delete the list shows %r" % listed(admin))
    admin.click(SELECT, 2)  # "&Cancel"
    admin.wait_gone(SELECT)
    admin.click(RESPONDER, 2)
    admin.wait_gone(RESPONDER)


def responder(base):
    with open(os.path.join(base, "config", "RESPOND.DAT"), "ab") as f:
        f.write(b"AutoResponder=info@veltrane.test,Enabled,No,Thanks,,,,,,\r\n")


def main():
    with admin_on_sample(responder, ("xdotool", "openbox", "xwininfo")) as shown:
        drive(shown.admin, os.path.join(shown.base, "resource"))
    print("ok")


if __name__ == "__main__":
    main()
