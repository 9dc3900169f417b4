"""The store on a file system whose journal keeps its order (ext4 with its
journal inside, on a loop device in the build folder), where a message's data
is only written out and the commit of its mark's removal makes both durable:
- the file layer says so of a file there;
- the store's own tests pass there;
- norvik, its base there, keeps every message of sessions at once whole in
  the mailboxes, and leaves no receiving mark behind.
Mounting needs root and a loop device; without them the test is skipped."""

import os
import shutil
import smtplib
import subprocess
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import BUILD, Norvik, check, fail  # noqa: E402

SKIPPED = 77  # the integration tests' skip code


def skip(reason):
    print("SKIPPED: " + reason)
    sys.exit(SKIPPED)


def run_gtest(binary, env, gtest_filter="*"):
    path = os.path.join(BUILD, binary)
    if not os.path.exists(path):
        fail("no " + path)
    run = subprocess.run([path, "--gtest_filter=" + gtest_filter], env=env,
                         capture_output=True, timeout=300)
    out = run.stdout.decode("latin-1")
    if run.returncode != 0 or "PASSED" not in out or "SKIPPED" in out:
        print(out[-6000:])
        fail(binary + " failed on the journaled file system")


def send(norvik, sender, count):
    with smtplib.SMTP("127.0.0.1", norvik.smtp_port, timeout=30) as smtp:
        for n in range(count):
            body = ("Subject: %s %d\r\n\r\n" % (sender, n) + "line of text\r\n" * 200)
            smtp.sendmail(sender + "@veltrane.test", ["alice@veltrane.test"], body.encode())


def exercise(mount):
    tmp = os.path.join(mount, "tmp")
    os.makedirs(tmp)
    env = dict(os.environ, TMPDIR=tmp, VELTRANE_ORDERED_JOURNAL="1")
    run_gtest("test_veltrane_sys", env, "FileTest.AJournalInsideTheFileSystemKeepsOrder")
    run_gtest("test_veltrane_mail_store", env)

    senders, each = ["s%d" % n for n in range(4)], 25
    with Norvik(mount) as norvik:
        threads = [threading.Thread(target=send, args=(norvik, s, each)) for s in senders]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(120)
        stored = [data for _, data in norvik.stored("alice")]
        marks = [name for name in os.listdir(norvik.mailbox("alice"))
                 if name.upper().endswith(".LCC")]
    check(len(stored) == len(senders) * each,
          "%d of %d messages stored" % (len(stored), len(senders) * each))
    # The store keeps a message without the line end before the final dot.
    cut = [m[-80:] for m in stored
           if m.count(b"line of text") != 200 or not m.endswith(b"line of text")]
    check(not cut, "stored messages cut: %s" % cut[:2])
    check(not marks, "receiving marks left: %s" % marks)


def main():
    if os.geteuid() != 0:
        skip("mounting a file system needs root")
    for tool in ("mkfs.ext4", "mount", "umount"):
        if not shutil.which(tool):
            skip(tool + " is not installed")
    image = os.path.join(BUILD, "store_on_journal.img")
    mount = os.path.join(BUILD, "store_on_journal")
    os.makedirs(mount, exist_ok=True)
    with open(image, "wb") as f:
        f.truncate(128 << 20)
    mounted = False
    try:
        subprocess.run(["mkfs.ext4", "-q", "-F", image], check=True, timeout=60)
        if subprocess.run(["mount", "-o", "loop", image, mount],
                          capture_output=True, timeout=60).returncode != 0:
            skip("no loop device can be mounted here")
        mounted = True
        exercise(mount)
    finally:
        if mounted:
            subprocess.run(["umount", mount], timeout=60)
        os.remove(image)
        os.rmdir(mount)
    print("store on a journaled ext4: the file layer, the store's tests and 100 messages "
          "of four sessions at once, all whole")


if __name__ == "__main__":
    main()
