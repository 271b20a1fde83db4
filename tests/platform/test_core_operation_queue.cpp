// The operation queue: parallel work up to its limit, the "operations" observer, cancellation
// of what has not started, and waiting for everything.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/OperationQueue.h"

namespace {

// There are 12 operations, each holding a slot for about 5 ms, with a limit of 3. running counts
// the operations in progress, and most records the highest count any of them saw on entry.
TEST(OperationQueue, RunsEveryOperationInParallelUpToItsLimit) {
    EXPECT_GE(plat::OperationQueue::defaultMaxConcurrentOperationCount(), 1);
    plat::OperationQueue queue(3);
    EXPECT_EQ(queue.maxConcurrentOperationCount(), 3);
    std::atomic<int> running{0}, most{0}, done{0};
    std::mutex m;
    std::vector<std::size_t> counts;
    // The observer is called from worker threads, hence the mutex. It receives the number of
    // operations left after each one is removed.
    queue.setOperationsObserver([&](std::size_t left) {
        std::lock_guard lock(m);
        counts.push_back(left);
    });
    for (int i = 0; i < 12; ++i)
        queue.addOperation([&] {
            const int now = ++running;
            int seen = most.load();
            // compare_exchange_weak reloads seen when it fails, so the loop ends once most is at
            // least now. Two operations entering together thus cannot lose the higher count.
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            --running;
            ++done;
        });
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(done.load(), 12);
    EXPECT_EQ(queue.operationCount(), 0u);
    EXPECT_LE(most.load(), 3);
    // At least 2 at once shows the work really ran in parallel, as the 5 ms sleeps give the
    // operations time to overlap.
    EXPECT_GE(most.load(), 2);  // they did overlap
    // The observer heard every removal, down to an empty queue.
    std::vector<std::size_t> sorted = counts;
    // The observer calls may arrive out of order from several threads, so they are sorted in
    // descending order before being compared with 11 down to 0.
    std::sort(sorted.rbegin(), sorted.rend());
    EXPECT_EQ(sorted, (std::vector<std::size_t>{11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}));
}

TEST(OperationQueue, CancelledOperationsAreNotStarted) {
    // With a limit of 1, the second operation can only wait while the first spins on release.
    plat::OperationQueue queue(1);
    std::atomic<bool> started{false}, release{false};
    std::atomic<int> ran{0};
    queue.addOperation([&] {
        started.store(true);
        while (!release.load()) std::this_thread::yield();
        ++ran;
    });
    // Kept as a shared BlockOperation so that its cancelled state can be checked after the queue
    // has dropped it.
    auto later = std::make_shared<plat::BlockOperation>([&] { ++ran; });
    queue.addOperation(later);
    EXPECT_EQ(queue.operationCount(), 2u);
    while (!started.load()) std::this_thread::yield();
    queue.cancelAllOperations();  // the running one finishes; the waiting one never starts
    release.store(true);
    queue.waitUntilAllOperationsAreFinished();
    // Only the first operation incremented ran; the cancelled one was removed without running, and
    // the count still reaches 0.
    EXPECT_EQ(ran.load(), 1);
    EXPECT_TRUE(later->isCancelled());
    EXPECT_EQ(queue.operationCount(), 0u);
}

// The queue is destroyed while both operations are mid-sleep. Reading ran as 2 right after the
// scope shows that the destructor waited for them.
TEST(OperationQueue, AQueueGoneWaitsForWhatRuns) {
    std::atomic<int> started{0}, ran{0};
    {
        plat::OperationQueue queue(2);
        for (int i = 0; i < 2; ++i)
            queue.addOperation([&] {
                ++started;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                ++ran;
            });
        while (started.load() < 2) std::this_thread::yield();
    }
    EXPECT_EQ(ran.load(), 2);
}

}  // namespace
