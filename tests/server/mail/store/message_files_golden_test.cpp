// The files one message of each kind leaves in the Outbox, the spool and the
// mailboxes: every message, list and companion file, its name in its letter
// case and its bytes, compared with golden/<case>.ref. Each case feeds
// golden/message.in (or its own dialogue) through the creator's real entry
// point on a fresh base directory under a clock that stands still, so names
// and dates come out the same on every run; only what the process numbers on
// its own (Message-Id values and the MIME boundaries made from them) is
// replaced by placeholders numbered in order of appearance.
//
// To write the .ref files again after a deliberate change, run
//   VELTRANE_GOLDEN_UPDATE=1 build/test_veltrane_mail_store --gtest_filter='MessageFilesGolden*'
// and read the change with git diff before committing it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/base32_text.h"
#include "common/des.h"
#include "server/mail/collect/collector_session.h"
#include "server/mail/delivery/delivery_notifications.h"
#include "server/mail/delivery/local_delivery.h"
#include "server/mail/delivery/self_service.h"
#include "server/mail/lists/auto_cc.h"
#include "server/mail/lists/auto_replies.h"
#include "server/mail/route/header_rules.h"
#include "server/mail/route/spool_routing.h"
#include "server/mail/smtp_in/smtp_session.h"
#include "server/mail/smtp_out/outbound_queue.h"
#include "tests/server/mail/mail_fixture.h"
#include "tests/server/mail/smtp_sender_fake.h"

