/*
 * Gives the server tests their fixtures: a fresh folder per test and process, an in-process
 * PromoServer served from its own thread, and builders for request paths and bodies signed as the
 * clients sign them. Each signature is the SHA-1 hex of fixed fields joined in order with a key
 * from SharedSecrets. spawn, waitExit and waitForPort run the separate server program and read the
 * port it writes. RunningServer binds and waits for readiness inside its constructor, so requests
 * can be sent as soon as it returns.
 */
#pragma once
// Starts the promotion server in-process on a free 127.0.0.1 port with its own database, and
// builds requests the way the promotion library does (signatures included).
#include <fcntl.h>
#include <httplib.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "PromoServer.h"
#include "Sha1.h"
#include "SqliteStore.h"

// spawn copies this process's environment from it.
extern char** environ;

namespace promo::test {

// The process id keeps concurrent test programs apart; any folder left by an earlier run with the
// same id is removed first.
inline std::filesystem::path freshDir(const std::string& name) {
    auto dir = std::filesystem::temp_directory_path() /
               ("ym-promo-" + name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

class RunningServer {
  public:
    // bind() comes before the thread so port_ is known (a port of 0 gets a free one);
    // waitUntilReady keeps the first request from racing the server's start.
    explicit RunningServer(ServerOptions options)
        : server_(std::make_unique<PromoServer>(std::move(options))) {
        port_ = server_->bind();
        thread_ = std::thread([this] { server_->run(); });
        server_->waitUntilReady();
    }
    // stop() must come before join(), because run() only returns once the server is stopped.
    ~RunningServer() {
        server_->stop();
        thread_.join();
    }
    int port() const { return port_; }
    PromoServer& server() { return *server_; }
    // Each call makes a new client: 5 s to connect and 10 s to read, so a hung server fails the
    // test instead of blocking it.
    httplib::Client client() const {
        httplib::Client c("127.0.0.1", port_);
        c.set_connection_timeout(5);
        c.set_read_timeout(10);
        return c;
    }

  private:
    std::unique_ptr<PromoServer> server_;
    std::thread thread_;
    int port_ = 0;
};

// Port 0 asks for a free port; the database and request log live in `dir`, so tests sharing a
// folder share the database.
inline ServerOptions optionsFor(const std::filesystem::path& dir) {
    ServerOptions o;
    o.port = 0;
    o.databasePath = (dir / "promo.sqlite").string();
    o.logPath = (dir / "requests.log").string();
    o.threads = 8;
    return o;
}

// Only values are URL-encoded, keys go as given; {{"v","1.0"},{"did","d"}} gives "v=1.0&did=d".
inline std::string query(std::initializer_list<std::pair<std::string, std::string>> pairs) {
    std::string q;
    for (auto& [k, v] : pairs) {
        if (!q.empty()) q += '&';
        q += k + "=" + httplib::detail::encode_query_param(v);
    }
    return q;
}

// The registration request of one uploaded video, signed as the share flow signs it.
inline std::string registrationPath(
    const std::string& device, const std::string& videoUrl, const std::string& did,
    const std::string& key = SharedSecrets{}.registrationSigningConstant) {
    // addOns stays empty but is still signed and sent.
    std::string appname = "vqyulemimic", lc = "en", v = "1.0", model = "x86_64", addOns;
    // The signature covers the raw, unencoded values in this exact order, ending with the key;
    // changing the order or any field gives a different sig.
    std::string sig =
        sha1Hex("YouTube" + device + appname + videoUrl + did + lc + v + model + addOns + key);
    return "/rest/Chattercrew/v1/video/register-upload/YouTube/" + device + "/" + appname + "/?" +
           query({{"videoUrl", videoUrl},
                  {"did", did},
                  {"lc", lc},
                  {"v", v},
                  {"model", model},
                  {"addOns", addOns},
                  {"sig", sig}});
}

// A body that is not JSON gives a discarded value rather than an exception, and a failed request
// gives null, so a test's checks fail instead of throwing.
inline nlohmann::json parse(const httplib::Result& r) {
    return r ? nlohmann::json::parse(r->body, nullptr, false) : nlohmann::json();
}

// Milliseconds since 1970 now, as the gallery stamps its reports.
inline long long nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The votes-and-reports request of one device, signed as the gallery signs it.
struct ReportRequest {
    std::string path, body;
};

inline ReportRequest signedReport(const std::string& did, const std::vector<nlohmann::json>& rows,
                                  const std::string& key = SharedSecrets{}.reportSigningConstant,
                                  long long timestamp = 0) {  // 0: now
    // The default of 0 asks for the current time.
    if (timestamp == 0) timestamp = nowMs();
    ReportRequest r;
    nlohmann::json body = nlohmann::json::object();
    body["eventReports"] = nlohmann::json::array();
    for (auto& row : rows) body["eventReports"].push_back(row);
    r.body = body.dump();
    std::string ts = std::to_string(timestamp);
    // The signature is over the exact dumped body, so the test must send r.body byte for byte.
    std::string sig = sha1Hex("YouTube" + did + ts + r.body + key);
    r.path = "/rest/Chattercrew/v1/video/report-event/YouTube/?timestamp=" + ts + "&did=" + did +
             "&sig=" + sig;
    return r;
}

inline nlohmann::json voteRow(const std::string& videoId, int up, int down, int flag) {
    return {{"videoId", videoId}, {"up", up}, {"down", down}, {"flag", flag}};
}

// "vsg=true" is appended by default; an empty `extra` appends nothing.
inline std::string gridPath(const std::string& did, const std::string& extra = "vsg=true") {
    return "/rest/Chattercrew/v2/iPhone/?" +
           query({{"v", "1.0"},
                  {"model", "x86_64"},
                  {"did", did},
                  {"os", "12"},
                  {"lc", "en"},
                  {"appname", "vqyulemimic"},
                  {"ut", "0"},
                  {"last_update", "0"}}) +
           (extra.empty() ? "" : "&" + extra);
}

// The video's object in the grid answer's lists, or null.
inline nlohmann::json findVideo(const nlohmann::json& grid, const std::string& id) {
    // topList is searched before newList, and the first match is returned.
    for (const char* list : {"topList", "newList"})
        for (auto& v : grid["videoLists"][list])
            if (v["videoId"] == id) return v;
    return nullptr;
}

// The program yulemimic-promo-server as scripts start it.
// Runs the program with `args`, its output going to `outFile`, with this process's environment
// and `extraEnvironment` ("NAME=value") added to it.
inline pid_t spawn(const std::vector<std::string>& args, const std::string& outFile,
                   const std::vector<std::string>& extraEnvironment = {}) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) env.push_back(*e);
    for (auto& e : extraEnvironment) env.push_back(e);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> argv;
    std::string exe = YM_PROMO_SERVER_EXE;  // the program under test
    argv.push_back(exe.data());
    // argv needs mutable char pointers, which the const `args` cannot give, so a copy is taken.
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // stdout goes to outFile, truncated, and stderr is duplicated onto it, so each run's file
    // holds only that run's output.
    posix_spawn_file_actions_addopen(&fa, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    pid_t pid = -1;
    // posix_spawn takes no PATH search, so exe must be a path.
    int rc = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -1;
}

inline int waitExit(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    // A child ended by a signal gives 128 plus the signal number, as shells report it: SIGTERM
    // gives 143.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

inline std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Waits (up to 20 s) for the port file; 0 when it never came.
inline int waitForPort(const std::filesystem::path& file, pid_t pid) {
    // 2000 tries of 10 ms make the 20 s; if the child exits first, it is reaped here and 0 is
    // returned.
    for (int i = 0; i < 2000; ++i) {
        if (std::filesystem::exists(file)) return std::stoi(readFile(file));
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

}  // namespace promo::test
