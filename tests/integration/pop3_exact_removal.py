"""A POP3 client's deletions take exactly the files it deleted: a mailbox
file whose name holds pattern characters ("x*.MSG") is removed by its name
alone at QUIT, and the messages the pattern would match stay, those listed
at log-on and one that arrived during the session; read marks of retrieved
messages are written beside them."""

import os
import poplib
import tempfile

from _pop3_support import PATIENCE, Norvik, check, fail

BODY = b"From: bob@veltrane.test\r\nTo: alice@veltrane.test\r\nSubject: %s\r\n\r\nHello\r\n"


def put(folder, name):
    with open(os.path.join(folder, name), "wb") as f:
        f.write(BODY % name.encode("latin-1"))


def main():
    with tempfile.TemporaryDirectory() as work:
        norvik = Norvik(work)
        try:
            norvik.start()
            box = norvik.mailbox("alice")
            for name in ("xa.MSG", "x*.MSG", "xb.MSG"):
                put(box, name)
            client = poplib.POP3("127.0.0.1", norvik.pop_port, timeout=PATIENCE)
            client.user("alice")
            client.pass_("alice-secret")
            # The unique id ends with the name's stem: it tells which number
            # is which file, whatever order the listing gives them.
            numbers = {}
            for line in client.uidl()[1]:
                number, uid = line.decode("latin-1").split()
                for stem in ("x*", "xa", "xb"):
                    if uid.endswith(stem):
                        numbers[stem] = number
            check(len(numbers) == 3, "the three messages were not listed: %r" % numbers)
            put(box, "xc.MSG")  # arrives while the client holds the mailbox
            client.retr(numbers["xa"])
            client.dele(numbers["x*"])
            client.quit()
            left = sorted(n for n in os.listdir(box) if n.lower().endswith(".msg"))
            check(left == ["xa.MSG", "xb.MSG", "xc.MSG"],
                  "after deleting x*.MSG the mailbox holds %r" % left)
            marks = sorted(n for n in os.listdir(box) if n.lower().endswith(".lst"))
            check(marks == ["xa.LST"], "read marks after QUIT: %r" % marks)
        finally:
            norvik.stop()
    print("ok")


if __name__ == "__main__":
    try:
        main()
    except poplib.error_proto as e:
        fail("POP3 refused: %r" % e)
