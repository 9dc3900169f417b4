"""Every command does what it says, against a running norvik on its own
Xvfb with an SMTP peer of this test's own: each remote-console command, each
trigger-file flag and each command of norvik's menu (driven by its keys, as a
person would) is given work that waits, and the work is seen done: a message
delivered from the spool, a pick-up folder or an outside mailbox, a waiting
message sent, a message waiting out its retry interval sent at once with its
.REQ gone, an ETRN request reaching the peer, the housekeeper's cleanup run,
the log copied to EXPORT.LOG.
ETRN is refused, not "activated", while sending outside is off.
The schedule is set so that nothing of this happens by itself once the
runs of the start are over: before each command the work is seen still
waiting."""

import os
import re
import smtplib
import socketserver
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import (NORVIK, PATIENCE, Norvik, add_lines, drop, fail,  # noqa: E402
                           find_entry, set_keys, wait_for)
from _screen_support import Screen  # noqa: E402
from _xvfb_support import display_env, start_xvfb, stop_xvfb  # noqa: E402
from collector_dovecot import des_hex  # noqa: E402
from remote_console import Console, encode_password, write_delta  # noqa: E402

DOMAIN = "veltrane.test"
WEEK = "604800"


class Peer(socketserver.ThreadingTCPServer):
    """The outside SMTP server: offers ETRN, takes every message, and answers
    451 to a "grey" recipient the first time it sees it."""

    daemon_threads = True
    allow_reuse_address = True

    def __init__(self):
        super().__init__(("127.0.0.1", 0), PeerSession)
        self.lock = threading.Lock()
        self.messages = []  # (recipients, data)
        self.etrn = []
        self.refused = set()

    @property
    def port(self):
        return self.server_address[1]

    def received(self, address):
        with self.lock:
            return [data for rcpts, data in self.messages if address in rcpts]

    def etrn_count(self):
        with self.lock:
            return len(self.etrn)


class PeerSession(socketserver.StreamRequestHandler):
    timeout = 60

    def reply(self, text):
        self.wfile.write(text.encode() + b"\r\n")

    def handle(self):
        peer = self.server
        recipients = []
        self.reply("220 peer.test ESMTP")
        while True:
            line = self.rfile.readline(4096)
            if not line:
                return
            verb = line[:4].upper()
            if verb == b"EHLO":
                self.wfile.write(b"250-peer.test\r\n250-ETRN\r\n250 8BITMIME\r\n")
            elif verb in (b"HELO", b"RSET", b"NOOP"):
                recipients = []
                self.reply("250 OK")
            elif verb == b"MAIL":
                recipients = []
                self.reply("250 OK")
            elif verb == b"RCPT":
                address = re.search(rb"<([^>]*)>", line).group(1).decode().lower()
                with peer.lock:
                    first = address.startswith("grey") and address not in peer.refused
                    peer.refused.add(address)
                if first:
                    self.reply("451 4.7.1 come back later")
                else:
                    recipients.append(address)
                    self.reply("250 OK")
            elif verb == b"DATA":
                self.reply("354 go on")
                data = b""
                while True:
                    chunk = self.rfile.readline(65536)
                    if not chunk or chunk == b".\r\n":
                        break
                    data += chunk
                with peer.lock:
                    peer.messages.append((list(recipients), data))
                self.reply("250 queued")
            elif verb == b"ETRN":
                with peer.lock:
                    peer.etrn.append(line[5:].strip().decode())
                self.reply("250 OK, queuing started")
            elif verb == b"QUIT":
                self.reply("221 bye")
                return
            else:
                self.reply("500 what")


