"""The whole suite as its users run it, on an Xvfb of our own with trayer as
the notification area and openbox as the window manager. Every program runs
as its own process and is driven through its windows: xdotool clicks and
types where the program's text dump (VELTRANE_UI_TEXT_DUMP) shows the
control, and each step is checked by what the windows show or what lands on
disk.

1. setup installs the built programs into a new directory (desktop entries
   and the registry store in temporary places) and starts guide;
2. guide writes a mail server with two accounts and a second domain, and
   norvik starts on it (its listeners moved to free loopback ports);
3. admin, started from guide's last page, adds an account with a password,
   switches the Kavrin server on with an access item, enables Tollivar for
   the trigger file of Setup's Tollivar entry, and saves: norvik applies the
   delta file without a restart (the console's listener, like every listener
   switched on live, comes up at norvik's next start: the operator restarts
   it);
4. kavrin logs on and shows the counters; a change saved in admin shows up
   as norvik's log line in kavrin's list;
5. ludwell32 mails an attachment to the new account; pelloran says "You have
   new mail"; cardell lists the account with one message; poplib reads the
   attachment back byte for byte;
6. tollivar, started with the command line of Setup's entry, writes its
   trigger file on a double click and norvik runs the job and deletes it;
7. mordane lists the groups of the fake news server.
Every program ends through its own window (norvik on SIGTERM), with status
0 and nothing on standard error; nothing is left in BadMsgs."""

import contextlib
import email
import email.policy
import os
import poplib
import re
import shlex
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import (BUILD, PATIENCE, PORT_KEYS, fail,  # noqa: E402
                           find_entry, free_port, set_keys, wait_for)
from _screen_support import (Screen, admin_frame, choose, details_of_last_row,  # noqa: E402
                             pid_of, reap_orphans, show_page, wait_exit)
from _xvfb_support import (display_env, docked_icons, require_tools, start_trayer,  # noqa: E402
                           start_xvfb, stop_xvfb, window_tree)


PROGRAMS = ("admin", "norvik", "guide", "kavrin", "tollivar", "cardell", "mordane", "ludwell32",
            "fennick32", "pelloran", "halvern")
DOMAIN = "veltrane.test"
SECOND_DOMAIN = "second.test"
ACCOUNTS = (("anna", "pw-anna"), ("joe", "pw-joe"))
NEW_ACCOUNT = ("carol", "Carol Example", "pw-carol")
KAVRIN_ITEM = ("Operator", "kavrin-pw")
ATTACHMENT = bytes(range(256)) * 40 + b"\r\n.\r\n..end\r\n"


