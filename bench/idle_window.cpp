// What the idle app costs: CPU (user + system, from /proc/<pid>/stat) and resident memory of the
// program sitting on its main screen after the intro, in a real X window (an Xvfb server of
// 1920x1080 started here on a free display) and headless, for each device class, in the same
// run. The headless figure is the app's own work; the difference is composing and presenting.
// IDLE_SECONDS (default 20) sets the measured span, IDLE_SETTLE (default 12) the wait before it.
// Skipped where Xvfb is not installed (scripts/setup installs it).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/XServer.h"

namespace {

double envSeconds(const char* name, double fallback) {
    const char* v = std::getenv(name);
    return v && std::atof(v) > 0 ? std::atof(v) : fallback;
}

// CPU seconds (user + system) and resident kB of a process; negative when it is gone.
double cpuSeconds(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const std::size_t close = s.rfind(')');
    if (close == std::string::npos) return -1;
    std::stringstream rest(s.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return double(utime + stime) / double(::sysconf(_SC_CLK_TCK));
}

long residentKb(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

struct Idle {
    double cpuPercent = -1;
    long rssKb = -1;
};

// The app on its main screen: settle, then the CPU it uses over the span.
Idle measureApp(const std::string& device, const std::string& display, const std::string& dir) {
    std::vector<std::string> extra{"SDL_AUDIODRIVER=dummy"};
    if (!display.empty()) extra.push_back("DISPLAY=" + display);
    std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str());
    pid_t app = xserver::spawn({YM_APP_EXE, "--device", device, "--data-dir", dir},
                               xserver::environment(extra));
    std::this_thread::sleep_for(std::chrono::duration<double>(envSeconds("IDLE_SETTLE", 12)));
    const double span = envSeconds("IDLE_SECONDS", 20);
    const double c0 = cpuSeconds(app);
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(span));
    const double c1 = cpuSeconds(app);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    Idle r;
    if (c0 >= 0 && c1 >= 0) r.cpuPercent = 100.0 * (c1 - c0) / wall;
    r.rssKb = residentKb(app);
    xserver::stop(app);
    return r;
}

void BM_IdleWindow(benchmark::State& state, const std::string& device) {
    if (!xserver::Xvfb::installed()) {
        state.SkipWithError("Xvfb is not installed (scripts/setup installs xvfb)");
        return;
    }
    for (auto _ : state) {
        xserver::Xvfb server;
        std::string why;
        if (!server.start("1920x1080x24", "", &why)) {
            state.SkipWithError(why.c_str());
            return;
        }
        const std::string base = "/tmp/ym-bench-idle-" + std::to_string(::getpid());
        const Idle window = measureApp(device, server.display(), base + "/window");
        server.stop();
        const Idle headless = measureApp(device, "", base + "/headless");
        std::system(("rm -rf '" + base + "'").c_str());
        state.counters["window_cpu_pct"] = window.cpuPercent;
        state.counters["headless_cpu_pct"] = headless.cpuPercent;
        state.counters["window_minus_headless_pct"] = window.cpuPercent - headless.cpuPercent;
        state.counters["window_rss_MB"] = double(window.rssKb) / 1024.0;
        state.counters["headless_rss_MB"] = double(headless.rssKb) / 1024.0;
        std::printf(
            "%-9s idle CPU: window %.2f %% of a core, headless %.2f %% (window costs %.2f); "
            "resident %.0f MB / %.0f MB\n",
            device.c_str(), window.cpuPercent, headless.cpuPercent,
            window.cpuPercent - headless.cpuPercent, double(window.rssKb) / 1024.0,
            double(headless.rssKb) / 1024.0);
        std::fflush(stdout);
    }
}

}  // namespace

BENCHMARK_CAPTURE(BM_IdleWindow, phone, std::string("phone"))
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_IdleWindow, phone_hd, std::string("phone-hd"))
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_IdleWindow, tablet, std::string("tablet"))
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

BENCHMARK_MAIN();
