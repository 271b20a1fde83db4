// Run loop: ordering on virtual time, delayed calls per target and selector, repeating timers,
// posting from other threads and the event-source hook.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/RunLoop.h"

using plat::RunLoop;
using plat::VirtualClock;

namespace {

// Every virtual-time expectation below is written as kStart plus an offset, so an event stamped
// with a relative delay instead of an absolute time would show up as a mismatch.
constexpr double kStart = 1000.0;

// Before each test, installs a fresh RunLoop driven by a VirtualClock as the main loop, and
// uninstalls it afterwards, so plat::now() reads virtual time and no scheduled work carries over
// between tests.
class VirtualLoop : public ::testing::Test {
  protected:
    void SetUp() override {
        auto clock = std::make_unique<VirtualClock>(kStart);
        // A raw pointer is kept because ownership of the clock moves into the RunLoop; it stays
        // usable until TearDown uninstalls the loop.
        vclock = clock.get();
        RunLoop::install(std::make_unique<RunLoop>(std::move(clock)));
    }
    void TearDown() override { RunLoop::uninstall(); }

    RunLoop& loop() { return RunLoop::main(); }
    // Records a label together with the clock at the moment it runs.
    RunLoop::Task mark(std::string label) {
        // The label is captured by value because the task runs later, after mark has returned; the
        // time is read when the task runs, not when it is scheduled.
        return [this, label] { log.push_back({label, plat::now()}); };
    }
    // Drops the times so that a test can compare only the firing order.
    std::vector<std::string> labels() const {
        std::vector<std::string> out;
        for (auto& [l, t] : log) out.push_back(l);
        return out;
    }

