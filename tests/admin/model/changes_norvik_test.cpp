// End to end with the server: the console model changes a setting and adds an
// account, Save && Apply edits the files and writes a delta file, and a
// running norvik (built beside this test) applies it and deletes it.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "admin/model/save_and_apply.h"
#include "admin/model/setting_recorders.h"
#include "builder_fixture.h"
#include "common/des.h"
#include "common/password_codec.h"
#include "common/settings_catalogue.h"
#include "platform/sys/path.h"
#include "tests/support/norvik_process.h"

extern char** environ;

namespace veltrane::admin {
namespace {

namespace fs = std::filesystem;
using test::FindNoCase;
using test::FreeLoopbackPort;
using test::NorvikPath;
using test::NorvikProcess;
using test::ReadAll;
using test::WaitFor;

fs::path SampleBase() {
    return fs::path(__FILE__).parent_path().parent_path().parent_path().parent_path() / "sample" /
           "base";
}

using test::ReadReplyLine;

// Logs on over POP3 and quits; the replies in order, or what went wrong.
std::vector<std::string> Pop3Logon(int port, const std::string& user, const std::string& pass) {
    std::vector<std::string> replies;
    int fd = test::ConnectLoopback(port);
    if (fd < 0) return {"connect failed"};
    auto readLine = [fd] { return ReadReplyLine(fd); };
    auto send = [fd](const std::string& text) { (void)!::send(fd, text.data(), text.size(), 0); };
    replies.push_back(readLine());
    send("USER " + user + "\r\n");
    replies.push_back(readLine());
    send("PASS " + pass + "\r\n");
    replies.push_back(readLine());
    send("QUIT\r\n");
    replies.push_back(readLine());
    ::close(fd);
    return replies;
}

// A copy of the sample base directory in `dir`, with `values` set in its
// VELTRANE.DAT.
fs::path SampleBaseCopy(const test::TempFolder& dir,
                        const std::vector<std::pair<std::string, std::string>>& values) {
    fs::path base = fs::path(dir.path()) / "base";
    fs::copy(SampleBase(), base, fs::copy_options::recursive);
    test::SetKeyValues(FindNoCase(base / "config", "VELTRANE.DAT"), values);
    return base;
}

// A copy of the sample base whose SMTP and POP3 listeners take free loopback
// ports and whose remote console is off; no base when no two ports are free.
struct MailBase {
    int smtpPort = 0;
    int popPort = 0;
    fs::path base;
};
MailBase SmtpAndPopBase(const test::TempFolder& dir) {
    MailBase mail{FreeLoopbackPort(), FreeLoopbackPort(), {}};
    if (mail.smtpPort <= 0 || mail.popPort <= 0 || mail.smtpPort == mail.popPort) return mail;
    mail.base = SampleBaseCopy(dir, {{"EnableKavrinServer", "No"},
                                     {"SMTPServerListenPort", std::to_string(mail.smtpPort)},
                                     {"POPServerListenPort", std::to_string(mail.popPort)}});
    return mail;
}

// The console's model as read from the base directory.
void LoadModel(AdminModel& model, const fs::path& base) {
    InitModelDefaults(model);
    model.BaseDirectory = base.string() + "/";
    LoadAllConfig(model);
}

TEST(ChangesWithNorvik, TheRunningServerAppliesTheDeltaFile) {
    fs::path norvik = NorvikPath();
    if (!fs::exists(norvik)) GTEST_SKIP() << "norvik is not built beside this test";

    // Only the POP3 listener, on a free loopback port.
    const int port = FreeLoopbackPort();
    ASSERT_GT(port, 0);
    test::TempFolder dir;
    const fs::path base = SampleBaseCopy(dir, {{"EnableSMTPServer", "No"},
                                               {"EnableKavrinServer", "No"},
                                               {"POPServerListenPort", std::to_string(port)}});

    NorvikProcess server;
    auto log = [&] { return ReadAll(FindNoCase(base, "norvik.log")); };
    ASSERT_TRUE(server.StartAndWaitForDispatcher(norvik, base.string())) << log();

    AdminModel model;
    LoadModel(model, base);
    MemoryConsole console;
    console.now = static_cast<std::int64_t>(std::time(nullptr));
    MemoryListPage& users = console.Page(pages::kUserAccounts);
    users.LoadFrom(*model.UserAccountTable, CopyRecordAs<UserAccountRecord>);

    std::int32_t delay = model.SpoolRestartDelay == 77 ? 78 : 77;
    RecordIntSetting(model, model.SpoolRestartDelay, delay, "SET", "SpoolRestartDelay",
                     CommandFrom("SET,INT,SpoolRestartDelay,config\\Veltrane.dat,[Advanced],"));
    auto account = std::make_unique<UserAccountRecord>();
    account->mail_store_directory = "e2euser";
    account->password = common::MakeAccountPasswordText("e2euser", "secret");
    users.AddRow({"T", "e2euser", "End To End"}, std::move(account));

    SaveReport report = OnSaveAndApply(model, console);
    ASSERT_TRUE(report.problems.empty()) << report.problems.front();
    ASSERT_EQ(report.delta_lines, 2);
    EXPECT_NE(
        ReadAll(FindNoCase(base / "config", "USERS.DAT")).find("UserAccount=e2euser,End To End,"),
        std::string::npos);
    EXPECT_TRUE(fs::is_directory(FindNoCase(base, "users") / "e2euser"));

    std::string applied = "Spooler crash detect time set to " + std::to_string(delay) + " minutes";
    bool seen = WaitFor(
        [&] {
            std::string t = log();
            return t.find("Added account: e2euser") != std::string::npos &&
                   t.find(applied) != std::string::npos &&
                   t.find("Completed updates from ") != std::string::npos &&
                   !fs::exists(base / report.delta_file);
        },
        60);
    EXPECT_TRUE(seen) << log().substr(log().size() > 4000 ? log().size() - 4000 : 0);

    // The new account logs on.
    std::vector<std::string> replies = Pop3Logon(port, "e2euser", "secret");
    ASSERT_EQ(replies.size(), 4u) << replies.front();
    for (const std::string& reply : replies) EXPECT_EQ(reply.substr(0, 3), "+OK") << reply;
    EXPECT_EQ(Pop3Logon(port, "e2euser", "wrong")[2].substr(0, 4), "-ERR");
    EXPECT_EQ(server.Stop(), 0);
}

// The first line a loopback client reads from a listener.
std::string Greeting(int port) {
    int fd = test::ConnectLoopback(port);
    if (fd < 0) return "connect failed";
    std::string line;
    char c;
    while (line.size() < 512 && ::recv(fd, &c, 1, 0) == 1 && c != '\n') line += c;
    ::close(fd);
    return line;
}

// How often needle stands in text.
std::size_t Occurrences(const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos;
         at = text.find(needle, at + 1))
        ++n;
    return n;
}

// Save && Apply, then a bounded wait until the server has completed as many
// updates as `applied` counts (this one included) and the delta file is gone.
void SaveAndWaitForServer(AdminModel& model, MemoryConsole& console, const fs::path& base,
                          const std::function<std::string()>& log, int& applied,
                          const std::string& what) {
    SaveReport report = OnSaveAndApply(model, console);
    ASSERT_TRUE(report.problems.empty()) << what << ": " << report.problems.front();
    ASSERT_GT(report.delta_lines, 0) << what;
    ++applied;
    ASSERT_TRUE(WaitFor(
        [&] {
            return Occurrences(log(), "Completed updates from ") >=
                       static_cast<std::size_t>(applied) &&
                   !fs::exists(base / report.delta_file);
        },
        60))
        << what;
}

// Whether the files admit 127.0.0.1: the mode line of [Firewall] and the
// address lines of the list's section, read as the server reads them.
bool FilesAdmitLoopback(const fs::path& main, const std::string& service) {
    std::istringstream in(ReadAll(main));
    std::string line, section;
    bool deny = false, listed = false, empty = true;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] == '[') section = line;
        std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (section == "[Firewall]" && key == service + "SecurityMode")
            deny = !value.empty() && (value[0] == 'D' || value[0] == 'd');
        if (section == "[" + service + " Firewall]" && key == service + "AddressSecurity") {
            empty = false;
            listed = listed || value.substr(0, value.find(',')) == "127.0.0.1";
        }
    }
    return deny ? !empty && !listed : empty || listed;
}

