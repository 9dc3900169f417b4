// Sessions read the directory, text settings and lists while a live update
// changes them; run under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "server/engine/config/engine_state.h"
#include "tests/support/sys_wait.h"

namespace veltrane::engine {
namespace {

TEST(EngineStateConcurrencyTest, ReadersAndOneWriter) {
    EngineState state;
    ASSERT_EQ(InitEngineState(state, 0), 0);
    ASSERT_EQ(state.users->AddUser(ParseUserAccountLine("joe,Joe")), 0);
    state.primaryDomain.Set("a.test");

    std::atomic<bool> stop{false};
    std::atomic<int> inUseGrants{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                // The writer adds and removes the alias in turn, so null is a valid answer; when
                // an account does come back it must be joe.
                auto user = state.users->ResolveAlias("postmaster");
                if (user) {
                    EXPECT_EQ(user->accountName, "joe");
                }
                // Get hands out a snapshot that a parallel Set does not alter. The text is set
                // before the readers start and the writer puts in just a.test or b.test, so it is
                // never empty.
                auto domain = state.primaryDomain.Get();
                EXPECT_FALSE(domain->empty());
                state.domains->LookupDomain("a.test");
                state.smtpToSpoolDir.Read([](const auto& list) { return list.size(); });
                if (state.users->TryMarkInUse("joe")) {
                    inUseGrants.fetch_add(1);
                    state.users->ClearInUse("joe");
                }
            }
        });
    }
    // Odd rounds add the alias and the hosted domain, even rounds remove them. joe is replaced in
    // every round, even while a reader holds the in-use mark.
    for (int i = 0; i < 2000; ++i) {
        state.primaryDomain.Set(i % 2 ? "a.test" : "b.test");
        state.users->ReplaceUser(ParseUserAccountLine("joe,Joe " + std::to_string(i)));
        if (i % 2) {
            state.users->AddAlias("postmaster", "joe");
            state.domains->AddHostedDomain(ParseHostedDomainLine("a.test,Enabled"));
        } else {
            state.users->RemoveAlias("postmaster");
            state.domains->RemoveHostedDomain("a.test");
        }
        state.smtpToSpoolDir.Write([i](auto& list) { list.assign(1, std::to_string(i)); });
    }
    // The writer may have finished before any reader got the mark; the
    // readers go on until one has.
    test::WaitUntil([&] { return inUseGrants.load() > 0; });
    // The flag has to be set before the joins, as the readers loop until they see it. The final
    // checks run once no other thread is left to change the state.
    stop = true;
    for (auto& reader : readers) reader.join();
    EXPECT_EQ(state.users->UserCount(), 1u);
    EXPECT_GT(inUseGrants.load(), 0);
}

}  // namespace
}  // namespace veltrane::engine
