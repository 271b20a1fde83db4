/*
 * Serves HTTP, with TLS when a certificate is given, on top of libmicrohttpd. bind() opens the
 * listening socket. run() starts the worker threads and the library's epoll event threads, then
 * every 200 ms sweeps expired connections and calls tick_ until stop(). Each socket gets a
 * Connection holding its address, its deadline and its place in the per-address gate. Each request
 * gets an Exchange, built when its head arrives, that collects the capped body and is matched to a
 * route by regex. The answer is made on the event thread, or on a worker while the connection is
 * suspended, and answer() queues it.
 */
#include "HttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gnutls/gnutls.h>
#include <microhttpd.h>
#include <netdb.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "ServerOptions.h"

namespace promo {

namespace {

using Clock = std::chrono::steady_clock;

// The deadline is held as a raw tick count so it fits in an atomic int64.
std::int64_t ticks(Clock::time_point t) {
    return t.time_since_epoch().count();
}

std::string numericAddress(const sockaddr* a) {
    char text[INET6_ADDRSTRLEN] = "";
    if (!a) return text;
    if (a->sa_family == AF_INET) {
        auto* in = reinterpret_cast<const sockaddr_in*>(a);
        inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    } else if (a->sa_family == AF_INET6) {
        auto* in6 = reinterpret_cast<const sockaddr_in6*>(a);
        if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr))
            inet_ntop(AF_INET, &in6->sin6_addr.s6_addr[12], text, sizeof text);
        else
            inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
    }
    return text;
}

// What an overloaded server says before it closes: written without waiting, never read.
void refuseBusy(int fd) {
    static const char answer[] =
        "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\n"
        "Retry-After: 5\r\nConnection: close\r\nContent-Length: 44\r\n\r\n"
        "{\"error\":\"server busy\",\"status\":503}       ";
    // MSG_NOSIGNAL avoids SIGPIPE when the peer is gone. With MSG_DONTWAIT a full send buffer just
    // means less or nothing is sent, and the result is ignored. The size excludes the terminating
    // NUL.
    [[maybe_unused]] auto n = ::send(fd, answer, sizeof answer - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
}

void jsonError(Response& res, int status, const char* message) {
    // Clears any headers and body a handler already set, so only the error goes out.
    res = Response{};
    res.status = status;
    // The message is inserted as is, so it must need no JSON escaping. Every call here passes a
    // fixed literal.
    res.setContent(
        std::string("{\"error\":\"") + message + "\",\"status\":" + std::to_string(status) + "}",
        "application/json");
}

// access() answers 400 to any method not listed here.
bool knownMethod(const char* m) {
    static const char* const known[] = {"GET",     "HEAD",  "POST",    "PUT",  "DELETE",
                                        "OPTIONS", "PATCH", "CONNECT", "TRACE"};
    return std::any_of(std::begin(known), std::end(known),
                       [m](const char* k) { return std::strcmp(k, m) == 0; });
}

MHD_Result collect(void* cls, MHD_ValueKind, const char* key, std::size_t keySize,
                   const char* value, std::size_t valueSize) {
    auto* out = static_cast<std::multimap<std::string, std::string>*>(cls);
    // A query key without a value is stored with an empty string.
    out->emplace(std::string(key, keySize), value ? std::string(value, valueSize) : std::string());
    return MHD_YES;
}

MHD_Result collectHeader(void* cls, MHD_ValueKind, const char* key, std::size_t keySize,
                         const char* value, std::size_t valueSize) {
    auto* out = static_cast<Headers*>(cls);
    out->emplace_back(std::string(key, keySize),
                      value ? std::string(value, valueSize) : std::string());
    return MHD_YES;
}

}  // namespace

// Names are compared case-insensitively. The size check is a cheap early rejection.
std::size_t Request::headerCount(const std::string& name) const {
    return static_cast<std::size_t>(std::count_if(headers.begin(), headers.end(), [&](auto& h) {
        return h.first.size() == name.size() && strcasecmp(h.first.c_str(), name.c_str()) == 0;
    }));
}

// index selects among headers of the same name, so 1 returns the second. With too few matches it
// returns "", the same as an empty value.
std::string Request::header(const std::string& name, std::size_t index) const {
    for (auto& [key, value] : headers)
        if (key.size() == name.size() && strcasecmp(key.c_str(), name.c_str()) == 0 && index-- == 0)
            return value;
    return "";
}

