"""A provider that goes silent halfway through a RETR is held to the
collector's minimum rate: norvik ends the connection as it ends a too-slow
one, once a minute of its clock has passed (the idle timeout of the
collector connection is 10 minutes), and the message stays on the provider
with nothing of it kept."""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import PATIENCE, check, log_seconds  # noqa: E402
from collector_hostile_providers import Provider, collector_norvik, leftovers  # noqa: E402


def main():
    with tempfile.TemporaryDirectory() as work:
        provider = Provider("stall")
        norvik = collector_norvik(work, "silent", provider)
        try:
            norvik.start()
            check(provider.in_retr.wait(PATIENCE),
                  "the collector sent RETR:\n" + norvik.log_text()[-3000:])
            ended = provider.closed.wait(2 * PATIENCE)
            log = norvik.log_text()
            check(ended, "the silent RETR was not abandoned:\n" + log[-3000:])
            check("came slower than" in log, "ended as a too-slow download:\n" + log[-3000:])
            # By the server's clock: from its RETR line to the line ending it.
            lines = log.splitlines()
            took = (log_seconds(next(line for line in lines if "came slower than" in line))
                    - log_seconds(next(line for line in lines if "> RETR 1" in line)))
            check(took >= 50, "abandoned after %d s of silence, before the rate could tell" % took)
            check(not provider.deleted, "the message stays on the provider")
            check(leftovers(norvik) == [], "kept of the message: %r" % leftovers(norvik))
        finally:
            norvik.stop()
            provider.running = False
            provider.close()
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
