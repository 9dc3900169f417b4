// The form table's walk against a running norvik: every control row of the
// console's pages set to a new value, one Save && Apply, and the server
// reports each setting it applies live with its level-1 line; after one
// restart its readers meet every line the console wrote and it runs with
// every value; a fresh console shows what was set.
#include <regex>
#include <set>

#include "common/setting.h"
#include "common/settings_catalogue.h"
#include "form_page_fixture.h"
#include "platform/sys/ascii.h"
#include "server/engine/live/live_settings.h"
#include "tests/support/norvik_process.h"

namespace veltrane::admin {
namespace {

namespace fs = std::filesystem;
namespace settings = common::settings;
using common::LiveChange;
using common::Setting;
using testing::WalkedRow;

// The five settings of each service's listener.
struct Listener {
    const Setting& enable;
    const Setting& binding;
    const Setting& address;
    const Setting& port;
    bool enabledFirst;  // at the first start; the walk turns it round
};
const Listener kListeners[] = {
    {settings::EnablePOPServer, settings::IP_POPBinding, settings::IP_POPBindAddress,
     settings::POPServerListenPort, true},
    {settings::EnableSMTPServer, settings::IP_SMTPBinding, settings::IP_SMTPBindAddress,
     settings::SMTPServerListenPort, true},
    {settings::EnableIMAPServer, settings::IP_IMAPBinding, settings::IP_IMAPBindAddress,
     settings::IMAPServerListenPort, false},
    {settings::EnableNNTPServer, settings::IP_NNTPBinding, settings::IP_NNTPBindAddress,
     settings::NNTPServerListenPort, false},
    {settings::EnableHTTPServer, settings::IP_HTTPBinding, settings::IP_HTTPBindAddress,
     settings::HTTPServerListenPort, false},
    {settings::EnableKavrinServer, settings::IP_KavrinBinding, settings::IP_KavrinBindAddress,
     settings::KavrinServerListenPort, true},
};

// Hosts the server may connect to besides its listeners' addresses.
const Setting* const kHosts[] = {&settings::DNSServer1,  &settings::DNSServer2,
                                 &settings::DNSServer3,  &settings::SMTPRelayHost,
                                 &settings::PrePingHost, &settings::PendrakeHostServer};

// The lines of a captured output from an offset on, each without the time
// and date stamp the log settings put in front of it.
std::vector<std::string> Messages(const std::string& output, std::size_t from = 0) {
    static const std::regex stamp(R"(^(\d\d:\d\d:\d\d )?([A-Z][a-z][a-z] [ 0-9]\d \d{4} )?)");
    std::vector<std::string> messages;
    std::istringstream in(output.substr(std::min(from, output.size())));
    std::string line;
    while (std::getline(in, line)) messages.push_back(std::regex_replace(line, stamp, ""));
    return messages;
}

// The catalogued settings whose live change a message reports: those whose
// live log text begins it, the longest text winning (the switch's "POP server "
// also begins the port's "POP server listen port set to ").
std::vector<const Setting*> ReportedBy(const std::string& message) {
    std::vector<const Setting*> reported;
    std::size_t longest = 0;
    for (const Setting* s : common::AllSettings()) {
        const std::string_view text = engine::LiveLogText(*s);
        if (text.empty() || text.size() < longest || message.rfind(text, 0) != 0) continue;
        if (text.size() > longest) reported.clear();
        longest = text.size();
        reported.push_back(s);
    }
    return reported;
}

// A setting the walk changed, and whether a line of its file named it before.
struct Changed {
    const Setting* setting;
    const WalkedRow* walked;
    bool inFiles;
};

std::string Names(const std::vector<const Setting*>& list) {
    std::string names;
    for (const Setting* s : list) names += " " + std::string(s->key);
    return names;
}

class FormWalkNorvikTest : public testing::FormPageFixture {
  public:
    void PrepareBase() override {
        // The first start logs at level 3, so that the walk's next level is
        // 4, at which the readers log every line they read at the restart.
        // The services that run at the first start listen on free loopback
        // ports; those the walk switches on bind to loopback afterwards.
        std::vector<std::pair<std::string, std::string>> values = {
            {std::string(settings::LogLevel.key), "Verbose"}};
        for (const Listener& l : kListeners) {
            const int port = FreePort();
            if (&l.enable == &settings::EnableSMTPServer) smtpPort_ = port;
            values.push_back({std::string(l.enable.key), l.enabledFirst ? "Yes" : "No"});
            values.push_back({std::string(l.binding.key), l.enabledFirst ? "Manual" : "Automatic"});
            values.push_back({std::string(l.address.key), Loopback(!l.enabledFirst)});
            values.push_back({std::string(l.port.key), std::to_string(port)});
        }
        test::SetKeyValues(test::FindNoCase(fs::path(dir_.path()) / "config", "VELTRANE.DAT"),
                           values);
    }

    std::optional<std::string> WalkText(const FormRow& row, const std::string& current) override {
        const Setting* s = row.catalogued;
        bool host = std::find(std::begin(kHosts), std::end(kHosts), s) != std::end(kHosts);
        for (const Listener& l : kListeners) host = host || s == &l.address;
        if (!host) return std::nullopt;
        return Loopback(current == Loopback(false));
    }
    std::optional<std::int32_t> WalkNumber(const FormRow& row, std::int32_t) override {
        for (const Listener& l : kListeners)
            if (row.catalogued == &l.port) return FreePort();
        return std::nullopt;
    }

    // Whether a line of the setting's file names it (by its key or an older name).
    bool InFiles(const Setting& s) const {
        std::istringstream in(ReadConfig(std::string(s.file)));
        std::string line;
        while (std::getline(in, line)) {
            const std::size_t equals = line.find('=');
            if (equals != std::string::npos && common::FindSetting(line.substr(0, equals)) == &s)
                return true;
        }
        return false;
    }