// Empty, loopback and exempt addresses are never counted, so they always enter.
bool AddressGate::counted(const std::string& address) const {
    return !address.empty() && !isLoopbackHost(address) && !exempt_.trusted(address);
}

bool AddressGate::enter(const std::string& address) {
    if (!counted(address)) return true;
    std::lock_guard lock(mutex_);
    // operator[] creates a zero entry for a new address. If max_ is zero or less, that entry is
    // erased on refusal so the map keeps no empty entries.
    int& n = held_[address];
    if (n >= max_) {
        if (n == 0) held_.erase(address);
        return false;
    }
    ++n;
    return true;
}

void AddressGate::leave(const std::string& address) {
    if (!counted(address)) return;
    std::lock_guard lock(mutex_);
    auto it = held_.find(address);
    // Entries are removed at zero, so held_ only holds addresses with open connections.
    if (it != held_.end() && --it->second <= 0) held_.erase(it);
}

struct HttpServer::Connection {
    int fd = -1;
    std::string address;
    bool entered = false;  // counted by the address gate
    // Written by event threads and read by the sweep, hence atomic.
    std::atomic<std::int64_t> deadline{0};
    std::atomic<bool> working{false};  // its request is with a worker
    bool cut = false;                  // by the deadline sweep (under connectionsMutex_)
    int requests = 0;
};

struct HttpServer::Exchange {
    Connection* connection = nullptr;
    Request req;
    Response res;
    const Route* route = nullptr;
    Clock::time_point start;
    std::size_t received = 0;
    bool refused = false;    // answered on its head alone; the connection closes
    bool tooLarge = false;   // the body went past its cap: read, dropped, answered 413
    bool handled = false;    // res holds the answer
    bool delegated = false;  // a worker makes the answer
};

HttpServer::HttpServer(HttpLimits limits, std::string certificatePem, std::string keyPem)
    : limits_(std::move(limits)),
      certificate_(std::move(certificatePem)),
      key_(std::move(keyPem)),
      gate_(limits_.maxPerAddress, limits_.proxies) {
    // The pair is checked once at construction so a bad certificate fails here. The credentials
    // are freed again, because the library is later given the PEM text itself in run().
    if (!certificate_.empty()) {
        gnutls_certificate_credentials_t credentials = nullptr;
        gnutls_certificate_allocate_credentials(&credentials);
        gnutls_datum_t cert{reinterpret_cast<unsigned char*>(certificate_.data()),
                            static_cast<unsigned>(certificate_.size())};
        gnutls_datum_t key{reinterpret_cast<unsigned char*>(key_.data()),
                           static_cast<unsigned>(key_.size())};
        const int loaded =
            gnutls_certificate_set_x509_key_mem(credentials, &cert, &key, GNUTLS_X509_FMT_PEM);
        gnutls_certificate_free_credentials(credentials);
        if (loaded < 0)
            throw std::runtime_error(std::string("the certificate or its key is not usable: ") +
                                     gnutls_strerror(loaded));
    }
}

HttpServer::~HttpServer() {
    stop();
    if (listenFd_ >= 0) ::close(listenFd_);
}

void HttpServer::route(const std::string& method, const std::string& pattern, Handler handler,
                       bool waits) {
    routes_.push_back({method, std::regex(pattern), std::move(handler), waits});
}

int HttpServer::bind(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || !found)
        throw std::runtime_error("cannot resolve " + host);
    int fd = -1;
    // The first resolved address that both binds and listens is kept. Failures close their socket
    // and try the next.
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) continue;
        int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, SOMAXCONN) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    if (fd < 0) throw std::runtime_error("cannot listen on " + host + ":" + service);
    sockaddr_storage bound{};
    socklen_t len = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
    listenFd_ = fd;
    // The real bound port is returned, which matters when port 0 asked the system to pick one.
    return bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                                       : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
}

