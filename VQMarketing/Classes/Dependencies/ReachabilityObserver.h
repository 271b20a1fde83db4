#pragma once
// Watches whether the internet can be reached.
//
// The desktop stand-in has no reachability monitor yet: the route counts as reachable, and a
// "kVQNetworkReachabilityChangedNotification" carrying a bool object updates the status.
#include "platform/NotificationCenter.h"

inline constexpr const char* kVQNetworkReachabilityChangedNotification =
    "kVQNetworkReachabilityChangedNotification";

class ReachabilityObserver {
  public:
    ReachabilityObserver();  // observes the change notification and evaluates the route once
    bool hasInternetReachability() const { return reachable_; }

  private:
    void reachabilityChanged(const plat::Notification& n);
    bool reachable_ = true;
    plat::NotificationCenter::Observation observation_;
};