class Suite:
    """The work folder, the display and the programs started so far."""

    def __init__(self, work, env):
        self.work = work
        self.env = env
        self.install = os.path.join(work, "inst", "veltrane")
        self.dumps = os.path.join(work, "screen")
        self.errors = os.path.join(work, "stderr")
        os.makedirs(self.dumps)
        os.makedirs(self.errors)
        self.env["VELTRANE_UI_TEXT_DUMP"] = os.path.join(self.dumps, "%n.txt")
        self.processes = {}   # name -> Popen of the programs this test started
        self.adopted = {}     # name -> pid of programs started by other programs
        self.norvik_ports = {}

    def screen(self, program):
        return Screen(self.env, os.path.join(self.dumps, program + ".txt"))

    def apps(self, program):
        return os.path.join(self.install, "APPS", program)

    def start(self, name, args, cwd=None):
        err = open(os.path.join(self.errors, name + ".txt"), "ab")
        try:
            self.processes[name] = subprocess.Popen(args, env=self.env, cwd=cwd or self.work,
                                                    stdout=subprocess.DEVNULL, stderr=err)
        finally:
            err.close()
        return self.processes[name]

    def adopt(self, name, program):
        """The pid of a program another program started."""
        found = {}

        def running():
            found["pid"] = pid_of(program)
            return found["pid"] is not None

        if not wait_for(running, PATIENCE):
            fail("%s was not started" % name)
        self.adopted[name] = found["pid"]
        return found["pid"]

    def ended(self, name, seconds=PATIENCE):
        """Waits for a program to end and checks it ended cleanly."""
        if name in self.processes:
            process = self.processes.pop(name)
            try:
                status = process.wait(timeout=seconds)
            except subprocess.TimeoutExpired:
                # Where it hangs, for whoever reads the failure.
                if shutil.which("gdb"):
                    subprocess.run(["gdb", "-p", str(process.pid), "-batch", "-ex",
                                    "thread apply all bt"], stdout=sys.stderr,
                                   stderr=subprocess.STDOUT, timeout=60)
                fail("%s did not end" % name)
        else:
            status = wait_exit(self.adopted.pop(name), seconds, name)
        if status != 0:
            fail("%s ended with status %s:\n%s" % (name, status, self.stderr(name)))

    def stderr(self, name):
        try:
            with open(os.path.join(self.errors, name + ".txt"), "rb") as f:
                return f.read().decode("latin-1")
        except OSError:
            return ""

    def report(self):
        """What the windows showed and the programs wrote when a step failed."""
        for name in sorted(os.listdir(self.dumps)):
            with open(os.path.join(self.dumps, name), "rb") as f:
                text = f.read().decode("utf-8", "replace")
            print("---- %s shows:\n%s" % (name[:-4], text[-3000:]))
        for name in sorted(os.listdir(self.errors)):
            text = self.stderr(name[:-4])
            if text:
                print("---- %s wrote to standard error:\n%s" % (name[:-4], text[-2000:]))
        print("---- norvik's log:\n" + self.log_text()[-3000:])
        if os.path.isdir(self.install):
            for folder, _, files in os.walk(self.install):
                if "APPS" not in folder and "config" not in folder.lower():
                    print("%s: %s" % (os.path.relpath(folder, self.install), sorted(files)))

    def stop_all(self):
        for process in self.processes.values():
            if process.poll() is None:
                process.kill()
                process.wait()
        for pid in self.adopted.values():
            try:
                os.kill(pid, signal.SIGKILL)
                os.waitpid(pid, 0)
            except OSError:
                pass

    # ---- norvik ----

    def config(self, name):
        return find_entry(find_entry(self.install, "config"), name)

    def log_text(self):
        path = os.path.isdir(self.install) and find_entry(self.install, "norvik.log")
        if not path:
            return ""
        with open(path, "rb") as f:
            return f.read().decode("latin-1")

    def wait_log(self, text, seconds=PATIENCE, after=0):
        if not wait_for(lambda: text in self.log_text()[after:], seconds):
            fail("norvik's log lacks %r:\n%s" % (text, self.log_text()[-3000:]))


# ---- 1. setup ----

def install(suite):
    setup = suite.screen("setup")
    suite.start("setup", [os.path.join(BUILD, "setup")], cwd=BUILD)
    setup.wait("Veltrane 4 Setup", 30, lambda w: w.control(1015) is not None,
               "the product-version page")
    setup.click("Veltrane 4 Setup", 1)
    setup.wait("Veltrane 4 Setup", 30, lambda w: w.control(1004) is not None)
    setup.fill("Veltrane 4 Setup", 1004, suite.install)
    setup.click("Veltrane 4 Setup", 1)
    setup.answer("New Directory", "Yes")
    setup.wait("Veltrane 4 Setup", 120,
               lambda w: w.control(1) is not None and "Run Guide" in w.control(1).text,
               "the run-guide page")
    # A click that lands while the page is still coming up is lost, as a
    # person would see: click again while the page stays, and only then.
    process = suite.processes["setup"]
    for _ in range(3):
        setup.click("Veltrane 4 Setup", 1)
        if wait_for(lambda: process.poll() is not None or setup.find("Veltrane 4 Setup") is None, 30):
            break
    suite.ended("setup")

    for program in PROGRAMS:
        if not os.access(suite.apps(program), os.X_OK):
            fail("setup did not install %s" % program)
    entries = []
    for folder, _, files in os.walk(os.path.join(suite.work, "data", "applications")):
        entries += [os.path.join(folder, f) for f in files if f.endswith(".desktop")]
    if len(entries) != 11:
        fail("setup wrote %d desktop entries: %r" % (len(entries), entries))
    registry = []
    for folder, _, files in os.walk(os.path.join(suite.work, "registry")):
        for name in files:
            with open(os.path.join(folder, name), "rb") as f:
                registry.append(f.read())
    if not any(suite.install.encode() in data for data in registry):
        fail("the registry store does not name the installation directory")
    suite.adopt("guide", suite.apps("guide"))