// The SMTP and the POP3 firewalls switched by the console while norvik runs:
// each Save && Apply writes the mode and the list into the files and a delta
// file, and the next client from 127.0.0.1 is admitted or refused as the files
// now say, without a restart.
TEST(ChangesWithNorvik, FirewallModesAndListsTakeEffectWithoutARestart) {
    fs::path norvik = NorvikPath();
    if (!fs::exists(norvik)) GTEST_SKIP() << "norvik is not built beside this test";

    test::TempFolder dir;
    const MailBase mail = SmtpAndPopBase(dir);
    ASSERT_FALSE(mail.base.empty()) << "no two free loopback ports";
    const int smtpPort = mail.smtpPort, popPort = mail.popPort;
    const fs::path& base = mail.base;
    const fs::path main = FindNoCase(base / "config", "VELTRANE.DAT");

    NorvikProcess server;
    auto log = [&] { return ReadAll(FindNoCase(base, "norvik.log")); };
    ASSERT_TRUE(server.StartAndWaitForDispatcher(norvik, base.string())) << log();

    AdminModel model;
    LoadModel(model, base);
    MemoryConsole console;

    struct Service {
        const char* name;
        int page;
        std::unique_ptr<StringTable> AdminModel::*list;
        std::int32_t AdminModel::*mode;
        int port;
        const char* admitted;  // the greeting's start
        const char* refused;
    };
    const Service services[] = {
        {"SMTP", pages::kSMTPFirewall, &AdminModel::SMTPFirewallTable,
         &AdminModel::SMTPSecurityMode, smtpPort, "220 ", "421 Access Denied"},
        {"POP", pages::kPOPFirewall, &AdminModel::POPFirewallTable, &AdminModel::POPSecurityMode,
         popPort, "+OK", "-ERR Access Denied"},
    };
    struct Step {
        int mode;  // 0 allow, 1 deny
        const char* entry;  // the list's one address, or none
    };
    // Deny with an empty list refuses everyone; a list naming another
    // network turns each mode round; emptying the list in allow mode admits
    // everyone again.
    const Step steps[] = {{1, nullptr},     {1, "10.1.1.1"}, {0, "10.1.1.1"},
                          {0, "127.0.0.1"}, {1, "127.0.0.1"}, {0, nullptr}};
    int applied = 0;
    for (const Service& service : services) {
        EXPECT_EQ(Greeting(service.port).rfind(service.admitted, 0), 0u) << service.name;
        MemoryListPage& grid = console.Page(service.page);
        grid.LoadFrom(*(model.*service.list));
        for (const Step& step : steps) {
            const std::string where = std::string(service.name) + " mode " +
                                      std::to_string(step.mode) + " entry " +
                                      (step.entry ? step.entry : "none");
            RecordIntSetting(model, model.*service.mode, step.mode, "SET",
                             std::string(service.name) + "SecurityMode",
                             CommandFrom("SET,OPT|Allow|Deny," + std::string(service.name) +
                                         "SecurityMode,config\\Veltrane.dat,[Firewall],"));
            while (grid.DataRowCount() > 0) grid.RemoveRow(0);
            if (step.entry) grid.AddRow({step.entry, ""});
            ASSERT_NO_FATAL_FAILURE(
                SaveAndWaitForServer(model, console, base, log, applied, where));
            const bool admit = FilesAdmitLoopback(main, service.name);
            EXPECT_EQ(Greeting(service.port).rfind(admit ? service.admitted : service.refused, 0),
                      0u)
                << where;
        }
    }
    const std::string t = log();
    EXPECT_NE(t.find("SMTP security mode set to deny"), std::string::npos);
    EXPECT_NE(t.find("Added POP firewall entry: 127.0.0.1,"), std::string::npos);
    EXPECT_NE(t.find("Removed SMTP firewall entry: 127.0.0.1"), std::string::npos);
    EXPECT_EQ(server.Stop(), 0);
}

