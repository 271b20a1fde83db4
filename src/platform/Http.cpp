/*
 * Runs HTTP exchanges on one libcurl multi handle driven by a detached network thread, and reports
 * each result on the main run loop. start() configures a Transfer under the mutex, queues it in
 * toStart and wakes curl; serve() moves queued transfers into `running`, drops cancelled ones and
 * drives curl, and finish() turns each finished easy handle into an HttpResponse that deliver()
 * posts to the main loop. The `completions` map records which exchanges may still report: cancel()
 * and cancelAll() erase entries, and deliver(), progress() and complete() each check it, so a
 * result arriving after a cancel is dropped. The curl callbacks run on the network thread and
 * receive their own Transfer as data.
 */
#include "platform/Http.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/RunLoop.h"

namespace plat {

namespace {

constexpr int kMaxRedirects = 5;

bool isLoopbackAddress(const char* ip) {
    if (!ip || !*ip) return false;
    in_addr v4{};
    if (inet_pton(AF_INET, ip, &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, ip, &v6) != 1) return false;
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    // An IPv4 loopback address in its IPv6 form (::ffff:127.x.y.z).
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

// The outputs are written only when both scheme and host were read, and a URL that parses with an
// empty host still answers false. Strings curl returned are freed on every path.
bool schemeAndHostOf(const std::string& url, std::string* scheme, std::string* host) {
    CURLU* u = curl_url();
    if (!u) return false;
    bool ok = curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
    char* s = nullptr;
    char* h = nullptr;
    ok = ok && curl_url_get(u, CURLUPART_SCHEME, &s, 0) == CURLUE_OK &&
         curl_url_get(u, CURLUPART_HOST, &h, 0) == CURLUE_OK;
    if (ok) {
        *scheme = s;
        *host = h;
    }
    curl_free(s);
    curl_free(h);
    curl_url_cleanup(u);
    return ok && !host->empty();
}

// Per-exchange state, held through a unique_ptr from start() to its end so its address stays
// fixed: curl keeps that address as callback and private data. The destructor frees the easy
// handle and both lists, so the handle must already be out of the multi handle, as finish() and
// serve()'s cancel step arrange.
struct Transfer {
    HttpClient::Handle handle = 0;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    curl_slist* resolve = nullptr;
    std::vector<std::string> resolveEntries;  // "HOST:PORT:ADDRESS" overrides in force
    HttpRequest request;
    std::string body;
    std::vector<std::pair<std::string, std::string>> responseHeaders;
    // Starts at -1 so the first progress call, even at 0 bytes sent, is reported.
    curl_off_t lastReportedUpload = -1;
    std::function<void(std::int64_t, std::int64_t)> onProgress;  // network thread
    // Set by writeBody so finish() can name the size limit instead of curl's generic write error.
    bool overflow = false;
    bool refusedPlainHttp = false;
    // Zero-filled so an empty first byte means curl left no message.
    char errorBuffer[CURL_ERROR_SIZE] = {};

    ~Transfer() {
        if (easy) curl_easy_cleanup(easy);
        curl_slist_free_all(headers);
        curl_slist_free_all(resolve);
    }
};

// With the default 16,777,216-byte limit, a body of 16,777,000 bytes plus a 1,000-byte chunk gives
// 16,778,000, so the chunk is refused. Returning fewer bytes than received makes curl stop with a
// write error. The limit applies per response, since headerLine clears the body.
size_t writeBody(char* data, size_t size, size_t count, void* userp) {
    auto* t = static_cast<Transfer*>(userp);
    const size_t n = size * count;
    if (t->body.size() + n > t->request.maxResponseBytes) {
        t->overflow = true;
        return 0;  // ends the transfer with a write error
    }
    t->body.append(data, n);
    return n;
}

size_t headerLine(char* data, size_t size, size_t count, void* userp) {
    // A new response (after a redirect or an interim answer) starts its body over.
    auto* t = static_cast<Transfer*>(userp);
    const size_t n = size * count;
    // Each status line resets body and headers, so only the final response's are kept.
    if (n >= 5 && std::memcmp(data, "HTTP/", 5) == 0) {
        t->body.clear();
        t->responseHeaders.clear();
        return n;
    }
    // Trailing CR and LF are stripped; lines without a colon or starting with one, such as the
    // blank end line, are skipped but still consumed.
    std::string line(data, n);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    const auto colon = line.find(':');
    if (colon == std::string::npos || colon == 0) return n;
    std::string name = line.substr(0, colon);
    std::transform(name.begin(), name.end(), name.begin(), ::tolower);
    std::size_t v = colon + 1;
    while (v < line.size() && (line[v] == ' ' || line[v] == '\t')) ++v;
    // At most 200 fields are kept per response; later ones are dropped while the transfer carries
    // on.
    if (t->responseHeaders.size() < 200) t->responseHeaders.emplace_back(name, line.substr(v));
    return n;
}

// Declared here because Impl::configure installs it; its definition follows Impl.
int reportProgress(void* clientp, curl_off_t, curl_off_t, curl_off_t ultotal, curl_off_t ulnow);

// Whether the URL's host is this computer by its own name: a loopback address, "localhost", or
// a name the resolve overrides map to a loopback address.
bool isLocalHostName(std::string host, const std::vector<std::string>& overrides) {
    // A bracketed IPv6 host such as "[::1]" is unwrapped so inet_pton can read it.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    std::string lower = host;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    if (lower == "localhost" || isLoopbackAddress(lower.c_str())) return true;
    for (const auto& entry : overrides) {
        const auto colon = entry.find(':');
        const auto second = colon == std::string::npos ? colon : entry.find(':', colon + 1);
        if (second == std::string::npos) continue;
        std::string name = entry.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(), ::tolower);
        if (name == lower && isLoopbackAddress(entry.substr(second + 1).c_str())) return true;
    }
    return false;
}

// Installed as curl's pre-request callback, run once a connection exists and before the request is
// sent, with primaryIp the address connected to. https passes untouched; plain http needs both a
// loopback connection and a local host in the effective URL. A refusal sets refusedPlainHttp
// before aborting so finish() can give the reason.
int checkConnection(void* clientp, char* primaryIp, char*, int, int) {
    auto* t = static_cast<Transfer*>(clientp);
    const char* scheme = nullptr;
    curl_easy_getinfo(t->easy, CURLINFO_SCHEME, &scheme);
    const bool plain = scheme && strcasecmp(scheme, "http") == 0;
    // Plain HTTP only to this computer: the address connected to must be a loopback one, and so
    // must the URL's own host (through a proxy on this computer the connection is local while
    // the request goes elsewhere).
    bool localHost = false;
    if (plain) {
        char* url = nullptr;
        curl_easy_getinfo(t->easy, CURLINFO_EFFECTIVE_URL, &url);
        std::string s, host;
        localHost =
            url && schemeAndHostOf(url, &s, &host) && isLocalHostName(host, t->resolveEntries);
    }
    if (plain && (!isLoopbackAddress(primaryIp) || !localHost)) {
        t->refusedPlainHttp = true;
        return CURL_PREREQFUNC_ABORT;
    }
    return CURL_PREREQFUNC_OK;
}

}  // namespace

// m guards toStart, toCancel, completions, nextHandle, resolveEntries and extraCAFile; `running`
// is touched only by serve() and finish().
struct HttpClient::Impl {
    mutable std::mutex m;
    CURLM* multi = nullptr;
    // Starts at 1 and only grows, so 0 stays free for start() to mean no exchange was created.
    Handle nextHandle = 1;
    std::deque<std::unique_ptr<Transfer>> toStart;
    std::vector<Handle> toCancel;
    std::map<Handle, Completion> completions;  // exchanges whose completion may still run
    std::vector<std::string> resolveEntries;
    std::string extraCAFile;

