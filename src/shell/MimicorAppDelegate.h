#pragma once
// The application delegate: the launch sequence, push-notification registration, the stored
// sharing session, the display-class check and termination. It is the one object every part of
// the app can reach (getDelegate) and carries the process-wide flags.
//
// Everything here runs on the main thread.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/NotificationCenter.h"
#include "platform/Value.h"
#include "sharing/SharingSessionData.h"
#include "shell/MainScreen.h"
#include "shell/NavigationContainer.h"

namespace plat {
class Window;
}
class ReachabilityObserver;

// What the platform hands over at launch.
struct LaunchOptions {
    std::optional<plat::Dict> remoteNotification;  // a push notification the app was opened by
    std::optional<std::string> url;                // the URL the app was opened with
};

enum class InterfaceOrientation {
    Portrait = 1,
    PortraitUpsideDown = 2,
    LandscapeRight = 3,
    LandscapeLeft = 4
};

class MimicorAppDelegate {
  public:
    // Files in the documents folder.
    static constexpr const char* kSharingSettingsFile = "sharingSettings.plist";
    static constexpr const char* kSharingDataKey = "sharingDataKey";
    static constexpr const char* kDisplayResFile = "displayRes.txt";
    static constexpr const char* kClearLoginDataKey = "clear_login_data";
    // The promotion library version the app is built against.
    static constexpr const char* kRequiredLibVersion = "1.5";
    // Kinds of remote notifications registered for: badge, sound and alert.
    static constexpr int kRemoteNotificationTypes = 7;

    MimicorAppDelegate();
    ~MimicorAppDelegate();
    MimicorAppDelegate(const MimicorAppDelegate&) = delete;
    MimicorAppDelegate& operator=(const MimicorAppDelegate&) = delete;

    // The application's delegate (the live instance), or nullptr.
    static MimicorAppDelegate* getDelegate();

    // Set-up before launch (the process entry, or a test).
    void setWindow(std::unique_ptr<plat::Window> window);
    void setMainScreenFactory(MainScreenFactory factory) {
        mainScreenFactory_ = std::move(factory);
    }
    // The launch first sends stderr and stdout to /dev/null; --verbose (and tests) keep them.
    void setRedirectsStandardStreams(bool r) { redirectsStandardStreams_ = r; }

    // Platform callbacks.
    bool didFinishLaunchingWithOptions(const LaunchOptions& options);  // always true
    bool handleOpenURL(const std::string& url);                        // true, nothing else
    void applicationWillTerminate();
    void applicationWillResignActive();
    void applicationDidReceiveMemoryWarning();
    void didRegisterForRemoteNotificationsWithDeviceToken(const plat::Data& deviceToken);
    void didFailToRegisterForRemoteNotificationsWithError(const std::string& error);
    void didReceiveRemoteNotification(const plat::Dict& userInfo);

    // Steps of the launch.
    void initMainView();
    void handlePushNotificationsAtLaunch(const LaunchOptions& options);
    void checkIfDisplayTypeChanged();
    void handleUrl(const std::string& url);
    void pushForceGridNewsRefresh();
    void registerForPushIfEnabled();
    void registerForPushNotifications();
    void gridHasBeenLoaded(const plat::Notification& n);
    void loadSharingData();
    bool saveSharingData();
    void watchSharingData();
    bool shouldResetSettings() const;
    void resetAllSettings();

    // The screen on top: the container's top screen (or the main screen), then whatever it
    // presents modally, as deep as that goes.
    Screen* topViewController() const;
    bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) const;

    // Accessors.
    plat::Window* window() const { return window_.get(); }
    MainScreen* viewController() const { return viewController_.get(); }
    NavigationContainer* navController() const { return navController_.get(); }
    SharingSessionData& sharingSessionData() { return *sharingSessionData_; }
    const std::optional<std::string>& startUrl() const { return startUrl_; }
    const ReachabilityObserver* reachObserver() const { return reachObserver_.get(); }
    bool didStartViaOpenUrl() const { return didStartViaOpenUrl_; }
    void setDidStartViaOpenUrl(bool b) { didStartViaOpenUrl_ = b; }
    bool gridHasBeenLoaded() const { return gridHasBeenLoaded_; }
    void setGridHasBeenLoaded(bool b) { gridHasBeenLoaded_ = b; }
    bool didReceivePushNotification() const { return didReceivePushNotification_; }
    void setDidReceivePushNotification(bool b) { didReceivePushNotification_ = b; }
    bool canRegisterForPush() const { return canRegisterForPush_; }
    void setCanRegisterForPush(bool b) { canRegisterForPush_ = b; }
    bool isSingleSignOnStart() const { return isSingleSignOnStart_; }
    void setIsSingleSignOnStart(bool b) { isSingleSignOnStart_ = b; }
    bool didDisplayTypeChange() const { return didDisplayTypeChange_; }
    void setDidDisplayTypeChange(bool b) { didDisplayTypeChange_ = b; }
    bool hasTerminated() const { return terminated_; }

    // Registration for remote notifications is requested at most once per process.
    static bool pushRegistrationRequested();
    static void resetPushRegistrationRequest();  // for tests that start several delegates

  private:
    void redirectStandardStreams();
    void observeApplicationState();

    std::unique_ptr<plat::Window> window_;
    MainScreenFactory mainScreenFactory_;
    std::unique_ptr<MainScreen> viewController_;
    std::unique_ptr<NavigationContainer> navController_;
    std::unique_ptr<SharingSessionData> sharingSessionData_;
    std::unique_ptr<ReachabilityObserver> reachObserver_;
    std::optional<std::string> startUrl_;
    bool didStartViaOpenUrl_ = false;
    bool gridHasBeenLoaded_ = false;
    bool didReceivePushNotification_ = false;
    bool canRegisterForPush_ = false;
    bool isSingleSignOnStart_ = false;
    bool didDisplayTypeChange_ = false;
    bool redirectsStandardStreams_ = true;
    bool terminated_ = false;
    // The stored session exists but could not be read: it is never saved over.
    bool sessionUnreadable_ = false;
    std::vector<plat::NotificationCenter::Observation> observations_;
};