class Server(Norvik):
    """A norvik whose own schedule starts nothing while the test runs: the
    spool jobs and the inbound run once a week (each runs once at start), no
    outbound run unless forced; outside mail goes through the peer."""

    def __init__(self, work, peer):
        super().__init__(work)
        self.configure({"EnableSMTPOutExternalDomain": "Yes", "AllowSMTPRelaying": "Yes",
                        "EnablePOPCollection": "Yes", "POPCollectionPort": str(self.pop_port),
                        "EnableETRNClient": "Yes", "EnableETRNServer": "Yes",
                        "EnableTollivar": "Yes",
                        "RemoveSafeFiles": "Yes", "LogLevel": "Diagnostic"})
        config = self.config
        set_keys(find_entry(config, "SCHEDULE.DAT"),
                 {"ProcessLocal": WEEK, "ProcessOutbox": WEEK, "ProcessMailscanDirs": WEEK,
                  "InboundTollivaringCycle": "10080", "InboundMailScheduleType": "Polled",
                  "OutboundMailSentOnMailboxLimit": "No", "OutboundMailSentOnMailAge": "No"})
        # A message that failed waits an hour before it is tried again.
        set_keys(find_entry(config, "CONNECT.DAT"),
                 {"SMTPSendMethod": "Relay", "SMTPRequeueInterval": "60",
                  "TransientFailureNotificationFrequency": "0"})
        add_lines(find_entry(config, "CONNECT.DAT"), "SMTPDestination",
                  ["SMTPRelayHost=127.0.0.1:%d" % peer.port])
        with open(find_entry(config, "CONNECT.DAT"), "ab") as f:
            f.write(("POPCollector=127.0.0.1,bob,Enabled,%s,Enabled,No,0,No,No,No,No,0,"
                     "Mailbox,alice,,,,,,\r\n" % des_hex("bob-secret", "127.0.0.1")).encode())
        add_lines(find_entry(config, "ETRN.DAT"), "ETRN Client",
                  ["ETRNActivator=127.0.0.1:%d,PEERQ,Enabled" % peer.port])
        add_lines(find_entry(config, "ETRN.DAT"), "ETRN Server",
                  ["ETRNServerQueue=Work,held.test,127.0.0.1:%d,Enabled" % peer.port,
                   "ETRNServerQueue=Mark,mark.test,127.0.0.1:%d,Enabled" % peer.port])
        self.pickup = os.path.join(self.base, "pickup")
        os.makedirs(self.pickup)
        add_lines(find_entry(config, "MAILSCAN.DAT"), "Scan Directories",
                  ["ScanDir=%s" % self.pickup])
        self.trigger = os.path.join(self.base, "trigger.tmp")
        add_lines(find_entry(config, "VELTRANE.DAT"), "Tollivar",
                  ["TollivarPath=%s,00002222" % self.trigger])
        add_lines(find_entry(config, "VELTRANE.DAT"), "Management",
                  ["KavrinPassword=ops,%s,11111111" % encode_password("s3cret!")])

    def folder(self, name):
        return find_entry(self.base, name)

    def outbox(self):
        return sorted(os.listdir(self.folder("Outbox")))

    def has_mail(self, user, token):
        return any(token.encode() in data for _, data in self.stored(user))

    def count(self, text):
        return self.log_text().count(text)


def message(token, to):
    return ("From: carol@%s\r\nTo: %s\r\nSubject: %s\r\n\r\nbody of %s\r\n"
            % (DOMAIN, to, token, token)).encode()


class Work:
    """Kinds of waiting work: each prepares one piece and says when it is done."""

    def __init__(self, server, peer, console):
        self.server, self.peer, self.console = server, peer, console
        self.number = 0

    def token(self, kind):
        self.number += 1
        return "%s%d" % (kind, self.number)

    def outside(self):
        address = self.token("ann") + "@far.test"
        self.server.send_mail("carol@" + DOMAIN, address, message(address, address))
        return lambda: bool(self.peer.received(address))

    def retry(self):
        """A message that failed once and waits out its hour with its .REQ."""
        address = self.token("grey") + "@far.test"
        before = set(self.server.outbox())
        self.server.send_mail("carol@" + DOMAIN, address, message(address, address))
        new = [n for n in self.server.outbox() if n not in before and n.lower().endswith(".msg")]
        if len(new) != 1:
            fail("no single new message in the Outbox for %s: %r" % (address, new))
        retry_file = new[0][:-4] + ".REQ"
        waiting = lambda: any(n.lower() == retry_file.lower() for n in self.server.outbox())
        # A send already under way refuses a second one: ask until it is tried.
        for _ in range(10):
            self.console.send(b"+SEND\r\n")
            if wait_for(waiting, 10):
                break
        else:
            fail("the first attempt at %s left no .REQ: %r\n%s"
                 % (address, self.server.outbox(), self.server.log_text()[-3000:]))
        return lambda: bool(self.peer.received(address)) and not waiting()

    def spool(self):
        token = self.token("spooled")
        drop(self.server.folder("spool"), token + ".MSG", message(token, "alice@" + DOMAIN))
        return lambda: self.server.has_mail("alice", token)

    def pickup(self):
        token = self.token("picked")
        drop(self.server.pickup, token + ".MSG", message(token, "alice@" + DOMAIN))
        return lambda: self.server.has_mail("alice", token)

    def collect(self):
        token = self.token("collected")
        drop(self.server.mailbox("bob"), "0000%04d.MSG" % self.number,
             message(token, "bob@" + DOMAIN))
        requests = self.peer.etrn_count()
        return lambda: (self.server.has_mail("alice", token) and
                        self.peer.etrn_count() > requests)

    def housekeeping(self):
        runs = self.server.count("Completed safe directory cleanup")
        return lambda: (self.server.count("Completed safe directory cleanup") > runs and
                        "Housekeeping complete, rescheduled for" in self.server.log_text())

    def export(self):
        exports = self.server.count("Log exported to ")
        return lambda: (self.server.count("Log exported to ") > exports and
                        find_entry(self.server.base, "EXPORT.LOG") is not None)


