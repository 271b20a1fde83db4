// Load benchmark of the promotion server, in the manner of wrk: a fixed number of keep-alive
// connections (32) on 127.0.0.1, each sending its next request as soon as the answer to the last
// one arrived, for a bounded number of requests and a bounded time. Measures requests per
// second and latency percentiles of the grid request (as the app sends it, gzip accepted) and
// of signed vote events (every request a different device, so every one is a write).
//
// Starts its own server (yulemimic-promo-server on a free port with a fresh database) unless
// --port names one already running on 127.0.0.1.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "ServerOptions.h"
#include "Sha1.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Settings {
    int connections = 32;
    int requests = 100000;  // per scenario
    double seconds = 20;    // per scenario, whichever comes first
    int port = 0;           // 0: start a server
    std::string serverExe = YM_PROMO_SERVER_EXE;
};

struct Result {
    std::string name;
    long completed = 0, errors = 0;
    double seconds = 0;
    std::vector<double> latencyMs;
    double percentile(double p) {
        if (latencyMs.empty()) return 0;
        std::sort(latencyMs.begin(), latencyMs.end());
        auto i = static_cast<std::size_t>(p / 100.0 * static_cast<double>(latencyMs.size() - 1));
        return latencyMs[i];
    }
};

int connectTo(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // never anywhere else
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

struct Connection {
    int fd = -1;
    std::string in;
    Clock::time_point sentAt;
    bool busy = false;
};

bool sendAll(int fd, const std::string& bytes) {
    std::size_t off = 0;
    while (off < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
        if (n > 0) {
            off += static_cast<std::size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            std::this_thread::yield();
        } else {
            return false;
        }
    }
    return true;
}

// Length of one complete response at the start of `in` and its status; 0 while incomplete.
// `close`: the server ends the connection after it.
std::size_t completeResponse(const std::string& in, int& status, bool& close) {
    auto end = in.find("\r\n\r\n");
    if (end == std::string::npos) return 0;
    status = std::atoi(in.c_str() + 9);
    std::size_t length = 0;
    std::string head = in.substr(0, end);
    std::transform(head.begin(), head.end(), head.begin(), ::tolower);
    auto cl = head.find("\r\ncontent-length:");
    if (cl != std::string::npos) length = std::strtoul(head.c_str() + cl + 17, nullptr, 10);
    if (in.size() < end + 4 + length) return 0;
    close = head.find("\r\nconnection: close") != std::string::npos;
    std::size_t total = end + 4 + length;
    return in.size() >= total ? total : 0;
}

// Sends requests[i % size] on every connection until all are sent or time is up.
Result run(const std::string& name, const std::vector<std::string>& requests, const Settings& s) {
    Result r;
    r.name = name;
    r.latencyMs.reserve(static_cast<std::size_t>(s.requests));
    int ep = epoll_create1(0);
    std::vector<Connection> conns(static_cast<std::size_t>(s.connections));
    for (std::size_t i = 0; i < conns.size(); ++i) {
        conns[i].fd = connectTo(s.port);
        if (conns[i].fd < 0) {
            std::fprintf(stderr, "cannot connect to 127.0.0.1:%d\n", s.port);
            std::exit(1);
        }
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = i;
        epoll_ctl(ep, EPOLL_CTL_ADD, conns[i].fd, &ev);
    }
    long issued = 0;
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(s.seconds));
    auto issue = [&](Connection& c) {
        if (issued >= s.requests || Clock::now() >= deadline) return;
        const std::string& req = requests[static_cast<std::size_t>(issued) % requests.size()];
        ++issued;
        c.sentAt = Clock::now();
        c.busy = true;
        if (!sendAll(c.fd, req)) {
            ++r.errors;
            c.busy = false;
        }
    };
    for (auto& c : conns) issue(c);
    std::vector<epoll_event> events(conns.size());
    char buf[65536];
    while (true) {
        bool anyBusy = std::any_of(conns.begin(), conns.end(), [](auto& c) { return c.busy; });
        if (!anyBusy) break;
        int n = epoll_wait(ep, events.data(), static_cast<int>(events.size()), 1000);
        for (int k = 0; k < n; ++k) {
            const std::size_t index = events[static_cast<std::size_t>(k)].data.u64;
            Connection& c = conns[index];
            bool closed = false;
            while (true) {
                ssize_t got = ::recv(c.fd, buf, sizeof buf, 0);
                if (got > 0) {
                    c.in.append(buf, static_cast<std::size_t>(got));
                    continue;
                }
                closed = got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
                break;
            }
            int status = 0;
            bool closeAfter = false;
            while (std::size_t len = completeResponse(c.in, status, closeAfter)) {
                auto took =
                    std::chrono::duration<double, std::milli>(Clock::now() - c.sentAt).count();
                c.in.erase(0, len);
                c.busy = false;
                ++r.completed;
                if (status != 200) {
                    if (r.errors++ < 3)
                        std::fprintf(stderr, "%s: answer %d\n", name.c_str(), status);
                }
                r.latencyMs.push_back(took);
                if (closeAfter) break;
                issue(c);
            }
            if (closed || closeAfter) {
                // The server ended the connection (keep-alive limit): a request still in
                // flight on it is an error; open a new one as an HTTP client would.
                if (c.busy && r.errors++ < 3)
                    std::fprintf(stderr, "%s: connection ended (%s) with a request in flight\n",
                                 name.c_str(), closed ? "closed" : "after Connection: close");
                c.busy = false;
                epoll_ctl(ep, EPOLL_CTL_DEL, c.fd, nullptr);
                ::close(c.fd);
                c.in.clear();
                c.fd = connectTo(s.port);
                if (c.fd < 0) continue;
                epoll_event ev{};
                ev.events = EPOLLIN;
                ev.data.u64 = index;
                epoll_ctl(ep, EPOLL_CTL_ADD, c.fd, &ev);
                issue(c);
            }
        }
    }
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (auto& c : conns)
        if (c.fd >= 0) ::close(c.fd);
    ::close(ep);
    return r;
}

