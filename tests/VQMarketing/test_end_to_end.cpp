// The promotion library against the real promotion server (in-process, on 127.0.0.1, reached
// under real-looking host names): the launch's grid load with the button picture, the fallback
// to the alternate host and back, and an analytics batch.
#include <gmock/gmock.h>

#include <filesystem>

#include "Classes/Dependencies/VQUtils.h"
#include "PromoServer.h"
#include "PromoTestSupport.h"
#include "platform/NotificationCenter.h"

using namespace promo_test;

namespace {

class RealServer {
  public:
    explicit RealServer(const std::string& dir) {
        std::filesystem::create_directories(dir);
        promo::ServerOptions o;
        o.port = 0;
        o.databasePath = dir + "/promo.sqlite";
        o.logPath = dir + "/requests.log";
        o.threads = 8;
        server = std::make_unique<promo::PromoServer>(std::move(o));
        port = server->bind();
        thread = std::thread([this] { server->run(); });
        server->waitUntilReady();
    }
    ~RealServer() {
        server->stop();
        thread.join();
    }
    std::unique_ptr<promo::PromoServer> server;
    std::thread thread;
    int port = 0;
};

struct ButtonWatcher : VQAppsGridDelegate {
    int available = 0;
    void gridIconIsAvailable() override { ++available; }
};

class EndToEnd : public PromoFixture {
  protected:
    void SetUp() override {
        PromoFixture::SetUp();
        observation = plat::NotificationCenter::defaultCenter().observe(
            kVQGridHasBeenLoadedNotification, [this](const plat::Notification&) { ++loaded; });
    }
    int loaded = 0;
    plat::NotificationCenter::Observation observation;
};

}  // namespace

TEST_F(EndToEnd, LaunchLoadsTheGridAndTheButtonFromTheServer) {
    RealServer real(dir + "/server");
    const int refused = refusedPort();
    plat::HttpClient::setResolveOverrides(
        {"promo.yulemimic.test:" + std::to_string(refused) + ":127.0.0.1",
         "promo-alt.yulemimic.test:" + std::to_string(real.port) + ":127.0.0.1"});
    // The primary host is down: the launch goes to the alternate host at once.
    useHosts("http://promo.yulemimic.test:" + std::to_string(refused),
             "http://promo-alt.yulemimic.test:" + std::to_string(real.port));
    ButtonWatcher watcher;
    VQAppsGrid* grid = ZedaVeveDizu::sharedZedaVeveDizu();
    grid->setDelegate(&watcher);
    grid->startUpGridLoadSequence();
    ASSERT_TRUE(spinUntil([&] { return loaded == 1; }));
    EXPECT_TRUE(VQHttpProxyHelper::isProxyFallbackActive());
    EXPECT_GT(grid->getGridItems().size(), 1u);
    EXPECT_GT(grid->getGroupCount(), 0);
    ASSERT_TRUE(spinUntil([&] {
        loop().advance(0.01);
        return watcher.available > 0 && VQAsyncHttpRequest::registeredCount() == 0;
    }));
    EXPECT_NE(grid->getGridItemButtonImage(), nullptr);
    EXPECT_GE(VQFileLib::folderFileCount(VQAppsGrid::imageCacheFilePath()), 2u);
    EXPECT_NE(grid->aboutFBLink(), "");
    grid->setDelegate(nullptr);
}

TEST_F(EndToEnd, PingAndAnalyticsBatch) {
    RealServer real(dir + "/server");
    useHosts("http://127.0.0.1:" + std::to_string(real.port),
             "http://127.0.0.1:" + std::to_string(refusedPort()));
    VQHttpProxyHelper::setLastPrimaryPingCheckToNow();
    VQHttpProxyHelper::setProxyFallbackActive(true);
    loop().advance(86401);
    VQHttpProxyHelper::checkIfPrimaryAddressReachable();
    ASSERT_TRUE(spinUntil([] { return !VQHttpProxyHelper::isProxyFallbackActive(); }));

    std::vector<plat::Application::Alert> alerts;
    plat::Application::shared().alertPresenter = [&](const plat::Application::Alert& a) {
        alerts.push_back(a);
    };
    VQAnalitics::startSession(VQSettings::current().analyticsKeyPhone);
    ASSERT_EQ(alerts.size(), 1u);
    alerts[0].onDismiss(1);
    VQAnalitics::event("AppLaunched", {{"launchedVia", "homescreen"}});
    VQAnalitics::event("GridShow");
    loop().advance(VQAnalitics::kSendDelay);
    ASSERT_TRUE(spinUntil(
        [] { return !VQAnalitics::batchInFlight() && VQAnalitics::queuedEventCount() == 0; }));
}

namespace {

struct NewsHost : VQNewsDelegate {
    int ready = 0;
    void VelquinNewsNewSplashScreenReady() override { ++ready; }
    bool didReceivePushNotification() override { return false; }
    bool isSingleSignOnStart() override { return false; }
};

}  // namespace

// The server's news comes with the first grid request of a launch; its picture is fetched and
// the splash waits for the next launch (the first run never shows one). The grid, its pages and
// its web-page links come from the same answer.
TEST_F(EndToEnd, NewsAndGridFromTheServer) {
    RealServer real(dir + "/server");
    useHosts("http://127.0.0.1:" + std::to_string(real.port),
             "http://127.0.0.1:" + std::to_string(real.port));
    NewsHost host;
    VQNews* news = VelquinNews::sharedNews();
    news->checkForNewsIfNeeded(&host);
    VQAppsGrid* grid = ZedaVeveDizu::sharedZedaVeveDizu();
    grid->startUpGridLoadSequence();
    ASSERT_TRUE(spinUntil([&] { return loaded == 1; }));
    ASSERT_TRUE(spinUntil([&] { return VQAsyncHttpRequest::registeredCount() == 0; }));
    EXPECT_GT(VQNews::getNewsTimestamp(), 0);
    EXPECT_TRUE(plat::fileExists(VQNews::splashImagePath()));
    EXPECT_EQ(host.ready, 1);
    EXPECT_FALSE(news->hasPendingNewsToShow());  // first run

    // The next launch: the cached grid is fresh, nothing is asked, and the splash is due.
    VQNews::setSharedNews(nullptr);
    news = VelquinNews::sharedNews();
    news->checkForNewsIfNeeded(&host);
    ASSERT_TRUE(news->hasPendingNewsToShow());
    const VQNewsItem* item = news->loadedNewsItem();
    EXPECT_EQ(item->newsTitle, "Snow Globe");
    ASSERT_TRUE(item->newsActionUrl.has_value());
    EXPECT_EQ(
        item->newsActionUrl->rfind("http://127.0.0.1:" + std::to_string(real.port) + "/store/", 0),
        0u);

    // The grid's pages: the big group is cut into pages of nine.
    EXPECT_GE(grid->getGroupCount(), 2);
    ASSERT_TRUE(grid->getGridItemsForPage(0).has_value());
    EXPECT_LE(grid->getGridItemsForPage(0)->size(), 9u);
    EXPECT_NE(grid->aboutFBLink(), "0");
    EXPECT_TRUE(grid->newsletterSubscribeEmail().has_value());
}