    // Network thread only.
    std::map<CURL*, std::unique_ptr<Transfer>> running;

    // start() calls this while holding m, so resolveEntries and extraCAFile are read consistently.
    void configure(Transfer& t) {
        CURL* e = t.easy;
        const HttpRequest& r = t.request;
        curl_easy_setopt(e, CURLOPT_URL, r.url.c_str());
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        // Switched off again below when the request asks for that; the later call wins.
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(e, CURLOPT_MAXREDIRS, static_cast<long>(kMaxRedirects));
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!extraCAFile.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, extraCAFile.c_str());
        // Seconds become milliseconds, at least 1: 60 gives 60000, while 0.0004 would give 0,
        // which curl reads as no limit.
        const long timeoutMs = std::max(1L, static_cast<long>(r.timeout * 1000.0));
        curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, timeoutMs);
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, writeBody);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
        curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, headerLine);
        curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
        curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, checkConnection);
        curl_easy_setopt(e, CURLOPT_PREREQDATA, &t);
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errorBuffer);
        curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
        if (!r.followRedirects) curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
        // A stall is under 1 byte per second for stallTimeout whole seconds; 0.5 truncates to 0
        // and is raised to 1.
        if (r.stallTimeout > 0) {
            curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
            curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME,
                             std::max(1L, static_cast<long>(r.stallTimeout)));
        }
        if (r.uploadProgress) {
            curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
            curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, reportProgress);
            curl_easy_setopt(e, CURLOPT_XFERINFODATA, &t);
            // Capturing the Transfer by reference holds because reportProgress, its only caller,
            // runs while curl still has this Transfer.
            t.onProgress = [this, &t](std::int64_t sent, std::int64_t total) {
                progress(t, sent, total);
            };
        }
        if (!r.acceptEncoding.empty())
            curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, r.acceptEncoding.c_str());
        for (const auto& [name, value] : r.headers)
            t.headers = curl_slist_append(t.headers, (name + ": " + value).c_str());
        // An empty "Expect:" keeps curl from sending "Expect: 100-continue" and waiting before it
        // uploads a body.
        t.headers = curl_slist_append(t.headers, "Expect:");
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headers);
        // The Transfer keeps its own copy so checkConnection judges names by the same map curl
        // resolves with, even after setResolveOverrides.
        t.resolveEntries = resolveEntries;
        for (const auto& entry : resolveEntries)
            t.resolve = curl_slist_append(t.resolve, entry.c_str());
        if (t.resolve) curl_easy_setopt(e, CURLOPT_RESOLVE, t.resolve);

        // A GET without body and a HEAD send no body; everything else sends the body (empty when
        // absent) as POST fields, renamed unless POST: a PUT with "abc" sends 3 bytes as PUT.
        if (r.method == "GET" && !r.body) {
            curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
        } else if (r.method == "HEAD") {
            curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
        } else {
            const std::string& body = r.body ? *r.body : std::string();
            // The size is set before COPYPOSTFIELDS so curl copies exactly that many bytes, NUL
            // bytes included.
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
            curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, body.c_str());
            if (r.method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
        }
    }

    // A handle serve() already removed on cancel is absent from running and ignored. The Transfer,
    // moved out first, is destroyed only when finish() returns, after the last curl_easy_getinfo.
    void finish(CURL* easy, CURLcode result) {
        auto it = running.find(easy);
        if (it == running.end()) return;
        std::unique_ptr<Transfer> t = std::move(it->second);
        running.erase(it);
        curl_multi_remove_handle(multi, easy);

        HttpResponse response;
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        response.status = static_cast<int>(status);
        response.body = std::move(t->body);
        response.headers = std::move(t->responseHeaders);
        if (result != CURLE_OK) {
            response.timedOut = result == CURLE_OPERATION_TIMEDOUT;
            // The flags come first because curl reports a refused body and a refused connection
            // only as generic aborts.
            if (t->overflow)
                response.error = "The answer is larger than " +
                                 std::to_string(t->request.maxResponseBytes) + " bytes.";
            else if (t->refusedPlainHttp)
                response.error =
                    "Plain HTTP is only used with this computer (127.0.0.1); other hosts need "
                    "https.";
            else if (t->errorBuffer[0])
                response.error = t->errorBuffer;
            else
                response.error = curl_easy_strerror(result);
        }
        deliver(t->handle, std::move(response));
    }

    // complete() checks `completions` again on the main loop, so a cancel between this post and
    // its run still suppresses the completion.
    void deliver(Handle handle, HttpResponse response) {
        std::lock_guard lock(m);
        if (!completions.count(handle) || !RunLoop::hasMain()) return;
        RunLoop::main().post([handle, r = std::move(response)]() mutable {
            HttpClient::shared().impl_->complete(handle, std::move(r));
        });
    }

    // Network thread: hands a progress report to the main loop; it is dropped there when the
    // exchange has finished or was cancelled in between.
    void progress(const Transfer& t, std::int64_t sent, std::int64_t total) {
        if (!RunLoop::hasMain()) return;
        // The callback is copied into the task, so the Transfer may be gone when it runs; the lock
        // is released before fn runs so it may call start() or cancel().
        RunLoop::main().post([handle = t.handle, fn = t.request.uploadProgress, sent, total] {
            {
                auto& impl = *HttpClient::shared().impl_;
                std::lock_guard lock(impl.m);
                if (!impl.completions.count(handle)) return;
            }
            fn(sent, total);
        });
    }

    // Calling after the lock is released lets the completion start or cancel exchanges; erasing
    // first makes each handle complete at most once.
    void complete(Handle handle, HttpResponse response) {
        Completion done;
        {
            std::lock_guard lock(m);
            auto it = completions.find(handle);
            if (it == completions.end()) return;
            done = std::move(it->second);
            completions.erase(it);
        }
        if (done) done(std::move(response));
    }

    // Queues are swapped out under m so curl work runs without the lock. New transfers are added
    // before cancels apply, so a cancel queued in the same round as its start still finds the
    // transfer. curl_multi_wakeup ends the poll's 1000 ms wait early.
    void serve() {
        for (;;) {
            std::deque<std::unique_ptr<Transfer>> starting;
            std::vector<Handle> cancelling;
            {
                std::lock_guard lock(m);
                starting.swap(toStart);
                cancelling.swap(toCancel);
            }
            for (auto& t : starting) {
                CURL* easy = t->easy;
                if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
                    HttpResponse failed;
                    failed.error = "The connection could not be created.";
                    deliver(t->handle, std::move(failed));
                    continue;
                }
                running[easy] = std::move(t);
            }
            // A handle that already finished is not found. Removal from the multi comes before
            // erasing, which frees the easy handle.
            for (Handle h : cancelling) {
                for (auto it = running.begin(); it != running.end(); ++it) {
                    if (it->second->handle != h) continue;
                    curl_multi_remove_handle(multi, it->first);
                    running.erase(it);
                    break;
                }
            }
            int stillRunning = 0;
            curl_multi_perform(multi, &stillRunning);
            int queued = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi, &queued))
                if (msg->msg == CURLMSG_DONE) finish(msg->easy_handle, msg->data.result);
            curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        }
    }
};

