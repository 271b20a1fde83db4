// News splash: receiving news, the picture download, the display rules over launches and
// virtual time, the splash screen's buttons, and the promotional alert.
#include <gmock/gmock.h>

#include "Classes/News/VQNewsViewController.h"
#include "PromoTestSupport.h"
#include "platform/FileSystem.h"
#include "platform/PropertyList.h"
#include "platform/URLOpener.h"
#include "platform/ViewController.h"
#include "platform/Window.h"

using namespace promo_test;

namespace {

// Serves good pictures, a damaged one, and counts every request.
class PictureServer : public LocalServer {
  public:
    // Each request under /pic/ is recorded before it is answered, so the counts include damaged
    // answers; the captured name is ignored and every good answer is the same 388×388 PNG.
    PictureServer() {
        server.Get("/pic/(.*)", [this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            // The body is labelled image/png but cannot be read as a picture, which drives the
            // damaged-picture path.
            if (broken) {
                res.set_content("\x89PNG but not really", "image/png");
                return;
            }
            plat::Image img(388, 388);
            res.set_content(img.pngData(), "image/png");
        });
    }
    // Atomic because the request handler reads it while the test body sets it.
    std::atomic<bool> broken{false};
};

// Counts the news callbacks; push and sso are the answers the news object gets when it asks
// whether a splash may be shown.
class Host : public VQNewsDelegate {
  public:
    void VelquinNewsNewSplashScreenReady() override { ++ready; }
    bool didReceivePushNotification() override { return push; }
    bool isSingleSignOnStart() override { return sso; }
    void VelquinNewsDidClose() override { ++closed; }
    void didCloseNewsAlert() override { ++alertClosed; }
    int ready = 0, closed = 0, alertClosed = 0;
    bool push = false, sso = false;
};

// Each test starts with a recording URL opener and with alerts captured in order rather than
// presented; tests answer an alert by calling its onDismiss with a button index.
class News : public PromoFixture {
  protected:
    void SetUp() override {
        PromoFixture::SetUp();
        plat::URLOpener::install(std::make_unique<plat::RecordingURLOpener>());
        plat::Application::shared().alertPresenter = [this](const plat::Application::Alert& a) {
            alerts.push_back(a);
        };
    }
    // Builds one news payload with its timestamp as a string; appId is the scheme that
    // InstalledApplicationRecordsTheNewsWithoutASplash registers. With the default "snow-194.png"
    // on a phone-hd device the request counted is /pic/snow-388.png.
    plat::Dict newsDict(std::int64_t ts, const std::string& picture = "snow-194.png",
                        const std::string& appId = "vqsnowglobe") {
        return {{"title", "Snow Globe"},
                {"description", "Shake it."},
                {"imageUrl", pictures.base() + "/pic/" + picture},
                {"url", "https://store.example.test/snow?id=1003"},
                {"okButtonText", "Get it"},
                {"appId", appId},
                {"timestamp", std::to_string(ts)}};
    }
    // A cached grid as a previous run leaves it (the splash is never shown before one exists).
    void cacheGrid() { plat::writeFileAtomically(VQAppsGrid::dataFilePath(), "{}"); }
    // A new launch: a fresh news object, as the process would create it.
    VQNews* launch() {
        // Dropping the shared object makes sharedNews create a new one, so between launches only
        // what was written to disk or to the defaults carries over.
        VQNews::setSharedNews(nullptr);
        VQNews* news = VelquinNews::sharedNews();
        // Registers the host as delegate and starts the start-up window that decides whether the
        // host hears of a ready splash.
        news->checkForNewsIfNeeded(&host);
        return news;
    }
    void TearDown() override {
        // The recording opener is removed before the base fixture tears down.
        plat::URLOpener::install(nullptr);
        PromoFixture::TearDown();
    }
    // Checks only that the file exists, not that it holds a picture.
    bool pictureStored() { return plat::fileExists(VQNews::splashImagePath()); }
    // n is cumulative: the server's counts are never reset within a test.
    void waitForPictures(std::size_t n) {
        ASSERT_TRUE(spinUntil([&] { return pictures.countPath("/pic/snow-388.png") >= n; }));
        // Waits until every async request has been unregistered, so the download's result has been
        // stored or rejected before the test asserts.
        ASSERT_TRUE(spinUntil([&] { return VQAsyncHttpRequest::registeredCount() == 0; }));
    }

