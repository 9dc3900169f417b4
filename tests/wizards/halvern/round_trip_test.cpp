// Configurations in the numbered layout converted, swapped in and read by the
// server's own readers: each row is such a file and what the server must take from it
// after the upgrade. Then the upgrade run again over its own result, and a
// result the server cannot start from, said on the last page.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "common/des.h"
#include "platform/sys/ascii.h"
#include "server/engine/config/config_files.h"
#include "server/engine/config/engine_state.h"
#include "server/engine/config/user_directory.h"
#include "server/mail/collect/collector_entry.h"
#include "server/mail/collect/collector_session.h"
#include "tests/support/sys_fake_clock.h"
#include "tests/support/wizards_fixture.h"
#include "tests/wizards/halvern/crlf_text.h"
#include "wizards/halvern/converter.h"
#include "wizards/halvern/upgrade.h"

namespace veltrane::wizards {
namespace {

namespace fs = std::filesystem;

// The smallest base in the numbered layout the server starts from once converted.
const std::map<std::string, std::string> kOlderBase = {
    {"VELTRANE.DAT",
     "[PostMaster]\nRemotePostMasterName=postmaster@example.test\nPostMasterLocation=Local\n"
     "[General]\nPrimaryDomain=example.test\n"},
    {"PARSE.DAT",
     "[General]\nScanReceivedLines=Yes\n[Destination]\nTo=TO:\n[Source]\nFrom=FROM:\n"},
    {"SCHEDULE.DAT", "[Timers]\nProcessLocal=1\n"},
    {"CONNECT.DAT", "[Options]\nRequeueInterval=15\n"},
    {"DOMAIN.DAT", "[LocalHosts]\nHostDomain1=example.test\nHostEnabled1=Yes\n"},
};

// A POP3 mailbox that takes one password and holds no mail.
class OnePasswordMailbox : public mail::CollectorConnection {
  public:
    explicit OnePasswordMailbox(std::string password) : password_(std::move(password)) {}
    std::vector<std::string> passwords;

    bool Send(std::string_view text) override {
        std::string command(text.substr(0, text.size() - 2));
        if (command.rfind("PASS ", 0) == 0) {
            passwords.push_back(command.substr(5));
            out_ += command.substr(5) == password_
                        ? "+OK mailbox locked and ready\r\n"
                        : "-ERR That is not the password you gave me last time\r\n";
        } else if (command == "STAT") {
            out_ += "+OK 0 0\r\n";
        } else {
            out_ += "+OK\r\n";
        }
        return true;
    }
    int Receive(char* buffer, int size) override {
        std::size_t n = std::min(out_.size(), static_cast<std::size_t>(size));
        std::copy_n(out_.data(), n, buffer);
        out_.erase(0, n);
        return static_cast<int>(n);
    }

