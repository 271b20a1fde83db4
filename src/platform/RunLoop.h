#pragma once
// The main thread's event loop: repeating timers, delayed self-calls that can be cancelled per
// target, work posted from other threads, and (through an EventSource) window-system input.
//
// On a SystemClock the loop sleeps until the next timer is due or an event arrives.
// On a VirtualClock nothing waits: advance(seconds) moves time forward and fires everything that
// falls due, in time order, setting the clock to each event's due time before running it; run()
// jumps from one event to the next until stop() is called.
//
// Ordering: events due at the same time fire in the order they were scheduled (a repeating timer
// counts as scheduled again after each firing); work posted by an event runs before the next
// event. Timers and delayed calls may be cancelled from inside any callback, including their own.
// Scheduling, cancelling and posting are safe from any thread; callbacks run on the thread that
// turns the loop.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Clock.h"

namespace plat {

class RunLoop {
  public:
    using TimerId = std::uint64_t;
    using Task = std::function<void()>;

    // A window system (or any other input) plugged into the loop.
    class EventSource {
      public:
        virtual ~EventSource() = default;
        // Deliver pending input; wait at most maxWait seconds for some to arrive (0: do not wait).
        virtual void pumpEvents(double maxWait) = 0;
        // Called from any thread to end a wait in pumpEvents early.
        virtual void wake() = 0;
    };

    explicit RunLoop(std::unique_ptr<Clock> clock);
    ~RunLoop();
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    // The process's main loop. install() makes the calling thread the main thread.
    static RunLoop& main();
    static bool hasMain();
    static void install(std::unique_ptr<RunLoop> loop);
    static std::unique_ptr<RunLoop> uninstall();
    static bool isMainThread();

    Clock& clock() { return *clock_; }
    double now() const { return clock_->now(); }
    bool isVirtual() const { return clock_->isVirtual(); }

    // Timers. A repeating timer that fires late keeps its phase: the next firing is the next
    // multiple of the interval after now (missed firings are not replayed).
    TimerId scheduleTimer(double interval, bool repeats, Task fn);
    void invalidateTimer(TimerId id);
    bool isTimerValid(TimerId id) const;

    // Delayed self-calls ("perform selector after delay"): identified by target and selector.
    void performAfterDelay(const void* target, std::string_view selector, double delay, Task fn);
    void cancelPreviousPerformRequests(const void* target);
    void cancelPreviousPerformRequests(const void* target, std::string_view selector);
    bool hasPendingPerform(const void* target, std::string_view selector) const;

    // Safe from any thread; runs on the main thread at the next turn of the loop, in order.
    void post(Task fn);

    // Runs until stop(); returns stop()'s code. A stop requested while the loop is not running
    // makes the next run() return at once; run() consumes the request.
    int run();
    void stop(int code = 0);
    bool isStopped() const;

    // One turn: posted work, due timers, input (waiting at most maxWait on a real clock).
    void runOnce(double maxWait = 0);

    // Virtual clock only: fire everything due up to now + seconds, in order, then set the clock
    // to exactly now + seconds.
    void advance(double seconds);
    void advanceTo(double time);
    // Due time of the earliest timer or delayed call; infinity if none.
    double nextEventTime() const;
    // Timers and delayed calls waiting to fire.
    std::size_t pendingEventCount() const;

    void setEventSource(EventSource* source);  // not owned

  private:
    struct Impl;
    std::unique_ptr<Clock> clock_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace plat
