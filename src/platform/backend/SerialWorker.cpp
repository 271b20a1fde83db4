/*
 * Runs queued jobs one at a time, in the order given, on one thread; run, waitUntilIdle and loop
 * all share m_ and cv_, and destruction lets the queue drain before joining.
 */
#include "platform/backend/SerialWorker.h"

namespace plat::backend {

// thread_ is declared last, so the mutex, queue and flags already exist when loop starts.
SerialWorker::SerialWorker() : thread_([this] { loop(); }) {}

SerialWorker::~SerialWorker() {
    {
        std::lock_guard<std::mutex> lock(m_);
        stopping_ = true;
    }
    cv_.notify_all();
    thread_.join();
}

void SerialWorker::run(std::function<void()> job) {
    {
        std::lock_guard<std::mutex> lock(m_);
        jobs_.push_back(std::move(job));
    }
    cv_.notify_all();
}

void SerialWorker::waitUntilIdle() {
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait(lock, [this] { return jobs_.empty() && !busy_; });
}

void SerialWorker::loop() {
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
        cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) return;  // stopping, and everything is done
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
        busy_ = true;
        // The lock is released while the job runs, so run and waitUntilIdle never wait on it.
        lock.unlock();
        job();
        lock.lock();
        busy_ = false;
        cv_.notify_all();
    }
}

}  // namespace plat::backend
