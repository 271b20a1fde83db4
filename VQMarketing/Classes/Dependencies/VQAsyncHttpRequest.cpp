/*
 * Runs the process-wide request machinery: a registry owning every running or queued request under
 * its identity, a waiting queue, and a count of open connections, all touched only from the main
 * thread. Sending a request merges it into an equal registered one, starts a connection for it, or
 * queues it. When a connection finishes, its request leaves the registry and runs its callback,
 * then the requests merged into it run theirs with the same outcome. Queued requests then start
 * while fewer than the cap are open. The network activity indicator goes on once per started or
 * merged request, and off when that request's callback runs or it is destroyed.
 */
#include "Classes/Dependencies/VQAsyncHttpRequest.h"

#include <cstdio>
#include <deque>
#include <map>

#include "Classes/Dependencies/VQHttpProxyHelper.h"
#include "Classes/Dependencies/VQNetworkActivityIndicator.h"
#include "Classes/Dependencies/VQURLUtils.h"
#include "Classes/Dependencies/VQUtils.h"
#include "platform/RunLoop.h"

namespace {

constexpr std::size_t kInitialReceiveCapacity = 10240;

struct Machinery {
    // Cap on open connections; setMaximumConcurrentRequests keeps it at least 1.
    int cap = 10;
    // Every running or queued request, by identity; the registry owns them.
    std::map<std::string, std::unique_ptr<VQAsyncHttpRequest>> registry;
    // Requests waiting for a connection, oldest first; the registry owns them, so these pointers
    // are only borrowed.
    std::deque<VQAsyncHttpRequest*> queue;
    int active = 0;
};

Machinery& machinery() {
    static Machinery m;
    return m;
}

// Hands back ownership and removes the entry; null when the request has no key or is no longer
// registered, as after cancelAllRequests.
std::unique_ptr<VQAsyncHttpRequest> takeFromRegistry(const std::optional<std::string>& key) {
    if (!key) return nullptr;
    auto& reg = machinery().registry;
    auto it = reg.find(*key);
    if (it == reg.end()) return nullptr;
    auto owned = std::move(it->second);
    reg.erase(it);
    return owned;
}

}  // namespace

std::unique_ptr<VQAsyncHttpRequest> VQAsyncHttpRequest::initWithURL(const std::string& url,
                                                                    const std::string& httpMethod,
                                                                    bool useProxy) {
    std::unique_ptr<VQAsyncHttpRequest> r(new VQAsyncHttpRequest);
    // The rewrite happens here, once, so the identity and the connection both use the rewritten
    // URL.
    r->urlStr_ = useProxy ? VQHttpProxyHelper::getUrl(url) : url;
    r->httpMethod_ = httpMethod;
    r->timeoutInterval_ = 60.0;
    r->isContentTypeJSON_ = true;
    return r;
}

std::unique_ptr<VQAsyncHttpRequest> VQAsyncHttpRequest::initWithURL(const std::string& url,
                                                                    const std::string& httpMethod) {
    return initWithURL(url, httpMethod, true);
}

std::unique_ptr<VQAsyncHttpRequest> VQAsyncHttpRequest::initWithStringURL(const std::string& url) {
    return initWithURL(url, "GET", true);
}

VQAsyncHttpRequest::~VQAsyncHttpRequest() {
    if (connection_) plat::HttpClient::shared().cancel(connection_);
    if (indicatorOn_) VQNetworkActivityIndicator::off();
}

bool VQAsyncHttpRequest::isHTTPSuccess() const {
    // A transfer that broke off after a 2xx status did not deliver the answer.
    return httpStatus_ >= 200 && httpStatus_ < 300 && !httpError_;
}

std::string VQAsyncHttpRequest::getErrorString() const {
    return httpError_ ? *httpError_ : std::string("unknown http error");
}

std::string VQAsyncHttpRequest::identity(const std::optional<std::string>& body) const {
    char timeout[64];
    // The timeout is rounded to whole seconds, so 59.6 and 60.4 both give "60" and count as equal.
    std::snprintf(timeout, sizeof timeout, "%.0f", timeoutInterval_);
    // A default GET without a body gives "GET601" followed by the URL; a body adds its SHA-1 text
    // before the URL.
    return httpMethod_ + timeout + (isContentTypeJSON_ ? "1" : "0") +
           (body ? VQURLUtils::sha1StringWithString(*body) : std::string()) + urlStr_;
}

