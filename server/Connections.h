#pragma once
// The connections of the promotion server, bounded. The HTTP parsing is cpp-httplib's; what it
// reads comes through a `GuardedStream` that gives each request a byte budget and a deadline
// (the request line and headers, then the body), so no line, header block or body is buffered
// beyond its budget and a slow client loses its connection instead of holding a worker. The
// workers take accepted connections from a bounded queue; beyond it, and beyond the connections
// one client address may hold at once, a connection is answered 503 and closed at once.
#include <httplib.h>
#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ClientAddress.h"

namespace promo {

struct ConnectionLimits {
    std::size_t headerBytes = 16 * 1024;  // request line and headers of one request
    std::size_t bodyBytes = 1 << 20;      // body of one request, as it arrives
    int headerSeconds = 10;               // the whole head must arrive within this
    int bodySeconds = 20;                 // the whole body, and the whole answer
    int idleSeconds = 5;                  // keep-alive wait for the next request
    int ioSeconds = 5;                    // any one wait for the peer
    int requestsPerConnection = 100;
    int maxConnections = 1024;  // accepted and not yet closed; beyond: 503
    int maxPerAddress = 32;     // held at once by one non-loopback address; beyond: 503
    TrustedProxies proxies;     // not counted per address either: they carry many clients
};

// The connection the calling worker thread serves, if any (the request handlers run on it).
class GuardedStream;
GuardedStream* currentConnection();

class GuardedStream final : public httplib::Stream {
  public:
    GuardedStream(int fd, SSL* ssl, const ConnectionLimits& limits);

    // A new request (budget and deadline of a head), its body, and whether the peer sent more
    // than its budget or took too long.
    void beginHead();
    void beginBody();
    bool exhausted() const { return exhausted_; }
    // The connection is closed after the answer being written (a refused body left unread).
    void closeAfterAnswer() { closeAfterAnswer_ = true; }
    bool closing() const { return closeAfterAnswer_ || exhausted_; }
    bool hasBuffered() const { return pos_ < len_ || (ssl_ && SSL_pending(ssl_) > 0); }
    // Waits up to `seconds` for the first byte of a next request; false when none came or the
    // server stopped listening (`listening` became INVALID_SOCKET).
    bool waitForRequest(int seconds, const std::atomic<socket_t>& listening);

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* ptr, std::size_t size) override;
    ssize_t write(const char* ptr, std::size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    socket_t socket() const override { return fd_; }

  private:
    using Clock = std::chrono::steady_clock;
    // Polls for `events` until the deadline or ioSeconds; false on time out or error.
    bool wait(short events, Clock::time_point deadline) const;
    ssize_t fill();

    int fd_;
    SSL* ssl_;
    const ConnectionLimits& limits_;
    char buf_[8192];
    std::size_t pos_ = 0, len_ = 0;
    std::size_t budget_ = 0;
    Clock::time_point readDeadline_{}, writeDeadline_{};
    bool exhausted_ = false, closeAfterAnswer_ = false;
    struct End {
        bool known = false;
        std::string ip;
        int port = -1;
    };
    mutable End remote_, local_;
};

// Worker threads over a bounded queue of accepted connections. A connection beyond
// `maxConnections` is not queued: its task runs at once on the accepting thread with
// `shedding()` true, which answers 503 and closes it.
class BoundedPool final : public httplib::TaskQueue {
  public:
    BoundedPool(std::size_t workers, std::size_t maxConnections);
    ~BoundedPool() override;
    void enqueue(std::function<void()> fn) override;
    void shutdown() override;
    static bool shedding();

  private:
    void work();
    std::size_t maxConnections_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
    std::size_t busy_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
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

using ProcessRequest = std::function<bool(httplib::Stream&, bool closeConnection, bool& closed,
                                          const std::function<void(httplib::Request&)>& setup)>;

// Serves one accepted connection to its end and closes it; `ctx` non-null: TLS.
bool serveConnection(int fd, SSL_CTX* ctx, const ConnectionLimits& limits, AddressGate& gate,
                     const std::atomic<socket_t>& listening, const ProcessRequest& process);

// cpp-httplib's server with its connections served as above.
template <class Base>
class GuardedServer : public Base {
  public:
    template <class... Args>
    GuardedServer(const ConnectionLimits& limits, Args&&... args)
        : Base(std::forward<Args>(args)...),
          limits_(limits),
          gate_(limits.maxPerAddress, limits.proxies) {}
    // cpp-httplib listens with a backlog of 5; a burst of clients connecting at once should not
    // wait for SYN retries, so the backlog is raised once the socket is bound.
    void widenBacklog() {
        auto sock = this->svr_sock_.load();
        if (sock != INVALID_SOCKET) ::listen(sock, SOMAXCONN);
    }

  private:
    bool process_and_close_socket(socket_t sock) override {
        SSL_CTX* ctx = nullptr;
        if constexpr (std::is_base_of_v<httplib::SSLServer, Base>) ctx = this->ssl_context();
        return serveConnection(sock, ctx, limits_, gate_, this->svr_sock_,
                               [this](httplib::Stream& s, bool closeConnection, bool& closed,
                                      const std::function<void(httplib::Request&)>& setup) {
                                   return this->process_request(s, closeConnection, closed, setup);
                               });
    }
    ConnectionLimits limits_;
    AddressGate gate_;
};

}  // namespace promo
