/*
 * Serves each accepted connection through a byte- and time-bounded stream, so that cpp-httplib's
 * parser reads every request under a budget and a deadline. serveConnection takes the connection
 * through these steps: shed or refuse it when the pool or its address is full, make the socket
 * non-blocking, do the TLS handshake if there is one, then loop over requests with a
 * GuardedStream. The loop calls beginHead before each request and beginBody once its headers are
 * parsed. BoundedPool feeds connections to workers and, when full, runs the task on the accepting
 * thread with a thread-local flag set. AddressGate counts the connections held per peer address,
 * and every successful enter is paired with one leave.
 */
#include "Connections.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "ServerOptions.h"

namespace promo {

namespace {

// Set by serveConnection for the lifetime of its stack-local GuardedStream and reset before that
// stream goes out of scope, so request handlers on the same worker can reach their connection.
thread_local GuardedStream* tConnection = nullptr;
// Thread-local, so only the task that enqueue runs directly on the accepting thread sees it true;
// workers always see false.
thread_local bool tShedding = false;

// An IPv4-mapped IPv6 peer is printed as plain dotted IPv4, so one client gets the same key
// whatever the socket family. Any other family leaves the text empty and `port` unchanged.
std::string numericAddress(const sockaddr_storage& a, int& port) {
    char text[INET6_ADDRSTRLEN] = "";
    if (a.ss_family == AF_INET) {
        auto* in = reinterpret_cast<const sockaddr_in*>(&a);
        inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        port = ntohs(in->sin_port);
    } else if (a.ss_family == AF_INET6) {
        auto* in6 = reinterpret_cast<const sockaddr_in6*>(&a);
        if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr))
            inet_ntop(AF_INET, &in6->sin6_addr.s6_addr[12], text, sizeof text);
        else
            inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
        port = ntohs(in6->sin6_port);
    }
    return text;
}

std::string peerAddress(int fd) {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    int port = 0;
    // An empty address is what AddressGate::counted treats as not counted, so a failed lookup
    // never refuses the connection.
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return "";
    return numericAddress(a, port);
}

// What an overloaded server says before it closes: written without waiting, never read.
void refuse(int fd) {
    // Answered only on plain connections; the bytes are sent once and whatever is not accepted at
    // once is dropped.
    static const char answer[] =
        "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\n"
        "Retry-After: 5\r\nConnection: close\r\nContent-Length: 44\r\n\r\n"
        "{\"error\":\"server busy\",\"status\":503}       ";
    [[maybe_unused]] auto n = ::send(fd, answer, sizeof answer - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
}

void closeSocket(int fd) {
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

// After an answer to a request whose rest was left unread: the answer is finished (FIN) and a
// little more of what the client sends is read and dropped before closing, so the client has
// time to read the answer before the close resets the connection (which would discard it).
void lingeringClose(int fd) {
    ::shutdown(fd, SHUT_WR);
    // The drain is bounded twice: it ends after 2 seconds or once 1 MiB (1 << 20 bytes) has been
    // read and dropped, whichever comes first.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    std::size_t drained = 0;
    char buf[16384];
    while (drained < (1u << 20)) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        end - std::chrono::steady_clock::now())
                        .count();
        pollfd p{fd, POLLIN, 0};
        // Each poll waits only for the time left, so the whole drain never exceeds the 2-second
        // end.
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) break;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;
        drained += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

}  // namespace

GuardedStream* currentConnection() {
    return tConnection;
}

GuardedStream::GuardedStream(int fd, SSL* ssl, const ConnectionLimits& limits)
    : fd_(fd), ssl_(ssl), limits_(limits) {}

void GuardedStream::beginHead() {
    budget_ = limits_.headerBytes;
    readDeadline_ = Clock::now() + std::chrono::seconds(limits_.headerSeconds);
    writeDeadline_ = {};
}

void GuardedStream::beginBody() {
    budget_ = limits_.bodyBytes;
    readDeadline_ = Clock::now() + std::chrono::seconds(limits_.bodySeconds);
}

