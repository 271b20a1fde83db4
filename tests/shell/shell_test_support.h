/*
 * Gives each shell test its own data folder, named after the suite and test, and a run loop on a
 * virtual clock that starts at 1000. It also resets the device class, user defaults, badge, status
 * bar, push request and the promotion library's globals. Tests build the delegate through
 * makeDelegate or launch, whose factory makes a FakeMainScreen and keeps an unowned pointer to it
 * in screen. The fake writes its creation, flag changes and view loading into VQCallLog, and
 * traced and tracedCount search that log by exact string. TearDown destroys the delegate before it
 * clears the shared state and uninstalls the run loop.
 */
#pragma once
// A clean world for the application shell's tests: a fresh data folder, virtual time, the
// promotion library's shared objects and traces reset, and a main screen that records calls.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Classes/Grid/VQAppsGrid.h"
#include "Classes/News/VQNews.h"
#include "Classes/Utils/VQCallLog.h"
#include "VQAnalitics/VQAnalitics.h"
#include "platform/Application.h"
#include "platform/Clock.h"
#include "platform/Device.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "platform/Window.h"
#include "shell/MainScreen.h"
#include "shell/MimicorAppDelegate.h"

namespace shelltest {

// Nulls all four shared objects and empties both the analytics event record and the call trace, so
// one launch's objects and entries never leak into the next; SetUp, TearDown and relaunchWorld all
// call it.
inline void resetPromotionLibrary() {
    VQNews::setSharedNews(nullptr);
    VQAppsGrid::setSharedAppsGrid(nullptr);
    VQAppsGridInstalls::setSharedInstalls(nullptr);
    VQAnalitics::setSharedVQAnalitics(nullptr);
    VQAnalitics::clearRecordedEvents();
    VQCallLog::clear();
}

// A main screen that writes what is done to it into the call trace.
class FakeMainScreen : public MainScreen {
  public:
    // owner_ owns the view and view_ keeps a raw pointer to it, so view() still answers after
    // takeView has moved ownership out; the trace entry appears at the moment the delegate's
    // factory runs.
    explicit FakeMainScreen(std::string nib)
        : nibName(std::move(nib)),
          owner_(std::make_unique<plat::View>(plat::Rect{0, 0, 320, 480})),
          view_(owner_.get()) {
        VQCallLog::record("MainScreen.create:" + nibName);
    }
    plat::View& view() override { return *view_; }
    // After the move owner_ is null, so a second call returns null while view() still reaches the
    // same view.
    std::unique_ptr<plat::View> takeView() override { return std::move(owner_); }
    void setDidStartViaOpenURL(bool b) override {
        VQCallLog::record(std::string("MainScreen.setDidStartViaOpenURL:") + (b ? "YES" : "NO"));
        didStartViaOpenURL = b;
    }
    void gridHasBeenLoaded() override { ++gridLoadedCalls; }
    // Each flag is a snapshot of the moment of loading: the walk up the superviews finds the
    // topmost view, which must be the main window's root. The shared news object must already be
    // set, because its delegate is read without a check.
    void loadViewIfNeeded() override {
        VQCallLog::record("MainScreen.loadViewIfNeeded");
        // What the screen finds in place when it sets itself up.
        const plat::View* top = &view();
        while (top->superview()) top = top->superview();
        loadedInWindow = plat::Window::main() && top == &plat::Window::main()->rootView();
        loadedAsNewsHost = VQNews::sharedNews()->delegate() == this;
        loadedWithOpenURLFlag = didStartViaOpenURL;
    }
    void VelquinNewsNewSplashScreenReady() override {}
    Screen* presentedScreen() const override { return presented; }
    MimicorViewController* characterController() override { return controller; }

    // Public so tests can read what the delegate did; presented and controller stay null unless a
    // test assigns them.
    std::string nibName;
    bool didStartViaOpenURL = false;
    int gridLoadedCalls = 0;
    bool loadedInWindow = false, loadedAsNewsHost = false, loadedWithOpenURLFlag = false;
    Screen* presented = nullptr;
    MimicorViewController* controller = nullptr;

