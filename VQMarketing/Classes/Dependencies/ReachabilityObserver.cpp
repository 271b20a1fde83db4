/*
 * Keeps the last evaluated internet status. The constructor subscribes to change notifications,
 * starts the monitor and reads its status once. Each later notification from this observer's own
 * monitor re-reads the status. The destructor drops the subscription before stopping the monitor.
 */
#include "Classes/Dependencies/ReachabilityObserver.h"

#include "Classes/Utils/VQCallLog.h"

ReachabilityObserver::ReachabilityObserver() {
    VQCallLog::record("ReachabilityObserver.init");
    observation_ = plat::NotificationCenter::defaultCenter().observe(
        kVQNetworkReachabilityChangedNotification,
        [this](const plat::Notification& n) { reachabilityChanged(n); });
    internetReach_ = plat::Reachability::forInternetConnection();
    internetReach_->startNotifier();
    updateStatus();
}

ReachabilityObserver::~ReachabilityObserver() {
    observation_.reset();
    if (internetReach_) internetReach_->stopNotifier();
}

void ReachabilityObserver::reachabilityChanged(const plat::Notification& n) {
    const auto* monitor = std::any_cast<plat::Reachability*>(&n.object);
    if (!monitor || *monitor != internetReach_.get()) return;
    updateStatus();
}

void ReachabilityObserver::updateStatus() {
    status_ = internetReach_->currentStatus();
}