  private:
    std::string password_;
    std::string out_ = "+OK POP3 ready\r\n";
};

struct RoundTripRow {
    const char* name;
    std::map<std::string, std::string> olderFiles;  // config file, its older content
    std::function<void(engine::EngineState&)> serverTakes;
};

class UpgradeRoundTrip : public test::WrittenConfigurationTest {
  protected:
    // The older base with `files` over it, less the file named `missing`.
    ConversionRun Upgrade(const std::map<std::string, std::string>& files,
                          const std::string& missing = "") {
        for (const auto& [name, text] : kOlderBase)
            if (name != missing) folder_.WriteFile("config/" + name, Crlf(text));
        for (const auto& [name, text] : files) folder_.WriteFile("config/" + name, Crlf(text));
        ConversionRun run;
        run.baseDirectory = folder_.path();
        RunConversion(run);
        EXPECT_FALSE(run.conversionFailed);
        EXPECT_TRUE(SwapConvertedFiles(folder_.path()).empty());
        return run;
    }
};

TEST_F(UpgradeRoundTrip, TheServerTakesWhatTheOlderFilesSaid) {
    const std::string annaPassword = common::MakeAccountPasswordText("anna", "anna-pw");
    const RoundTripRow rows[] = {
        {"accounts",
         {{"USERS.DAT",
           "[UserNames]\nEMailName1=anna\nFullName1=Anna B\nDirectory1=anna\n"
           "Password1=" +
               annaPassword +
               "\nEnabled1=Yes\nForwardOn1=Yes\n"
               "ForwardTo1=anna@elsewhere.test\nKeepCopy1=No\nForwardAttached1=Yes\n"
               "EMailName2=bob\nEnabled2=No\n"}},
         [&](engine::EngineState& state) {
             ASSERT_EQ(state.users->UserCount(), 2u);
             std::optional<engine::UserRecord> anna = state.users->FindUser("anna");
             ASSERT_TRUE(anna);
             EXPECT_EQ(anna->fullName, "Anna B");
             EXPECT_TRUE(anna->enabled);
             EXPECT_EQ(engine::CheckUserPassword(*anna, "anna-pw", false), 1);
             EXPECT_EQ(engine::CheckUserPassword(*anna, "wrong", false), 0);
             EXPECT_TRUE(anna->forwarding);
             EXPECT_FALSE(anna->keepCopy);
             EXPECT_TRUE(anna->forwardAsAttachment);
             EXPECT_EQ(anna->forwardTo, "anna@elsewhere.test");
             EXPECT_FALSE(state.users->FindUser("bob")->enabled);
         }},
        {"a collector whose password is keyed by its user name",
         {{"CONNECT.DAT",
           "[POPHosts]\nPOPHost1=pop.test (isp)\nPOPName1=sam\n"
           "POPPass1=8080169AC410234E\nPOPEnabled1=Yes\nPOPDirective1=HeaderScan\n"}},
         [](engine::EngineState& state) {
             auto entries = state.popCollectors.Read([](const auto& list) { return list; });
             ASSERT_EQ(entries.size(), 1u);
             mail::CollectorSettings settings = mail::CollectorSettings::Parse(entries[0].fields);
             EXPECT_EQ(settings.host, "pop.test");
             EXPECT_EQ(settings.user, "sam");
             EXPECT_TRUE(settings.enabled);
             test::FakeClock clock{1'700'000'000};
             engine::EngineRuntime runtime;
             mail::MailContext context{state, runtime, clock, {}};
             OnePasswordMailbox mailbox("sampw");
             mail::RunCollectorSession(context, settings, mailbox, {}, "1");
             EXPECT_EQ(mailbox.passwords, std::vector<std::string>{"sampw"});
         }},
        {"domain lists, with a line already in the current layout",
         {{"DOMAIN.DAT",
           "[LocalHosts]\nHostDomain1=example.test\nHostEnabled1=Yes\n"
           "HostUnknown1=postmaster\nHostDomain2=second.test\nHostEnabled2=Yes\n"
           "HostedDomain=third.test,Yes,postmaster\n"
           "[RemoteHosts]\nRemoteDomain1=branch.test\nRemoteDestination1=10.1.1.1\n"
           "RemoteRecipient1=postmaster\nRemoteEnabled1=Yes\nRemoteUnknown1=Forward\n"
           "RemoteLookup1=No\nRemotePortOverride1=2525\n"
           "RemoteDomain=remote.test,Yes,10.2.2.2,Yes,Forward,postmaster\n"}},
         [](engine::EngineState& state) {
             std::set<std::string> hosted;
             for (const auto& d : state.domains->HostedDomains()) hosted.insert(d.name);
             EXPECT_EQ(hosted,
                       (std::set<std::string>{"example.test", "second.test", "third.test"}));
             std::map<std::string, std::string> remote;
             for (const auto& d : state.domains->RemoteDomains())
                 remote[d.name] = d.destinationHost;
             EXPECT_EQ(remote, (std::map<std::string, std::string>{{"branch.test", "10.1.1.1"},
                                                                   {"remote.test", "10.2.2.2"}}));
         }},
        {"priority header fields all removed",
         {{"SCHEDULE.DAT", "[Timers]\nProcessLocal=1\n[Priority]\nHeaderFieldsWritten=Yes\n"}},
         [](engine::EngineState& state) {
             EXPECT_TRUE(state.priorityHeaderField.Read([](const auto& l) { return l; }).empty());
         }},
        {"priority header fields",
         {{"SCHEDULE.DAT",
           "[Timers]\nProcessLocal=1\n[Priority]\nPriorityHeaderField=X-MSMAIL-PRIORITY:\n"
           "HeaderFieldsWritten=Yes\n"}},
         [](engine::EngineState& state) {
             EXPECT_EQ(state.priorityHeaderField.Read([](const auto& l) { return l; }),
                       std::vector<std::string>{"X-MSMAIL-PRIORITY:"});
         }},
    };
    for (const RoundTripRow& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(folder_.Path("config"));
        ConversionRun run = Upgrade(row.olderFiles);
        engine::EngineState state;
        ASSERT_EQ(engine::InitEngineState(state, 1'700'000'000), 0);
        ASSERT_EQ(engine::ReadSystemConfiguration(state, folder_.path()), 0);
        row.serverTakes(state);
        EXPECT_TRUE(CheckConvertedConfiguration(folder_.path()).empty());
    }
}

// A single binding line of the numbered layout that names an address binds
// to that address (Manual), with the file's own address line when it has
// one. One that the server would read as Automatic all the same (a host
// name) is served on every address after the upgrade, as is Manual without
// an address; the status page's problems list and the summary say so. Manual
// with an address binds, and Automatic is what it says.
TEST_F(UpgradeRoundTrip, AnOlderBindingToAnAddressIsKeptOrNamed) {
    const std::string older = kOlderBase.at("VELTRANE.DAT") + "[Ports]\n";
    struct Row {
        const char* binding;
        const char* address;  // the IP_Address line's value; null: no such line
        bool bound;
        const char* boundTo;
        std::string listed, note;  // empty: nothing named
    };
    const std::string all = "POP, SMTP, IMAP, NNTP, HTTP";
    const std::string servers =
        "the POP, SMTP, IMAP, NNTP and HTTP servers listen on all addresses; ";
    const std::string tick =
        ", choose Manual on the Address Binding page (tick each \"Bind ... server to\")";
    for (const Row& row :
         {Row{"127.0.0.1", "127.0.0.1", true, "127.0.0.1", "", ""},
          Row{" 127.0.0.2", nullptr, true, "127.0.0.2", "", ""},
          Row{"127.0.0.1", "127.0.0.3", true, "127.0.0.3", "", ""},
          Row{"localhost", "127.0.0.1", false, "127.0.0.1",
              "Binding \"localhost\" read as Automatic: " + all,
              "The binding \"localhost\" is read as Automatic: " + servers +
                  "to bind them to an address" + tick + " and give the address"},
          // A host name read as Automatic though it begins as the word does.
          Row{"alpha.example.test", "127.0.0.1", false, "127.0.0.1",
              "Binding \"alpha.example.test\" read as Automatic: " + all,
              "The binding \"alpha.example.test\" is read as Automatic: " + servers +
                  "to bind them to an address" + tick + " and give the address"},
          Row{"Manual", "", true, "", "Binding \"Manual\" without an address: " + all,
              "The binding \"Manual\" has no address: " + servers +
                  "to bind them, give the address on the Address Binding page"},
          Row{"Manual", "127.0.0.1", true, "127.0.0.1", "", ""},
          Row{"Automatic", "127.0.0.1", false, "127.0.0.1", "", ""},
          Row{"auto", "127.0.0.1", false, "127.0.0.1", "", ""}}) {
        SCOPED_TRACE(std::string(row.binding) + " " + (row.address ? row.address : "-"));
        fs::remove_all(folder_.Path("config"));
        std::string main = older + "IP_Binding=" + row.binding + "\n";
        if (row.address) main += "IP_Address=" + std::string(row.address) + "\n";
        ConversionRun run = Upgrade({{"VELTRANE.DAT", main}});
        engine::EngineState state;
        ASSERT_EQ(engine::InitEngineState(state, 1'700'000'000), 0);
        ASSERT_EQ(engine::ReadSystemConfiguration(state, folder_.path()), 0);
        for (int listener : {engine::kPopListener, engine::kSmtpListener}) {
            EXPECT_EQ(state.bindSpecific[listener].load(), row.bound);
            EXPECT_EQ(state.bindAddress[listener].Value(), row.boundTo);
        }
        const std::string summary =
            UpgradeSummaryText(run, {}, CheckConvertedConfiguration(folder_.path()));
        EXPECT_EQ(run.problems, row.listed.empty() ? std::vector<std::string>{}
                                                   : std::vector<std::string>{row.listed});
        if (!row.note.empty()) {
            EXPECT_NE(summary.find(row.note + "\r\n"), std::string::npos);
        }
        EXPECT_EQ(summary.find("completed successfully") != std::string::npos, row.listed.empty())
            << summary;
    }
}

// The remote console's binding was a line of its own, RemoteBindIP: an
// address binds the console to it, anything else (Auto, empty) leaves it on
// every address. The single binding line of the other listeners never
// reaches it, and each of its keys is written once.
TEST_F(UpgradeRoundTrip, TheRemoteConsoleListensWhereItsOwnLineSaid) {
    const std::string older = kOlderBase.at("VELTRANE.DAT") + "[Ports]\n";
    struct Row {
        const char* lines;
        bool bound;           // the remote console's
        const char* boundTo;  // the remote console's address, when bound
        bool popBound;
    };
    for (const Row& row :
         {Row{"IP_Binding=10.0.0.1\nIP_Address=10.0.0.1\nRemoteBindIP=Auto\n", false, "", true},
          Row{"IP_Binding=10.0.0.1\nRemoteBindIP=10.0.0.2\n", true, "10.0.0.2", true},
          Row{"IP_Binding=Manual\nIP_Address=10.0.0.1\nRemoteBindIP=10.0.0.2\n", true,
              "10.0.0.2", true},
          Row{"IP_Binding=10.0.0.1\nRemoteBindIP=\n", false, "", true},
          Row{"IP_Binding=Manual\nIP_Address=10.0.0.1\n", false, "", true},
          Row{"RemoteBindIP= 10.0.0.2\n", true, "10.0.0.2", false},
          Row{"RemoteBindIP=auto\n", false, "", false}}) {
        SCOPED_TRACE(row.lines);
        fs::remove_all(folder_.Path("config"));
        ConversionRun run = Upgrade({{"VELTRANE.DAT", older + row.lines}});
        engine::EngineState state;
        ASSERT_EQ(engine::InitEngineState(state, 1'700'000'000), 0);
        ASSERT_EQ(engine::ReadSystemConfiguration(state, folder_.path()), 0);
        EXPECT_EQ(state.bindSpecific[engine::kKavrinListener].load(), row.bound);
        if (row.bound) {
            EXPECT_EQ(state.bindAddress[engine::kKavrinListener].Value(), row.boundTo);
        }
        EXPECT_EQ(state.bindSpecific[engine::kPopListener].load(), row.popBound);
        const std::string converted = folder_.ReadFile("config/VELTRANE.DAT");
        for (const char* key : {"\nIP_KavrinBinding=", "\nIP_KavrinBindAddress="}) {
            const std::size_t first = converted.find(key);
            EXPECT_EQ(converted.find(key, first + 1), std::string::npos) << key << converted;
        }
        EXPECT_EQ(converted.find("RemoteBindIP"), std::string::npos) << converted;
        EXPECT_TRUE(run.problems.empty()) << run.problems.front();
    }
}

// Every account converted gets its mailbox folder under users, as the
// configuration guide makes its accounts' folders, so that mail for it is
// stored from the first message on; a folder there in any letter case is
// left as it is, and a directory that would lead out of users gets none.
TEST_F(UpgradeRoundTrip, EveryConvertedAccountHasItsMailboxFolder) {
    folder_.WriteFile("users/ANNA/00000001.MSG", "kept");
    Upgrade({{"USERS.DAT",
              "[UserNames]\nEMailName1=joe\nDirectory1=joe\nEMailName2=anna\nDirectory2=anna\n"
              "EMailName3=eve\nDirectory3=../evil\nEMailName4=nobox\n"
              "UserAccount=kim,Kim,kim.box,,Enabled\n"}});
    for (const char* made : {"users/joe", "users/kim.box"})
        EXPECT_TRUE(fs::is_directory(folder_.Path(made))) << made;
    EXPECT_EQ(folder_.ReadFile("users/ANNA/00000001.MSG"), "kept");
    EXPECT_FALSE(fs::exists(folder_.Path("users/anna")));
    EXPECT_FALSE(fs::exists(folder_.Path("evil")));
    std::set<std::string> folders;
    for (const auto& entry : fs::directory_iterator(folder_.Path("users")))
        folders.insert(entry.path().filename().string());
    EXPECT_EQ(folders, (std::set<std::string>{"ANNA", "joe", "kim.box"}));
}

// An older base that lacks a file the server cannot start without: the file
// is written with the server's defaults, the domain file with the primary
// domain as its hosted domain, and the problems list and the summary name it.
TEST_F(UpgradeRoundTrip, AMissingFileTheServerNeedsIsWrittenWithItsDefaults) {
    for (const auto& [name, text] : kOlderBase) {
        if (name == "VELTRANE.DAT") continue;  // its absence fails the conversion
        SCOPED_TRACE(name);
        fs::remove_all(folder_.Path("config"));
        const std::string lower = sys::Lower(name);
        const bool domains = name == "DOMAIN.DAT";
        ConversionRun run = Upgrade({}, name);
        EXPECT_EQ(run.problems,
                  std::vector<std::string>{"'" + lower + "' not found: written " +
                                           (domains ? "to host the primary domain 'example.test'"
                                                    : "with the server's defaults")});
        EXPECT_NE(UpgradeSummaryText(run, {}).find("The file '" + lower + "' was not found."),
                  std::string::npos);
        engine::EngineState state;
        ASSERT_EQ(engine::InitEngineState(state, 1'700'000'000), 0);
        EXPECT_EQ(engine::ReadSystemConfiguration(state, folder_.path()), 0);
        if (domains) {
            ASSERT_EQ(state.domains->HostedDomains().size(), 1u);
            EXPECT_EQ(state.domains->HostedDomains()[0].name, "example.test");
            EXPECT_TRUE(state.domains->HostedDomains()[0].enabled);
        }
    }
    // A file the server starts without stays missing.
    fs::remove_all(folder_.Path("config"));
    ConversionRun run = Upgrade({});
    EXPECT_TRUE(run.problems.empty());
    EXPECT_FALSE(folder_.Exists("config/USERS.DAT"));
}

// A password that neither the user's nor the host's key gives as text is kept
// as it was, and the last page names its collector.
TEST_F(UpgradeRoundTrip, AnUnreadableCollectorPasswordIsKeptAndNamed) {
    ConversionRun run =
        Upgrade({{"CONNECT.DAT",
                  "[POPHosts]\nPOPHost1=pop.test\nPOPName1=joe\nPOPPass1=0123456789ABCDEF\n"}});
    EXPECT_NE(
        folder_.ReadFile("config/CONNECT.DAT").find("POPCollector=pop.test,joe,,0123456789ABCDEF,"),
        std::string::npos);
    std::string summary = UpgradeSummaryText(run, {}, CheckConvertedConfiguration(folder_.path()));
    EXPECT_EQ(summary.rfind("Upgrade Wizard Summary\r\n\r\nSome problems were reported", 0), 0u);
    EXPECT_NE(summary.find("The password of the POP collector for joe at pop.test"),
              std::string::npos);
}

std::multiset<std::string> SettingLines(const std::string& text) {
    std::multiset<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = std::min(text.find("\r\n", start), text.size());
        std::string line = text.substr(start, end - start);
        start = end + 2;
        if (!line.empty() && line[0] != '[' && line[0] != ';') lines.insert(line);
    }
    return lines;
}

std::string Contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// The files of a folder by name, and by stem for one extension.
std::map<std::string, std::string> FilesOf(const fs::path& folder,
                                           std::string_view extension = "") {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        if (extension.empty())
            files[name] = Contents(entry.path());
        else if (name.size() > extension.size() &&
                 name.compare(name.size() - extension.size(), extension.size(), extension) == 0)
            files[name.substr(0, name.size() - extension.size())] = Contents(entry.path());
    }
    return files;
}

std::string Stem(const std::string& name) {
    return name.substr(0, name.find('.'));
}

// Run again over its own result (answering Yes to the question that it
// already ran), the upgrade keeps every line, and every numbered file it
// backed up stays as it was.
TEST(UpgradeSecondRun, KeepsEveryLineAndEveryOlderBackup) {
    test::TempFolder base;
    fs::copy(fs::path(__FILE__).parent_path() / "data" / "old", base.path(),
             fs::copy_options::recursive);
    const fs::path config = base.Path("config");
    const std::map<std::string, std::string> older = FilesOf(config);
    auto upgrade = [&] {
        ConversionRun run;
        run.baseDirectory = base.path();
        RunConversion(run);
        EXPECT_TRUE(SwapConvertedFiles(base.path()).empty());
        return run;
    };
    ConversionRun first = upgrade();
    const std::map<std::string, std::string> converted = FilesOf(config, ".DAT");
    ConversionRun second = upgrade();

    for (const auto& [stem, text] : FilesOf(config, ".DAT")) {
        ASSERT_TRUE(converted.contains(stem)) << stem;
        EXPECT_EQ(SettingLines(text), SettingLines(converted.at(stem))) << stem;
    }
    for (const std::string& problem : second.problems) {
        EXPECT_NE(std::find(first.problems.begin(), first.problems.end(), problem),
                  first.problems.end())
            << problem;
    }
    // Each numbered file is still its first backup; the first run's result, its
    // second; a third run's backup comes beside them.
    upgrade();
    const std::map<std::string, std::string> bwz = FilesOf(config, ".bwz");
    const std::map<std::string, std::string> bw1 = FilesOf(config, ".bw1");
    const std::map<std::string, std::string> bw2 = FilesOf(config, ".bw2");
    for (const auto& [name, text] : older) {
        if (name == "SYSM0001.OLD") continue;  // no template: never touched
        const std::string stem = Stem(name);
        ASSERT_TRUE(bwz.contains(stem)) << name;
        EXPECT_EQ(bwz.at(stem), text) << name;
        if (!converted.contains(stem)) continue;
        ASSERT_TRUE(bw1.contains(stem)) << name;
        EXPECT_EQ(bw1.at(stem), converted.at(stem)) << name;
        EXPECT_TRUE(bw2.contains(stem)) << name;
    }
}

// Numbered files the server cannot start from once converted: the last page
// says why instead of reporting success.
TEST_F(UpgradeRoundTrip, ALastPageForAResultTheServerCannotStartFrom) {
    ConversionRun run =
        Upgrade({{"VELTRANE.DAT", "[General]\nLogLevel=3\n"},
                 {"USERS.DAT", "[UserNames]\nEMailName1=anna\nFullName1=" + std::string(600, 'a') +
                                   "\nForwardTo1=" + std::string(600, 'b') + "\n"}});
    engine::EngineState state;
    ASSERT_EQ(engine::InitEngineState(state, 1'700'000'000), 0);
    EXPECT_EQ(engine::ReadSystemConfiguration(state, folder_.path()), -1);

    std::vector<std::string> problems = CheckConvertedConfiguration(folder_.path());
    // The status page's problems list named them before the swap.
    EXPECT_TRUE(run.problemsReported);
    EXPECT_EQ(run.problems, problems);
    EXPECT_EQ(problems, (std::vector<std::string>{
                            "VELTRANE.DAT has no PrimaryDomain: the server needs one to start",
                            "VELTRANE.DAT has no PostmasterAddress: the server needs one to start",
                            "USERS.DAT line 3 is 1232 bytes long: the server reads lines shorter "
                            "than 1024 bytes",
                        }));
    std::string summary = UpgradeSummaryText(run, {}, problems);
    EXPECT_EQ(summary.find("completed successfully"), std::string::npos);
    EXPECT_NE(summary.find("The server will not start from the new configuration until these are "
                           "corrected in Veltrane admin:\r\n  VELTRANE.DAT has no PrimaryDomain"),
              std::string::npos);
}

}  // namespace
}  // namespace veltrane::wizards
