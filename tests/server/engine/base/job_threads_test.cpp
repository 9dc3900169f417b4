#include "server/engine/base/job_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace veltrane::engine {
namespace {

TEST(JobThreads, WithoutAStarterEachJobRunsOnAThreadOfItsOwnAndIsJoined) {
    JobThreads jobs;
    std::atomic<int> ran{0};
    std::thread::id ranOn;
    ASSERT_TRUE(jobs.Start("Job", [&] {
        ranOn = std::this_thread::get_id();
        ++ran;
    }));
    jobs.JoinAll();
    EXPECT_EQ(ran, 1);
    EXPECT_NE(ranOn, std::this_thread::get_id());
    EXPECT_EQ(jobs.Running(), 0);
}

// A fixture's starter takes the job instead of a thread: the body is its to
// run (or not), and Start reports what the starter answered.
TEST(JobThreads, AStarterTakesTheJobsInPlaceOfThreads) {
    std::vector<std::string> names;
    std::vector<std::function<void()>> bodies;
    bool take = true;
    JobThreads jobs([&](const std::string& name, std::function<void()> body) {
        names.push_back(name);
        bodies.push_back(std::move(body));
        return take;
    });
    int ran = 0;
    EXPECT_TRUE(jobs.Start("First", [&] { ++ran; }));
    take = false;
    EXPECT_FALSE(jobs.Start("Second", [&] { ran += 10; }));
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(jobs.Running(), 0);
    jobs.JoinAll();
    EXPECT_EQ(names, (std::vector<std::string>{"First", "Second"}));
    for (auto& body : bodies) body();
    EXPECT_EQ(ran, 11);
}

}  // namespace
}  // namespace veltrane::engine
