"""Norvik's windows on a real X server (Xvfb): the window tests run there
(not off-screen), then norvik itself starts on a copy of the sample base
directory, shows its main window, and still ends with status 0 and the
shut-down lines of its log after SIGTERM."""

import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

BUILD = os.environ.get("VELTRANE_BUILD", "build")
SOURCE = os.environ.get("VELTRANE_SOURCE", os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
NORVIK = os.path.join(BUILD, "norvik")
WINDOW_TESTS = os.path.join(BUILD, "test_veltrane_norvik")


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def find_file(folder, name):
    for entry in os.listdir(folder):
        if entry.lower() == name.lower():
            return os.path.join(folder, entry)
    return None


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_for(predicate, seconds):
    end = time.time() + seconds
    while time.time() < end:
        if predicate():
            return True
        time.sleep(0.1)
    return predicate()


def fresh_base(work):
    base = os.path.join(work, "base")
    shutil.copytree(os.path.join(SOURCE, "sample", "base"), base)
    main_file = find_file(os.path.join(base, "config"), "VELTRANE.DAT")
    with open(main_file, "rb") as f:
        lines = f.read().split(b"\r\n")
    for i, line in enumerate(lines):
        key = line.split(b"=", 1)[0]
        if key in (b"POPServerListenPort", b"SMTPServerListenPort", b"KavrinServerListenPort"):
            lines[i] = key + b"=" + str(free_port()).encode()
    with open(main_file, "wb") as f:
        f.write(b"\r\n".join(lines))
    return base


def log_text(base):
    path = find_file(base, "norvik.log")
    if not path:
        return ""
    with open(path, "rb") as log:
        return log.read().decode("latin-1")


def start_xvfb():
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
                             "-nolisten", "tcp"], pass_fds=(write_end,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    end = time.time() + 20
    while not number.endswith(b"\n") and time.time() < end:
        chunk = os.read(read_end, 16)
        if not chunk:
            break
        number += chunk
    os.close(read_end)
    if not number.strip():
        xvfb.kill()
        fail("Xvfb did not start")
    return xvfb, ":" + number.strip().decode()


def window_names(env):
    if not shutil.which("xwininfo"):
        return None
    result = subprocess.run(["xwininfo", "-root", "-tree"], env=env, capture_output=True, timeout=20)
    return result.stdout.decode("latin-1", "replace")


def main():
    for program in (NORVIK, WINDOW_TESTS):
        if not os.path.exists(program):
            fail("no %s" % program)
    xvfb, display = start_xvfb()
    try:
        env = dict(os.environ)
        env.pop("QT_QPA_PLATFORM", None)
        env.pop("WAYLAND_DISPLAY", None)
        env["DISPLAY"] = display

        # The window tests on the X server instead of the off-screen platform.
        tests_env = dict(env, VELTRANE_NORVIK_TEST_DISPLAY="1")
        run = subprocess.run([WINDOW_TESTS, "--gtest_filter=NorvikWindows.*"], env=tests_env,
                             capture_output=True, timeout=240)
        if run.returncode != 0:
            print(run.stdout.decode("latin-1")[-4000:])
            fail("the window tests failed under Xvfb")

        with tempfile.TemporaryDirectory() as work:
            base = fresh_base(work)
            server = subprocess.Popen([NORVIK, base], env=env, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.PIPE)
            try:
                if not wait_for(lambda: "Dispatcher engine started" in log_text(base), 20):
                    fail("norvik did not start under Xvfb:\n" + log_text(base)[-2000:])
                names = window_names(env)
                if names is not None and '"Veltrane' not in names:
                    fail("no Veltrane main window on the display:\n" + names[-2000:])
                server.send_signal(signal.SIGTERM)
                status = server.wait(timeout=30)
            finally:
                if server.poll() is None:
                    server.kill()
                    server.wait()
            if status != 0:
                fail("norvik ended with %s after SIGTERM under Xvfb" % status)
            text = log_text(base)
            waiting = text.find("Waiting for threads to exit...")
            releasing = text.find("Veltrane is shutting down and releasing resources...")
            if waiting < 0 or releasing < waiting:
                fail("shut-down lines missing or out of order:\n" + text[-2000:])
            # With a display the log window's lines stay in the window.
            stderr = server.stderr.read().decode("latin-1")
            if "Dispatcher engine started" in stderr:
                fail("log lines went to standard error although a display was there")
    finally:
        xvfb.terminate()
        try:
            xvfb.wait(timeout=10)
        except subprocess.TimeoutExpired:
            xvfb.kill()
            xvfb.wait()
    print("ok")


if __name__ == "__main__":
    main()
