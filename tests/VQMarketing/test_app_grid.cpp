// The app grid against local promotion servers: the launch sequence, the alternate host, faulty
// answers, refresh rules over virtual days, pages, classes, the icon cache and usage time.
#include <gmock/gmock.h>

#include "Classes/Dependencies/VQURLUtils.h"
#include "Classes/Dependencies/VQUtils.h"
#include "Classes/Grid/page/VQAppsGridViewController.h"
#include "PromoTestSupport.h"
#include "platform/Image.h"
#include "platform/Json.h"
#include "platform/NotificationCenter.h"
#include "platform/PropertyList.h"

using namespace promo_test;
using ::testing::ElementsAre;

namespace {

// Builds one catalogue item with a free price and a store link made from the id. Keys in `extra`
// replace the defaults, for example a textual "position".
plat::Dict item(const std::string& id, int position, plat::Dict extra = {}) {
    plat::Dict d{{"friendId", id},
                 {"position", position},
                 {"title", id + " title"},
                 {"storeUrl", "https://store.example.test/app?id=" + id + "&mt=8"},
                 {"price", 0.0}};
    for (auto& [k, v] : extra) d[k] = v;
    return d;
}

// Builds a catalogue group holding the given items.
plat::Dict group(const std::string& id, plat::Array items) {
    return {{"id", id}, {"title", id + " apps"}, {"color", "#ff0000"}, {"appGroupItems", items}};
}

// A promotion server for the grid: answers `answer` (or a fault) and serves pictures.
class GridServer : public LocalServer {
  public:
    // Each fault is a different way for a grid answer to go wrong: an error status, a body that is
    // not JSON, a JSON array instead of an object, a body cut short, or a 20 MiB object.
    enum class Fault { None, Status500, Garbage, NotAnObject, Truncated, Huge };
    GridServer() {
        // The fault and the answer are copied under the mutex, because serve() and fail() run on
        // the test thread while this handler runs on a pool thread.
        auto grid = [this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            Fault f;
            std::string body;
            {
                std::lock_guard lock(mutex);
                f = fault;
                body = answer;
            }
            switch (f) {
                case Fault::None:
                    res.set_content(body, "application/json");
                    break;
                case Fault::Status500:
                    res.status = 500;
                    res.set_content("{\"error\":\"down\"}", "application/json");
                    break;
                case Fault::Garbage:
                    res.set_content("<html>\x01\x02 not json", "text/html");
                    break;
                case Fault::NotAnObject:
                    res.set_content("[1,2,3]", "application/json");
                    break;
                // The response announces 1000 bytes more than the body, sends half of the body,
                // and ends on the next call, so the client receives a short response.
                case Fault::Truncated:
                    res.set_content_provider(
                        body.size() + 1000, "application/json",
                        [body](size_t offset, size_t, httplib::DataSink& sink) {
                            if (offset > 0) return false;
                            sink.write(body.data(), body.size() / 2);
                            return true;
                        });
                    break;
                case Fault::Huge:
                    res.set_content("{\"x\":\"" + std::string(20 * 1024 * 1024, 'x') + "\"}",
                                    "application/json");
                    break;
            }
        };
        // The same handler serves both device paths, so gridRequests() counts either one.
        server.Post("/rest/Chattercrew/v2/iPhone/", grid);
        server.Post("/rest/Chattercrew/v2/iPad/", grid);
        // Any path under /img/ returns a 57 by 57 PNG, whatever file name was asked for.
        server.Get("/img/.*", [this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            plat::Image img(57, 57);
            res.set_content(img.pngData(), "image/png");
        });
        server.Get("/rest/Chattercrew/v1/ping",
                   [this](const httplib::Request& req, httplib::Response& res) {
                       record(req);
                       res.set_content("{}", "application/json");
                   });
    }
    // Setting a new answer also clears any fault.
    void serve(const plat::Dict& d) {
        std::lock_guard lock(mutex);
        answer = plat::toJson(plat::Value(d));
        fault = Fault::None;
    }
    void fail(Fault f) {
        std::lock_guard lock(mutex);
        fault = f;
    }
    std::size_t gridRequests() {
        return countPath("/rest/Chattercrew/v2/iPhone/") + countPath("/rest/Chattercrew/v2/iPad/");
    }
    std::vector<Seen> gridSeen() {
        std::vector<Seen> out;
        for (auto& s : requests())
            if (s.path.rfind("/rest/Chattercrew/v2/", 0) == 0) out.push_back(s);
        return out;
    }