std::vector<std::pair<std::string, std::string>> VQAsyncHttpRequest::headers() const {
    std::vector<std::pair<std::string, std::string>> h;
    if (base64Auth_) h.emplace_back("Authorization", "Basic " + *base64Auth_);
    if (isContentTypeJSON_) {
        h.emplace_back("Accept", "application/json");
        h.emplace_back("Content-Type", "application/json");
    }
    // The gzip marker travels in the User-Agent header as well as in the Accept-Encoding set by
    // makeRequest.
    if (acceptEncodingGZip_) h.emplace_back("User-Agent", userAgentWithGzip());
    return h;
}

std::string VQAsyncHttpRequest::userAgent() {
    // The application URL scheme and version, as the grid item reports them.
    const plat::Dict& info = VQUtils::infoDictionary();
    std::string scheme;
    for (const auto& type :
         info.count("CFBundleURLTypes") ? info.at("CFBundleURLTypes").asArray() : plat::Array{}) {
        for (const auto& s : type["CFBundleURLSchemes"].asArray()) {
            if (s.isString() && scheme.empty()) scheme = s.asString();
        }
        // Only the first URL type is looked at, and within it the first string scheme; without one
        // the bundle identifier stands in, giving for instance "myapp 2.0".
        break;
    }
    if (scheme.empty() && info.count("CFBundleIdentifier"))
        scheme = info.at("CFBundleIdentifier").asString();
    const std::string version =
        info.count("CFBundleVersion") ? info.at("CFBundleVersion").asString() : "";
    return scheme + " " + version;
}

std::string VQAsyncHttpRequest::userAgentWithGzip() {
    return userAgent() + " gzip";
}

void VQAsyncHttpRequest::setMaximumConcurrentRequests(int n) {
    // A zero or negative cap becomes 1, so the queue can still drain.
    machinery().cap = n < 1 ? 1 : n;
}

int VQAsyncHttpRequest::maximumConcurrentRequests() {
    return machinery().cap;
}

std::size_t VQAsyncHttpRequest::registeredCount() {
    return machinery().registry.size();
}

std::size_t VQAsyncHttpRequest::queuedCount() {
    return machinery().queue.size();
}

int VQAsyncHttpRequest::activeCount() {
    return machinery().active;
}

bool VQAsyncHttpRequest::sendRequest(std::unique_ptr<VQAsyncHttpRequest> request) {
    return sendRequestWithBody(std::move(request), std::nullopt);
}

bool VQAsyncHttpRequest::sendRequestWithBody(std::unique_ptr<VQAsyncHttpRequest> request,
                                             std::optional<std::string> body) {
    // receivedData_ is set when a connection starts, so a request that was already sent once is
    // refused.
    if (!request || request->receivedData_ || !plat::RunLoop::isMainThread()) return false;
    Machinery& m = machinery();
    const std::string key = request->identity(body);
    if (auto it = m.registry.find(key); it != m.registry.end()) {
        if (request->dropIfEqualInProgress_) return false;  // dropped; its callback never runs
        // A merged request holds its own indicator count, released when its callback runs after
        // the leader's.
        VQNetworkActivityIndicator::on();
        request->indicatorOn_ = true;
        it->second->otherEqualRequests_.push_back(std::move(request));
        return true;
    }
    request->requestKey_ = key;
    VQAsyncHttpRequest* raw = request.get();
    m.registry[key] = std::move(request);
    // The registry size already counts this request and any queued ones: with cap 10, a ninth
    // entry starts at once and a tenth waits in the queue.
    if (static_cast<int>(m.registry.size()) < m.cap) {
        if (makeRequest(raw, body)) return true;
        takeFromRegistry(key);  // destroyed: nothing can have joined it yet
        return false;
    }
    // The body is kept only in the queued case, because checkForPendingRequests sends it later.
    raw->requestBody_ = std::move(body);
    m.queue.push_back(raw);
    return true;
}

