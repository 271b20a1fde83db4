// The launch sequence of the application delegate against the promotion library's neutral
// collaborators: order, first launch, push at launch, launch URLs, display-class changes and
// the reset of sharing logins.
#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>

#include "character/SantaHarness.h"
#include "Classes/Dependencies/VQSettings.h"
#include "platform/NotificationCenter.h"
#include "platform/Window.h"
#include "sharing/ShareMainView.h"
#include "shell_test_support.h"

using shelltest::ShellTest;
using ::testing::ElementsAre;

namespace {

// Archives the session under the delegate's key into documents/sharingSettings.plist, where the
// launch reads it back. An ASSERT inside a void helper ends only the helper, not the calling test.
void writeSession(const SharingSessionData& data) {
    plat::KeyedArchiver archiver;
    archiver.encodeObject(MimicorAppDelegate::kSharingDataKey, &data);
    ASSERT_TRUE(archiver.writeToFile(plat::Paths::documentsPath("sharingSettings.plist")));
}

}  // namespace

TEST_F(ShellTest, FirstLaunchRunsEveryStepInOrder) {
    makeDelegate();
    // Unlike launch(), a headless window is installed first, so the main screen can find itself
    // inside a window.
    delegate->setWindow(std::make_unique<plat::Window>(plat::WindowBackend::Headless, "test"));
    EXPECT_TRUE(delegate->didFinishLaunchingWithOptions({}));

    // ElementsAre requires exactly these entries in exactly this order, so any traced call that is
    // added, dropped or moved fails the test. The main screen comes after the analytics session
    // has started.
    EXPECT_THAT(
        VQCallLog::entries(),
        ElementsAre("VQFunNetwork.getLibVersion", "VelquinNews.sharedNews",
                    "ZedaVeveDizu.sharedZedaVeveDizu", "AppsGridOffers.sharedOffers",
                    "VQAnalitics.setSharedVQAnalitics", "ZedaVeveDizu.getDisplayResolutionStr",
                    "NetworkActivityIndicator.init", "VQNews.checkForNewsIfNeeded",
                    "VQAppsGrid.startUpGridLoadSequence", "ReachabilityObserver.init",
                    "VQAnalyticsIds.getAnalyticsId", "VQAnalitics.startSession",
                    "MainScreen.create:YulemimicViewController",
                    "MainScreen.setDidStartViaOpenURL:NO", "MainScreen.loadViewIfNeeded"));
    // The main screen set itself up last: in the window, as the news host, with its flags.
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(screen->loadedInWindow);
    EXPECT_TRUE(screen->loadedAsNewsHost);
    // The shared objects are the application's own classes.
    EXPECT_NE(dynamic_cast<VelquinNews*>(VQNews::sharedNews()), nullptr);
    EXPECT_NE(dynamic_cast<ZedaVeveDizu*>(VQAppsGrid::sharedAppsGrid()), nullptr);
    EXPECT_NE(dynamic_cast<AppsGridOffers*>(VQAppsGridInstalls::sharedInstalls()), nullptr);

    // First launch: the display class is recorded without counting as a change, the sharing
    // session is empty, the launch came from the home screen.
    EXPECT_EQ(plat::readFile(documents("displayRes.txt")).value_or("?"), "960");
    EXPECT_FALSE(delegate->didDisplayTypeChange());
    EXPECT_EQ(delegate->sharingSessionData(), SharingSessionData());
    EXPECT_THAT(launchEvents(),
                ElementsAre(VQAnalyticsEvent{"AppLaunched", {{"launchedVia", "homescreen"}}}));
    // The analytics session starts with the configured key (the settings' default here).
    EXPECT_TRUE(VQAnalitics::sessionStarted());
    // No settings override is set here, so the key is the phone default.
    EXPECT_EQ(VQAnalitics::sessionKey(), VQSettings::defaults().analyticsKeyPhone);

    // Platform state and the screens.
    EXPECT_TRUE(plat::Application::shared().isStatusBarHidden());
    EXPECT_FALSE(delegate->canRegisterForPush());
    EXPECT_FALSE(delegate->didReceivePushNotification());
    EXPECT_NE(delegate->reachObserver(), nullptr);
    ASSERT_NE(delegate->viewController(), nullptr);
    EXPECT_EQ(VQNews::sharedNews()->delegate(), delegate->viewController());
    ASSERT_NE(delegate->navController(), nullptr);
    EXPECT_TRUE(delegate->navController()->isNavigationBarHidden());
    EXPECT_EQ(delegate->navController()->barStyle(), 2);
    EXPECT_EQ(delegate->topViewController(), delegate->viewController());
    // The main screen's view is in the window, inside the container's view.
    auto* root = &delegate->window()->rootView();
    // Exactly one subview, the navigation container's view; the main screen's view sits one level
    // further down.
    ASSERT_EQ(root->subviews().size(), 1u);
    EXPECT_EQ(root->subviews()[0], &delegate->navController()->view());
    EXPECT_EQ(delegate->viewController()->view().superview(), &delegate->navController()->view());
    EXPECT_EQ(plat::Window::main(), delegate->window());
}