namespace {

// Curl calls this often, also when nothing moved; only a change in bytes sent is reported, with
// the body's own size as total when there is a body.
int reportProgress(void* clientp, curl_off_t, curl_off_t, curl_off_t ultotal, curl_off_t ulnow) {
    auto* t = static_cast<Transfer*>(clientp);
    if (ulnow == t->lastReportedUpload) return 0;
    t->lastReportedUpload = ulnow;
    const auto total = t->request.body ? static_cast<curl_off_t>(t->request.body->size()) : ultotal;
    if (t->onProgress) t->onProgress(ulnow, total);
    return 0;
}

}  // namespace

// "Content-Type" finds "content-type"; the first match wins.
std::string HttpResponse::header(const std::string& name) const {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    for (const auto& [n, v] : headers)
        if (n == lower) return v;
    return {};
}

HttpClient::HttpClient() : impl_(new Impl) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    impl_->multi = curl_multi_init();
    std::thread([impl = impl_] { impl->serve(); }).detach();
}

HttpClient::~HttpClient() = default;  // never destroyed: the network thread lives for the process

// Initialised once even under concurrent first calls, and never deleted, so the detached thread
// never sees its Impl freed.
HttpClient& HttpClient::shared() {
    static HttpClient* client = new HttpClient;
    return *client;
}