def etrn(server, queue):
    with smtplib.SMTP("127.0.0.1", server.smtp_port, timeout=PATIENCE) as client:
        client.ehlo("client.test")
        return client.docmd("ETRN", queue)


def set_live(server, name, key, value):
    path = write_delta(server.base, name, b"SRC,Veltrane Admin\r\nSET,%s,%s\r\n"
                       % (key.encode(), value.encode()))
    if not wait_for(lambda: not os.path.exists(path), PATIENCE):
        fail("delta file %s not applied" % name)


def check_etrn_with_sending_off(server, peer):
    """ETRN cannot release a queue while nothing may be sent outside: the
    client is told so, not that the queue was activated, and the request
    leaves nothing behind that sends the message later; once sending is on
    again the same request sends the held message."""
    def held_in(queue):
        def held():
            etrn = find_entry(server.base, "ETRN")
            folder = etrn and find_entry(etrn, queue)
            return bool(folder) and any(n.upper().endswith(".MSG") for n in os.listdir(folder))
        return held

    held = held_in("Work")
    for address, queue in (("bob@held.test", "Work"), ("mark@mark.test", "Mark")):
        server.send_mail("carol@" + DOMAIN, address, message(address, address))
        if not wait_for(held_in(queue), PATIENCE):
            fail("the message for %s was not held:\n%s" % (address, server.log_text()[-3000:]))
    set_live(server, "00000001", "EnableSMTPOutExternalDomain", "0")
    code, text = etrn(server, "Work")
    if code != 458 or b"activated" in text:
        fail("ETRN with sending off was answered %d %r" % (code, text))
    if "ETRN queue Work not run: sending to outside domains is off" not in server.log_text():
        fail("ETRN with sending off logged no reason:\n" + server.log_text()[-2000:])
    # A later request through the same path, with sending on again, for a
    # queue of its own: once its message has reached the peer, a run the
    # refused request had started or left waiting would have sent too.
    set_live(server, "00000002", "EnableSMTPOutExternalDomain", "1")
    code, text = etrn(server, "Mark")
    if code != 250 or not wait_for(lambda: peer.received("mark@mark.test"), PATIENCE):
        fail("ETRN for the marker's queue sent nothing (%d %r):\n%s"
             % (code, text, server.log_text()[-3000:]))
    if peer.received("bob@held.test") or not held():
        fail("the held message moved on the request refused while sending was off")
    code, text = etrn(server, "Work")
    if code != 250:
        fail("ETRN with sending on was answered %d %r" % (code, text))
    if not wait_for(lambda: peer.received("bob@held.test"), PATIENCE):
        fail("ETRN sent no held message:\n" + server.log_text()[-3000:])
    print("ok  ETRN with sending off, then on")


def run_case(server, name, prepare, door):
    """None when the command did its work, else what went wrong."""
    done = prepare()
    # Nothing of the schedule's own does the work meanwhile.
    server.ticks()
    if done():
        return "%s: the work was done before the command" % name
    door()
    if not wait_for(done, PATIENCE):
        return "%s did not do its work" % name
    print("ok  %s" % name)
    return None