TEST_F(ShellTest, TabletLoadsTheTabletInterface) {
    plat::Device::configureClass("tablet");
    launch();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->nibName, "YulemimicViewControllerIpad");
    // The tablet both picks the Ipad nib and records 1024 as its display class.
    EXPECT_EQ(plat::readFile(documents("displayRes.txt")).value_or("?"), "1024");
}

TEST_F(ShellTest, AnalyticsSessionStartsWhenAKeyIsConfigured) {
    VQSettings settings = VQSettings::current();
    settings.analyticsKeyPhone = "ABCDEFGHIJ0123456789";
    VQSettings::setCurrent(settings);
    launch();
    // Reloading the settings drops the override so it does not reach later tests; the session had
    // already taken the key during the launch.
    VQSettings::reload();
    EXPECT_TRUE(VQAnalitics::sessionStarted());
    EXPECT_EQ(VQAnalitics::sessionKey(), "ABCDEFGHIJ0123456789");
    EXPECT_FALSE(VQAnalitics::sessionReportsOnCloseAndPause());
}

TEST_F(ShellTest, PushNotificationAtLaunch) {
    struct Case {
        const char* name;
        bool inOptions;
        int badge;
        bool withUrl;
        bool push;
    };
    const Case cases[] = {
        {"options key", true, 0, false, true},
        {"badge", false, 3, false, true},
        {"options key and badge", true, 1, false, true},
        {"push wins over a URL", true, 0, true, true},
        {"badge wins over a URL", false, 2, true, true},
        {"URL only", false, 0, true, false},
        {"nothing", false, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with empty traces, events and shared objects, and the badge is set
        // before launch because a non-zero badge alone counts as a push launch.
        relaunchWorld();
        plat::Application::shared().setApplicationIconBadgeNumber(c.badge);
        LaunchOptions options;
        if (c.inOptions) options.remoteNotification = plat::Dict{{"aps", plat::Dict{}}};
        if (c.withUrl) options.url = "yulemimic://grid";
        launch(options);

        // The launch clears the badge in every case, whether or not it counted as a push.
        EXPECT_EQ(plat::Application::shared().applicationIconBadgeNumber(), 0);
        EXPECT_EQ(delegate->didReceivePushNotification(), c.push);
        EXPECT_EQ(VQNews::sharedNews()->waitLongerAtStartup(), c.push);
        EXPECT_EQ(traced("VQNews.setWaitLongerAtStartup:YES"), c.push);
        // Both refreshes forced (the display class did not change: no other cause).
        EXPECT_EQ(tracedCount("VQAppsGrid.invalidateLastCheckDate"), c.push ? 1 : 0);
        EXPECT_EQ(tracedCount("VQNews.invalidateLastCheckDate"), c.push ? 1 : 0);
        // The launch source has a priority: notification, then URL, then home screen. In "badge
        // wins over a URL" the badge is 2 and there is a URL, so via is notification while the
        // open-URL flags are still true.
        const char* via = c.push ? "notification" : c.withUrl ? "grid" : "homescreen";
        EXPECT_THAT(launchEvents(),
                    ElementsAre(VQAnalyticsEvent{"AppLaunched", {{"launchedVia", via}}}));
        EXPECT_EQ(delegate->didStartViaOpenUrl(), c.withUrl);
        EXPECT_EQ(screen->didStartViaOpenURL, c.withUrl);
    }
}

TEST_F(ShellTest, PushAtLaunchIsHandledBeforeTheDisplayCheck) {
    plat::Application::shared().setApplicationIconBadgeNumber(1);
    launch();
    const auto log = VQCallLog::entries();
    // The index of the first match, or the log size when there is none, so a missing entry sorts
    // after everything.
    auto pos = [&](const std::string& s) {
        return std::find(log.begin(), log.end(), s) - log.begin();
    };
    // The chain runs from shared analytics, to waiting longer, to the grid's invalidation, to the
    // news' invalidation, and finally to the display resolution read.
    EXPECT_LT(pos("VQAnalitics.setSharedVQAnalitics"), pos("VQNews.setWaitLongerAtStartup:YES"));
    EXPECT_LT(pos("VQNews.setWaitLongerAtStartup:YES"), pos("VQAppsGrid.invalidateLastCheckDate"));
    EXPECT_LT(pos("VQAppsGrid.invalidateLastCheckDate"), pos("VQNews.invalidateLastCheckDate"));
    EXPECT_LT(pos("VQNews.invalidateLastCheckDate"), pos("ZedaVeveDizu.getDisplayResolutionStr"));
}

TEST_F(ShellTest, LaunchUrlDuringSingleSignOnIsTheReturnOfTheLogin) {
    SharingSessionData session;
    session.setIsSingleSignOnActive(true);
    session.setShareType(5);
    session.setImagePath("/tmp/postcard.jpg");
    writeSession(session);

    LaunchOptions options;
    // A URL while the stored session has single sign-on active is taken as the login's return.
    options.url = "fb123456://authorize#access_token=x";
    launch(options);
    EXPECT_TRUE(delegate->isSingleSignOnStart());
    EXPECT_EQ(delegate->startUrl(), options.url);
    EXPECT_TRUE(delegate->didStartViaOpenUrl());
    EXPECT_EQ(delegate->sharingSessionData(), session);
    // No AppLaunched event is logged when the launch is the login's return.
    EXPECT_TRUE(launchEvents().empty());
    // The news host blocks the splash while the login returns.
    EXPECT_TRUE(delegate->viewController()->isSingleSignOnStart());
    EXPECT_FALSE(delegate->viewController()->didReceivePushNotification());
}

TEST_F(ShellTest, SingleSignOnInProgressWithoutUrlLogsNoLaunch) {
    SharingSessionData session;
    session.setIsSingleSignOnActive(true);
    writeSession(session);
    launch();
    // The stored flag alone is not enough: without a URL this is no single sign-on start, yet no
    // launch event is logged either.
    EXPECT_FALSE(delegate->isSingleSignOnStart());
    EXPECT_FALSE(delegate->startUrl().has_value());
    EXPECT_TRUE(launchEvents().empty());
}

TEST_F(ShellTest, LaunchUrlWithoutLoginInProgress) {
    LaunchOptions options;
    options.url = "yulemimic://open";
    launch(options);
    EXPECT_FALSE(delegate->isSingleSignOnStart());
    EXPECT_EQ(delegate->startUrl(), options.url);
    EXPECT_TRUE(screen->loadedWithOpenURLFlag);
    EXPECT_THAT(launchEvents(),
                ElementsAre(VQAnalyticsEvent{"AppLaunched", {{"launchedVia", "grid"}}}));
    // A URL handed over later is only acknowledged.
    EXPECT_TRUE(delegate->handleOpenURL("yulemimic://other"));
    // The launch URL is kept; the later one does not replace it.
    EXPECT_EQ(delegate->startUrl(), options.url);
}

TEST_F(ShellTest, DisplayClassCheck) {
    struct Case {
        const char* device;
        const char* stored;  // nullptr: no file
        const char* current;
        bool changed;
    };
    // For example, phone with 960 stored now reads 480: that is a change, the file is rewritten to
    // 480 and both check dates are invalidated once. A missing file is not a change, but an empty
    // stored value is.
    const Case cases[] = {
        {"phone-hd", nullptr, "960", false}, {"phone-hd", "960", "960", false},
        {"phone-hd", "480", "960", true},    {"phone", "960", "480", true},
        {"phone", "480", "480", false},      {"tablet", "960", "1024", true},
        {"tablet", "1024", "1024", false},   {"phone-hd", "", "960", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.device) + " stored " + (c.stored ? c.stored : "(none)"));
        relaunchWorld();
        plat::Device::configureClass(c.device);
        const std::string file = documents("displayRes.txt");
        // The documents folder survives relaunchWorld, so each case removes the file and writes
        // its own stored value.
        plat::removeItem(file);
        if (c.stored) {
            ASSERT_TRUE(plat::writeFileAtomically(file, c.stored));
        }
        launch();
        EXPECT_EQ(delegate->didDisplayTypeChange(), c.changed);
        EXPECT_EQ(plat::readFile(file).value_or("?"), c.current);
        EXPECT_EQ(tracedCount("VQAppsGrid.invalidateLastCheckDate"), c.changed ? 1 : 0);
        EXPECT_EQ(tracedCount("VQNews.invalidateLastCheckDate"), c.changed ? 1 : 0);
    }
}

