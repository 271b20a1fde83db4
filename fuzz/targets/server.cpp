// The promotion server's request handlers, through its HTTP layer: the input chooses a route,
// query parameters (by name, so the checks behind each one are reached), headers and a body;
// signed routes can be signed correctly so the handlers behind the signature run too; the
// client addresses a proxy would name. The server runs in this process on 127.0.0.1 with a store
// of its own. Every request must get an answer, and no answer may be 500 (a handler that failed
// on input instead of refusing it).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "PromoServer.h"
#include "Sha1.h"

namespace {

class Input {
  public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint32_t number() { return pos_ < size_ ? data_[pos_++] : 0u; }
    // A short text: a length byte, then that many bytes.
    std::string text() {
        const std::size_t n = std::min<std::size_t>(number(), size_ - std::min(pos_, size_));
        std::string out(reinterpret_cast<const char*>(data_ + pos_), n);
        pos_ += n;
        return out;
    }
    std::string rest() {
        std::string out(reinterpret_cast<const char*>(data_ + std::min(pos_, size_)),
                        size_ - std::min(pos_, size_));
        pos_ = size_;
        return out;
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_, pos_ = 0;
};

// Percent-encodes all but unreserved characters; `keep` names more to leave as they are.
std::string encode(const std::string& s, const char* keep = "") {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' ||
            (c > 0x20 && c < 0x7f && std::strchr(keep, c) && c != '\0')) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

struct Server {
    std::unique_ptr<promo::PromoServer> server;
    promo::SharedSecrets secrets;
    int port = 0;
};

Server& server() {
    static Server* s = [] {
        auto* out = new Server;  // lives as long as the process: its thread never stops
        char tmpl[] = "/tmp/ym-fuzz-server-XXXXXX";
        const std::string dir = ::mkdtemp(tmpl) ? tmpl : "/tmp";
        promo::ServerOptions o;
        o.port = 0;
        o.databasePath = dir + "/promo.sqlite";
        o.logPath = "/dev/null";
        o.threads = 2;
        // The requests come from 127.0.0.1: as from a proxy, their X-Forwarded-For and
        // X-Real-IP headers are read.
        o.trustedProxies.add("127.0.0.1");
        out->secrets = o.secrets;
        out->server = std::make_unique<promo::PromoServer>(o);
        out->port = out->server->bind();
        std::thread([out] { out->server->run(); }).detach();
        out->server->waitUntilReady();
        return out;
    }();
    return *s;
}

// Sends the request and reads the whole answer (the request asks to close); "" when none came.
std::string roundTrip(int port, const std::string& request, bool* late) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) std::abort();
    timeval tv{20, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    // libFuzzer's once-a-second timer signal interrupts calls that wait: each is tried again.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        pollfd p{fd, POLLOUT, 0};
        int error = 0;
        socklen_t len = sizeof error;
        while (errno == EINTR && ::poll(&p, 1, 20000) < 0) {
        }
        if ((errno != EINTR && errno != EINPROGRESS) ||
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0)
            std::abort();
    }
    const auto connected = std::chrono::steady_clock::now();
    for (std::size_t sent = 0; sent < request.size();) {
        const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the server may answer (413) before reading everything
        sent += static_cast<std::size_t>(n);
    }
    // The server drops a connection that stays silent for 5 s; on a machine too busy to send
    // the request in that time, no answer says nothing about the server.
    *late = std::chrono::steady_clock::now() - connected > std::chrono::seconds(4);
    std::string answer;
    char buf[16384];
    for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        answer.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return answer;
}

const char* const kNames[] = {"did",      "appname",     "v",   "model",     "os",     "lc",
                              "cc",       "last_update", "ut",  "vsg",       "newsTs", "dm",
                              "videoUrl", "addOns",      "sig", "timestamp", "id",     "page"};