  private:
    std::mutex mutex;
    std::string answer = "{}";
    Fault fault = Fault::None;
};

struct IconWatcher : VQAppsGridDelegate {
    int available = 0;
    void gridIconIsAvailable() override { ++available; }
};

class AppGrid : public PromoFixture {
  protected:
    void SetUp() override {
        PromoFixture::SetUp();
        // The observation is kept as a member so it stays active for the whole test. Each
        // grid-loaded notification raises `loaded`.
        observation = plat::NotificationCenter::defaultCenter().observe(
            kVQGridHasBeenLoadedNotification, [this](const plat::Notification&) { ++loaded; });
    }
    // Both hosts on local servers with real-looking names.
    void useServers(GridServer& primary, GridServer& alternate) {
        // Each override has the form "host:port:address". It sends the named hosts to the local
        // servers, so the code under test sees ordinary host names.
        plat::HttpClient::setResolveOverrides(
            {"promo.yulemimic.test:" + std::to_string(primary.port) + ":127.0.0.1",
             "promo-alt.yulemimic.test:" + std::to_string(alternate.port) + ":127.0.0.1"});
        useHosts("http://promo.yulemimic.test:" + std::to_string(primary.port),
                 "http://promo-alt.yulemimic.test:" + std::to_string(alternate.port));
    }
    // The own app has position 5, and its icon and button are served here. The Twitter link is
    // deliberately a number, and "subscribed" is the string "false".
    plat::Dict catalogue(const std::string& server) {
        return {{"appGroups",
                 plat::Array{group(
                     "main", {item("vqyulemimic", 5,
                                   {{"iconUrl", server + "/img/yule57.png"},
                                    {"gridButtonUrl", server + "/img/button60.png"}}),
                              item("vqother", 1, {{"iconUrl", server + "/img/other57.png"}})})}},
                {"aboutFBUrl", "https://fb.example.test/maker"},
                {"aboutTWUrl", 42},
                {"promoText", "Try our apps"},
                {"subscribed", "false"},
                {"news_subject", "Join"},
                {"pnp", server + "/push"},
                {"ip", "10.0.0.1"},
                {"adProviderPriority", "house"}};
    }
    VQAppsGrid* grid() { return ZedaVeveDizu::sharedZedaVeveDizu(); }

    int loaded = 0;
    plat::NotificationCenter::Observation observation;
};

}  // namespace

