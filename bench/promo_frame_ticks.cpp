// The window's frame ticks while the promotion server is slow. The whole app is launched
// headless on a real clock (the launch sequence, the main screen with Santa, the promotion
// library's grid, news and analytics requests) against a promotion server on 127.0.0.1 that
// answers at once ("fast"), only after 30 s ("slow", longer than the run) or at once with bytes
// that are neither JSON nor pictures ("garbage"), or against one that was killed. For 4 s the run
// loop turns as in the app (a turn, then the window renders what changed), and a repeating 100 ms
// timer on the main run loop, scheduled like the animations' frame timer, notes when it fires.
// Reported: the worst and the mean gap between ticks, the ticks later than 150 ms and the requests
// the server saw; the window never stalls when the slow server's worst gap stays at the fast
// server's.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Classes/Dependencies/VQAsyncHttpRequest.h"
#include "Classes/Dependencies/VQHttpProxyHelper.h"
#include "Classes/Dependencies/VQSettings.h"
#include "Classes/Grid/VQAppsGrid.h"
#include "Classes/News/VQNews.h"
#include "VQAnalitics/VQAnalitics.h"
#include "character/MainScreenServices.h"
#include "platform/Application.h"
#include "platform/Clock.h"
#include "platform/Device.h"
#include "platform/FileSystem.h"
#include "platform/Image.h"
#include "platform/Json.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"
#include "platform/Services.h"
#include "platform/UserDefaults.h"
#include "platform/Window.h"
#include "platform/audio/AudioSession.h"
#include "platform/audio/AudioSystem.h"
#include "promo_grid_answer.h"
#include "recording/AnimRecording.h"
#include "sharing/ShareServices.h"
#include "shell/MainScreen.h"
#include "shell/MimicorAppDelegate.h"
#include "shell/ShellMainScreenServices.h"

namespace {

using Clock = std::chrono::steady_clock;

// A promotion server that answers every request after `delay` seconds (a stop cuts the wait).
struct Server {
    httplib::Server svr;
    int port = 0;
    double delay = 0;
    std::thread thread;
    std::string grid, png;
    std::mutex m;
    std::condition_variable cv;
    bool stopping = false;
    std::atomic<int> requests{0};  // requests that reached the server

