// An account's forwarding as each path that forwards performs it: local
// delivery, the defined-remote-domain list of the outbound queue and the
// collector after a mailbox download. Each leaves the files and log lines
// local delivery leaves; only the sender differs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "server/mail/collect/collector_delivery.h"
#include "server/mail/delivery/local_delivery.h"
#include "server/mail/smtp_out/outbound_queue.h"
#include "tests/server/mail/mail_fixture.h"
#include "tests/server/mail/smtp_sender_fake.h"

namespace veltrane::mail {
namespace {

using testing::MailFixture;

const std::string kMessage = "Reply-To: Boss <boss@far.net>\r\nSubject: s\r\n\r\nbody";

struct ForwardingFixture : MailFixture {
    ForwardingFixture() {
        AddHostedDomain("example.com");
        state.serverScope = engine::ServerScope::Primary;
        AddRemoteDomain("lookup.test", /*lookUpLocalUsers=*/true);
        state.enableSMTPOutRemoteDomain = true;
    }
    // The log lines of forwarding, from their text on.
    std::vector<std::string> ForwardingLog() const {
        std::vector<std::string> out;
        for (const auto& line : log.OfflineLines())
            for (const char* marker :
                 {"Forwarding message to", "Storing message for", "Warning:", "Failed to store"}) {
                const std::size_t at = line.find(marker);
                if (at != std::string::npos) {
                    out.push_back(line.substr(at));
                    break;
                }
            }
        return out;
    }
    // Every file forwarding made, "folder/EXT" with its content, in name order.
    std::vector<std::pair<std::string, std::string>> Made() const {
        std::vector<std::pair<std::string, std::string>> out;
        for (const char* where : {"Outbox", "users/a", "users/b"})
            for (const auto& name : Files(where)) {
                if (name.rfind("00000001.", 0) == 0) continue;  // the queued original
                out.emplace_back(std::string(where) + "/" + name.substr(name.rfind('.') + 1),
                                 folder.ReadFile(std::string(where) + "/" + name));
            }
        return out;
    }
};

// A path forwards the message for account "a" and names its sender. Local
// delivery and the outbound queue also store the copy a keeps when its
// forwarding stores nothing; the collector holds that copy already, and
// keeps it.
struct Path {
    const char* name;
    std::string sender;
    std::function<void(ForwardingFixture&)> forward;
    bool storesOwnCopy = false;
};

const std::vector<Path>& Paths() {
    static const std::vector<Path> paths = {
        {"local delivery", "local@far.net",
         [](ForwardingFixture& f) {
             const int fd = f.OpenMessage("m.msg", kMessage);
             (void)StoreLocalMessage(f.context, {{"a", "example.com"}}, fd, {}, "local@far.net");
             ::close(fd);
         },
         true},
        {"outbound queue", "queued@far.net",
         [](ForwardingFixture& f) {
             f.folder.WriteFile("Outbox/00000001.MSG", kMessage);
             f.folder.WriteFile("Outbox/00000001.MSL", "<queued@far.net>\r\n<a@lookup.test>\r\n");
             testing::ScriptedLinks links;
             (void)ProcessDomainRecipientList(f.context, links,
                                              f.folder.Path("Outbox/00000001.MSL"));
             EXPECT_TRUE(links.record.connects.empty()) << "a keeps no copy: it is not sent";
         },
         true},
        {"collector", "VeltraneServer@example.com",
         [](ForwardingFixture& f) {
             const int fd = f.OpenMessage("m.msg", kMessage);
             MessageBatch copies;
             (void)ForwardCollectedMessage(f.context, *f.state.users->FindUser("a"), fd, copies,
                                           {});
             EXPECT_TRUE(copies.Commit());
             ::close(fd);
         }},
    };
    return paths;
}

// The wrapper a forward as attachment puts around the message.
std::string WrapperHead(const std::string& sender, const std::string& to) {
    return "From: " + sender + "\r\nTo: " + to + "\r\nSubject: Auto forward message attached\r\n";
}

TEST(Forwarding, EveryPathForwardsAsLocalDeliveryWithItsOwnSender) {
    struct Case {
        const char* name;
        const char* forwardTo;   // a's forward address (a keeps no copy, forwards wrapped)
        const char* bForwardTo;  // b's, when b exists (b keeps a copy)
        std::vector<std::string> log;
        // The files made: "folder/EXT", and the wrapper's To when wrapped
        // (else the exact content).
        std::vector<std::pair<std::string, std::string>> made;
        bool storesNothing = false;  // a's forwarding: a keeps its own copy
    };
    const std::vector<Case> cases = {
        {"an unknown local target",
         "ghost@example.com",
         nullptr,
         {"Forwarding message to ghost@example.com",
          "Warning: Forwarded user not found (ghost@example.com)"},
         {},
         true},
        {"the same maildrop",
         "a@example.com",
         nullptr,
         {"Forwarding message to a@example.com",
          "Warning: Mail forwarding configured to same maildrop!"},
         {},
         true},
        {"two accounts forwarding to each other",
         "b@example.com",
         "a@example.com",
         {"Forwarding message to b@example.com", "Storing message for b",
          "Forwarding message to a@example.com",
          "Warning: Mail forwarding loop between b and a stopped"},
         {{"users/b/MSG", "wrapped to b@example.com"}}},
        {"an outside target",
         "out@far.net",
         nullptr,
         {"Forwarding message to out@far.net"},
         {{"Outbox/MSG", "wrapped to out@far.net"},
          {"Outbox/msr", "<boss@far.net>\r\n<out@far.net>\r\n"}}},
    };
    for (const Path& path : Paths())
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(path.name) + ", " + c.name);
            ForwardingFixture f;
            f.AddAccount("a", c.forwardTo, /*keepCopy=*/false, /*forwardAsAttachment=*/true);
            if (c.bForwardTo) f.AddAccount("b", c.bForwardTo, /*keepCopy=*/true);
            path.forward(f);
            auto expectedLog = c.log;
            auto expectedMade = c.made;
            if (path.storesOwnCopy && c.storesNothing) {
                expectedLog.push_back("Storing message for a");
                expectedMade.emplace_back("users/a/MSG", kMessage);
            }
            EXPECT_EQ(f.ForwardingLog(), expectedLog);
            const auto made = f.Made();
            ASSERT_EQ(made.size(), expectedMade.size());
            for (std::size_t i = 0; i < made.size(); ++i) {
                EXPECT_EQ(made[i].first, expectedMade[i].first);
                const std::string& expected = expectedMade[i].second;
                if (expected.rfind("wrapped to ", 0) == 0) {
                    const std::string& content = made[i].second;
                    EXPECT_NE(content.find(WrapperHead(path.sender, expected.substr(11))),
                              std::string::npos)
                        << content;
                    EXPECT_NE(content.find("Content-Disposition: inline\r\n\r\n" + kMessage +
                                           "\r\n------------"),
                              std::string::npos)
                        << content;
                } else {
                    EXPECT_EQ(made[i].second, expected);
                }
            }
            for (const char* where : {"Outbox", "users/a", "users/b"})
                for (const auto& name : f.Files(where))
                    EXPECT_NE(name.substr(name.rfind('.') + 1), "LCK") << where << "/" << name;
        }
}

}  // namespace
}  // namespace veltrane::mail
