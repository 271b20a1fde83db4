#pragma once
// Time as the rest of the app sees it: seconds since the reference date 2001-01-01 00:00:00 UTC.
// Nothing outside this layer reads the system clock; everything asks plat::now().
#include <atomic>
#include <memory>

namespace plat {

// Seconds between 1970-01-01 and the reference date.
constexpr double kReferenceDateUnixOffset = 978307200.0;

class Clock {
public:
    virtual ~Clock() = default;
    virtual double now() const = 0;
    virtual bool isVirtual() const { return false; }
};

// Wall time at start-up, then advanced by a monotonic clock, so it never jumps backwards.
class SystemClock : public Clock {
public:
    SystemClock();
    double now() const override;

private:
    double startReference_;
    double startMonotonic_;
};

// Time that moves only when told to: tests and the headless demo run on it.
class VirtualClock : public Clock {
public:
    explicit VirtualClock(double start = 800000000.0) : t_(start) {}
    double now() const override { return t_.load(); }
    bool isVirtual() const override { return true; }
    void set(double t) { t_.store(t); }
    void advance(double seconds) { t_.store(t_.load() + seconds); }

private:
    std::atomic<double> t_;
};

// The main run loop's clock (see RunLoop::main()).
double now();

}  // namespace plat