# ---- 2. guide, then norvik ----

def guide_page(guide, title, seconds=20):
    """Waits for a page of Guide and returns its title."""
    guide.wait(title, seconds, lambda w: w.control(1) is not None and w.control(1).enabled)
    return title


def configure_with_guide(suite):
    guide = suite.screen("guide")
    welcome = guide.wait("Veltrane 4 Configuration Guide", 30,
                         lambda w: w.control(1) is not None).title
    guide.click(welcome, 1)

    page = guide_page(guide, "Mail Server Mode")
    guide.check(page, 1043)
    guide.click(page, 1)

    page = guide_page(guide, "Primary Domain")
    guide.fill(page, 1018, DOMAIN)
    guide.check(page, 1019)
    guide.click(page, 1)

    page = guide_page(guide, "Additional Domains")
    guide.click(page, 1036)
    guide.fill("Add Domain", 1025, SECOND_DOMAIN)
    guide.click("Add Domain", 1)
    guide.row(page, 1023, SECOND_DOMAIN)
    guide.click(page, 1)

    page = guide_page(guide, "Internet Connections")
    choose(guide, page, 1030, "Direct connection from internet")
    choose(guide, page, 1031, "Send to ISP for routing")
    guide.click(page, 1)

    page = guide_page(guide, "Relay Security")
    guide.check(page, 1052)
    guide.click(page, 1)

    page = guide_page(guide, "Message Rejection")
    guide.check(page, 1059)
    guide.click(page, 1)

    page = guide_page(guide, "Service Provider Relay Host")
    guide.fill(page, 1025, "127.0.0.1")
    guide.click(page, 1)

    page = guide_page(guide, "User Accounts")
    if guide.find(page).control(1032).text != "Specify user accounts":
        choose(guide, page, 1032, "Specify user accounts")
    guide.click(page, 1)

    page = guide_page(guide, "Add User Accounts")
    for account, password in ACCOUNTS:
        guide.click(page, 1036)
        guide.fill("Add User Account", 1025, account)
        guide.fill("Add User Account", 1050, password)
        guide.click("Add User Account", 1)
        guide.row(page, 1033, account)
    guide.click(page, 1)

    page = guide_page(guide, "PostMaster")
    # The postmaster is one of the accounts: its mailbox has a password.
    guide.fill(page, 1034, ACCOUNTS[1][0] + "@" + DOMAIN)
    guide.click(page, 1)

    page = guide_page(guide, "Configuration Summary")
    guide.click(page, 1)

    done = guide.wait("Configuration Guide Complete", 30,
                      lambda w: w.control(1025) is not None and w.control(1025).text)
    if "Configuration files were created without any errors." not in done.control(1025).text:
        fail("guide's creation summary: %r" % done.control(1025).text)

    users = suite.config("USERS.DAT")
    with open(users, "rb") as f:
        text = f.read().decode("latin-1")
    for account, _ in ACCOUNTS:
        if not re.search(r"(?m)^UserAccount=%s," % account, text):
            fail("guide wrote no account %s:\n%s" % (account, text))
    with open(suite.config("DOMAIN.DAT"), "rb") as f:
        if SECOND_DOMAIN.encode() not in f.read():
            fail("guide wrote no second domain")