// Each poll is capped at ioSeconds. With a deadline 20 s away and ioSeconds 5, it polls 5000 ms
// and a silent peer fails the wait then, so the whole deadline is never spent waiting once.
bool GuardedStream::wait(short events, Clock::time_point deadline) const {
    for (;;) {
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        left = std::min<long long>(left, limits_.ioSeconds * 1000LL);
        if (left <= 0) return false;
        pollfd p{fd_, events, 0};
        int n = ::poll(&p, 1, static_cast<int>(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        // A hang-up or error also counts as ready, so the following read or write runs and reports
        // the end or the fault itself.
        return (p.revents & (events | POLLHUP | POLLERR)) != 0;
    }
}

bool GuardedStream::waitForRequest(int seconds, const std::atomic<socket_t>& listening) {
    // Bytes left over from a pipelined request, or already decrypted by TLS, would not wake a poll
    // on the socket.
    if (hasBuffered()) return true;
    // Waited for in short steps, so an idle connection ends soon after the server stops.
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        // Checked every 50 ms step, so a stopped server is noticed within about 50 ms.
        if (listening.load() == INVALID_SOCKET) return false;
        auto now = Clock::now();
        if (now >= end) return false;
        pollfd p{fd_, POLLIN, 0};
        int n = ::poll(&p, 1, 50);
        if (n < 0 && errno != EINTR) return false;
        if (n > 0) break;
    }
    // The first byte of the next request only gets an ioSeconds deadline; beginHead then replaces
    // it with the head's own deadline and budget.
    readDeadline_ = Clock::now() + std::chrono::seconds(limits_.ioSeconds);
    return fill() > 0;
}

bool GuardedStream::is_readable() const {
    // Buffered and TLS-pending bytes count as readable without polling, since the socket itself
    // may have nothing left to read.
    return pos_ < len_ || (ssl_ && SSL_pending(ssl_) > 0) || wait(POLLIN, readDeadline_);
}

bool GuardedStream::is_writable() const {
    // Before any write in this request the deadline is bodySeconds from now; write sets
    // writeDeadline_ on first use, and beginHead clears it for the next request.
    auto deadline = writeDeadline_ == Clock::time_point{}
                        ? Clock::now() + std::chrono::seconds(limits_.bodySeconds)
                        : writeDeadline_;
    return wait(POLLOUT, deadline);
}

// Reads what the peer sent into the buffer; answers the bytes read, 0 at its end, -1 on a fault
// or when it took too long.
ssize_t GuardedStream::fill() {
    for (;;) {
        ssize_t n;
        short events = POLLIN;
        if (ssl_) {
            ERR_clear_error();
            int r = SSL_read(ssl_, buf_, static_cast<int>(sizeof buf_));
            if (r > 0) {
                n = r;
            } else {
                int e = SSL_get_error(ssl_, r);
                if (e == SSL_ERROR_ZERO_RETURN) return 0;
                // TLS may need to send before it can read; the loop then waits for the socket to
                // become writable.
                if (e == SSL_ERROR_WANT_WRITE)
                    events = POLLOUT;
                else if (e != SSL_ERROR_WANT_READ)
                    return -1;
                n = -1;
                // This makes the TLS "try again" case join the plain socket's EAGAIN path below.
                errno = EAGAIN;
            }
        } else {
            n = ::recv(fd_, buf_, sizeof buf_, 0);
            if (n == 0) return 0;
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return -1;
        }
        if (n > 0) {
            pos_ = 0;
            len_ = static_cast<std::size_t>(n);
            return n;
        }
        // Without a deadline set (none before beginHead), each wait gets a fresh ioSeconds.
        auto deadline = readDeadline_ == Clock::time_point{}
                            ? Clock::now() + std::chrono::seconds(limits_.ioSeconds)
                            : readDeadline_;
        if (!wait(events, deadline)) {
            // A timeout marks the stream exhausted, so closing() is true and the connection ends
            // after this exchange.
            exhausted_ = true;
            return -1;
        }
    }
}

ssize_t GuardedStream::read(char* ptr, std::size_t size) {
    // A budget that has run out fails the read and marks the stream exhausted instead of buffering
    // more. For example, with headerBytes 16384 the read after the 16384th head byte fails.
    if (budget_ == 0) {
        exhausted_ = true;
        return -1;
    }
    if (pos_ == len_) {
        ssize_t n = fill();
        // Passes on 0 for the peer's end and -1 for a fault or timeout.
        if (n <= 0) return n;
    }
    // At most the caller's size, what is buffered, and what the budget has left. For example, size
    // 4096, 100 bytes buffered and a budget of 50 return 50.
    std::size_t n = std::min({size, len_ - pos_, budget_});
    std::memcpy(ptr, buf_ + pos_, n);
    pos_ += n;
    budget_ -= n;
    return static_cast<ssize_t>(n);
}

ssize_t GuardedStream::write(const char* ptr, std::size_t size) {
    // The first write of an answer fixes one deadline that is shared by every later write of the
    // same answer.
    if (writeDeadline_ == Clock::time_point{})
        writeDeadline_ = Clock::now() + std::chrono::seconds(limits_.bodySeconds);
    std::size_t sent = 0;
    while (sent < size) {
        ssize_t n;
        short events = POLLOUT;
        if (ssl_) {
            ERR_clear_error();
            int r = SSL_write(ssl_, ptr + sent,
                              static_cast<int>(std::min<std::size_t>(size - sent, 1 << 30)));
            if (r > 0) {
                n = r;
            } else {
                int e = SSL_get_error(ssl_, r);
                if (e == SSL_ERROR_WANT_READ)
                    events = POLLIN;
                else if (e != SSL_ERROR_WANT_WRITE)
                    return -1;
                n = -1;
            }
        } else {
            n = ::send(fd_, ptr + sent, size - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return -1;
        }
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        // Reached only when nothing was sent; it waits for the event TLS or the socket asked for,
        // up to the answer's deadline.
        if (!wait(events, writeDeadline_)) return -1;
    }
    return static_cast<ssize_t>(size);
}

// Both ends of a connection stay what they are: asked of the system once per connection, not
// once per request.
void GuardedStream::get_remote_ip_and_port(std::string& ip, int& port) const {
    if (!remote_.known) {
        sockaddr_storage a{};
        socklen_t len = sizeof a;
        if (getpeername(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            remote_.ip = numericAddress(a, remote_.port);
        // Marked known even when getpeername fails, so the lookup is not retried; the ip then
        // stays empty and the port stays -1.
        remote_.known = true;
    }
    ip = remote_.ip;
    port = remote_.port;
}

void GuardedStream::get_local_ip_and_port(std::string& ip, int& port) const {
    if (!local_.known) {
        sockaddr_storage a{};
        socklen_t len = sizeof a;
        if (getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            local_.ip = numericAddress(a, local_.port);
        local_.known = true;
    }
    ip = local_.ip;
    port = local_.port;
}

// The limit is raised to at least the worker count, so every worker can be busy. For example, 8
// workers with maxConnections 4 give a limit of 8.
BoundedPool::BoundedPool(std::size_t workers, std::size_t maxConnections)
    : maxConnections_(std::max(maxConnections, workers)) {
    for (std::size_t i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
}

BoundedPool::~BoundedPool() {
    shutdown();
}

bool BoundedPool::shedding() {
    return tShedding;
}

void BoundedPool::enqueue(std::function<void()> fn) {
    {
        std::lock_guard lock(mutex_);
        // Queued plus running jobs are counted against the limit. With a limit of 1024, 1000
        // queued and 24 busy, the next connection is shed.
        if (!stopping_ && jobs_.size() + busy_ < maxConnections_) {
            jobs_.push_back(std::move(fn));
            ready_.notify_one();
            return;
        }
    }
    // Full (or stopping): the task answers 503 and closes without waiting for anything.
    tShedding = true;
    // Runs on the caller's thread with the flag set, so serveConnection refuses the connection and
    // closes it without waiting.
    fn();
    tShedding = false;
}

void BoundedPool::shutdown() {
    {
        std::lock_guard lock(mutex_);
        // A second call, including the destructor's call after an explicit shutdown, returns here
        // without joining again.
        if (stopping_ && threads_.empty()) return;
        stopping_ = true;
    }
    ready_.notify_all();
    for (auto& t : threads_)
        if (t.joinable()) t.join();
    threads_.clear();
}

void BoundedPool::work() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            // While stopping, workers keep taking queued jobs and only return once the queue is
            // empty, so accepted connections are still served.
            if (jobs_.empty()) return;  // stopping, and every queued connection served
            job = std::move(jobs_.front());
            jobs_.pop_front();
            // Incremented under the same lock as the pop, so enqueue never sees a job that is
            // neither queued nor busy.
            ++busy_;
        }
        job();
        std::lock_guard lock(mutex_);
        --busy_;
    }
}

bool AddressGate::counted(const std::string& address) const {
    return !address.empty() && !isLoopbackHost(address) && !exempt_.trusted(address);
}

bool AddressGate::enter(const std::string& address) {
    if (!counted(address)) return true;
    std::lock_guard lock(mutex_);
    // operator[] inserts a zero count for a new address.
    int& n = held_[address];
    if (n >= max_) {
        // With max_ 0 a refused new address would leave the freshly inserted zero entry behind, so
        // it is removed.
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
    // The entry is erased when its count reaches zero, so the map holds only addresses that
    // currently hold connections.
    if (it != held_.end() && --it->second <= 0) held_.erase(it);
}

bool serveConnection(int fd, SSL_CTX* ctx, const ConnectionLimits& limits, AddressGate& gate,
                     const std::atomic<socket_t>& listening, const ProcessRequest& process) {
    if (BoundedPool::shedding()) {
        // The plain 503 text is written only without TLS, where the client reads plain HTTP; a TLS
        // connection is only closed.
        if (!ctx) refuse(fd);
        closeSocket(fd);
        return false;
    }
    const std::string address = peerAddress(fd);
    if (!gate.enter(address)) {
        if (!ctx) refuse(fd);
        closeSocket(fd);
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    SSL* ssl = nullptr;
    bool ok = true;
    if (ctx) {
        ssl = SSL_new(ctx);
        ok = ssl && SSL_set_fd(ssl, fd) == 1;
        // The handshake is bounded like a request head.
        auto deadline =
            std::chrono::steady_clock::now() + std::chrono::seconds(limits.headerSeconds);
        while (ok) {
            ERR_clear_error();
            int r = SSL_accept(ssl);
            if (r == 1) break;
            int e = SSL_get_error(ssl, r);
            short events = e == SSL_ERROR_WANT_READ    ? POLLIN
                           : e == SSL_ERROR_WANT_WRITE ? POLLOUT
                                                       : 0;
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
            pollfd p{fd, events, 0};
            // A handshake error other than WANT_READ or WANT_WRITE, running out of the
            // headerSeconds deadline, or one poll of up to ioSeconds passing without the socket
            // becoming ready all end the handshake as failed.
            if (events == 0 || left <= 0 ||
                ::poll(&p, 1,
                       static_cast<int>(std::min<long long>(left, 1000LL * limits.ioSeconds))) <= 0)
                ok = false;
        }
    }
    bool linger = false;
    if (ok) {
        // Holds a reference to `limits`, which the caller must keep alive until this function
        // returns.
        GuardedStream guarded(fd, ssl, limits);
        tConnection = &guarded;
        for (int served = 0; served < limits.requestsPerConnection; ++served) {
            // The first request gets ioSeconds to start arriving, and later keep-alive requests
            // get idleSeconds.
            if (!guarded.waitForRequest(served == 0 ? limits.ioSeconds : limits.idleSeconds,
                                        listening))
                break;
            guarded.beginHead();
            bool closed = false;
            // Tells process to answer the final allowed request with the connection closing.
            const bool last = served + 1 == limits.requestsPerConnection;
            bool answered = process(guarded, last, closed,
                                    [&guarded](httplib::Request&) { guarded.beginBody(); });
            if (!answered || closed || guarded.closing()) break;
        }
        tConnection = nullptr;
        // A closing stream may have request bytes left unread, so the socket is drained before it
        // is closed.
        linger = guarded.closing();
        if (ssl) SSL_shutdown(ssl);
    }
    if (ssl) SSL_free(ssl);
    // Paired with the successful enter above on every path that reaches here.
    gate.leave(address);
    if (linger)
        lingeringClose(fd);
    else
        closeSocket(fd);
    return true;
}

}  // namespace promo