TEST_F(AppGrid, FirstLaunchFetchesCachesAndAnnounces) {
    GridServer primary, alternate;
    useServers(primary, alternate);
    primary.serve(catalogue(VQSettings::current().primaryHost));
    IconWatcher watcher;
    grid()->setDelegate(&watcher);
    grid()->startUpGridLoadSequence();
    // Right after the start nothing has been announced yet; the load completes only once the loop
    // turns.
    EXPECT_EQ(loaded, 0);
    ASSERT_TRUE(spinUntil([&] { return loaded == 1; }));

    ASSERT_EQ(primary.gridRequests(), 1u);
    const Seen req = primary.gridSeen()[0];
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.body, "ia=vqyulemimic");
    EXPECT_EQ(req.param("appname"), "vqyulemimic");
    EXPECT_EQ(req.param("did"), "device-1234");
    EXPECT_EQ(req.param("vsg"), "true");
    EXPECT_EQ(req.param("last_update"), "0");
    EXPECT_EQ(req.param("newsTs"), "0");  // the first request of a launch carries news
    EXPECT_EQ(req.header("Content-Type"), "application/json");
    EXPECT_EQ(alternate.count(), 0u);

    EXPECT_TRUE(plat::fileExists(VQAppsGrid::dataFilePath()));
    ASSERT_EQ(grid()->getGridItems().size(), 2u);
    // The own app gets position -100, which sorts it ahead of the other app's 1.
    EXPECT_EQ(grid()->getGridItems()[0]->appId, "vqyulemimic");  // its own item sorts first
    EXPECT_EQ(grid()->getGridItems()[0]->positionInGrid, -100);
    // Under the "phone-hd" class, the icon file name's 57 becomes 114.
    EXPECT_THAT(grid()->getGridItems()[0]->iconURL, ::testing::EndsWith("/img/yule114.png"));
    EXPECT_EQ(grid()->aboutFBLink(), "https://fb.example.test/maker");
    // The number 42 is read as a link of "0".
    EXPECT_EQ(grid()->aboutTWLink(), "0");  // not a string
    EXPECT_EQ(grid()->promoText(), "Try our apps");
    // A "subscribed" value of "false" gives no subscription code.
    EXPECT_EQ(grid()->newsletterSubscriptionCode(), std::nullopt);
    EXPECT_EQ(grid()->newsletterSubscribeSubject(), "Join");
    EXPECT_TRUE(grid()->arePushNotificationsEnabled());
    EXPECT_THAT(grid()->adProvidersList(), ElementsAre("house"));

    // Icons and the grid button go into the cache; the delegate hears of the button.
    ASSERT_TRUE(spinUntil([&] {
        return primary.countPath("/img/button120.png") == 1 &&
               VQAsyncHttpRequest::registeredCount() == 0;
    }));
    // This small advance lets the delegate's notification about the button arrive.
    loop().advance(0.02);
    EXPECT_EQ(watcher.available, 1);
    EXPECT_EQ(VQFileLib::folderFileCount(VQAppsGrid::imageCacheFilePath()), 3u);
    ASSERT_NE(grid()->getGridItemButtonImage(), nullptr);
    // Cached pictures are not fetched again.
    const std::size_t fetched = primary.count();
    grid()->getGridItemButtonImage();
    EXPECT_EQ(primary.count(), fetched);
    grid()->setDelegate(nullptr);
}

TEST_F(AppGrid, FreshCacheAtLaunchSendsNothing) {
    GridServer primary, alternate;
    useServers(primary, alternate);
    plat::writeFileAtomically(
        VQAppsGrid::dataFilePath(),
        plat::toJson(plat::Value(catalogue(VQSettings::current().primaryHost))));
    // The cache is an hour old. Startup then announces the grid synchronously, with `loaded` at 1
    // and no spin, and sends no request.
    plat::setFileModificationDate(VQAppsGrid::dataFilePath(), plat::now() - 3600);
    grid()->startUpGridLoadSequence();
    EXPECT_EQ(loaded, 1);
    EXPECT_FALSE(grid()->gridUpdateInProgress());
    EXPECT_EQ(grid()->getGridItems().size(), 2u);
    EXPECT_EQ(VQAsyncHttpRequest::registeredCount(), 0u);

    // A day later the next check asks again; a second check within 50 seconds does not.
    loop().advance(86400);
    grid()->updateGridItemsIfNeeded();
    grid()->updateGridItemsIfNeeded();
    primary.serve(catalogue(VQSettings::current().primaryHost));
    ASSERT_TRUE(spinUntil([&] { return loaded == 2; }));
    // Ten seconds later another check sends nothing, so the request count stays at 1.
    loop().advance(10);
    grid()->updateGridItemsIfNeeded();
    EXPECT_EQ(primary.gridRequests(), 1u);
    EXPECT_EQ(primary.gridSeen()[0].param("newsTs"), "0");  // the session's first carries news
    // Forcing sends at once.
    grid()->setForceGridRefreshFlag(true);
    grid()->updateGridItemsIfNeeded();
    ASSERT_TRUE(spinUntil([&] { return loaded == 3; }));
    EXPECT_EQ(primary.gridRequests(), 2u);
    // Later requests in the same launch leave newsTs out entirely.
    EXPECT_EQ(primary.gridSeen()[1].param("newsTs"), "");  // later ones do not
}

