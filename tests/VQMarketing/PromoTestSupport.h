/*
 * LocalServer keeps a mutex-guarded list of every request its handlers pass to record(), and it
 * can hold handlers at a gate until the test opens it. refusedPort() supplies dead loopback ports,
 * so by default a library request fails fast and never leaves the machine. PromoFixture's SetUp
 * runs in a fixed order: it clears the per-test folder, installs a run loop on a virtual clock,
 * points the data directory and defaults at that folder, fixes the device's identity, resets the
 * library's shared state and then aims both hosts at refused ports. A test calls useHosts() with
 * its own server only after SetUp. Callbacks from the HTTP client run only when spinUntil() or
 * loop() turns the main loop.
 */
#pragma once
// Local HTTP servers on 127.0.0.1 for the promotion library's tests, a fixture that gives every
// test its own data folder, virtual clock and settings, and a helper that turns the main loop
// until the network has answered.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Classes/Dependencies/VQAsyncHttpRequest.h"
#include "Classes/Dependencies/VQHttpProxyHelper.h"
#include "Classes/Dependencies/VQNetworkActivityIndicator.h"
#include "Classes/Dependencies/VQSettings.h"
#include "Classes/Grid/VQAppsGrid.h"
#include "Classes/News/VQNews.h"
#include "Classes/Utils/VQCallLog.h"
#include "VQAnalitics/VQAnalitics.h"
#include "platform/Application.h"
#include "platform/Clock.h"
#include "platform/Device.h"
#include "platform/FileSystem.h"
#include "platform/Http.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"

