#pragma once
// Whether the internet can be reached, and a notification when that changes.
//
// NetworkMonitor is the system's answer, shared by the process: DesktopNetworkMonitor follows
// GIO's network monitor (netlink on Linux: is there a route to the internet?) on a thread of
// its own; TestNetworkMonitor answers what a test forces. Until the shell installs the desktop
// monitor, a TestNetworkMonitor answering "reachable" is in place.
//
// Reachability is the app's monitor object: after startNotifier() it posts
// kReachabilityChangedNotification, with itself (Reachability*) as the object, on the main
// thread whenever its status changes.
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace plat {

inline constexpr const char* kReachabilityChangedNotification =
    "kVQNetworkReachabilityChangedNotification";

class NetworkMonitor {
  public:
    virtual ~NetworkMonitor() = default;
    static NetworkMonitor& shared();
    static void install(std::unique_ptr<NetworkMonitor> monitor);  // nullptr: forced reachable

    virtual bool isReachable() const = 0;

  protected:
    // Back ends call this (from any thread) when the answer may have changed; the started
    // Reachability objects re-evaluate on the main thread.
    static void notifyChanged();
};

class TestNetworkMonitor : public NetworkMonitor {
  public:
    explicit TestNetworkMonitor(bool reachable = true) : reachable_(reachable) {}
    bool isReachable() const override { return reachable_; }
    // Forces the answer; started monitors hear of it on the next turn of the main loop.
    void setReachable(bool reachable);

  private:
    std::atomic<bool> reachable_;
};

class DesktopNetworkMonitor : public NetworkMonitor {
  public:
    DesktopNetworkMonitor();
    ~DesktopNetworkMonitor() override;
    bool isReachable() const override { return reachable_; }

    // Emits GIO's change signal on the monitor's own thread, as the system would (tests).
    void emitNetworkChangedForTesting(bool available);

  private:
    struct Impl;
    std::atomic<bool> reachable_{true};
    std::unique_ptr<Impl> impl_;
};

class Reachability {
  public:
    enum class Status { NotReachable = 0, Reachable = 1 };

    // The monitor of the general internet route (main thread).
    static std::unique_ptr<Reachability> forInternetConnection();
    ~Reachability();
    Reachability(const Reachability&) = delete;
    Reachability& operator=(const Reachability&) = delete;

    Status currentStatus() const;
    bool startNotifier();
    void stopNotifier();

  private:
    Reachability() = default;
    friend class NetworkMonitor;
    void reevaluate();
    bool started_ = false;
    Status last_ = Status::NotReachable;
};

}  // namespace plat
