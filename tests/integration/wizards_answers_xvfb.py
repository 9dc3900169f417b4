"""What the wizards write, the server takes: Guide and Halvern driven through
their windows on an Xvfb of our own with openbox, by xdotool where their
text dumps show the controls, then norvik on what they wrote.

1. Guide: "&Browse" of the base-directory page opens the folder browser
   when clicked; the primary domain "bad domain,x", the DNS server
   "999.1.2.x" and the account "../evil" are each refused with a box that
   names them; with valid answers and mail by direct connection from the
   internet, the anti-relay box starts ticked. Norvik on the written base
   delivers to frank and refuses a recipient of another domain from
   127.0.0.2.
2. Halvern on an older base without connect.dat, whose single binding line
   names 127.0.0.1: the problems list and the summary name the missing
   file; norvik on the converted base listens on 127.0.0.1 only and
   delivers.
Each page's picture is taken (kept in VELTRANE_PNG_DIR when it is set)."""

import os
import shutil
import smtplib
import socket
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import BUILD, Norvik, fail, find_entry, set_keys, wait_for  # noqa: E402
from _screen_support import Screen, choose, window_ids  # noqa: E402
from _xvfb_support import (_xwd_pixels, end_processes, on_xvfb, private_env,  # noqa: E402
                           screenshot, share_on_screen, start_openbox, still_window,
                           write_png)

LOG = {"LogToFile": "Yes", "LogFile": "norvik.log", "LogStartMode": "Append",
       "LogLevel": "Diagnostic"}


