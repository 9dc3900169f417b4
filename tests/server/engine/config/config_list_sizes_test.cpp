// Long list files read in linear time: each list key of the set, read from
// sixteen times as many lines, costs about sixteen times the work, not 256
// times (a reading that puts each line in front of its list, or looks
// through the list for every line, grows with the square of the lines).
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/server/engine/config_fixture.h"
#include "tests/support/sys_thread_time.h"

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
// lines and leaves the growth to the plain build.
constexpr int kLines = 4'000;
#else
constexpr int kLines = 20'000;
#endif
// The smaller reading of each comparison.
constexpr int kFewLines = kLines / 16;
// How many times the work of the smaller reading the larger may take: about
// 16 when reading is linear, 256 when it grows with the square of the lines.
// The room on both sides leaves noise no way to fail a linear reading.
constexpr double kGrowthBound = 48;

// Compares the work of reading kFewLines and kLines, each the least of two
// readings; read(n) reads n of what unit names and returns its processor time.
void ExpectLinearGrowth(const std::function<double(int)>& read, const char* unit) {
    const double few = test::LeastOf(2, [&] { return read(kFewLines); });
    const double many = test::LeastOf(2, [&] { return read(kLines); });
    EXPECT_LT(many, kGrowthBound * few) << kFewLines << " " << unit << " " << few << " s, "
                                        << kLines << " " << unit << " " << many << " s";
}

// Entries held after reading n lines.
std::size_t OnePerLine(int n) {
    return static_cast<std::size_t>(n);
}
std::size_t OnePerTwoLines(int n) {
    return static_cast<std::size_t>(n / 2);
}
std::size_t OnePerLineBesidesTheFixtures(int n) {
    return static_cast<std::size_t>(n) + 1;
}

enum class Order { kNotChecked, kFileOrder, kNewestFirst };

