/*
 * Provides one process-wide Application, created on first use of shared(), that holds simple
 * device state and forwards lifecycle events as notifications. Lifecycle methods called off the
 * main thread post themselves to the main run loop and return; the re-posted call then finds
 * itself on the main thread and does the work there. showAlert records and logs each alert, then
 * hands it to alertPresenter or, with none, answers with button 0 on a later turn. URLs go to
 * openURLHandler when set, otherwise to URLOpener.
 */
#include "platform/Application.h"

#include <cstdio>

#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/URLOpener.h"

namespace plat {

namespace {

// Application state belongs to the main thread: a call from elsewhere is handed over to it.
bool handedToMain(RunLoop::Task task) {
    if (RunLoop::isMainThread()) return false;
    // The task calls the same method again, which passes this check on the main thread.
    RunLoop::main().post(std::move(task));
    return true;
}

// Posts a lifecycle notification (callers are on the main thread).
void postNotification(const char* name) {
    NotificationCenter::defaultCenter().post(name);
}

}  // namespace

Application& Application::shared() {
    static Application app;
    return app;
}

void Application::becomeActive() {
    if (handedToMain([this] { becomeActive(); })) return;
    active_ = true;
    postNotification(kAppDidBecomeActive);
}

void Application::resignActive() {
    if (handedToMain([this] { resignActive(); })) return;
    active_ = false;
    postNotification(kAppWillResignActive);
}

void Application::terminate() {
    if (handedToMain([this] { terminate(); })) return;
    // A repeated terminate posts nothing and does not stop the loop again.
    if (terminated_) return;
    terminated_ = true;
    postNotification(kAppWillTerminate);
    RunLoop::main().stop(0);
}

void Application::memoryWarning() {
    if (handedToMain([this] { memoryWarning(); })) return;
    postNotification(kAppDidReceiveMemoryWarning);
}

void Application::registerForRemoteNotificationTypes(int /*mask*/) {
    ++pushRequests_;
    // Without a handler the request is only counted.
    if (!onRemoteNotificationRegistrationFailed) return;
    RunLoop::main().post([this] {
        // The failure arrives on a later turn, and the handler is checked again because it may
        // have been cleared in the meantime.
        if (onRemoteNotificationRegistrationFailed)
            onRemoteNotificationRegistrationFailed("remote notifications are not supported");
    });
}

bool Application::canOpenURL(const std::string& url) const {
    return URLOpener::shared().canOpenURL(url);
}

bool Application::openURL(const std::string& url) {
    // A hook, when set, answers for every URL, and URLOpener is not consulted.
    if (openURLHandler) return openURLHandler(url);
    return URLOpener::shared().openURL(url);
}

void Application::showAlert(Alert alert) {
    if (!RunLoop::isMainThread()) {
        RunLoop::main().post([this, a = std::move(alert)]() mutable { showAlert(std::move(a)); });
        return;
    }
    // Alerts are recorded before presenting, so shownAlerts includes headless ones.
    shownAlerts_.push_back(alert);
    // Every alert is logged, with its title, whoever shows it.
    if (alert.title.empty())
        std::fprintf(stderr, "Alert: %s\n", alert.message.c_str());
    else
        std::fprintf(stderr, "Alert: %s: %s\n", alert.title.c_str(), alert.message.c_str());
    std::fflush(stderr);
    if (alertPresenter) {
        alertPresenter(alert);
        return;
    }
    if (alert.onDismiss) {
        // Posted rather than called at once, so the caller finishes before its handler sees index
        // 0.
        RunLoop::main().post([done = std::move(alert.onDismiss)] { done(0); });
    }
}

}  // namespace plat