std::string post(int port, const std::string& path, const std::string& body,
                 const std::string& extraHeaders) {
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\nAccept: application/json\r\nContent-Type: application/json\r\n" + extraHeaders +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::vector<std::string> gridRequests(const Settings& s) {
    std::vector<std::string> out;
    for (int i = 0; i < 256; ++i) {
        std::string path = "/rest/Chattercrew/v2/iPhone/?v=1.0&model=x86_64&did=bench-grid-" +
                           std::to_string(i) +
                           "&os=12&lc=en&appname=vqyulemimic&ut=" + std::to_string(i % 7) +
                           "&last_update=0&vsg=true";
        out.push_back(
            post(s.port, path, "ia=vqsnowglobe,vqpenguin",
                 "Accept-Encoding: gzip, deflate\r\nUser-Agent: vqyulemimic 1.0 gzip\r\n"));
    }
    return out;
}

std::vector<std::string> voteRequests(const Settings& s) {
    const char* videos[] = {"snowballfight", "hohoho",    "milkandcookies", "presentkick",
                            "jackinthebox",  "shivering", "ticklebelly",    "photoshoot",
                            "snowfall",      "deepvoice"};
    const std::string key = promo::SharedSecrets{}.reportSigningConstant;
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(s.requests));
    // Stamped now, as a device stamps its batch (the server refuses stale timestamps).
    const long long now = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
    for (int i = 0; i < s.requests; ++i) {
        std::string did = "bench-vote-" + std::to_string(i);
        nlohmann::json rows = nlohmann::json::array();
        rows.push_back({{"videoId", videos[i % 10]},
                        {"up", i % 3 ? 1 : 0},
                        {"down", i % 3 ? 0 : 1},
                        {"flag", i % 11 == 0 ? 1 : 0}});
        std::string body = nlohmann::json{{"eventReports", rows}}.dump();
        std::string ts = std::to_string(now + i % 1000);
        std::string sig = promo::sha1Hex("YouTube" + did + ts + body + key);
        out.push_back(post(s.port,
                           "/rest/Chattercrew/v1/video/report-event/YouTube/?timestamp=" + ts +
                               "&did=" + did + "&sig=" + sig,
                           body, ""));
    }
    return out;
}