namespace veltrane::mail {
namespace {

namespace fs = std::filesystem;
using testing::MailFixture;

// The build names this file relative to the build folder, where the test
// program stands, so the folder is found whatever the working directory.
fs::path GoldenFolder() {
    const fs::path source(__FILE__);
    const fs::path file =
        source.is_absolute() ? source : fs::read_symlink("/proc/self/exe").parent_path() / source;
    return file.parent_path() / "golden";
}

std::string ReadGolden(const std::string& name) {
    std::ifstream in(GoldenFolder() / name, std::ios::binary);
    EXPECT_TRUE(in) << "cannot read " << (GoldenFolder() / name).string();
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A file's bytes as lines a diff can show: a CR as \r, a line feed as \n
// ending the line, a backslash doubled, any other control or high byte \xHH.
std::string Visible(const std::string& bytes) {
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (const unsigned char c : bytes) {
        if (c == '\\') {
            text += "\\\\";
        } else if (c == '\r') {
            text += "\\r";
        } else if (c == '\n') {
            text += "\\n\n";
        } else if (c < 0x20 || c > 0x7e) {
            text += "\\x";
            text += kHex[c >> 4];
            text += kHex[c & 15];
        } else {
            text += static_cast<char>(c);
        }
    }
    if (!text.empty() && text.back() != '\n') text += "\n";
    return text;
}

// Every file below the base directory (the inputs a case wrote itself
// left out), by relative path in byte order, each with its bytes; then the
// generated ids and the base directory's own path put in their placeholders.
std::string Snapshot(const MailFixture& f, const std::set<std::string>& inputs) {
    const fs::path base = f.folder.path();
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(base)) {
        if (!entry.is_regular_file()) continue;
        const std::string relative = fs::relative(entry.path(), base).generic_string();
        if (inputs.count(relative)) continue;
        files[relative] = f.folder.ReadFile(relative);
    }
    std::string text;
    for (const auto& [path, bytes] : files) text += "== " + path + "\n" + Visible(bytes);

    // A Message-Id made under the fake clock: "0" (its steady time), the
    // seconds, the process-wide number, "." and the first two again. The
    // delivery notices' boundary spells the id's first twelve characters in hex.
    const std::string now = "0" + common::Base32Text(static_cast<std::uint64_t>(f.clock.Now()));
    const std::regex id(now + "[0-9a-v]+\\." + now);
    const std::regex hexBoundary("------------[0-9A-F]{24}");
    std::map<std::string, int> seen;
    const auto replace = [&](const std::string& in, const std::regex& pattern,
                             const std::string& label) {
        std::string out;
        auto last = in.cbegin();
        for (std::sregex_iterator it(in.begin(), in.end(), pattern), end; it != end; ++it) {
            out.append(last, (*it)[0].first);
            const std::string key = label + (*it)[0].str();
            if (!seen.count(key)) {
                const int n = static_cast<int>(std::count_if(
                                  seen.begin(), seen.end(),
                                  [&](auto& s) { return s.first.starts_with(label); })) +
                              1;
                seen[key] = n;
            }
            out += "<" + label + " " + std::to_string(seen[key]) + ">";
            last = (*it)[0].second;
        }
        out.append(last, in.cend());
        return out;
    };
    // Notices that name a folder name it by its full path.
    for (std::size_t at; (at = text.find(f.folder.path())) != std::string::npos;)
        text.replace(at, f.folder.path().size(), "<base>");
    text = replace(text, hexBoundary, "boundary");
    return replace(text, id, "message-id");
}

// Compares a case's snapshot with its .ref, or writes the .ref when asked.
void ExpectGolden(const std::string& name, const std::string& actual) {
    const fs::path ref = GoldenFolder() / (name + ".ref");
    if (const char* update = std::getenv("VELTRANE_GOLDEN_UPDATE"); update && *update) {
        std::ofstream out(ref, std::ios::binary | std::ios::trunc);
        out << actual;
        out.close();
        EXPECT_TRUE(out) << "cannot write " << ref.string();
        return;
    }
    const std::string expected = ReadGolden(name + ".ref");
    if (expected == actual) return;
    // A line diff: the lines each side holds that the other lacks at that point.
    const auto lines = [](const std::string& text) {
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    };
    const std::vector<std::string> a = lines(expected), b = lines(actual);
    std::vector<std::vector<int>> common(a.size() + 1, std::vector<int>(b.size() + 1, 0));
    for (std::size_t i = a.size(); i-- > 0;)
        for (std::size_t j = b.size(); j-- > 0;)
            common[i][j] = a[i] == b[j] ? common[i + 1][j + 1] + 1
                                        : std::max(common[i + 1][j], common[i][j + 1]);
    // Each run of changes under the file it falls in.
    std::string diff, file, shown;
    const auto put = [&](char mark, const std::string& line) {
        if (line.starts_with("== ")) file = line;
        if (file != shown && !line.starts_with("== ")) diff += "  " + file + "\n";
        shown = file;
        diff += std::string(1, mark) + " " + line + "\n";
    };
    std::size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        if (i < a.size() && j < b.size() && a[i] == b[j]) {
            if (a[i].starts_with("== ")) file = a[i];
            ++i, ++j;
        } else if (j < b.size() && (i == a.size() || common[i][j + 1] >= common[i + 1][j])) {
            put('+', b[j++]);
        } else {
            put('-', a[i++]);
        }
    }
    ADD_FAILURE() << ref.string() << " differs (- expected, + now; "
                  << "VELTRANE_GOLDEN_UPDATE=1 writes it again):\n"
                  << diff;
}

// The set-up every case starts from: a hosted domain with accounts, a
// remote (defined) domain, and the message in the base directory.
struct GoldenFixture : MailFixture {
    GoldenFixture() {
        AddHostedDomain("example.com");
        AddRemoteDomain("branch.example");
        AddAccount("alice");
        AddAccount("postmaster");
        state.postmasterAddress.Set("postmaster@example.com");
        state.serverScope = engine::ServerScope::Primary;
        message = OpenMessage("message.in", ReadGolden("message.in"));
        inputs.insert("message.in");
    }
    ~GoldenFixture() { ::close(message); }
    int message = -1;
    std::set<std::string> inputs;
};

// Hands the client's bytes to the SMTP session and drops the replies.
class ScriptedClient : public SmtpConnection {
  public:
    explicit ScriptedClient(std::string input) : input_(std::move(input)) {}
    int Send(std::string_view) override { return 0; }
    int Receive(char* buffer, std::size_t size) override {
        if (size < 2) return -1;
        const std::size_t n = std::min(size - 1, input_.size() - at_);
        std::copy_n(input_.data() + at_, n, buffer);
        at_ += n;
        return static_cast<int>(n);
    }
    std::string PeerAddress() const override { return "127.0.0.1"; }
    int Id() const override { return 42; }
    int ClientCount() const override { return 1; }
    void SetStatusLines(std::optional<std::string_view>, std::optional<std::string_view>,
                        std::optional<std::string_view>) override {}

