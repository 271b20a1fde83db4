/*
 * Gives the app its time as seconds since the reference date. SystemClock reads wall time once
 * when it is built and then adds monotonic elapsed time, so it never steps back. now() asks the
 * main run loop when one exists.
 */
#include "platform/Clock.h"

#include <chrono>

#include "platform/RunLoop.h"

namespace plat {

namespace {

double monotonicSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double wallSecondsSinceReference() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count() -
           kReferenceDateUnixOffset;
}

}  // namespace

SystemClock::SystemClock()
    : startReference_(wallSecondsSinceReference()), startMonotonic_(monotonicSeconds()) {}

double SystemClock::now() const {
    return startReference_ + (monotonicSeconds() - startMonotonic_);
}

double now() {
    if (RunLoop::hasMain()) return RunLoop::main().now();
    // Built on first use, and only when no main run loop exists at that point.
    static const SystemClock processClock;
    return processClock.now();
}

}  // namespace plat
