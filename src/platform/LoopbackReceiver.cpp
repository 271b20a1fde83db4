#include "platform/LoopbackReceiver.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/RunLoop.h"

namespace plat {

struct LoopbackReceiver::Impl {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    // Cleared by stop(): a query posted before then is not delivered afterwards.
    std::atomic<bool> live{false};
};

LoopbackReceiver::LoopbackReceiver() = default;

LoopbackReceiver::~LoopbackReceiver() {
    stop();
}

bool LoopbackReceiver::start(std::function<bool(const Query&)> accept,
                             std::function<void(Query)> received, std::string acceptedPage,
                             std::string refusedPage, std::string* why) {
    stop();
    auto impl = std::make_shared<Impl>();
    std::weak_ptr<Impl> weak = impl;
    impl->server.set_keep_alive_max_count(1);
    impl->server.Get("/",
                     [weak, accept = std::move(accept), received = std::move(received),
                      acceptedPage = std::move(acceptedPage), refusedPage = std::move(refusedPage)](
                         const httplib::Request& req, httplib::Response& res) {
                         Query query;
                         for (const auto& [k, v] : req.params) query.emplace(k, v);
                         res.set_header("Cache-Control", "no-store");
                         if (!accept(query)) {
                             res.status = 400;
                             res.set_content(refusedPage, "text/html; charset=utf-8");
                             return;
                         }
                         res.set_content(acceptedPage, "text/html; charset=utf-8");
                         if (!RunLoop::hasMain()) return;
                         RunLoop::main().post([weak, received, query = std::move(query)]() mutable {
                             auto self = weak.lock();
                             if (self && self->live) received(std::move(query));
                         });
                     });
    const int port = impl->server.bind_to_any_port("127.0.0.1");
    if (port <= 0) {
        if (why) *why = "No port on 127.0.0.1 could be opened for the sign-in answer.";
        return false;
    }
    impl->port = port;
    impl->live = true;
    impl->thread = std::thread([impl = impl.get()] { impl->server.listen_after_bind(); });
    // stop() only reaches a server that is already listening.
    while (!impl->server.is_running() && impl->thread.joinable())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    impl_ = std::move(impl);
    return true;
}

void LoopbackReceiver::stop() {
    if (!impl_) return;
    impl_->live = false;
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
