// The promotion library's shared objects and analytics.
#include <gmock/gmock.h>

#include "Classes/Dependencies/ReachabilityObserver.h"
#include "Classes/Dependencies/VQFunNetwork.h"
#include "Classes/Dependencies/VQNetworkActivityIndicator.h"
#include "Classes/Dependencies/VQSettings.h"
#include "Classes/Grid/VQAppsGrid.h"
#include "Classes/News/VQNews.h"
#include "Classes/Utils/VQCallLog.h"
#include "PromoTestSupport.h"
#include "VQAnalitics/VQAnalitics.h"
#include "VQAnalitics/VQAnalyticsIds.h"
#include "platform/Clock.h"
#include "platform/Device.h"
#include "platform/FileSystem.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/Reachability.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"

using ::testing::ElementsAre;

namespace {

// Each test gets a wiped data directory named after it, a virtual clock starting at 5000 seconds,
// a phone-hd device and server hosts on a port that refuses connections.
class Promotion : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = std::string(YM_TEST_DATA_DIR) + "/VQMarketing/" + info->name();
        plat::removeItem(dir);
        plat::RunLoop::install(
            std::make_unique<plat::RunLoop>(std::make_unique<plat::VirtualClock>(5000.0)));
        plat::Paths::configureDataDir(dir);
        plat::UserDefaults::resetStandard(plat::joinPath(dir, "defaults.plist"));
        plat::Device::configureClass("phone-hd");
        reset();
        // Nothing leaves this computer: both hosts refuse connections.
        VQSettings settings = VQSettings::defaults();
        settings.primaryHost = "http://127.0.0.1:" + std::to_string(promo_test::refusedPort());
        settings.alternateHost = settings.primaryHost;
        VQSettings::setCurrent(settings);
    }
    void TearDown() override {
        reset();
        plat::Device::configureClass("phone-hd");
        plat::RunLoop::uninstall();
    }
    // Clears every shared object and recorded log; tests also call it mid-way to imitate a new
    // process.
    static void reset() {
        VQAsyncHttpRequest::cancelAllRequests();
        VQHttpProxyHelper::resetLoadedState();
        VQNews::setSharedNews(nullptr);
        VQAppsGrid::setSharedAppsGrid(nullptr);
        VQAppsGridInstalls::setSharedInstalls(nullptr);
        VQAnalitics::setSharedVQAnalitics(nullptr);
        VQAnalitics::clearRecordedEvents();
        VQCallLog::clear();
    }
    std::string dir;
};

// Counts calls to logCustomAppStats, which logAppStats makes once per call.
struct CountingAnalytics : VQAnalitics {
    int custom = 0;
    void logCustomAppStats() override { ++custom; }
};

// Overrides only the required callbacks, so the optional ones keep the base answers.
struct RecordingNewsHost : VQNewsDelegate {
    void VelquinNewsNewSplashScreenReady() override {}
    bool didReceivePushNotification() override { return false; }
    bool isSingleSignOnStart() override { return false; }
};

}  // namespace

TEST(VQFunNetwork, LibraryVersion) {
    EXPECT_EQ(VQFunNetwork::getLibVersion(), "1.5");
}

TEST_F(Promotion, EventsAreRecordedWithTheirParameters) {
    VQAnalitics::event("GridShow");
    VQAnalitics::event("UITouches", {{"touches", "head"}});
    VQAnalitics::logPushNotificationsSubscription("yes");
    VQAnalitics::logNewsletterSubscription("subscribe 2");
    VQAnalitics::logNewsletterSubscriptionEmailSent(" about");
    VQAnalitics::animStartEvent("hohoho");
    VQAnalitics::animFinishedEvent("hohoho");
    // Only five events are expected: the anim start and finished calls record nothing.
    EXPECT_THAT(
        VQAnalitics::recordedEvents(),
        ElementsAre(
            VQAnalyticsEvent{"GridShow", {}}, VQAnalyticsEvent{"UITouches", {{"touches", "head"}}},
            VQAnalyticsEvent{"PushNotifications", {{"subscribed", "yes"}}},
            VQAnalyticsEvent{"SubscribeToNewsletter", {{"subscribeMenu", "subscribe 2"}}},
            VQAnalyticsEvent{"SubscribeToNewsletterMailSent", {{"questionNum", " about"}}}));
    VQAnalitics::clearRecordedEvents();
    EXPECT_TRUE(VQAnalitics::recordedEvents().empty());
}