TEST_F(AppGrid, FailingPrimaryHostSwitchesToTheAlternateAndThePingSwitchesBack) {
    using Fault = GridServer::Fault;
    // Huge is left out of this loop. Each round clears the library state, the state file and the
    // grid cache, so every fault starts from a first launch.
    for (Fault f : {Fault::Status500, Fault::Garbage, Fault::NotAnObject, Fault::Truncated}) {
        SCOPED_TRACE(static_cast<int>(f));
        resetLibrary();
        plat::removeItem(plat::Paths::documentsPath("hphs.txt"));
        plat::removeItem(VQAppsGrid::dataFilePath());
        loaded = 0;
        GridServer primary, alternate;
        useServers(primary, alternate);
        primary.fail(f);
        alternate.serve(catalogue(VQSettings::current().alternateHost));
        grid()->startUpGridLoadSequence();
        ASSERT_TRUE(spinUntil([&] { return loaded == 1; }));
        EXPECT_EQ(primary.gridRequests(), 1u);
        ASSERT_EQ(alternate.gridRequests(), 1u);  // "2nd_req" went to the alternate host at once
        EXPECT_TRUE(VQHttpProxyHelper::isProxyFallbackActive());
        EXPECT_EQ(grid()->getGridItems().size(), 2u);
        // Store links now go to the alternate host too.
        EXPECT_EQ(VQHttpProxyHelper::getUrl(VQSettings::current().primaryHost + "/x"),
                  VQSettings::current().alternateHost + "/x");

        // A day later the ping finds the primary host again.
        primary.serve(catalogue(VQSettings::current().primaryHost));
        // Just over a day passes, which is when the reachability ping is allowed to run.
        loop().advance(86401);
        VQHttpProxyHelper::checkIfPrimaryAddressReachable();
        ASSERT_TRUE(spinUntil([] { return !VQHttpProxyHelper::isProxyFallbackActive(); }));
        EXPECT_EQ(primary.countPath("/rest/Chattercrew/v1/ping"), 1u);
    }
}

TEST_F(AppGrid, FaultyAnswersLeaveTheCacheAndTheModelIntact) {
    using Fault = GridServer::Fault;
    GridServer primary, alternate;
    useServers(primary, alternate);
    const std::string good =
        plat::toJson(plat::Value(catalogue(VQSettings::current().primaryHost)));
    // Both hosts give the same fault, including Huge. The real-time limit goes up to 60 seconds
    // because Huge can send 20 MiB to each host.
    for (Fault f :
         {Fault::Status500, Fault::Garbage, Fault::NotAnObject, Fault::Truncated, Fault::Huge}) {
        SCOPED_TRACE(static_cast<int>(f));
        resetLibrary();
        loaded = 0;
        plat::writeFileAtomically(VQAppsGrid::dataFilePath(), good);
        // Clearing the last check date makes startup ask the server even though the cache file is
        // new.
        VQAppsGrid::invalidateLastCheckDate();
        primary.fail(f);
        alternate.fail(f);
        grid()->startUpGridLoadSequence();
        ASSERT_TRUE(spinUntil([&] { return loaded == 1; }, 60));
        // The cache file stays byte for byte as it was written, whichever fault occurred.
        EXPECT_EQ(plat::readFile(VQAppsGrid::dataFilePath()), good);
        EXPECT_EQ(grid()->getGridItems().size(), 2u);  // the cached grid is still there
        EXPECT_EQ(VQAsyncHttpRequest::registeredCount(), 0u);
    }
}

TEST_F(AppGrid, UsageTimeIsReportedAgainAfterAFailure) {
    GridServer primary, alternate;
    useServers(primary, alternate);
    primary.fail(GridServer::Fault::Status500);
    alternate.fail(GridServer::Fault::Status500);
    VQAppsGrid* g = grid();
    // 125 virtual seconds pass before usage time is taken.
    loop().advance(125);
    g->updateUsageTime(true);
    g->updateGridItems(std::string("manual"));
    ASSERT_TRUE(spinUntil([&] { return loaded == 1; }));
    EXPECT_EQ(primary.gridSeen().back().param("ut"), "125");
    // After the failed request, the 125 seconds are still pending in the previous-usage value.
    EXPECT_EQ(g->usageTimePrevious(), 125);
    EXPECT_EQ(g->usageTimeCurrent(), 0);
    loop().advance(60);
    primary.serve(catalogue(VQSettings::current().primaryHost));
    g->updateGridItems(std::string("manual"));
    ASSERT_TRUE(spinUntil([&] { return loaded == 2; }));
    // The pending 125 seconds are sent again, not the 60 seconds that passed since. After success
    // the pending value and the stored "g_put" are both cleared.
    EXPECT_EQ(primary.gridSeen().back().param("ut"), "125");  // the pending value again
    EXPECT_EQ(g->usageTimePrevious(), 0);
    EXPECT_EQ(g->usageTimeCurrent(), 0);
    EXPECT_EQ(plat::UserDefaults::standard().integerForKey("g_put"), 0);
}

