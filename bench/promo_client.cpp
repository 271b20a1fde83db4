// The promotion library against a promotion server on 127.0.0.1 (cpp-httplib), in real time:
//  - launch to grid button: from the grid's launch sequence on an empty data folder (grid
//    request, answer, cache, button picture fetched) to the delegate hearing that the grid
//    button's picture is available; the reference is the same launch with everything cached,
//    where no request is made;
//  - icon cache: a grid of 1000 applications, every icon fetched and cached; reported are the
//    cache's file count and size and the growth of the process's resident memory, against the
//    bytes of the icons themselves.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "Classes/Dependencies/VQAsyncHttpRequest.h"
#include "Classes/Dependencies/VQHttpProxyHelper.h"
#include "Classes/Dependencies/VQSettings.h"
#include "Classes/Dependencies/VQUtils.h"
#include "Classes/Grid/VQAppsGrid.h"
#include "platform/Clock.h"
#include "platform/Device.h"
#include "platform/FileSystem.h"
#include "platform/Image.h"
#include "platform/Json.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "promo_grid_answer.h"

namespace {

// The 114x114 PNG is encoded once, in a function-local static, and returned by every icon handler.
// The icons_KiB counter also uses its size.
std::string iconPng() {
    static const std::string png = [] {
        plat::Image img(114, 114);
        return img.pngData();
    }();
    return png;
}

// The server binds a free loopback port first, because the grid answer embeds this server's own
// address. That keeps picture URLs coming back here. The listener runs on its own thread, and the
// constructor spins until is_running(), so no request is sent before the server listens.
struct Server {
    httplib::Server svr;
    int port = 0;
    std::thread thread;
    std::string grid;
    explicit Server(int apps) {
        // A pool of 16 workers lets many icon fetches be answered at the same time.
        svr.new_task_queue = [] { return new httplib::ThreadPool(16); };
        port = svr.bind_to_any_port("127.0.0.1");
        grid = benchGridAnswer("http://127.0.0.1:" + std::to_string(port), apps);
        // Every POST to the grid path gets the same JSON answer, whatever its body.
        svr.Post("/rest/Chattercrew/v2/iPhone/",
                 [this](const httplib::Request&, httplib::Response& r) {
                     r.set_content(grid, "application/json");
                 });
        // Any path under /img/ returns the same PNG bytes.
        svr.Get("/img/.*", [](const httplib::Request&, httplib::Response& r) {
            r.set_content(iconPng(), "image/png");
        });
        thread = std::thread([this] { svr.listen_after_bind(); });
        while (!svr.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // stop() must come before join(), since the listener thread only returns from
    // listen_after_bind once the server stops.
    ~Server() {
        svr.stop();
        thread.join();
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }
};

struct Watcher : VQAppsGridDelegate {
    bool available = false;
    void gridIconIsAvailable() override { available = true; }
};

// The constructor installs a run loop on a real clock and points the data folder and defaults at
// dir. It points both hosts at the test server and clears the shared grid and installs, so each
// Library starts without earlier state. Passing keepDir reuses an earlier folder and its cache.
struct Library {
    std::string dir;
    explicit Library(const std::string& host, const std::string& keepDir = {}) {
        dir = keepDir;
        if (dir.empty()) {
            char tmpl[] = "/tmp/ym-bench-promo-XXXXXX";
            // If mkdtemp fails, dir stays empty.
            if (mkdtemp(tmpl)) dir = tmpl;
        }
        plat::RunLoop::install(
            std::make_unique<plat::RunLoop>(std::make_unique<plat::SystemClock>()));
        plat::Device::configureClass("phone-hd");
        plat::Paths::configureDataDir(dir);
        plat::UserDefaults::resetStandard(dir + "/defaults.plist");
        VQSettings s = VQSettings::defaults();
        s.primaryHost = s.alternateHost = host;
        VQSettings::setCurrent(s);
        VQHttpProxyHelper::resetLoadedState();
        VQAppsGrid::setSharedAppsGrid(nullptr);
        VQAppsGridInstalls::setSharedInstalls(nullptr);
    }
    ~Library() {
        // Pending requests are cancelled before the singletons are dropped and the run loop is
        // uninstalled.
        VQAsyncHttpRequest::cancelAllRequests();
        VQAppsGrid::setSharedAppsGrid(nullptr);
        VQAppsGridInstalls::setSharedInstalls(nullptr);
        plat::RunLoop::uninstall();
    }
    // The loop turns in 5 ms slices until done() holds or 60 s pass. A timeout returns silently,
    // so the caller just measures about 60 s.
    template <class P>
    void spin(P done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done() && std::chrono::steady_clock::now() < end)
            plat::RunLoop::main().runOnce(0.005);
    }
};

// The result is seconds from fetching the shared grid to the button picture being known. dirOut
// lets the caller rerun against the same, now filled, folder.
double launchToButton(const std::string& host, const std::string& keepDir, std::string* dirOut) {
    Library lib(host, keepDir);
    if (dirOut) *dirOut = lib.dir;
    Watcher watcher;
    const auto t0 = std::chrono::steady_clock::now();
    VQAppsGrid* grid = ZedaVeveDizu::sharedZedaVeveDizu();
    grid->setDelegate(&watcher);
    grid->startUpGridLoadSequence();
    // With everything cached the picture is there at once; otherwise it arrives later.
    if (grid->getGridItemButtonImage()) watcher.available = true;
    lib.spin([&] { return watcher.available; });
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // The watcher is local and dies on return, so the delegate is cleared first.
    grid->setDelegate(nullptr);
    return s;
}

// Each iteration makes a cold launch and then a cached launch on the same folder; only the cold
// time is the iteration time. For example, cold 0.240 s and cached 0.012 s give a ratio of 20. A
// cached time of 0 gives 0.
void BM_LaunchToGridButton(benchmark::State& state) {
    Server server(12);
    for (auto _ : state) {
        std::string dir;
        const double cold = launchToButton(server.base(), {}, &dir);
        const double cached = launchToButton(server.base(), dir, nullptr);
        state.SetIterationTime(cold);
        state.counters["cold_ms"] = cold * 1000;
        state.counters["cached_ms"] = cached * 1000;
        state.counters["ratio_cold_to_cached"] = cached > 0 ? cold / cached : 0;
        plat::removeItem(dir);
    }
}
BENCHMARK(BM_LaunchToGridButton)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The second field of statm is resident pages, scaled by the page size in KiB. With 4096-byte
// pages, 1000 pages give 4000 KiB.
long residentKiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

void BM_IconCache1000(benchmark::State& state) {
    Server server(1000);
    for (auto _ : state) {
        Library lib(server.base());
        const long before = residentKiB();
        const auto t0 = std::chrono::steady_clock::now();
        VQAppsGrid* grid = ZedaVeveDizu::sharedZedaVeveDizu();
        grid->startUpGridLoadSequence();
        const std::string cache = VQAppsGrid::imageCacheFilePath();
        // Done when the grid has loaded and no picture request is left.
        lib.spin([&] {
            return !grid->gridUpdateInProgress() && VQAsyncHttpRequest::registeredCount() == 0;
        });
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        // Resident memory is sampled after spin returns, so the growth covers everything the
        // launch allocated, not only the icons.
        const long after = residentKiB();
        state.counters["files"] = static_cast<double>(VQFileLib::folderFileCount(cache));
        state.counters["cache_KiB"] = static_cast<double>(VQFileLib::folderSize(cache)) / 1024;
        // This scales one PNG's size by 1001. For example, a 1024-byte icon gives 1001 KiB.
        state.counters["icons_KiB"] = 1001.0 * iconPng().size() / 1024;
        state.counters["rss_growth_KiB"] = static_cast<double>(after - before);
        // The folder is removed here, while lib still holds the globals pointing at it. The
        // destructor then resets them.
        plat::removeItem(lib.dir);
    }
}
BENCHMARK(BM_IconCache1000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