  private:
    std::unique_ptr<plat::View> owner_;
    plat::View* view_;
};

class ShellTest : public ::testing::Test {
  protected:
    // Any '/' in the name would nest folders, so it becomes '_'. For example, ShellTest and
    // DisplayClassCheck give <YM_TEST_DATA_DIR>/shell/ShellTest_DisplayClassCheck. The folder is
    // deleted first so leftovers from an earlier run are gone.
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        for (char& c : name)
            if (c == '/') c = '_';
        dataDir = plat::joinPath(std::string(YM_TEST_DATA_DIR) + "/shell", name);
        plat::removeItem(dataDir);
        plat::RunLoop::install(
            std::make_unique<plat::RunLoop>(std::make_unique<plat::VirtualClock>(1000.0)));
        plat::Device::configureClass("phone-hd");
        // The data folder is configured before the defaults are reset, and the defaults file lives
        // inside that same folder.
        plat::Paths::configureDataDir(dataDir);
        plat::UserDefaults::resetStandard(defaultsPath());
        plat::Application::shared().setApplicationIconBadgeNumber(0);
        plat::Application::shared().setStatusBarHidden(false);
        MimicorAppDelegate::resetPushRegistrationRequest();
        resetPromotionLibrary();
    }

    void TearDown() override {
        // The delegate goes first so it is destroyed while the run loop and shared objects are
        // still in place; the run loop is uninstalled last.
        delegate.reset();
        resetPromotionLibrary();
        plat::Application::shared().onRemoteNotificationRegistrationFailed = nullptr;
        plat::Device::configureClass("phone-hd");
        plat::RunLoop::uninstall();
    }

    // <dataDir>/Preferences/user-defaults.plist; tests open this path again to prove that values
    // reached the disk.
    std::string defaultsPath() const {
        return plat::joinPath(plat::joinPath(dataDir, "Preferences"), "user-defaults.plist");
    }
    std::string documents(const std::string& name) const {
        return plat::Paths::documentsPath(name);
    }

    // A delegate with the recording main screen, launched with the options.
    MimicorAppDelegate& launch(const LaunchOptions& options = {}) {
        // Always builds a fresh delegate, replacing any earlier one.
        makeDelegate();
        delegate->didFinishLaunchingWithOptions(options);
        return *delegate;
    }
    MimicorAppDelegate& makeDelegate() {
        delegate = std::make_unique<MimicorAppDelegate>();
        delegate->setRedirectsStandardStreams(false);
        // Every screen the delegate asks for overwrites screen; the delegate owns the returned
        // object, so this pointer is not an owner.
        delegate->setMainScreenFactory([this](const std::string& nib) {
            auto s = std::make_unique<FakeMainScreen>(nib);
            screen = s.get();
            return s;
        });
        return *delegate;
    }
    // Ends the process's life as far as the delegate is concerned and forgets it.
    void relaunchWorld() {
        // The delegate is destroyed before the globals it was using are cleared, and the push
        // registration request is reset so the next launch starts as a new process would.
        delegate.reset();
        resetPromotionLibrary();
        MimicorAppDelegate::resetPushRegistrationRequest();
    }

    // Keeps only AppLaunched events, in recorded order.
    std::vector<VQAnalyticsEvent> launchEvents() const {
        std::vector<VQAnalyticsEvent> out;
        for (auto& e : VQAnalitics::recordedEvents())
            if (e.name == "AppLaunched") out.push_back(e);
        return out;
    }
    // Matches whole entries exactly, not prefixes; tracedCount counts the same exact matches.
    bool traced(const std::string& call) const {
        for (auto& e : VQCallLog::entries())
            if (e == call) return true;
        return false;
    }
    int tracedCount(const std::string& call) const {
        int n = 0;
        for (auto& e : VQCallLog::entries())
            if (e == call) ++n;
        return n;
    }

    std::string dataDir;
    std::unique_ptr<MimicorAppDelegate> delegate;
    FakeMainScreen* screen = nullptr;
};

}  // namespace shelltest
