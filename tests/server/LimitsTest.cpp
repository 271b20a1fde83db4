// What the promotion server does with hostile clients: bodies it would have to read whole or
// unpack, oversized heads, slow clients and more connections than it takes. Memory is
// judged by the peak resident set (VmHWM) of a server program of its own.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include "HttpServer.h"
#include "ServerHarness.h"

using namespace promo;
using namespace promo::test;

namespace {

int connectTo(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads what the server sent within `seconds` (up to the end of its answer's head).
// Reads what the server sends until the connection closes or `seconds` pass; with
// `headOnly`, stops once the answer's head has arrived.
std::string readFromServer(int fd, int seconds, bool headOnly) {
    // All waits share one deadline, and each poll gets only the milliseconds left, so the whole
    // read takes at most `seconds`: with 20 s and a piece every 5 s it stops after about 20 s.
    // Without headOnly, only the deadline, a close (recv 0) or an error ends it.
    std::string answer;
    char buf[4096];
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!headOnly || answer.find("\r\n\r\n") == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        end - std::chrono::steady_clock::now())
                        .count();
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) break;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        answer.append(buf, static_cast<std::size_t>(n));
    }
    return answer;
}

std::string readAnswer(int fd, int seconds) {
    return readFromServer(fd, seconds, true);
}

// Sends `head`, then `body` produced piece by piece by `next` (empty: done) until the server
// stops taking it; answers the server's answer (read as it comes, or after the last piece).
std::string sendStreaming(int port, const std::string& head,
                          const std::function<std::string()>& next) {
    // "no connection" never starts with a status line, so callers' status checks fail on it.
    const int fd = connectTo(port);
    if (fd < 0) return "no connection";
    std::string answer;
    char buf[4096];
    // If even the head cannot be sent, no body is asked for, but the server's answer is still
    // read.
    bool open = ::send(fd, head.data(), head.size(), MSG_NOSIGNAL) > 0;
    // `next` is called only while the connection is open. A generator of 200 MiB therefore stops
    // being asked as soon as the server stops taking data.
    for (std::string piece = next(); open && !piece.empty(); piece = next()) {
        // send may take only part of a piece, so the rest is resent.
        for (std::size_t sent = 0; sent < piece.size();) {
            ssize_t n = ::send(fd, piece.data() + sent, piece.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                open = false;
                break;
            }
            sent += static_cast<std::size_t>(n);
        }
        // After each piece, everything the server already sent is drained without waiting (poll
        // with timeout 0, recv with MSG_DONTWAIT). An answer given mid-body is caught that way.
        pollfd p{fd, POLLIN, 0};
        while (::poll(&p, 1, 0) > 0) {
            ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
            // recv of 0 means the server closed and below 0 an error; either stops further
            // sending.
            if (n <= 0) {
                open = false;
                break;
            }
            answer.append(buf, static_cast<std::size_t>(n));
        }
    }
    // If no whole head arrived while sending, waits up to 20 s more for it.
    if (answer.find("\r\n\r\n") == std::string::npos) answer += readAnswer(fd, 20);
    ::close(fd);
    return answer;
}

long peakKiB(pid_t pid) {
    // VmHWM is the peak resident set in kB. stol skips the blanks after the colon and stops at "
    // kB", so "VmHWM:   10240 kB" gives 10240. -1 means no such line was read, as when the file
    // cannot be opened.
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// Runs the server as a process of its own, so the peak memory read from /proc is the server's
// alone. Port 0 with a port file lets the system pick the port; port() stays 0 when the spawn
// failed. The destructor sends SIGTERM, waits for the exit and then removes the directory.
class ServerProgram {
  public:
    ServerProgram() : dir_(freshDir("limits-program")) {
        auto portFile = dir_ / "port";
        pid_ = spawn(
            {"--port", "0", "--port-file", portFile.string(), "--db", (dir_ / "db.sqlite").string(),
             "--log", (dir_ / "log").string(), "--threads", "4"},
            (dir_ / "out").string());
        port_ = pid_ > 0 ? waitForPort(portFile, pid_) : 0;
    }
    ~ServerProgram() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitExit(pid_);
        }
        std::filesystem::remove_all(dir_);
    }
    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    // A new client on each call, with a 20 s read timeout; true only for a 200 on ping.
    bool answers() const {
        httplib::Client c("127.0.0.1", port_);
        c.set_read_timeout(20);
        auto r = c.Get("/rest/Chattercrew/v1/ping");
        return r && r->status == 200;
    }

  private:
    std::filesystem::path dir_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// Every extra header line must end in CRLF itself, and the final CRLF closes the head:
