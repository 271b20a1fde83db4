#pragma once
// A private X server for running the app in a real window: Xvfb on a display number it picks
// itself (-displayfd), started and stopped by a test or a benchmark. Header only, with no test
// framework in it, so the benchmarks use it too.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace xserver {

// A program on the PATH, or "".
inline std::string which(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream ss(path ? path : "/usr/bin:/bin");
    std::string d;
    while (std::getline(ss, d, ':')) {
        const std::string p = d + "/" + name;
        if (!d.empty() && ::access(p.c_str(), X_OK) == 0) return p;
    }
    return "";
}

// This process's environment without any display, plus the given variables.
inline std::vector<std::string> environment(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        if (v.rfind("DISPLAY=", 0) == 0 || v.rfind("WAYLAND_DISPLAY=", 0) == 0) continue;
        env.push_back(v);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// Starts argv (no shell) with the environment given, standard input from /dev/null and its
// output in files ("" for /dev/null); every other descriptor is closed but keepFd. Answers the
// pid (-1 when it cannot fork).
inline pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
                   const std::string& outPath = "", const std::string& errPath = "",
                   int keepFd = -1) {
    std::vector<char*> argv, envp;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    auto openOut = [](const std::string& p) {
        return p.empty() ? ::open("/dev/null", O_WRONLY)
                         : ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    };
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = openOut(outPath);
    const int err = openOut(errPath);
    if (in < 0 || out < 0 || err < 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    for (int fd = 3; fd < 256; ++fd)
        if (fd != keepFd) ::close(fd);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
}

// Ends a child: SIGTERM (or the signal given), then SIGKILL after five seconds; pid becomes -1.
inline void stop(pid_t& pid, int sig = SIGTERM) {
    if (pid <= 0) return;
    ::kill(pid, sig);
    int status = 0;
    for (int i = 0; i < 100; ++i) {
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    pid = -1;
}

// An Xvfb server with one screen ("1920x1080x24"); its output goes to logPrefix + ".out" and
// ".err" when a prefix is given. display is ":N" once started; the destructor stops it.
class Xvfb {
  public:
    Xvfb() = default;
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;
    ~Xvfb() { stop(); }

    static bool installed() { return !which("Xvfb").empty(); }

    // Answers whether the server runs; *why says why not.
    bool start(const std::string& screen = "1920x1080x24", const std::string& logPrefix = "",
               std::string* why = nullptr) {
        const std::string xvfb = which("Xvfb");
        if (xvfb.empty()) {
            if (why) *why = "Xvfb is not installed";
            return false;
        }
        int fds[2];
        if (::pipe(fds) != 0) {
            if (why) *why = "no pipe";
            return false;
        }
        pid_ = spawn({xvfb, "-displayfd", std::to_string(fds[1]), "-screen", "0", screen,
                      "-nolisten", "tcp", "-noreset"},
                     environment({}), logPrefix.empty() ? "" : logPrefix + ".out",
                     logPrefix.empty() ? "" : logPrefix + ".err", fds[1]);
        ::close(fds[1]);
        // The server writes its display number to the pipe once it accepts connections.
        std::string number;
        char c = 0;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (number.empty()) {
            stop();
            if (why) *why = "Xvfb did not start";
            return false;
        }
        display_ = ":" + number;
        return true;
    }

    void stop() {
        xserver::stop(pid_);
        display_.clear();
    }

    const std::string& display() const { return display_; }

  private:
    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace xserver
