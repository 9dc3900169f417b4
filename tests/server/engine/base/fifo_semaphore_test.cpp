/*
 * Exercises the first-come, first-served semaphore, the reader/writer pool and the run mark with
 * real threads. The tests avoid fixed sleeps: they wait until the semaphore's count or a thread's
 * sleeping state proves that a waiter is queued, and only then release. A positive Count is the
 * number of free permits, and a negative one is the number of waiters. Where overlap is the
 * question, atomic counters are raised inside the lock and compared there.
 */
#include "server/engine/base/fifo_semaphore.h"

#include <gtest/gtest.h>
#include <sys/types.h>

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "tests/support/sys_wait.h"

namespace veltrane::engine {
namespace {

TEST(FifoSemaphore, WaitersEnterInArrivalOrder) {
    CFifoSemaphore semaphore(1);
    std::mutex order_mutex;
    std::vector<int> order;
    semaphore.Acquire();

    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&, i] {
            semaphore.Acquire();
            {
                std::lock_guard<std::mutex> guard(order_mutex);
                order.push_back(i);
            }
            semaphore.Release();
        });
        // The next thread arrives only once this one is queued.
        EXPECT_TRUE(test::WaitUntil([&] { return semaphore.Count() == -(i + 1); }));
    }
    // One release sets off the chain: each thread in turn records its number and releases for the
    // next. With four waiters the count climbs from -4 back to 1.
    semaphore.Release();
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(semaphore.Count(), 1);
}

TEST(FifoSemaphore, ReleaseAdmitsOnlyTheNextWaiter) {
    CFifoSemaphore semaphore(1);
    std::atomic<int> inside{0};
    semaphore.Acquire();
    std::thread second([&] {
        semaphore.Acquire();
        ++inside;
    });
    EXPECT_TRUE(test::WaitUntil([&] { return semaphore.Count() == -1; }));
    std::atomic<pid_t> thirdThread{0};
    std::thread third([&] {
        // The thread publishes its id before it blocks, because it can't do so once it is asleep
        // in Acquire.
        thirdThread = test::ThreadId();
        semaphore.Acquire();
        ++inside;
    });
    EXPECT_TRUE(test::WaitUntil([&] { return semaphore.Count() == -2; }));

    semaphore.Release();
    EXPECT_TRUE(test::WaitUntil([&] { return inside.load() == 1; }));
    // The third still sleeps, waiting for the second's release.
    EXPECT_TRUE(test::WaitUntilAsleep(thirdThread));
    EXPECT_EQ(inside.load(), 1);
    // The second thread ended its work without releasing, so the test does it in its place. A
    // permit is not bound to the thread that took it.
    semaphore.Release();
    EXPECT_TRUE(test::WaitUntil([&] { return inside.load() == 2; }));
    second.join();
    third.join();
}

TEST(FifoSemaphore, SignalLetsOneWaiterThroughPerRelease) {
    // Starting at 0 makes it a signal: the first Acquire blocks unless a Release came before.
    // Releases are counted, so none is lost when nobody waits yet.
    CFifoSemaphore signal(0);
    signal.Release();
    signal.Release();
    signal.Acquire();  // two releases in a row let the next two pass at once
    signal.Acquire();
    EXPECT_EQ(signal.Count(), 0);

    std::atomic<bool> passed{false};
    std::thread waiter([&] {
        signal.Acquire();
        passed = true;
    });
    // Only once the waiter is known to be queued does a passed that is still false show that it
    // was held back.
    EXPECT_TRUE(test::WaitUntil([&] { return signal.Count() == -1; }));
    EXPECT_FALSE(passed.load());
    signal.Release();
    waiter.join();
    EXPECT_TRUE(passed.load());
}

TEST(FifoSemaphore, DestructionWaitsUntilAQueuedWaiterHasPassed) {
    // Whether the waiter is still leaving Acquire when the delete runs depends on timing, so the
    // race is tried 50 times.
    for (int round = 0; round < 50; ++round) {
        auto* semaphore = new CFifoSemaphore(1);
        semaphore->Acquire();
        std::thread waiter([semaphore] { semaphore->Acquire(); });  // keeps the permit
        EXPECT_TRUE(test::WaitUntil([&] { return semaphore->Count() == -1; }));
        semaphore->Release();
        delete semaphore;  // must not free what the waiter still touches
        waiter.join();
    }
}

TEST(FifoSemaphore, NullSemaphoreIsFreeAndIgnored) {
    // The helpers take null as no semaphore at all: the acquire returns at once and the release
    // does nothing.
    AcquireFifoSemaphore(nullptr);
    ReleaseFifoSemaphore(nullptr);
    auto semaphore = CreateFifoSemaphore(1);
    AcquireFifoSemaphore(semaphore.get());
    EXPECT_EQ(semaphore->Count(), 0);
    ReleaseFifoSemaphore(semaphore.get());
    EXPECT_EQ(semaphore->Count(), 1);
}

