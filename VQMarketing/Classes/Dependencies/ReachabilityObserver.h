#pragma once
// Watches whether the internet can be reached, for the screens that need the network before
// they start (a share to an online service).
//
// The observer owns the platform's monitor of the general internet route, starts its change
// notifications ("kVQNetworkReachabilityChangedNotification", the monitor as the object) and
// evaluates it once at creation; a notification from its own monitor re-evaluates it, one from
// another monitor is ignored. Main thread only.
#include <memory>

#include "platform/NotificationCenter.h"
#include "platform/Reachability.h"

inline constexpr const char* kVQNetworkReachabilityChangedNotification =
    plat::kReachabilityChangedNotification;

class ReachabilityObserver {
  public:
    ReachabilityObserver();
    ~ReachabilityObserver();
    ReachabilityObserver(const ReachabilityObserver&) = delete;
    ReachabilityObserver& operator=(const ReachabilityObserver&) = delete;

    // True unless the monitor's last evaluated status is "not reachable".
    bool hasInternetReachability() const {
        return status_ != plat::Reachability::Status::NotReachable;
    }
    const plat::Reachability* internetReach() const { return internetReach_.get(); }

  private:
    void reachabilityChanged(const plat::Notification& n);
    void updateStatus();

    std::unique_ptr<plat::Reachability> internetReach_;
    plat::Reachability::Status status_ = plat::Reachability::Status::Reachable;
    plat::NotificationCenter::Observation observation_;
};
