#include "platform/RunLoop.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <tuple>

namespace plat {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Repeating timers never fire more often than this.
constexpr double kMinimumInterval = 1e-4;
// Due times this close to the end of an advance count as falling inside it (rounding of sums
// such as 0.1 + 0.2 on small clock values).
constexpr double kAdvanceTolerance = 1e-9;
// Longest single wait handed to an event source or condition variable.
constexpr double kLongestWait = 60.0;

std::mutex g_mainMutex;
std::unique_ptr<RunLoop> g_mainOwner;
std::atomic<RunLoop*> g_main{nullptr};
// Static initialisation runs on the process's first thread, which is the main thread until a
// loop is installed from another one.
std::atomic<std::thread::id> g_mainThread{std::this_thread::get_id()};

}  // namespace

struct RunLoop::Impl {
    struct Event {
        TimerId id = 0;
        double due = 0;
        std::uint64_t seq = 0;
        bool repeats = false;
        double interval = 0;
        double base = 0;         // phase origin of a repeating timer
        std::uint64_t tick = 0;  // due == base + tick * interval
        bool isPerform = false;
        const void* target = nullptr;
        std::string selector;
        std::shared_ptr<Task> fn;
    };
    using Key = std::tuple<double, std::uint64_t, TimerId>;  // due, scheduling order, id

    struct Fired {
        TimerId id;
        double due;
        bool repeats;
        std::shared_ptr<Task> fn;
    };

    mutable std::mutex m;
    std::condition_variable cv;
    std::map<TimerId, Event> events;  // everything scheduled, including a repeating timer running
    std::set<Key> queue;              // what is waiting to fire
    std::deque<Task> posted;
    TimerId nextId = 1;
    std::uint64_t nextSeq = 1;
    bool stopRequested = false;
    int stopCode = 0;
    bool wakeRequested = false;
    EventSource* source = nullptr;

    // --- with m held ---
    TimerId add(Event e) {
        e.id = nextId++;
        e.seq = nextSeq++;
        queue.emplace(e.due, e.seq, e.id);
        TimerId id = e.id;
        events.emplace(id, std::move(e));
        return id;
    }

    void remove(std::map<TimerId, Event>::iterator it) {
        queue.erase(Key{it->second.due, it->second.seq, it->first});
        events.erase(it);
    }

    double nextDue() const { return queue.empty() ? kInfinity : std::get<0>(*queue.begin()); }

    // Takes the earliest event due at or before `limit` and scheduled before `seqLimit`.
    std::optional<Fired> popDue(double limit, std::uint64_t seqLimit) {
        for (auto q = queue.begin(); q != queue.end(); ++q) {
            auto [due, seq, id] = *q;
            if (due > limit) return std::nullopt;
            if (seq >= seqLimit) continue;
            queue.erase(q);
            auto it = events.find(id);
            Fired f{id, due, it->second.repeats, it->second.fn};
            if (!it->second.repeats) events.erase(it);
            return f;
        }
        return std::nullopt;
    }

    // A repeating timer that has just fired goes back into the queue unless it was invalidated.
    void reschedule(TimerId id, double now) {
        auto it = events.find(id);
        if (it == events.end()) return;
        Event& e = it->second;
        if (queue.count(Key{e.due, e.seq, id})) return;
        std::uint64_t k = e.tick + 1;
        double behind = std::floor((now - e.base) / e.interval) + 1;
        if (behind > static_cast<double>(k)) k = static_cast<std::uint64_t>(behind);
        e.tick = k;
        e.due = e.base + static_cast<double>(k) * e.interval;
        e.seq = nextSeq++;
        queue.emplace(e.due, e.seq, id);
    }
};

RunLoop::RunLoop(std::unique_ptr<Clock> clock)
    : clock_(clock ? std::move(clock) : std::make_unique<SystemClock>()),
      impl_(std::make_unique<Impl>()) {}

RunLoop::~RunLoop() {
    RunLoop* self = this;
    g_main.compare_exchange_strong(self, nullptr);
}

RunLoop& RunLoop::main() {
    if (RunLoop* p = g_main.load()) return *p;
    std::lock_guard lock(g_mainMutex);
    if (!g_mainOwner) {
        g_mainOwner = std::make_unique<RunLoop>(std::make_unique<SystemClock>());
        g_main.store(g_mainOwner.get());
    }
    return *g_mainOwner;
}

bool RunLoop::hasMain() {
    return g_main.load() != nullptr;
}

