// Load benchmark of the promotion server, in the manner of wrk: a fixed number of keep-alive
// connections (32) on 127.0.0.1, each sending its next request as soon as the answer to the last
// one arrived, for a bounded number of requests and a bounded time. Measures requests per
// second and latency percentiles of the grid request (as the app sends it, gzip accepted) and
// of signed vote events (every request a different device, so every one is a write).
//
// By default it measures a matrix, side by side in one run, everything started here on
// 127.0.0.1 and removed afterwards:
//   sqlite    one server on SQLite (a fresh database file);
//   pg        one server on PostgreSQL (a throwaway cluster: initdb and pg_ctl in a temporary
//             folder, run as the `postgres` user when this runs as root);
//   pg1n      the same behind nginx (a temporary configuration and prefix), the proxy's cost;
//   pg2       two servers on one PostgreSQL database behind nginx (round-robin upstream,
//             keep-alive);
//   static    nginx serving the same grid answer as a static file: the ceiling.
// The PostgreSQL rows need a server built with PostgreSQL support and Debian's postgresql; the
// nginx rows need nginx; a row that cannot run says why. Goals: the grid on SQLite at least half
// the static file's requests per second with p99 under 10 ms; two servers at least 1.6 times one
// server's throughput (which needs the cores for it: the number is printed).
//
// --port P measures a server already running on 127.0.0.1:P instead (grid and votes only).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ServerOptions.h"
#include "Sha1.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

struct Settings {
    int connections = 32;
    int requests = 200000;  // per measurement
    double seconds = 10;    // per measurement, whichever comes first
    int port = 0;           // 0: start the matrix
    std::string serverExe = YM_PROMO_SERVER_EXE;
    std::string only;  // "": every row; else a comma-separated list of row names
    // PostgreSQL's synchronous_commit: "off" by default, the durability of the SQLite store
    // (WAL, synchronous=NORMAL: the last commits may be lost when the machine fails, nothing is
    // corrupted); "on" waits for the disk at every commit.
    std::string pgSynchronousCommit = "off";
};