TEST_F(Promotion, SharedAnalyticsAndAppStats) {
    // Created on first request and returned again afterwards until replaced.
    VQAnalitics* onDemand = VQAnalitics::sharedVQAnalitics();
    ASSERT_NE(onDemand, nullptr);
    EXPECT_EQ(VQAnalitics::sharedVQAnalitics(), onDemand);
    auto counting = std::make_unique<CountingAnalytics>();
    CountingAnalytics* raw = counting.get();
    VQAnalitics::setSharedVQAnalitics(std::move(counting));
    EXPECT_EQ(VQAnalitics::sharedVQAnalitics(), raw);
    VQAnalitics::sharedVQAnalitics()->logAppStats();
    EXPECT_EQ(raw->custom, 1);
    EXPECT_EQ(raw->appStatsCount(), 1);
}

// phone-hd uses the phone key; the tablet class switches to the tablet key.
TEST_F(Promotion, AnalyticsKeyProviderPerIdiom) {
    EXPECT_EQ(VQAnalyticsIds::getAnalyticsId(), VQSettings::defaults().analyticsKeyPhone);
    VQSettings s = VQSettings::current();
    s.analyticsKeyPhone = "PHONEKEY000000000001";
    s.analyticsKeyTablet = "TABLETKEY00000000002";
    VQSettings::setCurrent(s);
    EXPECT_EQ(VQAnalyticsIds::getAnalyticsId(), "PHONEKEY000000000001");
    plat::Device::configureClass("tablet");
    EXPECT_EQ(VQAnalyticsIds::getAnalyticsId(), "TABLETKEY00000000002");
}

TEST_F(Promotion, DisplayResolutionString) {
    const std::pair<const char*, const char*> cases[] = {
        {"tablet", "1024"}, {"phone-hd", "960"}, {"phone", "480"}};
    for (const auto& [device, res] : cases) {
        ASSERT_TRUE(plat::Device::configureClass(device));
        EXPECT_EQ(ZedaVeveDizu::getDisplayResolutionStr(), res) << device;
    }
}

// A VelquinNews is created when nothing is installed; a plain VQNews created first is returned as
// is, not replaced.
TEST_F(Promotion, SharedNewsIsTheApplicationsOwnUnlessOneIsInstalled) {
    VQNews* news = VelquinNews::sharedNews();
    EXPECT_NE(dynamic_cast<VelquinNews*>(news), nullptr);
    EXPECT_EQ(VelquinNews::sharedNews(), news);
    EXPECT_EQ(VQNews::sharedNews(), news);

    reset();
    VQNews* plain = VQNews::sharedNews();  // created before the application installs its own
    EXPECT_EQ(dynamic_cast<VelquinNews*>(plain), nullptr);
    EXPECT_EQ(VelquinNews::sharedNews(), plain);
}

TEST_F(Promotion, NewsWithoutServerHasNothingToShow) {
    VQNews* news = VelquinNews::sharedNews();
    RecordingNewsHost host;
    plat::RunLoop::main().advance(2.5);
    news->checkForNewsIfNeeded(&host);
    EXPECT_EQ(news->delegate(), &host);
    // 5000 at start plus 2.5 seconds advanced gives 5002.5.
    EXPECT_DOUBLE_EQ(news->newsCheckStart(), 5002.5);
    // Passing nullptr clears the delegate.
    news->checkForNewsIfNeeded(nullptr);
    EXPECT_EQ(news->delegate(), nullptr);
    EXPECT_FALSE(news->hasPendingNewsToShow());
    news->showPendingNews(nullptr);  // nothing loaded: nothing happens
    EXPECT_FALSE(news->didShowNewsDialog());
    EXPECT_EQ(news->loadedNewsItem(), nullptr);
    EXPECT_FALSE(news->waitLongerAtStartup());
    news->setWaitLongerAtStartup(true);
    EXPECT_TRUE(news->waitLongerAtStartup());
    EXPECT_EQ(VQNews::getNewsTimestamp(), 0);
    // Optional host answers are neutral.
    EXPECT_TRUE(host.canOpenVQNewsItem({}));
    EXPECT_FALSE(host.handleVQNewsItemAction({}));
}