def start_norvik(suite):
    """Norvik on Guide's files: its listeners on free loopback ports, its
    log in a file, local mail handled every second."""
    ports = {key: free_port() for key in PORT_KEYS}
    suite.norvik_ports = ports
    settings = dict(ports)
    settings.update({"LogToFile": "Yes", "LogFile": "norvik.log", "LogStartMode": "Append",
                     "LogLevel": "Diagnostic"})
    for service in ("POP", "SMTP", "IMAP", "NNTP", "HTTP", "Kavrin"):
        settings["IP_%sBinding" % service] = "Manual"
        settings["IP_%sBindAddress" % service] = "127.0.0.1"
    set_keys(suite.config("VELTRANE.DAT"), settings, add_missing=True)
    set_keys(suite.config("SCHEDULE.DAT"), {"ProcessLocal": "1", "ProcessOutbox": "1"},
             add_missing=True)
    suite.start("norvik", [suite.apps("norvik"), suite.install])
    suite.wait_log("Dispatcher engine started")
    # Its window with the log comes up before the next program is used.
    if not wait_for(lambda: any(w.control(1000) for w in suite.screen("norvik").windows()), 30):
        fail("norvik shows no log window")
    for account, _ in ACCOUNTS:
        suite.wait_log("Imported account: " + account)


def stop_norvik(suite):
    suite.processes["norvik"].send_signal(signal.SIGTERM)
    suite.ended("norvik")


# ---- 3. admin ----

def save_and_apply(suite, admin):
    """File > Save && Apply Changes, from the keyboard."""
    before = len(suite.log_text())
    admin.menu(admin_frame(admin), "f", "s")
    suite.wait_log("Configuration update request detected", 30, before)
    return before


# The list pages: Add opens the Enter Data dialog, Details the item dialog.

def add_account_on_page_27(suite, admin):
    name, full, password = NEW_ACCOUNT
    # The new mailbox is to hold only the mail sent to it: no welcome message.
    frame = show_page(admin, ["Select by page", "User Accounts", "Local Accounts",
                              "Default Settings"], "User Creation Default Settings", 1419)
    admin.check(frame, 1419, on=False)
    frame = show_page(admin, ["Select by page", "User Accounts", "Local Accounts", "Accounts"],
                      "User Accounts", 1059)
    admin.click(frame, 1059)
    admin.fill("Add User Account", 1002, name)
    admin.fill("Add User Account", 1003, full)
    admin.check("Add User Account", 1098)  # "&Enabled"
    admin.click("Add User Account", 1)
    admin.wait_gone("Add User Account")
    details_of_last_row(admin, 1127)
    admin.wait("Edit User Account", 20)
    admin.click("Edit User Account", 1447)
    admin.fill("Set Account Password", 1095, password)
    admin.fill("Set Account Password", 1448, password)
    admin.click("Set Account Password", 1)
    admin.wait_gone("Set Account Password")
    admin.click("Edit User Account", 1)
    admin.wait_gone("Edit User Account")


def add_kavrin_item_on_page_32(suite, admin):
    description, password = KAVRIN_ITEM
    frame = show_page(admin, ["Select by page", "Remote Services", "Kavrin"],
                      "Kavrin Access Control", 1059)
    admin.click(frame, 1059)
    admin.fill("Add Kavrin Access Item", 1002, description)
    admin.fill("Add Kavrin Access Item", 1003, password)
    admin.click("Add Kavrin Access Item", 1)
    admin.wait_gone("Add Kavrin Access Item")
    # A new item has no privileges: Details grants them all.
    details_of_last_row(admin, 1145)
    item = admin.wait("Edit Kavrin Control Item", 20, lambda w: len(w.controls) > 4)
    for c in item.controls:
        if c.kind == "QCheckBox" and c.text.endswith(" [ ]"):
            admin.check(item.title, c.id)
    admin.click(item.title, 1)
    admin.wait_gone(item.title)


