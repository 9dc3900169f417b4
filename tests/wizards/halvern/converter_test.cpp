// The converter's primitives and the behaviour of single converters that the
// whole-configuration golden test does not show.
#include "wizards/halvern/converter.h"

#include <gtest/gtest.h>

#include <set>

#include "common/password_codec.h"
#include "common/setting.h"
#include "platform/sys/path.h"
#include "server/engine/config/user_directory.h"
#include "tests/support/sys_temp_folder.h"
#include "tests/wizards/halvern/crlf_text.h"
#include "wizards/halvern/upgrade.h"

namespace veltrane::wizards {
namespace {

// Each digit of the order is the zero-based number of the old field that goes to that place: "201"
// turns a,b,c into c,a,b. A field the value lacks becomes an empty place, so "a,b" gives ",a,b",
// and a field the order does not name is dropped, as d is with "120". Even an empty value yields
// one place per digit.
TEST(ConverterPrimitives, ReorderFieldsKeepsTheFieldCount) {
    struct Case {
        const char* value;
        const char* order;
        const char* expected;
    } cases[] = {
        {"a,b,c", "201", "c,a,b"},   {"a,b", "201", ",a,b"}, {",b,c", "201", "c,,b"},
        {"a,b,c,d", "120", "b,c,a"}, {"a", "10", ",a"},      {"", "10", ","},
    };
    for (const Case& c : cases) EXPECT_EQ(ReorderFields(c.value, c.order), c.expected) << c.value;
}

// The old interval in minutes becomes four intervals in seconds.
TEST(ConverterPrimitives, ScaledValuesReadLikeTheOldReader) {
    // Minutes times 60. Leading blanks are skipped, a sign is kept and reading stops at the first
    // character that is no digit, so "  -7x" gives -7 and then -420; with no digits at all the
    // value is 0. Of the longest case just 123456789012 is read, which gives 7407407340720.
    const struct {
        const char* minutes;
        const char* seconds;
    } cases[] = {
        {"5", "300"},
        {"  -7x", "-420"},
        {"abc", "0"},
        // A scaled value passes 32 bits whole; twelve digits count.
        {"4294967296", "257698037760"},
        {"1234567890123456", "7407407340720"},
    };
    for (const auto& c : cases) {
        ConversionRun run;
        const std::string out = ConvertText(
            run, ConverterKind::Schedule, Crlf("ProcessLocal=" + std::string(c.minutes) + "\n"));
        const std::string s = c.seconds;
        // One old key feeds four new ones. Searching for them as a single block also fixes their
        // order and that nothing stands between them.
        EXPECT_NE(out.find(Crlf("ProcessOutbox=" + s + "\nProcessMailscanDirs=" + s +
                                "\nProcessTollivarDirs=" + s + "\nProcessLocal=" + s + "\n")),
                  std::string::npos)
            << c.minutes << "\n"
            << out;
    }
}

// The one old mode is spread over three switches. A mode that is not known, or an empty one,
// writes none of them, and the timer line before it must come through in each case.
TEST(ConvertSchedule, TheOldOutboundModeKeepsOutboundMailSent) {
    struct Case {
        const char* mode;
        const char* expected;  // the three lines, or none
    } cases[] = {
        {"MessageAge",
         "OutboundMailUsesSchedule=No\nOutboundMailSentOnMailboxLimit=No\n"
         "OutboundMailSentOnMailAge=Yes\n"},
        {"numberwaiting",
         "OutboundMailUsesSchedule=No\nOutboundMailSentOnMailboxLimit=Yes\n"
         "OutboundMailSentOnMailAge=No\n"},
        // The server does not act on the schedule switch: mail still goes
        // out by the number waiting, as with both triggers absent.
        {"Scheduled",
         "OutboundMailUsesSchedule=Yes\nOutboundMailSentOnMailboxLimit=Yes\n"
         "OutboundMailSentOnMailAge=No\n"},
        {"-", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        ConversionRun run;
        std::string out =
            ConvertText(run, ConverterKind::Schedule,
                        Crlf(std::string("MaxMailAge=5\nOutboundSMTPProcessing=") + c.mode + "\n"));
        // The whole text before the [Priority] heading is compared, so a surplus line among the
        // timers fails too.
        EXPECT_EQ(out.substr(0, out.find("\r\n[Priority]")),
                  Crlf(std::string("[Timers]\nMaxMailAge=5\n") + c.expected))
            << c.mode;
        // Searched in the complete output, because the old key must not turn up further down
        // either, not even when its mode produced no lines.
        EXPECT_EQ(out.find("OutboundSMTPProcessing"), std::string::npos) << c.mode;
    }
}

// Each older name of the catalogue, alone in an old file, comes out under the
// key of its setting, but for the few that this converter reads otherwise.
TEST(ConvertOlderNames, EachCataloguedOlderNameBecomesItsKey) {
    // HTTP's port under HTTP_In, not HTTP_Out; two switches carried under
    // their older names; the worker limits' older names, which the readers
    // take but no file in the numbered layout holds; and RemoteBindIP, the
    // remote console's binding there.
    const std::set<std::string_view> readOtherwise = {"HTTPServerListenPort",
                                                      "EnableSMTPOutRemoteDomain",
                                                      "EnableSMTPOutExternalDomain",
                                                      "MaxPOPWorkers",
                                                      "MaxSMTPWorkers",
                                                      "IP_KavrinBindAddress"};
    // Settings with older names are expected in these three files. One catalogued for another file
    // stops the test at the assertion below until its converter is added here.
    const std::pair<std::string_view, ConverterKind> kinds[] = {
        {"Veltrane.dat", ConverterKind::MainConfig},
        {"connect.dat", ConverterKind::Connect},
        {"schedule.dat", ConverterKind::Schedule}};
    int walked = 0;
    for (const common::Setting* setting : common::AllSettings()) {
        if (setting->olderNames.empty() || readOtherwise.contains(setting->key)) continue;
        const ConverterKind* kind = nullptr;
        for (const auto& [file, k] : kinds)
            if (sys::EqualsNoCase(file, setting->file)) kind = &k;
        ASSERT_NE(kind, nullptr) << setting->key;
        // The older names are one text separated by '|', of which the first is taken; with a
        // single name find gives npos and substr returns all of it.
        std::string_view older = setting->olderNames.substr(0, setting->olderNames.find('|'));
        ConversionRun run;
        std::string out = ConvertText(run, *kind, std::string(older) + "=7\r\n");
        // The line feed in front ties the key to the start of a line, so a longer key that merely
        // ends in the same letters does not match.
        EXPECT_NE(out.find("\n" + std::string(setting->key) + "=7\r\n"), std::string::npos)
            << older << " -> " << setting->key << "\n"
            << out;
        ++walked;
    }
    // Guards against a catalogue or a filter that leaves the loop with little or nothing to check.
    EXPECT_GT(walked, 30);
}

TEST(ConverterPrimitives, SearchesAnchorAtLineStartsAndCutWholeLines) {
    ConversionRun run;
    // Two decoys stand before the real line: a commented one and a key that ends in the same
    // letters. The real line is last and has no line end.
    WorkingCopy buffer = WorkingCopy::FromFile(Crlf(";LogLevel=3\nXLogLevel=1\nLogLevel=2"));
    std::string out;
    EXPECT_TRUE(TransferKey(run, buffer, out, "LogLevel"));
    EXPECT_EQ(out, "LogLevel=2\r\n");  // the last line, without its CRLF in the file
    // The transfer cut the line out of the buffer, so a second search for the same key finds
    // nothing, returns false and adds nothing to the events compared below.
    EXPECT_FALSE(ConvertKey(run, buffer, out, "LogLevel", "Other"));
    DropCommentLines(buffer);
    // The commented line had survived the transfer and goes only now; XLogLevel, an ordinary line,
    // stays.
    EXPECT_EQ(buffer.text, "XLogLevel=1\r\n");
    EXPECT_EQ(run.events, std::vector<std::string>{"Transferring LogLevel"});
}

TEST(ConverterPrimitives, LfOnlyFilesAreReadLikeCrlfFiles) {
    ConversionRun run;
    // The input is passed without Crlf on purpose, while the output has CRLF all the same. The
    // headings of sections without entries are written too.
    std::string out = ConvertText(run, ConverterKind::Parse, "[General]\nScanReceivedLines=No\n");
    EXPECT_EQ(out, Crlf("[General]\nScanReceivedLines=No\n\n[Destination]\n\n[Source]\n"));
}

TEST(ConvertAlias, PostmasterFromTheAliasTableWhenTheMainFileHadNone) {
    // Both converters must share this run, main file first: the alias converter relies on what the
    // main one left there, namely that no postmaster was found and that the domain is example.com.
    ConversionRun run;
    std::string main =
        ConvertText(run, ConverterKind::MainConfig,
                    Crlf("RemotePostMasterName=\nPrimaryDomain=example.com\nNext=1\n"));
    EXPECT_EQ(main.find("PostmasterAddress"), std::string::npos);
    EXPECT_NE(main.find("Next=1\r\n"), std::string::npos);  // the following line stays
    std::string appended;
    // Stands in for the main output, which is already finished when the alias table is read. The
    // lambda holds a reference, so the string has to live as long as the run uses it.
    run.appendToMainOutput = [&](const std::string& text) { appended += text; };
    std::string alias =
        ConvertText(run, ConverterKind::Alias,
                    Crlf("AliasMap1=postmaster\nAlias1=joe\nAliasMap2=POSTMASTER\nAlias2=anna\n"));
    EXPECT_EQ(alias,
              Crlf("[Aliasing]\nAliasAccount=postmaster,joe\nAliasAccount=POSTMASTER,anna\n"));
    EXPECT_EQ(appended, Crlf("\n\n[Postmaster converted from alias table]\n"
                             "PostmasterAddress=joe@example.com\n"
                             "\n\n[Postmaster converted from alias table]\n"
                             "PostmasterAddress=anna@example.com\n"));
}

// An access item's privileges and a trigger path's options, of
// another length than eight, are written as the eight digits the server reads
// them as, and the summary names each; an item without a password stays and
// the summary asks for one. A file in the current layout is carried as it is.
TEST(ConvertMain, OlderPrivilegeAndOptionTextsBecomeTheDigitsTheServerReads) {
    const std::string pw = common::EncodePasswordText("s3cret");
    ConversionRun run;
    // The old order password, privileges, name becomes name, password, privileges, and a path
    // moves in front of its options. Nine ones are cut to eight, but four privileges become
    // 00000000, while four path options are filled up to 11110000. Options that are not digits
    // become 00000000; 11102222 already fits and stays.
    std::string out = ConvertText(run, ConverterKind::MainConfig,
                                  Crlf("KavrinPassword=" + pw + ",111111111,ops\n"
                                       "KavrinPassword=" + pw + ",1111,view\n"
                                       "KavrinPassword=,11111111,open\n"
                                       "TollivarPath=1111,/t/a.trg\n"
                                       "TollivarPath=11102222,/t/b.trg\n"
                                       "TollivarPath=abcdefgh,/t/c.trg\n"));
    EXPECT_NE(out.find(Crlf("KavrinPassword=ops," + pw + ",11111111\n"
                            "KavrinPassword=view," + pw + ",00000000\n"
                            "KavrinPassword=open,,11111111\n")),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(Crlf("TollivarPath=/t/a.trg,11110000\nTollivarPath=/t/b.trg,11102222\n"
                            "TollivarPath=/t/c.trg,00000000\n")),
              std::string::npos)
        << out;
    // The notes are compared as a whole and follow the order of the input. The path with 11102222
    // has none, since its options did not change; the item without a password has one, although
    // its privileges did not change either.
    EXPECT_EQ(run.transitionNotes,
              "The Kavrin access item \"ops," + pw + ",111111111\" is written as \"ops," + pw +
                  ",11111111\", the eight digits the server reads it as.\r\n"
                  "The Kavrin access item \"view," + pw + ",1111\" is written as \"view," + pw +
                  ",00000000\", the eight digits the server reads it as.\r\n"
                  "The Kavrin access item open has no password, and the server does not read an "
                  "item without one.  Give it a password in Veltrane admin.\r\n"
                  "The Tollivar path \"/t/a.trg,1111\" is written as \"/t/a.trg,11110000\", the "
                  "eight digits the server reads it as.\r\n"
                  "The Tollivar path \"/t/c.trg,abcdefgh\" is written as \"/t/c.trg,00000000\", "
                  "the eight digits the server reads it as.\r\n");

    // A fresh run, so that no earlier note can hide a new one. The path already stands first here;
    // its fields must not be exchanged again, nor its four digits filled up to eight.
    ConversionRun current;
    out = ConvertText(current, ConverterKind::MainConfig,
                      Crlf("PostmasterAddress=pm@example.com\nTollivarPath=/t/a.trg,1111\n"));
    EXPECT_NE(out.find(Crlf("TollivarPath=/t/a.trg,1111\n")), std::string::npos) << out;
    EXPECT_EQ(current.transitionNotes, "");
}

TEST(ConvertReplace, OnlyRuleLinesOfTheReplaceSectionBecomeRules) {
    ConversionRun run;
    // Without a [Replace] heading no line counts as a rule, yet the heading is still written.
    EXPECT_EQ(ConvertText(run, ConverterKind::Replace, Crlf("a=b\nc=d\n")), "[Replace]\r\n");
    // The first equals sign divides pattern from replacement, so x=y=z becomes x and y=z. Lines
    // that begin with a semicolon, a hash or a blank are passed over, and the next heading ends
    // the rules.
    std::string out = ConvertText(run, ConverterKind::Replace,
                                  Crlf("[Replace]\nx=y=z\n;c=d\n#e=f\n g=h\n[Next]\ni=j\n"));
    EXPECT_EQ(out, Crlf("[Replace]\nReplaceRule=x,y=z\n"));
    EXPECT_EQ(run.events.back(), "Transfer replacement rule: x,y=z");
}

TEST(ConvertGroups, InvalidLeadingLinesAreReportedAndCut) {
    ConversionRun run;
    // The first line has no group number and so belongs to no account. It is reported and dropped,
    // and the group numbered 2 is converted although there is no group 1. Fields it lacks remain
    // as empty places, which keeps each later field at its position.
    std::string out = ConvertText(run, ConverterKind::Users,
                                  Crlf("EMailName=joe\nEMailName2=anna\nFullName2=Anna B\n"));
    EXPECT_EQ(out, Crlf("\n[UserNames]\nUserAccount=anna,Anna B,,,,,,,,,,,,,,,\n"));
    EXPECT_EQ(run.problems, std::vector<std::string>{"Invalid user account: EMailName=joe"});
}

// A comma inside a numbered group's value would shift every later field of its list
// line: it is written as a blank, and each such change is listed.
TEST(ConvertGroups, NoFieldHoldsItsLinesSeparator) {
    struct Case {
        ConverterKind kind;
        const char* old;
        const char* line;
        std::vector<std::string> problems;
    };
    // The blank takes the comma's place and the one after it stays, hence the two blanks in
    // "Bloggs  Joe". Repeated AttachFile lines are joined with '|' in a single field, and each
    // value is checked for itself: a.pdf brings no report, b,c.pdf does. A replacement rule has no
    // numbered key, so its report names the pattern instead.
    const Case cases[] = {
        {ConverterKind::Users,
         "EMailName1=joe\nFullName1=Bloggs, Joe\nDirectory1=joe\nEnabled1=Yes\n",
         "UserAccount=joe,Bloggs  Joe,joe,,Yes,,,,,,,,,,,,\r\n",
         {"Comma replaced by a blank in FullName1: \"Bloggs, Joe\" is written as \"Bloggs  Joe\""}},
        {ConverterKind::Respond,
         "ResponderAddress1=info@x\nEnabled1=Yes\nSubject1=Away, back soon\n"
         "AttachFile1=a.pdf\nAttachFile1=b,c.pdf\n",
         "AutoResponder=info@x,Enabled,Disabled,Away  back soon,,,,,a.pdf|b c.pdf,\r\n",
         {"Comma replaced by a blank in Subject1: \"Away, back soon\" is written as "
          "\"Away  back soon\"",
          "Comma replaced by a blank in AttachFile1: \"b,c.pdf\" is written as \"b c.pdf\""}},
        {ConverterKind::Connect,
         "[POPHosts]\nPOPHost1=pop.isp\nPOPName1=me\nPOPRedirectSMTPFrom1=Mail, Admin\n",
         "POPCollector=pop.isp,me,,,,,,,,,,,,,,,Mail  Admin,,,\r\n",
         {"Comma replaced by a blank in POPRedirectSMTPFrom1: \"Mail, Admin\" is written as "
          "\"Mail  Admin\""}},
        {ConverterKind::Alias,
         "AliasMap1=sales,eu\nAlias1=anna\n",
         "AliasAccount=sales eu,anna\r\n",
         {"Comma replaced by a blank in AliasMap1: \"sales,eu\" is written as \"sales eu\""}},
        {ConverterKind::Replace,
         "[Replace]\nsmith,j=john\n",
         "ReplaceRule=smith j,john\r\n",
         {"Comma replaced by a blank in the replacement pattern smith,j: \"smith,j\" is written as "
          "\"smith j\""}},
    };
    for (const Case& c : cases) {
        ConversionRun run;
        std::string out = ConvertText(run, c.kind, Crlf(c.old));
        // The searched line ends in CRLF, so the empty fields at its end are checked as well.
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
        // The lists must be equal, so a value without a comma must not be reported.
        EXPECT_EQ(run.problems, c.problems);
    }

    // The server reads the account's mailbox folder where it belongs.
    ConversionRun run;
    std::string out = ConvertText(run, ConverterKind::Users,
                                  Crlf("EMailName1=joe\nFullName1=Bloggs, Joe\nDirectory1=joe\n"));
    std::size_t at = out.find("UserAccount=");
    ASSERT_NE(at, std::string::npos);
    // Twelve is the length of "UserAccount="; the value runs from there up to the carriage return.
    std::string value = out.substr(at + 12, out.find('\r', at) - at - 12);
    // Read with the server's own parser. Had the comma stayed, " Joe" would be the third field and
    // be taken for the folder in place of joe.
    EXPECT_EQ(engine::ParseUserAccountLine(value).mailStoreDirectory, "joe");
}

TEST(RunConversion, MissingMainFileIsCriticalAndTheOthersStillRun) {
    test::TempFolder base;
    base.WriteFile("config/USERS.DAT", Crlf("EMailName1=joe\n"));
    // Overrides just the critical errors; the base class has a body for status lines.
    struct Boxes : ConversionObserver {
        std::vector<std::string> texts;
        void CriticalError(const std::string& text) override { texts.push_back(text); }
    } boxes;
    ConversionRun run;
    run.baseDirectory = base.path();
    run.observer = &boxes;
    RunConversion(run);
    // The missing main file marks the whole run as failed but does not end it: the users file is
    // still converted, and the working folders below are still created.
    EXPECT_TRUE(run.conversionFailed);
    EXPECT_EQ(boxes.texts, std::vector<std::string>{"Could not open 'Veltrane.dat' for reading"});
    EXPECT_TRUE(base.Exists("config/users.wz4"));
    EXPECT_FALSE(base.Exists("config/alias.wz4"));  // no old file: nothing written
    for (const char* folder : {"APPS", "spool", "users", "HTTP/RES", "config/ravelin", "work"}) {
        EXPECT_TRUE(base.Exists(folder)) << folder;
    }

    // The swap leaves a file whose conversion produced nothing where it is.
    base.WriteFile("config/ALIAS.DAT", "kept");
    EXPECT_TRUE(SwapConvertedFiles(base.path()).empty());
    EXPECT_EQ(base.ReadFile("config/ALIAS.DAT"), "kept");
    EXPECT_FALSE(base.Exists("config/ALIAS.bwz"));
    EXPECT_EQ(base.ReadFile("config/USERS.bwz"), Crlf("EMailName1=joe\n"));
    // With a critical error the summary opens with the critical text in place of the milder one
    // about reported problems. The auditing note follows although this run had no main file to
    // read.
    std::string summary = UpgradeSummaryText(run, {});
    const std::string start =
        "Upgrade Wizard Summary\r\n\r\nCritical errors occurred during the upgrade.  Please "
        "check your system configuration with Veltrane admin before running live.\r\n\r\n"
        "Additional Information recorded during transition:\r\n\r\n"
        "Auditing options cannot be transferred due to changes in the auditing system.  If "
        "you use auditing, please review the new auditor pages in Veltrane admin.\r\n";
    EXPECT_EQ(summary.rfind(start, 0), 0u) << summary;
}

TEST(Swap, AFailedRenameIsReportedInTheSummary) {
    test::TempFolder base;
    base.WriteFile("config/USERS.DAT", "old");
    base.WriteFile("config/users.wz4", "new");
    // Every backup name taken: earlier backups are never replaced.
    base.WriteFile("config/USERS.bwz", "first");
    // Once .bwz is taken the backup names go on with .bw1, .bw2 and so forth, so all of them up to
    // .bw999 are filled here to leave no free one.
    for (int n = 1; n < 1000; ++n) base.WriteFile("config/USERS.bw" + std::to_string(n), "");
    std::vector<std::string> failures = SwapConvertedFiles(base.path());
    ASSERT_FALSE(failures.empty());
    // The old file has to move away before the new one can take its name. As that first step
    // fails, all three files must keep their contents and names.
    EXPECT_EQ(base.ReadFile("config/USERS.DAT"), "old");  // nothing lost
    EXPECT_EQ(base.ReadFile("config/USERS.bwz"), "first");
    EXPECT_EQ(base.ReadFile("config/users.wz4"), "new");
    // This run has no problems of its own, so the opening about problems can come only from the
    // failures of the swap.
    ConversionRun run;
    std::string summary = UpgradeSummaryText(run, failures);
    EXPECT_EQ(summary.rfind("Upgrade Wizard Summary\r\n\r\nSome problems were reported", 0), 0u);
    EXPECT_NE(summary.find("could not be put fully in place"), std::string::npos);
    EXPECT_EQ(UpgradeSummaryFileText("S"), "[Upgrade Summary]\r\n\r\nS\r\n");
}

}  // namespace
}  // namespace veltrane::wizards