TEST_F(Promotion, SharedGridIsConfiguredForTheDevice) {
    struct Case {
        const char* device;
        const char* path;
    };
    // phone and phone-hd share the iPhone path; only the tablet class gets the iPad path.
    for (const Case& c : {Case{"phone-hd", "/rest/Chattercrew/v2/iPhone/"},
                          Case{"phone", "/rest/Chattercrew/v2/iPhone/"},
                          Case{"tablet", "/rest/Chattercrew/v2/iPad/"}}) {
        reset();
        plat::Device::configureClass(c.device);
        VQAppsGrid* grid = ZedaVeveDizu::sharedZedaVeveDizu();
        ASSERT_NE(dynamic_cast<ZedaVeveDizu*>(grid), nullptr);
        EXPECT_EQ(grid->appsGridBaseURL(), VQFunNetwork::serverBaseURL() + c.path);
        // 86400 seconds is one day and 604800 one week.
        EXPECT_EQ(grid->appsGridRefreshInterval(), 86400);
        EXPECT_EQ(grid->pushTokenRefreshInterval(), 604800);
        EXPECT_TRUE(grid->videoSharingGalleryEnabled());
        EXPECT_FALSE(grid->arePushNotificationsEnabled());
        EXPECT_EQ(VQAppsGrid::sharedAppsGrid(), grid);
        EXPECT_EQ(ZedaVeveDizu::sharedZedaVeveDizu(), grid);
    }
}

TEST_F(Promotion, GridStartUpWithUnreachableHostsPostsOnceBothFailed) {
    int posts = 0;
    auto obs = plat::NotificationCenter::defaultCenter().observe(
        kVQGridHasBeenLoadedNotification, [&](const plat::Notification&) { ++posts; });
    VQAppsGrid* grid = ZedaVeveDizu::sharedZedaVeveDizu();
    grid->startUpGridLoadSequence();
    // The load is in progress at once, yet the notification is not posted until both hosts have
    // failed.
    EXPECT_TRUE(grid->gridUpdateInProgress());
    EXPECT_EQ(posts, 0);
    ASSERT_TRUE(promo_test::spinUntil([&] { return posts == 1; }));
    // The notification is posted only once, after the second request also fails, and no data file
    // is written.
    EXPECT_EQ(grid->gridRequestsCounterPerSession(), 2);  // "1st_req", then "2nd_req"
    EXPECT_FALSE(grid->hasGroups() && !grid->appsGridGroups().empty());
    EXPECT_FALSE(plat::fileExists(VQAppsGrid::dataFilePath()));
}

TEST_F(Promotion, PushEnabledOnlyWithARegistrationUrl) {
    VQAppsGrid* grid = ZedaVeveDizu::sharedZedaVeveDizu();
    EXPECT_FALSE(grid->arePushNotificationsEnabled());
    // Push counts as enabled once a registration URL is set.
    grid->setPushNotificationsURL("http://127.0.0.1:1/push");
    EXPECT_TRUE(grid->arePushNotificationsEnabled());
}

TEST_F(Promotion, FirstPushRegistrationResponseOnlyOncePerInstallation) {
    // The first call stores "APNRegResp" in the defaults file, so every later call, on a reread or
    // a new grid class, answers false.
    EXPECT_TRUE(VQAppsGrid::isFirstPushNotificationRegistrationResponse());
    EXPECT_FALSE(VQAppsGrid::isFirstPushNotificationRegistrationResponse());
    plat::UserDefaults reread(plat::UserDefaults::standard().path());
    EXPECT_TRUE(reread.boolForKey("APNRegResp"));
    plat::UserDefaults::standard().reload();
    EXPECT_FALSE(ZedaVeveDizu::isFirstPushNotificationRegistrationResponse());
}