TEST_F(AppGrid, ServerIdsAreEncodedWhenSentBack) {
    GridServer primary, alternate;
    useServers(primary, alternate);
    // The stored installs include a non-string entry, 7, which does not appear in the request.
    plat::writePropertyList(VQAppsGridInstalls::dataFilePath(),
                            plat::Value(plat::Dict{{"ias", plat::Array{"a&b=c", "x,y", 7}}}));
    primary.serve(catalogue(VQSettings::current().primaryHost));
    grid()->startUpGridLoadSequence();
    ASSERT_TRUE(spinUntil([&] { return loaded == 1; }));
    // Ids are joined with commas. Inside an id, "&" becomes %26, "=" becomes %3D and "," becomes
    // %2C, so a comma inside an id cannot split it in two.
    EXPECT_EQ(primary.gridSeen()[0].body, "ia=a%26b%3Dc,vqyulemimic,x%2Cy");
}

TEST_F(AppGrid, PagesOfNineInPortraitAndEightInLandscape) {
    plat::Array twelve, nineWithTwoHidden;
    for (int i = 0; i < 12; ++i) twelve.emplace_back(item("app" + std::to_string(i), i));
    for (int i = 0; i < 9; ++i)
        nineWithTwoHidden.emplace_back(
            item("b" + std::to_string(i), i, {{"hidden", i < 2 ? "1" : "0"}}));
    grid()->updateAppsGridWithJSONDict(
        plat::Dict{{"appGroups", plat::Array{group("g", twelve), group("h", nineWithTwoHidden)}}},
        true);
    // Twelve items make two portrait pages of 9 and 3. The group of nine fills one page, hidden
    // flags included.
    ASSERT_EQ(grid()->getGroupCount(), 3);
    EXPECT_EQ(grid()->getGridItemsForPage(0)->size(), 9u);
    EXPECT_EQ(grid()->getGridItemsForPage(1)->size(), 3u);
    EXPECT_EQ(grid()->getGridItemsForPage(2)->size(), 9u);
    EXPECT_EQ(grid()->appsGridGroupForPage(1)->groupId, "g");
    // A page past the end gives no value, while page -1 returns all 21 items.
    EXPECT_FALSE(grid()->getGridItemsForPage(3).has_value());
    EXPECT_EQ(grid()->getGridItemsForPage(-1)->size(), 21u);
    grid()->setLandscapeOrientation(true);
    // In landscape a page holds 8 items, so the twelve items split into 8 and 4.
    ASSERT_EQ(grid()->getGroupCount(), 3);  // 8 + 4, and the group of nine
    EXPECT_EQ(grid()->getGridItemsForPage(0)->size(), 8u);
    EXPECT_EQ(grid()->getGridItemsForPage(1)->size(), 4u);
    grid()->didShowPage(2);
    // didShowPage records one analytics event for an existing page and nothing for page 7.
    grid()->didShowPage(7);  // no such page: nothing
    EXPECT_EQ(VQAnalitics::recordedEvents().size(), 1u);
}

