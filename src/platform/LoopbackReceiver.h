#pragma once
// A one-page web server on 127.0.0.1 for the answer of a sign-in in the user's browser: the
// sign-in page sends the browser back to http://127.0.0.1:<port>/?code=...&state=..., and the
// receiver hands the query to the app on the main run loop.
//
// It listens on the loopback interface only, at a port the system chooses, on a thread of its
// own. Every request for "/" is shown to `accept` (on the listening thread, so it must only
// read what it captured): a refused one gets `refusedPage` with status 400 and nothing else
// happens. An accepted query goes to `received` on the main run loop together with a `Reply`;
// the browser waits until the app replies with the page that tells what really happened (the
// sign-in completed, was cancelled or failed), or gets `unansweredPage` when the app does not
// reply within kReplyWaitSeconds or stops listening first. Other paths get 404. Requests are
// small (bodies over kMaxRequestBody bytes are refused) and slow clients are dropped after
// kIoTimeoutSeconds.
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace plat {

class LoopbackReceiver {
  public:
    using Query = std::map<std::string, std::string>;
    // The browser's page for an accepted query: HTTP status and HTML. Any thread; the first
    // reply counts.
    using Reply = std::function<void(int status, std::string page)>;

    static constexpr double kReplyWaitSeconds = 120;
    static constexpr int kIoTimeoutSeconds = 5;
    static constexpr std::size_t kMaxRequestBody = 8 * 1024;

    LoopbackReceiver();
    ~LoopbackReceiver();  // stops listening; a posted query not yet delivered is dropped
    LoopbackReceiver(const LoopbackReceiver&) = delete;
    LoopbackReceiver& operator=(const LoopbackReceiver&) = delete;

    // False (with the reason) when no port could be bound or listening did not start.
    bool start(std::function<bool(const Query&)> accept, std::function<void(Query, Reply)> received,
               std::string refusedPage, std::string unansweredPage, std::string* why = nullptr);
    void stop();
    bool isListening() const;
    int port() const;
    // "http://127.0.0.1:<port>/"
    std::string redirectURI() const;

  private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace plat
