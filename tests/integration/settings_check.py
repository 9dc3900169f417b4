"""The settings check of .ci/run on a small planted tree: a catalogued key,
older name or delta name spelled as a whole literal, or beginning a
configuration line's literal, fails and is named by file and line; the same
name in a comment, a character literal's neighbourhood, a message among other
words or a test passes; a named exception passes only its literal as
written; a row missing from kAll fails; a row holding a second default
beside its one range fails; a reader's handler for a switch, option or
number row that reads the value with a private helper (a first letter, a
leading number) fails, one that reads it through its row passes; a reader
of a list key whose line has its parser in common/ that splits the line
itself (in its handler, in the function its handler names, in the
function a live update's dispatch names, or under its own test of the key,
as a private split of a UserAccount or HostedDomain line) fails, one
that reads it through the parser passes, and so does a split of another
key's value; --list reports and passes. On the real tree
every row is in kAll and holds one default."""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _pop3_support import fail  # noqa: E402

SOURCE = os.environ.get("VELTRANE_SOURCE",
                        os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
BUILD = os.environ.get("VELTRANE_BUILD", os.path.join(SOURCE, "build"))
CHECK = os.path.join(SOURCE, ".ci", "check-settings")

CATALOGUE_H = """
inline constexpr Setting LogLevel{.key = "LogLevel", .file = "Veltrane.dat",
                                  .kind = SettingKind::kOption};
inline constexpr Setting LogFile{.key = "LogFile", .kind = SettingKind::kText};
inline constexpr Setting LogWriteMode{.key = "LogWriteMode",
                                      .olderNames = "LogMethod|OldLog",
                                      .file = "Veltrane.dat"};
inline constexpr Setting RollLog{.key = "RollLog", .deltaName = "RolloverLog"};
inline constexpr Setting RemoteDomain{.key = "RemoteDomain", .file = "domain.dat"};
inline constexpr Setting POPCollector{.key = "POPCollector", .kind = SettingKind::kText};
inline constexpr Setting ScanDir{.key = "ScanDir", .kind = SettingKind::kText};
"""
KALL = ("constexpr const Setting* kAll[] = {\n    &LogLevel,\n    &LogFile,\n    &LogWriteMode,\n"
        "    &RollLog,\n    &RemoteDomain,\n    &POPCollector,\n    &ScanDir,\n};\n")
# The converter's exception for the older numbered layout's "RemoteDomain"
# leaves the same key beginning a line of its own output found.
EXCEPTED_FILE = os.path.join("wizards", "halvern", "converters.cpp")
EXCEPTED_TEXT = 'auto leading = "RemoteDomain";\nauto line = "RemoteDomain=";\n'

CASES = [  # source text, the finding's line or None when the check must pass
    ('auto k = "LogLevel";\n', 1),
    ('// "LogLevel"\nauto k = "\\r\\nOldLog=";\n', 2),
    ('char q = \'"\';\nauto k = "LogMethod=1";\n', 2),
    ('auto d = "RolloverLog";\n', 1),
    ('auto k = R"(LogLevel)";\n', 1),
    ('/* "LogLevel" */ auto m = "LogLevel is set";\n', None),
    ('auto k = "LogLevels";\nauto v = "XLogLevel=1";\n', None),
    ('auto k = settings::LogLevel.key;\n', None),
    ('t.Add(settings::LogLevel, [](S& s, std::string& v) {\n'
     '    s.level = FirstLetter(v) == \'D\' ? 4 : 0;\n});\n', 2),
    ('Special(S::LogWriteMode,\n'
     '        [](M& m, const std::string& v) { m.mode = LeadingNumber(v); }),\n', 2),
    ('t.Add(settings::LogLevel, [](S& s, std::string& v) {\n'
     '    s.level = common::ReadOption(settings::LogLevel, v);  // not FirstLetter(v)\n});\n', None),
    ('t.Add(settings::LogFile, [](S& s, std::string& v) { s.slash = BeginsWith(v, \'/\'); });\n',
     None),
    ('t.Add(settings::POPCollector, [&s](std::string& v) {\n'
     '    auto f = SplitCommaFields(v, 20);\n});\n', 2),
    ('void AddPop(M& m, const std::string& v) {\n'
     '    auto comma = v.find(\',\');\n}\n'
     'Special(S::POPCollector, AddPop),\n', 2),
    ('void PopChange(C& c, std::string_view value) {\n'
     '    auto f = SplitCommaFields(value, 20);\n}\n'
     'if (Is(kind, settings::POPCollector)) PopChange(c, value);\n', 2),
    ('t.Add(settings::ScanDir, [&folders](std::string& v) {\n'
     '    auto f = SplitCommaFields(v, 4);\n});\n', 2),
    ('void ScanDirChange(C& c, char verb, std::string_view value) {\n'
     '    std::string folder(value.substr(0, value.find(\',\')));\n}\n'
     'if (Is(kind, settings::ScanDir)) ScanDirChange(c, verb, value);\n', 2),
    ('t.Add(settings::ScanDir, [&folders](std::string& v) {\n'
     '    folders.push_back(ScanFolderOf(common::ReadScanDirLine(v)));\n});\n', None),
    ('void AddPop(M& m, const std::string& v) {\n'
     '    const auto line = common::ReadCollectorLine(v);  // not PaddedFields(v, 19)\n}\n'
     'Special(S::POPCollector, AddPop),\n'
     't.Add(settings::LogFile, [](S& s, std::string& v) { auto f = SplitCommaFields(v, 2); });\n',
     None),
    # A reader that walks the file's settings itself and tests the key.
    ('int last = ForEachConfigSetting(file, [&](const std::string& key, std::string& value) {\n'
     '    if (!EqualsNoCase(key, settings::UserAccount.key)) return;\n'
     '    auto f = SplitCommaFields(value, 17);\n});\n', 3),
    ('t.Add(settings::HostedDomain, [&](std::string& v) {\n'
     '    DomainEntry entry = ParseHostedDomainLine(v);\n});\n'
     'DomainEntry ParseHostedDomainLine(std::string_view value) {\n'
     '    auto fields = SplitCommaFields(value, 3);\n}\n', 5),
    ('if (EqualsNoCase(key, S::HostedDomain.key)) {\n'
     '    const auto f = PaddedFields(value, 2);\n'
     '} else if (EqualsNoCase(key, S::To.key)) {\n'
     '    auto g = SplitFields(value, 2);\n}\n', 2),
    ('ReadListFile(m, "users.dat", [&](const std::string& key, const std::string& value) {\n'
     '    if (!EqualsNoCase(key, S::UserAccount.key)) return;\n'
     '    const auto line = common::ReadUserAccountLine(value);\n});\n'
     'if (EqualsNoCase(key, S::To.key)) { auto f = SplitFields(value, 1); }\n', None),
]


def run(root, *args):
    return subprocess.run([CHECK, *args, root], capture_output=True, timeout=300)


def planted(root, kall=KALL):
    os.makedirs(os.path.join(root, "common"))
    with open(os.path.join(root, "common", "settings_catalogue.h"), "w") as f:
        f.write(CATALOGUE_H)
    with open(os.path.join(root, "common", "settings_catalogue.cpp"), "w") as f:
        f.write(kall)
    os.makedirs(os.path.join(root, "tests"))
    with open(os.path.join(root, "tests", "fixture_test.cpp"), "w") as f:
        f.write('auto line = "LogLevel=2";\n')


def main():
    scratch = os.path.join(BUILD, "settings-check")
    os.makedirs(scratch, exist_ok=True)
    for text, line in CASES:
        with tempfile.TemporaryDirectory(dir=scratch) as root:
            planted(root)
            os.makedirs(os.path.join(root, "server"))
            with open(os.path.join(root, "server", "planted.cpp"), "w") as f:
                f.write(text)
            result = run(root)
            out = result.stdout.decode("latin-1")
            if (result.returncode != 0) != (line is not None):
                fail("%r: check exit %d\n%s" % (text, result.returncode, out))
            if line is not None and "server/planted.cpp:%d:" % line not in out:
                fail("%r: the check does not name line %d\n%s" % (text, line, out))
            listed = run(root, "--list")
            if listed.returncode != 0:
                fail("%r: --list fails\n%s" % (text, listed.stdout.decode("latin-1")))
    with tempfile.TemporaryDirectory(dir=scratch) as root:
        planted(root)
        os.makedirs(os.path.dirname(os.path.join(root, EXCEPTED_FILE)))
        with open(os.path.join(root, EXCEPTED_FILE), "w") as f:
            f.write(EXCEPTED_TEXT)
        out = run(root).stdout.decode("latin-1")
        if "converters.cpp:2:" not in out or "converters.cpp:1:" in out:
            fail("the exception does not pass exactly its literal:\n" + out)
    with tempfile.TemporaryDirectory(dir=scratch) as root:
        planted(root, KALL.replace("    &RollLog,\n", ""))
        out = run(root).stdout.decode("latin-1")
        if "RollLog is defined" not in out:
            fail("a row missing from kAll is not found:\n" + out)
    for planted_default in ('.server = {.defaultValue = 1},\n    .console = {.defaultValue = 0}',
                            '.server = {.minimum = 1, .maximum = 9, .defaultValue = 2},\n'
                            '    .fieldRange = {.minimum = 1, .maximum = 9, .defaultValue = 3}'):
        with tempfile.TemporaryDirectory(dir=scratch) as root:
            planted(root)
            path = os.path.join(root, "common", "settings_catalogue.h")
            with open(path) as f:
                text = f.read()
            with open(path, "w") as f:
                f.write(text.replace('.deltaName = "RolloverLog"',
                                     planted_default + ', .deltaName = "RolloverLog"'))
            result = run(root)
            out = result.stdout.decode("latin-1")
            if result.returncode == 0 or "RollLog holds a second default" not in out:
                fail("a planted second default passes:\n" + out)
    os.rmdir(scratch)
    tree = run(SOURCE).stdout.decode("latin-1")
    if "missing from kAll" in tree or "second default" in tree:
        fail("the tree's catalogue misses rows in kAll or holds a second default:\n" + tree)
    print("ok")


if __name__ == "__main__":
    main()
