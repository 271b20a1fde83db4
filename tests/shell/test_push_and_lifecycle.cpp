// Push registration, grid arrival, termination, resign-active saving, memory warnings, the
// screen on top and rotation.
#include <gmock/gmock.h>

#include "animation/MemImageCache.h"
#include "animation/SoundAnimation.h"
#include "platform/NotificationCenter.h"
#include "shell_test_support.h"

using shelltest::FakeMainScreen;
using shelltest::ShellTest;
using ::testing::ElementsAre;

namespace {

// Keeps only the analytics events named "PushNotifications", in recorded order, so the push tests
// can compare the whole subscription log with ElementsAre without other events getting in the way.
std::vector<VQAnalyticsEvent> pushEvents() {
    std::vector<VQAnalyticsEvent> out;
    for (auto& e : VQAnalitics::recordedEvents())
        if (e.name == "PushNotifications") out.push_back(e);
    return out;
}

// Posts the grid-loaded notice on the default center, as the grid does when it arrives. The
// delegate reacts only while it observes; after termination nothing happens, as the termination
// test checks.
void postGridLoaded() {
    plat::NotificationCenter::defaultCenter().post(kVQGridHasBeenLoadedNotification);
}

}  // namespace

TEST_F(ShellTest, PushRegistrationWaitsForTheEndOfTheIntroAndHappensOnce) {
    auto& app = plat::Application::shared();
    // The request count is read before launch and later checked as a difference, because the
    // application object is shared by every test in the process.
    const int before = app.remoteNotificationRequests();
    launch();
    VQAppsGrid::sharedAppsGrid()->setPushNotificationsURL("http://127.0.0.1:1/push");

    // The grid arrives while the intro plays: nothing is requested yet.
    postGridLoaded();
    EXPECT_TRUE(delegate->gridHasBeenLoaded());
    EXPECT_EQ(screen->gridLoadedCalls, 1);
    EXPECT_EQ(app.remoteNotificationRequests(), before);
    // Even with the push URL set, asking before setCanRegisterForPush(true) must leave the count
    // at before.
    delegate->registerForPushIfEnabled();
    EXPECT_EQ(app.remoteNotificationRequests(), before);
    EXPECT_FALSE(MimicorAppDelegate::pushRegistrationRequested());

    // The intro is over: the main screen allows registration.
    delegate->setCanRegisterForPush(true);
    delegate->registerForPushIfEnabled();
    EXPECT_EQ(app.remoteNotificationRequests(), before + 1);
    EXPECT_TRUE(MimicorAppDelegate::pushRegistrationRequested());

    // Never twice in one process, whoever asks.
    delegate->registerForPushIfEnabled();
    // Both entry points and another grid notice are tried. The once-only flag is read through
    // MimicorAppDelegate::pushRegistrationRequested(), a class-level call, so it holds across
    // every way of asking.
    delegate->registerForPushNotifications();
    postGridLoaded();
    EXPECT_EQ(screen->gridLoadedCalls, 2);
    EXPECT_EQ(app.remoteNotificationRequests(), before + 1);

    // Not even from a second delegate in the same process.
    relaunchWorld();
    // A new delegate alone would not ask again, because the class-level flag survives
    // relaunchWorld. Only after this reset does the count reach before + 2.
    MimicorAppDelegate::resetPushRegistrationRequest();
    launch();
    VQAppsGrid::sharedAppsGrid()->setPushNotificationsURL("http://127.0.0.1:1/push");
    delegate->setCanRegisterForPush(true);
    delegate->registerForPushIfEnabled();
    EXPECT_EQ(app.remoteNotificationRequests(), before + 2);
}