bool VQAsyncHttpRequest::makeRequest(VQAsyncHttpRequest* r,
                                     const std::optional<std::string>& body) {
    plat::HttpRequest req;
    req.url = r->urlStr_;
    req.method = r->httpMethod_;
    req.headers = r->headers();
    req.body = body;
    req.timeout = r->timeoutInterval_;
    req.maxResponseBytes = r->maxResponseBytes_;
    if (r->acceptEncodingGZip_) req.acceptEncoding = "gzip, deflate";

    // An empty buffer marks the request as started; reserving space avoids early reallocations.
    r->receivedData_ = std::string();
    r->receivedData_->reserve(kInitialReceiveCapacity);
    VQNetworkActivityIndicator::on();
    r->indicatorOn_ = true;
    r->connection_ = plat::HttpClient::shared().start(
        std::move(req),
        [r](plat::HttpResponse response) { connectionFinished(r, std::move(response)); });
    // A zero handle means the connection was not created; the indicator is undone and the active
    // count is left untouched.
    if (!r->connection_) {
        VQNetworkActivityIndicator::off();
        r->indicatorOn_ = false;
        return false;
    }
    ++machinery().active;
    return true;
}

void VQAsyncHttpRequest::connectionFinished(VQAsyncHttpRequest* r, plat::HttpResponse response) {
    // Cleared first so the destructor does not cancel a connection that has already finished.
    r->connection_ = 0;
    r->httpStatus_ = response.status;
    if (response.failed()) {
        // A failure without any status becomes -1, which keeps it apart from the 0 of a request
        // that was never answered.
        if (r->httpStatus_ == 0) r->httpStatus_ = -1;
        r->httpError_ = response.error;
        r->timedOut_ = response.timedOut;
    }
    r->receivedData_ = std::move(response.body);
    auto owned = takeFromRegistry(r->requestKey_);
    if (owned) complete(std::move(owned), true);
}

void VQAsyncHttpRequest::runCallback() {
    if (indicatorOn_) {
        VQNetworkActivityIndicator::off();
        indicatorOn_ = false;
    }
    // The callback is moved out and cleared before it runs, so it runs at most once and its
    // captures are released when this method returns.
    Callback callback = std::move(callback_);
    callback_ = nullptr;
    if (callback) callback(*this);
}

void VQAsyncHttpRequest::complete(std::unique_ptr<VQAsyncHttpRequest> request, bool wasActive) {
    // The request has already left the registry, so a callback that sends an equal request
    // starts a new exchange instead of joining one that is ending.
    Machinery& m = machinery();
    if (wasActive) --m.active;
    request->requestKey_.reset();
    // Merged requests are detached first, so each one gets the leader's outcome after the leader's
    // own callback.
    auto others = std::move(request->otherEqualRequests_);
    request->otherEqualRequests_.clear();
    request->runCallback();
    for (auto& other : others) {
        other->receivedData_ = request->receivedData_;
        other->httpError_ = request->httpError_;
        other->httpStatus_ = request->httpStatus_;
        other->timedOut_ = request->timedOut_;
        other->runCallback();
    }
    others.clear();
    // The leader and the merged requests are destroyed before the queue is pumped.
    request.reset();
    checkForPendingRequests();
}

void VQAsyncHttpRequest::checkForPendingRequests() {
    Machinery& m = machinery();
    while (!m.queue.empty() && m.active < m.cap) {
        VQAsyncHttpRequest* r = m.queue.front();
        m.queue.pop_front();
        if (makeRequest(r, r->requestBody_)) continue;
        // No connection: the request and those merged into it fail instead of stalling the
        // queue with an entry that never completes.
        auto owned = takeFromRegistry(r->requestKey_);
        if (!owned) continue;
        owned->httpStatus_ = -1;
        owned->httpError_ = "The connection could not be created.";
        // wasActive is false because a request that never got a connection was never counted as
        // active.
        complete(std::move(owned), false);
    }
}

void VQAsyncHttpRequest::cancelAllRequests() {
    Machinery& m = machinery();
    m.queue.clear();
    // Moved out and emptied first, so the destructors that cancel connections run while the
    // machinery is already empty.
    auto registry = std::move(m.registry);
    m.registry.clear();
    m.active = 0;
    registry.clear();  // destructors cancel their connections
    VQNetworkActivityIndicator::init();
}
