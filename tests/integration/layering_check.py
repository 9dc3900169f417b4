"""The layering check of .ci/run: it passes on the tree and fails on each kind
of planted include (Qt outside platform/ui, platform/ui's internal headers
outside it, platform/ui in engine, mail, model, common or news-administration
logic code, a console folder including one later in its build order or having
no place in it, a project header in angle brackets, a private copy of a
case-blind ASCII helper, a case fold written out by its shape, a bare number
as a log level in server/, a message file's lock handled outside the store,
a store file's name spelled outside the mailbox door's table, in any program
and in the store itself)."""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import fail  # noqa: E402

SOURCE = os.environ.get("VELTRANE_SOURCE",
                        os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
CHECK = os.path.join(SOURCE, ".ci", "check-layering")

CASES = [  # file, line, whether the check must fail
    ("server/engine/base/planted.cpp", '#include "platform/ui/window.h"', True),
    ("server/mail/store/planted.h", '#  include "platform/ui/dc.h"', True),
    ("admin/model/planted.h", "#include <QString>", True),
    ("server/norvik/planted.cpp", "#include <QtCore/QString>", True),
    ("server/norvik/planted2.cpp", '#include "platform/ui/internal/qt_support.h"', True),
    ("server/norvik/planted3.cpp", '#include "platform/ui/window.h"', False),
    ("platform/ui/planted.cpp", "#include <QWidget>", False),
    ("common/planted.cpp", "#include <queue>", False),
    ("newsadmin/planted.cpp", '#include "platform/ui/window.h"', True),
    ("newsadmin/app/planted.cpp", '#include "platform/ui/window.h"', False),
    ("admin/pages/planted.cpp", '#include "admin/shell/main_frame.h"', True),
    ("admin/grid/planted.h", '#include "admin/dialogs/enter_data.h"', True),
    ("admin/shell/planted.cpp", '#include "admin/pages/grid_page.h"', False),
    ("admin/dialogs/planted.cpp", '#include "admin/grid/versa_grid.h"', False),
    ("admin/newfolder/planted.cpp", '#include "admin/model/records.h"', True),
    ("server/engine/config/planted.cpp", '#include "server/mail/store/message_save.h"', True),
    ("server/engine/base/planted.h", '#include "server/engine/config/engine_state.h"', True),
    ("server/engine/app/planted.cpp", '#include "server/engine/live/live_update.h"', False),
    ("server/engine/newfolder/planted.cpp", '#include "server/engine/base/log.h"', True),
    ("server/engine/planted2.cpp", "#include <string>", True),
    ("server/mail/store/planted.cpp", '#include "server/mail/delivery/local_delivery.h"', True),
    ("server/mail/smtp_out/planted.h", '#include "server/mail/smtp_in/smtp_session.h"', True),
    ("server/mail/planted.h", '#include "server/mail/store/message_save.h"', True),
    ("server/mail/smtp_in/planted.cpp", '#include "server/mail/smtp_out/smtp_sender.h"', False),
    ("server/mail/delivery/planted2.cpp", '#include "server/mail/mail_context.h"', False),
    ("server/mail/collect/planted.cpp", '#include "server/engine/net/socket_manager.h"', False),
    ("server/mail/newfolder/planted.cpp", "#include <string>", True),
    ("server/mail/delivery/planted3.cpp", '#include "server/norvik/main.h"', True),
    ("server/engine/net/planted3.cpp", '#include "server/norvik/norvik_windows.h"', True),
    ("server/norvik/planted4.cpp", '#include "server/mail/services/mail_services.h"', False),
    # The source root is on the include path: a project header in angle brackets
    # compiles, and would pass every check that reads the quoted form.
    ("server/engine/runtime/planted6.cpp", "#include <server/mail/store/message_save.h>", True),
    ("admin/model/planted3.h", "#  include <admin/model/records.h>", True),
    ("server/engine/net/planted6.cpp", "#include <sys/socket.h>\n#include <gtest/gtest.h>", False),
    ("server/mail/store/planted3.cpp", "char Upper(char c) {", True),
    ("wizards/shell/planted.cpp", "static bool StartsNoCase(std::string_view a, std::string_view b) {",
     True),
    ("platform/sys/ascii.cpp", "bool EqualsNoCase(std::string_view a, std::string_view b) {", False),
    # A case fold by its shape, whatever it is called; digits and sizes are none.
    ("server/mail/store/planted4.cpp", "if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');",
     True),
    ("admin/model/planted.cpp", "return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;", True),
    ("wizards/setup/planted.cpp", "text[0] -= 'a' - 'A';", True),
    ("wizards/halvern/planted.cpp", "char first = static_cast<char>(text[0] | 0x20);", True),
    ("utilities/cardell/planted.cpp", "return ::strcasecmp(a.c_str(), b.c_str()) == 0;", True),
    ("server/engine/base/planted3.cpp",
     "while (k < p.size() && sys::Lower(t[i + k]) == sys::Lower(p[k])) ++k;", True),
    ("common/planted2.cpp", "if (c >= 'A' && c <= 'F') return c - 'A' + 10;", False),
    ("common/planted3.cpp", "v = c - 'a' + 26;", False),
    ("platform/ui/planted2.cpp", "Point at{r.right - 32, r.bottom - 32};", False),
    ("common/planted4.cpp", "// c - 'a' + 'A' in a comment", False),
    ("platform/sys/ascii.h", "return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;",
     False),
    # A log level in server/ by its name, not a bare number (on the call's line or the next).
    ("server/mail/smtp_in/planted5.cpp", 'engine::LogEvent(2, "Client connected");', True),
    ("server/engine/base/planted5.cpp", 'LogEventFormat(\n    kLogVerbose, "%s", text);\n'
     'LogEventTwoNumbers(\n    4, "Sizes: ", a, b);', True),
    ("server/engine/runtime/planted5.cpp", "return log->Event(1, message);", True),
    ("server/engine/base/planted6.cpp", 'LogEventNumber(kLogVerbose, "Count: ", 3);\n'
     'channel.Event(kLogNone, "x");\nSendEvent(2, "x");', False),
    # A message file is made in the store alone, and named in the door's
    # table alone: the store, the door's header and every program name a file
    # by its kind.
    ("server/mail/route/planted.cpp", "(void)RemoveFileIfPresent(out->lockPath);", True),
    ("server/mail/pop3/planted.cpp", 'const std::string list = Companion(path, "msr");', True),
    ("server/mail/smtp_out/planted.cpp", 'auto found = sys::FindFiles(folder + "*.MSG");', True),
    ("server/mail/store/planted5.cpp", 'return stem + ".LCK";', True),
    ("server/mail/store/planted6.cpp", 'return stem + ".rte";', True),
    ("common/mailbox_door.h", 'inline constexpr std::string_view kReadMarkContent = "lst";', True),
    ("admin/model/planted8.cpp", 'const std::string welcome = "welcome.msg";', True),
    ("common/mailbox_door.cpp", 'return "MSG";', False),
    ("server/mail/collect/planted.cpp", '#include "server/mail/store/message_creation.h"', True),
    ("tests/server/mail/store/planted.cpp", '#include "server/mail/store/message_creation.h"',
     False),
    ("server/mail/delivery/planted4.cpp", '// the old code wrote "msr" here', False),
    # The engine and the program name no store file either; the pick-up
    # folders' pattern is its own file's in common.
    ("server/engine/runtime/planted7.cpp", 'auto found = sys::FindFiles(safe + "*.msg");', True),
    ("server/engine/config/planted7.cpp", '(void)sys::DeleteMatchingFiles(folder + "*.Lck");', True),
    ("server/norvik/planted7.cpp", 'const std::string mark = stem + ".RVH";', True),
    ("server/engine/live/planted7.cpp", "(void)RemoveFileIfPresent(message.lockPath);", True),
    ("common/processing_lines.cpp", 'return folder + "\\\\" + "*.MSG";', False),
]


def run(root):
    # A bound on a check that hangs, not on its speed: on a machine busy with
    # other builds and tests a run over the whole tree takes a minute and more.
    return subprocess.run([CHECK, root], capture_output=True, timeout=300)


def main():
    tree = run(SOURCE)
    if tree.returncode != 0:
        fail("the layering check fails on the tree:\n" + tree.stdout.decode("latin-1"))
    for path, line, fails in CASES:
        with tempfile.TemporaryDirectory() as root:
            os.makedirs(os.path.join(root, os.path.dirname(path)))
            with open(os.path.join(root, path), "w") as f:
                f.write("// planted\n" + line + "\n")
            result = run(root)
            if (result.returncode != 0) != fails:
                fail("%s with %r: check exit %d\n%s" % (path, line, result.returncode,
                                                         result.stdout.decode("latin-1")))
            if fails and path not in result.stdout.decode("latin-1"):
                fail("the check does not name %s" % path)
    print("ok")


if __name__ == "__main__":
    main()