    // Its request counts persist across launches within one test.
    PictureServer pictures;
    Host host;
    std::vector<plat::Application::Alert> alerts;
};

// Without a cached grid the splash is stored and the host is told, but nothing is pending until a
// later launch that finds the grid.
TEST_F(News, FirstRunPreparesTheSplashButShowsItOnlyAtTheNextLaunch) {
    VQNews* news = launch();
    EXPECT_EQ(news->lastGridFileUpdated(), "0");
    news->processNewsData(newsDict(100));
    waitForPictures(1);  // phone-hd: the 388 picture is asked for
    EXPECT_TRUE(pictureStored());
    EXPECT_EQ(VQNews::getNewsTimestamp(), 100);
    EXPECT_EQ(host.ready, 1);                    // within the start-up window
    EXPECT_FALSE(news->hasPendingNewsToShow());  // no grid had been cached in this run

    cacheGrid();
    news = launch();
    ASSERT_TRUE(news->hasPendingNewsToShow());
    ASSERT_NE(news->loadedNewsItem(), nullptr);
    EXPECT_EQ(news->loadedNewsItem()->newsTitle, "Snow Globe");
    EXPECT_EQ(pictures.count(), 1u);  // the picture was there: nothing fetched again
}

// The start-up window ends somewhere between 9 and 11 seconds after launch normally, and between
// 29 and 31 seconds with setWaitLongerAtStartup(true).
TEST_F(News, PictureReadinessOnlyWithinTheStartUpWindow) {
    struct Case {
        bool waitLonger;
        double arrival;
        int ready;
    };
    for (const Case c :
         {Case{false, 9, 1}, Case{false, 11, 0}, Case{true, 29, 1}, Case{true, 31, 0}}) {
        SCOPED_TRACE(testing::Message() << c.waitLonger << " " << c.arrival);
        // Removing the stored news lets timestamp 200 count as new again in each case; a repeated
        // stamp is otherwise ignored.
        plat::removeItem(VQNews::newsFilePath());
        cacheGrid();
        host.ready = 0;
        VQNews* news = launch();
        news->setWaitLongerAtStartup(c.waitLonger);
        loop().advance(c.arrival);
        // Requests accumulate over the cases, so each case waits for one more than it found.
        const std::size_t before = pictures.count();
        news->processNewsData(newsDict(200));
        waitForPictures(before + 1);
        EXPECT_EQ(host.ready, c.ready);
        // Arriving late, it waits for a later launch.
        EXPECT_TRUE(launch()->hasPendingNewsToShow());
    }
}

// A repeat of the stored stamp, or an older one, is neither fetched nor written; debug mode lifts
// the "newer" rule but still rejects 0.
TEST_F(News, TheSameNewsIsPreparedOnceAndDebugModeTakesAnyPositiveStamp) {
    cacheGrid();
    VQNews* news = launch();
    news->processNewsData(newsDict(300));
    waitForPictures(1);
    const auto before = plat::fileModificationDate(VQNews::splashFilePath());
    loop().advance(60);
    news->processNewsData(newsDict(300));
    news->processNewsData(newsDict(250));  // older
    ASSERT_TRUE(spinUntil([&] { return VQAsyncHttpRequest::registeredCount() == 0; }));
    EXPECT_EQ(pictures.count(), 1u);
    // An unchanged modification date shows the splash file was not rewritten by the repeated or
    // older news.
    EXPECT_EQ(plat::fileModificationDate(VQNews::splashFilePath()), before);
    EXPECT_EQ(VQNews::getNewsTimestamp(), 300);

    news->setDebugMode(true);
    news->processNewsData(newsDict(250));
    waitForPictures(2);
    EXPECT_EQ(VQNews::getNewsTimestamp(), 250);
    news->processNewsData(newsDict(0));  // not positive: never new
    EXPECT_EQ(VQNews::getNewsTimestamp(), 250);
}

TEST_F(News, InstalledApplicationRecordsTheNewsWithoutASplash) {
    // With the app's scheme openable, the news is only recorded: its timestamp is stored, but
    // there is no splash file, no picture request and nothing pending.
    plat::URLOpener::shared().addOwnScheme("vqsnowglobe");  // the platform can open it
    cacheGrid();
    VQNews* news = launch();
    news->processNewsData(newsDict(400));
    ASSERT_TRUE(spinUntil([&] { return VQAsyncHttpRequest::registeredCount() == 0; }));
    EXPECT_EQ(VQNews::getNewsTimestamp(), 400);
    EXPECT_FALSE(plat::fileExists(VQNews::splashFilePath()));
    EXPECT_EQ(pictures.count(), 0u);
    EXPECT_FALSE(news->hasPendingNewsToShow());
}

// A download that cannot be read leaves no picture and no ready callback, and the stored splash
// stays waiting without one.
TEST_F(News, ADamagedPictureShowsNothingAndIsFetchedAgainAtTheNextLaunch) {
    cacheGrid();
    pictures.broken = true;
    VQNews* news = launch();
    news->processNewsData(newsDict(500));
    waitForPictures(1);
    EXPECT_FALSE(pictureStored());
    EXPECT_EQ(host.ready, 0);
    EXPECT_FALSE(news->hasPendingNewsToShow());

    // A picture damaged on disk is dropped by the display decision, too.
    plat::writeFileAtomically(VQNews::splashImagePath(), "garbage");
    // The pending check reads the picture, and deletes it when it cannot be read.
    EXPECT_FALSE(launch()->hasPendingNewsToShow());
    EXPECT_FALSE(pictureStored());

    pictures.broken = false;
    news = launch();  // the waiting splash has no picture: fetched again
    waitForPictures(2);
    EXPECT_TRUE(pictureStored());
    // The refetch at launch happened within the new start-up window, so the host hears of it
    // without any new news.
    EXPECT_EQ(host.ready, 1);
    EXPECT_TRUE(news->hasPendingNewsToShow());
}

// Each launch is a fresh object that asks the host again; a push-notification start or a
// single-sign-on start holds the splash back.
TEST_F(News, PendingCheckAsksTheHost) {
    cacheGrid();
    launch()->processNewsData(newsDict(600));
    waitForPictures(1);
    host.push = true;
    EXPECT_FALSE(launch()->hasPendingNewsToShow());
    host.push = false;
    host.sso = true;
    EXPECT_FALSE(launch()->hasPendingNewsToShow());
    host.sso = false;
    EXPECT_TRUE(launch()->hasPendingNewsToShow());
}

// Every test here starts with news stamped 700 and its picture stored, so the next launch has a
// splash pending.
class NewsSplash : public News {
  protected:
    void SetUp() override {
        News::SetUp();
        window = std::make_unique<plat::Window>(plat::WindowBackend::Headless, "news");
        window->makeKeyAndVisible();
        cacheGrid();
        launch()->processNewsData(newsDict(700));
        waitForPictures(1);
    }
    void TearDown() override {
        // Dismissed without animation, then the loop is advanced so pending callbacks run before
        // the window is destroyed.
        if (plat::ViewController::screenHost().presentedViewController())
            plat::ViewController::screenHost().dismissViewController(false);
        loop().advance(1);
        window.reset();
        News::TearDown();
    }
    VQNewsViewController* show() {
        VQNews* news = launch();
        EXPECT_TRUE(news->hasPendingNewsToShow());
        // The dialog counts as shown at once, but the controller is presented on a later turn of
        // the loop.
        news->showPendingNews(&plat::ViewController::screenHost());
        EXPECT_TRUE(news->didShowNewsDialog());
        EXPECT_EQ(plat::ViewController::screenHost().presentedViewController(), nullptr);
        loop().advance(0.5);  // presented half a second later
        loop().advance(1);
        // The presented controller must be the news splash; any other type gives nullptr and
        // fails.
        auto* shown = dynamic_cast<VQNewsViewController*>(
            plat::ViewController::screenHost().presentedViewController());
        EXPECT_NE(shown, nullptr);
        return shown;
    }
    // Touches the centre of the view, converted to window coordinates, with one touch id for Began
    // and Ended, then lets a second pass so the handlers and any dismissal run.
    void tap(plat::View* v) {
        const plat::Rect b = v->bounds();
        const plat::Point p = v->convertToWindow({b.midX(), b.midY()});
        window->injectTouch(plat::TouchPhase::Began, 9, p);
        window->injectTouch(plat::TouchPhase::Ended, 9, p);
        loop().advance(1);
    }
    std::unique_ptr<plat::Window> window;
};

TEST_F(NewsSplash, ShowsPictureTitleAndTextAndClosesForGood) {
    VQNewsViewController* splash = show();
    ASSERT_NE(splash, nullptr);
    EXPECT_EQ(splash->titleLabel()->text(), "Snow Globe");
    EXPECT_EQ(splash->descriptionLabel()->text(), "Shake it.");
    EXPECT_EQ(splash->actionButton()->title(), "Get it");
    EXPECT_FALSE(splash->iconButton()->isHidden());
    // A 388-pixel picture on a scale-2 screen is a 194-point picture.
    EXPECT_EQ(splash->newsItem().newsUIImage->size().width, 194);
    // The card is in the middle of the phone's 480 points (30 above and below its 420).
    EXPECT_EQ(splash->iconButton()->frame(), plat::Rect(26, 24 + 30, 194, 194));
    // The close button sits 10 points below the top of the card.
    EXPECT_EQ(splash->closeButton()->frame().minY(), 10 + 30);

    // Closing removes the splash and its picture, records "close", and marks the link as shown, so
    // the same news never returns.
    tap(splash->closeButton());
    EXPECT_EQ(plat::ViewController::screenHost().presentedViewController(), nullptr);
    EXPECT_EQ(host.closed, 1);
    EXPECT_FALSE(plat::fileExists(VQNews::splashFilePath()));
    EXPECT_FALSE(pictureStored());
    const auto events = VQAnalitics::recordedEvents();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().name, "NewsScreen");
    EXPECT_EQ(events.back().args.at("selected"), "close");
    EXPECT_TRUE(VQNews::sharedNews()->isNewsUrlShown("https://store.example.test/snow?id=1003"));
    EXPECT_FALSE(launch()->hasPendingNewsToShow());
}

