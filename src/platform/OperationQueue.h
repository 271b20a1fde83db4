#pragma once
// Background work in parallel: an operation queue runs its operations on worker threads, at most
// maxConcurrentOperationCount at once (by default one per hardware thread). Operations leave the
// queue when they finish (or are found cancelled before they start); an observer of the queue's
// "operations" hears every such change with the number of operations still in the queue.
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>

namespace plat {

class Operation {
  public:
    virtual ~Operation() = default;
    // Does the whole work on the calling thread. The queue calls it on one of its workers; an
    // operation cancelled before that is not started.
    virtual void start() = 0;
    virtual void cancel() { cancelled_.store(true); }
    virtual bool isCancelled() const { return cancelled_.load(); }
    virtual bool isFinished() const = 0;

  private:
    std::atomic<bool> cancelled_{false};
};

// An operation made of a function.
class BlockOperation : public Operation {
  public:
    explicit BlockOperation(std::function<void()> block) : block_(std::move(block)) {}
    void start() override;
    bool isFinished() const override { return finished_.load(); }

  private:
    std::function<void()> block_;
    std::atomic<bool> finished_{false};
};

class OperationQueue {
  public:
    // One per hardware thread (at least 1).
    static int defaultMaxConcurrentOperationCount();

    explicit OperationQueue(int maxConcurrentOperationCount = defaultMaxConcurrentOperationCount());
    // Cancels what has not started and waits for what runs.
    ~OperationQueue();
    OperationQueue(const OperationQueue&) = delete;
    OperationQueue& operator=(const OperationQueue&) = delete;

    void addOperation(std::shared_ptr<Operation> operation);
    void addOperation(std::function<void()> block);
    // Operations not yet finished (waiting or running).
    std::size_t operationCount() const;
    int maxConcurrentOperationCount() const;
    // Marks every operation cancelled; those not yet started are skipped.
    void cancelAllOperations();
    // Blocks until the queue is empty. Not to be called from one of the queue's operations.
    void waitUntilAllOperationsAreFinished();

    // Observer of the key "operations": called on the worker thread that removed an operation,
    // with the number left. Set it before adding operations.
    void setOperationsObserver(std::function<void(std::size_t operationCount)> observer);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace plat