TEST_F(ShellTest, FirstGridArrivalRegistersWhenAlreadyAllowed) {
    auto& app = plat::Application::shared();
    const int before = app.remoteNotificationRequests();
    launch();
    VQAppsGrid::sharedAppsGrid()->setPushNotificationsURL("http://127.0.0.1:1/push");
    delegate->setCanRegisterForPush(true);
    // With permission already given and the URL set, the grid notice itself sends the request,
    // with no explicit registerForPushIfEnabled call.
    postGridLoaded();
    EXPECT_EQ(app.remoteNotificationRequests(), before + 1);
}

TEST_F(ShellTest, NoRegistrationWhileTheServerHasNotEnabledPush) {
    auto& app = plat::Application::shared();
    const int before = app.remoteNotificationRequests();
    launch();
    delegate->setCanRegisterForPush(true);
    // No push URL is set in this test, so neither the direct call nor the later grid notice may
    // raise the request count.
    delegate->registerForPushIfEnabled();
    postGridLoaded();
    EXPECT_EQ(app.remoteNotificationRequests(), before);
}

TEST_F(ShellTest, RegistrationAnswersLogTheFirstResponseOnly) {
    launch();
    // Every token answer is passed on to registerForPushWithProvider, which is traced twice after
    // two answers. Analytics records only the first answer, so a later failure adds no "no" event.
    delegate->didRegisterForRemoteNotificationsWithDeviceToken(plat::Data{1, 2, 3});
    EXPECT_TRUE(traced("VQAppsGrid.registerForPushWithProvider"));
    EXPECT_THAT(pushEvents(),
                ElementsAre(VQAnalyticsEvent{"PushNotifications", {{"subscribed", "yes"}}}));
    delegate->didRegisterForRemoteNotificationsWithDeviceToken(plat::Data{1, 2, 3});
    delegate->didFailToRegisterForRemoteNotificationsWithError("offline");
    EXPECT_EQ(pushEvents().size(), 1u);
    EXPECT_EQ(tracedCount("VQAppsGrid.registerForPushWithProvider"), 2);
}

TEST_F(ShellTest, FailedRegistrationOnAFreshInstallLogsNo) {
    launch();
    VQAppsGrid::sharedAppsGrid()->setPushNotificationsURL("http://127.0.0.1:1/push");
    delegate->setCanRegisterForPush(true);
    delegate->registerForPushIfEnabled();  // the desktop answers with a failure, on the loop
    EXPECT_TRUE(pushEvents().empty());
    // The failure answer is queued on the main loop. Advancing its clock by 0.1 delivers it, and
    // before that no event may exist.
    plat::RunLoop::main().advance(0.1);
    EXPECT_THAT(pushEvents(),
                ElementsAre(VQAnalyticsEvent{"PushNotifications", {{"subscribed", "no"}}}));
}

TEST_F(ShellTest, NotificationWhileRunningForcesBothRefreshes) {
    launch();
    VQCallLog::clear();
    // A remote notification while running invalidates the grid's check date and then the news
    // check date. ElementsAre checks that order and that nothing else was logged after clear().
    delegate->didReceiveRemoteNotification(plat::Dict{{"aps", plat::Dict{}}});
    EXPECT_TRUE(delegate->didReceivePushNotification());
    EXPECT_THAT(VQCallLog::entries(), ElementsAre("VQAppsGrid.invalidateLastCheckDate",
                                                  "VQNews.invalidateLastCheckDate"));
    delegate->setDidReceivePushNotification(false);  // the main screen consumed it
    EXPECT_FALSE(delegate->didReceivePushNotification());
}