void RunLoop::install(std::unique_ptr<RunLoop> loop) {
    std::unique_ptr<RunLoop> old;
    {
        std::lock_guard lock(g_mainMutex);
        old = std::move(g_mainOwner);
        g_mainOwner = std::move(loop);
        g_main.store(g_mainOwner.get());
        g_mainThread.store(std::this_thread::get_id());
    }
}

std::unique_ptr<RunLoop> RunLoop::uninstall() {
    std::lock_guard lock(g_mainMutex);
    g_main.store(nullptr);
    return std::move(g_mainOwner);
}

bool RunLoop::isMainThread() {
    return std::this_thread::get_id() == g_mainThread.load();
}

RunLoop::TimerId RunLoop::scheduleTimer(double interval, bool repeats, Task fn) {
    Impl::Event e;
    double start = now();
    if (repeats) interval = std::max(interval, kMinimumInterval);
    e.due = start + std::max(interval, 0.0);
    e.repeats = repeats;
    e.interval = interval;
    e.base = start;
    e.tick = 1;
    e.fn = std::make_shared<Task>(std::move(fn));
    TimerId id;
    {
        std::lock_guard lock(impl_->m);
        id = impl_->add(std::move(e));
    }
    if (!isMainThread()) {
        std::lock_guard lock(impl_->m);
        impl_->wakeRequested = true;
        impl_->cv.notify_all();
        if (impl_->source) impl_->source->wake();
    }
    return id;
}

void RunLoop::invalidateTimer(TimerId id) {
    std::shared_ptr<Task> dropped;  // released outside the lock
    std::lock_guard lock(impl_->m);
    auto it = impl_->events.find(id);
    if (it == impl_->events.end() || it->second.isPerform) return;
    dropped = it->second.fn;
    impl_->remove(it);
}

bool RunLoop::isTimerValid(TimerId id) const {
    std::lock_guard lock(impl_->m);
    auto it = impl_->events.find(id);
    return it != impl_->events.end() && !it->second.isPerform;
}

void RunLoop::performAfterDelay(const void* target, std::string_view selector, double delay,
                                Task fn) {
    Impl::Event e;
    e.due = now() + std::max(delay, 0.0);
    e.isPerform = true;
    e.target = target;
    e.selector = std::string(selector);
    e.fn = std::make_shared<Task>(std::move(fn));
    {
        std::lock_guard lock(impl_->m);
        impl_->add(std::move(e));
    }
    if (!isMainThread()) {
        std::lock_guard lock(impl_->m);
        impl_->wakeRequested = true;
        impl_->cv.notify_all();
        if (impl_->source) impl_->source->wake();
    }
}

void RunLoop::cancelPreviousPerformRequests(const void* target) {
    std::vector<std::shared_ptr<Task>> dropped;
    std::lock_guard lock(impl_->m);
    for (auto it = impl_->events.begin(); it != impl_->events.end();) {
        auto next = std::next(it);
        if (it->second.isPerform && it->second.target == target) {
            dropped.push_back(it->second.fn);
            impl_->remove(it);
        }
        it = next;
    }
}

void RunLoop::cancelPreviousPerformRequests(const void* target, std::string_view selector) {
    std::vector<std::shared_ptr<Task>> dropped;
    std::lock_guard lock(impl_->m);
    for (auto it = impl_->events.begin(); it != impl_->events.end();) {
        auto next = std::next(it);
        if (it->second.isPerform && it->second.target == target &&
            it->second.selector == selector) {
            dropped.push_back(it->second.fn);
            impl_->remove(it);
        }
        it = next;
    }
}

bool RunLoop::hasPendingPerform(const void* target, std::string_view selector) const {
    std::lock_guard lock(impl_->m);
    for (const auto& [id, e] : impl_->events)
        if (e.isPerform && e.target == target && e.selector == selector) return true;
    return false;
}

void RunLoop::post(Task fn) {
    EventSource* source = nullptr;
    {
        std::lock_guard lock(impl_->m);
        impl_->posted.push_back(std::move(fn));
        source = impl_->source;
        impl_->cv.notify_all();
        if (source) source->wake();
    }
}

namespace {

// Runs the work posted before the call, one task at a time, so that nested turns of the loop
// keep the order.
void runPostedWork(std::mutex& m, std::deque<RunLoop::Task>& posted) {
    std::size_t count;
    {
        std::lock_guard lock(m);
        count = posted.size();
    }
    for (; count > 0; --count) {
        RunLoop::Task task;
        {
            std::lock_guard lock(m);
            if (posted.empty()) return;
            task = std::move(posted.front());
            posted.pop_front();
        }
        if (task) task();
    }
}

}  // namespace

