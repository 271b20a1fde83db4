#pragma once
// The HTTP layer of the promotion server: GNU libmicrohttpd, event-driven. A few event threads
// (one per core) parse and answer every connection; a request that waits for the database is
// handed to a small pool of worker threads while its connection is suspended, so no event thread
// ever waits for a write. Everything a client sends is bounded: the head by the connection's
// memory budget, the body by a cap applied as its pieces arrive, the time of a head, a body and
// an answer by deadlines (a client that trickles a byte now and then loses its connection), the
// number of connections in all and per client address. A slow client holds only a connection
// slot, never a thread.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ClientAddress.h"

struct MHD_Daemon;
struct MHD_Connection;

namespace promo {

using Params = std::multimap<std::string, std::string>;
// In the order received; names are matched without regard to case.
using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
    std::string method;
    std::string path;    // decoded, without the query
    std::string target;  // as sent: path and query
    Params query;        // decoded
    Headers headers;
    std::string body;
    std::string remoteAddr;  // the peer
    std::smatch matches;     // of the route's pattern against `path`

    bool hasHeader(const std::string& name) const { return headerCount(name) > 0; }
    std::size_t headerCount(const std::string& name) const;
    // The `index`th value of the header, or "".
    std::string header(const std::string& name, std::size_t index = 0) const;
};

struct Response {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    void setHeader(const std::string& name, const std::string& value) {
        headers.emplace_back(name, value);
    }
    void setContent(std::string content, const std::string& type) {
        body = std::move(content);
        setHeader("Content-Type", type);
    }
};

struct HttpLimits {
    std::size_t headBytes = 16 * 1024;       // request line and headers of one request
    std::size_t bodyBytes = 1 << 20;         // kept of a body; a longer one is read, dropped, 413
    std::size_t drainedBodyBytes = 4 << 20;  // beyond it the connection is closed
    int headerSeconds = 10;                  // the whole head must arrive within this
    int bodySeconds = 20;                    // the whole body, and the whole answer
    int idleSeconds = 5;                     // any silence of the peer, keep-alive included
    int requestsPerConnection = 100;
    int maxConnections = 1024;  // open at once; beyond: 503 and closed
    int maxPerAddress = 32;     // held at once by one non-loopback address; beyond: 503
    TrustedProxies proxies;     // not counted per address either: they carry many clients
    int eventThreads = 0;       // 0: one per core
    int workers = 8;            // for the routes that wait for the database
};

// Connections held per client address; loopback peers and `exempt` ones are not counted.
class AddressGate {
  public:
    explicit AddressGate(int maxPerAddress, TrustedProxies exempt = {})
        : max_(maxPerAddress), exempt_(std::move(exempt)) {}
    bool enter(const std::string& address);  // false: the address holds its share already
    void leave(const std::string& address);

  private:
    bool counted(const std::string& address) const;
    int max_;
    TrustedProxies exempt_;
    std::mutex mutex_;
    std::map<std::string, int> held_;
};

class HttpServer {
  public:
    using Handler = std::function<void(const Request&, Response&)>;
    // Looks at a request's head before any of its body is read: true with `res` filled refuses
    // it (the connection closes after the answer, the body left unread).
    using HeadCheck = std::function<bool(const Request&, Response&)>;
    // Called with each answer as it is sent, and the time it took to make it.
    using Logger = std::function<void(const Request&, const Response&, double ms)>;
    // An exception from a handler: logged here, answered 500.
    using ErrorLog = std::function<void(const std::string&)>;

    // `certificatePem` non-empty: HTTPS. Throws std::runtime_error when the pair is unusable.
    HttpServer(HttpLimits limits, std::string certificatePem = {}, std::string keyPem = {});
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // `methods` e.g. "GET" or "POST" (GET also answers HEAD). `waits`: the handler waits for
    // the database, so it runs on a worker thread.
    void route(const std::string& method, const std::string& pattern, Handler handler,
               bool waits = false);
    void setHeadCheck(HeadCheck check) { headCheck_ = std::move(check); }
    void setLogger(Logger logger) { logger_ = std::move(logger); }
    void setErrorLog(ErrorLog log) { errorLog_ = std::move(log); }
    // Called every fraction of a second while serving, and once at the end.
    void setTick(std::function<void()> tick) { tick_ = std::move(tick); }

    // Binds and listens (port 0: any); answers the port. Throws.
    int bind(const std::string& host, int port);
    // Serves until stop(); call after bind().
    void run();
    // Safe from any thread; run() returns soon after.
    void stop();
    bool running() const { return running_; }
    bool secure() const { return !certificate_.empty(); }

    struct Connection;
    struct Exchange;
    // Called by the library's callbacks.
    bool access(MHD_Connection* c, Exchange*& x, const char* url, const char* method,
                const char* data, std::size_t* size);
    void completed(Exchange* x);
    void opened(MHD_Connection* c, void** socketCtx);
    void closed(void** socketCtx);

  private:
    struct Route {
        std::string method;
        std::regex pattern;
        Handler handler;
        bool waits;
    };

    void readHead(MHD_Connection* c, Exchange& x, const char* url, const char* method);
    // Runs the handler of the request's route into x.res (404 when there is none).
    void dispatch(Exchange& x);
    int answer(MHD_Connection* c, Exchange& x);
    // Cuts connections whose head, body or answer is past its deadline.
    void sweep();
    void work();

    HttpLimits limits_;
    std::string certificate_, key_;
    std::vector<Route> routes_;
    HeadCheck headCheck_;
    Logger logger_;
    ErrorLog errorLog_;
    std::function<void()> tick_;
    AddressGate gate_;

    int listenFd_ = -1;
    MHD_Daemon* daemon_ = nullptr;
    std::atomic<bool> running_{false};
    std::mutex runMutex_;
    std::condition_variable runWake_;
    bool stopping_ = false;

    // Open connections, for the connection limit and the deadlines.
    std::mutex connectionsMutex_;
    std::map<Connection*, int> connections_;  // and their sockets

    // Worker threads for the handlers that wait.
    std::mutex jobsMutex_;
    std::condition_variable jobsReady_;
    std::deque<std::function<void()>> jobs_;
    bool jobsStopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace promo
