// Guide's writer: the files in the guide's own layout (golden), what the
// converter makes of them, the passwords, and the written result.
#include "wizards/guide/guide_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "common/des.h"
#include "common/setting.h"
#include "platform/sys/path.h"
#include "tests/support/sys_temp_folder.h"
#include "tests/support/wizards_guide_answers.h"
#include "wizards/shell/wizard_files.h"

namespace veltrane::wizards {
namespace {

namespace fs = std::filesystem;

// The references are looked up beside this source file through the path the compiler recorded in
// __FILE__, so the source tree has to be in place when the tests run.
const fs::path kData = fs::path(__FILE__).parent_path() / "data";

// Reads in binary mode so that the \r\n line ends reach the comparison unchanged. A reference that
// cannot be opened reads as an empty string, which then differs from whatever text was produced
// for it.
std::string ReadRef(const fs::path& path) {
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char chunk[4096];
        // Only the n bytes just read are appended, so a short last chunk brings no leftovers of
        // the one before it. A count of 0 ends the loop.
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) text.append(chunk, n);
        std::fclose(f);
    }
    return text;
}

// Compares each file with its reference, or, with VELTRANE_UPDATE_GOLDEN set to any value,
// rewrites the references and compares nothing. Only the files handed in are looked at, so a file
// missing from the list goes unnoticed here and has to be caught by the caller's own check of the
// count.
void CompareWithRef(const std::vector<GuideFile>& files, const std::string& folder) {
    const bool update = std::getenv("VELTRANE_UPDATE_GOLDEN") != nullptr;
    for (const GuideFile& file : files) {
        fs::path ref = kData / folder / file.name;
        if (update) {
            fs::create_directories(ref.parent_path());
            FILE* f = std::fopen(ref.c_str(), "wb");
            // The ASSERT leaves only this helper; the calling test goes on with its next step.
            ASSERT_NE(f, nullptr);
            std::fwrite(file.text.data(), 1, file.text.size(), f);
            std::fclose(f);
        } else {
            EXPECT_EQ(file.text, ReadRef(ref)) << folder << "/" << file.name;
        }
    }
}

GuideAnswers MailServer(const std::string& base) {
    return test::GuideMailServerAnswers(base);
}

GuideAnswers Router(const std::string& base) {
    GuideAnswers a;
    a.baseDirectory = base;
    a.serverMode = 1;
    a.primaryDomain = "example.com";
    a.outboundRouting = 0;
    a.bindAddress = "10.0.0.2";
    a.remoteSystem = "10.0.0.9";
    a.incomingMethod = 2;
    a.outgoingMethod = 0;
    a.ispRelayHost = "smtp.isp.example";
    a.antiRelaySecurity = true;
    a.mxLookupSecurity = true;
    a.dnsServer1 = "192.0.2.53";
    a.rejectionAction = 1;
    a.userLookupMethod = 3;
    a.userAccounts = {{"ignored", "x", ""}};  // entered before blind forwarding was chosen
    a.postmasterAddress = "postmaster@example.com";
    return a;
}

TEST(GuideFiles, MailServerInTheGuidesLayoutAndConverted) {
    // The base directory ends in a backslash here and has no separator at the end in the router
    // test, so the references cover both ways of entering it.
    std::vector<GuideFile> files = BuildGuideFiles(MailServer("/srv/veltrane\\"));
    // CompareWithRef walks only what it is given, so this count is what notices a file that is no
    // longer built.
    ASSERT_EQ(files.size(), 15u);
    CompareWithRef(files, "mail-server/guide");
    std::vector<GuideFile> converted = ConvertGuideFiles(files);
    CompareWithRef(converted, "mail-server/converted");
    for (const GuideFile& file : converted) {
        // The heading is searched for without its closing bracket, so it is found whatever follows
        // these words. Unlike the comparison, this check also works while the references are being
        // rewritten, and so keeps an entry the converter did not know from being taken into them.
        EXPECT_EQ(file.text.find("[Unrecognised entries"), std::string::npos) << file.name;
    }
}

TEST(GuideFiles, RouterInTheGuidesLayoutAndConverted) {
    std::vector<GuideFile> files = BuildGuideFiles(Router("/srv/veltrane"));
    CompareWithRef(files, "router/guide");
    std::vector<GuideFile> converted = ConvertGuideFiles(files);
    CompareWithRef(converted, "router/converted");
    for (const GuideFile& file : converted) {
        EXPECT_EQ(file.text.find("[Unrecognised entries"), std::string::npos) << file.name;
    }
}