class Run:
    """One wizard on the display, its Screen, and its pictures."""

    def __init__(self, display, work, folder, program, arguments):
        self.env = private_env(display, os.path.join(work, program))
        self.folder = folder
        self.program = program
        # A frame mapped before the window manager manages the screen may
        # never be painted, and the wizard starts on its first paint.
        self.wm = start_openbox(self.env)
        self.process = subprocess.Popen([os.path.join(BUILD, program)] + arguments,
                                        env=self.env, cwd=work, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        self.screen = Screen(self.env, os.path.join(work, program, "screen", program + ".txt"))

    def page(self, title, seconds=60):
        """Waits for a page with its Next button enabled (Halvern's frame has
        its welcome page's title); takes its picture."""
        def shown():
            return any(w.title == title and w.active and w.control(1) is not None and
                       w.control(1).enabled for w in self.screen.windows())
        if not wait_for(shown, seconds):
            fail("no page %r with its Next button, active; shown: %r" % (
                title, [w.title for w in self.screen.windows()]))
        self.shot(title)
        return title

    def shot(self, title, name=None):
        """The picture of the window titled title (the smallest of that
        title: Halvern's frame has its welcome page's), which the screen
        must show."""
        plain = "".join(c if c.isalnum() else "_" for c in name or title).strip("_").lower()
        path = os.path.join(self.folder, "%s_%s.png" % (self.program, plain))
        found = {"best": None, "share": 0.0}

        def on_screen():
            best = None
            for window in window_ids(self.env, title, shown=True):
                try:
                    width, height, _ = _xwd_pixels(self.env, "-id", window)
                except subprocess.CalledProcessError:
                    continue  # closed since it was listed
                if best is None or width * height < best[1] * best[2]:
                    best = (window, width, height)
            found["best"] = best
            try:
                found["share"] = share_on_screen(self.env, best[0]) if best else 0.0
            except subprocess.CalledProcessError:
                found["share"] = 0.0
            return found["share"] >= 0.9

        # The window draws itself; the screen shows it, above the wizard's
        # full-screen frame, once the window manager has raised it.
        if not wait_for(on_screen, 60):
            if found["best"] is None:
                fail("no window %r to take a picture of" % title)
            screenshot(self.env, path.replace(".png", "_screen.png"))
            fail("the screen shows %d%% of %r as it drew itself" % (100 * found["share"], title))
        window = found["best"][0]
        still_window(self.env, window)
        write_png(path, *_xwd_pixels(self.env, "-id", window))

    def refused(self, caption, *words):
        """A message box titled caption names every word; OK closes it."""
        box = self.screen.wait(caption, 60, lambda w: w.button("OK") is not None, "its OK")
        text = " ".join(box.texts())
        for word in words:
            if word not in text:
                fail("the box %r does not name %r: %r" % (caption, word, text))
        self.shot(caption)
        self.screen.answer(caption, "OK")

    def refused_then(self, page, ident, bad, caption, words, good):
        """bad typed into the field ident and Next: refused with a box that
        names it and the words; then good typed and Next."""
        self.screen.fill(page, ident, bad)
        self.screen.click(page, 1)
        self.refused(caption, bad, *words)
        self.screen.fill(page, ident, good)
        self.screen.click(page, 1)

    def browse_opens(self, title):
        """"&Browse" clicked where it shows opens the folder browser."""
        self.screen.press(title, 1016, lambda: self.screen.find("Browse Directories") is not None,
                          "open the folder browser")
        self.shot("Browse Directories", "%s browse" % title)
        self.screen.keys("Escape")
        self.screen.wait_gone("Browse Directories")

    def last_page(self, title, phrase):
        """The last page's summary (1025) says phrase; its button 2 ends the
        wizard, which ends with status 0."""
        done = self.screen.wait(title, 60,
                                lambda w: w.control(1025) is not None and w.control(1025).text)
        self.shot(title)
        if phrase not in done.control(1025).text:
            fail("%s's last page lacks %r: %r" % (self.program, phrase, done.control(1025).text))
        self.screen.click(title, 2)
        if self.process.wait(timeout=60) != 0:
            fail("%s ended with %s" % (self.program, self.process.returncode))

    def close(self):
        end_processes(self.process, self.wm)


def copy_base(source):
    def make_base(base):
        shutil.rmtree(base)
        shutil.copytree(source, base)
    return make_base


def deliver(norvik, recipient, user):
    norvik.send_mail("someone@example.net", recipient,
                     b"Subject: hello\r\n\r\nHello " + user.encode() + b".\r\n")
    if not wait_for(lambda: len(norvik.messages(user)) == 1, 60):
        fail("%s's mailbox holds %r:\n%s" % (user, norvik.messages(user),
                                             norvik.log_text()[-3000:]))


def guide_writes_a_base_the_server_takes(display, work, folder):
    base = os.path.join(work, "guide base")
    run = Run(display, work, folder, "guide", [])
    guide = run.screen
    try:
        guide.click(run.page("Veltrane 4 Configuration Guide", 90), 1)
        page = run.page("Veltrane Configuration Directory")
        run.browse_opens(page)
        guide.fill(page, 1035, base)
        guide.click(page, 1)
        guide.answer("Path Does Not Exist", "Yes")

        page = run.page("Mail Server Mode")
        guide.check(page, 1043)
        guide.click(page, 1)

        run.refused_then(run.page("Primary Domain"), 1018, "bad domain,x", "Invalid Domain",
                         ["comma"], "example.com")

        page = run.page("Internet Connections")
        choose(guide, page, 1030, "Direct connection from internet")
        choose(guide, page, 1031, "Send directly to recipients")
        guide.click(page, 1)

        run.refused_then(run.page("DNS Name Resolution"), 1055, "999.1.2.x", "Invalid Address",
                         ["IPv4"], "127.0.0.1")

        page = run.page("Relay Security")
        if not guide.find(page).control(1052).text.endswith(" [x]"):
            fail("the anti-relay box starts unticked: %r" % guide.find(page).control(1052).text)
        guide.click(page, 1)

        page = run.page("Message Rejection")
        guide.check(page, 1059)
        guide.click(page, 1)

        page = run.page("User Accounts")
        if guide.find(page).control(1032).text != "Specify user accounts":
            choose(guide, page, 1032, "Specify user accounts")
        guide.click(page, 1)

        page = run.page("Add User Accounts")
        guide.click(page, 1036)
        run.page("Add User Account")
        guide.fill("Add User Account", 1025, "../evil")
        guide.fill("Add User Account", 1050, "pw")
        guide.click("Add User Account", 1)
        run.refused("Invalid Account", "../evil")
        guide.wait("Add User Account", 60,
                   lambda w: w.active and w.control(1025).text == "../evil", "the name kept")
        guide.fill("Add User Account", 1025, "frank")
        guide.fill("Add User Account", 1050, "frank-pw")
        guide.click("Add User Account", 1)
        guide.row(page, 1033, "frank")
        run.shot(page, "Add User Accounts filled")
        if "../evil" in guide.find(page).rows(1033):
            fail("the account ../evil was listed")
        guide.click(page, 1)

        page = run.page("PostMaster")
        guide.fill(page, 1034, "frank@example.com")
        guide.click(page, 1)

        page = run.page("Configuration Summary")
        guide.click(page, 1)
        run.last_page("Configuration Guide Complete",
                      "Configuration files were created without any errors.")
    finally:
        run.close()

    config = os.path.join(base, "config")
    for name, line in (("VELTRANE.DAT", b"PrimaryDomain=example.com\r\n"),
                       ("DOMAIN.DAT", b"HostedDomain=example.com,"),
                       ("USERS.DAT", b"UserAccount=frank,")):
        with open(find_entry(config, name), "rb") as f:
            if line not in f.read():
                fail("%s lacks %r" % (name, line))

    norvik = Norvik(work, name="norvik on guide", make_base=copy_base(base))
    settings = dict(LOG)
    for service in ("POP", "SMTP"):
        settings.update({"IP_%sBinding" % service: "Manual",
                         "IP_%sBindAddress" % service: "127.0.0.1"})
    norvik.configure(settings, add_missing=True)
    set_keys(find_entry(norvik.config, "SCHEDULE.DAT"), {"ProcessLocal": "1"}, add_missing=True)
    norvik.start(ready="smtp")
    try:
        deliver(norvik, "frank@example.com", "frank")
        # From another address of the machine, a recipient of another
        # domain is no mail for this server.
        with smtplib.SMTP("127.0.0.1", norvik.smtp_port, timeout=60,
                          source_address=("127.0.0.2", 0)) as smtp:
            smtp.ehlo()
            smtp.mail("someone@example.net")
            code, reply = smtp.rcpt("someone@example.org")
            if code < 500:
                fail("RCPT TO:<someone@example.org> from 127.0.0.2 answered %d %r" % (code, reply))
            code, reply = smtp.rcpt("frank@example.com")
            if code != 250:
                fail("RCPT TO:<frank@example.com> from 127.0.0.2 answered %d %r" % (code, reply))
        if norvik.stop(must_end=True) != 0:
            fail("norvik on Guide's base did not end cleanly")
    finally:
        norvik.kill()


OLDER_BASE = {
    "Veltrane.dat": "[PostMaster]\r\nRemotePostMasterName=frank@example.test\r\n"
                    "PostMasterLocation=Local\r\n[Connections]\r\nAllowPOPClients=Yes\r\n"
                    "AllowSMTPClients=Yes\r\n[Ports]\r\nIP_Binding=127.0.0.1\r\n"
                    "[General]\r\nPrimaryDomain=example.test\r\n",
    "parse.dat": "[General]\r\nScanReceivedLines=Yes\r\n[Destination]\r\nTo=TO:\r\n"
                 "[Source]\r\nFrom=FROM:\r\n",
    "schedule.dat": "[Timers]\r\nProcessLocal=1\r\n",
    "domain.dat": "[LocalHosts]\r\nHostDomain1=example.test\r\nHostEnabled1=Yes\r\n"
                  "HostUnknown1=frank\r\n",
    "users.dat": "[UserNames]\r\nEMailName1=frank\r\nDirectory1=frank\r\nEnabled1=Yes\r\n",
}


def halvern_writes_a_base_the_server_takes(display, work, folder):
    old = os.path.join(work, "older base")
    os.makedirs(os.path.join(old, "config"))
    os.makedirs(os.path.join(old, "users", "frank"))
    for name, text in OLDER_BASE.items():
        with open(os.path.join(old, "config", name), "wb") as f:
            f.write(text.encode())
    missing = "'connect.dat' not found: written with the server's defaults"

    run = Run(display, work, folder, "halvern", ["/path=" + old])
    halvern = run.screen
    try:
        run.page("Veltrane 4 Upgrade Wizard", 90)
        halvern.keys("Return")  # the frame has the page's title: the page has the keyboard
        page = run.page("Veltrane Configuration Directory")
        run.browse_opens(page)
        halvern.click(page, 1)
        page = "Ready To Upgrade"
        halvern.wait(page, 60, lambda w: w.active and w.control(1076) is not None)
        halvern.check(page, 1076)
        run.page(page)
        halvern.click(page, 1)
        status = halvern.wait("Upgrade Wizard Status", 60,
                              lambda w: w.control(1) is not None and w.control(1).enabled,
                              "its Continue button enabled")
        run.shot("Upgrade Wizard Status")
        if missing not in status.rows(1079):
            fail("the problems list does not name connect.dat: %r" % status.rows(1079))
        halvern.click("Upgrade Wizard Status", 1)
        halvern.click(run.page("Final Phase"), 1)
        run.last_page("Upgrade Wizard Complete", "The file 'connect.dat' was not found.")
    finally:
        run.close()

    norvik = Norvik(work, name="norvik on halvern", make_base=copy_base(old))
    norvik.configure(LOG, add_missing=True)
    norvik.start(ready="smtp")
    try:
        try:
            socket.create_connection(("127.0.0.2", norvik.smtp_port), timeout=60).close()
            fail("norvik listens on 127.0.0.2 too")
        except ConnectionRefusedError:
            pass
        deliver(norvik, "frank@example.test", "frank")
        if norvik.stop(must_end=True) != 0:
            fail("norvik on Halvern's base did not end cleanly")
    finally:
        norvik.kill()


def main():
    with on_xvfb() as (display, work, folder):
        guide_writes_a_base_the_server_takes(display, work, folder)
        halvern_writes_a_base_the_server_takes(display, work, folder)
    print("ok")


if __name__ == "__main__":
    main()