TEST(FifoSemaphore, MutexUnderContentionKeepsOneHolder) {
    CFifoSemaphore semaphore(1);
    int shared = 0;
    std::atomic<int> holders{0};
    std::atomic<bool> overlap{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                std::lock_guard<CFifoSemaphore> guard(semaphore);
                if (++holders != 1) overlap = true;
                // A plain int on purpose: without exclusion, updates could be lost and the sum
                // fall short of 4 * 500 = 2000.
                ++shared;
                --holders;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_FALSE(overlap.load());
    EXPECT_EQ(shared, 2000);
}

TEST(ReaderPool, ReaderAndWriterNeverInsideTogether) {
    ReaderPool pool;
    std::atomic<int> readers{0};
    std::atomic<int> writers{0};
    std::atomic<bool> bad{false};
    int value = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 300; ++i) {
                std::shared_lock<ReaderPool> lock(pool);
                // Each side raises its own counter before it looks at the other's. If a reader and
                // a writer were inside together, at least one of them could see it.
                ++readers;
                if (writers.load() != 0) bad = true;
                // volatile keeps the compiler from dropping the read, so the value is really read
                // under the shared lock.
                volatile int seen = value;
                (void)seen;
                --readers;
            }
        });
    }
    threads.emplace_back([&] {
        for (int i = 0; i < 300; ++i) {
            std::unique_lock<ReaderPool> lock(pool);
            ++writers;
            if (readers.load() != 0 || writers.load() != 1) bad = true;
            ++value;
            --writers;
        }
    });
    for (auto& thread : threads) thread.join();
    EXPECT_FALSE(bad.load());
    EXPECT_EQ(value, 300);
}

TEST(ReaderPool, WaitingWriterHoldsBackNewReaders) {
    ReaderPool pool;
    // The test itself holds the pool as a reader, which keeps the writer waiting until
    // UnlockShared below.
    pool.LockShared();
    std::atomic<bool> writer_in{false};
    std::atomic<pid_t> writerThread{0};
    std::thread writer([&] {
        writerThread = test::ThreadId();
        pool.Lock();
        writer_in = true;
        pool.Unlock();
    });
    // Once the writer waits, a new reader must wait too, and enter after it.
    EXPECT_TRUE(test::WaitUntilAsleep(writerThread));
    std::atomic<bool> reader_in{false};
    std::atomic<bool> reader_after_writer{false};
    std::atomic<pid_t> readerThread{0};
    std::thread reader([&] {
        readerThread = test::ThreadId();
        pool.LockShared();
        reader_in = true;
        // The writer sets writer_in before it unlocks, so a reader let in after it must read true
        // here. False would mean that the reader overtook the waiting writer.
        reader_after_writer = writer_in.load();
        pool.UnlockShared();
    });
    EXPECT_TRUE(test::WaitUntilAsleep(readerThread));
    EXPECT_FALSE(writer_in.load());
    EXPECT_FALSE(reader_in.load());
    pool.UnlockShared();
    writer.join();
    reader.join();
    EXPECT_TRUE(writer_in.load());
    EXPECT_TRUE(reader_in.load());
    EXPECT_TRUE(reader_after_writer.load());
}

TEST(RunMark, StartIsExclusiveAndForcedReleaseVoidsTheOldOwner) {
    RunMark mark;
    EXPECT_TRUE(mark.IsFree());
    RunMark::Token hung = mark.TryStart();
    // Token 0 means that the start was refused; any other value names one run and is needed to
    // release it.
    ASSERT_NE(hung, 0u);
    EXPECT_EQ(mark.TryStart(), 0u);
    EXPECT_EQ(mark.Count(), 0);

    // Frees the mark without the owner's token. The next run gets a different token, which is how
    // a late release by the old owner is told apart.
    EXPECT_TRUE(mark.ForceRelease());
    EXPECT_TRUE(mark.IsFree());
    RunMark::Token fresh = mark.TryStart();
    ASSERT_NE(fresh, 0u);
    EXPECT_NE(fresh, hung);
    EXPECT_FALSE(mark.Release(hung));  // the hung job finishing late changes nothing
    EXPECT_FALSE(mark.IsFree());
    EXPECT_TRUE(mark.Release(fresh));
    EXPECT_TRUE(mark.IsFree());
    EXPECT_FALSE(mark.Release(fresh));  // twice is once
}

TEST(RunMark, ConcurrentStartsLetExactlyOneIn) {
    RunMark mark;
    std::atomic<int> started{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            // Nobody releases the mark, so however the eight threads are scheduled, a second
            // success would be an error.
            if (mark.TryStart() != 0) ++started;
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(started.load(), 1);
}

}  // namespace
}  // namespace veltrane::engine