struct Result {
    std::string name;
    long completed = 0, errors = 0;
    double seconds = 0;
    std::vector<double> latencyMs;
    double rate() const { return seconds > 0 ? static_cast<double>(completed) / seconds : 0; }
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
Result run(const std::string& name, const std::vector<std::string>& requests, const Settings& s,
           int port) {
    Result r;
    r.name = name;
    r.latencyMs.reserve(static_cast<std::size_t>(s.requests));
    int ep = epoll_create1(0);
    std::vector<Connection> conns(static_cast<std::size_t>(s.connections));
    for (std::size_t i = 0; i < conns.size(); ++i) {
        conns[i].fd = connectTo(port);
        if (conns[i].fd < 0) {
            std::fprintf(stderr, "cannot connect to 127.0.0.1:%d\n", port);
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
                c.fd = connectTo(port);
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

const char* const kGridHeaders =
    "Accept-Encoding: gzip, deflate\r\nUser-Agent: vqyulemimic 1.0 gzip\r\n";

std::vector<std::string> gridRequests(int port) {
    std::vector<std::string> out;
    for (int i = 0; i < 1024; ++i) {
        std::string path = "/rest/Chattercrew/v2/iPhone/?v=1.0&model=x86_64&did=bench-grid-" +
                           std::to_string(i) +
                           "&os=12&lc=en&appname=vqyulemimic&ut=" + std::to_string(i % 7) +
                           "&last_update=0&vsg=true";
        out.push_back(post(port, path, "ia=vqsnowglobe,vqpenguin", kGridHeaders));
    }
    return out;
}

// The static copy of the grid answer, asked for with the app's headers.
std::vector<std::string> staticRequests(int port) {
    return {"GET /grid HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
            "\r\nAccept: application/json\r\n" + kGridHeaders + "\r\n"};
}

// Each a new device (`prefix` keeps the devices of different rows apart).
std::vector<std::string> voteRequests(int port, int count, const std::string& prefix) {
    const char* videos[] = {"snowballfight", "hohoho",    "milkandcookies", "presentkick",
                            "jackinthebox",  "shivering", "ticklebelly",    "photoshoot",
                            "snowfall",      "deepvoice"};
    const std::string key = promo::SharedSecrets{}.reportSigningConstant;
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(count));
    // Stamped now, as a device stamps its batch (the server refuses stale timestamps).
    const long long now = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
    for (int i = 0; i < count; ++i) {
        std::string did = "bench-vote-" + prefix + "-" + std::to_string(i);
        nlohmann::json rows = nlohmann::json::array();
        rows.push_back({{"videoId", videos[i % 10]},
                        {"up", i % 3 ? 1 : 0},
                        {"down", i % 3 ? 0 : 1},
                        {"flag", i % 11 == 0 ? 1 : 0}});
        std::string body = nlohmann::json{{"eventReports", rows}}.dump();
        std::string ts = std::to_string(now + i % 1000);
        std::string sig = promo::sha1Hex("YouTube" + did + ts + body + key);
        out.push_back(post(port,
                           "/rest/Chattercrew/v1/video/report-event/YouTube/?timestamp=" + ts +
                               "&did=" + did + "&sig=" + sig,
                           body, ""));
    }
    return out;
}

// ---- Processes started for the matrix --------------------------------------------------------

std::string findProgram(const std::string& name, const std::vector<std::string>& dirs) {
    for (auto& d : dirs)
        if (::access((d + "/" + name).c_str(), X_OK) == 0) return d + "/" + name;
    return "";
}

// The newest PostgreSQL server programs Debian installed (initdb, pg_ctl, createdb).
std::string postgresBin() {
    std::string best;
    int bestVersion = 0;
    std::error_code ec;
    for (auto& e : fs::directory_iterator("/usr/lib/postgresql", ec)) {
        int v = std::atoi(e.path().filename().c_str());
        if (v > bestVersion && fs::exists(e.path() / "bin" / "pg_ctl")) {
            bestVersion = v;
            best = (e.path() / "bin").string();
        }
    }
    return best;
}

// Starts `argv` with its output to `out`; -1 when it cannot.
pid_t spawnTo(const std::vector<std::string>& args, const fs::path& out) {
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -1;
}

// Runs `argv` to its end; true when it exited 0.
bool runTo(const std::vector<std::string>& args, const fs::path& out) {
    pid_t pid = spawnTo(args, out);
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

void stopProcess(pid_t& pid, int sig = SIGTERM) {
    if (pid <= 0) return;
    kill(pid, sig);
    int status = 0;
    for (int i = 0; i < 1000; ++i) {  // 10 s, then for good
        if (waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    pid = -1;
}

int freePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

bool waitForPort(int port, double seconds) {
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                        std::chrono::duration<double>(seconds));
    while (Clock::now() < end) {
        int fd = connectTo(port);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

std::string tail(const fs::path& file) {
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    if (text.size() > 600) text = "..." + text.substr(text.size() - 600);
    return text;
}

// One promotion server program on a free port.
class ServerProcess {
  public:
    ServerProcess(const Settings& s, const fs::path& dir, const std::string& db) {
        fs::create_directories(dir);
        auto portFile = dir / "port";
        pid_ = spawnTo({s.serverExe, "--port", "0", "--port-file", portFile.string(), "--db", db,
                        "--log", (dir / "requests.log").string()},
                       dir / "out");
        for (int i = 0; pid_ > 0 && i < 3000 && !fs::exists(portFile); ++i) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::ifstream in(portFile);
        in >> port_;
        if (pid_ <= 0 || port_ <= 0) error_ = "the server did not start: " + tail(dir / "out");
    }
    ~ServerProcess() { stopProcess(pid_); }
    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    const std::string& error() const { return error_; }

  private:
    pid_t pid_ = -1;
    int port_ = 0;
    std::string error_;
};

// A throwaway PostgreSQL cluster on 127.0.0.1 in a folder of its own. initdb refuses to run as
// root: then the cluster belongs to the `postgres` user and its programs run through runuser.
class PostgresCluster {
  public:
    PostgresCluster(const fs::path& dir, const std::string& synchronousCommit) : dir_(dir) {
        bin_ = postgresBin();
        if (bin_.empty()) {
            error_ = "no PostgreSQL server programs (Debian's postgresql package)";
            return;
        }
        fs::create_directories(dir_);
        if (::geteuid() == 0) {
            passwd* pw = ::getpwnam("postgres");
            runuser_ = findProgram("runuser", {"/usr/sbin", "/sbin", "/usr/bin", "/bin"});
            if (!pw || runuser_.empty()) {
                error_ = "running as root and there is no postgres user (or no runuser)";
                return;
            }
            if (::chown(dir_.c_str(), pw->pw_uid, pw->pw_gid) != 0) {
                error_ = "cannot hand " + dir_.string() + " to the postgres user";
                return;
            }
        }
        port_ = freePort();
        const std::string data = (dir_ / "data").string();
        const fs::path log = dir_ / "log";
        if (!runTo(as({bin_ + "/initdb", "-D", data, "-A", "trust", "-U", "postgres", "-E", "UTF8",
                       "--no-sync", "--no-instructions"}),
                   log)) {
            error_ = "initdb failed: " + tail(log);
            return;
        }
        // Room for two servers' connections.
        const std::string options =
            "-c listen_addresses=127.0.0.1 -c port=" + std::to_string(port_) +
            " -c unix_socket_directories=" + dir_.string() + " -c max_connections=300" +
            " -c synchronous_commit=" + synchronousCommit;
        if (!runTo(as({bin_ + "/pg_ctl", "-D", data, "-l", (dir_ / "server.log").string(), "-o",
                       options, "-w", "start"}),
                   log)) {
            error_ = "pg_ctl start failed: " + tail(log) + tail(dir_ / "server.log");
            return;
        }
        started_ = true;
    }
    ~PostgresCluster() {
        if (started_)
            runTo(
                as({bin_ + "/pg_ctl", "-D", (dir_ / "data").string(), "-m", "fast", "-w", "stop"}),
                dir_ / "log");
    }
    // A new database; its URL, or "" (error() says why).
    std::string createDatabase(const std::string& name) {
        if (!started_) return "";
        if (!runTo(as({bin_ + "/createdb", "-h", "127.0.0.1", "-p", std::to_string(port_), "-U",
                       "postgres", name}),
                   dir_ / "log")) {
            error_ = "createdb failed: " + tail(dir_ / "log");
            return "";
        }
        return "postgresql://postgres@127.0.0.1:" + std::to_string(port_) + "/" + name;
    }
    const std::string& error() const { return error_; }
    bool ok() const { return started_; }

  private:
    std::vector<std::string> as(std::vector<std::string> args) const {
        if (runuser_.empty()) return args;
        args.insert(args.begin(), {runuser_, "-u", "postgres", "--"});
        return args;
    }
    fs::path dir_;
    std::string bin_, runuser_, error_;
    int port_ = 0;
    bool started_ = false;
};

// nginx with a configuration of its own in a temporary prefix: the static copy of the grid
// answer at /grid and, when `upstreams` are given, everything else proxied to them in turn.
class Nginx {
  public:
    Nginx(const fs::path& dir, const std::string& gridGzip, const std::vector<int>& upstreams)
        : dir_(dir) {
        std::string exe =
            findProgram("nginx", {"/usr/sbin", "/usr/bin", "/sbin", "/usr/local/sbin"});
        if (exe.empty()) {
            error_ = "no nginx (Debian's nginx package)";
            return;
        }
        fs::create_directories(dir_ / "logs");
        fs::create_directories(dir_ / "tmp");
        // Workers of a root master run as nobody: they must be able to read the answer.
        fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
        std::ofstream(dir_ / "grid.gz", std::ios::binary) << gridGzip;
        port_ = freePort();
        const std::string d = dir_.string();
        std::ostringstream c;
        c << "daemon off;\nmaster_process on;\nworker_processes auto;\npid " << d
          << "/nginx.pid;\nerror_log " << d << "/logs/error.log warn;\n"
          << "events { worker_connections 1024; }\n"
          << "http {\n  access_log off;\n  keepalive_requests 100000;\n"
          << "  client_body_temp_path " << d << "/tmp/body;\n  proxy_temp_path " << d
          << "/tmp/proxy;\n  fastcgi_temp_path " << d << "/tmp/fastcgi;\n  uwsgi_temp_path " << d
          << "/tmp/uwsgi;\n  scgi_temp_path " << d << "/tmp/scgi;\n";
        if (!upstreams.empty()) {
            c << "  upstream promo {\n";
            for (int p : upstreams) c << "    server 127.0.0.1:" << p << ";\n";
            c << "    keepalive 64;\n  }\n";
        }
        c << "  server {\n    listen 127.0.0.1:" << port_ << ";\n"
          << "    location = /grid {\n      alias " << d << "/grid.gz;\n"
          << "      default_type \"application/json; charset=utf-8\";\n"
          << "      add_header Content-Encoding gzip;\n      add_header Vary Accept-Encoding;\n"
          << "    }\n";
        if (!upstreams.empty())
            c << "    location / {\n      proxy_pass http://promo;\n      proxy_http_version 1.1;\n"
              << "      proxy_set_header Connection \"\";\n      proxy_set_header Host $host;\n"
              << "      proxy_set_header X-Forwarded-For $proxy_add_x_forwarded_for;\n"
              << "    }\n";
        c << "  }\n}\n";
        std::ofstream(dir_ / "nginx.conf") << c.str();
        pid_ = spawnTo({exe, "-p", d, "-c", d + "/nginx.conf", "-e", d + "/logs/error.log"},
                       dir_ / "out");
        if (pid_ <= 0 || !waitForPort(port_, 10)) {
            error_ = "nginx did not start: " + tail(dir_ / "out") + tail(dir_ / "logs/error.log");
            stopProcess(pid_, SIGQUIT);
        }
    }
    ~Nginx() { stopProcess(pid_, SIGQUIT); }
    int port() const { return port_; }
    const std::string& error() const { return error_; }

  private:
    fs::path dir_;
    pid_t pid_ = -1;
    int port_ = 0;
    std::string error_;
};

// The answer's body to one request, read on a fresh connection; "" on failure.
std::string fetchBody(int port, const std::string& request) {
    int fd = connectTo(port);
    if (fd < 0) return "";
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    timeval tv{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string in;
    char buf[65536];
    int status = 0;
    bool close = false;
    std::size_t len = 0;
    if (sendAll(fd, request)) {
        while ((len = completeResponse(in, status, close)) == 0) {
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            in.append(buf, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    if (len == 0 || status != 200) return "";
    auto head = in.find("\r\n\r\n");
    return in.substr(head + 4, len - head - 4);
}

// ---- The matrix --------------------------------------------------------------------------------

struct Row {
    std::string name, what;
    std::optional<Result> grid, votes;
    std::string skipped;  // why it did not run
};

std::string cell(const std::optional<Result>& r) {
    if (!r) return "        -        -        -";
    Result copy = *r;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%9.0f %8.2f %8.2f", copy.rate(), copy.percentile(50),
                  copy.percentile(99));
    return buf + std::string(copy.errors ? " !" : "");
}

void measure(Row& row, const Settings& s, int port, const std::vector<std::string>& grids,
             const std::string& votePrefix) {
    Settings warm = s;
    warm.requests = 2000;
    run("warmup", grids, warm, port);
    row.grid = run(row.name + " grid", grids, s, port);
    if (!votePrefix.empty())
        row.votes = run(row.name + " votes", voteRequests(port, s.requests, votePrefix), s, port);
}

std::string loadLine() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

bool wanted(const Settings& s, const std::string& name) {
    if (s.only.empty()) return true;
    std::string list = "," + s.only + ",";
    return list.find("," + name + ",") != std::string::npos;
}

int runMatrix(const Settings& s) {
    const auto dir = fs::temp_directory_path() / ("ym-promo-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const unsigned cores = std::thread::hardware_concurrency();
    std::printf(
        "promotion server matrix on 127.0.0.1: %d connections, at most %d requests or "
        "%.0f s per measurement; %u cores; load average before: %s\n",
        s.connections, s.requests, s.seconds, cores, loadLine().c_str());
    std::fflush(stdout);
    std::vector<Row> rows = {{"sqlite", "one server, SQLite", {}, {}, ""},
                             {"pg", "one server, PostgreSQL", {}, {}, ""},
                             {"pg1n", "one server, PostgreSQL, nginx", {}, {}, ""},
                             {"pg2", "two servers, PostgreSQL, nginx", {}, {}, ""},
                             {"static", "nginx, the grid answer as a file", {}, {}, ""}};
    std::string gridAnswer;  // gzip, as the app receives it
    {
        // Also gives the static row its file, so it runs even when the SQLite row is not wanted.
        ServerProcess server(s, dir / "sqlite", (dir / "sqlite" / "promo.sqlite").string());
        if (!server.error().empty()) {
            std::fprintf(stderr, "%s\n", server.error().c_str());
            return 1;
        }
        auto grids = gridRequests(server.port());
        gridAnswer = fetchBody(server.port(), grids.front());
        if (wanted(s, "sqlite"))
            measure(rows[0], s, server.port(), grids, "sqlite");
        else
            rows[0].skipped = "not asked for";
    }
    // Whether this server has a PostgreSQL store at all.
    std::string help;
    {
        runTo({s.serverExe, "--help"}, dir / "help");
        std::ifstream in(dir / "help");
        help.assign(std::istreambuf_iterator<char>(in), {});
    }
    const bool pgWanted = wanted(s, "pg") || wanted(s, "pg1n") || wanted(s, "pg2");
    std::optional<PostgresCluster> pg;
    std::string pgMissing;
    if (!pgWanted)
        pgMissing = "not asked for";
    else if (help.find("postgresql://") == std::string::npos)
        pgMissing = "this server has no PostgreSQL store";
    else {
        pg.emplace(dir / "pg", s.pgSynchronousCommit);
        if (!pg->ok()) pgMissing = pg->error();
    }
    if (pgMissing.empty() && wanted(s, "pg")) {
        std::string url = pg->createDatabase("promo_one");
        ServerProcess server(s, dir / "pg-one", url);
        if (url.empty() || !server.error().empty())
            rows[1].skipped = url.empty() ? pg->error() : server.error();
        else
            measure(rows[1], s, server.port(), gridRequests(server.port()), "pg");
    } else {
        rows[1].skipped = pgMissing.empty() ? "not asked for" : pgMissing;
    }
    // `count` servers on one new database behind nginx.
    auto behindNginx = [&](Row& row, int count, const std::string& database) {
        if (!pgMissing.empty() || !wanted(s, row.name)) {
            row.skipped = pgMissing.empty() ? "not asked for" : pgMissing;
            return;
        }
        std::string url = pg->createDatabase(database);
        if (url.empty()) {
            row.skipped = pg->error();
            return;
        }
        // One after the other: the first one migrates the database.
        std::vector<std::unique_ptr<ServerProcess>> servers;
        std::vector<int> ports;
        for (int i = 0; i < count; ++i) {
            servers.push_back(std::make_unique<ServerProcess>(
                s, dir / (row.name + "-" + std::to_string(i)), url));
            if (!servers.back()->error().empty()) {
                row.skipped = servers.back()->error();
                return;
            }
            ports.push_back(servers.back()->port());
        }
        Nginx nginx(dir / ("nginx-" + row.name), gridAnswer, ports);
        if (!nginx.error().empty())
            row.skipped = nginx.error();
        else
            measure(row, s, nginx.port(), gridRequests(nginx.port()), row.name);
    };
    behindNginx(rows[2], 1, "promo_one_proxied");
    behindNginx(rows[3], 2, "promo_two");
    pg.reset();
    if (wanted(s, "static")) {
        Nginx nginx(dir / "nginx-static", gridAnswer, {});
        if (gridAnswer.empty())
            rows[4].skipped = "no grid answer to serve";
        else if (!nginx.error().empty())
            rows[4].skipped = nginx.error();
        else
            measure(rows[4], s, nginx.port(), staticRequests(nginx.port()), "");
    } else {
        rows[4].skipped = "not asked for";
    }
    fs::remove_all(dir);

    std::printf("\n%-7s %-34s %9s %8s %8s %9s %8s %8s\n", "", "", "grid/s", "p50 ms", "p99 ms",
                "votes/s", "p50 ms", "p99 ms");
    long errors = 0;
    for (auto& r : rows) {
        if (!r.skipped.empty()) {
            std::printf("%-7s %-34s skipped: %s\n", r.name.c_str(), r.what.c_str(),
                        r.skipped.c_str());
            continue;
        }
        std::printf("%-7s %-34s %s %s\n", r.name.c_str(), r.what.c_str(), cell(r.grid).c_str(),
                    cell(r.votes).c_str());
        errors += (r.grid ? r.grid->errors : 0) + (r.votes ? r.votes->errors : 0);
    }
    std::printf("load average after: %s (other work on the machine slows every row)\n",
                loadLine().c_str());
    if (rows[1].grid || rows[3].grid)
        std::printf("PostgreSQL with synchronous_commit=%s%s\n", s.pgSynchronousCommit.c_str(),
                    s.pgSynchronousCommit == "off" ? " (the durability of SQLite's WAL with "
                                                     "synchronous=NORMAL)"
                                                   : "");
    if (rows[0].grid && rows[4].grid) {
        Result g = *rows[0].grid;
        const double ratio = g.rate() / std::max(1.0, rows[4].grid->rate());
        const double p99 = g.percentile(99);
        std::printf("goal: grid on SQLite >= 0.5 x static (%.2f) with p99 < 10 ms (%.2f): %s\n",
                    ratio, p99, ratio >= 0.5 && p99 < 10 ? "met" : "missed");
    }
    // Two servers against one: directly, and behind the same proxy (what the second server
    // adds, the proxy's own cost set aside).
    for (int one : {1, 2}) {
        if (!rows[static_cast<std::size_t>(one)].grid || !rows[3].grid) continue;
        const Row& base = rows[static_cast<std::size_t>(one)];
        const double grid = rows[3].grid->rate() / std::max(1.0, base.grid->rate());
        const double votes = base.votes && rows[3].votes
                                 ? rows[3].votes->rate() / std::max(1.0, base.votes->rate())
                                 : 0;
        std::printf("goal: two servers >= 1.6 x %s: grid %.2f, votes %.2f: %s (%u cores%s)\n",
                    base.what.c_str(), grid, votes, grid >= 1.6 && votes >= 1.6 ? "met" : "missed",
                    cores,
                    cores < 8 ? "; the servers, nginx, PostgreSQL and this load share them" : "");
    }
    if (errors) std::printf("errors: %ld (rows marked !)\n", errors);
    return errors == 0 ? 0 : 1;
}

void report(Result& r) {
    const double p50 = r.percentile(50), p99 = r.percentile(99);  // sorts the latencies
    std::printf("%-6s %9ld %8.2f %9.0f %8.2f %8.2f %8.2f %7ld\n", r.name.c_str(), r.completed,
                r.seconds, r.rate(), p50, p99, r.latencyMs.empty() ? 0.0 : r.latencyMs.back(),
                r.errors);
}

// A server someone else started.
int runAgainst(const Settings& s) {
    std::printf(
        "promotion server on 127.0.0.1:%d, %d connections, at most %d requests or %.0f s "
        "per measurement\n",
        s.port, s.connections, s.requests, s.seconds);
    auto grids = gridRequests(s.port);
    Settings warm = s;
    warm.requests = 2000;
    run("warmup", grids, warm, s.port);
    std::printf("%-6s %9s %8s %9s %8s %8s %8s %7s\n", "", "requests", "seconds", "req/s", "p50 ms",
                "p99 ms", "max ms", "errors");
    Result grid = run("grid", grids, s, s.port);
    report(grid);
    Result vote =
        run("votes", voteRequests(s.port, s.requests, std::to_string(::getpid())), s, s.port);
    report(vote);
    return grid.errors + vote.errors == 0 ? 0 : 1;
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
        else if (a == "--only")
            s.only = v;
        else if (a == "--pg-synchronous-commit" && (v == "on" || v == "off"))
            s.pgSynchronousCommit = v;
        else {
            std::fprintf(stderr,
                         "usage: %s [--connections N] [--requests N] [--seconds S] [--port P | "
                         "--server EXE] [--only sqlite,pg,pg1n,pg2,static] "
                         "[--pg-synchronous-commit on|off]\n",
                         argv[0]);
            return 2;
        }
    }
    signal(SIGPIPE, SIG_IGN);
    return s.port > 0 ? runAgainst(s) : runMatrix(s);
}