TEST(GuideFiles, MailServerWithGuidesOwnAnswersInTheGuidesLayoutAndConverted) {
    std::vector<GuideFile> files =
        BuildGuideFiles(test::GuideMailServerDefaultAnswers("/srv/veltrane", "admin@example.com"));
    CompareWithRef(files, "mail-server-defaults/guide");
    std::vector<GuideFile> converted = ConvertGuideFiles(files);
    CompareWithRef(converted, "mail-server-defaults/converted");
    for (const GuideFile& file : converted) {
        EXPECT_EQ(file.text.find("[Unrecognised entries"), std::string::npos) << file.name;
    }
}

// Every setting line of the files Guide leaves, list lines too, is a
// catalogued setting of that file, under its key.
TEST(GuideFiles, EverySettingWrittenIsCataloguedForItsFile) {
    // Carried under their older names, which the readers take too.
    const std::set<std::string, std::less<>> olderNamesKept = {"EnableSMTPConnection",
                                                               "EnableSMTPExternal"};
    // A third set of answers, with incoming method 0 and a complete POP account, so that the lines
    // of a collector set up this way are looked up as well.
    GuideAnswers collector = MailServer("/b");
    collector.incomingMethod = 0;
    collector.popServer = "pop.example.com";
    collector.popUserName = "u";
    collector.popPassword = "p";
    std::set<std::string, std::less<>> seen;
    for (const GuideAnswers& answers : {MailServer("/b"), Router("/b"), collector}) {
        for (const GuideFile& file : ConvertGuideFiles(BuildGuideFiles(answers))) {
            std::size_t start = 0;
            while (start < file.text.size()) {
                // Lines are cut at \r\n, which every line has to end with. For "A=1\r\nB=2\r\n"
                // the first end is 3, the line is "A=1" and the next start is 5.
                std::size_t end = file.text.find("\r\n", start);
                std::string line = file.text.substr(start, end - start);
                start = end + 2;
                std::size_t eq = line.find('=');
                // Blank lines, section headings, remarks and lines without "=" hold no setting and
                // are passed over.
                if (line.empty() || line[0] == '[' || line[0] == ';' || eq == std::string::npos)
                    continue;
                std::string key = line.substr(0, eq);
                seen.insert(key);
                // The lookup finds a setting under its older names too, so finding one does not
                // yet show that the right key was written; the comparison of keys below does. An
                // unknown key has to end the test here, because the pointer is used on the next
                // line.
                const common::Setting* setting = common::FindSetting(key);
                ASSERT_NE(setting, nullptr) << file.name << ": " << line;
                EXPECT_TRUE(sys::EqualsNoCase(setting->file, file.name))
                    << file.name << ": " << line;
                // Apart from the two names excused above, the key must match the catalogue
                // exactly, including its case, while the file name may differ in case.
                if (!olderNamesKept.contains(key)) {
                    EXPECT_EQ(setting->key, key) << file.name;
                }
            }
        }
    }
    // Shows that the walk really met settings, among them one for the collector and one for
    // routing; a loop over empty files would otherwise pass.
    EXPECT_TRUE(seen.contains("POPCollector") && seen.contains("RemoteDomain"));
}

// The name must be spelt as the builder spells it, "Connect.dat" and not "CONNECT.DAT". An unknown
// name gives an empty text, in which the searches of the callers find nothing and their checks
// fail.
std::string FileText(const std::vector<GuideFile>& files, const std::string& name) {
    for (const GuideFile& file : files) {
        if (file.name == name) return file.text;
    }
    return {};
}

TEST(GuideFiles, CollectorPasswordIsKeyedWithTheHostName) {
    // The two lengths stand on either side of a DES block. Eight characters fill one block of 8
    // bytes, stored as 16 characters; the ninth needs a second block, which makes 32.
    for (const char* password : {"12345678", "123456789"}) {
        GuideAnswers a = MailServer("/b");
        a.popPassword = password;
        std::string connect = FileText(ConvertGuideFiles(BuildGuideFiles(a)), "Connect.dat");
        std::string prefix = "POPCollector=pop.isp.example,examplecom,Yes,";
        std::size_t at = connect.find(prefix);
        ASSERT_NE(at, std::string::npos);
        // The prefix ends at the comma before the password, so what follows is cut at the next
        // comma to leave that field alone.
        std::string stored = connect.substr(at + prefix.size());
        stored = stored.substr(0, stored.find(','));
        EXPECT_EQ(stored.size(), std::string(password).size() == 8 ? 16u : 32u);
        // The key is the host in the first field of the same line, so a stored password can be
        // read back only together with the host it was written for.
        EXPECT_EQ(common::DecryptCollectorPassword(stored, "pop.isp.example"), password);
    }
    GuideAnswers a = MailServer("/b");
    // Without a password the collector is still written, but switched off, and the summary tells
    // the user so. This looks at the guide's own layout, before conversion, where the entries
    // carry a number: POPPass1, POPEnabled1.
    a.popPassword.clear();
    std::string connect = FileText(BuildGuideFiles(a), "Connect.dat");
    EXPECT_NE(connect.find("POPPass1=\r\n"), std::string::npos);
    EXPECT_NE(connect.find("POPEnabled1=No\r\n"), std::string::npos);
    EXPECT_NE(GuideConfigurationSummary(a).find(
                  "  POP collection was not fully configured and will created, but disabled\r\n"),
              std::string::npos);
}