struct LongList {
    const char* file;  // below the base directory
    std::function<std::string(int)> line;
    std::function<std::size_t(const EngineState&)> held;
    std::size_t (*expected)(int lines);  // entries held after reading that many lines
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
         [](S s) { return s.mimeTypes.Snapshot().size(); }, OnePerLine, Order::kNewestFirst,
         [](S s) { return s.mimeTypes.Snapshot().at(0).first + ",e"; }},
        {"HTTP/RES/TYPES.DAT", [](int i) { return "MIMEImageLink=*." + N(i) + ",i.gif,Picture"; },
         [](S s) { return s.mimeImageLinks.Snapshot().size(); }, OnePerLine, Order::kFileOrder,
         [](S s) { return s.mimeImageLinks.Snapshot().at(0).pattern + ","; }},
        {"config/PARSE.DAT", [](int i) { return (i % 2 ? "To=X-To-" : "From=X-From-") + N(i); },
         [](S s) { return s.parseTo.Snapshot().size() + s.parseFrom.Snapshot().size(); },
         OnePerLine, Order::kNewestFirst, [](S s) { return "=" + s.parseTo.Snapshot().at(0); }},
        {"config/VELTRANE.DAT", [](int i) { return "SMTPToSpoolDir=x" + N(i) + ".test"; },
         [](S s) { return s.smtpToSpoolDir.Snapshot().size(); }, OnePerLine, Order::kNewestFirst,
         [](S s) { return "=" + s.smtpToSpoolDir.Snapshot().at(0); }},
        {"config/VELTRANE.DAT",
         [](int i) { return "KavrinPassword=op" + N(i) + ",secret,10000001"; },
         [](S s) { return s.kavrinPasswords.Snapshot().size(); }, OnePerLine, Order::kNewestFirst,
         [](S s) { return "=" + s.kavrinPasswords.Snapshot().at(0).name + ","; }},
        {"config/VELTRANE.DAT", [](int i) { return "TollivarPath=/srv/t" + N(i) + ",1"; },
         [](S s) { return s.tollivarPaths.Snapshot().size(); }, OnePerLine, Order::kNewestFirst,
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
         OnePerLine},
        {"config/VELTRANE.DAT",
         [](int i) { return "RCPTTORejectionAddress=user" + N(i) + "@spam.test"; },
         [](S s) { return static_cast<std::size_t>(s.recipientRejection->Size()); }, OnePerLine},
        {"config/VELTRANE.DAT", [](int i) { return "SMTPAddressSecurity=" + Address(i) + ","; },
         [](S s) { return static_cast<std::size_t>(s.smtpAccess->Size()); }, OnePerLine},
        {"config/SCHEDULE.DAT", [](int i) { return "ProcessAt=" + Time(i); },
         [](S s) { return s.processAt.Snapshot().size(); }, OnePerLine},
        {"config/SCHEDULE.DAT", [](int i) { return "PriorityHeaderField=X-P" + N(i); },
         [](S s) { return s.priorityHeaderField.Snapshot().size(); }, OnePerLine,
         Order::kNewestFirst, [](S s) { return "=" + s.priorityHeaderField.Snapshot().at(0); }},
        {"config/SCHEDULE.DAT",
         [](int i) { return "PriorityRestrictEMailAddress=u" + N(i) + "@veltrane.test"; },
         [](S s) { return static_cast<std::size_t>(s.priorityRestrictEMail->Size()); }, OnePerLine},
        {"config/CONNECT.DAT", [](int i) { return "POPCollector=pop.isp.test,u" + N(i); },
         [](S s) { return s.popCollectors.Snapshot().size(); }, OnePerLine},
        {"config/DOMAIN.DAT", [](int i) { return "HostedDomain=d" + N(i) + ".test,Enabled"; },
         [](S s) { return s.domains->HostedDomains().size(); }, OnePerLineBesidesTheFixtures},
        {"config/USERS.DAT", [](int i) { return "UserAccount=u" + N(i) + ",,,,Enabled"; },
         [](S s) { return s.users->UserCount(); }, OnePerLine},
        {"config/ALIAS.DAT", [](int i) { return "AliasAccount=a" + N(i) + ",u" + N(i); },
         [](S s) { return s.users->AliasCount(); }, OnePerLine},
        {"config/REPLACE.DAT",
         [](int i) { return "ReplaceRule=u" + N(i) + "@old.test,*@new.test"; },
         [](S s) { return s.replaceRules.Snapshot().size(); }, OnePerLine, Order::kFileOrder,
         [](S s) { return "=" + s.replaceRules.Snapshot().at(0).pattern + ","; }},
        {"config/AUTOCC.DAT",
         [](int i) { return "AutoCC=l" + N(i) + "@veltrane.test,100000000,a@x.test"; },
         [](S s) { return s.autoCC.Snapshot().size(); }, OnePerLine},
        {"config/RESPOND.DAT", [](int i) { return "AutoResponder=r" + N(i) + "@veltrane.test"; },
         [](S s) { return s.responders.Snapshot().size(); }, OnePerLine, Order::kNewestFirst,
         [](S s) { return "=" + s.responders.Snapshot().at(0).address; }},
        {"config/MAILSCAN.DAT", [](int i) { return "ScanDir=/srv/pickup" + N(i); },
         [](S s) { return s.scanFolders.Snapshot().size(); }, OnePerLine},
        {"config/ACCESS.DAT",
         [](int i) { return (i % 2 ? "AccessG" : "GroupG") + N(i / 2) + "=Yes"; },
         [](S s) { return s.accessGroups.Snapshot().size(); }, OnePerTwoLines},
        {"config/ETRN.DAT",
         [](int i) {
             return i % 2 ? "ETRNServerQueue=q" + N(i) + ",c" + N(i) + ".test,mx.test,Yes"
                          : "ETRNActivator=etrn" + N(i) + ".test,q,Yes";
         },
         [](S s) {
             return s.etrn.Read(
                 [](const EtrnTables& t) { return t.serverQueues.size() + t.activators.size(); });
         },
         OnePerLine, Order::kNewestFirst,
         [](S s) {
             return s.etrn.Read(
                 [](const EtrnTables& t) { return "=" + t.serverQueues.at(0)->queueName + ","; });
         }},
        {"config/RAVELIN.DAT",
         [](int i) {
             return i % 2 ? "RavelinRule=Rule" + N(i / 2)
                          : "RavelinTypeSetInfo=rule" + N(i / 2) + ",Set";
         },
         [](S s) { return s.ravelinRules.Snapshot().size(); }, OnePerTwoLines},
    };
    for (const LongList& list : lists) {
        const std::string file = list.file;
        SCOPED_TRACE(file + " " + list.line(0));
        // Reads the list from n lines; the processor time the reading took.
        auto readFrom = [&](int n) {
            std::string content =
                file == "config/VELTRANE.DAT" ? "PrimaryDomain=veltrane.test\r\n"
                                                "PostmasterAddress=postmaster@veltrane.test\r\n"
                : file == "config/DOMAIN.DAT" ? "HostedDomain=veltrane.test,Enabled,Postmaster\r\n"
                                              : "";
            for (int i = 0; i < n; ++i) content += list.line(i) + "\r\n";
            base_.WriteFile(file, content);
            int read = -1;
            const double took = test::ThreadSecondsOf([&] { read = Read(); });
            EXPECT_EQ(read, 0) << n << " lines";
            EXPECT_EQ(list.held(state_), list.expected(n)) << n << " lines";
            if (list.order != Order::kNotChecked) {
                const std::string from = list.line(list.order == Order::kNewestFirst ? n - 1 : 0);
                EXPECT_NE(from.find(list.first(state_)), std::string::npos) << list.first(state_);
            }
            std::remove(base_.Path(file).c_str());
            Reset();
            return took;
        };
        ExpectLinearGrowth(readFrom, "lines");
    }
}

// SUBSCRBE.DAT's changes against one list of many members.
TEST_F(ConfigTest, LongSubscriptionFilesReadInLinearTime) {
    // Reads n changes to a list of n / 2 members; the processor time the reading took.
    auto readChanges = [&](int n) {
        std::string targets;
        for (int i = 0; i < n; i += 2) targets += "m" + N(i) + "@x.test|";
        Config("AUTOCC.DAT", "AutoCC=list@veltrane.test,100000000," + targets + "\r\n");
        std::string changes;
        for (int i = 0; i < n; ++i)
            changes +=
                "list@veltrane.test=" + std::string(i % 2 ? "+" : "-") + "m" + N(i) + "@x.test\r\n";
        Config("SUBSCRBE.DAT", changes);
        int read = -1;
        const double took = test::ThreadSecondsOf([&] { read = Read(); });
        EXPECT_EQ(read, 0) << n << " changes";
        EXPECT_EQ(state_.autoCC.Snapshot().at(0).targets.size(), static_cast<std::size_t>(n / 2));
        const std::string half = std::to_string(n / 2);
        EXPECT_TRUE(Logged("Update file had " + half + " additions and " + half + " deletions"));
        Reset();
        return took;
    };
    ExpectLinearGrowth(readChanges, "changes");
}

}  // namespace
}  // namespace veltrane::engine::testing