def main():
    if not os.path.exists(NORVIK):
        fail("no norvik at " + NORVIK)
    peer = Peer()
    threading.Thread(target=peer.serve_forever, daemon=True).start()
    xvfb, display = start_xvfb()
    with tempfile.TemporaryDirectory() as work:
        server = Server(work, peer)
        env = display_env(display)
        dump = os.path.join(work, "screen.txt")
        env["VELTRANE_UI_TEXT_DUMP"] = dump
        screen = Screen(env, dump)
        # Work for the runs of the start, which are over once it is done:
        # whatever comes later waits for its command.
        spool = os.path.join(server.base, "spool")  # the server's own spelling
        for folder, name, token in ((spool, "start.MSG", "start-spooled"),
                                    (server.pickup, "start.MSG", "start-picked"),
                                    (server.mailbox("bob"), "0000strt.MSG", "start-collected")):
            os.makedirs(folder, exist_ok=True)
            drop(folder, name, message(token, "alice@" + DOMAIN))
        try:
            server.start(ready=None, env=env)
            if not wait_for(lambda: "Kavrin server started" in server.log_text(), PATIENCE):
                fail("norvik did not start:\n" + server.log_text()[-3000:])
            # The inbound run has asked the peer.
            if not wait_for(lambda: peer.etrn_count() >= 1, PATIENCE):
                fail("no inbound run at start:\n" + server.log_text()[-3000:])
            if not wait_for(lambda: all(server.has_mail("alice", token) for token in
                                        ("start-spooled", "start-picked", "start-collected")),
                            PATIENCE):
                fail("the runs of the start did not do their work:\n" + server.log_text()[-3000:])
            console = Console(server.ports["KavrinServerListenPort"], "s3cret!")
            console.pump(0.5)
            work_ = Work(server, peer, console)

            def remote(command):
                return lambda: console.send(command + b"\r\n")

            def trigger(flags):
                def write():
                    drop(os.path.dirname(server.trigger), os.path.basename(server.trigger),
                         flags.encode())
                return write

            def menu(*letters):
                return lambda: screen.menu("Veltrane", *letters)

            cases = [
                ("+LOCAL", work_.spool, remote(b"+LOCAL")),
                ("+SEND", work_.outside, remote(b"+SEND")),
                ("+REQ", work_.retry, remote(b"+REQ")),
                ("+COLLECT", work_.collect, remote(b"+COLLECT")),
                ("+HOUSE", work_.housekeeping, remote(b"+HOUSE")),
                ("+EXPORT", work_.export, remote(b"+EXPORT")),
                ("trigger 1000 (collect)", work_.collect, trigger("1000")),
                ("trigger 0100 (send)", work_.outside, trigger("0100")),
                ("trigger 0010 (local)", work_.spool, trigger("0010")),
                ("trigger 0001 (requeue)", work_.retry, trigger("0001")),
                ("menu Process Local Mail", work_.spool, menu("m", "p")),
                ("menu Initiate POP Collect", work_.collect, menu("m", "i")),
                ("menu Send Waiting Mail Now", work_.outside, menu("m", "s", "Return")),
                ("menu Requeue Failed Messages", work_.retry, menu("m", "r")),
                ("menu Process Mailscan Directories", work_.pickup, menu("m", "m")),
                ("menu Start Housekeeper", work_.housekeeping, menu("m", "s", "s", "Return")),
            ]
            # Every case runs, so that one failure does not hide another.
            failures = [f for f in (run_case(server, *case) for case in cases) if f]
            if failures:
                fail("\n".join(failures) + "\n" + server.log_text()[-4000:])
            if os.path.exists(server.trigger):
                fail("a trigger file was left")

            # The log levels: each is logged, and a verbose line reaches the
            # file only while the level lets it through.
            levels = [("d", "diagnostic"), ("v", "verbose"), ("i", "informational"),
                      ("l", "limited"), ("n", "none")]
            for letter, word in levels:
                line = "Log level set to " + word
                seen = server.count(line)
                screen.menu("Veltrane", "a", "l", letter)
                if not wait_for(lambda: server.count(line) > seen, PATIENCE):
                    fail("menu log level %s was not set" % word)
            # The listener logs a connection before the session greets it,
            # and the console's log-on reads past that greeting.
            Console(server.ports["KavrinServerListenPort"], "s3cret!").close()
            if server.count("Kavrin client connected from IP address") != 1:
                fail("a verbose line reached the log at level none")
            line = "Log level set to diagnostic"
            seen = server.count(line)
            screen.menu("Veltrane", "a", "l", "d")
            if not wait_for(lambda: server.count(line) > seen, PATIENCE):
                fail("menu log level diagnostic was not set again")
            Console(server.ports["KavrinServerListenPort"], "s3cret!").close()
            if not wait_for(lambda: server.count("Kavrin client connected from IP address") == 2,
                            PATIENCE):
                fail("verbose lines did not come back at level diagnostic")
            print("ok  menu log levels")

            # The console program is not installed beside this server.
            os.makedirs(os.path.join(server.base, "APPS"))
            screen.menu("Veltrane", "f", "v")
            if not wait_for(lambda: "Failed to start Admin, error reported: The specified file "
                            "was not found." in server.log_text(), PATIENCE):
                fail("menu Load Veltrane Admin did not try to start the console:\n"
                     + server.log_text()[-2000:])
            print("ok  menu Load Veltrane Admin")
            check_etrn_with_sending_off(server, peer)
            console.close()
        finally:
            status = server.stop()
            peer.shutdown()
            peer.server_close()
            stop_xvfb(xvfb)
        if status not in (0, None):
            fail("norvik ended with %s" % status)
    print("ok")


if __name__ == "__main__":
    main()