// Relaying depends on two answers at once. Incoming method 2 is the direct connection; with
// methods 0 and 1 an anti-relay answer of false changes nothing, and only the row {2, false} gives
// Yes.
TEST(GuideFiles, RelayingOnlyWhenADirectConnectionSwitchedProtectionOff) {
    struct Case {
        int incoming;
        bool antiRelay;
        const char* expected;
    } cases[] = {{0, false, "AllowSMTPRelaying=No"},
                 {1, false, "AllowSMTPRelaying=No"},
                 {2, true, "AllowSMTPRelaying=No"},
                 {2, false, "AllowSMTPRelaying=Yes"}};
    for (const Case& c : cases) {
        GuideAnswers a = MailServer("/b");
        a.incomingMethod = c.incoming;
        a.antiRelaySecurity = c.antiRelay;
        std::string main = FileText(BuildGuideFiles(a), "Veltrane.dat");
        // The line end belongs to the search, so the value must stop right after Yes or No.
        EXPECT_NE(main.find(std::string(c.expected) + "\r\n"), std::string::npos) << c.incoming;
        EXPECT_NE(main.find("AllowBlankPasswords=No\r\n"), std::string::npos);
    }
}

// The chosen speed decides three things together: how many ProcessAt lines the schedule gets,
// whether POP processing is scheduled or polled, and the limit for the second pass. Speed -1,
// outside the choices 0 to 2, keeps the limit 64 of speed 0 but is polled and gets no ProcessAt
// lines.
TEST(GuideFiles, SchedulesFollowTheConnectionSpeed) {
    struct Case {
        int speed;
        int processAtLines;
        const char* limit;
        const char* processing;
    } cases[] = {{0, 30, "64", "Scheduled"},
                 {1, 55, "256", "Scheduled"},
                 {2, 0, "0", "Polled"},
                 {-1, 0, "64", "Polled"}};
    for (const Case& c : cases) {
        GuideAnswers a = MailServer("/b");
        a.connectionSpeed = c.speed;
        std::vector<GuideFile> files = BuildGuideFiles(a);
        std::string schedule = FileText(files, "Schedule.dat");
        int count = 0;
        // The search goes on one character after the last match; from the same place it would find
        // the same line again without end.
        for (std::size_t at = 0; (at = schedule.find("ProcessAt=", at)) != std::string::npos;
             ++at) {
            ++count;
        }
        EXPECT_EQ(count, c.processAtLines) << c.speed;
        EXPECT_NE(schedule.find(std::string("InboundPOPProcessing=") + c.processing),
                  std::string::npos);
        EXPECT_NE(FileText(files, "Connect.dat")
                      .find(std::string("POPSecondPassLimit1=") + c.limit + "\r\n"),
                  std::string::npos)
            << c.speed;
    }
}

// Starts nothing: it keeps what the last call was given and returns the result set by the test,
// where 0 stands for a successful start.
struct FakeStarter : ProgramStarter {
    int result = 0;
    std::string program, folder;
    std::vector<std::string> arguments;
    int Start(const std::string& p, const std::vector<std::string>& args,
              const std::string& f) override {
        program = p;
        arguments = args;
        folder = f;
        return result;
    }
};

// A text and a caption with the same index belong to the same message. Questions are answered with
// no and are not recorded.
struct RecordingPrompter : WizardPrompter {
    std::vector<std::string> texts, captions;
    void ShowMessage(const std::string& text, const std::string& caption, BoxIcon) override {
        texts.push_back(text);
        captions.push_back(caption);
    }
    bool AskYesNo(const std::string&, const std::string&, BoxIcon, bool) override { return false; }
};