void SetNumber(AdminModel& model, std::int32_t& member, std::int32_t value, const common::Setting& s) {
    RecordIntSetting(model, member, value, "SET", s.DeltaName(), SetCommand(s));
}
void SetText(AdminModel& model, FixedText<256>& member, const std::string& value,
             const common::Setting& s) {
    RecordStrSetting(model, member, value, "SET", s.DeltaName(), SetCommand(s));
}

// Sends one message over SMTP; true when the server took it.
bool SendMail(int port, const std::string& from, const std::string& to, const std::string& subject,
              const std::string& headers = {}) {
    int fd = test::ConnectLoopback(port);
    if (fd < 0) return false;
    // HELO's replies are one line each.
    auto reply = [fd] { return ReadReplyLine(fd); };
    auto say = [fd, &reply](const std::string& text) {
        (void)!::send(fd, text.data(), text.size(), 0);
        return reply();
    };
    bool ok = reply().rfind("220", 0) == 0 && say("HELO client.test\r\n").rfind("250", 0) == 0 &&
              say("MAIL FROM:<" + from + ">\r\n").rfind("250", 0) == 0 &&
              say("RCPT TO:<" + to + ">\r\n").rfind("250", 0) == 0 &&
              say("DATA\r\n").rfind("354", 0) == 0 &&
              say("From: " + from + "\r\nTo: " + to + "\r\nSubject: " + subject + "\r\n" + headers +
                  "\r\nbody\r\n.\r\n")
                      .rfind("250", 0) == 0;
    say("QUIT\r\n");
    ::close(fd);
    return ok;
}

