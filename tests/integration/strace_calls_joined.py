"""The reader of strace's output joins a call that strace wrote in two pieces
(another thread's line between its start and its end) into one whole call,
and finds the call that an injected kill struck."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _strace_support import Call, calls_in, struck_call  # noqa: E402

RECORD = '".../UID/127.0.0.1-bob.stored"'

# (output, the calls read from it)
READ = [
    # A kill struck the openat while another thread was caught outside any call.
    ("26426 openat(AT_FDCWD, %s, O_RDONLY|O_CLOEXEC <unfinished ...>\n"
     "26428 ???( <unfinished ...>\n"
     "26426 <... openat resumed>)             = ?\n"
     "26426 +++ killed by SIGKILL +++\n" % RECORD,
     [Call(26426, "openat", "AT_FDCWD, %s, O_RDONLY|O_CLOEXEC" % RECORD, "?")]),
    # Arguments written at the end; a quoted ") = " is no end; order of start.
    ('100 read(3,  <unfinished ...>\n'
     '101 write(1, "a) = b", 6) = 6\n'
     '100 <... read resumed>"xy", 4096) = 2\n'
     '101 --- SIGCHLD {si_signo=SIGCHLD} ---\n'
     '101 unlink("gone") = -1 ENOENT (No such file or directory)\n',
     [Call(100, "read", '3, "xy", 4096', "2"),
      Call(101, "write", '1, "a) = b", 6', "6"),
      Call(101, "unlink", '"gone"', "-1 ENOENT (No such file or directory)")]),
    # A start never resumed (the thread died with the process), a resumed
    # piece with only the result, a line cut off at the end, no thread ids.
    ('7 unlinkat(AT_FDCWD, "a", 0 <unfinished ...>\n'
     '8 exit_group(0 <unfinished ...>\n'
     '8 <... exit_group resumed> = ?\n'
     'rename("a", "b") = 0\n'
     'fsync(4',
     [Call(7, "unlinkat", 'AT_FDCWD, "a", 0', "?"),
      Call(8, "exit_group", "0", "?"),
      Call(None, "rename", '"a", "b"', "0"),
      Call(None, "fsync", "4", "?")]),
]

# Thread 1 opens twice (killed at the second), thread 2 once; thread 2's
# unlink never returned.
TRACE = calls_in('1 openat(AT_FDCWD, "r", O_RDONLY) = 3\n'
                 '2 openat(AT_FDCWD, "r", O_RDONLY <unfinished ...>\n'
                 '1 openat(AT_FDCWD, "r", O_RDONLY <unfinished ...>\n'
                 '2 <... openat resumed>) = 4\n'
                 '2 unlink("r" <unfinished ...>\n'
                 '1 <... openat resumed>) = ?\n')

# (names, when, the struck call's thread, or None)
STRUCK = [
    ("openat", 2, 1),
    ("openat", 1, None),  # the first of each thread returned
    ("unlinkat,unlink", 1, 2),
    (["fsync"], 1, None),
]


def main():
    wrong = []
    for text, expected in READ:
        got = calls_in(text)
        if got != expected:
            wrong.append("read %r:\n  got %s\n  expected %s"
                         % (text, [str(c) for c in got], [str(c) for c in expected]))
    for names, when, thread in STRUCK:
        got = struck_call(TRACE, names, when)
        if (got and got.pid) != thread:
            wrong.append("%r #%d struck %s, expected thread %r" % (names, when, got, thread))
    if wrong:
        print("FAIL: " + "\n".join(wrong))
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
