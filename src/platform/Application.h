#pragma once
// Application-wide platform services: lifecycle notifications, icon badge, idle timer (auto-lock),
// status bar, remote notification registration, URLs, alerts.
#include <functional>
#include <string>
#include <vector>

namespace plat {

class Application {
  public:
    static Application& shared();

    int applicationIconBadgeNumber() const { return badge_; }
    void setApplicationIconBadgeNumber(int n) { badge_ = n; }
    bool isIdleTimerDisabled() const { return idleTimerDisabled_; }
    void setIdleTimerDisabled(bool d) {
        if (idleTimerDisabled_ && !d) ++idleTimerRestarts_;
        idleTimerDisabled_ = d;
    }
    // How often the auto-lock countdown started again (the idle timer went from off to on).
    int idleTimerRestartCount() const { return idleTimerRestarts_; }
    bool isStatusBarHidden() const { return statusBarHidden_; }
    void setStatusBarHidden(bool h) { statusBarHidden_ = h; }
    bool isActive() const { return active_; }

    // Lifecycle: each posts its notification (NotificationCenter.h) on the main thread.
    void becomeActive();
    void resignActive();
    void terminate();  // posts will-terminate once, then stops the main run loop
    void memoryWarning();

    // Remote notifications: the desktop has no push service; a request is remembered and answered
    // with a failure through the handler, if one is set.
    void registerForRemoteNotificationTypes(int mask);
    int remoteNotificationRequests() const { return pushRequests_; }
    std::function<void(const std::string& error)> onRemoteNotificationRegistrationFailed;

    // URLs are opened by the installed URLOpener (URLOpener.h), which allows only http, https,
    // mailto and the app's own schemes; a test may install a hook that takes every URL.
    std::function<bool(const std::string& url)> openURLHandler;
    bool openURL(const std::string& url);
    bool canOpenURL(const std::string& url) const;

    // Alerts: every alert is logged to stderr as "Alert: TITLE: MESSAGE"; shown by the window
    // back end; headless runs answer with the cancel button. A test may install its own
    // presenter.
    using AlertHandler = std::function<void(int buttonIndex)>;
    struct Alert {
        std::string title, message;
        std::vector<std::string> buttons;  // the cancel button, if any, first
        AlertHandler onDismiss;
        int tag = 0;
    };
    std::function<void(const Alert&)> alertPresenter;
    void showAlert(Alert alert);
    const std::vector<Alert>& shownAlerts() const { return shownAlerts_; }

  private:
    int badge_ = 0;
    bool idleTimerDisabled_ = false;
    int idleTimerRestarts_ = 0;
    bool statusBarHidden_ = false;
    bool active_ = false;
    bool terminated_ = false;
    int pushRequests_ = 0;
    std::vector<Alert> shownAlerts_;
};

}  // namespace plat
