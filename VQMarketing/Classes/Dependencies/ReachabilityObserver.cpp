#include "Classes/Dependencies/ReachabilityObserver.h"

#include "Classes/Utils/VQCallLog.h"

ReachabilityObserver::ReachabilityObserver() {
    VQCallLog::record("ReachabilityObserver.init");
    observation_ = plat::NotificationCenter::defaultCenter().observe(
        kVQNetworkReachabilityChangedNotification,
        [this](const plat::Notification& n) { reachabilityChanged(n); });
}

void ReachabilityObserver::reachabilityChanged(const plat::Notification& n) {
    if (const bool* b = std::any_cast<bool>(&n.object)) reachable_ = *b;
}
