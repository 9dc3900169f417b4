"""strace's output file (-f, -o) read back as whole calls.

When another thread's line comes between a call's start and its end, strace
writes the call in two pieces:

    26426 openat(AT_FDCWD, "x", O_RDONLY <unfinished ...>
    26428 write(1, "y", 1) = 1
    26426 <... openat resumed>) = ?

The reader joins the pieces by thread id, so the killed openat above reads
as one call whose result is "?". A thread that strace caught outside any
call it can name ("???(") is left out; so are the lines that are no call
("+++ killed by SIGKILL +++", "--- SIGCHLD ... ---")."""

import collections
import os
import re
import signal
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import NORVIK, PATIENCE, Norvik, fail, wait_for  # noqa: E402

_LEADER = re.compile(r"^(?:(\d+)\s+)?(.*)$")
_STARTED = re.compile(r"^([a-z_][a-z0-9_]*|\?\?\?)\((.*)$")
_RESUMED = re.compile(r"^<\.\.\. ([a-z_][a-z0-9_]*|\?\?\?) resumed>(.*)$")
_ENDED = re.compile(r"^(.*)\)\s+=\s+(\S.*)$")
# A resumed piece may hold only the result, the arguments' close written before.
_RESUMED_ENDED = re.compile(r"^(?:(.*)\))?\s*=\s+(\S.*)$")
_UNFINISHED = " <unfinished ...>"


class Call(collections.namedtuple("Call", "pid name arguments result")):
    """One call as strace saw it: the thread id (None when strace gave none),
    the call's name, its arguments as strace wrote them, and its result as
    written ("3", "-1 ENOENT (No such file or directory)"), or "?" when it
    never returned."""

    __slots__ = ()

    @property
    def returned(self):
        return self.result != "?"

    def __str__(self):
        return "%s %s(%s) = %s" % (self.pid, self.name, self.arguments, self.result)


def calls_in(text):
    """The calls of strace's output text, whole, in the order they began."""
    begun = []  # [pid, name, arguments, result], result None while unfinished
    open_by_thread = {}
    for line in text.splitlines():
        pid, rest = _LEADER.match(line.rstrip()).groups()
        pid = int(pid) if pid else None
        resumed = _RESUMED.match(rest)
        if resumed:
            name, tail = resumed.groups()
            entry = open_by_thread.pop(pid, None)
            if entry is None or entry[1] != name:
                entry = [pid, name, "", None]
                begun.append(entry)
            ended = _RESUMED_ENDED.match(tail)
            if ended:
                entry[2] += ended.group(1) or ""
                entry[3] = ended.group(2)
            continue
        started = _STARTED.match(rest)
        if not started:
            continue
        name, tail = started.groups()
        entry = [pid, name, tail, None]
        begun.append(entry)
        ended = _ENDED.match(tail)
        if tail.endswith(_UNFINISHED):
            entry[2] = tail[:-len(_UNFINISHED)]
            open_by_thread[pid] = entry
        elif ended:
            entry[2], entry[3] = ended.groups()
        # else the output ends part way through the line: the call has not returned
    return [Call(pid, name, arguments, "?" if result is None else result)
            for pid, name, arguments, result in begun if name != "???"]


def read_calls(path):
    with open(path, "rb") as f:
        return calls_in(f.read().decode("latin-1"))


def struck_call(calls, names, when):
    """The call that an "inject=NAMES:signal=SIGKILL:when=WHEN" struck: one of
    names (a list, or a string that strace's option would take) that never
    returned and is the when-th call of its name in its thread (strace counts
    each name in each thread apart); None when there is none."""
    if isinstance(names, str):
        names = names.split(",")
    seen = collections.Counter()
    for call in calls:
        if call.name in names:
            seen[(call.pid, call.name)] += 1
            if not call.returned and seen[(call.pid, call.name)] == when:
                return call
    return None


def stopped_threads(pid):
    """The names of process pid's threads that a tracer holds stopped."""
    names = []
    try:
        tasks = os.listdir("/proc/%d/task" % pid) if pid else []
    except OSError:
        return names
    for task in tasks:
        try:
            with open("/proc/%d/task/%s/stat" % (pid, task)) as f:
                stat = f.read()
        except OSError:
            continue
        name, state = stat[stat.index("(") + 1:stat.rindex(")")], stat[stat.rindex(")") + 2]
        if state == "t":
            names.append(name)
    return names


def traced_threads(pid):
    """How many of process pid's threads have a tracer."""
    count = 0
    try:
        tasks = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return 0
    for task in tasks:
        try:
            with open("/proc/%d/task/%s/status" % (pid, task)) as f:
                count += any(line.startswith("TracerPid:") and line.split()[1] != "0"
                             for line in f)
        except OSError:
            pass
    return count


def attach(pid, options):
    """strace attached to every thread of the running process pid with options
    (after -f -q and signal=none); returns once each thread is traced."""
    tracer = subprocess.Popen(["strace", "-f", "-q", "-e", "signal=none"] + list(options)
                              + ["-p", str(pid)], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    if not wait_for(lambda: traced_threads(pid) == len(os.listdir("/proc/%d/task" % pid)),
                    PATIENCE):
        tracer.kill()
        fail("strace did not attach to process %d" % pid)
    return tracer


class TracedNorvik(Norvik):
    """norvik started by strace with options (a list, after -f -q and
    signal=none). Signals go to norvik itself: one sent to strace would leave
    norvik running untraced, and strace ends with norvik."""

    def __init__(self, work, options=(), **kwargs):
        super().__init__(work, **kwargs)
        self.options = list(options)

    def command(self):
        return ["strace", "-f", "-q", "-e", "signal=none"] + self.options + [NORVIK, self.base]

    def norvik_pid(self):
        """norvik's own process id, strace's child; None once it has ended."""
        tracer = self.process.pid
        try:
            with open("/proc/%d/task/%d/children" % (tracer, tracer)) as f:
                children = [int(pid) for pid in f.read().split()]
        except OSError:
            return None
        return children[0] if children else None

    def signal(self, sig):
        pid = self.norvik_pid()
        if pid is not None:
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                pass

    def stopped_threads(self):
        """The names of norvik's threads that strace holds stopped."""
        return stopped_threads(self.norvik_pid())

    def stop(self, must_end=False, timeout=60):
        if self.process is None:
            return None
        for sig in (signal.SIGTERM, signal.SIGKILL):
            self.signal(sig)
            try:
                self.process.wait(timeout=timeout)
                break
            except subprocess.TimeoutExpired:
                if must_end:
                    self.signal(signal.SIGKILL)
                    self.process.wait()
                    self.process = None
                    fail("norvik did not stop on SIGTERM")
        status = self.process.returncode
        self.process = None
        return status