def enable_tollivar_on_page_33(suite, admin, trigger):
    frame = show_page(admin, ["Select by page", "Remote Services", "Tollivar"], "Tollivar",
                      1347)
    admin.check(frame, 1347)
    admin.click(admin_frame(admin), 1059)
    admin.fill("Add Tollivar File", 1002, trigger)
    admin.click("Add Tollivar File", 1)
    admin.wait_gone("Add Tollivar File")


def administer(suite, trigger):
    admin = suite.screen("admin")
    suite.adopt("admin", suite.apps("admin"))
    admin_frame(admin)
    add_account_on_page_27(suite, admin)
    add_kavrin_item_on_page_32(suite, admin)
    enable_tollivar_on_page_33(suite, admin, trigger)
    frame = show_page(admin, ["Select by page", "Services", "Enable Services"], "Services",
                      1094)
    admin.check(frame, 1094)
    before = save_and_apply(suite, admin)
    suite.wait_log("Kavrin server enabled", 20, before)
    suite.wait_log("Added Kavrin password: " + KAVRIN_ITEM[0], 20, before)
    suite.wait_log("Added account: " + NEW_ACCOUNT[0], 20, before)
    suite.wait_log("Tollivar enabled", 20, before)
    with open(suite.config("VELTRANE.DAT"), "rb") as f:
        text = f.read().decode("latin-1")
    if not re.search(r"(?mi)^EnableKavrinServer=Yes", text):
        fail("admin did not write EnableKavrinServer=Yes")
    if suite.processes["norvik"].poll() is not None:
        fail("norvik ended while applying the change")
    # A listener switched on while the server runs comes up at its next
    # start: the operator restarts norvik for the remote console.
    stop_norvik(suite)
    before = len(suite.log_text())
    suite.start("norvik", [suite.apps("norvik"), suite.install])
    suite.wait_log("Kavrin server started", 30, before)
    return admin


# ---- 4. kavrin ----

def watch_with_kavrin(suite, admin):
    kavrin = suite.screen("kavrin")
    suite.start("kavrin", [suite.apps("kavrin")])
    # The base directory Setup recorded: the outbox is counted.
    main = kavrin.wait("Kavrin", 30, lambda w: w.control(1031) is not None and
                       w.control(1031).text == "0", "the outbox counted").title
    kavrin.click(main, 1001)
    dialog = "Connect to Veltrane Server"
    kavrin.fill(dialog, 1016, "127.0.0.1")
    kavrin.fill(dialog, 1017, str(suite.norvik_ports["KavrinServerListenPort"]))
    kavrin.fill(dialog, 1018, KAVRIN_ITEM[1])
    kavrin.click(dialog, 1)
    kavrin.wait(main, 20, lambda w: w.control(1013).text == "Connected", "Connected")
    kavrin.wait(main, 20, lambda w: "Established connection with server" in w.rows(1000))
    # The counters replace their question marks with the server's figures.
    kavrin.wait(main, 20, lambda w: re.fullmatch(r"\d+/\d+", w.control(1023).text) and
                re.fullmatch(r"\d+/\d+", w.control(1025).text), "the counters")

    # A further change saved in Admin: norvik logs it, and Kavrin lists the
    # line.
    frame = show_page(admin, ["Select by page", "Services", "Service Specific Configurations",
                              "SMTP Server", "General"], "SMTP Server Settings", 1339)
    admin.fill(frame, 1339, "50")
    admin.keys("Tab")
    before = save_and_apply(suite, admin)
    line = "Maximum number of SMTP 'Rcpt To:' lines set to50"
    suite.wait_log(line, 20, before)
    kavrin.wait(main, 20, lambda w: any(line in r for r in w.rows(1000)), "the update's log line")
    return kavrin


# ---- 5. mail with an attachment ----

def recipient():
    return NEW_ACCOUNT[0]