TEST_F(AppGrid, ClassRuleAndPositions) {
    // "vqyulemimic" (free) and "vqyulemimicpaid" share a class; "free2"/"paid2" are another
    // class of which nothing is installed.
    plat::Array items{item("vqyulemimicpaid", 3, {{"appClassId", "yule"}, {"price", 0.99}}),
                      item("vqyulemimic", 8, {{"appClassId", "yule"}}),
                      item("free2", 1, {{"appClassId", "two"}}),
                      item("paid2", 2, {{"appClassId", "two"}, {"price", "1.99"}}),
                      item("broken", 0, {{"title", plat::Array{}}, {"position", "x"}}),
                      "not an object",
                      plat::Dict{{"noFriendId", 1}}};
    // The string entry and the object without a friend id are dropped, which leaves 5 of the 7
    // entries.
    grid()->updateAppsGridWithJSONDict(plat::Dict{{"appGroups", group("g", items)}}, true);
    const auto& all = grid()->getGridItems();
    ASSERT_EQ(all.size(), 5u);
    std::map<std::string, VQAppsGridItemPtr> by;
    for (const auto& i : all) by[i->appId] = i;
    EXPECT_EQ(all[0]->appId, "vqyulemimic");
    EXPECT_EQ(all[1]->appId, "vqyulemimicpaid");
    // The paid app of the own class follows the own app at -99.
    EXPECT_EQ(by["vqyulemimicpaid"]->positionInGrid, -99);
    EXPECT_FALSE(by["vqyulemimicpaid"]->isAppHidden);  // its class holds this application
    EXPECT_FALSE(by["free2"]->isAppHidden);
    EXPECT_TRUE(by["paid2"]->isAppHidden);  // nothing of that class is installed
    // A title that is not a string becomes empty, and the item is still kept.
    EXPECT_EQ(by["broken"]->title, "");
    EXPECT_TRUE(by["vqyulemimic"]->giftIconEnabled);
    EXPECT_TRUE(
        by["vqyulemimic"]->openAppStoreGiftUrl(std::string("https://gift.example.test/?id=%@")));
    // The gift template's %@ is replaced by the item's id.
    EXPECT_EQ(opened.back(), "https://gift.example.test/?id=vqyulemimic");
    EXPECT_EQ(grid()->homeGroup(), 0);
}

TEST_F(AppGrid, RetinaAdjustmentTouchesOnlyTheFileName) {
    // Only the number in the file name changes; the "57" and "60" directories stay as they are.
    EXPECT_EQ(VQAppsGrid::getRetinaImageUrl("http://h/57/icon57.png", true),
              "http://h/57/icon114.png");
    EXPECT_EQ(VQAppsGrid::getRetinaImageUrl("http://h/60/btn60.png", false),
              "http://h/60/btn120.png");
    // Under the plain "phone" class the URL comes back unchanged.
    plat::Device::configureClass("phone");
    EXPECT_EQ(VQAppsGrid::getRetinaImageUrl("http://h/57/icon57.png", true),
              "http://h/57/icon57.png");
}

TEST_F(AppGrid, DamagedCachedPictureIsFetchedAgain) {
    GridServer primary, alternate;
    useServers(primary, alternate);
    const std::string url = VQSettings::current().primaryHost + "/img/pic.png";
    plat::createDirectories(VQAppsGrid::imageCacheFilePath());
    plat::writeFileAtomically(VQAppsGrid::cacheFileForImageURL(url), "not a picture");
    int calls = 0;
    // A cached file that is not a picture counts as a miss: the call returns null and starts a
    // fetch, whose callback runs once.
    EXPECT_EQ(VQAppsGrid::getGridImage(url, [&](VQAsyncHttpRequest&) { ++calls; }), nullptr);
    ASSERT_TRUE(spinUntil([&] { return calls == 1; }));
    // Once the fetch has replaced the file, the same URL returns a picture without a callback.
    EXPECT_NE(VQAppsGrid::getGridImage(url, nullptr), nullptr);
}

