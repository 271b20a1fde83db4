#pragma once
// Starts the promotion server in-process on a free 127.0.0.1 port with its own database, and
// builds requests the way the promotion library does (signatures included).
#include <httplib.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "PromoServer.h"
#include "Sha1.h"

namespace promo::test {

inline std::filesystem::path freshDir(const std::string& name) {
    auto dir = std::filesystem::temp_directory_path() /
               ("ym-promo-" + name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

class RunningServer {
  public:
    explicit RunningServer(ServerOptions options)
        : server_(std::make_unique<PromoServer>(std::move(options))) {
        port_ = server_->bind();
        thread_ = std::thread([this] { server_->run(); });
        server_->waitUntilReady();
    }
    ~RunningServer() {
        server_->stop();
        thread_.join();
    }
    int port() const { return port_; }
    PromoServer& server() { return *server_; }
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

inline ServerOptions optionsFor(const std::filesystem::path& dir) {
    ServerOptions o;
    o.port = 0;
    o.databasePath = (dir / "promo.sqlite").string();
    o.logPath = (dir / "requests.log").string();
    o.threads = 8;
    return o;
}

inline std::string query(std::initializer_list<std::pair<std::string, std::string>> pairs) {
    std::string q;
    for (auto& [k, v] : pairs) {
        if (!q.empty()) q += '&';
        q += k + "=" + httplib::detail::encode_query_param(v);
    }
    return q;
}

inline nlohmann::json parse(const httplib::Result& r) {
    return r ? nlohmann::json::parse(r->body, nullptr, false) : nlohmann::json();
}

// The votes-and-reports request of one device, signed as the gallery signs it.
struct ReportRequest {
    std::string path, body;
};

inline ReportRequest signedReport(const std::string& did, const std::vector<nlohmann::json>& rows,
                                  const std::string& key = SharedSecrets{}.reportSigningConstant,
                                  long long timestamp = 1765600000123LL) {
    ReportRequest r;
    nlohmann::json body = nlohmann::json::object();
    body["eventReports"] = nlohmann::json::array();
    for (auto& row : rows) body["eventReports"].push_back(row);
    r.body = body.dump();
    std::string ts = std::to_string(timestamp);
    std::string sig = sha1Hex("YouTube" + did + ts + r.body + key);
    r.path = "/rest/Chattercrew/v1/video/report-event/YouTube/?timestamp=" + ts + "&did=" + did +
             "&sig=" + sig;
    return r;
}

inline nlohmann::json voteRow(const std::string& videoId, int up, int down, int flag) {
    return {{"videoId", videoId}, {"up", up}, {"down", down}, {"flag", flag}};
}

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
    for (const char* list : {"topList", "newList"})
        for (auto& v : grid["videoLists"][list])
            if (v["videoId"] == id) return v;
    return nullptr;
}

}  // namespace promo::test