TEST(WriteGuideConfiguration, WritesTheCurrentLayoutIntoConfig) {
    test::TempFolder folder;
    // The space in the folder name matters further down, where the base directory has to reach
    // Admin as one argument.
    std::string base = folder.Path("Mail Server");
    GuideWriteResult result = WriteGuideConfiguration(MailServer(base + "\\"));
    EXPECT_EQ(result.errorList, "");
    // The run makes the APPS folder itself, but an empty one does not count as having Admin.
    EXPECT_FALSE(result.adminFound);
    for (const char* name :
         {"ACCESS.DAT", "ALIAS.DAT", "AUTOCC.DAT", "CONNECT.DAT", "RAVELIN.DAT", "DOMAIN.DAT",
          "ETRN.DAT", "VELTRANE.DAT", "MAILSCAN.DAT", "PARSE.DAT", "REPLACE.DAT", "RESPOND.DAT",
          "SCHEDULE.DAT", "USERLINK.DAT", "USERS.DAT"}) {
        // The files are written under names in capitals, while the builder and the error texts use
        // forms such as "Access.dat".
        EXPECT_TRUE(folder.Exists(std::string("Mail Server/config/") + name)) << name;
    }
    for (const char* dir :
         {"APPS", "audit", "config/ravelin", "HTTP/RES", "spool", "users", "work"}) {
        EXPECT_TRUE(folder.Exists(std::string("Mail Server/") + dir)) << dir;
    }
    // Each account gets its mailbox folder below users, named after the account.
    EXPECT_TRUE(folder.Exists("Mail Server/users/anna"));
    EXPECT_TRUE(folder.Exists("Mail Server/users/joe"));
    // The server watches the trigger file that Setup's entry hands the
    // activation tool, in the folder made for it; the switch stays off.
    std::string main = folder.ReadFile("Mail Server/config/VELTRANE.DAT");
    EXPECT_TRUE(folder.Exists("Mail Server/Tollivar"));
    EXPECT_EQ(TollivarTriggerFile(base).string(), base + "/Tollivar/~POLL.TMP");
    // One search spans three lines, so it also fixes their order and that nothing stands between
    // them. The path is the one TollivarTriggerFile gives, which keeps the server and the
    // activation tool on the same file.
    EXPECT_NE(main.find("EnableTollivar=No\r\nTollivarLocalMailFirst=No\r\nTollivarPath=" + base +
                        "/Tollivar/~POLL.TMP,11102222\r\n"),
              std::string::npos);
    std::string users = folder.ReadFile("Mail Server/config/USERS.DAT");
    // The password is stored as the text made from the account name and the password together, not
    // as it was typed.
    EXPECT_NE(users.find("UserAccount=anna,anna,anna," +
                         common::MakeAccountPasswordText("anna", "pw-anna") + ",Yes,No,No,,"),
              std::string::npos);
    EXPECT_NE(
        folder.ReadFile("Mail Server/config/DOMAIN.DAT").find("HostedDomain=example.net,Yes,joe"),
        std::string::npos);
    EXPECT_EQ(GuideCreationSummary(result),
              "Configuration Creation Summary\r\n\r\nConfiguration files were created without any "
              "errors.\r\n\r\nThe Veltrane administration tool was not located in the apps\r\n"
              "folder and will not be available for launch from the guide.");

    // Admin is found once it is there, and starts with the base directory whole.
    folder.WriteFile("Mail Server/APPS/admin", "#!/bin/sh\n");
    // This second run goes over the folders and files left by the first one.
    EXPECT_TRUE(WriteGuideConfiguration(MailServer(base)).adminFound);
    FakeStarter starter;
    RecordingPrompter prompter;
    // The backslash at the end is dropped before the paths are put together; otherwise the
    // program, the argument and the working folder below would all differ from these.
    StartAdmin(base + "\\", starter, prompter);
    EXPECT_EQ(starter.program, base + "/APPS/admin");
    EXPECT_EQ(starter.arguments, std::vector<std::string>{base});
    EXPECT_EQ(starter.folder, base + "/APPS");
    EXPECT_TRUE(prompter.texts.empty());
}

TEST(WriteGuideConfiguration, EveryFileThatCannotBeWrittenIsListed) {
    test::TempFolder folder;
    // The folder "no" does not exist, so none of the files can be created. Each failure adds its
    // own line and the run goes on, instead of ending at the first one.
    GuideWriteResult result = WriteGuideConfiguration(MailServer(folder.Path("no/such")));
    EXPECT_EQ(result.errorList,
              "Error creating Access.dat\r\nError creating Alias.dat\r\nError creating "
              "AutoCC.dat\r\nError creating Connect.dat\r\nError creating Ravelin.dat\r\nError "
              "creating Domain.dat\r\nError creating ETRN.dat\r\nError creating "
              "Veltrane.dat\r\nError creating Mailscan.dat\r\nError creating Parse.dat\r\nError "
              "creating Replace.dat\r\nError creating Respond.dat\r\nError creating "
              "Schedule.dat\r\nError creating Userlink.dat\r\nError creating Users.dat\r\n");
    // With 0 as the last position, rfind can match only at the start of the text, so this checks
    // how the summary begins and leaves the rest open.
    EXPECT_EQ(GuideCreationSummary(result).rfind(
                  "Configuration Creation Summary\r\n\r\nThe following errors occurred while "
                  "creating configuration files:\r\n\r\nError creating Access.dat\r\n",
                  0),
              0u);
}