def password_of(account):
    return NEW_ACCOUNT[2] if account == NEW_ACCOUNT[0] else dict(ACCOUNTS)[account]


def send_with_ludwell(suite):
    attachment = os.path.join(suite.work, "plan.bin")
    with open(attachment, "wb") as f:
        f.write(ATTACHMENT)
    settings = os.path.join(suite.work, "ludwell.ini")
    with open(settings, "w") as f:
        f.write("SMTP Server=127.0.0.1\nSMTP Port=%d\nFull Name=Desk Person\n"
                "EMail Address=desk@%s\nDefault Domain=%s\n"
                % (suite.norvik_ports["SMTPServerListenPort"], DOMAIN, DOMAIN))
    ludwell = suite.screen("ludwell32")
    suite.start("ludwell32", [suite.apps("ludwell32"), settings])
    main = wait_titled_with(ludwell, 1000)
    ludwell.fill(main, 1000, recipient())
    ludwell.fill(main, 1001, "The plan")
    ludwell.fill(main, 1002, "The plan is attached.")
    ludwell.click(main, 1012)
    files = wait_titled_with(ludwell, 1014)
    ludwell.click(files, 1014)
    chooser = wait_titled_with(ludwell, 1152)
    ludwell.fill(chooser, 1152, attachment)
    ludwell.click(chooser, 1)
    ludwell.wait(files, 20, lambda w: any(attachment in r or "plan.bin" in r for r in w.rows(1015)),
                 "the attachment listed")
    ludwell.click(files, 1)
    ludwell.wait_gone(files)
    ludwell.click(main, 1)
    suite.ended("ludwell32")


def wait_titled_with(screen, ident, seconds=PATIENCE):
    """The title of the window that shows control ident."""
    end = time.time() + seconds
    while time.time() < end:
        for w in screen.windows():
            if w.control(ident) is not None:
                return w.title
        time.sleep(0.1)
    fail("no window with control %d; shown: %r" % (ident, [w.title for w in screen.windows()]))


def check_with_pelloran(suite):
    account = recipient()
    settings = os.path.join(suite.work, "pelloran.ini")
    with open(settings, "w") as f:
        f.write("POPServer=127.0.0.1:%d\nPOPUserName=%s\nPOPPassword=%s\n"
                "DialogTitle=Mail Notification\n"
                % (suite.norvik_ports["POPServerListenPort"], account, password_of(account)))
    pelloran = suite.screen("pelloran")
    suite.start("pelloran", [suite.apps("pelloran"), "/noregistry", "/f=" + settings])
    box = pelloran.wait("Mail Notification", 30)
    if "You have new mail" not in " ".join(box.texts()):
        fail("the new-mail box shows %r" % box.texts())
    if not wait_for(lambda: "You have new mail" in pelloran.tray_tips(), PATIENCE):
        fail("pelloran's tray tip: %r" % pelloran.tray_tips())
    pelloran.answer("Mail Notification", "OK")
    pelloran.wait_gone("Mail Notification")
    exit_from_tray(suite, "pelloran")


def exit_from_tray(suite, name):
    """Right click on the program's icon, then Exit from its menu."""
    icons = docked_icons(window_tree(suite.env), name)
    if len(icons) != 1:
        fail("%s has %d icons in the panel" % (name, len(icons)))
    subprocess.run(["xdotool", "mousemove", "--window", icons[0], "8", "8", "click", "3"],
                   env=suite.env, check=True, timeout=20)
    screen = suite.screen(name)
    if not wait_for(lambda: any(not w.title for w in screen.windows()), PATIENCE):
        fail("a right click on %s's icon showed no menu" % name)
    screen.keys("x")  # "E&xit"
    suite.ended(name)