bool HttpClient::isSupportedURL(const std::string& url) {
    std::string scheme, host;
    if (!schemeAndHostOf(url, &scheme, &host)) return false;
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), ::tolower);
    return scheme == "http" || scheme == "https";
}

namespace {

// Names reserved for documentation and tests never resolve: asking a name server about them
// would only send traffic off this computer for nothing.
bool isReservedName(std::string host) {
    std::transform(host.begin(), host.end(), host.begin(), ::tolower);
    while (!host.empty() && host.back() == '.') host.pop_back();
    for (const char* tld : {".example", ".invalid", ".test"}) {
        const std::string t = tld;
        if (host == t.substr(1) ||
            (host.size() > t.size() && host.compare(host.size() - t.size(), t.size(), t) == 0))
            return true;
    }
    return false;
}

}  // namespace

HttpClient::Handle HttpClient::start(HttpRequest request, Completion completion) {
    std::string scheme, host;
    if (!isSupportedURL(request.url) || !schemeAndHostOf(request.url, &scheme, &host)) return 0;
    bool overridden = false;
    // A reserved name still goes out when an override begins with exactly "host:".
    if (isReservedName(host)) {
        std::lock_guard lock(impl_->m);
        for (const auto& entry : impl_->resolveEntries)
            overridden = overridden || entry.rfind(host + ":", 0) == 0;
    }
    if (isReservedName(host) && !overridden) {
        // Fails like an unknown host, later on the main loop, as every completion does.
        Handle handle;
        {
            std::lock_guard lock(impl_->m);
            handle = impl_->nextHandle++;
            impl_->completions[handle] = std::move(completion);
        }
        HttpResponse failed;
        failed.error = "Could not resolve host: " + host + " (a reserved name)";
        impl_->deliver(handle, std::move(failed));
        return handle;
    }
    auto t = std::make_unique<Transfer>();
    t->easy = curl_easy_init();
    // Fails before any handle or completion is registered.
    if (!t->easy) return 0;
    t->request = std::move(request);
    Handle handle;
    {
        // Everything is registered under one lock so no other thread sees the exchange half set
        // up.
        std::lock_guard lock(impl_->m);
        handle = impl_->nextHandle++;
        t->handle = handle;
        impl_->configure(*t);
        impl_->completions[handle] = std::move(completion);
        impl_->toStart.push_back(std::move(t));
    }
    curl_multi_wakeup(impl_->multi);
    return handle;
}

