"""Halvern's work on the older sample (tests/wizards/halvern/data/old), then
norvik on what it left:

- the swap killed (strace injects SIGKILL, and the test checks that it
  struck) at each call that names or renames a file, in turn: every
  configuration file is there, old or converted, with both accounts and both
  domains; once anything was renamed, norvik starts on it and serves joe and
  anna over POP3 and takes mail for the primary domain; a second run of
  Halvern leaves the very files one swap left that nothing stopped;
- the older sample without its DOMAIN.DAT converted and swapped in: norvik
  delivers to joe at the primary domain, into the mailbox folder Halvern
  made for him;
- the older sample's remote console line (RemoteBindIP) converted: Auto
  (beside IP_Binding=10.0.0.1, which binds the other listeners) leaves the
  remote console listening on every address, an address binds it there
  only."""

import os
import re
import shutil
import smtplib
import socket
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import (BUILD, PATIENCE, SOURCE, Norvik, RawPop3, fail, find_entry,  # noqa: E402
                           set_keys, wait_for)
from _strace_support import read_calls, struck_call  # noqa: E402

DRIVER = os.path.join(BUILD, "halvern_upgrade_driver")
OLDER = os.path.join(SOURCE, "tests", "wizards", "halvern", "data", "old")
NAMING_CALLS = "link,linkat,rename,renameat,renameat2,unlink,unlinkat"
ACCOUNTS = ("joe", "anna")
LOOPBACK = {"IP_POPBinding": "Manual", "IP_POPBindAddress": "127.0.0.1",
            "IP_SMTPBinding": "Manual", "IP_SMTPBindAddress": "127.0.0.1",
            "EnablePOPCollection": "No", "LogToFile": "Yes", "LogFile": "norvik.log",
            "LogLevel": "Diagnostic"}


def drive(step, base):
    result = subprocess.run([DRIVER, step, base], capture_output=True, timeout=60)
    return result.returncode, result.stdout.decode("latin-1")


def config_files(base):
    """The configuration folder's files, name and bytes."""
    folder = find_entry(base, "config")
    files = {}
    for name in os.listdir(folder):
        path = os.path.join(folder, name)
        if os.path.isfile(path):
            with open(path, "rb") as f:
                files[name] = f.read()
    return files


def listed(text, older, current):
    """The names a file gives in its numbered groups (older, e.g. EMailName)
    or its list lines (current, e.g. UserAccount)."""
    return (re.findall(r"(?m)^%s\d+=([^\r\n,]+)" % older, text)
            + re.findall(r"(?m)^%s=([^\r\n,]+)" % current, text))


def check_every_file_there(base, live_names, where):
    files = config_files(base)
    present = {name.upper() for name in files}
    missing = [name for name in live_names if name.upper() not in present]
    if missing:
        fail("%s: missing %r; the folder holds %r" % (where, missing, sorted(files)))
    text = lambda name: next(v for k, v in files.items() if k.upper() == name).decode("latin-1")
    counted = {
        "accounts": sorted(listed(text("USERS.DAT"), "EMailName", "UserAccount")),
        "hosted": listed(text("DOMAIN.DAT"), "HostDomain", "HostedDomain"),
        "remote": listed(text("DOMAIN.DAT"), "RemoteDomain", "RemoteDomain"),
    }
    expected = {"accounts": sorted(ACCOUNTS), "hosted": ["example.com"], "remote": ["branch.example"]}
    if counted != expected:
        fail("%s: the files give %r, not %r" % (where, counted, expected))


def without_temporary(files):
    return {name: data for name, data in files.items() if name.upper() != "UPGRADE.SW~"}


def norvik_on(work, name, base):
    """A norvik on a copy of base, listening on loopback ports of its own;
    a converted main file not yet in place gets them too."""
    norvik = Norvik(work, name=name, make_base=lambda target: copy_into(base, target))
    for converted in [n for n in os.listdir(norvik.config) if n.lower() == "veltrane.wz4"]:
        set_keys(os.path.join(norvik.config, converted), dict(norvik.ports, **LOOPBACK), True)
    norvik.configure(LOOPBACK, add_missing=True)
    return norvik


def copy_into(base, target):
    shutil.rmtree(target, ignore_errors=True)
    shutil.copytree(base, target)


def check_served(norvik, where):
    norvik.start(ready="pop3")
    try:
        if not wait_for(lambda: norvik.greeting(norvik.smtp_port), PATIENCE):
            fail("%s: the SMTP listener did not come up" % where)
        for user in ACCOUNTS:
            pop = RawPop3(norvik.pop_port)
            try:
                pop.line()
                reply = pop.command("USER " + user) or ""
            finally:
                pop.close()
            if not reply.startswith("+OK"):
                fail("%s: USER %s answered %r:\n%s" % (where, user, reply, norvik.log_text()[-3000:]))
        with smtplib.SMTP("127.0.0.1", norvik.smtp_port, timeout=PATIENCE) as smtp:
            smtp.ehlo("outside.example")
            smtp.mail("sam@outside.example")
            code, reply = smtp.rcpt("joe@example.com")
        if code != 250:
            fail("%s: RCPT TO joe@example.com answered %d %r" % (where, code, reply))
        if "Could not open" in norvik.log_text():
            fail("%s: norvik could not open a file:\n%s" % (where, norvik.log_text()[-3000:]))
    finally:
        if norvik.stop() != 0:
            fail("%s: norvik did not end well after SIGTERM" % where)


