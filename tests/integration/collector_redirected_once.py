"""A message the collector redirected is not redirected again when norvik
dies after the redirect server took it.

A provider of ours holds one message for bob; the collector redirects it to
a sink of ours that keeps each transaction it answers 250. The sink kills
norvik (and checks that it died of it) at the QUIT after its 250, or at the
end of the data before any answer; norvik is started again and collects
once more: the sink holds the message once, and the provider, when the entry
removes mail, was told to delete it once."""

import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import PATIENCE, ScriptedPop3, check, fail, wait_for  # noqa: E402
from collector_hostile_providers import collector_norvik  # noqa: E402
from sent_once_through_quit import Sink  # noqa: E402

SUBJECT = "redirected once"
BODY = b"Subject: redirected once\r\nMessage-ID: <r1@far.test>\r\n\r\nbody\r\n"


class Running:
    """norvik's process as the sink kills it: the one running then, so that
    the sink can be armed before norvik starts collecting."""

    def __init__(self, norvik):
        self.norvik = norvik

    def send_signal(self, sig):
        self.norvik.process.send_signal(sig)

    def wait(self, timeout):
        return self.norvik.process.wait(timeout=timeout)


def run_case(work, point, remove):
    name = "%s-%s" % (point, "remove" if remove else "leave")
    provider = ScriptedPop3({"bob": [{"body": BODY, "uid": "u1"}]})
    sink = Sink()
    try:
        norvik = collector_norvik(work, name, provider, remove,
                                  "Redirect,,,127.0.0.1:%d,,dest@far.test,L," % sink.port)
        setattr(sink, point, Running(norvik))
        norvik.start(ready=None)
        if not wait_for(lambda: sink.killed, PATIENCE):
            norvik.kill()
            fail("%s: norvik was not killed by the sink; log:\n%s"
                 % (name, norvik.log_text()[-3000:]))
        norvik.process = None
        at_kill = 1 if point == "kill_at_quit" else 0
        check(sink.count(SUBJECT) == at_kill,
              "%s: the sink holds %d copies at the kill" % (name, sink.count(SUBJECT)))
        check(provider.held() == 1, "%s: the provider still holds the message" % name)
        with norvik:
            # The killed session, then the next run's.
            check(wait_for(lambda: provider.sessions >= 2, PATIENCE),
                  "%s: norvik collected again:\n%s" % (name, norvik.log_text()[-3000:]))
        check(sink.count(SUBJECT) == 1,
              "%s: the sink holds %d copies after the restart; log:\n%s"
              % (name, sink.count(SUBJECT), norvik.log_text()[-3000:]))
        if remove:
            check(provider.held() == 0 and len(provider.deletes) == 1,
                  "%s: the provider deleted it once: %d deletes, %d held"
                  % (name, len(provider.deletes), provider.held()))
    finally:
        provider.close()
        sink.close()


def main():
    with tempfile.TemporaryDirectory() as work:
        for point in ("kill_at_quit", "kill_at_data_end"):
            for remove in (True, False):
                run_case(work, point, remove)
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