def list_with_cardell(suite):
    account = recipient()
    cardell = suite.screen("cardell")
    suite.start("cardell", [suite.apps("cardell"), suite.install])
    main = cardell.wait("Veltrane Mailbox Manager", 30).title
    # A mailbox shows as its name and, when it holds mail, the count.
    cardell.wait(main, 30, lambda w: "%s (1)" % account in w.rows(1000),
                 "the mailbox %s with one message" % account)
    cardell.activate(main)
    cardell.keys("Escape")
    suite.ended("cardell")


def read_with_poplib(suite):
    account = recipient()
    box = poplib.POP3("127.0.0.1", suite.norvik_ports["POPServerListenPort"], timeout=PATIENCE)
    try:
        box.user(account)
        box.pass_(password_of(account))
        count, _ = box.stat()
        if count != 1:
            fail("%s holds %d messages" % (account, count))
        lines = box.retr(1)[1]
    finally:
        box.quit()
    message = email.message_from_bytes(b"\r\n".join(lines), policy=email.policy.compat32)
    parts = [p for p in message.walk() if p.get_filename()]
    if len(parts) != 1 or parts[0].get_filename() != "plan.bin":
        fail("the message carries %r" % [p.get_filename() for p in parts])
    if parts[0].get_payload(decode=True) != ATTACHMENT:
        fail("the attachment differs from the file sent")


# ---- 6. tollivar ----

def desktop_exec(suite, name):
    """The command line and working folder of one of Setup's entries."""
    for folder, _, files in os.walk(os.path.join(suite.work, "data", "applications")):
        if name in files:
            with open(os.path.join(folder, name)) as f:
                values = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
            unescaped = values["Exec"].replace("\\\\", "\\")
            return shlex.split(unescaped), values.get("Path")
    fail("no desktop entry %s" % name)


def activate_with_tollivar(suite, trigger):
    args, cwd = desktop_exec(suite, "veltrane-remote-activation-tool.desktop")
    if not any(a == "/f=" + trigger for a in args):
        fail("Setup's Tollivar entry names %r, not %s" % (args, trigger))
    suite.start("tollivar", args, cwd=cwd)
    found = {}

    def docked():
        found["ids"] = docked_icons(window_tree(suite.env), "tollivar")
        return len(found["ids"]) == 1

    if not wait_for(docked, 30):
        fail("tollivar did not dock:\n" + suite.stderr("tollivar"))
    before = len(suite.log_text())
    subprocess.run(["xdotool", "mousemove", "--window", found["ids"][0], "8", "8", "click",
                    "--repeat", "2", "--delay", "80", "1"], env=suite.env, check=True, timeout=20)
    suite.wait_log("Tollivar -> ", 30, before)
    if not wait_for(lambda: not os.path.exists(trigger), PATIENCE):
        fail("norvik left the trigger file")
    exit_from_tray(suite, "tollivar")


# ---- 7. mordane ----

