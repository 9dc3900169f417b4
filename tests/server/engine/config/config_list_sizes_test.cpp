// Long list files read in linear time: each list key of the set, given a
// hundred thousand lines, is read in seconds (a reading that puts each line
// in front of its list, or looks through the list for every line, takes
// minutes).
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "tests/server/engine/config_fixture.h"

namespace veltrane::engine::testing {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VELTRANE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VELTRANE_SANITIZED 1
#endif
#endif

#ifdef VELTRANE_SANITIZED
// A sanitized build runs many times slower: it checks the readings on fewer
// lines and leaves the speed to the plain build.
constexpr int kLines = 10'000;
#else
constexpr int kLines = 100'000;
#endif

enum class Order { kNotChecked, kFileOrder, kNewestFirst };

struct LongList {
    const char* file;  // below the base directory
    std::function<std::string(int)> line;
    std::function<std::size_t(const EngineState&)> held;
    std::size_t expected;  // entries held after the reading
    Order order = Order::kNotChecked;
    // A text of the first entry held, found in the line it came from.
    std::function<std::string(const EngineState&)> first = nullptr;
};

std::string N(int i) {
    return std::to_string(i);
}

// An IPv4 address of its own for each line.
std::string Address(int i) {
    return "10." + N(i >> 16 & 255) + "." + N(i >> 8 & 255) + "." + N(i & 255);
}

const std::string kWeekdays[] = {"Mo", "Tu", "We", "Th", "Fr", "Sa", "Su"};

// A ProcessAt time, on a minute that ends in 0 or 5, later for each line:
// each goes behind every time held.
std::string Time(int i) {
    const int minute = static_cast<int>(static_cast<long long>(i) * 2016 / kLines) * 5;
    auto two = [](int n) { return std::string(n < 10 ? "0" : "") + N(n); };
    return kWeekdays[minute / 1440] + " " + two(minute % 1440 / 60) + ":" + two(minute % 60);
}

TEST_F(ConfigTest, LongListFilesReadInLinearTime) {
    using S = const EngineState&;
    const LongList lists[] = {
        {"HTTP/RES/TYPES.DAT", [](int i) { return "MimeType=type/" + N(i) + ",e" + N(i) + ",d"; },
         [](S s) { return s.mimeTypes.Snapshot().size(); }, kLines, Order::kNewestFirst,
         [](S s) { return s.mimeTypes.Snapshot().at(0).first + ",e"; }},
        {"HTTP/RES/TYPES.DAT", [](int i) { return "MIMEImageLink=*." + N(i) + ",i.gif,Picture"; },
         [](S s) { return s.mimeImageLinks.Snapshot().size(); }, kLines, Order::kFileOrder,
         [](S s) { return s.mimeImageLinks.Snapshot().at(0).pattern + ","; }},
        {"config/PARSE.DAT", [](int i) { return (i % 2 ? "To=X-To-" : "From=X-From-") + N(i); },
         [](S s) { return s.parseTo.Snapshot().size() + s.parseFrom.Snapshot().size(); }, kLines,
         Order::kNewestFirst, [](S s) { return "=" + s.parseTo.Snapshot().at(0); }},
        {"config/VELTRANE.DAT", [](int i) { return "SMTPToSpoolDir=x" + N(i) + ".test"; },
         [](S s) { return s.smtpToSpoolDir.Snapshot().size(); }, kLines, Order::kNewestFirst,
         [](S s) { return "=" + s.smtpToSpoolDir.Snapshot().at(0); }},
        {"config/VELTRANE.DAT",
         [](int i) { return "KavrinPassword=op" + N(i) + ",secret,10000001"; },
         [](S s) { return s.kavrinPasswords.Snapshot().size(); }, kLines, Order::kNewestFirst,
         [](S s) { return "=" + s.kavrinPasswords.Snapshot().at(0).name + ","; }},
        {"config/VELTRANE.DAT", [](int i) { return "TollivarPath=/srv/t" + N(i) + ",1"; },
         [](S s) { return s.tollivarPaths.Snapshot().size(); }, kLines, Order::kNewestFirst,
         [](S s) { return "=" + s.tollivarPaths.Snapshot().at(0).path + ","; }},
        {"config/VELTRANE.DAT",
         [](int i) {
             static const char* const kHeld[] = {"PersistentLogin", "NetNotifyServer",
                                                 "PrintDisplayType", "PrintSuppressType"};
             return std::string(kHeld[i % 4]) + "=x" + N(i);
         },
         [](S s) {
             return s.persistentLogin.Snapshot().size() + s.netNotifyServer.Snapshot().size() +
                    s.printDisplayType.Snapshot().size() + s.printSuppressType.Snapshot().size();
         },
         kLines},
        {"config/VELTRANE.DAT",
         [](int i) { return "RCPTTORejectionAddress=user" + N(i) + "@spam.test"; },
         [](S s) { return static_cast<std::size_t>(s.recipientRejection->Size()); }, kLines},
        {"config/VELTRANE.DAT", [](int i) { return "SMTPAddressSecurity=" + Address(i) + ","; },
         [](S s) { return static_cast<std::size_t>(s.smtpAccess->Size()); }, kLines},
        {"config/SCHEDULE.DAT", [](int i) { return "ProcessAt=" + Time(i); },
         [](S s) { return s.processAt.Snapshot().size(); }, kLines},
        {"config/SCHEDULE.DAT", [](int i) { return "PriorityHeaderField=X-P" + N(i); },
         [](S s) { return s.priorityHeaderField.Snapshot().size(); }, kLines, Order::kNewestFirst,
         [](S s) { return "=" + s.priorityHeaderField.Snapshot().at(0); }},
        {"config/SCHEDULE.DAT",
         [](int i) { return "PriorityRestrictEMailAddress=u" + N(i) + "@veltrane.test"; },
         [](S s) { return static_cast<std::size_t>(s.priorityRestrictEMail->Size()); }, kLines},
        {"config/CONNECT.DAT", [](int i) { return "POPCollector=pop.isp.test,u" + N(i); },
         [](S s) { return s.popCollectors.Snapshot().size(); }, kLines},
        {"config/DOMAIN.DAT", [](int i) { return "HostedDomain=d" + N(i) + ".test,Enabled"; },
         [](S s) { return s.domains->HostedDomains().size(); }, kLines + 1},
        {"config/USERS.DAT", [](int i) { return "UserAccount=u" + N(i) + ",,,,Enabled"; },
         [](S s) { return s.users->UserCount(); }, kLines},
        {"config/ALIAS.DAT", [](int i) { return "AliasAccount=a" + N(i) + ",u" + N(i); },
         [](S s) { return s.users->AliasCount(); }, kLines},
        {"config/REPLACE.DAT",
         [](int i) { return "ReplaceRule=u" + N(i) + "@old.test,*@new.test"; },
         [](S s) { return s.replaceRules.Snapshot().size(); }, kLines, Order::kFileOrder,
         [](S s) { return "=" + s.replaceRules.Snapshot().at(0).pattern + ","; }},
        {"config/AUTOCC.DAT",
         [](int i) { return "AutoCC=l" + N(i) + "@veltrane.test,100000000,a@x.test"; },
         [](S s) { return s.autoCC.Snapshot().size(); }, kLines},
        {"config/RESPOND.DAT", [](int i) { return "AutoResponder=r" + N(i) + "@veltrane.test"; },
         [](S s) { return s.responders.Snapshot().size(); }, kLines, Order::kNewestFirst,
         [](S s) { return "=" + s.responders.Snapshot().at(0).address; }},
        {"config/MAILSCAN.DAT", [](int i) { return "ScanDir=/srv/pickup" + N(i); },
         [](S s) { return s.scanFolders.Snapshot().size(); }, kLines},
        {"config/ACCESS.DAT",
         [](int i) { return (i % 2 ? "AccessG" : "GroupG") + N(i / 2) + "=Yes"; },
         [](S s) { return s.accessGroups.Snapshot().size(); }, kLines / 2},
        {"config/ETRN.DAT",
         [](int i) {
             return i % 2 ? "ETRNServerQueue=q" + N(i) + ",c" + N(i) + ".test,mx.test,Yes"
                          : "ETRNActivator=etrn" + N(i) + ".test,q,Yes";
         },
         [](S s) {
             return s.etrn.Read(
                 [](const EtrnTables& t) { return t.serverQueues.size() + t.activators.size(); });
         },
         kLines, Order::kNewestFirst,
         [](S s) {
             return s.etrn.Read(
                 [](const EtrnTables& t) { return "=" + t.serverQueues.at(0)->queueName + ","; });
         }},
        {"config/RAVELIN.DAT",
         [](int i) {
             return i % 2 ? "RavelinRule=Rule" + N(i / 2)
                          : "RavelinTypeSetInfo=rule" + N(i / 2) + ",Set";
         },
         [](S s) { return s.ravelinRules.Snapshot().size(); }, kLines / 2},
    };
    for (const LongList& list : lists) {
        const std::string file = list.file;
        SCOPED_TRACE(file + " " + list.line(0));
        std::string content =
            file == "config/VELTRANE.DAT" ? "PrimaryDomain=veltrane.test\r\n"
                                            "PostmasterAddress=postmaster@veltrane.test\r\n"
            : file == "config/DOMAIN.DAT" ? "HostedDomain=veltrane.test,Enabled,Postmaster\r\n"
                                          : "";
        for (int i = 0; i < kLines; ++i) content += list.line(i) + "\r\n";
        base_.WriteFile(file, content);
        const auto began = std::chrono::steady_clock::now();
        EXPECT_EQ(Read(), 0);
        const auto took = std::chrono::steady_clock::now() - began;
        EXPECT_EQ(list.held(state_), list.expected);
        if (list.order != Order::kNotChecked) {
            const std::string from = list.line(list.order == Order::kNewestFirst ? kLines - 1 : 0);
            EXPECT_NE(from.find(list.first(state_)), std::string::npos) << list.first(state_);
        }
        // Linear, this takes well under a second (a few where every line
        // opens a file); the bound leaves room for a loaded machine.
        EXPECT_LT(took, std::chrono::seconds(10));
        std::remove(base_.Path(file).c_str());
        Reset();
    }
}

// SUBSCRBE.DAT's changes against one list of many members.
TEST_F(ConfigTest, LongSubscriptionFilesReadInLinearTime) {
    std::string targets;
    for (int i = 0; i < kLines; i += 2) targets += "m" + N(i) + "@x.test|";
    Config("AUTOCC.DAT", "AutoCC=list@veltrane.test,100000000," + targets + "\r\n");
    std::string changes;
    for (int i = 0; i < kLines; ++i)
        changes +=
            "list@veltrane.test=" + std::string(i % 2 ? "+" : "-") + "m" + N(i) + "@x.test\r\n";
    Config("SUBSCRBE.DAT", changes);
    const auto began = std::chrono::steady_clock::now();
    ASSERT_EQ(Read(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10));
    EXPECT_EQ(state_.autoCC.Snapshot().at(0).targets.size(), static_cast<std::size_t>(kLines / 2));
    const std::string half = std::to_string(kLines / 2);
    EXPECT_TRUE(Logged("Update file had " + half + " additions and " + half + " deletions"));
}

}  // namespace
}  // namespace veltrane::engine::testing
