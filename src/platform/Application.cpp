#include "platform/Application.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>

#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"

namespace plat {

namespace {

// Application state belongs to the main thread: a call from elsewhere is handed over to it.
bool handedToMain(RunLoop::Task task) {
    if (RunLoop::isMainThread()) return false;
    RunLoop::main().post(std::move(task));
    return true;
}

// Posts a lifecycle notification (callers are on the main thread).
void postNotification(const char* name) {
    NotificationCenter::defaultCenter().post(name);
}

std::string schemeOf(const std::string& url) {
    auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0) return {};
    std::string scheme = url.substr(0, colon);
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!std::all_of(scheme.begin(), scheme.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
        }))
        return {};
    return scheme;
}

// Hands the URL to the desktop's opener as one argument, without a shell. The intermediate child
// exits at once so that no zombie is left behind.
bool launchOpener(const std::string& url) {
    const char* argv[] = {"xdg-open", url.c_str(), nullptr};
    pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        pid_t grandchild = ::fork();
        if (grandchild == 0) {
            ::execvp(argv[0], const_cast<char* const*>(argv));
            ::_exit(127);
        }
        ::_exit(grandchild < 0 ? 1 : 0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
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
    if (!onRemoteNotificationRegistrationFailed) return;
    RunLoop::main().post([this] {
        if (onRemoteNotificationRegistrationFailed)
            onRemoteNotificationRegistrationFailed("remote notifications are not supported");
    });
}

bool Application::canOpenURL(const std::string& url) const {
    std::string scheme = schemeOf(url);
    return scheme == "http" || scheme == "https" || scheme == "mailto";
}

bool Application::openURL(const std::string& url) {
    if (openURLHandler) return openURLHandler(url);
    if (!canOpenURL(url)) return false;
    // Control characters and spaces never belong in a URL handed to another program.
    if (std::any_of(url.begin(), url.end(),
                    [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; }))
        return false;
    return launchOpener(url);
}

void Application::showAlert(Alert alert) {
    if (!RunLoop::isMainThread()) {
        RunLoop::main().post([this, a = std::move(alert)]() mutable { showAlert(std::move(a)); });
        return;
    }
    shownAlerts_.push_back(alert);
    if (alertPresenter) {
        alertPresenter(alert);
        return;
    }
    std::fprintf(stderr, "Alert: %s: %s\n", alert.title.c_str(), alert.message.c_str());
    if (alert.onDismiss) {
        RunLoop::main().post([done = std::move(alert.onDismiss)] { done(0); });
    }
}

}  // namespace plat