TEST_F(NewsSplash, ActionButtonOpensTheLinkInTheBrowser) {
    VQNewsViewController* splash = show();
    ASSERT_NE(splash, nullptr);
    // The analytics value is "download " followed by the news appId, and the splash is dismissed
    // after the link is opened.
    tap(splash->actionButton());
    EXPECT_THAT(opened, testing::ElementsAre("https://store.example.test/snow?id=1003"));
    EXPECT_EQ(VQAnalitics::recordedEvents().back().args.at("selected"), "download vqsnowglobe");
    EXPECT_EQ(plat::ViewController::screenHost().presentedViewController(), nullptr);
}

TEST_F(NewsSplash, NewerNewsArrivingDuringTheDisplayIsKept) {
    VQNewsViewController* splash = show();
    ASSERT_NE(splash, nullptr);
    // News stamped 800 arrives while the 700 splash is on screen; closing the old splash must not
    // delete the new one's files.
    VQNews::sharedNews()->processNewsData(newsDict(800));
    waitForPictures(2);
    tap(splash->closeButton());
    EXPECT_TRUE(pictureStored());
    ASSERT_TRUE(launch()->hasPendingNewsToShow());
    EXPECT_EQ(VQNews::sharedNews()->loadedNewsItem()->newsTimestamp, 800);
}