  private:
    std::string input_;
    std::size_t at_ = 0;
};

// One SMTP transaction from alice's client with the message (already in
// its dot-stuffed form) as its data.
void Transact(GoldenFixture& f, const std::vector<std::string>& recipients,
              const std::string& from = "alice@example.com",
              const std::string& data = ReadGolden("message.in")) {
    f.state.enableMultiMessage = false;
    f.state.antiRelay->AddIpSecurityAddress("127.0.0.1", "");  // loopback may relay
    std::string script = "EHLO client.test\r\nMAIL FROM:<" + from + ">\r\n";
    for (const auto& to : recipients) script += "RCPT TO:<" + to + ">\r\n";
    script += "DATA\r\n" + data + "\r\n.\r\nQUIT\r\n";
    ScriptedClient client(script);
    SmtpSession session(f.context, client);
    session.Run();
}

// A POP3 mailbox holding the message once, for the collector to fetch.
class OneMessageMailbox : public CollectorConnection {
  public:
    bool Send(std::string_view text) override {
        const std::string command(text.substr(0, text.size() - 2));
        const std::string verb = command.substr(0, command.find(' '));
        if (verb == "STAT") {
            out_ += "+OK 1 " + std::to_string(wire_.size()) + "\r\n";
        } else if (verb == "UIDL" || verb == "LIST") {
            out_ += command.ends_with(" 1")
                        ? "+OK 1 " +
                              (verb == "UIDL" ? std::string("u1") : std::to_string(wire_.size())) +
                              "\r\n"
                        : std::string("-ERR\r\n");
        } else if (verb == "RETR") {
            out_ += "+OK\r\n" + wire_ + ".\r\n";
        } else if (verb == "LAST" || verb == "TOP") {
            out_ += "-ERR\r\n";
        } else {
            out_ += "+OK\r\n";
        }
        return true;
    }
    int Receive(char* buffer, int size) override {
        const std::size_t n = std::min(out_.size(), static_cast<std::size_t>(size));
        std::copy_n(out_.data(), n, buffer);
        out_.erase(0, n);
        return static_cast<int>(n);
    }

