"""The window layer's focus, capture and key tests on a real X server (Xvfb),
where activation and focus changes come from the window system rather than
the off-screen platform; the automatic form layout runs there too and leaves
its pages as PNGs in the build folder (form_layout_png/) for a look."""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import BUILD, fail  # noqa: E402
from norvik_windows_xvfb import start_xvfb  # noqa: E402

UI_TESTS = os.path.join(BUILD, "test_veltrane_ui")
# Where focus, activation and keys come from the window system.
ON_DISPLAY = ("Focus.*:Keys.*:CustomHosting.*:FormLayout.*:SplitterKeys.*:WizardSheet.*:"
              "Controls.*:TestHelpers.*")


def main():
    if not os.path.exists(UI_TESTS):
        fail("no %s" % UI_TESTS)
    xvfb, display = start_xvfb()
    try:
        env = dict(os.environ)
        env.pop("QT_QPA_PLATFORM", None)
        env.pop("WAYLAND_DISPLAY", None)
        env["DISPLAY"] = display
        env["VELTRANE_UI_TEST_DISPLAY"] = "1"
        env["VELTRANE_FORM_PNG_DIR"] = os.path.join(BUILD, "form_layout_png")
        os.makedirs(env["VELTRANE_FORM_PNG_DIR"], exist_ok=True)
        run = subprocess.run([UI_TESTS, "--gtest_filter=" + ON_DISPLAY], env=env,
                             capture_output=True, timeout=240)
        out = run.stdout.decode("latin-1")
        if run.returncode != 0 or "PASSED" not in out:
            print(out[-6000:])
            print(run.stderr.decode("latin-1")[-2000:])
            fail("the focus and key tests failed under Xvfb")
    finally:
        xvfb.terminate()
        xvfb.wait(timeout=20)
    print("ok")


if __name__ == "__main__":
    main()