    // 127.0.0.1, or 127.0.0.2.
    static std::string Loopback(bool second) { return second ? "127.0.0.2" : "127.0.0.1"; }
    // A free loopback port none of this test's listeners has had.
    int FreePort() {
        for (;;) {
            const int port = test::FreeLoopbackPort();
            if (port <= 0 || ports_.insert(port).second) return port;
        }
    }

    std::set<int> ports_;
    int smtpPort_ = -1;
    test::TempFolder outputs_;  // what the server writes to standard error, per start
};

TEST_F(FormWalkNorvikTest, EverySettingTheConsoleChangesReachesTheRunningServer) {
    const fs::path norvik = test::NorvikPath();
    if (!fs::exists(norvik)) GTEST_SKIP() << "norvik is not built beside this test";
    ASSERT_GT(smtpPort_, 0);
    const fs::path first = outputs_.Path("first.txt"), second = outputs_.Path("second.txt");
    test::NorvikProcess server;
    // Listening means the delta files left from before are gone: a new one waits for the
    // dispatcher.
    ASSERT_TRUE(server.Start(norvik, dir_.path(), first));
    ASSERT_TRUE(test::WaitFor([&] { return test::FirstLine(smtpPort_).rfind("220 ", 0) == 0; }, 60))
        << test::ReadAll(first);

    console_.now = static_cast<std::int64_t>(std::time(nullptr));
    Open(PagesWithFormRows());
    const std::vector<WalkedRow> walked = SetEveryRow();
    std::vector<Changed> changed;
    for (const WalkedRow& w : walked) {
        const Setting* s = w.row->catalogued;
        EXPECT_TRUE(s) << Where(*w.row) << " is not catalogued";
        if (s && std::none_of(changed.begin(), changed.end(),
                              [s](const Changed& c) { return c.setting == s; }))
            changed.push_back({s, &w, InFiles(*s)});
    }
    const std::size_t before = test::ReadAll(first).size();
    SaveReport report = Save();
    ASSERT_TRUE(report.problems.empty()) << report.problems.front();
    ASSERT_GT(report.delta_lines, 100);
    ASSERT_TRUE(
        test::WaitFor([&] { return !fs::exists(fs::path(dir_.path()) / report.delta_file); }, 60))
        << test::ReadAll(first).substr(before);

    // Every setting applied live says so at level 1. A setting the files did
    // not hold started at each program's own default: where the server's is
    // the walked value, the server saw no change.
    std::set<const Setting*> reported;
    for (const std::string& message : Messages(test::ReadAll(first), before))
        for (const Setting* s : ReportedBy(message)) reported.insert(s);
    std::vector<const Setting*> unreported;
    for (const Changed& c : changed) {
        const Setting& s = *c.setting;
        const bool unchanged =
            !c.inFiles && c.walked->row->number && c.walked->number == s.server.defaultValue;
        if ((s.live == LiveChange::kApplies || s.live == LiveChange::kRestartsListener) &&
            !engine::LiveLogText(s).empty() && !unchanged && !reported.count(&s))
            unreported.push_back(&s);
    }
    EXPECT_TRUE(unreported.empty()) << "applied without their line:" << Names(unreported) << "\n"
                                    << test::ReadAll(first).substr(before);

    // The listeners follow at once: the SMTP listener the walk switched off
    // is closed, the IMAP listener it switched on answers on its new port.
    // The IMAP firewall the walk left applies too: switched to deny, with no
    // address listed, it closes a client before its greeting.
    int imapPort = -1;
    bool imapDenied = false;
    for (const Changed& c : changed) {
        if (c.setting == &settings::IMAPServerListenPort) imapPort = c.walked->number;
        if (c.setting == &settings::IMAPSecurityMode) imapDenied = c.walked->number == 1;
    }
    auto imapAnswers = [&] {
        const std::string line = test::FirstLine(imapPort);
        return imapDenied ? line.empty() : line.rfind("* ", 0) == 0;
    };
    EXPECT_TRUE(test::WaitFor(imapAnswers, 60)) << "IMAP on " << imapPort;
    EXPECT_TRUE(test::WaitFor([&] { return test::FirstLine(smtpPort_) == "connect failed"; }, 60));

    // One restart: the readers meet every line the console wrote of a
    // setting the server reads, in the file they read it from, and the server
    // runs with every value (the listeners the walk switched on among them).
    EXPECT_EQ(server.Stop(), 0);
    ASSERT_TRUE(server.StartAndWaitForDispatcher(norvik, dir_.path(), 20, second))
        << test::ReadAll(second);
    const std::string restart = sys::Lower(test::ReadAll(second));
    std::vector<const Setting*> unread;
    for (const Changed& c : changed) {
        const Setting* s = c.setting;
        if (s->live == LiveChange::kNeverRead) continue;
        const std::string line = "reading parameter - " + sys::Lower(std::string(s->file)) + ": " +
                                 sys::Lower(std::string(s->key));
        if (restart.find(line + "\n") == std::string::npos) unread.push_back(s);
    }
    EXPECT_TRUE(unread.empty()) << "not read at the restart:" << Names(unread);
    EXPECT_TRUE(imapAnswers()) << "IMAP on " << imapPort;
    EXPECT_EQ(server.Stop(), 0);

    // A fresh console shows every value, those the server never reads among them.
    AdminModel fresh;
    LoadInto(fresh);
    ExpectModelHolds(fresh, walked);
    Open(PagesWithFormRows(), fresh);
    ExpectPagesShow(walked);
}

}  // namespace
}  // namespace veltrane::admin