void HttpServer::run() {
    if (listenFd_ < 0) throw std::runtime_error("run() before bind()");
    {
        std::lock_guard lock(runMutex_);
        // A stop() that came before run() makes it return at once.
        if (stopping_) return;
    }
    {
        std::lock_guard lock(jobsMutex_);
        jobsStopping_ = false;
    }
    for (int i = 0; i < std::max(1, limits_.workers); ++i)
        workers_.emplace_back([this] { work(); });
    // When eventThreads is unset, the hardware thread count is used, clamped to 1..16.
    // hardware_concurrency may report 0, which becomes 1.
    const unsigned threads = limits_.eventThreads > 0
                                 ? static_cast<unsigned>(limits_.eventThreads)
                                 : std::max(1u, std::min(16u, std::thread::hardware_concurrency()));
    // The library's own limit only bounds the sockets: the limit answered 503 is counted here.
    const unsigned libraryLimit = static_cast<unsigned>(limits_.maxConnections) * 2 + 16 * threads;
    unsigned flags = MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_TURBO;
    if (secure()) flags |= MHD_USE_TLS;
    auto onAccess = [](void* cls, MHD_Connection* c, const char* url, const char* method,
                       const char*, const char* data, std::size_t* size, void** ctx) -> MHD_Result {
        // The per-request context is bound as an Exchange* reference so that access() can set it
        // on the first call for a request.
        auto*& x = reinterpret_cast<Exchange*&>(*ctx);
        return static_cast<HttpServer*>(cls)->access(c, x, url, method, data, size) ? MHD_YES
                                                                                    : MHD_NO;
    };
    auto onCompleted = [](void* cls, MHD_Connection*, void** ctx, MHD_RequestTerminationCode) {
        static_cast<HttpServer*>(cls)->completed(static_cast<Exchange*>(*ctx));
        *ctx = nullptr;
    };
    auto onConnection = [](void* cls, MHD_Connection* c, void** socketCtx,
                           MHD_ConnectionNotificationCode what) {
        auto* self = static_cast<HttpServer*>(cls);
        if (what == MHD_CONNECTION_NOTIFY_STARTED)
            self->opened(c, socketCtx);
        else
            self->closed(socketCtx);
    };
    MHD_AccessHandlerCallback access = onAccess;
    MHD_RequestCompletedCallback completedCallback = onCompleted;
    MHD_NotifyConnectionCallback connectionCallback = onConnection;
    // The head (request line and headers) is read into the connection's memory; what does not
    // fit is refused. The body goes through it in pieces and is capped as it arrives.
    const std::size_t memory = std::max<std::size_t>(limits_.headBytes + 8 * 1024, 16 * 1024);
    std::vector<MHD_OptionItem> options = {
        {MHD_OPTION_LISTEN_SOCKET, listenFd_, nullptr},
        {MHD_OPTION_THREAD_POOL_SIZE, threads, nullptr},
        {MHD_OPTION_CONNECTION_LIMIT, libraryLimit, nullptr},
        {MHD_OPTION_CONNECTION_TIMEOUT, std::max(1, limits_.idleSeconds), nullptr},
        {MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<intptr_t>(memory), nullptr},
        {MHD_OPTION_CONNECTION_MEMORY_INCREMENT, 4096, nullptr},
        {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(completedCallback), this},
        {MHD_OPTION_NOTIFY_CONNECTION, reinterpret_cast<intptr_t>(connectionCallback), this},
    };
    if (secure()) {
        options.push_back({MHD_OPTION_HTTPS_MEM_CERT, 0, certificate_.data()});
        options.push_back({MHD_OPTION_HTTPS_MEM_KEY, 0, key_.data()});
    }
    options.push_back({MHD_OPTION_END, 0, nullptr});
    daemon_ = MHD_start_daemon(flags, 0, nullptr, nullptr, access, this, MHD_OPTION_ARRAY,
                               options.data(), MHD_OPTION_END);
    // The workers are stopped and joined before throwing, so no thread outlives a failed start.
    if (!daemon_) {
        {
            std::lock_guard lock(jobsMutex_);
            jobsStopping_ = true;
        }
        jobsReady_.notify_all();
        for (auto& t : workers_) t.join();
        workers_.clear();
        throw std::runtime_error("the HTTP layer did not start");
    }
    running_ = true;
    {
        std::unique_lock lock(runMutex_);
        while (!stopping_) {
            // Wakes every 200 ms for the sweep and tick, or at once on stop().
            runWake_.wait_for(lock, std::chrono::milliseconds(200));
            lock.unlock();
            sweep();
            if (tick_) tick_();
            lock.lock();
        }
    }
    // The workers finish what they hold (each resumes its connection) before the library
    // closes the connections; a request arriving meanwhile is answered on its event thread.
    {
        std::lock_guard lock(jobsMutex_);
        jobsStopping_ = true;
    }
    jobsReady_.notify_all();
    // Workers are joined before the daemon stops, since each job resumes its connection and the
    // library must still be running for that.
    for (auto& t : workers_) t.join();
    workers_.clear();
    MHD_stop_daemon(daemon_);
    daemon_ = nullptr;
    // One last tick after the library has stopped.
    if (tick_) tick_();
    running_ = false;
}