TEST_F(ShellTest, TerminationSavesTheSessionAndLogsStatsOnce) {
    launch();
    // Non-default values make the saved archive differ from a default-constructed
    // SharingSessionData, so the round trip below proves that a real save happened.
    delegate->sharingSessionData().setShareType(3);
    delegate->sharingSessionData().setVideoPath("/tmp/AR_Video.mp4");
    auto* analytics = VQAnalitics::sharedVQAnalitics();
    auto& center = plat::NotificationCenter::defaultCenter();
    // Posting the notice marks the delegate terminated and logs app stats once. It also writes
    // sharingSettings.plist, holding the session under "sharingDataKey".
    center.post(plat::kAppWillTerminate);
    EXPECT_TRUE(delegate->hasTerminated());
    EXPECT_EQ(analytics->appStatsCount(), 1);

    auto archive = plat::KeyedUnarchiver::fromFile(documents("sharingSettings.plist"));
    ASSERT_TRUE(archive);
    auto object = archive->decodeObject("sharingDataKey");
    ASSERT_TRUE(object);
    EXPECT_EQ(object->className(), "SharingSessionData");
    // Decoding with initWithCoder must rebuild a session equal to the live one under operator==.
    EXPECT_EQ(SharingSessionData::initWithCoder(*object), delegate->sharingSessionData());

    // The platform callback after the notification (or a second notice) changes nothing, and
    // nothing is observed any more.
    delegate->applicationWillTerminate();
    center.post(plat::kAppWillTerminate);
    // Stats stay at one after both the direct callback and a repeated notice.
    EXPECT_EQ(analytics->appStatsCount(), 1);
    postGridLoaded();
    // Termination removed the observers: the grid notice neither sets gridHasBeenLoaded nor
    // reaches the screen, whose count stays at 0.
    EXPECT_FALSE(delegate->gridHasBeenLoaded());
    EXPECT_EQ(screen->gridLoadedCalls, 0);
}

TEST_F(ShellTest, ResigningActiveSavesTheSession) {
    launch();
    // No file exists right after launch, so the one read later must come from the resign-active
    // save.
    EXPECT_FALSE(plat::fileExists(documents("sharingSettings.plist")));
    auto& s = delegate->sharingSessionData();
    s.setIsSingleSignOnActive(true);
    s.setShareType(9);
    s.setYoutubeVideoUrl("http://youtube.example/watch?v=1");
    plat::NotificationCenter::defaultCenter().post(plat::kAppWillResignActive);

    // What a restart after a crash or kill would read.
    const SharingSessionData saved = s;
    relaunchWorld();
    launch();
    EXPECT_EQ(delegate->sharingSessionData(), saved);
    // No temporary file left behind by the atomic write.
    for (const auto& name : plat::listDirectory(plat::Paths::documents()))
        EXPECT_TRUE(name == "sharingSettings.plist" || name == "displayRes.txt") << name;
}

TEST_F(ShellTest, TheSessionIsSavedAsItChangesWithoutWaitingForTheEnd) {
    launch();
    auto& s = delegate->sharingSessionData();
    s.setShareType(5);
    s.setImagePath("/tmp/SantaPostcard.jpg");
    s.setIsSingleSignOnActive(true);
    // No termination and no resignation: a kill now would lose nothing.
    auto archive = plat::KeyedUnarchiver::fromFile(documents("sharingSettings.plist"));
    ASSERT_TRUE(archive);
    auto object = archive->decodeObject("sharingDataKey");
    ASSERT_TRUE(object);
    EXPECT_EQ(SharingSessionData::initWithCoder(*object), s);
    const SharingSessionData saved = s;
    relaunchWorld();
    launch();
    EXPECT_EQ(delegate->sharingSessionData(), saved);
    // The reloaded session is watched too.
    delegate->sharingSessionData().clearSingleSignOnData();
    auto again = plat::KeyedUnarchiver::fromFile(documents("sharingSettings.plist"));
    ASSERT_TRUE(again);
    EXPECT_EQ(SharingSessionData::initWithCoder(*again->decodeObject("sharingDataKey")),
              SharingSessionData());
}