void HttpClient::cancel(Handle handle) {
    {
        std::lock_guard lock(impl_->m);
        // Unknown, finished or already cancelled handles do nothing; the transfer itself is
        // removed later on the network thread.
        if (!impl_->completions.erase(handle)) return;
        impl_->toCancel.push_back(handle);
    }
    curl_multi_wakeup(impl_->multi);
}

void HttpClient::cancelAll() {
    {
        std::lock_guard lock(impl_->m);
        for (const auto& [h, c] : impl_->completions) impl_->toCancel.push_back(h);
        impl_->completions.clear();
    }
    curl_multi_wakeup(impl_->multi);
}

// An exchange whose result is posted but not yet run still counts.
std::size_t HttpClient::activeCount() const {
    std::lock_guard lock(impl_->m);
    return impl_->completions.size();
}

// Applies only to exchanges started afterwards, since configure() copies the list.
void HttpClient::setResolveOverrides(std::vector<std::string> entries) {
    auto& impl = *shared().impl_;
    std::lock_guard lock(impl.m);
    impl.resolveEntries = std::move(entries);
}

void HttpClient::setExtraCertificateAuthorities(std::string pemFile) {
    auto& impl = *shared().impl_;
    std::lock_guard lock(impl.m);
    impl.extraCAFile = std::move(pemFile);
}

}  // namespace plat