def list_news_groups(suite):
    fake = subprocess.Popen([os.path.join(BUILD, "newsadmin_fake_server")],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    try:
        first = fake.stdout.readline().decode("latin-1")
        if not first.startswith("port "):
            fail("the fake news server printed %r" % first)
        address = "127.0.0.1:%d" % int(first.split()[1])
        mordane = suite.screen("mordane")
        suite.start("mordane", [suite.apps("mordane")])
        mordane.activate(mordane.wait("Untitled - Mordane", 30).title)
        mordane.keys("ctrl+n")
        dialog = mordane.wait("Connection Parameters", 20).title
        edits = [c for c in mordane.find(dialog).controls if c.kind == "QLineEdit"]
        mordane.fill(dialog, edits[0].id, address)
        mordane.fill(dialog, edits[1].id, "secret")
        mordane.click(dialog, 1)
        # The group list: name, first and last article, posting allowed.
        frame = "Mordane - " + address
        groups = {"comp.test | 101 | 110 | y", "alt.empty | 5 | 4 | y"}
        mordane.wait(frame, 30, lambda w: any(groups <= {r for _, _, r in c.rows}
                                              for c in w.controls), "the two groups listed")
        mordane.menu(frame, "f", "x")
        suite.ended("mordane")
    finally:
        fake.terminate()
        fake.wait(timeout=20)


# ---- the end ----

def end_admin(suite, admin):
    admin.menu(admin_frame(admin), "f", "x")
    suite.ended("admin")


def check_clean(suite):
    bad = find_entry(suite.install, "BadMsgs")
    if bad and os.listdir(bad):
        fail("BadMsgs holds %r" % os.listdir(bad))
    for name in sorted(os.listdir(suite.errors)):
        with open(os.path.join(suite.errors, name), "rb") as f:
            text = f.read().decode("latin-1")
        if text.strip():
            fail("%s wrote to standard error:\n%s" % (name[:-4], text[-2000:]))


def main():
    require_tools(("Xvfb", "trayer", "xdotool", "xwininfo", "openbox"))
    for program in PROGRAMS + ("setup", "newsadmin_fake_server"):
        if not os.path.exists(os.path.join(BUILD, program)):
            fail("no %s in %s" % (program, BUILD))
    reap_orphans()
    xvfb, display = start_xvfb("1280x1024x24")
    wm = trayer = None
    keep = os.environ.get("VELTRANE_E2E_KEEP")  # a folder to keep everything in
    if keep:
        shutil.rmtree(keep, ignore_errors=True)
        os.makedirs(keep)
    with (contextlib.nullcontext(keep) if keep else tempfile.TemporaryDirectory()) as work:
        env = display_env(display)
        for folder in ("home", "data", "registry", "runtime", "bin"):
            os.makedirs(os.path.join(work, folder), mode=0o700)
        env.update(HOME=os.path.join(work, "home"), XDG_DATA_HOME=os.path.join(work, "data"),
                   XDG_CONFIG_HOME=os.path.join(work, "home", ".config"),
                   VELTRANE_REGISTRY_ROOT=os.path.join(work, "registry"),
                   XDG_RUNTIME_DIR=os.path.join(work, "runtime"))
        # Sounds go to a player that plays nothing.
        player = os.path.join(work, "bin", "pw-play")
        with open(player, "w") as f:
            f.write("#!/bin/sh\nexit 0\n")
        os.chmod(player, os.stat(player).st_mode | stat.S_IEXEC)
        env["PATH"] = os.path.join(work, "bin") + os.pathsep + env.get("PATH", "")
        suite = Suite(work, env)
        try:
            trayer = start_trayer(env)
            wm = subprocess.Popen(["openbox", "--sm-disable"], env=env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            install(suite)
            configure_with_guide(suite)
            start_norvik(suite)
            guide = suite.screen("guide")
            guide.press("Configuration Guide Complete", 1,  # "&Run Admin"
                        lambda: pid_of(suite.apps("admin")) is not None, "start admin")
            suite.ended("guide")
            trigger = os.path.join(suite.install, "Tollivar", "~POLL.TMP")
            admin = administer(suite, trigger)
            kavrin = watch_with_kavrin(suite, admin)
            send_with_ludwell(suite)
            if not wait_for(lambda: os.listdir(os.path.join(find_entry(suite.install, "users"),
                                                            recipient())), 30):
                fail("the mail did not reach %s:\n%s" % (recipient(), suite.log_text()[-3000:]))
            check_with_pelloran(suite)
            list_with_cardell(suite)
            read_with_poplib(suite)
            activate_with_tollivar(suite, trigger)
            list_news_groups(suite)
            kavrin.click(wait_titled_with(kavrin, 1001), 1)
            suite.ended("kavrin")
            end_admin(suite, admin)
            stop_norvik(suite)
            check_clean(suite)
        except SystemExit:
            suite.report()
            raise
        finally:
            suite.stop_all()
            for helper in (trayer, wm):
                if helper is not None:
                    helper.kill()
                    helper.wait()
            stop_xvfb(xvfb)
    print("the suite end to end: installed, configured, administered, watched, mailed, "
          "triggered, news listed")


if __name__ == "__main__":
    main()
