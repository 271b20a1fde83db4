// What the idle app costs: CPU (user + system, from /proc/<pid>/stat) and resident memory of the
// program sitting on its main screen after the intro, in a real X window (an Xvfb server of
// 1920x1080 started here on a free display) and headless, for each device class, in the same
// run. The headless figure is the app's own work; the difference is composing and presenting.
// IDLE_SECONDS (default 20) sets the measured span, IDLE_SETTLE (default 12) the wait before it.
// Skipped where Xvfb is not installed (scripts/setup installs it).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

double envSeconds(const char* name, double fallback) {
    const char* v = std::getenv(name);
    return v && std::atof(v) > 0 ? std::atof(v) : fallback;
}

std::string which(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream ss(path ? path : "/usr/bin:/bin");
    std::string d;
    while (std::getline(ss, d, ':'))
        if (!d.empty() && ::access((d + "/" + name).c_str(), X_OK) == 0) return d + "/" + name;
    return "";
}

// argv started with stdin/stdout/stderr on /dev/null (keepFd stays open); answers the pid.
pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv,
            int keepFd = -1) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        if (v.rfind("DISPLAY=", 0) == 0 || v.rfind("WAYLAND_DISPLAY=", 0) == 0) continue;
        env.push_back(v);
    }
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> argv, envp;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    for (int fd = 3; fd < 256; ++fd)
        if (fd != keepFd) ::close(fd);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
}

void stop(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 100; ++i) {
        if (::waitpid(pid, &status, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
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
    std::vector<std::string> env{"SDL_AUDIODRIVER=dummy"};
    if (!display.empty()) env.push_back("DISPLAY=" + display);
    std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str());
    const pid_t app = spawn({YM_APP_EXE, "--device", device, "--data-dir", dir}, env);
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
    stop(app);
    return r;
}

void BM_IdleWindow(benchmark::State& state, const std::string& device) {
    const std::string xvfb = which("Xvfb");
    if (xvfb.empty()) {
        state.SkipWithError("Xvfb is not installed (scripts/setup installs xvfb)");
        return;
    }
    for (auto _ : state) {
        int fds[2];
        if (::pipe(fds) != 0) {
            state.SkipWithError("no pipe");
            return;
        }
        const pid_t server = spawn({xvfb, "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                    "1920x1080x24", "-nolisten", "tcp", "-noreset"},
                                   {}, fds[1]);
        ::close(fds[1]);
        std::string number;
        char c = 0;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (number.empty()) {
            stop(server);
            state.SkipWithError("Xvfb did not start");
            return;
        }
        const std::string base = "/tmp/ym-bench-idle-" + std::to_string(::getpid());
        const Idle window = measureApp(device, ":" + number, base + "/window");
        stop(server);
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