    VirtualClock* vclock = nullptr;
    std::vector<std::pair<std::string, double>> log;
};

// Three ties are checked: at 0.2 the timer was scheduled before c, so it fires first, and at 0.5 a
// fires before b although they have different targets.
TEST_F(VirtualLoop, FiresInTimeOrderWithTiesInSchedulingOrder) {
    int targetA = 0, targetB = 0;
    loop().performAfterDelay(&targetA, "a", 0.5, mark("a@0.5"));
    loop().scheduleTimer(0.2, false, mark("timer@0.2"));
    loop().performAfterDelay(&targetB, "b", 0.5, mark("b@0.5"));
    loop().performAfterDelay(&targetA, "c", 0.2, mark("c@0.2"));
    loop().performAfterDelay(&targetA, "d", 0.0, mark("d@0"));
    // A zero delay is due at the current time, so the earliest event time is kStart itself.
    EXPECT_DOUBLE_EQ(loop().nextEventTime(), kStart);

    loop().advance(1.0);

    EXPECT_EQ(labels(), (std::vector<std::string>{"d@0", "timer@0.2", "c@0.2", "a@0.5", "b@0.5"}));
    std::vector<double> expected{0.0, 0.2, 0.2, 0.5, 0.5};
    for (size_t i = 0; i < log.size(); ++i) EXPECT_DOUBLE_EQ(log[i].second, kStart + expected[i]);
    // advance moves the clock to the full end of the step even though the last event was at 0.5.
    EXPECT_DOUBLE_EQ(plat::now(), kStart + 1.0);
    // With nothing left pending, the next event time is infinity.
    EXPECT_EQ(loop().nextEventTime(), std::numeric_limits<double>::infinity());
}

// "now" has a zero delay from 0.3, so it ties with "second" but was scheduled later and runs after
// it; "outside" is due at 5.3, beyond the one-second advance, and stays pending.
TEST_F(VirtualLoop, EventsScheduledDuringAnAdvanceFireInTheSameAdvance) {
    int self = 0;
    loop().performAfterDelay(&self, "first", 0.3, [&] {
        log.push_back({"first", plat::now()});
        loop().performAfterDelay(&self, "later", 0.2, mark("later"));
        loop().performAfterDelay(&self, "now", 0.0, mark("now"));
        loop().post(mark("posted"));
        loop().performAfterDelay(&self, "outside", 5.0, mark("outside"));
    });
    loop().performAfterDelay(&self, "second", 0.3, mark("second"));

    loop().advance(1.0);

    // Work posted by an event runs at that event's time, before the next event.
    EXPECT_EQ(labels(), (std::vector<std::string>{"first", "posted", "second", "now", "later"}));
    EXPECT_DOUBLE_EQ(log[1].second, kStart + 0.3);
    EXPECT_DOUBLE_EQ(log[3].second, kStart + 0.3);
    EXPECT_DOUBLE_EQ(log[4].second, kStart + 0.5);
    EXPECT_TRUE(loop().hasPendingPerform(&self, "outside"));
    EXPECT_DOUBLE_EQ(loop().nextEventTime(), kStart + 0.3 + 5.0);
}

TEST_F(VirtualLoop, CancelsPerTargetAndPerSelector) {
    int screen = 0, other = 0;
    loop().performAfterDelay(&screen, "appLoop", 2.0, mark("screen.appLoop"));
    loop().performAfterDelay(&screen, "poll", 0.1, mark("screen.poll"));
    loop().performAfterDelay(&screen, "poll", 0.2, mark("screen.poll2"));
    loop().performAfterDelay(&other, "poll", 0.1, mark("other.poll"));
    loop().performAfterDelay(&other, "appLoop", 0.3, mark("other.appLoop"));
    auto timer = loop().scheduleTimer(0.1, true, mark("timer"));

    // Both pending screen polls, at 0.1 and 0.2, are removed, but not the poll of the other
    // target.
    loop().cancelPreviousPerformRequests(&screen, "poll");
    EXPECT_FALSE(loop().hasPendingPerform(&screen, "poll"));
    EXPECT_TRUE(loop().hasPendingPerform(&screen, "appLoop"));
    EXPECT_TRUE(loop().hasPendingPerform(&other, "poll"));

    // With no selector given, every delayed call of that target is removed.
    loop().cancelPreviousPerformRequests(&other);
    EXPECT_FALSE(loop().hasPendingPerform(&other, "poll"));
    EXPECT_FALSE(loop().hasPendingPerform(&other, "appLoop"));
    EXPECT_TRUE(loop().isTimerValid(timer));  // timers are not delayed calls
    // Once the timer is invalidated, only screen.appLoop at 2.0 is left to fire within the three
    // seconds.
    loop().invalidateTimer(timer);

    loop().advance(3.0);
    EXPECT_EQ(labels(), (std::vector<std::string>{"screen.appLoop"}));
}

TEST_F(VirtualLoop, CancellingFromInsideACallback) {
    int screen = 0;
    // A pause at 0.25 cancels every pending call of the screen, including ones due at that time.
    loop().performAfterDelay(&screen, "pause", 0.25, [&] {
        log.push_back({"pause", plat::now()});
        loop().cancelPreviousPerformRequests(&screen);
    });
    // "tied" is due at the same 0.25 as "pause" but was scheduled after it, so the cancel reaches
    // it before it runs.
    loop().performAfterDelay(&screen, "tied", 0.25, mark("tied"));
    loop().performAfterDelay(&screen, "poll", 0.5, mark("poll"));

    // A repeating timer that invalidates itself on its third tick.
    int ticks = 0;
    // The callback captures self by reference and reads it only when it ticks, which is after
    // scheduleTimer has returned and self has been assigned.
    RunLoop::TimerId self = 0;
    self = loop().scheduleTimer(0.1, true, [&] {
        if (++ticks == 3) loop().invalidateTimer(self);
    });
    // A timer that kills another one due at the same moment.
    RunLoop::TimerId victim = 0;
    // The killer is scheduled before the victim for the same 0.7 moment, so it fires first and
    // invalidates the victim before it can run.
    loop().scheduleTimer(0.7, false, [&] {
        log.push_back({"killer", plat::now()});
        loop().invalidateTimer(victim);
    });
    victim = loop().scheduleTimer(0.7, false, mark("victim"));

    loop().advance(2.0);
    EXPECT_EQ(labels(), (std::vector<std::string>{"pause", "killer"}));
    // Ticks at 0.1, 0.2 and 0.3 only.
    EXPECT_EQ(ticks, 3);
    EXPECT_FALSE(loop().isTimerValid(self));
    EXPECT_FALSE(loop().isTimerValid(victim));
}

TEST_F(VirtualLoop, RepeatingTimerFiresExactlyEveryTenthOfASecond) {
    struct Case {
        double clockStart;
        double step;  // advance in steps of this size
    };
    // The cases are one 10-second step covering all ticks at once, small steps, a zero start, and
    // a large start where rounding errors from adding up intervals would be easy to see.
    for (Case c : {Case{kStart, 10.0}, Case{kStart, 0.05}, Case{0.0, 10.0}, Case{0.0, 0.03},
                   Case{800000000.0, 0.1}}) {
        SCOPED_TRACE(testing::Message() << "start " << c.clockStart << " step " << c.step);
        // The timer is scheduled after the clock is set, so its first tick is due at clockStart +
        // 0.1.
        vclock->set(c.clockStart);
        std::vector<double> times;
        auto id = loop().scheduleTimer(0.1, true, [&] { times.push_back(plat::now()); });
        double end = c.clockStart + 10.0;
        while (plat::now() < end - 1e-9) loop().advance(std::min(c.step, end - plat::now()));
        // Invalidated so that the next case starts with no timer from this one.
        loop().invalidateTimer(id);
        ASSERT_EQ(times.size(), 100u);
        for (size_t k = 0; k < times.size(); ++k)
            EXPECT_DOUBLE_EQ(times[k], c.clockStart + 0.1 * static_cast<double>(k + 1));
    }
}

TEST_F(VirtualLoop, LateRepeatingTimerKeepsItsPhase) {
    std::vector<double> times;
    loop().scheduleTimer(0.1, true, [&] { times.push_back(plat::now()); });
    // The clock jumps without any advance, so no tick has run.
    vclock->set(kStart + 0.35);  // the loop was busy: ticks at 0.1, 0.2, 0.3 were missed
    loop().runOnce();
    ASSERT_EQ(times.size(), 1u);  // missed ticks are not replayed
    // The next tick keeps the 0.1 grid from the scheduling time: it is due at 0.4, not at 0.35 +
    // 0.1.
    EXPECT_DOUBLE_EQ(loop().nextEventTime(), kStart + 0.4);
    loop().advance(0.1);
    EXPECT_EQ(times.size(), 2u);
    EXPECT_DOUBLE_EQ(times[1], kStart + 0.4);
}

TEST_F(VirtualLoop, RunJumpsFromEventToEventUntilStopped) {
    int self = 0;
    int polls = 0;
    // A std::function is used so the lambda can reschedule itself through its own reference.
    std::function<void()> poll = [&] {
        ++polls;
        if (polls == 5) {
            loop().stop(7);
            return;
        }
        loop().performAfterDelay(&self, "poll", 0.1, poll);
    };
    loop().performAfterDelay(&self, "poll", 0.1, poll);
    loop().performAfterDelay(&self, "never", 60.0, mark("never"));
    // run jumps the virtual clock from event to event instead of waiting; the fifth poll at 0.5
    // stops it, and "never" at 60 seconds is left unfired.
    EXPECT_EQ(loop().run(), 7);
    EXPECT_EQ(polls, 5);
    EXPECT_NEAR(plat::now(), kStart + 0.5, 1e-9);
    EXPECT_TRUE(log.empty());
    // The stopped state does not outlast the return of run.
    EXPECT_FALSE(loop().isStopped());
}

TEST_F(VirtualLoop, RunWithNothingScheduledWaitsForPostsFromOtherThreads) {
    std::vector<int> order;
    std::thread worker([&] {
        // i is captured by value; order is shared by reference but is changed only by tasks
        // running on the loop's thread.
        for (int i = 0; i < 50; ++i) loop().post([&order, i] { order.push_back(i); });
        loop().post([&] { loop().stop(3); });
    });
    EXPECT_EQ(loop().run(), 3);
    worker.join();
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
    // With no events scheduled, run has to wait for posts, and the tasks run in the order they
    // were posted.
    EXPECT_DOUBLE_EQ(plat::now(), kStart);  // posted work does not move virtual time
}

TEST_F(VirtualLoop, StopBeforeRunMakesRunReturnAtOnce) {
    loop().stop(4);
    EXPECT_TRUE(loop().isStopped());
    EXPECT_EQ(loop().run(), 4);
}

TEST(RunLoopRealClock, PostFromAnotherThreadWakesTheLoopAndRunsInOrder) {
    RunLoop::install(std::make_unique<RunLoop>(std::make_unique<plat::SystemClock>()));
    RunLoop& loop = RunLoop::main();
    ASSERT_FALSE(loop.isVirtual());
    // Safety net: if posting did not wake the loop it would sleep until this timer.
    loop.scheduleTimer(60.0, false, [&] { loop.stop(99); });

    std::vector<int> order;
    std::atomic<bool> looping{false};
    // The first posted task marks that the loop is running, so the worker does not post before run
    // has started.
    loop.post([&] { looping = true; });
    std::thread worker([&] {
        while (!looping) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let the loop fall asleep
        for (int i = 0; i < 100; ++i) loop.post([&order, i] { order.push_back(i); });
        loop.post([&] { loop.stop(1); });
    });
    EXPECT_EQ(loop.run(), 1);
    worker.join();
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
    // The test thread, which ran the loop, counts as the main thread.
    EXPECT_TRUE(RunLoop::isMainThread());
    RunLoop::uninstall();
}

TEST(RunLoopRealClock, EventSourceIsPumpedAndWokenByPosts) {
    struct FakeSource : RunLoop::EventSource {
        std::mutex m;
        std::condition_variable cv;
        bool woken = false;
        int pumps = 0;
        std::vector<double> waits;
        // Blocks for up to maxWait, or until wake is called, and records each requested wait.
        void pumpEvents(double maxWait) override {
            std::unique_lock lock(m);
            ++pumps;
            waits.push_back(maxWait);
            // The predicate makes a wake that arrives before the wait starts return at once
            // instead of being lost; woken is then cleared for the next pump.
            cv.wait_for(lock, std::chrono::duration<double>(maxWait), [&] { return woken; });
            woken = false;
        }
        void wake() override {
            std::lock_guard lock(m);
            woken = true;
            cv.notify_all();
        }
    } source;

    // This loop is local and never installed as the main loop.
    RunLoop loop(std::make_unique<plat::SystemClock>());
    loop.setEventSource(&source);
    loop.scheduleTimer(30.0, false, [&] { loop.stop(99); });
    std::atomic<bool> started{false};
    loop.post([&] { started = true; });
    std::thread worker([&] {
        while (!started) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        loop.post([&] { loop.stop(2); });
    });
    EXPECT_EQ(loop.run(), 2);
    worker.join();
    EXPECT_GE(source.pumps, 1);
    // The loop never asked the source to wait past the pending 30-second timer.
    for (double w : source.waits) EXPECT_LE(w, 30.0);
    loop.setEventSource(nullptr);
}

TEST(Clock, NowFollowsTheMainLoopsClock) {
    RunLoop::install(std::make_unique<RunLoop>(std::make_unique<VirtualClock>(123.0)));
    EXPECT_DOUBLE_EQ(plat::now(), 123.0);
    RunLoop::main().advance(2.5);
    EXPECT_DOUBLE_EQ(plat::now(), 125.5);
    RunLoop::uninstall();

    // Without a main loop: the system clock, as seconds since 2001-01-01.
    ASSERT_FALSE(RunLoop::hasMain());
    double unix = static_cast<double>(std::time(nullptr));
    // Adding the offset turns seconds since the reference date into Unix seconds, which are
    // compared with time(nullptr) within five seconds.
    EXPECT_NEAR(plat::now() + plat::kReferenceDateUnixOffset, unix, 5.0);
    plat::SystemClock clock;
    // Two readings in a row never go backwards.
    double a = clock.now(), b = clock.now();
    EXPECT_LE(a, b);
}

}  // namespace