void RunLoop::runOnce(double maxWait) {
    Impl& d = *impl_;
    runPostedWork(d.m, d.posted);

    // Timers and delayed calls due now; anything scheduled meanwhile waits for the next turn.
    std::uint64_t seqLimit;
    {
        std::lock_guard lock(d.m);
        seqLimit = d.nextSeq;
    }
    const double limit = now();
    for (;;) {
        std::optional<Impl::Fired> f;
        {
            std::lock_guard lock(d.m);
            f = d.popDue(limit, seqLimit);
        }
        if (!f) break;
        if (*f->fn) (*f->fn)();
        if (f->repeats) {
            std::lock_guard lock(d.m);
            d.reschedule(f->id, now());
        }
    }

    // Input, waiting at most maxWait (on a real clock also at most until the next timer).
    double wait;
    EventSource* source;
    {
        std::lock_guard lock(d.m);
        source = d.source;
        if (!d.posted.empty() || d.stopRequested || maxWait <= 0) {
            wait = 0;
        } else if (isVirtual()) {
            wait = 0;  // virtual time never waits; run() waits for posts when idle
        } else {
            wait = std::clamp(std::min(maxWait, d.nextDue() - now()), 0.0, maxWait);
        }
        wait = std::min(wait, kLongestWait);
    }
    if (source) {
        source->pumpEvents(wait);
        std::lock_guard lock(d.m);
        d.wakeRequested = false;
    } else if (wait > 0) {
        std::unique_lock lock(d.m);
        d.cv.wait_for(lock, std::chrono::duration<double>(wait),
                      [&] { return !d.posted.empty() || d.stopRequested || d.wakeRequested; });
        d.wakeRequested = false;
    }
}

int RunLoop::run() {
    Impl& d = *impl_;
    auto stopped = [&] {
        std::lock_guard lock(d.m);
        return d.stopRequested;
    };
    while (!stopped()) {
        if (!isVirtual()) {
            runOnce(kInfinity);
            continue;
        }
        // Virtual time: jump from one event to the next; with nothing scheduled, wait for work
        // posted by other threads (or input).
        runPostedWork(d.m, d.posted);
        if (stopped()) break;
        double next = nextEventTime();
        EventSource* source;
        {
            std::lock_guard lock(d.m);
            source = d.source;
        }
        if (std::isfinite(next)) {
            if (source) source->pumpEvents(0);
            if (stopped()) break;
            advanceTo(std::max(next, now()));
        } else if (source) {
            source->pumpEvents(kLongestWait);
        } else {
            std::unique_lock lock(d.m);
            d.cv.wait(lock, [&] {
                return !d.posted.empty() || d.stopRequested || d.wakeRequested || !d.queue.empty();
            });
            d.wakeRequested = false;
        }
    }
    std::lock_guard lock(d.m);
    d.stopRequested = false;
    return d.stopCode;
}

void RunLoop::stop(int code) {
    std::lock_guard lock(impl_->m);
    impl_->stopRequested = true;
    impl_->stopCode = code;
    impl_->cv.notify_all();
    if (impl_->source) impl_->source->wake();
}

bool RunLoop::isStopped() const {
    std::lock_guard lock(impl_->m);
    return impl_->stopRequested;
}

void RunLoop::advance(double seconds) {
    advanceTo(now() + std::max(seconds, 0.0));
}

void RunLoop::advanceTo(double target) {
    Impl& d = *impl_;
    auto* vclock = dynamic_cast<VirtualClock*>(clock_.get());
    if (!vclock) {
        // A real clock cannot be moved; just do what is due.
        runOnce(0);
        return;
    }
    for (;;) {
        runPostedWork(d.m, d.posted);
        std::optional<Impl::Fired> f;
        {
            std::lock_guard lock(d.m);
            f = d.popDue(target + kAdvanceTolerance, std::numeric_limits<std::uint64_t>::max());
        }
        if (!f) break;
        // A due time within the tolerance past the target is still used as it is, so that
        // repeating timers stay on their exact multiples.
        if (f->due > vclock->now()) vclock->set(f->due);
        if (*f->fn) (*f->fn)();
        if (f->repeats) {
            std::lock_guard lock(d.m);
            d.reschedule(f->id, vclock->now());
        }
    }
    runPostedWork(d.m, d.posted);
    if (vclock->now() < target) vclock->set(target);
}

double RunLoop::nextEventTime() const {
    std::lock_guard lock(impl_->m);
    return impl_->nextDue();
}

std::size_t RunLoop::pendingEventCount() const {
    std::lock_guard lock(impl_->m);
    return impl_->queue.size();
}

void RunLoop::setEventSource(EventSource* source) {
    std::lock_guard lock(impl_->m);
    impl_->source = source;
}

}  // namespace plat
