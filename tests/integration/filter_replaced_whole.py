"""The attachment filter replaces a held message by a whole filtered copy. A
message held for the filter (as a collector leaves it) waits in alice's
mailbox at start-up; the rule cuts its zip and forwards the zip to bob.
Norvik runs under strace, which kills it at one step of the replacement: the
rename of the filtered copy over the message, the flush of alice's folder
before the forward commits, the flush after the rename. Each kill is checked
to have happened, at that step. After the next start alice
holds the message once, byte for byte what a run without a kill leaves, bob
holds the forward once, and nothing of the run is left beside them."""
import base64
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import (NORVIK, PATIENCE, Norvik, check, find_entry, set_keys,  # noqa: E402
                           wait_for)

HELD = "01abcd00"
FIELDS = ["Strip", "", "", "A", "", "O", "I", "Y", "C", "", "", "bob@veltrane.test"] + [""] * 9 + [
    "application/zip", "*.zip"]
RULE = ("[Rules]\r\nRavelinRule=Strip\r\nRavelinTypeSetInfo=%s\r\n[Configuration]\r\n"
        % ",".join(FIELDS)).encode()


def message():
    rng = random.Random(7)
    archive = base64.encodebytes(b"PK\x03\x04" + rng.randbytes(30000)).replace(b"\n", b"\r\n")
    return (b"From: sender@far.test\r\nTo: alice@veltrane.test\r\nSubject: held\r\n"
            b"Mime-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"BB\"\r\n\r\n"
            b"--BB\r\nContent-Type: text/plain\r\n\r\nthe text stays\r\n"
            b"--BB\r\nContent-Type: application/zip; name=\"archive.zip\"\r\n"
            b"Content-Transfer-Encoding: base64\r\n\r\n" + archive + b"--BB--\r\n")


def mailbox_files(norvik, box):
    return sorted(os.listdir(norvik.mailbox(box)))


def delivered(norvik, box):
    names = mailbox_files(norvik, box)
    if any(not n.upper().endswith(".MSG") and n != ".keep" for n in names):
        return None  # something is still held or being made
    out = []
    for name in names:
        if name.upper().endswith(".MSG"):
            with open(os.path.join(norvik.mailbox(box), name), "rb") as f:
                out.append(f.read())
    return out


def prepare(work, name):
    norvik = Norvik(work, name=name)
    set_keys(find_entry(norvik.config, "SCHEDULE.DAT"), {"ProcessLocal": "1"})
    norvik.add_account("carl")  # where spool passes are shown
    with open(find_entry(norvik.config, "RAVELIN.DAT"), "wb") as f:
        f.write(RULE)
    folder = norvik.mailbox("alice")
    for extension, content in (("MSG", message()), ("LCK", b"lck"), ("RVH", b"Strip")):
        with open(os.path.join(folder, "%s.%s" % (HELD, extension)), "wb") as f:
            f.write(content)
    return norvik


def settle(norvik):
    """Starts norvik and waits until alice's message and bob's forward are
    let go; returns (alice's messages, bob's messages)."""
    with norvik:
        check(wait_for(lambda: delivered(norvik, "alice") and delivered(norvik, "bob"), PATIENCE),
              "the held message and its forward are let go:\n%s\n%s" % (
                  mailbox_files(norvik, "alice"), norvik.log_text()[-3000:]))
        norvik.spool_passes(user="carl")  # further spool passes double nothing
        return delivered(norvik, "alice"), delivered(norvik, "bob")


def traced_children(pid):
    """The processes strace started (read before it is stopped: a tracee
    outlives a tracer that ends)."""
    found = []
    for task in os.listdir("/proc/%d/task" % pid):
        with open("/proc/%d/task/%s/children" % (pid, task)) as f:
            found += [int(child) for child in f.read().split()]
    return found


def killed_at(work, name, path, calls, when):
    """Runs norvik under strace until the when-th of the calls (on path, when
    given) in one thread kills it, and returns it; None when it was not killed
    (the step was not reached)."""
    norvik = prepare(work, name)
    traced = ",".join(calls)
    command = ["strace", "-f", "-qq", "-o", "/dev/null"]
    if path:
        command += ["-P", path.replace("@", norvik.base)]
    command += ["-e", "trace=" + traced, "-e",
                "inject=%s:signal=SIGKILL:when=%d" % (traced, when), NORVIK, norvik.base]
    tracer = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        tracer.wait(timeout=PATIENCE)
    except subprocess.TimeoutExpired:
        for child in traced_children(tracer.pid):
            os.kill(child, signal.SIGKILL)
        tracer.wait()
        return None
    check(tracer.returncode in (-9, 137),
          "%s: norvik ended with %s, not by the kill" % (name, tracer.returncode))
    return norvik


def main():
    if not shutil.which("strace"):
        print("strace is not installed")
        return 77
    with tempfile.TemporaryDirectory() as work:
        reference_alice, reference_bob = settle(prepare(work, "unkilled"))
        check(len(reference_alice) == 1 and b"archive.zip" not in reference_alice[0]
              and b"the text stays" in reference_alice[0], "a run without a kill filters")
        whole = message()
        section = whole[whole.index(b"Content-Type: application/zip"):whole.index(b"--BB--")]
        check(len(reference_bob) == 1 and section in reference_bob[0],
              "a run without a kill forwards the zip once")
        # The filter thread renames twice: its held mark's new record, then
        # the filtered copy over the message. Alice's folder is flushed
        # twice: after that record, before the forward commits; after the
        # replacement. What stands when the kill came shows the step.
        original = message()
        steps = [("replacing rename", None, ("rename", "renameat", "renameat2"), 2, original),
                 ("folder flush before the forward commits", "@/users/alice",
                  ("fsync", "fdatasync"), 1, original),
                 ("folder flush after the replacement", "@/users/alice", ("fsync", "fdatasync"),
                  2, reference_alice[0])]
        for name, path, calls, when, standing in steps:
            norvik = killed_at(work, name.replace(" ", "-"), path, calls, when)
            check(norvik is not None, name + ": the step was not reached")
            with open(os.path.join(norvik.mailbox("alice"), HELD + ".MSG"), "rb") as f:
                check(f.read() == standing, name + ": the kill came at another step")
            check(HELD + ".RVH" in mailbox_files(norvik, "alice"), name + ": still held")
            alice, bob = settle(norvik)
            check(alice == reference_alice, "%s: alice holds %d messages, not the whole filtered "
                  "one (%s)" % (name, len(alice), [len(m) for m in alice]))
            check(len(bob) == 1 and section in bob[0],
                  "%s: bob holds %d whole forwards of %d" % (
                      name, sum(section in m for m in bob), len(bob)))
            work_folder = find_entry(norvik.base, "work")
            check(not os.listdir(work_folder), "%s: the work folder keeps %s"
                  % (name, os.listdir(work_folder)))
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
