/*
 * Runs queued operations on a pool of worker threads that grows on demand up to the concurrency
 * limit and stays alive until the queue is destroyed. addOperation puts each operation both in the
 * waiting deque, which workers take from in order, and in the list of unfinished operations. That
 * list shrinks only after an operation has run or been skipped. One mutex guards all shared state,
 * and one condition variable wakes both idle workers and callers of
 * waitUntilAllOperationsAreFinished.
 */
#include "platform/OperationQueue.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace plat {

// A cancelled operation's block is skipped, but the operation is still marked finished, so a
// start() after cancel() ends at once.
void BlockOperation::start() {
    if (!isCancelled() && block_) block_();
    finished_.store(true);
}

struct OperationQueue::Impl {
    int maxConcurrent = 1;
    mutable std::mutex m;
    std::condition_variable changed;
    std::deque<std::shared_ptr<Operation>> waiting;
    std::vector<std::shared_ptr<Operation>> all;  // every operation not yet finished
    std::vector<std::thread> workers;
    int idleWorkers = 0;
    int notifying = 0;  // observer calls in progress (waiting ends after them)
    bool shuttingDown = false;
    std::function<void(std::size_t)> observer;

    void work() {
        std::unique_lock lock(m);
        for (;;) {
            if (waiting.empty()) {
                // Shutdown ends a worker only once nothing is waiting, so operations queued before
                // destruction are still taken; cancelled ones are skipped below.
                if (shuttingDown) return;
                // Counted so that addOperation can see whether a thread is free and no new one is
                // needed.
                ++idleWorkers;
                changed.wait(lock, [&] { return !waiting.empty() || shuttingDown; });
                --idleWorkers;
                continue;
            }
            std::shared_ptr<Operation> op = std::move(waiting.front());
            waiting.pop_front();
            // The lock is dropped while the operation runs, so other operations can be added,
            // cancelled and run meanwhile.
            lock.unlock();
            if (!op->isCancelled()) op->start();
            lock.lock();
            all.erase(std::find(all.begin(), all.end(), op));
            const std::size_t left = all.size();
            // The observer is copied under the lock and called outside it, so it can call back
            // into the queue; operationCount takes the same non-recursive mutex.
            auto notify = observer;
            // Counting the call keeps waitUntilAllOperationsAreFinished blocked until the observer
            // has returned, even though the operation has already left the list.
            ++notifying;
            lock.unlock();
            if (notify) notify(left);
            lock.lock();
            --notifying;
            changed.notify_all();
        }
    }
};

int OperationQueue::defaultMaxConcurrentOperationCount() {
    // hardware_concurrency() answers 0 when it cannot tell; that becomes 1.
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

OperationQueue::OperationQueue(int maxConcurrentOperationCount) : impl_(std::make_unique<Impl>()) {
    impl_->maxConcurrent = std::max(1, maxConcurrentOperationCount);
}

OperationQueue::~OperationQueue() {
    cancelAllOperations();
    {
        std::lock_guard lock(impl_->m);
        impl_->shuttingDown = true;
        impl_->changed.notify_all();
    }
    for (std::thread& t : impl_->workers) t.join();
}

void OperationQueue::addOperation(std::shared_ptr<Operation> operation) {
    if (!operation) return;
    std::lock_guard lock(impl_->m);
    impl_->waiting.push_back(operation);
    impl_->all.push_back(std::move(operation));
    // Example: with a limit of 4 and no idle worker, adding three operations at once starts three
    // threads. The raw Impl pointer they capture stays valid because the destructor joins them.
    if (impl_->idleWorkers == 0 && static_cast<int>(impl_->workers.size()) < impl_->maxConcurrent)
        impl_->workers.emplace_back([impl = impl_.get()] { impl->work(); });
    impl_->changed.notify_all();
}

void OperationQueue::addOperation(std::function<void()> block) {
    addOperation(std::make_shared<BlockOperation>(std::move(block)));
}

std::size_t OperationQueue::operationCount() const {
    std::lock_guard lock(impl_->m);
    return impl_->all.size();
}

int OperationQueue::maxConcurrentOperationCount() const {
    return impl_->maxConcurrent;
}

void OperationQueue::cancelAllOperations() {
    std::lock_guard lock(impl_->m);
    for (const auto& op : impl_->all) op->cancel();
}

void OperationQueue::waitUntilAllOperationsAreFinished() {
    std::unique_lock lock(impl_->m);
    impl_->changed.wait(lock, [&] { return impl_->all.empty() && impl_->notifying == 0; });
}

void OperationQueue::setOperationsObserver(std::function<void(std::size_t)> observer) {
    std::lock_guard lock(impl_->m);
    impl_->observer = std::move(observer);
}

}  // namespace plat
