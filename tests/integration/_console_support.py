"""Shared by the tests that reach the remote console from a loopback address
of their choosing, as guessers and the operator do: the prompt, a password,
the 64-byte hello block of a log-on."""

import socket

PROMPT = b"+PASS\r\n"
# The password of remote_console.Server's console user "ops".
OPERATOR_PASSWORD = b"s3cret!\r\n"


def connect(port, source, timeout=30):
    return socket.create_connection(("127.0.0.1", port), timeout=timeout,
                                    source_address=(source, 0))


def prompt(s):
    """The console's prompt, or b"" when the connection was refused."""
    try:
        return s.recv(7)
    except OSError:
        return b""


def console_connect(port, source, password=None, timeout=30):
    """A console connection: None when refused before the prompt, else the
    socket (after sending the password, when given)."""
    s = connect(port, source, timeout)
    if prompt(s) != PROMPT:
        s.close()
        return None
    if password is not None:
        s.sendall(password)
    return s


def operator_logs_on(port, source):
    """Whether the operator got the 64-byte hello block."""
    try:
        s = console_connect(port, source, OPERATOR_PASSWORD)
        if s is None:
            return False
        with s:
            hello = b""
            while len(hello) < 64:
                chunk = s.recv(64 - len(hello))
                if not chunk:
                    return False
                hello += chunk
    except OSError:
        return False
    return True


def held_lines(log, source):
    """The log's lines saying a password check from source waited its turn."""
    return [line for line in log.splitlines()
            if "check held for" in line and line.rstrip().endswith("from " + source)]