TEST_F(News, PromotionalAlertIsOfferedOnceWhateverTheAnswer) {
    // The shared grid takes ownership; g stays usable for feeding later server answers, whose
    // promoVideoText and promoVideoUrl become the alert.
    auto grid = std::make_unique<VQAppsGrid>();
    VQAppsGrid* g = grid.get();
    VQAppsGrid::setSharedAppsGrid(std::move(grid));
    g->updateAppsGridWithJSONDict(
        plat::Dict{{"promoVideoText", "Watch it?"}, {"promoVideoUrl", "https://v.example.test/1"}},
        true);
    VQNews* news = launch();
    ASSERT_TRUE(news->checkIfInAppNewsAlertToShow());
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].message, "Watch it?");
    EXPECT_EQ(alerts[0].tag, 6876);
    EXPECT_THAT(alerts[0].buttons, testing::ElementsAre("NO", "YES"));
    // Button 1 is "YES": it opens the link, tells the host the alert closed and records accepted
    // "yes".
    alerts[0].onDismiss(1);
    EXPECT_THAT(opened, testing::ElementsAre("https://v.example.test/1"));
    EXPECT_EQ(host.alertClosed, 1);
    EXPECT_EQ(VQAnalitics::recordedEvents().back().args.at("accepted"), "yes");
    EXPECT_FALSE(launch()->checkIfInAppNewsAlertToShow());  // remembered across launches

    // A news link already shown suppresses an alert with the same link; "NO" is remembered too.
    g->updateAppsGridWithJSONDict(
        plat::Dict{{"promoVideoText", "Again?"}, {"promoVideoUrl", "https://v.example.test/2"}},
        true);
    news = launch();
    // A link recorded as already shown counts like an answered alert.
    news->addShownNewsUrl("https://v.example.test/2");
    EXPECT_FALSE(news->checkIfInAppNewsAlertToShow());
    g->updateAppsGridWithJSONDict(
        plat::Dict{{"promoVideoText", "Third?"}, {"promoVideoUrl", "javascript:alert(1)"}}, true);
    ASSERT_TRUE(news->checkIfInAppNewsAlertToShow());
    alerts.back().onDismiss(1);  // a link that is not a web link is never followed
    EXPECT_EQ(opened.size(), 1u);
    // Once answered, the third alert is not offered again either.
    EXPECT_FALSE(news->checkIfInAppNewsAlertToShow());
}

}  // namespace