TEST_F(AppGrid, ThePictureCacheIsOneFilePerPictureWhicheverHostAnsweredAndOldOnesGo) {
    // The same picture from the primary and the alternate host is one file.
    EXPECT_EQ(VQAppsGrid::cacheFileForImageURL("http://promo.yulemimic.test:8080/img/a57.png"),
              VQAppsGrid::cacheFileForImageURL("https://promo-alt.yulemimic.test/img/a57.png"));
    // The cache file name depends on the path, not on the scheme, host or port.
    EXPECT_NE(VQAppsGrid::cacheFileForImageURL("http://promo.yulemimic.test/img/a57.png"),
              VQAppsGrid::cacheFileForImageURL("http://promo.yulemimic.test/img2/a57.png"));

    // Pictures unused for a month are removed at launch; one in use is kept.
    GridServer primary, alternate;
    useServers(primary, alternate);
    primary.serve(catalogue(VQSettings::current().primaryHost));
    plat::createDirectories(VQAppsGrid::imageCacheFilePath());
    const std::string used = VQSettings::current().primaryHost + "/img/used.png";
    const std::string stale = VQAppsGrid::cacheFileForImageURL("http://x.test/img/stale.png");
    const std::string png = plat::Image(8, 8).pngData();
    plat::writeFileAtomically(VQAppsGrid::cacheFileForImageURL(used), png);
    plat::writeFileAtomically(stale, png);
    // Both files are set to 60 seconds past the maximum age.
    const double monthAgo = plat::now() - VQAppsGrid::kImageCacheMaxAge - 60;
    plat::setFileModificationDate(stale, monthAgo);
    plat::setFileModificationDate(VQAppsGrid::cacheFileForImageURL(used), monthAgo);
    // Reading the used picture renews its date, so the cleanup at startup keeps it.
    EXPECT_NE(VQAppsGrid::getGridImage(used, nullptr), nullptr);  // a hit renews its date
    grid()->startUpGridLoadSequence();
    ASSERT_TRUE(spinUntil([&] { return loaded == 1; }));
    EXPECT_FALSE(plat::fileExists(stale));
    EXPECT_TRUE(plat::fileExists(VQAppsGrid::cacheFileForImageURL(used)));
}

TEST_F(AppGrid, AFailedRequestOnTheAlternateHostSwitchesBackToThePrimary) {
    GridServer primary, alternate;
    useServers(primary, alternate);
    // An earlier run left the fallback on; the alternate host is down now.
    VQHttpProxyHelper::setProxyFallbackActive(true);
    alternate.fail(GridServer::Fault::Status500);
    primary.serve(catalogue(VQSettings::current().primaryHost));
    grid()->startUpGridLoadSequence();
    ASSERT_TRUE(spinUntil([&] { return loaded == 1; }));
    EXPECT_EQ(alternate.gridRequests(), 1u);
    EXPECT_EQ(primary.gridRequests(), 1u);  // "2nd_req" went to the primary host
    EXPECT_FALSE(VQHttpProxyHelper::isProxyFallbackActive());
    EXPECT_EQ(grid()->getGridItems().size(), 2u);
}

TEST_F(AppGrid, ServerTextsAndAddressesAreCheckedBeforeTheyLeaveTheApp) {
    // The tell-a-friend mail keeps only plain tags and web links of the server's rich text.
    grid()->updateAppsGridWithJSONDict(
        plat::Dict{{"promoRichText",
                    "<p>Hi <script>steal()</script><img src=x onerror=alert(1)>"
                    "<a href=\"mailto:a@example.test?attach=/etc/passwd\">mail</a> "
                    "<a href=\"https://ok.example.test/\">ok</a></p>"}},
        true);
    VQAppsGridItem item("vqyulemimic");
    item.title = "Yulemimic";
    item.iconURL = "https://cdn.example.test/icon.png";
    const std::string body = VQAppsGridViewController::tellAFriendBody(item);
    EXPECT_EQ(body.find("<script"), std::string::npos) << body;
    EXPECT_EQ(body.find("<img src=x"), std::string::npos) << body;
    EXPECT_EQ(body.find("<a href=\"mailto"), std::string::npos) << body;
    EXPECT_NE(body.find("<a href=\"https://ok.example.test/\">ok</a>"), std::string::npos) << body;

    // Store and gift addresses are opened only as web links.
    const std::size_t before = opened.size();
    // A store address that is not a web link is refused, and so is a gift template with a mailto
    // scheme. Nothing reaches the open handler.
    item.appStoreURL = "mailto:a@example.test?attach=/etc/passwd";
    EXPECT_FALSE(item.openAppStoreUrl());
    item.appStoreURL = "https://store.example.test/app?id=42";
    EXPECT_FALSE(item.openAppStoreGiftUrl(std::string("mailto:a@example.test?body=%@")));
    EXPECT_EQ(opened.size(), before);
    EXPECT_TRUE(item.openAppStoreUrl());
    EXPECT_EQ(opened.back(), "https://store.example.test/app?id=42");
}
