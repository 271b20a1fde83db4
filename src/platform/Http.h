#pragma once
// Asynchronous HTTP exchanges on libcurl's multi interface.
//
// Exchanges are started from the main thread and complete on the main run loop: a network thread
// owns the transfers and hands each finished one to the loop with RunLoop::post, so the main
// thread never blocks on the network. Real hosts are spoken to over HTTPS with certificate and
// host-name checks; plain HTTP is allowed only to this computer: the URL's host must be a
// loopback address, "localhost" or a name the resolve overrides map to one, and the connection
// must go to a loopback address (a proxy on this computer does not make another host local).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plat {

struct HttpRequest {
    std::string url;
    std::string method = "GET";
    std::vector<std::pair<std::string, std::string>> headers;  // sent in this order
    std::optional<std::string> body;
    double timeout = 60;         // seconds for the whole exchange
    std::string acceptEncoding;  // non-empty: sent as Accept-Encoding, the answer is decoded
    std::size_t maxResponseBytes = 16 * 1024 * 1024;
    // False: a redirect answer (301, 302, 307, 308 ...) is the response (resumable uploads answer
    // 308 for "go on").
    bool followRedirects = true;
    // Non-zero: the exchange fails when nothing moves in either direction for this many seconds
    // (a dropped connection is noticed long before `timeout`).
    double stallTimeout = 0;
    // Bytes of the body sent so far and the body's size; runs on the main run loop, only while
    // the exchange is neither finished nor cancelled.
    std::function<void(std::int64_t sent, std::int64_t total)> uploadProgress;
};

struct HttpResponse {
    int status = 0;         // 0: no HTTP response arrived
    std::string body;       // the (decoded) body of the last response
    std::string error;      // empty when the exchange finished cleanly
    bool timedOut = false;  // the exchange ran out of time
    // Header fields of the last response, names in lower case, in the order received.
    std::vector<std::pair<std::string, std::string>> headers;
    bool failed() const { return !error.empty(); }
    // The value of the first header field of that name (any case); empty when there is none.
    std::string header(const std::string& name) const;
};

class HttpClient {
  public:
    using Handle = std::uint64_t;
    using Completion = std::function<void(HttpResponse)>;

    // The process's client (its network thread starts on first use).
    static HttpClient& shared();

    // Starts an exchange; the completion runs later on the main run loop, never from inside
    // start(). Answers 0 (and never calls back) when the exchange cannot be created: a URL that
    // is not http or https, or has no host.
    Handle start(HttpRequest request, Completion completion);
    // The completion of a cancelled exchange never runs.
    void cancel(Handle handle);
    // Cancels every exchange (tests call this before they replace the main run loop).
    void cancelAll();
    std::size_t activeCount() const;

    // Host-name overrides in curl's "HOST:PORT:ADDRESS" form, applied to exchanges started
    // afterwards (tests map real-looking host names to 127.0.0.1 this way).
    static void setResolveOverrides(std::vector<std::string> entries);
    // A PEM file of certificate authorities trusted instead of the system's; empty: the system's.
    static void setExtraCertificateAuthorities(std::string pemFile);

    // Whether the URL's scheme and host are acceptable to start() at all.
    static bool isSupportedURL(const std::string& url);

    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

  private:
    HttpClient();
    ~HttpClient();
    struct Impl;
    Impl* impl_;  // lives for the process
};

}  // namespace plat
