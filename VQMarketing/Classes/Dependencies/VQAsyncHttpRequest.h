#pragma once
// One asynchronous HTTP exchange with the promotion server (or a picture host).
//
// The caller creates a request, configures it and hands it to sendRequest / sendRequestWithBody,
// which take it over: the request machinery owns it until its completion has run. Everything
// happens on the main thread: sending is refused elsewhere, and completions run on the main run
// loop. Requests that are equal (same method, timeout, JSON flag, body and URL) while one of them
// is running or queued share that one's connection and receive its outcome; at most
// `maximumConcurrentRequests` connections are open at once, later requests wait in a queue.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Http.h"

class VQAsyncHttpRequest {
  public:
    using Callback = std::function<void(VQAsyncHttpRequest&)>;

    // With `useProxy` the URL is first rewritten by VQHttpProxyHelper::getUrl (alternate host).
    static std::unique_ptr<VQAsyncHttpRequest> initWithURL(const std::string& url,
                                                           const std::string& httpMethod,
                                                           bool useProxy);
    static std::unique_ptr<VQAsyncHttpRequest> initWithURL(const std::string& url,
                                                           const std::string& httpMethod);
    static std::unique_ptr<VQAsyncHttpRequest> initWithStringURL(const std::string& url);
    ~VQAsyncHttpRequest();
    VQAsyncHttpRequest(const VQAsyncHttpRequest&) = delete;
    VQAsyncHttpRequest& operator=(const VQAsyncHttpRequest&) = delete;

    // The completion callback; whatever it captures lives until it has run. A callback whose
    // target may be gone by then should capture a weak reference.
    void setCallback(Callback callback) { callback_ = std::move(callback); }

    // Starts, queues, merges into an equal request, or drops the request. Answers false when it
    // is refused (not on the main thread, already started), dropped (an equal request is in
    // progress and `callbackDisbledIfEqualRequestInProgress` is set) or its connection cannot be
    // created; the callback then never runs.
    static bool sendRequest(std::unique_ptr<VQAsyncHttpRequest> request);
    static bool sendRequestWithBody(std::unique_ptr<VQAsyncHttpRequest> request,
                                    std::optional<std::string> body);

    // Outcome, valid in the callback.
    bool isHTTPSuccess() const;  // 2xx and the whole answer arrived
    int httpStatus() const { return httpStatus_; }
    void setHttpStatus(int s) { httpStatus_ = s; }
    const std::optional<std::string>& receivedData() const { return receivedData_; }
    std::optional<std::string> getDataAsString() const { return receivedData_; }
    const std::optional<std::string>& httpError() const { return httpError_; }
    bool timedOut() const { return timedOut_; }
    std::string getErrorString() const;

    // Configuration.
    const std::string& urlStr() const { return urlStr_; }
    void setUrlStr(std::string u) { urlStr_ = std::move(u); }
    const std::string& httpMethod() const { return httpMethod_; }
    void setHttpMethod(std::string m) { httpMethod_ = std::move(m); }
    double timeoutInterval() const { return timeoutInterval_; }
    void setTimeoutInterval(double t) { timeoutInterval_ = t; }
    bool isContentTypeJSON() const { return isContentTypeJSON_; }
    void setIsContentTypeJSON(bool j) { isContentTypeJSON_ = j; }
    bool acceptEncodingGZip() const { return acceptEncodingGZip_; }
    void setAcceptEncodingGZip(bool g) { acceptEncodingGZip_ = g; }
    const std::optional<std::string>& base64Auth() const { return base64Auth_; }
    void setBase64Auth(std::optional<std::string> a) { base64Auth_ = std::move(a); }
    std::int32_t requestId() const { return requestId_; }
    void setRequestId(std::int32_t id) { requestId_ = id; }
    const std::optional<std::string>& requestIdStr() const { return requestIdStr_; }
    void setRequestIdStr(std::optional<std::string> s) { requestIdStr_ = std::move(s); }
    const std::optional<std::string>& requestBody() const { return requestBody_; }
    const std::optional<std::string>& requestKey() const { return requestKey_; }
    bool callbackDisbledIfEqualRequestInProgress() const { return dropIfEqualInProgress_; }
    void setCallbackDisbledIfEqualRequestInProgress(bool d) { dropIfEqualInProgress_ = d; }
    std::size_t otherEqualRequestsCount() const { return otherEqualRequests_.size(); }
    std::size_t maxResponseBytes() const { return maxResponseBytes_; }
    void setMaxResponseBytes(std::size_t n) { maxResponseBytes_ = n; }

    // The identity of this request with the given body.
    std::string identity(const std::optional<std::string>& body) const;

    // The headers a connection sends, in order.
    std::vector<std::pair<std::string, std::string>> headers() const;
    static std::string userAgent();
    static std::string userAgentWithGzip();

    // Process-wide machinery.
    static void setMaximumConcurrentRequests(int n);
    static int maximumConcurrentRequests();
    static void checkForPendingRequests();
    static std::size_t registeredCount();  // running or queued
    static std::size_t queuedCount();
    static int activeCount();  // connections open
    // Drops every request without calling back (tests, before the run loop is replaced).
    static void cancelAllRequests();

  private:
    VQAsyncHttpRequest() = default;
    static bool makeRequest(VQAsyncHttpRequest* request, const std::optional<std::string>& body);
    static void connectionFinished(VQAsyncHttpRequest* request, plat::HttpResponse response);
    static void complete(std::unique_ptr<VQAsyncHttpRequest> request, bool wasActive);
    void runCallback();

    std::string urlStr_;
    std::string httpMethod_ = "GET";
    double timeoutInterval_ = 60.0;
    bool isContentTypeJSON_ = true;
    bool acceptEncodingGZip_ = false;
    std::optional<std::string> base64Auth_;
    std::int32_t requestId_ = 0;
    std::optional<std::string> requestIdStr_;
    std::optional<std::string> requestBody_;
    std::optional<std::string> requestKey_;
    bool dropIfEqualInProgress_ = false;
    std::vector<std::unique_ptr<VQAsyncHttpRequest>> otherEqualRequests_;
    Callback callback_;
    plat::HttpClient::Handle connection_ = 0;
    std::optional<std::string> receivedData_;
    int httpStatus_ = 0;
    std::optional<std::string> httpError_;
    bool timedOut_ = false;
    std::size_t maxResponseBytes_ = 16 * 1024 * 1024;
    bool indicatorOn_ = false;
};