TEST_F(Promotion, UsageTimeAddsUpAndIsSaved) {
    VQAppsGrid* grid = ZedaVeveDizu::sharedZedaVeveDizu();
    plat::RunLoop::main().advance(30);
    // The first 30 seconds are added to the total.
    grid->updateUsageTime(false);
    EXPECT_DOUBLE_EQ(grid->usageTimeCurrent(), 30);
    plat::RunLoop::main().advance(100);  // inactive
    // Restarting the start time skips the 100 inactive seconds, so 30 + 12.5 = 42.5.
    grid->resetUsageTimeStartTime();
    plat::RunLoop::main().advance(12.5);
    grid->updateUsageTime(true);
    EXPECT_DOUBLE_EQ(grid->usageTimeCurrent(), 42.5);
    plat::UserDefaults reread(plat::UserDefaults::standard().path());
    // The total is saved as a whole number, 42, under "g_cut".
    EXPECT_EQ(reread.integerForKey("g_cut"), 42);

    // A new grid object continues from the stored total.
    reset();
    // The new object resumes from the saved 42, losing the half second.
    EXPECT_DOUBLE_EQ(ZedaVeveDizu::sharedZedaVeveDizu()->usageTimeCurrent(), 42);
}

TEST_F(Promotion, SharedInstallsAreTheApplicationsOwn) {
    VQAppsGridInstalls* offers = AppsGridOffers::sharedOffers();
    EXPECT_NE(dynamic_cast<AppsGridOffers*>(offers), nullptr);
    EXPECT_EQ(VQAppsGridInstalls::sharedInstalls(), offers);
    EXPECT_EQ(AppsGridOffers::sharedOffers(), offers);
}

TEST_F(Promotion, NetworkActivityCounters) {
    // Both counters start at zero; they are independent of each other.
    NetworkActivityIndicator::init();
    VQNetworkActivityIndicator::init();
    EXPECT_FALSE(NetworkActivityIndicator::isVisible());
    NetworkActivityIndicator::on();
    NetworkActivityIndicator::on();
    NetworkActivityIndicator::off();
    EXPECT_EQ(NetworkActivityIndicator::count(), 1);
    EXPECT_TRUE(NetworkActivityIndicator::isVisible());
    EXPECT_EQ(VQNetworkActivityIndicator::count(), 0);  // counters are separate
    NetworkActivityIndicator::off();
    NetworkActivityIndicator::off();
    // Visibility follows a count above zero: 1 is visible, 0 and -1 are not; init sets the count
    // back to 0.
    EXPECT_EQ(NetworkActivityIndicator::count(), -1);  // signed, as the library's
    EXPECT_FALSE(NetworkActivityIndicator::isVisible());
    NetworkActivityIndicator::init();
    EXPECT_EQ(NetworkActivityIndicator::count(), 0);
}

TEST_F(Promotion, ReachabilityFollowsItsOwnMonitorOnly) {
    auto monitor = std::make_unique<plat::TestNetworkMonitor>(true);
    plat::TestNetworkMonitor* m = monitor.get();
    plat::NetworkMonitor::install(std::move(monitor));
    ReachabilityObserver observer;
    EXPECT_TRUE(observer.hasInternetReachability());
    auto& center = plat::NotificationCenter::defaultCenter();
    // Notifications that do not come from its monitor change nothing.
    center.post(kVQNetworkReachabilityChangedNotification, false);
    center.post(kVQNetworkReachabilityChangedNotification, std::string("noise"));
    EXPECT_TRUE(observer.hasInternetReachability());
    m->setReachable(false);
    // A monitor change reaches the observer only when the run loop runs.
    plat::RunLoop::main().runOnce(0);
    EXPECT_FALSE(observer.hasInternetReachability());
    center.post(kVQNetworkReachabilityChangedNotification, true);
    EXPECT_FALSE(observer.hasInternetReachability());
    m->setReachable(true);
    plat::RunLoop::main().runOnce(0);
    EXPECT_TRUE(observer.hasInternetReachability());
    plat::NetworkMonitor::install(nullptr);
}

TEST_F(Promotion, CallTraceKeepsOrder) {
    VelquinNews::sharedNews();
    ZedaVeveDizu::sharedZedaVeveDizu();
    ZedaVeveDizu::invalidateLastCheckDate();
    VelquinNews::invalidateLastCheckDate();
    // The invalidate calls are logged under the base class names VQAppsGrid and VQNews.
    EXPECT_THAT(
        VQCallLog::entries(),
        ElementsAre("VelquinNews.sharedNews", "ZedaVeveDizu.sharedZedaVeveDizu",
                    "VQAppsGrid.invalidateLastCheckDate", "VQNews.invalidateLastCheckDate"));
}