TEST_F(ShellTest, UnchangedDisplayClassFileIsNotRewritten) {
    const std::string file = documents("displayRes.txt");
    ASSERT_TRUE(plat::writeFileAtomically(file, "960"));
    // Backdating by a day makes any rewrite show up plainly in the modification time.
    const auto before = std::filesystem::last_write_time(file) - std::chrono::hours(24);
    std::filesystem::last_write_time(file, before);
    launch();
    EXPECT_EQ(std::filesystem::last_write_time(file), before);
}

TEST_F(ShellTest, ClearLoginDataResetsOnce) {
    auto& defaults = plat::UserDefaults::standard();
    defaults.setBool("clear_login_data", true);
    defaults.setString("facebook-accessToken", "token");
    defaults.setDouble("facebook-expirationDate", 12345.0);
    ASSERT_TRUE(defaults.synchronize());
    // The file name is the literal text kCredentialsFilename inside documents.
    ASSERT_TRUE(plat::writeFileAtomically(documents("kCredentialsFilename"), "credentials"));
    const int before = ShareMainView::logoutCount();

    launch();
    EXPECT_EQ(ShareMainView::logoutCount(), before + 1);
    EXPECT_FALSE(plat::fileExists(documents("kCredentialsFilename")));
    // Stored, not only in memory.
    plat::UserDefaults reread(defaultsPath());
    EXPECT_TRUE(reread.hasKey("clear_login_data"));
    // The key stays but is set to false, which keeps a later launch from resetting again.
    EXPECT_FALSE(reread.boolForKey("clear_login_data"));
    EXPECT_FALSE(reread.hasKey("facebook-accessToken"));
    EXPECT_FALSE(reread.hasKey("facebook-expirationDate"));
    // The reset comes after the analytics session and before the main screen.
    const auto log = VQCallLog::entries();
    auto pos = [&](const std::string& s) {
        return std::find(log.begin(), log.end(), s) - log.begin();
    };
    EXPECT_LT(pos("VQAnalyticsIds.getAnalyticsId"),
              pos("MainScreen.create:YulemimicViewController"));

    relaunchWorld();
    launch();
    // The second launch sees the setting false, so the logout count does not move.
    EXPECT_EQ(ShareMainView::logoutCount(), before + 1);
}