TEST(WriteGuideConfiguration, TextsTheFilesCannotCarryAreLeftOutAndNamed) {
    // The add dialogs refuse these; answers that hold them all the same.
    test::TempFolder folder;
    // The base answers are sound, and three entries are added that cannot be stored: a comma would
    // split the account line into one field too many, and 300 characters are over the limit of
    // 255.
    GuideAnswers answers = MailServer(folder.path());
    answers.additionalDomains.push_back(std::string(300, 'd'));
    answers.userAccounts.push_back({"smith,john", "pw", ""});
    answers.userAccounts.push_back({"zed", std::string(300, 'p'), ""});
    GuideWriteResult result = WriteGuideConfiguration(answers);
    // Accounts are reported before domains, although the domain was added first. The long domain
    // is cut to 40 characters and "..." in the message.
    EXPECT_EQ(result.errorList,
              "The e-mail account \"smith,john\" holds a comma, which the configuration files "
              "use to separate fields. The account was not created.\r\n"
              "The password of account \"zed\" is longer than 255 characters and cannot be "
              "stored. The account was not created.\r\n"
              "The domain \"" +
                  std::string(40, 'd') +
                  "...\" is longer than 255 characters and cannot be stored. The domain was not "
                  "added.\r\n");
    // A refused entry is left out whole and not shortened to fit: even a cut domain would still
    // hold "ddd".
    std::string users = folder.ReadFile("config/USERS.DAT");
    EXPECT_EQ(users.find("smith"), std::string::npos);
    EXPECT_EQ(users.find("zed"), std::string::npos);
    EXPECT_EQ(folder.ReadFile("config/DOMAIN.DAT").find("ddd"), std::string::npos);
}

TEST(StartAdmin, AFailedStartNamesTheReason) {
    FakeStarter starter;
    RecordingPrompter prompter;
    starter.result = 2;
    StartAdmin("/srv/v", starter, prompter);
    // The list of captions must hold exactly one entry before the first text is read.
    ASSERT_EQ(prompter.captions, std::vector<std::string>{"Failed To Start Admin"});
    EXPECT_TRUE(prompter.texts[0].ends_with(
        "\n\nThe error reported was:\nThe specified file was not found."));
    starter.result = 4;  // no text for this one: no box
    StartAdmin("/srv/v", starter, prompter);
    // The count stays at 1 from the first start, so the second failure added no box.
    EXPECT_EQ(prompter.captions.size(), 1u);
}

TEST(GuideConfigurationSummary, RouterReport) {
    // The whole report is compared, blank lines included. The account "ignored" from the answers
    // does not appear, since blind forwarding uses no account list.
    EXPECT_EQ(GuideConfigurationSummary(Router("/srv/v")),
              "  ------  Start report:  Veltrane Configuration Summary  ------\r\n\r\n"
              "  Veltrane path: /srv/v\r\n\r\n"
              "  Server will act as message router\r\n\r\n"
              "  The primary domain for this server is: example.com\r\n"
              "  The Postmaster for this system is: postmaster@example.com\r\n\r\n"
              "  No additional domains have been configured\r\n\r\n"
              "  Outbound routing has been enabled and Veltrane will listen\r\n"
              "  for incoming messages on IP address 10.0.0.2\r\n\r\n"
              "  Messages for the domain(s) listed will be routed to 10.0.0.9\r\n\r\n"
              "  Anti-relay protection has been enabled against external clients\r\n"
              "  Mail exchange (MX) lookup protection has been enabled\r\n"
              "  Mail originating from unknown sources that is incorrectly addressed\r\n"
              "  will be returned to the sender\r\n\r\n"
              "  Mail destined for the internet will be routed via smtp.isp.example\r\n\r\n"
              "  Blind forwarding has been enabled\r\n\r\n"
              "  Schedules have been created based on your configuration\r\n\r\n"
              "\r\n  ------  End report:  Veltrane Configuration Summary    ------");
}

}  // namespace
}  // namespace veltrane::wizards