    Server(double delaySeconds, bool garbage) : delay(delaySeconds) {
        svr.new_task_queue = [] { return new httplib::ThreadPool(16); };
        port = svr.bind_to_any_port("127.0.0.1");
        grid = benchGridAnswer("http://127.0.0.1:" + std::to_string(port), 12);
        png = plat::Image(114, 114).pngData();
        if (garbage) {
            // Bytes that are neither JSON nor a picture, of the sizes the real answers have.
            std::string junk;
            std::uint32_t x = 2463534242u;
            for (std::size_t i = 0; i < grid.size() + png.size(); ++i) {
                x ^= x << 13;
                x ^= x >> 17;
                x ^= x << 5;
                junk += static_cast<char>(x & 0xff);
            }
            grid = junk.substr(0, grid.size());
            png = junk.substr(grid.size());
        }
        auto answer = [this](const std::string& body, const char* type) {
            return [this, body, type](const httplib::Request&, httplib::Response& r) {
                ++requests;
                wait();
                r.set_content(body, type);
            };
        };
        svr.Post("/rest/Chattercrew/v2/(iPhone|iPad)/", answer(grid, "application/json"));
        svr.Post("/rest/Chattercrew/v1/analytics/events",
                 answer(R"({"accepted":0})", "application/json"));
        svr.Get("/rest/Chattercrew/v1/ping", answer("{}", "application/json"));
        svr.Get("/img/.*", answer(png, "image/png"));
        thread = std::thread([this] { svr.listen_after_bind(); });
        while (!svr.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void wait() {
        std::unique_lock lock(m);
        cv.wait_for(lock, std::chrono::duration<double>(delay), [this] { return stopping; });
    }
    ~Server() {
        {
            std::lock_guard lock(m);
            stopping = true;
        }
        cv.notify_all();
        svr.stop();
        thread.join();
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }
};

void resetPromotionLibrary() {
    VQAsyncHttpRequest::cancelAllRequests();
    VQNews::setSharedNews(nullptr);
    VQAppsGrid::setSharedAppsGrid(nullptr);
    VQAppsGridInstalls::setSharedInstalls(nullptr);
    VQAnalitics::setSharedVQAnalitics(nullptr);
    VQHttpProxyHelper::resetLoadedState();
}

struct Ticks {
    double worstMs = 0, meanMs = 0;
    int count = 0, late = 0;
};

// Launches the app against `host` and turns its loop for `seconds` of real time.
Ticks runApp(const std::string& host, double seconds) {
    char tmpl[] = "/tmp/ym-bench-ticks-XXXXXX";
    const std::string dir = mkdtemp(tmpl) ? tmpl : "/tmp";
    plat::RunLoop::install(std::make_unique<plat::RunLoop>(std::make_unique<plat::SystemClock>()));
    plat::Device::configureClass("phone-hd");
    plat::Paths::setBundle(YM_BUNDLE_DIR);
    plat::Paths::configureDataDir(dir);
    plat::UserDefaults::resetStandard(plat::joinPath(plat::Paths::preferences(), "defaults.plist"));
    VQSettings settings = VQSettings::defaults();
    settings.primaryHost = settings.alternateHost = host;
    VQSettings::setCurrent(settings);
    resetPromotionLibrary();
    plat::AudioSession::shared().reset();
    plat::AudioSystem::configure(plat::AudioConfig{});
    plat::installServices(plat::ServiceBackends::Recording);
    AnimRecording::setSharedRecording(std::make_unique<AnimRecording>());
    plat::Application::shared().alertPresenter = [](const plat::Application::Alert& a) {
        if (a.onDismiss) plat::RunLoop::main().post([done = a.onDismiss] { done(0); });
    };

    std::vector<Clock::time_point> ticks;
    ticks.reserve(static_cast<std::size_t>(seconds * 10) + 16);
    {
        auto delegate = std::make_unique<MimicorAppDelegate>();
        delegate->setRedirectsStandardStreams(false);
        auto window = std::make_unique<plat::Window>(plat::WindowBackend::Headless, "bench");
        plat::Window* win = window.get();
        delegate->setWindow(std::move(window));
        delegate->setMainScreenFactory(makeMainScreen);
        MainScreenServices::install(std::make_unique<ShellMainScreenServices>(*delegate));
        ShareServices::install(std::make_unique<ShellShareServices>(*delegate));
        auto& loop = plat::RunLoop::main();
        const auto timer = loop.scheduleTimer(0.1, true, [&] { ticks.push_back(Clock::now()); });
        ticks.push_back(Clock::now());
        delegate->didFinishLaunchingWithOptions(LaunchOptions{});
        plat::Application::shared().becomeActive();
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < end) {
            loop.runOnce(0.005);
            win->renderIfNeeded();
        }
        loop.invalidateTimer(timer);
        delegate->applicationWillTerminate();
        resetPromotionLibrary();
        MainScreenServices::install(nullptr);
        ShareServices::install(nullptr);
        delegate.reset();
    }
    plat::Application::shared().alertPresenter = nullptr;
    AnimRecording::setSharedRecording(nullptr);
    plat::RunLoop::uninstall();
    plat::removeItem(dir);

    Ticks t;
    double sum = 0;
    for (std::size_t i = 1; i < ticks.size(); ++i) {
        const double gap =
            std::chrono::duration<double, std::milli>(ticks[i] - ticks[i - 1]).count();
        t.worstMs = std::max(t.worstMs, gap);
        sum += gap;
        if (gap > 150) ++t.late;
    }
    t.count = static_cast<int>(ticks.size()) - 1;
    t.meanMs = t.count > 0 ? sum / t.count : 0;
    return t;
}

// Arg 0: a fast server; 1: a server that answers after 30 s; 2: one that answers garbage at once;
// 3: a server that was killed (its port refuses connections).
void BM_FrameTicksWhilePromotionServerAnswers(benchmark::State& state) {
    const bool slow = state.range(0) == 1, garbage = state.range(0) == 2,
               killed = state.range(0) == 3;
    Server server(slow ? 30.0 : 0.0, garbage);
    std::string host = server.base();
    if (killed) {
        auto gone = std::make_unique<Server>(0.0, false);
        host = gone->base();
    }
    state.SetLabel(slow      ? "slow server (30 s)"
                   : garbage ? "garbage answers"
                   : killed  ? "server killed"
                             : "fast server");
    Ticks total;
    int runs = 0;
    for (auto _ : state) {
        const Ticks t = runApp(host, 4.0);
        state.SetIterationTime(4.0);
        total.worstMs = std::max(total.worstMs, t.worstMs);
        total.meanMs += t.meanMs;
        total.count += t.count;
        total.late += t.late;
        ++runs;
    }
    state.counters["worst_gap_ms"] = total.worstMs;
    state.counters["mean_gap_ms"] = runs > 0 ? total.meanMs / runs : 0;
    state.counters["ticks"] = total.count;
    state.counters["late_ticks"] = total.late;
    state.counters["server_requests"] = server.requests.load();
}
BENCHMARK(BM_FrameTicksWhilePromotionServerAnswers)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