// "Transfer-Encoding: chunked\r\n" yields a head ending in "chunked\r\n\r\n".
std::string postHead(const std::string& path, const std::string& headers) {
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" +
           headers + "\r\n";
}

// `mib` MiB of zeros through gzip or zlib (deflate): a small body that unpacks huge.
std::string packedZeros(int mib, bool gzipWrapper) {
    z_stream z{};
    // windowBits 15 + 16 makes zlib write a gzip header and trailer. 15 alone gives a zlib stream,
    // the format HTTP's "deflate" encoding carries. Compression level and memory level are both 9.
    deflateInit2(&z, 9, Z_DEFLATED, gzipWrapper ? 15 + 16 : 15, 9, Z_DEFAULT_STRATEGY);
    // One 1 MiB buffer of zeros is fed `mib` times, and only the last pass asks deflate to finish.
    std::string zeros(1 << 20, '\0'), out;
    char buf[65536];
    for (int i = 0; i < mib; ++i) {
        z.next_in = reinterpret_cast<Bytef*>(zeros.data());
        z.avail_in = static_cast<uInt>(zeros.size());
        int flush = i + 1 == mib ? Z_FINISH : Z_NO_FLUSH;
        // A completely filled output buffer means deflate may have more to give, so it is called
        // again until some space is left over.
        do {
            z.next_out = reinterpret_cast<Bytef*>(buf);
            z.avail_out = sizeof buf;
            deflate(&z, flush);
            out.append(buf, sizeof buf - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    return out;
}

TEST(PromoLimits, ChunkedAndCompressedBodiesAreRefusedAndTheServerStaysSmall) {
    ServerProgram server;
    ASSERT_GT(server.port(), 0);
    ASSERT_TRUE(server.answers());
    // Peak before the attacks. The growth afterwards must stay under 32 MiB (32 × 1024 KiB).
    const long before = peakKiB(server.pid());
    ASSERT_GT(before, 0);
    const std::string analytics = "/rest/Chattercrew/v1/analytics/events";

    // 200 MiB sent chunked, 64 KiB a chunk.
    int chunks = 0;
    // Chunk sizes are hexadecimal: "10000" is 65,536 bytes. 3200 such chunks make 200 MiB, and no
    // closing zero-size chunk is ever sent.
    const std::string chunk = "10000\r\n" + std::string(65536, 'a') + "\r\n";
    std::string answer =
        sendStreaming(server.port(), postHead(analytics, "Transfer-Encoding: chunked\r\n"),
                      [&] { return ++chunks <= 3200 ? chunk : std::string(); });
    // A chunked body declares no length, so it is refused with 411, like a body sent without one.
    EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 411") << answer.substr(0, 200);

    // Bodies that unpack to 256 MiB, and a small one in each encoding.
    for (bool gzipWrapper : {true, false}) {
        // 256 MiB of zeros packs to under 1 MiB and is sent with a truthful Content-Length.
        const std::string bomb = packedZeros(256, gzipWrapper);
        ASSERT_LT(bomb.size(), 1u << 20);
        const std::string head = postHead(
            analytics, std::string("Content-Encoding: ") + (gzipWrapper ? "gzip" : "deflate") +
                           "\r\nContent-Length: " + std::to_string(bomb.size()) + "\r\n");
        bool sent = false;
        answer = sendStreaming(server.port(), head, [&] {
            if (sent) return std::string();
            sent = true;
            return bomb;
        });
        // 415 means the encoding itself is refused, so nothing needs unpacking.
        EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 415") << answer.substr(0, 200);
    }
    // Even the two-byte body "{}" is refused in every encoding, known or not: the refusal rests on
    // the header alone.
    for (const char* encoding : {"gzip", "deflate", "br", "x-unknown"}) {
        httplib::Client c("127.0.0.1", server.port());
        auto r = c.Post(analytics, {{"Content-Encoding", encoding}}, "{}", "application/json");
        ASSERT_TRUE(r) << encoding;
        EXPECT_EQ(r->status, 415) << encoding;
    }

    const long after = peakKiB(server.pid());
    EXPECT_LT(after - before, 32 * 1024)
        << "peak resident set grew from " << before << " KiB to " << after << " KiB";
    EXPECT_TRUE(server.answers());
}

TEST(PromoLimits, OversizedHeadsAreCutOffWithoutBeingBuffered) {
    ServerProgram server;
    ASSERT_GT(server.port(), 0);
    ASSERT_TRUE(server.answers());
    const long before = peakKiB(server.pid());
    struct Case {
        const char* name;
        std::string head;
        std::size_t filler;  // bytes of 'a' sent after the head, without a line end
        const char* status;  // the answer's status, or "" when the server only closes
    } cases[] = {
        {"a request line without an end", "GET /", 64 << 20, ""},
        {"a header line without an end", "GET / HTTP/1.1\r\nX-Long: ", 64 << 20, ""},
        {"too many headers", "GET /rest/Chattercrew/v1/ping HTTP/1.1\r\n", 0, "431"},
        {"a head longer than its budget", "GET / HTTP/1.1\r\n", 0, "431"},
    };
    // 100 short header fields keep the head small while the field count is high.
    for (int i = 0; i < 100; ++i)
        cases[2].head += "X-Field-" + std::to_string(i) + ": " + std::to_string(i) + "\r\n";
    cases[2].head += "\r\n";
    // 400 lines of 113 bytes each ("X-Padding: ", 100 bytes, CRLF) make a head of over 45,000
    // bytes.
    for (int i = 0; i < 400; ++i) cases[3].head += "X-Padding: " + std::string(100, 'p') + "\r\n";
    cases[3].head += "\r\n";
    // With filler 0 the generator returns an empty string at once, so only the head is sent.
    for (auto& c : cases) {
        std::size_t left = c.filler;
        std::string answer = sendStreaming(server.port(), c.head, [&] {
            // The filler is handed out 64 KiB at a time, up to 1024 pieces for 64 MiB.
            std::size_t n = std::min<std::size_t>(left, 65536);
            left -= n;
            return std::string(n, 'a');
        });
        // *c.status is the first character. An empty status means the case checks only that the
        // server stopped taking data.
        if (*c.status) {
            EXPECT_EQ(answer.substr(0, 12), std::string("HTTP/1.1 ") + c.status) << c.name;
        }
        if (c.filler > 0) {
            // Bytes left over mean sending stopped before all 64 MiB went out.
            EXPECT_GT(left, 0u) << c.name << ": the server took it all";
        }
    }
    const long after = peakKiB(server.pid());
    EXPECT_LT(after - before, 32 * 1024)
        << "peak resident set grew from " << before << " KiB to " << after << " KiB";
    EXPECT_TRUE(server.answers());
}

// Clients that send a byte now and then hold a connection only until their head's deadline,
// and no thread at all: others are served meanwhile, and the slow ones are cut off.
TEST(PromoLimits, SlowClientsLoseTheirConnectionsAndOthersAreServed) {
    auto dir = freshDir("slow-clients");
    ServerOptions o = optionsFor(dir);
    // Two workers against four slow connections. If each slow connection held a worker, the ping
    // below could not be served.
    o.threads = 2;
    o.requestTimeout = 2;
    RunningServer server(o);
    std::vector<int> slow;
    for (int i = 0; i < 4; ++i) {
        int fd = connectTo(server.port());
        ASSERT_GE(fd, 0);
        slow.push_back(fd);
    }
    std::atomic<bool> stop{false};
    // Sends one byte every 200 ms to each slow connection, cycling through the head text. The text
    // holds only one CRLF, so no blank line ever ends the head.
    std::thread trickle([&] {
        const std::string head = "GET /rest/Chattercrew/v1/ping HTTP/1.1\r\nX-Slow: ";
        for (std::size_t i = 0; !stop; ++i) {
            // Send errors are ignored. Once the server closes a connection, MSG_NOSIGNAL keeps the
            // failing sends from raising SIGPIPE.
            for (int fd : slow) ::send(fd, &head[i % head.size()], 1, MSG_NOSIGNAL);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });
    // Half a second lets the trickling start before the ping.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    httplib::Client c = server.client();
    c.set_read_timeout(30);
    auto r = c.Get("/rest/Chattercrew/v1/ping");
    EXPECT_TRUE(r && r->status == 200) << "a client was not served while slow ones trickled";
    // Every slow connection was closed by the server (its end read within the bounded wait).
    for (int fd : slow) {
        char buf[512];
        pollfd p{fd, POLLIN, 0};
        bool closed = false;
        // Up to 300 polls of 100 ms, 30 s per connection.
        for (int i = 0; i < 300 && !closed; ++i) {
            if (::poll(&p, 1, 100) > 0) {
                ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
                // recv 0 is an orderly close, and any error but EAGAIN, such as a reset, counts
                // too. Bytes sent before the close, such as an error answer, are read and the loop
                // goes on.
                closed = n == 0 || (n < 0 && errno != EAGAIN);
            }
        }
        EXPECT_TRUE(closed);
    }
    // The trickle stops only after the checks, so the slow clients kept sending throughout.
    stop = true;
    trickle.join();
    for (int fd : slow) ::close(fd);
    std::filesystem::remove_all(dir);
}

TEST(PromoLimits, ConnectionsBeyondTheLimitAreAnswered503AtOnce) {
    auto dir = freshDir("max-connections");
    ServerOptions o = optionsFor(dir);
    o.threads = 2;
    // The four idle connections below fill every place.
    o.maxConnections = 4;
    RunningServer server(o);
    std::vector<int> idle;
    for (int i = 0; i < 4; ++i) idle.push_back(connectTo(server.port()));
    // 300 ms lets the server take in the four idle connections before the fifth arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int extra = connectTo(server.port());
    ASSERT_GE(extra, 0);
    // The fifth connection sends nothing, so the 503 head must arrive unasked.
    std::string answer = readAnswer(extra, 20);
    EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 503") << answer;
    EXPECT_NE(answer.find("Retry-After"), std::string::npos) << answer;
    ::close(extra);
    for (int fd : idle) ::close(fd);
    // Once they are gone (the workers notice it soon) the server serves again.
    httplib::Client c = server.client();
    c.set_read_timeout(20);
    auto r = c.Get("/rest/Chattercrew/v1/ping");
    // Retries every 100 ms, for up to 10 s, while there is no answer or a 503.
    for (int i = 0; i < 100 && (!r || r->status == 503); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        r = c.Get("/rest/Chattercrew/v1/ping");
    }
    EXPECT_TRUE(r && r->status == 200);
    std::filesystem::remove_all(dir);
}

// Reads everything the server sends until it closes the connection (or 20 s pass).
std::string readToEnd(int fd) {
    // Unlike readAnswer it does not stop at the head, so every answer sent before the close is
    // seen.
    return readFromServer(fd, 20, false);
}

// A request the HTTP layer cannot read is answered 400 and its connection closed: the lines
// after a bad request line are its headers, never a request of their own.
TEST(PromoLimits, AnUnreadableRequestIsAnsweredOnceAndItsConnectionClosed) {
    auto dir = freshDir("unreadable-request");
    RunningServer server(optionsFor(dir));
    // A valid ping line follows each bad line. Read as a request of its own, it would draw a
    // second answer.
    const std::string ping = "GET /rest/Chattercrew/v1/ping HTTP/1.1";
    // A misspelled method, a percent-encoded NUL in the query, an unknown version with an extra
    // field, and control bytes in place of a method.
    const char* badLines[] = {"ELETE /x HTTP/1.1", "GET /q?l%00?sig=1 HTTP/1.1",
                              "GET /x HTTP/9.9 extra", "\x01\x02 / HTTP/1.1"};
    for (const char* bad : badLines) {
        const int fd = connectTo(server.port());
        ASSERT_GE(fd, 0);
        const std::string request = std::string(bad) + "\r\n" + ping + "\r\nHost: x\r\n\r\n";
        ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(request.size()));
        const std::string all = readToEnd(fd);
        ::close(fd);
        EXPECT_EQ(all.rfind("HTTP/1.1 400 ", 0), 0u) << bad << ": " << all;
        std::size_t answers = 0;
        // Counts every "HTTP/1.1 " in the stream, each search starting one byte past the last
        // find.
        for (auto at = all.find("HTTP/1.1 "); at != std::string::npos;
             at = all.find("HTTP/1.1 ", at + 1))
            ++answers;
        EXPECT_EQ(answers, 1u) << bad << ": " << all;
        EXPECT_NE(all.find("Connection: close"), std::string::npos) << bad << ": " << all;
    }
    // The connection of a good request still stays open for the next one.
    httplib::Client c = server.client();
    c.set_keep_alive(true);
    for (int i = 0; i < 3; ++i) {
        auto r = c.Get("/rest/Chattercrew/v1/ping");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200);
        // get_header_value returns "" for an absent header. A good answer carries no Connection
        // header, so HTTP/1.1's default keeps the connection open.
        EXPECT_EQ(r->get_header_value("Connection"), "");
    }
    std::filesystem::remove_all(dir);
}

TEST(PromoLimits, OneAddressHoldsItsShareOfConnectionsLoopbackIsNotCounted) {
    AddressGate gate(3);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(gate.enter("192.0.2.1"));
    EXPECT_FALSE(gate.enter("192.0.2.1"));
    EXPECT_TRUE(gate.enter("192.0.2.2"));
    gate.leave("192.0.2.1");
    EXPECT_TRUE(gate.enter("192.0.2.1"));
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(gate.enter("127.0.0.1"));
}

}  // namespace

namespace {

TEST(PromoRateLimits, AnAddressOverItsRateIsAnswered429WithRetryAfter) {
    auto dir = freshDir("address-rate");
    ServerOptions o = optionsFor(dir);
    o.rateLimitLoopback = true;  // the test's requests come from 127.0.0.1
    // 0.5 a second with a burst of 5: five requests pass at once, and a token takes 2 s to come
    // back. The immediate sixth and seventh are therefore refused.
    o.addressRate = 0.5;
    o.addressBurst = 5;
    // A zero rate never refuses, as the RateLimiter test below shows, so only the address limit
    // applies here.
    o.deviceRate = 0;
    RunningServer server(o);
    for (int i = 0; i < 5; ++i) {
        auto r = server.client().Get("/rest/Chattercrew/v1/ping");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200) << "request " << i;
    }
    // The limit covers GET and POST alike, the ping as well as the grid.
    for (const char* method : {"GET", "POST"}) {
        auto r = std::string(method) == "GET"
                     ? server.client().Get("/rest/Chattercrew/v1/ping")
                     : server.client().Post(gridPath("dev-rate"), "ia=", "application/json");
        ASSERT_TRUE(r) << method;
        EXPECT_EQ(r->status, 429) << method;
        EXPECT_GE(std::atoi(r->get_header_value("Retry-After").c_str()), 1) << method;
        EXPECT_TRUE(parse(r)["error"].is_string());
    }
    // The refused grid request left no device row.
    EXPECT_EQ(server.server().store().countRows("devices"), 0);
    std::filesystem::remove_all(dir);
}

TEST(PromoRateLimits, ADeviceOverItsRateIsAnswered429OthersAreNot) {
    auto dir = freshDir("device-rate");
    ServerOptions o = optionsFor(dir);
    // Burst 3 at 0.5 a second: three quick grid requests from dev-busy pass and the fourth does
    // not.
    o.deviceRate = 0.5;
    o.deviceBurst = 3;
    RunningServer server(o);
    for (int i = 0; i < 3; ++i) {
        auto r = server.client().Post(gridPath("dev-busy"), "", "application/json");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200);
    }
    auto r = server.client().Post(gridPath("dev-busy"), "", "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 429);
    EXPECT_GE(std::atoi(r->get_header_value("Retry-After").c_str()), 1);
    // A signed vote from the same device, stamped now, is refused too. The device limit spans the
    // report path as well, and no vote is stored.
    auto vote = signedReport("dev-busy", {voteRow("hohoho", 1, 0, 0)},
                             SharedSecrets{}.reportSigningConstant, nowMs());
    r = server.client().Post(vote.path, vote.body, "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 429);
    EXPECT_EQ(server.server().store().countRows("votes"), 0);
    r = server.client().Post(gridPath("dev-calm"), "", "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    std::filesystem::remove_all(dir);
}

TEST(RateLimiterBuckets, RefillAtTheirRateUpToTheBurstAndForgetIdleKeys) {
    // Rate 2 a second, burst 4. Below, take returns 0 when a token was taken and 1 when refused.
    RateLimiter limiter(2, 4, 32);
    auto t0 = RateLimiter::Clock::now();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(limiter.take("a", t0), 0);
    EXPECT_EQ(limiter.take("a", t0), 1);
    // 500 ms at 2 a second refills exactly one token: one take passes and the next fails.
    EXPECT_EQ(limiter.take("a", t0 + std::chrono::milliseconds(500)), 0);
    EXPECT_EQ(limiter.take("a", t0 + std::chrono::milliseconds(500)), 1);
    EXPECT_EQ(limiter.take("b", t0), 0) << "keys are independent";
    // Many keys: memory stays bounded and a returning key is not punished.
    for (int i = 0; i < 10000; ++i)
        limiter.take("k" + std::to_string(i), t0 + std::chrono::seconds(10));
    EXPECT_EQ(limiter.take("a", t0 + std::chrono::seconds(20)), 0);
    RateLimiter off(0, 1);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(off.take("x"), 0);
}

TEST(PromoStoreCaps, ADevicesRowsStayBounded) {
    auto dir = freshDir("store-caps");
    SqliteStore store((dir / "db.sqlite").string());
    // Records one visit of dev-many listing `count` installed ids from "app<from>" on, and returns
    // the device's state after it.
    auto visit = [&](int from, int count) {
        DeviceVisit v;
        v.did = "dev-many";
        v.appname = "vqyulemimic";
        v.now = 1;
        for (int i = from; i < from + count; ++i) v.installed.push_back("app" + std::to_string(i));
        return store.recordGridVisit(v, "tkn");
    };
    // Three visits of 300 distinct ids, 900 in all. The empty fourth visit only reads the kept set
    // back.
    visit(0, 300);
    visit(1000, 300);
    visit(2000, 300);
    DeviceState kept = visit(0, 0);
    EXPECT_EQ(kept.installed.size(), Store::kMaxInstalledKept);
    // Ids from the last and the second visit are kept, while the first visit's first id is
    // dropped.
    EXPECT_TRUE(kept.installed.count("app2299")) << "the latest visit's ids are kept";
    EXPECT_TRUE(kept.installed.count("app1000"));
    EXPECT_FALSE(kept.installed.count("app0")) << "the oldest are dropped";

    std::int64_t stored = 0;
    // Batches of 100 until at least 100 events past the cap: a cap of 1,000 gives 12 batches,
    // 1,200 events. Event numbers batch * 100 + i never repeat, so only the cap can stop them.
    for (int batch = 0; batch < Store::kMaxEventsPerDevice / 100 + 2; ++batch) {
        AnalyticsBatch b;
        b.key = "k";
        b.appname = "a";
        b.did = "dev-chatty";
        for (int i = 0; i < 100; ++i) b.events.push_back({batch * 100 + i, 1, "Event", "{}"});
        // storeAnalytics's results are summed to count every event stored.
        stored += store.storeAnalytics(b);
    }
    EXPECT_EQ(stored, Store::kMaxEventsPerDevice);

    UploadRegistration u;
    u.did = "dev-uploads";
    Store::Registration last = Store::Registration::Registered;
    // One registration more than the cap, each with a new video URL; the last is refused as
    // DeviceFull.
    for (std::int64_t i = 0; i <= Store::kMaxUploadsPerDevice; ++i) {
        u.videoUrl = "https://video.example/" + std::to_string(i);
        last = store.registerUpload(u);
    }
    EXPECT_EQ(last, Store::Registration::DeviceFull);
    EXPECT_EQ(store.countRows("uploads"), Store::kMaxUploadsPerDevice);
    u.did = "dev-other";
    // The last URL again, from another device, is registered: the cap is per device.
    EXPECT_EQ(store.registerUpload(u), Store::Registration::Registered);
    std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

// A captured batch is good only around the time it was signed.
TEST(PromoReplay, ReportsStampedFarFromTheServersTimeAreRefused) {
    auto dir = freshDir("stale-reports");
    RunningServer server(optionsFor(dir));
    // Offsets from the server's time. 16 minutes early or late, and a year early, are refused; 5
    // minutes early, on time and 1 minute late are accepted.
    struct Case {
        long long offsetMs;
        int status;
    } cases[] = {
        {-16 * 60 * 1000, 403},
        {-365LL * 86400 * 1000, 403},
        {16 * 60 * 1000, 403},
        {-5 * 60 * 1000, 200},
        {0, 200},
        {60 * 1000, 200},
    };
    int n = 0;
    for (auto& c : cases) {
        // Each case uses a device never seen before.
        auto req = signedReport("dev-" + std::to_string(n++), {voteRow("hohoho", 1, 0, 0)},
                                SharedSecrets{}.reportSigningConstant, nowMs() + c.offsetMs);
        auto r = server.client().Post(req.path, req.body, "application/json");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, c.status) << c.offsetMs << " ms: " << r->body;
    }
    // Only the three accepted reports left a vote.
    EXPECT_EQ(server.server().store().countRows("votes"), 3);
    std::filesystem::remove_all(dir);
}

// Off loopback the public default secrets would let anyone sign: the server does not start.
TEST(PromoSecrets, OffLoopbackTheServerRefusesTheDefaultSecrets) {
    auto dir = freshDir("default-secrets");
    ServerOptions o = optionsFor(dir);
    // Listening on every address with a public URL given, so only the secrets can stop the start.
    o.host = "0.0.0.0";
    o.publicUrl = "https://promo.example.org";
    o.secrets.reportSigningConstant = "a-secret-of-our-own";
    try {
        PromoServer s(o);
        ADD_FAILURE() << "started with default secrets off loopback";
    } catch (const std::runtime_error& e) {
        std::string what = e.what();
        // The message names the secrets still at their defaults, not the one replaced, and never
        // shows a secret's value.
        EXPECT_NE(what.find("registrationSigningConstant"), std::string::npos) << what;
        EXPECT_EQ(what.find("reportSigningConstant"), std::string::npos) << what;
        EXPECT_EQ(what.find(SharedSecrets{}.newsletterSalt), std::string::npos)
            << "no secret shown";
    }
    // All five values replaced, in SharedSecrets' field order; construction then succeeds.
    o.secrets = {"reg-own", "rep-own", "salt-own", "phone-own", "tablet-own"};
    EXPECT_NO_THROW(PromoServer{o});

    // The program says so and exits.
    pid_t pid = spawn({"--host", "0.0.0.0", "--port", "0", "--public-url",
                       "https://promo.example.org", "--db", (dir / "p.sqlite").string()},
                      (dir / "out").string());
    ASSERT_GT(pid, 0);
    EXPECT_EQ(waitExit(pid), 1);
    EXPECT_NE(readFile(dir / "out").find("public defaults"), std::string::npos)
        << readFile(dir / "out");
    std::filesystem::remove_all(dir);
}

}  // namespace