constexpr std::size_t kNameCount = sizeof kNames / sizeof kNames[0];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Server& s = server();
    Input in(data, size);
    const std::uint32_t route = in.number() % 14;
    const std::uint32_t flags = in.number();
    std::string method = "GET", path;
    switch (route) {
        case 0:
            path = "/rest/Chattercrew/v2/iPhone";
            break;
        case 1:
            method = "POST", path = "/rest/Chattercrew/v2/iPad-devel/";
            break;
        case 2:
            path = "/rest/Chattercrew/v1/ping";
            break;
        case 3:
            path = "/rest/Chattercrew/v1/testPing/";
            break;
        case 4:
            method = "POST";
            path = "/rest/Chattercrew/v1/video/register-upload/YouTube/" +
                   std::string(flags & 1 ? "iPad" : "iPhone") + "/" + encode(in.text());
            break;
        case 5:
            method = "POST", path = "/rest/Chattercrew/v1/video/report-event/YouTube";
            break;
        case 6:
            method = "POST", path = "/rest/Chattercrew/v1/analytics/events";
            break;
        case 7:
            path = "/rest/Chattercrew/v1/pictures/" + encode(in.text());
            break;
        case 8:
            path = "/store/gift/";
            break;
        case 9:
            path = "/store/" + encode(in.text());
            break;
        case 10:
            path = "/pages/" + encode(in.text());
            break;
        case 11:
            path = "/player/" + encode(in.text());
            break;
        case 12:
            path = "/" + encode(in.text(), "/%?&=+");
            break;
        default:
            method = encode(in.text());
            if (method.empty()) method = "PUT";
            path = "/" + encode(in.text(), "/%");
            break;
    }

    // Query parameters, mostly by known name; the first value of each name is remembered.
    std::vector<std::pair<std::string, std::string>> query;
    auto value = [&](const std::string& name) {
        for (const auto& [k, v] : query)
            if (k == name) return v;
        return std::string();
    };
    for (std::uint32_t n = in.number() % 12; n > 0; --n) {
        const std::uint32_t which = in.number() % (kNameCount + 1);
        std::string name = which < kNameCount ? kNames[which] : in.text();
        query.emplace_back(std::move(name), in.text());
    }
    std::string host = flags & 2 ? in.text() : "127.0.0.1";
    std::string forwardedFor, realIp;
    if (flags & 0x80) {
        forwardedFor = in.text();
        realIp = in.text();
    }
    const std::string body = in.rest();
    if (flags & 4) {  // signed as the library signs
        std::string sig;
        if (route == 4) {
            const std::string app = path.substr(path.rfind('/') + 1);
            sig = promo::sha1Hex("YouTube" + std::string(flags & 1 ? "iPad" : "iPhone") + app +
                                 value("videoUrl") + value("did") + value("lc") + value("v") +
                                 value("model") + value("addOns") +
                                 s.secrets.registrationSigningConstant);
        } else {
            sig = promo::sha1Hex("YouTube" + value("did") + value("timestamp") + body +
                                 s.secrets.reportSigningConstant);
        }
        query.emplace_back("sig", sig);
    }
    std::string target = path;
    for (std::size_t i = 0; i < query.size(); ++i)
        target += (i == 0 ? "?" : "&") + encode(query[i].first) + "=" + encode(query[i].second);

    std::string request = method + " " + target + " HTTP/1.1\r\n";
    for (std::string* header : {&host, &forwardedFor, &realIp})
        for (char& c : *header)
            if (c == '\r' || c == '\n') c = ' ';
    request += "Host: " + host + "\r\nConnection: close\r\n";
    if (flags & 0x80) {
        request += "X-Forwarded-For: " + forwardedFor + "\r\n";
        if (!realIp.empty()) request += "X-Real-IP: " + realIp + "\r\n";
    }
    if (flags & 8) request += "Accept-Encoding: gzip\r\n";
    static const char* const kTypes[] = {"application/json", "application/x-www-form-urlencoded",
                                         "multipart/form-data; boundary=xyz", "text/plain"};
    request += std::string("Content-Type: ") + kTypes[(flags >> 4) & 3] + "\r\n";
    if (!(flags & 0x40) || !body.empty())
        request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    request += "\r\n" + body;

    bool late = false;
    const std::string answer = roundTrip(s.port, request, &late);
    if (answer.empty() && late) return 0;
    if (answer.compare(0, 9, "HTTP/1.1 ") != 0 || answer.size() < 12) {
        std::fprintf(stderr, "no answer (%s) to:\n%s\n", answer.c_str(), request.c_str());
        std::abort();
    }
    const int status = std::atoi(answer.substr(9, 3).c_str());
    if (status >= 500) {
        std::fprintf(stderr, "%d for:\n%s\n\nanswer:\n%s\n", status, request.c_str(),
                     answer.c_str());
        std::abort();
    }
    return 0;
}