void HttpServer::stop() {
    {
        std::lock_guard lock(runMutex_);
        stopping_ = true;
    }
    runWake_.notify_all();
}

void HttpServer::work() {
    std::unique_lock lock(jobsMutex_);
    for (;;) {
        jobsReady_.wait(lock, [this] { return jobsStopping_ || !jobs_.empty(); });
        if (jobs_.empty()) return;
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        job();
        lock.lock();
    }
}

void HttpServer::opened(MHD_Connection* c, void** socketCtx) {
    auto* conn = new Connection;
    *socketCtx = conn;
    // Without an fd the connection keeps -1, and neither the refusal nor the sweep will shut it.
    const MHD_ConnectionInfo* fd = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
    const MHD_ConnectionInfo* peer = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    conn->fd = fd ? fd->connect_fd : -1;
    conn->address = numericAddress(peer ? peer->client_addr : nullptr);
    conn->deadline = ticks(Clock::now() + std::chrono::seconds(limits_.headerSeconds));
    bool full;
    {
        std::lock_guard lock(connectionsMutex_);
        connections_.emplace(conn, conn->fd);
        // The connection is counted after inserting itself, hence the strict >.
        full = connections_.size() > static_cast<std::size_t>(limits_.maxConnections);
    }
    // The gate is not tried when the server is full. entered stays false, so closed() does not
    // call leave().
    conn->entered = !full && gate_.enter(conn->address);
    if (!conn->entered && conn->fd >= 0) {
        // Beyond the limits: answered at once (in plain text; a TLS client sees the close) and
        // closed; the library notices the shut socket and lets it go.
        if (!secure()) refuseBusy(conn->fd);
        std::lock_guard lock(connectionsMutex_);
        // Marking it cut under the lock makes the sweep skip it.
        conn->cut = true;
        ::shutdown(conn->fd, SHUT_RDWR);
    }
}

void HttpServer::closed(void** socketCtx) {
    auto* conn = static_cast<Connection*>(*socketCtx);
    if (!conn) return;
    *socketCtx = nullptr;
    {
        std::lock_guard lock(connectionsMutex_);
        connections_.erase(conn);
    }
    if (conn->entered) gate_.leave(conn->address);
    delete conn;
}

void HttpServer::sweep() {
    const std::int64_t now = ticks(Clock::now());
    std::lock_guard lock(connectionsMutex_);
    for (auto& [conn, fd] : connections_) {
        // The sweep skips connections already cut, those whose request is with a worker, those not
        // yet due, and those without an fd.
        if (conn->cut || conn->working || conn->deadline.load() > now || fd < 0) continue;
        // The library still owns the socket (it closes it only after telling closed(), which
        // waits for this lock): shut, it is read as the peer's end and let go.
        conn->cut = true;
        ::shutdown(fd, SHUT_RDWR);
    }
}

void HttpServer::completed(Exchange* x) {
    if (!x) return;
    if (x->connection) {
        // After an answer, the next request's head must start within idle plus header seconds.
        x->connection->deadline =
            ticks(Clock::now() + std::chrono::seconds(limits_.idleSeconds + limits_.headerSeconds));
    }
    delete x;
}

