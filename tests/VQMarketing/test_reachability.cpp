// The reachability observer: it follows its own monitor's notifications, ignores other
// monitors', and answers "reachable" for every status but "not reachable".
#include "Classes/Dependencies/ReachabilityObserver.h"
#include "PromoTestSupport.h"
#include "platform/Reachability.h"

using namespace promo_test;

namespace {

class ReachabilityObserverTest : public PromoFixture {
  protected:
    void SetUp() override {
        PromoFixture::SetUp();
        auto m = std::make_unique<plat::TestNetworkMonitor>(true);
        monitor = m.get();
        plat::NetworkMonitor::install(std::move(m));
        loop().runOnce(0);
    }
    void TearDown() override {
        plat::NetworkMonitor::install(nullptr);
        PromoFixture::TearDown();
    }
    void turn() {
        for (int i = 0; i < 3; ++i) loop().runOnce(0);
    }
    plat::TestNetworkMonitor* monitor = nullptr;
};

TEST_F(ReachabilityObserverTest, FollowsItsMonitorThroughChanges) {
    ReachabilityObserver observer;
    ASSERT_NE(observer.internetReach(), nullptr);
    EXPECT_TRUE(observer.hasInternetReachability());

    monitor->setReachable(false);
    turn();
    EXPECT_FALSE(observer.hasInternetReachability());

    monitor->setReachable(true);
    turn();
    EXPECT_TRUE(observer.hasInternetReachability());
}

TEST_F(ReachabilityObserverTest, EvaluatesOnceAtCreation) {
    monitor->setReachable(false);
    turn();
    ReachabilityObserver observer;
    EXPECT_FALSE(observer.hasInternetReachability());
}

TEST_F(ReachabilityObserverTest, IgnoresOtherMonitorsNotifications) {
    ReachabilityObserver observer;
    auto other = plat::Reachability::forInternetConnection();
    // The route goes away, but only another monitor speaks of it: the observer keeps its own
    // last evaluation until its own monitor reports.
    monitor->setReachable(false);
    observer.internetReach()->currentStatus();  // the live answer changed already
    auto& center = plat::NotificationCenter::defaultCenter();
    // Swallow the real change notification: stop the observer's monitor for a moment.
    const_cast<plat::Reachability*>(observer.internetReach())->stopNotifier();
    turn();
    center.post(kVQNetworkReachabilityChangedNotification, other.get());
    EXPECT_TRUE(observer.hasInternetReachability());
    center.post(kVQNetworkReachabilityChangedNotification,
                const_cast<plat::Reachability*>(observer.internetReach()));
    EXPECT_FALSE(observer.hasInternetReachability());
}

}  // namespace
