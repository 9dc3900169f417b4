// The refresh against news servers that never stop talking: an endless user
// list, a group list of tens of megabytes, a list that drips. Memory stays
// flat, the operation ends with a message, the round trips per listed group
// stay under the list bound, and a long list costs linear time.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>

#include "newsadmin/news_admin.h"
#include "tests/newsadmin/news_admin_fake_ui.h"
#include "tests/support/newsadmin_fake_server.h"
#include "tests/support/sys_memory.h"
#include "tests/support/sys_temp_folder.h"

namespace veltrane::newsadmin {
namespace {

constexpr std::size_t kMemoryCeiling = 200u << 20;

int GroupAccessRoundTrips(fake::Server& server) {
    int count = 0;
    for (const std::string& line : server.TakeReceived())
        count += line.rfind("!GROUPACCESS ", 0) == 0 ? 1 : 0;
    return count;
}

// An endless user list, and a group list of 60 MB (inside the reply's byte
// bound, far past its line bound): each refresh ends with a message, its
// memory stays flat, and no group costs a round trip.
TEST(NewsAdminBounds, AFloodEndsTheRefreshWithAMessageAndMemoryStaysFlat) {
    struct Case {
        fake::Flood flood;
        std::string viewer;
        std::string status;
    } cases[] = {
        {fake::EndlessUserList(),
         "Error while while retrieving user list:\r\nThe server's list is longer than " +
             std::to_string(kMaxListLines) + " lines.",
         "Connected, retrieving user list"},
        {fake::HugeGroupList(), "", "Server could not send newsgroup list"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flood.command);
        fake::Behaviour behaviour;
        behaviour.flood = c.flood;
        fake::Server server(fake::SampleState(), behaviour);
        FakeUi ui;
        SessionOptions options;
        options.timeLimit = std::chrono::seconds(30);
        NewsAdmin admin(ui, options);
        test::ResetPeakResident();
        admin.Connect(server.Address(), "secret");
        EXPECT_LT(test::PeakResidentBytes(), kMemoryCeiling);
        EXPECT_FALSE(admin.Connected());
        EXPECT_EQ(ui.viewer, c.viewer);
        EXPECT_EQ(ui.Status(), c.status);
        EXPECT_TRUE(admin.UserList().empty());
        EXPECT_EQ(GroupAccessRoundTrips(server), 0);
    }
}

// The per-read time-out is never reached by a drip; the session's limit is,
// and the environment value sets it.
TEST(NewsAdminBounds, ADrippingListEndsAtTheTimeLimit) {
    test::ScopedEnvironmentVariable limit(common::kClientTimeLimitVariable, "2");
    fake::Behaviour behaviour;
    behaviour.flood = fake::Flood{"!GROUPLIST", "215 Access groups follow",
                                  [](long n) { return "team" + std::to_string(n); }, 0, 50};
    fake::Server server(fake::SampleState(), behaviour);
    FakeUi ui;
    NewsAdmin admin(ui);
    admin.Connect(server.Address(), "secret");
    EXPECT_FALSE(admin.Connected());
    EXPECT_EQ(ui.viewer,
              "Error while while retrieving group list:\r\nThe server did not finish "
              "within 2 seconds.");
}

// With the bound made small: a list at the bound is taken whole, with one
// round trip per group; one more line and the refresh ends before any.
TEST(NewsAdminBounds, AListAtTheBoundShowsWholeAndOneMoreIsRefused) {
    constexpr std::size_t kBound = 60;
    struct Case {
        std::size_t groups;
        std::size_t users;
        bool connected;
        std::string viewer;
    } cases[] = {
        {kBound, kBound, true, ""},
        {kBound + 1, kBound, false, ""},
        {kBound, kBound + 1, false,
         "Error while while retrieving user list:\r\nThe server's list is longer than 60 lines."},
    };
    for (const Case& c : cases) {
        fake::State state;
        for (std::size_t i = 0; i < c.groups; ++i)
            state.groups.push_back(fake::Newsgroup{"comp.g" + std::to_string(i)});
        for (std::size_t i = 0; i < c.users; ++i)
            state.users.push_back(fake::User{"u" + std::to_string(i), "pw", {"staff"}});
        fake::Server server(state);
        FakeUi ui;
        SessionOptions options;
        options.maxListLines = kBound;
        NewsAdmin admin(ui, options);
        admin.Connect(server.Address(), "secret");
        SCOPED_TRACE(std::to_string(c.groups) + " groups, " + std::to_string(c.users) + " users");
        EXPECT_EQ(admin.Connected(), c.connected);
        EXPECT_EQ(ui.viewer, c.viewer);
        const int roundTrips = GroupAccessRoundTrips(server);
        if (!c.connected) {
            EXPECT_LE(roundTrips, 0);
            continue;
        }
        EXPECT_EQ(roundTrips, static_cast<int>(kBound));
        ASSERT_EQ(admin.GroupRows().size(), kBound);
        EXPECT_EQ(admin.GroupRows().back().name, "comp.g59");
        ASSERT_EQ(admin.UserList().size(), kBound);
        EXPECT_EQ(admin.UserList().front().name, "u59");  // newest first
        EXPECT_EQ(admin.UserList().back().name, "u0");
    }
}

// The refresh's own work (this thread's processor time, the server runs on
// another) for a user list four times as long grows about four times, not
// sixteen.
TEST(NewsAdminBounds, ALongUserListCostsLinearTime) {
    auto work = [](std::size_t users) {
        fake::State state = fake::SampleState();
        state.users.clear();
        for (std::size_t i = 0; i < users; ++i)
            state.users.push_back(
                fake::User{"user" + std::to_string(i), "pw", {"staff", "guests"}});
        fake::Server server(state);
        double best = 1e9;
        for (int run = 0; run < 3; ++run) {
            FakeUi ui;
            NewsAdmin admin(ui);
            rusage before{};
            rusage after{};
            getrusage(RUSAGE_THREAD, &before);
            admin.Connect(server.Address(), "secret");
            getrusage(RUSAGE_THREAD, &after);
            EXPECT_EQ(admin.UserList().size(), users);
            auto seconds = [](const rusage& r) {
                return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
                       static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
            };
            best = std::min(best, seconds(after) - seconds(before));
        }
        return best;
    };
    const double small = work(kMaxListLines / 4);
    const double large = work(kMaxListLines);
    EXPECT_LT(large, 8 * small) << "small " << small << " s, large " << large << " s";
}

}  // namespace
}  // namespace veltrane::newsadmin