void HttpServer::readHead(MHD_Connection* c, Exchange& x, const char* url, const char* method) {
    x.start = Clock::now();
    // The socket context is the Connection that opened() stored.
    const MHD_ConnectionInfo* socketCtx =
        MHD_get_connection_info(c, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    x.connection = socketCtx ? static_cast<Connection*>(socketCtx->socket_context) : nullptr;
    x.req.method = method;
    x.req.path = url;
    x.req.target = url;
    MHD_get_connection_values_n(c, MHD_HEADER_KIND, collectHeader, &x.req.headers);
    MHD_get_connection_values_n(c, MHD_GET_ARGUMENT_KIND, collect, &x.req.query);
    if (x.connection) {
        x.req.remoteAddr = x.connection->address;
        ++x.connection->requests;
        // From the head on, the body must be complete within bodySeconds.
        x.connection->deadline = ticks(x.start + std::chrono::seconds(limits_.bodySeconds));
    }
}

bool HttpServer::access(MHD_Connection* c, Exchange*& x, const char* url, const char* method,
                        const char* data, std::size_t* size) {
    // The library calls this first for the head, then once per body piece with a non-zero size,
    // then with size 0. It calls it again with size 0 after a resume.
    if (!x) {
        // The head has arrived; its body (if any) is still to come.
        x = new Exchange;
        readHead(c, *x, url, method);
        if (!knownMethod(method)) {
            jsonError(x->res, 400, "bad request");
            x->refused = x->handled = true;
        } else if (headCheck_ && headCheck_(x->req, x->res)) {
            x->refused = x->handled = true;
        }
        if (x->refused) return answer(c, *x);
        for (auto& r : routes_) {
            const bool methodFits =
                r.method == x->req.method || (r.method == "GET" && x->req.method == "HEAD");
            if (methodFits && std::regex_match(x->req.path, x->req.matches, r.pattern)) {
                x->route = &r;
                break;
            }
        }
        return true;
    }
    if (*size > 0) {
        x->received += *size;
        // Beyond drainedBodyBytes the connection is dropped. Between bodyBytes and that, the body
        // is read and discarded and answered 413. With 1 MiB and 4 MiB, a 2 MiB body gets 413 and
        // a 5 MiB body is cut.
        if (x->received > limits_.drainedBodyBytes) return false;
        if (x->received > limits_.bodyBytes) {
            x->tooLarge = true;
            x->req.body.clear();
            x->req.body.shrink_to_fit();
        } else {
            x->req.body.append(data, *size);
        }
        *size = 0;
        return true;
    }
    // A resumed connection arrives here with the worker's answer ready.
    if (x->handled) return answer(c, *x);  // back from a worker
    if (x->delegated) return true;
    if (x->tooLarge) {
        jsonError(x->res, 413, "request body too large");
        x->handled = true;
        return answer(c, *x);
    }
    if (x->route && x->route->waits) {
        std::unique_lock lock(jobsMutex_);
        // Once workers are stopping, the request is handled below on the event thread instead.
        if (!jobsStopping_) {
            x->delegated = true;
            if (x->connection) x->connection->working = true;
            // The connection is suspended before the job is queued, so the worker's resume cannot
            // come before the suspend.
            MHD_suspend_connection(c);
            Exchange* job = x;
            jobs_.emplace_back([this, c, job] {
                dispatch(*job);
                // working is cleared before the resume, so the sweep may consider the connection
                // again.
                if (job->connection) job->connection->working = false;
                MHD_resume_connection(c);
            });
            lock.unlock();
            jobsReady_.notify_one();
            return true;
        }
    }
    dispatch(*x);
    return answer(c, *x);
}

void HttpServer::dispatch(Exchange& x) {
    try {
        if (!x.route)
            jsonError(x.res, 404, "not found");
        else
            x.route->handler(x.req, x.res);
    } catch (const std::exception& e) {
        // A handler's exception becomes a 500. Its text goes only to errorLog_.
        if (errorLog_) errorLog_(e.what());
        jsonError(x.res, 500, "internal error");
    } catch (...) {
        if (errorLog_) errorLog_("unknown");
        jsonError(x.res, 500, "internal error");
    }
    x.handled = true;
}

int HttpServer::answer(MHD_Connection* c, Exchange& x) {
    const bool close =
        x.refused || (x.connection && x.connection->requests >= limits_.requestsPerConnection);
    if (logger_) {
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - x.start).count();
        logger_(x.req, x.res, ms);
    }
    // The body moves to a heap string that the library frees through the callback when it is done
    // with the response.
    auto* body = new std::string(std::move(x.res.body));
    MHD_Response* r = MHD_create_response_from_buffer_with_free_callback_cls(
        body->size(), body->data(), [](void* p) { delete static_cast<std::string*>(p); }, body);
    if (!r) {
        delete body;
        return false;
    }
    for (auto& [name, value] : x.res.headers)
        MHD_add_response_header(r, name.c_str(), value.c_str());
    if (close) MHD_add_response_header(r, "Connection", "close");
    const MHD_Result queued = MHD_queue_response(c, static_cast<unsigned>(x.res.status), r);
    // This drops only this reference. The queued response stays with the library until it has been
    // sent.
    MHD_destroy_response(r);
    return queued == MHD_YES;
}

}  // namespace promo
