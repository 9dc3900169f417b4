// The fields of the collector, remote-console access, trigger-folder and
// audit lines, each written with the values administrators and older
// programs write (Y, Yes, 1, True, E, N, blanks, an unknown word, a number
// beyond its width, a short line): what a fresh console shows of the line
// (the row and record its page and dialog show) and what the server acts on
// (its entry as the running code uses it) agree, field by field. A running
// server collecting from a POP3 mailbox of the test's own keeps or removes
// the mail as the console says.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "admin/model/admin_model.h"
#include "admin/pages/grid_page.h"
#include "common/audit_switches.h"
#include "common/des.h"
#include "common/password_codec.h"
#include "platform/sys/ascii.h"
#include "server/engine/base/log.h"
#include "server/engine/config/config_files.h"
#include "server/engine/config/engine_state.h"
#include "server/mail/collect/collector_entry.h"
#include "tests/support/norvik_process.h"
#include "tests/support/sys_temp_folder.h"
#include "tests/support/wizards_fixture.h"
#include "wizards/halvern/converter.h"

namespace veltrane {
namespace {

namespace fs = std::filesystem;

// The values written into each field in turn.
const std::vector<std::string> kValues = {
    "Y",     "Yes",      "yes",    "1",        "0",    "True",     "False",   "E",
    "Enabled", "N",      "No",     "Disabled", "D",    "",         "   ",     "Keep",
    "x",     "99999999999", "-5",  "L",        "Leave", "S",       "Spooler", "M",
    "Mailbox", "F",      "Forward", "R",       "Redirect", "HeaderScan"};

struct Read {
    std::unique_ptr<engine::EngineState> server = std::make_unique<engine::EngineState>();
    admin::AdminModel console;
};

// The server's log is kept in memory while a test runs.
class ListFieldsMain : public test::WrittenConfigurationTest {
  protected:
    // Both programs read the smallest base with these lines added.
    std::unique_ptr<Read> ReadBoth(const std::string& mainLines, const std::string& connectLines) {
        test::TempFolder base;
        base.WriteFile("config/VELTRANE.DAT",
                       "PrimaryDomain=veltrane.test\r\nPostmasterAddress=postmaster@veltrane.test\r\n" +
                           mainLines);
        base.WriteFile("config/CONNECT.DAT", connectLines);
        base.WriteFile("config/SCHEDULE.DAT", "");
        base.WriteFile("config/PARSE.DAT", "");
        base.WriteFile("config/DOMAIN.DAT", "HostedDomain=veltrane.test,Enabled,Postmaster\r\n");
        auto read = std::make_unique<Read>();
        EXPECT_EQ(engine::InitEngineState(*read->server, 1'700'000'000), 0);
        EXPECT_EQ(engine::ReadSystemConfiguration(*read->server, base.path()), 0);
        admin::InitModelDefaults(read->console);
        read->console.BaseDirectory = base.path() + "/";
        admin::LoadAllConfig(read->console);
        return read;
    }
};

// ---- POPCollector

// A collector as one text, field by field, for comparing the two programs.
std::string Described(bool enabled, bool remove, bool useLast, std::int64_t maxKb, bool enforce,
                      bool headerOnly, bool tell, bool doublePass, std::int64_t cutKb, int mode,
                      const std::vector<std::string>& texts, bool leave) {
    std::ostringstream out;
    out << "enabled=" << enabled << " remove=" << remove << " last=" << useLast
        << " max=" << maxKb << " enforce=" << enforce << " headerOnly=" << headerOnly
        << " tell=" << tell << " doublePass=" << doublePass << " cut=" << cutKb
        << " mode=" << mode << " leave=" << leave;
    for (const std::string& text : texts) out << " [" << text << "]";
    return out.str();
}

// What the collector acts on: the entry as the collection run reads it.
std::vector<std::string> ServerCollectors(const engine::EngineState& state) {
    std::vector<std::string> described;
    for (const engine::PopCollectorEntry& entry : state.popCollectors.Read([](const auto& l) {
             return l;
         })) {
        const mail::CollectorSettings s = mail::CollectorSettings::Parse(entry.fields);
        described.push_back(Described(
            s.enabled, s.removeAfterDownload, s.useLast, s.maximumSize / 1024, s.enforceMaximum,
            s.headerOnlyOversize, s.tellSender, s.doublePass, s.cutOff / 1024, s.mode,
            {s.host, s.user, s.Password(), s.mailboxAccount, s.forwardAddress, s.redirectServer,
             s.redirectSender, s.redirectRecipient, s.ravelinRule},
            s.leaveOnRedirectFailure));
    }
    return described;
}

// What the POP Collectors page shows: its row and the record its dialog edits.
std::vector<std::string> ConsoleCollectors(const admin::AdminModel& model) {
    std::vector<std::string> described;
    for (auto* row = model.POPCollectorTable->GetHead(); row; row = row->Next()) {
        const auto& r = *row->RecordAs<admin::PopCollectorRecord>();
        described.push_back(Described(
            row->Column(0) == "T", r.remove_after_download != 0, r.use_last != 0, r.maximum_size,
            r.enforce_maximum_size != 0, r.delete_oversize != 0, r.respond_to_oversize != 0,
            r.double_pass != 0, r.cutoff_limit, r.delivery_mode,
            {std::string(common::CollectorHostName(row->Column(1))), row->Column(2),
             r.password, r.mailbox, r.forward_address, r.redirect_server,
             r.redirect_mail_from, r.redirect_rcpt_to, r.ravelin_rule},
            r.redirect_failure == admin::kRedirectFailureLeaveInMailbox));
    }
    return described;
}

TEST_F(ListFieldsMain, EveryCollectorFieldIsShownAsTheCollectorActsOnIt) {
    const std::string pw = common::EncryptCollectorPassword("joe-secret", "127.0.0.1");
    const std::vector<std::string> base = {
        "127.0.0.1", "joe", "Enabled", pw, "Enabled", "No", "100", "No", "No", "No",
        "No", "50", "Mailbox", "alice", "fwd@x.test", "relay.test", "from@x.test", "to@x.test",
        "Leave", "Rule"};
    std::vector<std::string> lines = {
        "127.0.0.1,joe,Enabled," + pw,  // a short line
        "127.0.0.1,joe",
        "127.0.0.1",
        // Halvern's converted form, and a last field holding a comma.
        "127.0.0.1,joe,Yes," + pw + ",Yes,,No,,,,,,,,,,,,,",
        "127.0.0.1,joe,Yes," + pw + ",No,,No,,,,,,,,,,,,,Rule,with comma",
        "short (a comment),joe,Enabled," +
            common::EncryptCollectorPassword("pw", "short") + ",No",
    };
    auto with = [&base](std::size_t field, const std::string& value) {
        std::vector<std::string> fields = base;
        fields[field] = value;
        std::string line;
        for (const std::string& f : fields) line += (line.empty() ? "" : ",") + f;
        return line;
    };
    for (std::size_t field = 2; field < base.size(); ++field) {
        if (field == 3) continue;  // the password: its own cases above
        for (const std::string& value : kValues) lines.push_back(with(field, value));
    }
    // Texts longer than the console's dialogs let a person type.
    for (std::size_t field : {1, 13, 14, 15, 16, 17, 19})
        lines.push_back(with(field, std::string(300, 't')));
    lines.push_back(with(3, common::EncryptCollectorPassword(std::string(300, 'p'), "127.0.0.1")));
    std::string connect;
    for (const std::string& line : lines) connect += "POPCollector=" + line + "\r\n";
    auto read = ReadBoth("", connect);
    const auto server = ServerCollectors(*read->server);
    const auto console = ConsoleCollectors(read->console);
    ASSERT_EQ(server.size(), lines.size());
    ASSERT_EQ(console.size(), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(console[i], server[i]) << "POPCollector=" << lines[i];
}

// ---- KavrinPassword

// name -> password and privilege bits, of the items in force.
using AccessItems = std::map<std::string, std::pair<std::string, int>>;

AccessItems ServerAccessItems(const engine::EngineState& state) {
    AccessItems items;
    for (const auto& entry : state.kavrinPasswords.Read([](const auto& l) { return l; }))
        items[entry.name] = {entry.passwordLine.substr(0, entry.passwordLine.size() - 2),
                             entry.privileges};
    return items;
}

// The Kavrin Access page's rows and the records its dialog edits, but for
// the rows it marks as not read by the server.
AccessItems ConsoleAccessItems(const admin::AdminModel& model) {
    AccessItems items;
    for (auto* row = model.KavrinAccessTable->GetHead(); row; row = row->Next()) {
        if (admin::KavrinItemNotRead({row->Column(0)}, row->Record())) continue;
        const auto& r = *row->RecordAs<admin::KavrinAccessRecord>();
        int bits = 0;
        for (std::size_t i = 0; i < 8; ++i) bits |= r.privileges[i] ? 1 << i : 0;
        items[row->Column(0)] = {r.password, bits};
    }
    return items;
}

TEST_F(ListFieldsMain, AnAccessItemIsShownWithThePrivilegesTheServerGrants) {
    const std::string pw = common::EncodePasswordText("s3cret");
    std::vector<std::string> privileges = kValues;
    for (const char* text : {"11111111", "111111111", "11111112", "10000000x", "1111", "10101010",
                             "abcdefgh", "1111111", "11111111,extra"})
        privileges.emplace_back(text);
    std::string lines;
    for (std::size_t i = 0; i < privileges.size(); ++i)
        lines += "KavrinPassword=item" + std::to_string(i) + "," + pw + "," + privileges[i] + "\r\n";
    // The password field written as the other fields are.
    for (std::size_t i = 0; i < kValues.size(); ++i)
        lines += "KavrinPassword=password" + std::to_string(i) + "," + kValues[i] + ",11111111\r\n";
    lines += "KavrinPassword=shortline," + pw + "\r\n";
    lines += "KavrinPassword=nopassword,,11111111\r\n";
    lines += "KavrinPassword=nocomma\r\n";
    lines += "KavrinPassword=longpassword," +
             common::EncodePasswordText(std::string(300, 'p')) + ",11111111\r\n";
    auto read = ReadBoth(lines, "");

    AccessItems server = ServerAccessItems(*read->server);
    AccessItems console = ConsoleAccessItems(read->console);
    EXPECT_EQ(console, server);
    EXPECT_EQ(console["longpassword"].first, std::string(300, 'p'));
    for (std::size_t i = 0; i < privileges.size(); ++i)
        EXPECT_EQ(console["item" + std::to_string(i)], server["item" + std::to_string(i)])
            << privileges[i];
    // The lines the server passes by are never shown as items: each is a row
    // its page marks with the reason (no password, no comma after the name),
    // and none is left for the box the console opens with.
    EXPECT_TRUE(read->console.UnreadConfigLines.empty());
    std::map<std::string, std::string> expected = {{"nopassword", "no password"},
                                                   {"nocomma", "no comma after the name"}};
    for (std::size_t i = 0; i < kValues.size(); ++i)
        if (kValues[i].empty()) expected["password" + std::to_string(i)] = "no password";
    std::map<std::string, std::string> marked;
    for (auto* row = read->console.KavrinAccessTable->GetHead(); row; row = row->Next())
        if (auto why = admin::KavrinItemNotRead({row->Column(0)}, row->Record()))
            marked[row->Column(0)] = *why;
    EXPECT_EQ(marked, expected);
}

// ---- TollivarPath

// path -> default and override of each action, in the record's order.
using TriggerPaths = std::map<std::string, std::vector<int>>;

TriggerPaths ServerTriggerPaths(const engine::EngineState& state) {
    TriggerPaths paths;
    for (const auto& entry : state.tollivarPaths.Read([](const auto& l) { return l; })) {
        std::vector<int>& values = paths[entry.path];
        for (std::size_t k = 0; k < 4; ++k) {
            values.push_back(entry.defaults[k] ? 1 : 0);
            values.push_back(entry.overrides[k]);
        }
    }
    return paths;
}

// The Tollivar page's rows and the records its dialog edits, but for the
// rows it marks as not read by the server.
TriggerPaths ConsoleTriggerPaths(const admin::AdminModel& model) {
    TriggerPaths paths;
    for (auto* row = model.TollivarPathTable->GetHead(); row; row = row->Next()) {
        if (admin::TollivarEntryNotRead({row->Column(0)}, row->Record())) continue;
        const auto& values = row->RecordAs<admin::TollivarPathOptions>()->values;
        paths[row->Column(0)] = std::vector<int>(values.begin(), values.end());
    }
    return paths;
}

TEST_F(ListFieldsMain, ATriggerFolderIsShownWithTheOptionsTheServerRunsItWith) {
    std::vector<std::string> options = kValues;
    for (const char* text : {"1111", "1", "abcdefgh", "11103333", "1110222200000000", "2222",
                             "0000", "11,02222", "111022", "00001111"})
        options.emplace_back(text);
    std::string lines;
    for (std::size_t i = 0; i < options.size(); ++i)
        lines += "TollivarPath=/t/" + std::to_string(i) + ".trg," + options[i] + "\r\n";
    lines += "TollivarPath=/t/nocomma.trg\r\n";
    auto read = ReadBoth(lines, "");

    TriggerPaths server = ServerTriggerPaths(*read->server);
    TriggerPaths console = ConsoleTriggerPaths(read->console);
    EXPECT_EQ(console.size(), server.size());
    for (std::size_t i = 0; i < options.size(); ++i) {
        const std::string path = "/t/" + std::to_string(i) + ".trg";
        EXPECT_EQ(console[path], server[path]) << "TollivarPath=" << path << "," << options[i];
    }
    EXPECT_EQ(console.count("/t/nocomma.trg"), 0u);
    const admin::StringTableRow* marked = read->console.TollivarPathTable->GetTail();
    ASSERT_EQ(marked->Column(0), "/t/nocomma.trg");
    EXPECT_EQ(admin::TollivarEntryNotRead({"/t/nocomma.trg"}, marked->Record()),
              "no comma after the folder");
}

// ---- AuditEvent and the older per-event keys

TEST_F(ListFieldsMain, TheAuditEventsPageShowsWhatIsAudited) {
    const std::string smtp = "SMTP mail received for delivery";
    std::vector<std::string> cases = {
        "AuditEvent=Veltrane startup/shutdown,Enabled,x\r\n",
        "AuditEvent=Veltrane startup/shutdown,Enabled\r\nAuditEventStartup=No\r\n",
        "AuditEventStartup=No\r\nAuditEvent=Veltrane startup/shutdown,Enabled\r\n",
        "AuditEventInboundSMTP=Yes\r\nAuditEvent=" + smtp + ",Disabled\r\n",
        "AuditEvent=" + smtp + ",Disabled\r\nAuditEventInboundSMTP=Yes\r\n",
        "AuditEvent=" + smtp + "\r\n",
        "AuditEvent= " + smtp + ",Enabled\r\n",
        "AuditEvent=No such event,Enabled\r\n",
        "AuditEvent=" + smtp + ",Enabled\r\nAuditEventInboundSMTP=No\r\n",
        "AuditEventStartup=Yes\r\nAuditEventKavrin=y\r\nAuditEventExternalSMTP=Yes\r\n"
        "AuditEventLocalSMTP=Yes\r\nAuditEventLocalStore=Yes\r\nAuditEventPOPCollect=Yes\r\n"
        "AuditEventUserUpdate=Yes\r\nAuditEventInvalidPassword=Yes\r\n"
        "AuditEventMessagePrint=Yes\r\n",
    };
    for (const std::string& value : kValues) {
        cases.push_back("AuditEventInboundSMTP=" + value + "\r\n");
        cases.push_back("AuditEvent=" + smtp + "," + value + "\r\n");
    }
    for (const std::string& lines : cases) {
        auto read = ReadBoth("EnableAudit=Yes\r\n" + lines, "");
        std::string server, console;
        for (std::size_t i = 0; i < common::kAuditEventCount; ++i)
            server += read->server->auditEventEnabled[i] ? 'T' : 'F';
        for (auto* row = read->console.AuditEventTable->GetHead(); row; row = row->Next())
            console += row->Column(1);
        EXPECT_EQ(console, server) << lines;
    }
}


// ---- A base in the numbered layout converted by Halvern

// Files in the numbered layout with Yes and No fields, and privilege and
// option texts of other lengths: after the conversion a fresh console shows
// each collector, access item and trigger path as the server acts on it.
TEST_F(ListFieldsMain, AnOlderBaseConvertedByHalvernIsShownAsTheServerActsOnIt) {
    const std::string pw = common::EncryptCollectorPassword("joe-secret", "127.0.0.1");
    const std::string connect =
        "[POPHosts]\r\n"
        "POPHost1=127.0.0.1\r\nPOPName1=joe\r\nPOPPass1=" + pw + "\r\nPOPLocalBox1=\r\n"
        "POPRemote1=\r\nPOPDelete1=Yes\r\nUseLast1=No\r\nPOPEnabled1=Yes\r\n"
        "POPMaxMessage1=0\r\nPOPEnforceMax1=No\r\nPOPRemoveBigFiles1=Yes\r\n"
        "POPRespondToOversizeMessage1=No\r\nPOPUseSecondPass1=Yes\r\n"
        "POPSecondPassLimit1=64\r\nPOPDirective1=HeaderScan\r\nPOPRedirectServer1=\r\n"
        "POPRedirectSMTPFrom1=\r\nPOPRedirectSMTPTo1=\r\n"
        "POPRedirectFailMode1=SpoolForParsing\r\nPOPRavelinRule1=\r\n"
        "POPHost2=127.0.0.1\r\nPOPName2=ann\r\nPOPDelete2=No\r\nPOPEnabled2=y\r\n"
        "POPDirective2=Mailbox\r\nPOPLocalBox2=alice\r\nPOPMaxMessage2=99999999999\r\n"
        "POPEnforceMax2=Yes\r\nPOPRedirectFailMode2=LeaveInMailbox\r\n"
        "POPHost3=pop.test\r\nPOPName3=bob\r\n";
    const std::string access = common::EncodePasswordText("s3cret");
    const std::string main = "[Management]\r\nKavrinPassword=" + access + ",111111111,ops\r\n"
                             "KavrinPassword=" + access + ",1111,view\r\n"
                             "KavrinPassword=" + access + ",Yes,words\r\n"
                             "[Tollivar]\r\nTollivarPath=1111,/t/a.trg\r\n"
                             "TollivarPath=1,/t/b.trg\r\nTollivarPath=,/t/c.trg\r\n";
    wizards::ConversionRun run;
    const std::string convertedConnect =
        wizards::ConvertText(run, wizards::ConverterKind::Connect, connect);
    const std::string convertedMain =
        wizards::ConvertText(run, wizards::ConverterKind::MainConfig, main);
    auto read = ReadBoth(convertedMain, convertedConnect);

    const auto server = ServerCollectors(*read->server);
    ASSERT_EQ(server.size(), 3u) << convertedConnect;
    EXPECT_EQ(ConsoleCollectors(read->console), server) << convertedConnect;
    const AccessItems items = ServerAccessItems(*read->server);
    EXPECT_EQ(items.size(), 3u) << convertedMain;
    EXPECT_EQ(ConsoleAccessItems(read->console), items) << convertedMain;
    const TriggerPaths paths = ServerTriggerPaths(*read->server);
    EXPECT_EQ(paths.size(), 3u) << convertedMain;
    EXPECT_EQ(ConsoleTriggerPaths(read->console), paths) << convertedMain;
}

// ---- A running server collecting from an outside mailbox of the test's own

// A POP3 server on loopback that holds one message for every user and notes
// the commands each user's sessions send (the password's left out). It
// serves one session at a time; every wait is bounded.
class OwnPop3Mailbox {
  public:
    OwnPop3Mailbox() {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(listen_, 8) == 0 &&
            ::getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~OwnPop3Mailbox() {
        stop_ = true;
        thread_.join();
        ::close(listen_);
    }
    int Port() const { return port_; }
    std::vector<std::string> Commands(const std::string& user) {
        std::lock_guard<std::mutex> lock(mutex_);
        return commands_[user];
    }

  private:
    void Serve() {
        while (!stop_) {
            pollfd p{listen_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            Session(fd);
            ::close(fd);
        }
    }
    // One line, without its end; empty when none came within 5 seconds.
    static std::string Line(int fd) {
        std::string line;
        char c;
        while (line.size() < 512) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0 || ::recv(fd, &c, 1, 0) != 1) return {};
            if (c == '\n') break;
            if (c != '\r') line += c;
        }
        return line;
    }
    void Session(int fd) {
        auto send = [fd](const std::string& text) {
            (void)!::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        };
        std::string user;
        const std::string message = "From: outside@outside.test\r\nTo: alice@veltrane.test\r\n"
                                    "Subject: collected\r\n\r\nbody\r\n";
        const std::string size = std::to_string(message.size());
        send("+OK ready\r\n");
        for (int turn = 0; turn < 64 && !stop_; ++turn) {
            const std::string line = Line(fd);
            if (line.empty()) return;
            const std::string verb = sys::Upper(line.substr(0, line.find(' ')));
            const bool argument = line.find(' ') != std::string::npos;
            if (verb == "USER") user = line.substr(5);
            if (verb != "PASS") {
                std::lock_guard<std::mutex> lock(mutex_);
                commands_[user].push_back(sys::Upper(line));
            }
            if (verb == "STAT") {
                send("+OK 1 " + size + "\r\n");
            } else if (verb == "LIST") {
                send(argument ? "+OK 1 " + size + "\r\n" : "+OK\r\n1 " + size + "\r\n.\r\n");
            } else if (verb == "UIDL") {
                send(argument ? "+OK 1 id-" + user + "\r\n" : "+OK\r\n1 id-" + user + "\r\n.\r\n");
            } else if (verb == "RETR" || verb == "TOP") {
                send("+OK\r\n" + message + ".\r\n");
            } else if (verb == "QUIT") {
                send("+OK bye\r\n");
                return;
            } else if (verb == "USER" || verb == "PASS" || verb == "DELE" || verb == "NOOP") {
                send("+OK\r\n");
            } else {
                send("-ERR\r\n");
            }
        }
    }

    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::map<std::string, std::vector<std::string>> commands_;
    std::thread thread_;
};

fs::path SampleBase() {
    return fs::path(__FILE__).parent_path().parent_path().parent_path() / "sample" / "base";
}

bool Contains(const std::vector<std::string>& commands, const std::string& command) {
    return std::find(commands.begin(), commands.end(), command) != commands.end();
}

// The collector's line as an administrator writes it by hand, short, and
// with field 5 in the words people write: the outside mailbox keeps or loses
// its mail as a fresh console says it will.
TEST_F(ListFieldsMain, ARunningServerKeepsOrRemovesTheOutsideMailAsTheConsoleSays) {
    test::TempFolder dir;
    OwnPop3Mailbox outside;
    ASSERT_GT(outside.Port(), 0);
    const fs::path base = fs::path(dir.path()) / "base";
    fs::copy(SampleBase(), base, fs::copy_options::recursive);
    test::SetKeyValues(test::FindNoCase(base / "config", "VELTRANE.DAT"),
                       {{"POPServerListenPort", std::to_string(test::FreeLoopbackPort())},
                        {"SMTPServerListenPort", std::to_string(test::FreeLoopbackPort())},
                        {"KavrinServerListenPort", std::to_string(test::FreeLoopbackPort())},
                        {"EnablePOPCollection", "Yes"},
                        {"POPCollectionPort", std::to_string(outside.Port())}});
    const std::string pw = common::EncryptCollectorPassword("joe-secret", "127.0.0.1");
    // user -> field 5 and what follows it ("" for the short line).
    const std::map<std::string, std::string> rest = {
        {"joe", ""}, {"ann", ",No"}, {"bob", ",0"}, {"eve", ",Keep"}};
    const fs::path connect = test::FindNoCase(base / "config", "CONNECT.DAT");
    std::string lines;
    for (const auto& [user, tail] : rest)
        lines += "POPCollector=127.0.0.1," + user + ",Enabled," + pw + tail + "\r\n";
    test::WriteAll(connect, test::ReadAll(connect) + "\r\n[POPHosts]\r\n" + lines);

    admin::AdminModel console;
    admin::InitModelDefaults(console);
    console.BaseDirectory = base.string() + "/";
    admin::LoadAllConfig(console);
    std::map<std::string, bool> shownRemoved;
    for (auto* row = console.POPCollectorTable->GetHead(); row; row = row->Next())
        shownRemoved[row->Column(2)] =
            row->RecordAs<admin::PopCollectorRecord>()->remove_after_download != 0;
    ASSERT_EQ(shownRemoved.size(), rest.size());

    test::NorvikProcess norvik;
    ASSERT_TRUE(norvik.StartAndWaitForDispatcher(test::NorvikPath(), base.string(), 30,
                                                 fs::path(dir.path()) / "norvik.out"));
    const bool collected = test::WaitFor(
        [&] {
            for (const auto& entry : rest)
                if (!Contains(outside.Commands(entry.first), "QUIT")) return false;
            return true;
        },
        60);
    norvik.Stop();
    ASSERT_TRUE(collected) << test::ReadAll(fs::path(dir.path()) / "norvik.out");
    for (const auto& [user, tail] : rest) {
        const auto commands = outside.Commands(user);
        EXPECT_TRUE(Contains(commands, "RETR 1")) << user;
        EXPECT_EQ(Contains(commands, "DELE 1"), shownRemoved[user])
            << "POPCollector=127.0.0.1," << user << ",Enabled,<password>" << tail;
    }
}

}  // namespace
}  // namespace veltrane
