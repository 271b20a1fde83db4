/*
 * Serves the sign-in answer. start builds a fresh Impl, registers the "/" handler, binds to
 * loopback and runs listen on a thread of its own. Each accepted request registers a Waiting and
 * posts the query to the main run loop. Its call on the listening thread then blocks until the app
 * replies, stop answers it, or kReplyWaitSeconds pass. stop clears live before answering the
 * waiters, then stops the server and joins the thread, so a task still queued finds the receiver
 * gone.
 */
#include "platform/LoopbackReceiver.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/RunLoop.h"

namespace plat {

namespace {

// One browser waiting for its page.
struct Waiting {
    std::mutex m;
    std::condition_variable cv;
    bool replied = false;
    int status = 200;
    std::string page;
    // The first reply wins; a later one from the app, from stop or from the timeout is ignored.
    void reply(int s, std::string p) {
        std::lock_guard lock(m);
        if (replied) return;
        replied = true;
        status = s;
        page = std::move(p);
        cv.notify_all();
    }
};

}  // namespace

struct LoopbackReceiver::Impl {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    // Cleared by stop(): a query posted before then is not delivered afterwards.
    std::atomic<bool> live{false};
    std::atomic<bool> ended{false};  // the listening thread returned
    std::string unansweredPage;
    std::mutex waitingMutex;
    // The pointers are weak, so each Waiting dies with its request. Expired entries stay in the
    // list until stop clears it.
    std::vector<std::weak_ptr<Waiting>> waiting;
};

LoopbackReceiver::LoopbackReceiver() = default;

LoopbackReceiver::~LoopbackReceiver() {
    stop();
}

bool LoopbackReceiver::start(std::function<bool(const Query&)> accept,
                             std::function<void(Query, Reply)> received, std::string refusedPage,
                             std::string unansweredPage, std::string* why) {
    stop();
    auto impl = std::make_shared<Impl>();
    impl->unansweredPage = std::move(unansweredPage);
    // Posted tasks hold only this weak reference, so a task that runs after the Impl is released
    // answers with an empty page.
    std::weak_ptr<Impl> weak = impl;
    // One request per connection.
    impl->server.set_keep_alive_max_count(1);
    impl->server.set_payload_max_length(kMaxRequestBody);
    impl->server.set_read_timeout(kIoTimeoutSeconds, 0);
    impl->server.set_write_timeout(kIoTimeoutSeconds, 0);
    impl->server.set_keep_alive_timeout(1);
    // The handler runs only on the listening thread, which stop joins before the Impl is released,
    // so this pointer stays valid for every call.
    Impl* raw = impl.get();
    impl->server.Get("/", [raw, weak, accept = std::move(accept), received = std::move(received),
                           refusedPage = std::move(refusedPage)](const httplib::Request& req,
                                                                 httplib::Response& res) {
        Query query;
        for (const auto& [k, v] : req.params) query.emplace(k, v);
        res.set_header("Cache-Control", "no-store");
        if (!accept(query)) {
            res.status = 400;
            res.set_content(refusedPage, "text/html; charset=utf-8");
            return;
        }
        auto waiting = std::make_shared<Waiting>();
        {
            std::lock_guard lock(raw->waitingMutex);
            raw->waiting.push_back(waiting);
        }
        // With no main run loop, or after stop, the browser is answered at once instead of after
        // the full wait.
        if (raw->live && RunLoop::hasMain()) {
            RunLoop::main().post([weak, received, waiting, query = std::move(query)]() mutable {
                auto self = weak.lock();
                if (!self || !self->live) {
                    waiting->reply(200, self ? self->unansweredPage : std::string());
                    return;
                }
                received(std::move(query), [waiting](int status, std::string page) {
                    waiting->reply(status, std::move(page));
                });
            });
        } else {
            waiting->reply(200, raw->unansweredPage);
        }
        std::unique_lock lock(waiting->m);
        // On timeout, replied is set under the lock, so reply() drops an app answer that arrives
        // later. With kReplyWaitSeconds at 120, the browser gets unansweredPage after two minutes.
        if (!waiting->cv.wait_for(lock, std::chrono::duration<double>(kReplyWaitSeconds),
                                  [&] { return waiting->replied; })) {
            waiting->replied = true;
            waiting->page = raw->unansweredPage;
        }
        res.status = waiting->status;
        res.set_content(waiting->page, "text/html; charset=utf-8");
    });
    const int port = impl->server.bind_to_any_port("127.0.0.1");
    if (port <= 0) {
        if (why) *why = "No port on 127.0.0.1 could be opened for the sign-in answer.";
        return false;
    }
    impl->port = port;
    impl->live = true;
    // ended lets the wait loop below tell a listener that returned at once from one that is still
    // starting.
    impl->thread = std::thread([raw] {
        raw->server.listen_after_bind();
        raw->ended = true;
    });
    // stop() only reaches a server that is already listening; one that ended at once failed.
    while (!impl->server.is_running() && !impl->ended)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!impl->server.is_running()) {
        impl->live = false;
        impl->thread.join();
        if (why) *why = "The sign-in answer could not be received on 127.0.0.1.";
        return false;
    }
    impl_ = std::move(impl);
    return true;
}

void LoopbackReceiver::stop() {
    if (!impl_) return;
    // live goes false first, so tasks posted earlier but run later answer with the neutral page
    // instead of reaching received.
    impl_->live = false;
    {
        // Browsers still waiting get the neutral page at once.
        std::lock_guard lock(impl_->waitingMutex);
        for (auto& w : impl_->waiting)
            if (auto waiting = w.lock()) waiting->reply(200, impl_->unansweredPage);
        impl_->waiting.clear();
    }
    impl_->server.stop();
    if (impl_->thread.joinable()) impl_->thread.join();
    impl_.reset();
}

bool LoopbackReceiver::isListening() const {
    return impl_ && impl_->live;
}

int LoopbackReceiver::port() const {
    return impl_ ? impl_->port : 0;
}

std::string LoopbackReceiver::redirectURI() const {
    return "http://127.0.0.1:" + std::to_string(port()) + "/";
}

}  // namespace plat