TEST_F(ShellTest, MemoryWarningEmptiesTheFrameCache) {
    launch();
    // The cache must be enabled before sharedImageCache is asked for. The count check uses >=
    // because the cache may already hold frames.
    SoundAnimation::enableImageCache(true);
    MemImageCache* cache = SoundAnimation::sharedImageCache();
    ASSERT_NE(cache, nullptr);
    for (int i = 0; i < 5; ++i)
        cache->addImage(std::make_shared<plat::Image>(10, 10), "frame" + std::to_string(i));
    ASSERT_GE(cache->count(), 5u);
    ASSERT_TRUE(cache->contains("frame0"));
    plat::Application::shared().memoryWarning();
    // The cache was dropped: the next use starts an empty one.
    MemImageCache* after = SoundAnimation::sharedImageCache();
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->count(), 0u);
    EXPECT_FALSE(after->contains("frame0"));
    EXPECT_FALSE(delegate->hasTerminated());
}

TEST_F(ShellTest, TopViewControllerFollowsModalScreens) {
    launch();
    // A screen stub whose presented screen is set by hand, so chains of any length can be built.
    struct Modal : Screen {
        plat::View v;
        Screen* next = nullptr;
        plat::View& view() override { return v; }
        Screen* presentedScreen() const override { return next; }
    };
    Modal grid, mail;
    // topViewController walks presented screens from the main screen to the last non-null one:
    // screen, then grid, then mail gives mail, and clearing screen->presented gives screen again.
    EXPECT_EQ(delegate->topViewController(), screen);
    screen->presented = &grid;
    EXPECT_EQ(delegate->topViewController(), &grid);
    grid.next = &mail;
    EXPECT_EQ(delegate->topViewController(), &mail);
    screen->presented = nullptr;
    EXPECT_EQ(delegate->topViewController(), screen);
}

TEST_F(ShellTest, RotationAnswers) {
    struct Case {
        const char* device;
        InterfaceOrientation o;
        bool yes;
    };
    using O = InterfaceOrientation;
    // Phones accept only Portrait. The tablet accepts Portrait and PortraitUpsideDown and refuses
    // both landscapes.
    const Case cases[] = {
        {"phone-hd", O::Portrait, true},      {"phone-hd", O::PortraitUpsideDown, false},
        {"phone", O::LandscapeLeft, false},   {"phone", O::Portrait, true},
        {"tablet", O::Portrait, true},        {"tablet", O::PortraitUpsideDown, true},
        {"tablet", O::LandscapeRight, false}, {"tablet", O::LandscapeLeft, false},
    };
    // No launch is needed. The device class is changed between calls, so the answer follows the
    // class set at call time.
    makeDelegate();
    for (const Case& c : cases) {
        plat::Device::configureClass(c.device);
        EXPECT_EQ(delegate->shouldAutorotateToInterfaceOrientation(c.o), c.yes)
            << c.device << " " << static_cast<int>(c.o);
    }
}

// The launch sends both standard streams to /dev/null first; --verbose keeps them.
TEST(ShellStreams, LaunchSilencesStandardStreamsUnlessKept) {
    // The threadsafe style runs each death test in a freshly started child, so stream redirection
    // there cannot affect this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Runs inside the child without the fixture, so it installs its own run loop on a virtual
    // clock and its own data directory before launching.
    auto run = [](bool redirect) {
        plat::RunLoop::install(
            std::make_unique<plat::RunLoop>(std::make_unique<plat::VirtualClock>(1.0)));
        plat::Paths::configureDataDir(std::string(YM_TEST_DATA_DIR) + "/shell/streams");
        MimicorAppDelegate d;
        d.setRedirectsStandardStreams(redirect);
        d.didFinishLaunchingWithOptions({});
        std::fprintf(stderr, "Error: audible (1)\n");
        std::fflush(stderr);
        // _Exit skips normal stream flushing at exit, which is why stderr is flushed just before.
        std::_Exit(0);
    };
    // "^$" requires empty stderr when the streams are redirected; without redirection the printed
    // line must appear.
    EXPECT_EXIT(run(true), ::testing::ExitedWithCode(0), "^$");
    EXPECT_EXIT(run(false), ::testing::ExitedWithCode(0), "Error: audible \\(1\\)");
}