namespace promo_test {

// What a server saw of one request.
struct Seen {
    // Copies of the httplib request's fields, kept after the request object is gone.
    std::string method, path, body;
    httplib::Params params;
    httplib::Headers headers;
    // Returns the first value for the key. A missing parameter and an empty one both come back as
    // an empty string.
    std::string param(const std::string& k) const {
        auto it = params.find(k);
        return it == params.end() ? std::string() : it->second;
    }
    // Works like param(): the first matching header, or an empty string.
    std::string header(const std::string& k) const {
        auto it = headers.find(k);
        return it == headers.end() ? std::string() : it->second;
    }
};

// A loopback HTTP server running on its own thread. Tests add handlers to `server`, and each
// handler calls record() first so the test can inspect what arrived.
class LocalServer {
  public:
    // The port is bound before the listening thread starts, so base() is usable at once. The busy
    // wait keeps a test's first request from racing the start of listen.
    LocalServer() {
        // Enough workers for every request a test holds at the gate; no lingering connections.
        server.new_task_queue = [] { return new httplib::ThreadPool(32); };
        // With a limit of one request per connection, each request opens a fresh connection.
        server.set_keep_alive_max_count(1);
        // The operating system picks a free port; bind_to_any_port returns the number it chose.
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~LocalServer() { stop(); }
    // Calling stop() a second time does nothing, because the thread is no longer joinable. The
    // gate is opened before server.stop() so that handlers blocked in waitAtGate() can return and
    // the worker threads can finish.
    void stop() {
        if (!thread.joinable()) return;
        {
            std::lock_guard lock(m);
            stopping = true;
            gateOpen = true;
        }
        cv.notify_all();
        server.stop();
        thread.join();
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }

    // Records the request; every handler calls it first.
    void record(const httplib::Request& req) {
        std::lock_guard lock(m);
        // Handlers run on pool threads, so the append happens under the same mutex that the
        // readers take.
        seen.push_back({req.method, req.path, req.body, req.params, req.headers});
    }
    // Returns a copy, so the caller can iterate while handlers keep appending.
    std::vector<Seen> requests() {
        std::lock_guard lock(m);
        return seen;
    }
    std::size_t count() {
        std::lock_guard lock(m);
        return seen.size();
    }
    std::size_t countPath(const std::string& path) {
        std::lock_guard lock(m);
        std::size_t n = 0;
        // The comparison is true or false, which adds 1 or 0 to the count.
        for (const auto& s : seen) n += s.path == path;
        return n;
    }
    // Handlers that wait for openGate() (or the server's end) before answering.
    void waitAtGate() {
        std::unique_lock lock(m);
        // The predicate guards against spurious wakeups. Nothing ever closes the gate again, so
        // once it is open every later waiter passes at once.
        cv.wait(lock, [this] { return gateOpen; });
    }
    void openGate() {
        {
            std::lock_guard lock(m);
            gateOpen = true;
        }
        cv.notify_all();
    }

    httplib::Server server;
    int port = 0;

  private:
    std::thread thread;
    std::mutex m;
    std::condition_variable cv;
    bool gateOpen = false;
    bool stopping = false;
    std::vector<Seen> seen;
};

// A port on 127.0.0.1 with nobody listening.
inline int refusedPort() {
    // Binding to port 0 makes the kernel choose a free port, which getsockname then reports.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);  // bound but never listening: connections to it are refused
    // The port is stored in network byte order and is converted back here.
    return ntohs(addr.sin_port);
}

// Turns the main loop (virtual time stands still) until pred holds; false after maxSeconds of
// real time, so a broken build fails instead of hanging.
inline bool spinUntil(const std::function<bool()>& pred, double maxSeconds = 30) {
    // The deadline uses the steady clock, so the virtual clock, which does not move here, cannot
    // stop the loop from ending.
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(maxSeconds);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        // One turn of the main loop, which delivers any HTTP completions that are waiting.
        plat::RunLoop::main().runOnce(0);
        // The short sleep leaves time for the server's threads to answer.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class PromoFixture : public ::testing::Test {
  protected:
    // Each test gets a folder named after its suite and test, for example
    // "…/VQMarketing/Analytics.EventsGoOutInABatchOnceAgreed". The folder is removed first so that
    // files left by an earlier run cannot leak into this one.
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = std::string(YM_TEST_DATA_DIR) + "/VQMarketing/" + info->test_suite_name() + "." +
              info->name();
        plat::removeItem(dir);
        // The virtual clock starts at 800000000.0 seconds. Analytics timestamps and file ages in
        // the tests are measured from that value.
        plat::RunLoop::install(
            std::make_unique<plat::RunLoop>(std::make_unique<plat::VirtualClock>(800000000.0)));
        plat::Paths::configureDataDir(dir);
        plat::UserDefaults::resetStandard(plat::joinPath(dir, "defaults.plist"));
        // The "phone-hd" class is the one under which grid icon URLs get their larger variants.
        plat::Device::configureClass("phone-hd");
        plat::DeviceInfo device = plat::Device::current();
        device.uniqueIdentifier = "device-1234";
        device.systemVersion = "12.0";
        // "x86_64" is not one of the identifiers in UIDeviceHardware's table, so its model code is
        // 0.
        device.hardwareModel = "x86_64";
        plat::Device::setCurrent(device);
        // Alerts are discarded unless a subclass installs its own presenter.
        plat::Application::shared().alertPresenter = [](const plat::Application::Alert&) {};
        // Each opened URL is recorded in `opened`, and the open is reported as successful.
        plat::Application::shared().openURLHandler = [this](const std::string& url) {
            opened.push_back(url);
            return true;
        };
        // The library is reset before the hosts are set, so no shared object carries over settings
        // from an earlier test.
        resetLibrary();
        // Each host gets its own refused port. A request the test did not arrange for therefore
        // fails instead of reaching a real host.
        useHosts("http://127.0.0.1:" + std::to_string(refusedPort()),
                 "http://127.0.0.1:" + std::to_string(refusedPort()));
    }
    // Requests are cancelled while the run loop still exists, and the loop is uninstalled last.
    void TearDown() override {
        resetLibrary();
        plat::HttpClient::setResolveOverrides({});
        plat::Application::shared().alertPresenter = nullptr;
        plat::Application::shared().openURLHandler = nullptr;
        plat::Device::configureClass("phone-hd");
        plat::RunLoop::uninstall();
    }
    void resetLibrary() {
        VQAsyncHttpRequest::cancelAllRequests();
        plat::HttpClient::shared().cancelAll();
        // The concurrency limit goes back to 10 in case a test changed it.
        VQAsyncHttpRequest::setMaximumConcurrentRequests(10);
        VQNews::setSharedNews(nullptr);
        VQAppsGrid::setSharedAppsGrid(nullptr);
        VQAppsGridInstalls::setSharedInstalls(nullptr);
        VQAnalitics::setSharedVQAnalitics(nullptr);
        VQAnalitics::clearRecordedEvents();
        VQHttpProxyHelper::resetLoadedState();
        VQCallLog::clear();
    }
    void useHosts(const std::string& primary, const std::string& alternate) {
        // The settings start from the defaults each time, so only the two hosts differ from them.
        VQSettings s = VQSettings::defaults();
        s.primaryHost = primary;
        s.alternateHost = alternate;
        VQSettings::setCurrent(s);
    }
    plat::RunLoop& loop() { return plat::RunLoop::main(); }

    std::string dir;
    // The URLs passed to the open handler, in order.
    std::vector<std::string> opened;
};

}  // namespace promo_test