pid_t startServer(Settings& s, const std::filesystem::path& dir) {
    auto portFile = dir / "port";
    std::vector<std::string> args = {s.serverExe,
                                     "--port",
                                     "0",
                                     "--port-file",
                                     portFile.string(),
                                     "--db",
                                     (dir / "promo.sqlite").string(),
                                     "--log",
                                     (dir / "requests.log").string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, s.serverExe.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    for (int i = 0; i < 3000 && !std::filesystem::exists(portFile); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(portFile);
    in >> s.port;
    return s.port > 0 ? pid : -1;
}

void report(Result& r) {
    const double p50 = r.percentile(50), p99 = r.percentile(99);  // sorts the latencies
    std::printf("%-6s %9ld %8.2f %9.0f %8.2f %8.2f %8.2f %7ld\n", r.name.c_str(), r.completed,
                r.seconds, r.seconds > 0 ? static_cast<double>(r.completed) / r.seconds : 0.0, p50,
                p99, r.latencyMs.empty() ? 0.0 : r.latencyMs.back(), r.errors);
}

}  // namespace

int main(int argc, char** argv) {
    Settings s;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i], v = argv[i + 1];
        if (a == "--connections")
            s.connections = std::max(1, std::stoi(v));
        else if (a == "--requests")
            s.requests = std::max(1, std::stoi(v));
        else if (a == "--seconds")
            s.seconds = std::max(0.1, std::stod(v));
        else if (a == "--port")
            s.port = std::stoi(v);
        else if (a == "--server")
            s.serverExe = v;
        else {
            std::fprintf(stderr,
                         "usage: %s [--connections N] [--requests N] [--seconds S] [--port P | "
                         "--server EXE]\n",
                         argv[0]);
            return 2;
        }
    }
    signal(SIGPIPE, SIG_IGN);
    auto dir =
        std::filesystem::temp_directory_path() / ("ym-promo-bench-" + std::to_string(::getpid()));
    pid_t server = -1;
    if (s.port == 0) {
        std::filesystem::create_directories(dir);
        server = startServer(s, dir);
        if (server < 0) {
            std::fprintf(stderr, "cannot start %s\n", s.serverExe.c_str());
            return 1;
        }
    }
    std::printf(
        "promotion server on 127.0.0.1:%d, %d connections, at most %d requests or %.0f s per "
        "scenario\n",
        s.port, s.connections, s.requests, s.seconds);
    auto grids = gridRequests(s);
    auto votes = voteRequests(s);
    // Warm-up: connections, first-visit device rows, caches.
    Settings warm = s;
    warm.requests = 2000;
    run("warmup", grids, warm);

    std::printf("%-6s %9s %8s %9s %8s %8s %8s %7s\n", "", "requests", "seconds", "req/s", "p50 ms",
                "p99 ms", "max ms", "errors");
    Result grid = run("grid", grids, s);
    report(grid);
    Result vote = run("votes", votes, s);
    report(vote);
    double gridRate = grid.seconds > 0 ? static_cast<double>(grid.completed) / grid.seconds : 0;
    bool met = gridRate >= 5000 && grid.percentile(99) < 20 && grid.errors == 0;
    std::printf("goal (grid >= 5000 req/s, p99 < 20 ms): %s\n", met ? "met" : "missed");

    if (server > 0) {
        kill(server, SIGTERM);
        int status = 0;
        waitpid(server, &status, 0);
        std::filesystem::remove_all(dir);
    }
    return grid.errors + vote.errors == 0 ? 0 : 1;
}