  private:
    std::string wire_ = ReadGolden("message.in") + "\r\n";
    std::string out_ = "+OK ready\r\n";
};

// One run of the collector for jane at pop.test, in the given mode.
void Collect(GoldenFixture& f, int mode, const std::string& target) {
    f.state.parseFrom.Write([](auto& fields) { fields = {"FROM:"}; });
    CollectorSettings settings;
    settings.host = "pop.test";
    settings.user = "jane";
    settings.passwordText = common::EncryptCollectorPassword("pw", "pop.test");
    settings.enabled = true;
    settings.mode = mode;
    (mode == kMailboxMode ? settings.mailboxAccount : settings.forwardAddress) = target;
    engine::PopCollectorEntry entry;
    entry.host = settings.host;
    entry.user = settings.user;
    f.state.popCollectors.Write([&](auto& list) { list = {entry}; });
    OneMessageMailbox box;
    (void)RunCollectorSession(f.context, settings, box, {}, "1a", {});
}

// A pass of the pick-up folder over one plain-text message.
void PickUp(GoldenFixture& f, const std::string& message) {
    f.state.parseTo.Write([](auto& l) { l = {"TO:", "CC:"}; });
    f.state.parseFrom.Write([](auto& l) { l = {"FROM:"}; });
    f.state.priorityHeaderField.Write([](auto& l) { l = {"X-Priority"}; });
    f.state.priorityLevelAccepted[1] = true;
    f.folder.MakeFolder("pickup");
    f.state.scanFolders.Write([&](auto& l) {
        engine::ScanFolder folder;
        folder.path = f.folder.Path("pickup");
        folder.searchPattern = folder.path + "\\*.MSG";
        l.push_back(folder);
    });
    f.folder.WriteFile("pickup/1.msg", message);
    SpoolRouting routing(f.context);
    routing.MailscanPass();
}

int Store(GoldenFixture& f, const std::string& user, bool wrap = false) {
    return StoreLocalMessage(f.context, {{user, "example.com"}}, f.message, {}, "sender@far.net",
                             wrap);
}

struct Case {
    const char* name;
    std::function<void(GoldenFixture&)> run;
};

const Case kCases[] = {
    // The SMTP session and its recipient sorting.
    {"smtp_local", [](GoldenFixture& f) { Transact(f, {"alice@example.com"}); }},
    {"smtp_outside", [](GoldenFixture& f) { Transact(f, {"someone@far.net"}); }},
    // A bounce without a From line is stored again behind one.
    {"smtp_null_sender",
     [](GoldenFixture& f) {
         const std::string message = ReadGolden("message.in");
         Transact(f, {"someone@far.net"}, "", message.substr(message.find("\r\n") + 2));
     }},
    {"smtp_sorted",
     [](GoldenFixture& f) {
         f.AddEtrnHeldDomain("Held", "held.test");
         f.state.smtpToSpoolDir.Write([](auto& names) { names.push_back("router"); });
         Transact(f, {"alice@example.com", "someone@far.net", "desk@branch.example", "a@held.test",
                      "router@example.com"});
     }},
    // Local delivery, its mailbox copies and forwarding.
    {"local_copy", [](GoldenFixture& f) { Store(f, "alice"); }},
    {"forward_outside_kept",
     [](GoldenFixture& f) {
         f.AddAccount("keeper", "out@far.net", true);
         Store(f, "keeper");
     }},
    {"forward_local",
     [](GoldenFixture& f) {
         f.AddAccount("away", "alice@example.com", false);
         Store(f, "away");
     }},
    {"forward_attached",
     [](GoldenFixture& f) {
         f.AddAccount("wrapper", "out@far.net", false, true);
         Store(f, "wrapper");
     }},
    {"forward_loop",
     [](GoldenFixture& f) {
         f.AddAccount("ping", "pong@example.com", true);
         f.AddAccount("pong", "ping@example.com", true);
         Store(f, "ping");
     }},
    // The outbound queue forwards the accounts of a domain that looks its
    // users up here, and no copy is kept: to a local mailbox and outside.
    {"forward_outbound_queue",
     [](GoldenFixture& f) {
         f.AddRemoteDomain("lookup.test", true);
         f.state.enableSMTPOutRemoteDomain = true;
         f.AddAccount("away", "alice@example.com", false);
         f.AddAccount("abroad", "out@far.net", false);
         f.folder.WriteFile("Outbox/00000001.MSG", ReadGolden("message.in"));
         f.folder.WriteFile("Outbox/00000001.MSL",
                            "<sam@far.net>\r\n<away@lookup.test>\r\n<abroad@lookup.test>\r\n");
         testing::ScriptedLinks links;
         (void)ProcessDomainRecipientList(f.context, links, f.folder.Path("Outbox/00000001.MSL"));
     }},
    // A remote-domain list that cannot be read moves its message aside, and
    // the PostMaster hears of it.
    {"outbound_bad_message",
     [](GoldenFixture& f) {
         f.state.enableSMTPOutRemoteDomain = true;
         f.folder.WriteFile("Outbox/00000001.MSG", ReadGolden("message.in"));
         f.folder.WriteFile("Outbox/00000001.MSL", "<sam@far.net>\r\nnot an address\r\n");
         testing::ScriptedLinks links;
         (void)ProcessDomainRecipientList(f.context, links, f.folder.Path("Outbox/00000001.MSL"));
     }},
    // The PostMaster's copy queued outside, and the bad-message folder when
    // there is no PostMaster.
    {"postmaster",
     [](GoldenFixture& f) {
         f.state.postmasterAddress.Set("pm@far.net");
         (void)DeliverToPostmaster(f.context, f.message, "sam@far.net");
         f.state.postmasterAddress.Set("");
         (void)DeliverToPostmaster(f.context, f.message, "sam@far.net");
     }},
    // The auto-responder answers through the spool (a local sender) or the Outbox.
    {"responder",
     [](GoldenFixture& f) {
         f.folder.WriteFile("reply.txt", "Hello\r\n.hidden\r\n");
         f.inputs.insert("reply.txt");
         engine::ResponderEntry e;
         e.address = "info@example.com";
         e.enabled = true;
         e.subject = "Thanks";
         e.messageFile = f.folder.Path("reply.txt");
         f.state.responders.Write([&](auto& l) { l.insert(l.begin(), e); });
         SubscriptionFile subscriptions;
         CheckAutoResponders(f.context, subscriptions, {"info", "example.com"},
                             "Sam <sam@example.com>");
         CheckAutoResponders(f.context, subscriptions, {"info", "example.com"}, "out@else.org");
         CheckAutoResponders(f.context, subscriptions, {"info", "example.com"},
                             "desk@branch.example");
     }},
    // AutoCC: the manager's copy in a local mailbox and for a defined domain.
    {"manager_cc",
     [](GoldenFixture& f) {
         f.state.enableManagerCC = true;
         f.state.enableManagerLocalSMTPCC = true;
         f.state.managerCCMailbox.Set("alice@example.com");
         ApplyManagerCC(f.context, f.message, kManagerLocal);
         f.state.managerCCAsAttachment = true;
         f.state.managerCCMailbox.Set("boss@branch.example");
         ApplyManagerCC(f.context, f.message, kManagerLocal);
     }},
    // Delivery notices to a local and an outside sender, and server notices.
    {"delivery_notices",
     [](GoldenFixture& f) {
         (void)SendReturnNotification(f.context, "alice@example.com",
                                      {{"nobody@example.com", std::nullopt, kNoMailbox}}, f.message,
                                      std::string("ENVID=x42"));
         (void)SendReturnNotification(f.context, "sam@far.net",
                                      {{"a@far.net", std::string("NOTIFY=SUCCESS"), kRelayedNonDsn},
                                       {"b@far.net", std::nullopt, kNotDeliveredAfterRetries}},
                                      f.message, std::nullopt);
     }},
    {"server_notices",
     [](GoldenFixture& f) {
         (void)WriteServerNotice(f.context, *f.state.users->FindUser("alice"), "Mailbox notice",
                                 "Your mailbox\r\nis here.\r\n");
         (void)SendServerNotice(f.context, "alice@example.com", "Spooled notice", "Body.\r\n");
     }},
    // Self-service: the request's change record and its notice, and the
    // account information sent to an address.
    {"account_info",
     [](GoldenFixture& f) {
         (void)SendAccountInfo(f.context, "alice@example.com", *f.state.users->FindUser("alice"));
         (void)SendAccountInfo(f.context, "out@far.net", *f.state.users->FindUser("alice"));
     }},
    {"self_service",
     [](GoldenFixture& f) {
         engine::UserRecord record = *f.state.users->FindUser("alice");
         record.passwordText = common::MakeAccountPasswordText("alice", "secret");
         record.userUpdate = true;
         f.state.users->ReplaceUser(record);
         ProcessSelfServiceRequest(f.context, "'alice' 'secret' 'FORWARD' 'YES'", -1, {3, 10});
     }},
    // The collector: a mailbox copy with its safe copy, a forward outside,
    // header routing through the spool, and an account that forwards.
    {"collector_mailbox",
     [](GoldenFixture& f) {
         f.state.keepSafeCopy = true;
         Collect(f, kMailboxMode, "alice");
     }},
    {"collector_forward_outside",
     [](GoldenFixture& f) { Collect(f, kForwardMode, "carol@far.test"); }},
    {"collector_header_routing", [](GoldenFixture& f) { Collect(f, kHeaderRouting, ""); }},
    {"collector_account_forwards",
     [](GoldenFixture& f) {
         f.AddAccount("traveller", "out@far.net", true);
         Collect(f, kMailboxMode, "traveller");
     }},
    {"collector_account_forwards_attached",
     [](GoldenFixture& f) {
         f.AddAccount("wrapper", "out@far.net", false, true);
         Collect(f, kMailboxMode, "wrapper");
     }},
    // Spool routing of a pick-up message: a local copy and the Outbox's share.
    {"pickup",
     [](GoldenFixture& f) {
         PickUp(f,
                "From: Sam <sam@else.org>\r\nTo: alice@example.com, B@Else.org, "
                "desk@branch.example\r\nMessage-Id: <one@else.org>\r\n"
                "X-Priority: 2\r\n\r\n.dot\r\n");
     }},
    // A message the spool holds is routed by its header as well.
    {"spool_pass",
     [](GoldenFixture& f) {
         f.state.parseTo.Write([](auto& l) { l = {"TO:", "CC:"}; });
         f.state.parseFrom.Write([](auto& l) { l = {"FROM:"}; });
         f.folder.WriteFile("spool/00000001.MSG",
                            "From: Sam <sam@else.org>\r\nTo: alice@example.com, B@Else.org, "
                            "desk@branch.example\r\n\r\nbody");
         SpoolRouting routing(f.context);
         routing.MailSpoolerPass();
     }},
    // One that names nobody goes to the PostMaster.
    {"pickup_to_postmaster",
     [](GoldenFixture& f) {
         f.state.postmasterAddress.Set("pm@far.net");
         PickUp(f, "From: Sam <sam@else.org>\r\nSubject: for nobody\r\n\r\nbody\r\n");
     }},
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class MessageFilesGolden : public ::testing::TestWithParam<Case> {};

TEST_P(MessageFilesGolden, FilesLeftMatchTheirReference) {
    GoldenFixture f;
    GetParam().run(f);
    ExpectGolden(GetParam().name, Snapshot(f, f.inputs));
}

INSTANTIATE_TEST_SUITE_P(Creators, MessageFilesGolden, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace veltrane::mail
