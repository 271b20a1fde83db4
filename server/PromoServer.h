#pragma once
// The promotion server: the app grid with its settings, news and video lists, the ping, upload
// registration, vote and report events, analytics batches, pictures and the pages its links
// point to, on GNU libmicrohttpd (HTTP, or HTTPS with a certificate), state in a Store (SQLite, or
// PostgreSQL shared with other server processes).
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include "Catalogue.h"
#include "GridAnswer.h"
#include "Pictures.h"
#include "RateLimiter.h"
#include "ServerOptions.h"
#include "Store.h"

namespace promo {

class RequestLog;
class GridVisits;
class HttpServer;
struct Request;
struct Response;

class PromoServer {
  public:
    // Opens and migrates the database, loads the seed when it changed, draws the pictures.
    // Throws std::runtime_error with a readable message when any of it fails.
    explicit PromoServer(ServerOptions options);
    ~PromoServer();
    PromoServer(const PromoServer&) = delete;
    PromoServer& operator=(const PromoServer&) = delete;

    // Binds the listening socket; answers the port (the chosen one for port 0). Throws.
    int bind();
    // Serves until stop(); call after bind().
    void run();
    // Safe from any thread; run() returns soon after.
    void stop();
    // Blocks until run() is accepting connections.
    void waitUntilReady();

    int port() const { return port_; }
    bool secure() const;
    Store& store() { return *store_; }
    const Catalogue& catalogue() const { return catalogue_; }

  private:
    void routes();
    void grid(const Request& req, Response& res);
    void ping(const Request& req, Response& res);
    void registerUpload(const Request& req, Response& res);
    void reportEvent(const Request& req, Response& res);
    void analytics(const Request& req, Response& res);
    void picture(const Request& req, Response& res);
    void storePage(const Request& req, Response& res);
    void giftPage(const Request& req, Response& res);
    void page(const Request& req, Response& res);
    void player(const Request& req, Response& res);

    // The address the request comes from: its peer, or the client a trusted proxy names.
    std::string clientAddress(const Request& req) const;
    VideoCounts counts(const std::string& videoId) const;
    // With a shared database other servers change the totals too: read every
    // countsRefreshSeconds until run() ends.
    void refreshCounts();
    // Spends one of the device's tokens; throws a 429 answer when it has none.
    void limitDevice(const std::string& did);

    ServerOptions options_;
    std::unique_ptr<Store> store_;
    std::unique_ptr<GridVisits> visits_;  // in front of store_ for grid visits
    Catalogue catalogue_;
    PictureSet pictures_;
    // Held from applying a device's votes until their totals are published, so totals of two
    // devices voting at once are published in the order they were counted (a store of this
    // process alone; a shared one is read again instead).
    std::mutex votesMutex_;
    mutable std::shared_mutex countsMutex_;
    std::unordered_map<std::string, VideoCounts> counts_;
    std::atomic<std::uint64_t> countsVersion_{0};
    std::mutex refreshMutex_;
    std::condition_variable refreshWake_;
    bool stopping_ = false;
    // The base of every picture and page URL in answers: --public-url, or the listening address.
    std::string publicBase_;
    std::unique_ptr<GridAnswer> gridAnswer_;  // made by bind(), once the base is known
    GzipCache gzipCache_;
    RateLimiter addressLimiter_, deviceLimiter_;
    std::unique_ptr<RequestLog> log_;
    std::unique_ptr<HttpServer> http_;
    int port_ = 0;
};

}  // namespace promo