def traced_swap(prepared, killed, trace, inject=None):
    """The swap of a copy of prepared under strace: its exit status and the
    naming calls it made, in the order they began."""
    copy_into(prepared, killed)
    command = ["strace", "-f", "-q", "-e", "signal=none", "-o", trace, "-e", "trace=" + NAMING_CALLS]
    if inject:
        command += ["-e", "inject=%s:signal=SIGKILL:when=%d" % inject]
    status = subprocess.run(command + [DRIVER, "swap", killed], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, timeout=60).returncode
    return status, read_calls(trace)


def swap_killed_at(prepared, killed, trace, calls, n):
    """The swap of a copy of prepared killed at calls[n], the n-th naming
    call of a swap that ran whole (strace counts each kind of call apart)."""
    kind = calls[n].name
    when = sum(1 for call in calls[:n + 1] if call.name == kind)
    status, made = traced_swap(prepared, killed, trace, (kind, when))
    if status not in (-9, 137) or not made or made[-1] != struck_call(made, kind, when) or \
            len(made) != n + 1:
        fail("the swap was not killed at %s (status %r):\n%s"
             % (calls[n], status, "\n".join(map(str, made[-5:]))))


def check_swap_killed_at_each_step(work):
    prepared = os.path.join(work, "prepared")
    shutil.copytree(OLDER, prepared)
    status, out = drive("convert", prepared)
    if status != 0:
        fail("the conversion failed:\n" + out)
    folder = find_entry(prepared, "config")
    names = os.listdir(folder)
    converted = {n[:-4].lower() for n in names if n.lower().endswith(".wz4")}
    live_names = [n for n in names if n.lower().endswith(".dat") and n[:-4].lower() in converted]

    uninterrupted = os.path.join(work, "uninterrupted")
    shutil.copytree(prepared, uninterrupted)
    status, out = drive("swap", uninterrupted)
    if status != 0:
        fail("the swap failed:\n" + out)
    expected = config_files(uninterrupted)

    killed = os.path.join(work, "killed")
    trace = os.path.join(work, "trace.txt")
    status, calls = traced_swap(prepared, killed, trace)
    if status != 0:
        fail("the traced swap failed with status %r" % status)
    # Each of the live files is backed up and replaced, one call each.
    if len(calls) <= 2 * len(live_names):
        fail("the swap made only these naming calls:\n" + "\n".join(map(str, calls)))
    for n in range(len(calls)):
        swap_killed_at(prepared, killed, trace, calls, n)
        where = "killed at %s" % (calls[n],)
        check_every_file_there(killed, live_names, where)
        # Killed before its record stood, the swap renamed nothing: the base
        # is the older one as it was (the server reads no file of it).
        record = find_entry(find_entry(killed, "config"), "UPGRADE.SWP")
        untouched = not record and without_temporary(config_files(killed)) == config_files(prepared)
        if not untouched:
            check_served(norvik_on(work, "norvik", killed), where)
        drive("again", killed)
        got = config_files(killed)
        if got != expected:
            differ = sorted(k for k in set(got) | set(expected) if got.get(k) != expected.get(k))
            fail("%s: the second run left other files than one swap: %r" % (where, differ))


def check_missing_domain_file(work):
    older = os.path.join(work, "no-domain")
    shutil.copytree(OLDER, older)
    os.remove(find_entry(find_entry(older, "config"), "DOMAIN.DAT"))
    for step in ("convert", "swap"):
        status, out = drive(step, older)
        if step == "swap" and status != 0:
            fail("the swap failed:\n" + out)
    # No mailbox folder made by hand: the conversion makes joe's.
    norvik = norvik_on(work, "no-domain-norvik", older)
    norvik.start(ready="smtp")
    try:
        norvik.send_mail("sam@outside.example", "joe@example.com",
                         b"From: sam@outside.example\r\nTo: joe@example.com\r\n"
                         b"Subject: to the primary domain\r\n\r\nbody\r\n")
        if not wait_for(lambda: len(norvik.messages("joe")) == 1, PATIENCE):
            fail("joe holds %r:\n%s" % (norvik.messages("joe"), norvik.log_text()[-3000:]))
    finally:
        norvik.stop()


def listens(address, port):
    try:
        with socket.create_connection((address, port), timeout=10):
            return True
    except OSError:
        return False


def check_remote_console_binding(work):
    for remote_bind, bound, unbound in (("Auto", ["127.0.0.1", "127.0.0.2"], []),
                                        ("127.0.0.2", ["127.0.0.2"], ["127.0.0.1"])):
        where = "RemoteBindIP=" + remote_bind
        older = os.path.join(work, "console-" + remote_bind)
        shutil.copytree(OLDER, older)
        set_keys(find_entry(find_entry(older, "config"), "VELTRANE.DAT"),
                 {"RemoteBindIP": remote_bind, "RemoteManage": "Yes"})
        for step in ("convert", "swap"):
            status, out = drive(step, older)
            if status != 0:
                fail("%s: the %s failed:\n%s" % (where, step, out))
        norvik = norvik_on(work, "console-norvik", older)
        port = norvik.ports["KavrinServerListenPort"]
        norvik.start(ready="smtp")
        try:
            for address in bound:
                if not wait_for(lambda: listens(address, port), PATIENCE):
                    fail("%s: the remote console does not listen on %s:\n%s"
                         % (where, address, norvik.log_text()[-3000:]))
            for address in unbound:
                if listens(address, port):
                    fail("%s: the remote console listens on %s too" % (where, address))
        finally:
            norvik.stop()


def main():
    for program in (DRIVER, os.path.join(BUILD, "norvik")):
        if not os.path.exists(program):
            fail("missing " + program)
    if not shutil.which("strace"):
        fail("strace is not installed")
    with tempfile.TemporaryDirectory(dir=BUILD) as work:
        check_missing_domain_file(work)
        check_remote_console_binding(work)
        check_swap_killed_at_each_step(work)
    print("ok")


if __name__ == "__main__":
    main()
