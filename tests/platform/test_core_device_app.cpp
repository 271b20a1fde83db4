// Device classes and application services.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/Application.h"
#include "platform/Clock.h"
#include "platform/Device.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"

using namespace plat;

namespace {

// Each class name sets three facts at once on the shared Device::current(): idiom, screen scale
// and screen size. So "phone" and "phone-hd" differ only in scale, 1.0 against 2.0. The device is
// saved first and put back at the end, because configureClass changes state that later tests read.
TEST(Device, ClassesSetIdiomScaleAndScreen) {
    struct Case {
        const char* name;
        InterfaceIdiom idiom;
        double scale;
        Size screen;
    };
    const DeviceInfo saved = Device::current();
    for (const Case& c : {Case{"phone", InterfaceIdiom::Phone, 1.0, {320, 480}},
                          Case{"phone-hd", InterfaceIdiom::Phone, 2.0, {320, 480}},
                          Case{"tablet", InterfaceIdiom::Tablet, 1.0, {768, 1024}}}) {
        SCOPED_TRACE(c.name);
        // ASSERT rather than EXPECT: if a name is refused, the checks below would only read
        // whatever class was set before.
        ASSERT_TRUE(Device::configureClass(c.name));
        EXPECT_EQ(Device::current().idiom, c.idiom);
        EXPECT_EQ(Device::isTablet(), c.idiom == InterfaceIdiom::Tablet);
        EXPECT_DOUBLE_EQ(Device::screenScale(), c.scale);
        EXPECT_EQ(Device::current().screenSize, c.screen);
    }
    // The last class configured above is "tablet", so isTablet() staying true shows that each
    // refused name left the device as it was. Names are matched exactly: "Tablet" with a capital
    // is refused like the unknown ones.
    for (const char* bad : {"", "Tablet", "phone-4k", "desktop"}) {
        EXPECT_FALSE(Device::configureClass(bad)) << bad;
        EXPECT_TRUE(Device::isTablet());  // unchanged
    }
    Device::setCurrent(saved);
}

TEST(Device, FactsFromTheOperatingSystem) {
    // This reads the operating system directly, so it runs on whatever machine runs the tests. The
    // checks stay with what must be there at all: a model name, a language, a time zone.
    EXPECT_FALSE(Device::readHardwareModel().empty());
    // Read afresh: other tests put devices of their own in place.
    const DeviceInfo info = Device::fromOperatingSystem();
    EXPECT_FALSE(info.preferredLanguages.empty());
    EXPECT_FALSE(info.preferredLanguages.front().empty());
    EXPECT_FALSE(info.timeZone.empty());
    // An opaque per-machine identifier, not the machine id itself.
    EXPECT_EQ(info.uniqueIdentifier.size(), 40u);
    // Exactly 40 characters, all lowercase hexadecimal digits; any other character makes
    // find_first_not_of return a position.
    EXPECT_EQ(info.uniqueIdentifier.find_first_not_of("0123456789abcdef"), std::string::npos);
}

// Application::shared() is one object for the whole test program. Each test gets a fresh main run
// loop whose virtual clock starts at 10.0, and it must count things such as alerts or requests
// relative to what earlier tests left behind.
class App : public ::testing::Test {
  protected:
    void SetUp() override {
        RunLoop::install(std::make_unique<RunLoop>(std::make_unique<VirtualClock>(10.0)));
    }
    void TearDown() override {
        // The hooks the tests install capture the test's locals by reference. They are cleared
        // here so that no later test calls into a finished test's variables.
        app.alertPresenter = nullptr;
        app.openURLHandler = nullptr;
        app.onRemoteNotificationRegistrationFailed = nullptr;
        RunLoop::uninstall();
    }
    Application& app = Application::shared();
};

TEST_F(App, UrlSchemesThatCanBeOpened) {
    struct Case {
        const char* url;
        bool ok;
    };
    // Of the schemes tried, http, https and mailto are accepted, and the scheme is matched without
    // regard to case. Anything that merely looks like a scheme is refused, as are other schemes,
    // text with no scheme and the empty string.
    for (Case c : {Case{"http://example.com/", true}, Case{"HTTPS://example.com/a?b=c", true},
                   Case{"mailto:someone@example.com", true}, Case{"fbauth://authorize", false},
                   Case{"file:///etc/passwd", false}, Case{"javascript:alert(1)", false},
                   Case{"-http://x", false}, Case{"example.com", false}, Case{"", false}}) {
        EXPECT_EQ(app.canOpenURL(c.url), c.ok) << c.url;
    }
    // Without a hook, URLs that cannot be opened are refused before anything is started.
    EXPECT_FALSE(app.openURL("file:///etc/passwd"));

    std::vector<std::string> opened;
    app.openURLHandler = [&](const std::string& url) {
        opened.push_back(url);
        return true;
    };
    // With a handler set, openURL passes the URL on unchanged, the space included, and returns the
    // handler's true.
    EXPECT_TRUE(app.openURL("http://example.com/a b"));
    EXPECT_EQ(opened, std::vector<std::string>{"http://example.com/a b"});
}

TEST_F(App, AlertsAreRecordedAndAnsweredWithTheCancelButtonWhenHeadless) {
    // The count is taken first because shownAlerts() keeps every alert shown on the shared
    // application, including those from other tests.
    size_t before = app.shownAlerts().size();
    int answer = -1;
    testing::internal::CaptureStderr();
    // With no presenter, the alert is written to stderr as "Alert: <title>: <message>". Its
    // callback is then answered with button index 0, the first and only button here.
    app.showAlert({"Error", "Upload failed", {"OK"}, [&](int i) { answer = i; }});
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Alert: Error: Upload failed\n");
    EXPECT_EQ(answer, -1);  // answered on the next turn of the loop
    // One turn of the main loop runs the queued answer, so the callback sees 0 only after this
    // call.
    RunLoop::main().runOnce();
    EXPECT_EQ(answer, 0);

    std::vector<std::string> presented;
    // With a presenter set, the alert goes to it instead. A null callback is allowed; nothing is
    // called back for it.
    app.alertPresenter = [&](const Application::Alert& a) { presented.push_back(a.title); };
    testing::internal::CaptureStderr();
    app.showAlert({"Title", "Message", {"Cancel", "Retry"}, nullptr});
    // Logged with the title whoever presents it.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Alert: Title: Message\n");
    EXPECT_EQ(presented, std::vector<std::string>{"Title"});
    // Both alerts were recorded, with and without a presenter, so the count rises by 2 from the
    // value taken at the start.
    ASSERT_EQ(app.shownAlerts().size(), before + 2);
    EXPECT_EQ(app.shownAlerts().back().buttons, (std::vector<std::string>{"Cancel", "Retry"}));
}

TEST_F(App, PushRegistrationIsRememberedAndFails) {
    // remoteNotificationRequests() counts across tests on the shared application, hence the
    // comparison with before + 1. The failure arrives with a non-empty message on the next turn of
    // the loop, not during the call.
    int before = app.remoteNotificationRequests();
    std::string error;
    app.onRemoteNotificationRegistrationFailed = [&](const std::string& e) { error = e; };
    app.registerForRemoteNotificationTypes(7);
    EXPECT_EQ(app.remoteNotificationRequests(), before + 1);
    RunLoop::main().runOnce();
    EXPECT_FALSE(error.empty());
}

TEST_F(App, LifecycleCallsFromOtherThreadsAreHandedToTheMainThread) {
    std::vector<bool> onMain;
    // The observation token keeps the observer registered until the end of the test; dropping it
    // would remove the observer before the post.
    auto token = NotificationCenter::defaultCenter().observe(
        kAppDidReceiveMemoryWarning,
        [&](const Notification&) { onMain.push_back(RunLoop::isMainThread()); });
    // memoryWarning() called from a background thread does not notify there. The thread is joined,
    // yet no observer has run until the main loop turns.
    std::thread([&] { app.memoryWarning(); }).join();
    EXPECT_TRUE(onMain.empty());
    RunLoop::main().runOnce();
    EXPECT_EQ(onMain, std::vector<bool>{true});
}

// Each lifecycle call posts its own notification, in call order. The badge number calls post none,
// so the four names seen are the three calls plus one terminate.
TEST_F(App, LifecycleNotificationsAndTerminateOnce) {
    std::vector<std::string> seen;
    std::vector<NotificationCenter::Observation> tokens;
    for (const char* n : {kAppDidBecomeActive, kAppWillResignActive, kAppWillTerminate,
                          kAppDidReceiveMemoryWarning})
        tokens.push_back(NotificationCenter::defaultCenter().observe(
            n, [&](const Notification& note) { seen.push_back(note.name); }));
    app.becomeActive();
    EXPECT_TRUE(app.isActive());
    app.resignActive();
    EXPECT_FALSE(app.isActive());
    app.memoryWarning();
    app.setApplicationIconBadgeNumber(3);
    EXPECT_EQ(app.applicationIconBadgeNumber(), 3);
    // The badge is set back to 0 because the application outlives this test.
    app.setApplicationIconBadgeNumber(0);

    app.terminate();
    // The second terminate() posts nothing more: kAppWillTerminate appears once in seen.
    app.terminate();
    EXPECT_EQ(seen, (std::vector<std::string>{kAppDidBecomeActive, kAppWillResignActive,
                                              kAppDidReceiveMemoryWarning, kAppWillTerminate}));
    ASSERT_TRUE(RunLoop::main().isStopped());  // (else run() below would wait for ever)
    // terminate() stopped the main loop, so run() returns 0 at once.
    EXPECT_EQ(RunLoop::main().run(), 0);
}

}  // namespace
