// What the idle app costs: CPU (user + system, from /proc/<pid>/stat) and resident memory of the
// program sitting on its main screen after the intro, in a real X window (an Xvfb server of
// 1920x1080 started here on a free display) and headless, for each device class, in the same
// run. The headless figure is the app's own work; the difference is composing and presenting.
// IDLE_SECONDS (default 20) sets the measured span, IDLE_SETTLE (default 12) the wait before it.
// The window is measured at the size it opens at (85 % of the screen's height) and at a large
// size, remembered in the user defaults before the start: IDLE_LARGE_WINDOW (default
// "1000x1000"; "none" measures the opening size only). IDLE_PERF_SECONDS, when set, runs
// `perf record -g` on each window run for that many seconds of the span and keeps the data as
// idle-<class>-<size>.perf.data in the working folder.
// Skipped where Xvfb is not installed (scripts/setup installs it).
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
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

struct WindowSize {
    int width = 0, height = 0;  // 0: the size the window opens at
    std::string name() const {
        return width > 0 ? std::to_string(width) + "x" + std::to_string(height) : "opening";
    }
};

// The large size asked for, or nullopt.
std::optional<WindowSize> largeWindow() {
    const char* v = std::getenv("IDLE_LARGE_WINDOW");
    const std::string text = v && *v ? v : "1000x1000";
    WindowSize s;
    if (std::sscanf(text.c_str(), "%dx%d", &s.width, &s.height) != 2 || s.width <= 0 ||
        s.height <= 0)
        return std::nullopt;
    return s;
}

// The window's size as the app remembers it between runs, in its user defaults.
void rememberWindowSize(const std::string& dir, const WindowSize& size) {
    if (size.width <= 0) return;
    std::system(("mkdir -p '" + dir + "/Preferences'").c_str());
    std::ofstream f(dir + "/Preferences/user-defaults.plist");
    f << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
      << "<key>window_width</key><integer>" << size.width << "</integer>"
      << "<key>window_height</key><integer>" << size.height << "</integer>"
      << "</dict></plist>\n";
}

// The app on its main screen: settle, then the CPU it uses over the span.
Idle measureApp(const std::string& device, const std::string& display, const std::string& dir,
                const WindowSize& size = {}, const std::string& perfName = "") {
    std::vector<std::string> extra{"SDL_AUDIODRIVER=dummy"};
    if (!display.empty()) extra.push_back("DISPLAY=" + display);
    std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str());
    rememberWindowSize(dir, size);
    pid_t app = xserver::spawn({YM_APP_EXE, "--device", device, "--data-dir", dir},
                               xserver::environment(extra));
    std::this_thread::sleep_for(std::chrono::duration<double>(envSeconds("IDLE_SETTLE", 12)));
    const double span = envSeconds("IDLE_SECONDS", 20);
    const double perfSeconds = std::min(span, envSeconds("IDLE_PERF_SECONDS", 0));
    pid_t perf = -1;
    if (perfSeconds > 0 && !perfName.empty() && !xserver::which("perf").empty())
        perf = xserver::spawn(
            {xserver::which("perf"), "record", "-g", "-o", perfName, "-p", std::to_string(app),
             "--", "sleep", std::to_string(int(std::ceil(perfSeconds)))},
            xserver::environment({}));
    const double c0 = cpuSeconds(app);
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(span));
    const double c1 = cpuSeconds(app);
    if (perf > 0) {
        int status = 0;
        ::waitpid(perf, &status, 0);
    }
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
        std::vector<WindowSize> sizes{WindowSize{}};
        if (auto large = largeWindow()) sizes.push_back(*large);
        const std::string base = "/tmp/ym-bench-idle-" + std::to_string(::getpid());
        std::vector<Idle> windows;
        for (const WindowSize& size : sizes)
            windows.push_back(measureApp(device, server.display(), base + "/window", size,
                                         "idle-" + device + "-" + size.name() + ".perf.data"));
        server.stop();
        const Idle headless = measureApp(device, "", base + "/headless");
        std::system(("rm -rf '" + base + "'").c_str());
        state.counters["headless_cpu_pct"] = headless.cpuPercent;
        state.counters["headless_rss_MB"] = double(headless.rssKb) / 1024.0;
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            const Idle& window = windows[i];
            // The opening size keeps the counters' old names.
            const std::string suffix = sizes[i].width > 0 ? "_" + sizes[i].name() : "";
            state.counters["window_cpu_pct" + suffix] = window.cpuPercent;
            state.counters["window_minus_headless_pct" + suffix] =
                window.cpuPercent - headless.cpuPercent;
            state.counters["window_rss_MB" + suffix] = double(window.rssKb) / 1024.0;
            std::printf(
                "%-9s idle CPU: window (%s) %.2f %% of a core, headless %.2f %% (window costs "
                "%.2f); resident %.0f MB / %.0f MB\n",
                device.c_str(), sizes[i].name().c_str(), window.cpuPercent, headless.cpuPercent,
                window.cpuPercent - headless.cpuPercent, double(window.rssKb) / 1024.0,
                double(headless.rssKb) / 1024.0);
        }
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