TEST_F(ShellTest, NoResetWithoutTheSetting) {
    const int before = ShareMainView::logoutCount();
    ASSERT_TRUE(plat::writeFileAtomically(documents("kCredentialsFilename"), "credentials"));
    launch();
    EXPECT_EQ(ShareMainView::logoutCount(), before);
    EXPECT_TRUE(plat::fileExists(documents("kCredentialsFilename")));
}

TEST_F(ShellTest, WithoutAMainScreenFactoryTheLaunchStillCompletes) {
    delegate = std::make_unique<MimicorAppDelegate>();
    delegate->setRedirectsStandardStreams(false);
    // Without a factory there is no main screen, yet the launch still returns true and logs one
    // launch event.
    EXPECT_TRUE(delegate->didFinishLaunchingWithOptions({}));
    EXPECT_EQ(delegate->viewController(), nullptr);
    EXPECT_EQ(delegate->topViewController(), nullptr);
    EXPECT_EQ(launchEvents().size(), 1u);
}

TEST_F(ShellTest, GetDelegateAnswersTheLiveDelegate) {
    EXPECT_EQ(MimicorAppDelegate::getDelegate(), nullptr);
    launch();
    // getDelegate follows the delegate's lifetime: null before it exists and again after it is
    // destroyed.
    EXPECT_EQ(MimicorAppDelegate::getDelegate(), delegate.get());
    delegate.reset();
    EXPECT_EQ(MimicorAppDelegate::getDelegate(), nullptr);
}

// The app's own main screen sets itself up when its view is loaded, not when it is made.
TEST(CharacterMainScreen, SetsItselfUpOnceWhenItsViewIsLoadedNotWhenItIsMade) {
    santa_test::SantaHarness environment;  // bundle, data folder, virtual clock, no microphone
    // Making the screen leaves the audio controller and the current animation unset.
    std::unique_ptr<MainScreen> screen = makeMainScreen("YulemimicViewController");
    MimicorViewController* c = screen->characterController();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->audioController(), nullptr);
    EXPECT_EQ(c->currAnimation(), nullptr);
    screen->loadViewIfNeeded();
    ASSERT_NE(c->audioController(), nullptr);
    EXPECT_EQ(c->currAnimation(), c->animIntro());
    SpeakHereController* audio = c->audioController();
    screen->loadViewIfNeeded();
    // A second load keeps the same audio controller, so the setup ran only once.
    EXPECT_EQ(c->audioController(), audio);
    EXPECT_EQ(c->currAnimation(), c->animIntro());
}