// The messages in a mailbox folder.
int MessagesIn(const fs::path& folder) {
    int count = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        std::string name = entry.path().filename().string();
        if (name.size() > 4 && sys::EqualsNoCase(name.substr(name.size() - 4), ".msg")) ++count;
    }
    return count;
}

// Logs on to the remote console; the connection, or -1.
int KavrinLogOn(int port, const std::string& password) {
    int fd = test::ConnectLoopback(port);
    if (fd < 0) return -1;
    char buffer[7 + 64];
    std::size_t got = 0;
    auto readUpTo = [&](std::size_t n) {
        while (got < n) {
            ssize_t r = ::recv(fd, buffer + got, n - got, 0);
            if (r <= 0) return false;
            got += static_cast<std::size_t>(r);
        }
        return true;
    };
    const std::string line = password + "\r\n";
    if (!readUpTo(7) || std::string(buffer, 7) != "+PASS\r\n" ||
        ::send(fd, line.data(), line.size(), 0) != static_cast<ssize_t>(line.size()) ||
        !readUpTo(7 + 64)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether the server has ended a connection: what it sent is read, then its
// reads end (bounded wait).
bool Ended(int fd, int seconds) {
    char buffer[4096];
    for (int i = 0; i < seconds * 5; ++i) {
        ssize_t r;
        while ((r = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
        }
        if (r == 0 || (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
}

// Every kind of change the console saves is in force in the running server
// without a restart: the remote console switched off (an open session ended,
// a new one refused), on again on a new port only; HTTP switched on; the IMAP
// firewall; ManagerCC's copy; a new auto-responder; the priority
// restriction; a shorter mailscan interval; an edited system message.
TEST(ChangesWithNorvik, EveryKindOfChangeTakesEffectWithoutARestart) {
    fs::path norvik = NorvikPath();
    if (!fs::exists(norvik)) GTEST_SKIP() << "norvik is not built beside this test";
    const int smtpPort = FreeLoopbackPort(), popPort = FreeLoopbackPort(),
              kavrinPort = FreeLoopbackPort(), imapPort = FreeLoopbackPort(),
              httpPort = FreeLoopbackPort(), newKavrinPort = FreeLoopbackPort();
    test::TempFolder dir;
    const fs::path pickup = fs::path(dir.path()) / "pickup";
    fs::create_directory(pickup);
    const fs::path base =
        SampleBaseCopy(dir, {{"SMTPServerListenPort", std::to_string(smtpPort)},
                             {"POPServerListenPort", std::to_string(popPort)},
                             {"KavrinServerListenPort", std::to_string(kavrinPort)},
                             {"EnableIMAPServer", "Yes"},
                             {"IMAPServerListenPort", std::to_string(imapPort)},
                             {"HTTPServerListenPort", std::to_string(httpPort)}});
    const fs::path schedule = FindNoCase(base / "config", "SCHEDULE.DAT");
    test::SetKeyValues(schedule, {{"ProcessMailscanDirs", "3600"}, {"ProcessLocal", "5"}});
    {
        // Priority 1 is taken: the restriction by address is what the walk changes.
        std::string text = ReadAll(schedule);
        text.replace(text.find("[Priority]\r\n"), 12, "[Priority]\r\nPriorityLevel1Accepted=Yes\r\n");
        test::WriteAll(schedule, text);
    }
    {
        std::ofstream scan(FindNoCase(base / "config", "MAILSCAN.DAT"), std::ios::app | std::ios::binary);
        scan << "ScanDir=" << pickup.string() << "\r\n";
    }
    const fs::path users = FindNoCase(base, "users");
    const fs::path alice = FindNoCase(users, "alice"), bob = FindNoCase(users, "bob");

    NorvikProcess server;
    auto log = [&] { return ReadAll(FindNoCase(base, "norvik.log")); };
    ASSERT_TRUE(server.StartAndWaitForDispatcher(norvik, base.string())) << log();
    ASSERT_TRUE(WaitFor([&] { return Greeting(smtpPort).rfind("220 ", 0) == 0; }, 60)) << log();
    ASSERT_EQ(Greeting(imapPort).rfind("* NO", 0), 0u);
    EXPECT_EQ(Greeting(httpPort), "connect failed");
    int session = KavrinLogOn(kavrinPort, "kavrin-secret");
    ASSERT_GE(session, 0) << log();
    // A message of priority 1 is taken as one while 127.0.0.1 is not restricted.
    const std::string priorityLine = "Inbound message priority is 1";
    auto priorityLines = [&] { return Occurrences(log(), priorityLine); };
    ASSERT_TRUE(SendMail(smtpPort, "bob@veltrane.test", "bob@veltrane.test", "Urgent",
                         "X-Priority: 1\r\n"));
    EXPECT_TRUE(WaitFor([&] { return priorityLines() == 1; }, 60)) << log();

    AdminModel model;
    LoadModel(model, base);
    MemoryConsole console;
    int applied = 0;
    auto saveAndWait = [&](const char* what) {
        SaveAndWaitForServer(model, console, base, log, applied, what);
    };
    namespace S = common::settings;

    // One Save & Apply of the settings and lists.
    SetNumber(model, model.EnableKavrinServer, 0, S::EnableKavrinServer);
    SetNumber(model, model.EnableHTTPServer, 1, S::EnableHTTPServer);
    SetNumber(model, model.IMAPSecurityMode, 1, S::IMAPSecurityMode);
    SetNumber(model, model.EnableManagerCC, 1, S::EnableManagerCC);
    SetNumber(model, model.EnableManagerLocalSMTPCC, 1, S::EnableManagerLocalSMTPCC);
    SetNumber(model, model.EnableManagerInboundSMTPCC, 1, S::EnableManagerInboundSMTPCC);
    SetText(model, model.ManagerCCMailbox, "bob@veltrane.test", S::ManagerCCMailbox);
    SetNumber(model, model.ProcessMailscanDirs, 5, S::ProcessMailscanDirs);
    SetNumber(model, model.PriorityRestrictModeIPAddress, 1, S::PriorityRestrictModeIPAddress);
    auto responder = std::make_unique<AutoResponderRecord>();
    responder->subject = "Thanks for writing";
    responder->unchanged = 0;
    MemoryListPage& responders = console.Page(pages::kAutoResponders);
    responders.LoadFrom(*model.AutoResponderTable, CopyRecordAs<AutoResponderRecord>);
    responders.AddRow({"T", "info@veltrane.test"}, std::move(responder));
    auto greeting = std::make_unique<SystemMessageEntry>();
    greeting->edited = 1;
    greeting->enabled = 1;
    greeting->subject = "Edited greeting";
    greeting->file_name = "SYSM0024.TXT";
    console.Page(pages::kSystemMessages).AddRow({"SMTP greeting"}, std::move(greeting));
    saveAndWait("the settings and lists");

    // The remote console: the open session ended, a new one refused.
    EXPECT_TRUE(Ended(session, 60)) << "the open remote-console session outlived its switch";
    ::close(session);
    EXPECT_EQ(Greeting(kavrinPort), "connect failed");
    // HTTP answers (and closes at once); IMAP refuses 127.0.0.1 before its greeting.
    EXPECT_TRUE(WaitFor([&] { return Greeting(httpPort) != "connect failed"; }, 60));
    EXPECT_TRUE(WaitFor([&] { return Greeting(imapPort).empty(); }, 60));
    // The edited system message is the SMTP greeting.
    EXPECT_EQ(Greeting(smtpPort).substr(0, 19), "220 Edited greeting");
    // ManagerCC: bob receives a copy of alice's mail to herself.
    const int bobBefore = MessagesIn(bob), aliceBefore = MessagesIn(alice);
    ASSERT_TRUE(SendMail(smtpPort, "alice@veltrane.test", "alice@veltrane.test", "For alice"));
    EXPECT_TRUE(WaitFor([&] { return MessagesIn(bob) == bobBefore + 1; }, 60))
        << "no ManagerCC copy";
    // The responder answers alice.
    ASSERT_TRUE(SendMail(smtpPort, "alice@veltrane.test", "info@veltrane.test", "Question"));
    EXPECT_TRUE(WaitFor([&] { return MessagesIn(alice) >= aliceBefore + 2; }, 60))
        << "no answer from the responder";
    // The priority restriction: deny with an empty list restricts every address.
    const int bobNow = MessagesIn(bob);
    ASSERT_TRUE(SendMail(smtpPort, "bob@veltrane.test", "bob@veltrane.test", "Urgent again",
                         "X-Priority: 1\r\n"));
    EXPECT_TRUE(WaitFor([&] { return MessagesIn(bob) > bobNow; }, 60));
    EXPECT_EQ(priorityLines(), 1u) << "the priority restriction is not in force";
    // Mailscan at its new interval: a dropped file goes within seconds, not an hour.
    test::WriteAll(pickup / "drop.msg",
                   "From: sam@outside.example\r\nTo: alice@veltrane.test\r\nSubject: picked up\r\n\r\nbody\r\n");
    EXPECT_TRUE(WaitFor([&] { return fs::is_empty(pickup); }, 60)) << "the pick-up folder waited";

    // The remote console on again, on a new port only.
    SetNumber(model, model.EnableKavrinServer, 1, S::EnableKavrinServer);
    SetNumber(model, model.KavrinServerListenPort, newKavrinPort, S::KavrinServerListenPort);
    saveAndWait("the remote console");
    EXPECT_TRUE(WaitFor([&] { return Greeting(newKavrinPort).rfind("+PASS", 0) == 0; }, 60))
        << log();
    EXPECT_EQ(Greeting(kavrinPort), "connect failed");
    EXPECT_EQ(server.Stop(), 0);
}

// Whether what a connection receives comes to hold needle (bounded wait).
bool Receives(int fd, const std::string& needle, int seconds) {
    std::string held;
    char buffer[4096];
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (held.find(needle) == std::string::npos && std::chrono::steady_clock::now() < end) {
        ssize_t r = ::recv(fd, buffer, sizeof buffer, 0);  // 5 s at most
        if (r == 0 || (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) break;
        if (r > 0) held.append(buffer, static_cast<std::size_t>(r));
    }
    return held.find(needle) != std::string::npos;
}

// An access item removed by Save && Apply ends the remote-console sessions
// logged on through it, on the running server: the next command of such a
// session is not acted on, while a session of another item goes on.
TEST(ChangesWithNorvik, ARemovedAccessItemEndsItsSessionsAlone) {
    fs::path norvik = NorvikPath();
    if (!fs::exists(norvik)) GTEST_SKIP() << "norvik is not built beside this test";
    const int kavrinPort = FreeLoopbackPort();
    ASSERT_GT(kavrinPort, 0);
    test::TempFolder dir;
    const fs::path base =
        SampleBaseCopy(dir, {{"EnableSMTPServer", "No"},
                             {"EnablePOPServer", "No"},
                             {"KavrinServerListenPort", std::to_string(kavrinPort)}});
    {
        const fs::path main = FindNoCase(base / "config", "VELTRANE.DAT");
        std::string text = ReadAll(main);
        const std::size_t at = text.find("KavrinPassword=admin,");
        ASSERT_NE(at, std::string::npos);
        text.insert(
            at, "KavrinPassword=ops," + common::EncodePasswordText("ops-secret") + ",11111111\r\n");
        test::WriteAll(main, text);
    }
    NorvikProcess server;
    auto log = [&] { return ReadAll(FindNoCase(base, "norvik.log")); };
    ASSERT_TRUE(server.StartAndWaitForDispatcher(norvik, base.string())) << log();
    const int admin = KavrinLogOn(kavrinPort, "kavrin-secret");
    const int ops = KavrinLogOn(kavrinPort, "ops-secret");
    ASSERT_GE(admin, 0) << log();
    ASSERT_GE(ops, 0) << log();

    AdminModel model;
    LoadModel(model, base);
    MemoryConsole console;
    MemoryListPage& items = console.Page(pages::kKavrinAccessControl);
    items.LoadFrom(*model.KavrinAccessTable, CopyRecordAs<KavrinAccessRecord>);
    for (int row = 0; row < items.DataRowCount(); ++row)
        if (items.GetItemText(row + 1, 0) == "admin") items.RemoveRow(row--);
    ASSERT_EQ(items.DataRowCount(), 1);
    int applied = 0;
    ASSERT_NO_FATAL_FAILURE(
        SaveAndWaitForServer(model, console, base, log, applied, "the admin item removed"));
    ASSERT_NE(log().find("Deleted Kavrin password: admin"), std::string::npos) << log();

    const std::string exported = "Remote Input -> Export log file";
    (void)!::send(admin, "+EXPORT\r\n", 9, MSG_NOSIGNAL);
    EXPECT_TRUE(Ended(admin, 60)) << "the session of the removed item goes on";
    ASSERT_EQ(::send(ops, "+EXPORT\r\n", 9, MSG_NOSIGNAL), 9);
    EXPECT_TRUE(Receives(ops, exported, 60)) << log();
    EXPECT_TRUE(WaitFor([&] { return Occurrences(log(), exported) >= 1; }, 60)) << log();
    EXPECT_EQ(Occurrences(log(), exported), 1u) << "the removed item's command was acted on";
    ::close(admin);
    ::close(ops);
    EXPECT_EQ(server.Stop(), 0);
}

// One message of `bytes` bytes of body from `source` over SMTP: the reply
// to its data, or what went wrong.
std::string DataReply(int port, const char* source, std::size_t bytes) {
    int fd = test::ConnectLoopback(port, source);
    if (fd < 0) return "connect failed";
    auto reply = [fd] { return ReadReplyLine(fd); };
    auto say = [fd, &reply](const std::string& text) {
        (void)!::send(fd, text.data(), text.size(), 0);
        return reply();
    };
    std::string result = "refused before the data";
    if (reply().rfind("220", 0) == 0 && say("HELO client.test\r\n").rfind("250", 0) == 0 &&
        say("MAIL FROM:<alice@veltrane.test>\r\n").rfind("250", 0) == 0 &&
        say("RCPT TO:<bob@veltrane.test>\r\n").rfind("250", 0) == 0 &&
        say("DATA\r\n").rfind("354", 0) == 0) {
        std::string body = "Subject: sized\r\n\r\n";
        while (body.size() < bytes) body += std::string(70, 'z') + "\r\n";
        result = say(body + ".\r\n");
        while (!result.empty() && (result.back() == '\n' || result.back() == '\r'))
            result.pop_back();
    }
    say("QUIT\r\n");
    ::close(fd);
    return result;
}

// Priority by sender address, with the list's mode in force, and a station's
// size exception, each set through Save && Apply on a running server; the
// exception also after a restart.
TEST(ChangesWithNorvik, PriorityBySenderAndSizeExceptionsFollowTheConsole) {
    fs::path norvik = NorvikPath();
    if (!fs::exists(norvik)) GTEST_SKIP() << "norvik is not built beside this test";
    test::TempFolder dir;
    const MailBase mail = SmtpAndPopBase(dir);
    ASSERT_FALSE(mail.base.empty()) << "no two free loopback ports";
    const int smtpPort = mail.smtpPort;
    const fs::path& base = mail.base;
    const fs::path schedule = FindNoCase(base / "config", "SCHEDULE.DAT");
    test::SetKeyValues(schedule, {{"ProcessLocal", "5"}});
    {
        std::string text = ReadAll(schedule);
        text.replace(text.find("[Priority]\r\n"), 12,
                     "[Priority]\r\nPriorityLevel1Accepted=Yes\r\n");
        test::WriteAll(schedule, text);
    }
    const fs::path bob = FindNoCase(FindNoCase(base, "users"), "bob");

    NorvikProcess server;
    auto log = [&] { return ReadAll(FindNoCase(base, "norvik.log")); };
    ASSERT_TRUE(server.StartAndWaitForDispatcher(norvik, base.string())) << log();
    ASSERT_TRUE(WaitFor([&] { return Greeting(smtpPort).rfind("220 ", 0) == 0; }, 60)) << log();

    AdminModel model;
    LoadModel(model, base);
    MemoryConsole console;
    int applied = 0;
    auto saveAndWait = [&](const std::string& what) {
        SaveAndWaitForServer(model, console, base, log, applied, what);
    };
    namespace S = common::settings;

    // Whether a message of priority 1 from that sender keeps its priority:
    // the server says so while it takes the message, before it is delivered.
    const std::string priorityLine = "Inbound message priority is 1";
    auto keeps = [&](const std::string& sender) {
        auto count = [&] { return Occurrences(log(), priorityLine); };
        const std::size_t before = count();
        const int delivered = MessagesIn(bob);
        EXPECT_TRUE(SendMail(smtpPort, sender, "bob@veltrane.test", "Urgent", "X-Priority: 1\r\n"));
        EXPECT_TRUE(WaitFor([&] { return MessagesIn(bob) > delivered; }, 60)) << log();
        return count() > before;
    };
    struct Step {
        int mode;           // 0 Allow, 1 Deny
        const char* entry;  // the list's one entry, or none
        bool bobKeeps, aliceKeeps;
    };
    const Step steps[] = {
        {0, "bob@veltrane.test", true, false},
        {1, "bob@veltrane.test", false, true},
        {1, nullptr, true, true},
        {0, "veltrane.test", true, true},
        {0, nullptr, true, true},
    };
    MemoryListPage& senders = console.Page(pages::kPriorityRestrictByAddress);
    senders.LoadFrom(*model.PriorityRestrictAddressTable);
    for (const Step& step : steps) {
        const std::string where = std::string(step.mode ? "Deny" : "Allow") + " with " +
                                  (step.entry ? step.entry : "an empty list");
        SetNumber(model, model.PriorityRestrictModeEMailAddress, step.mode,
                  S::PriorityRestrictModeEMailAddress);
        while (senders.DataRowCount() > 0) senders.RemoveRow(0);
        if (step.entry) senders.AddRow({step.entry});
        saveAndWait(where);
        EXPECT_EQ(keeps("bob@veltrane.test"), step.bobKeeps) << where;
        EXPECT_EQ(keeps("alice@veltrane.test"), step.aliceKeeps) << where;
    }

    // A 100 KB exception for 127.0.0.1 under a 2 KB limit: 3 KB pass from
    // that address only, now and after a restart.
    SetNumber(model, model.EnforceMaxSMTPInboundSize, 1, S::EnforceMaxSMTPInboundSize);
    SetNumber(model, model.MaxSMTPInboundMessageSize, 2, S::MaxSMTPInboundMessageSize);
    MemoryListPage& exceptions = console.Page(pages::kSMTPSizeExceptions);
    exceptions.LoadFrom(*model.SizeExceptionTable);
    exceptions.AddRow({"127.0.0.1", "", "100"});
    saveAndWait("the size exception");
    for (const char* when : {"live", "after a restart"}) {
        EXPECT_EQ(DataReply(smtpPort, "127.0.0.1", 3 * 1024).rfind("250 ", 0), 0u) << when;
        EXPECT_EQ(DataReply(smtpPort, "127.0.0.2", 3 * 1024), "552 Message exceeds allowable limit")
            << when;
        if (std::string(when) == "live") {
            ASSERT_EQ(server.Stop(), 0);
            ASSERT_TRUE(server.StartAndWaitForDispatcher(norvik, base.string())) << log();
            ASSERT_TRUE(WaitFor([&] { return Greeting(smtpPort).rfind("220 ", 0) == 0; }, 60));
        }
    }
    EXPECT_EQ(server.Stop(), 0);
}

}  // namespace
}  // namespace veltrane::admin
