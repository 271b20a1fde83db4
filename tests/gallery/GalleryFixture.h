#pragma once
// A data folder, virtual clock and promotion settings of its own for every gallery test, the
// real promotion server in-process, and a raw TCP server that answers garbage.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "PromoServer.h"
#include "VQMarketing/PromoTestSupport.h"
#include "gallery/MediaList.h"
#include "platform/PropertyList.h"

namespace gallery_test {

// The promotion server with its database in `dir`; a new one on the same folder is the same
// server restarted.
class RealServer {
  public:
    explicit RealServer(const std::string& dir) {
        std::filesystem::create_directories(dir);
        promo::ServerOptions o;
        o.port = 0;
        o.databasePath = dir + "/promo.sqlite";
        o.logPath = dir + "/requests.log";
        o.threads = 4;
        // The app runs on a virtual clock here: its report timestamps are not today's.
        o.reportWindowSeconds = 0;
        server = std::make_unique<promo::PromoServer>(std::move(o));
        port = server->bind();
        thread = std::thread([this] { server->run(); });
        server->waitUntilReady();
    }
    ~RealServer() {
        server->stop();
        thread.join();
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }
    std::int64_t votes() { return server->store().countRows("votes"); }
    promo::VideoCounts counts(const std::string& id) {
        auto all = server->store().loadCounts();
        auto it = all.find(id);
        return it == all.end() ? promo::VideoCounts{} : it->second;
    }

    std::unique_ptr<promo::PromoServer> server;
    std::thread thread;
    int port = 0;
};

// Accepts connections on 127.0.0.1 and answers each with bytes that are not HTTP.
class GarbageServer {
  public:
    GarbageServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
        ::listen(fd_, 8);
        thread_ = std::thread([this] {
            for (;;) {
                int c = ::accept(fd_, nullptr, nullptr);
                if (c < 0) return;
                char buf[4096];
                (void)::recv(c, buf, sizeof buf, 0);
                const char junk[] = "\x01\x02garbage, not a reply\r\n\r\n\xff";
                (void)::send(c, junk, sizeof junk - 1, MSG_NOSIGNAL);
                ::close(c);
                ++served;
            }
        });
    }
    ~GarbageServer() {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }
    int port = 0;
    std::atomic<int> served{0};

  private:
    int fd_ = -1;
    std::thread thread_;
};

class GalleryFixture : public promo_test::PromoFixture {
  protected:
    void SetUp() override {
        PromoFixture::SetUp();
        MyMediaList::resetShared();
        MediaList::resetShared();
    }
    void TearDown() override {
        MyMediaList::resetShared();
        MediaList::resetShared();
        PromoFixture::TearDown();
    }
    // Turns the loop until no request of the library is left.
    bool settle() {
        return promo_test::spinUntil([] { return VQAsyncHttpRequest::registeredCount() == 0; });
    }
    static plat::Value entry(const std::string& id, const std::string& title = "A video") {
        return plat::Dict{{"videoId", id},
                          {"title", title},
                          {"description", "What happens"},
                          {"thumbnailUrl", "http://127.0.0.1:9/pictures/" + id + "-thumb.png"},
                          {"videoUrl", "http://127.0.0.1:9/player/" + id},
                          {"author", "someone"},
                          {"viewCount", 1200},
                          {"duration", 75},
                          {"thumbsUpCount", 3},
                          {"thumbsDownCount", 1}};
    }
    static MediaInfoPtr video(const std::string& id) {
        return std::make_shared<MediaInfo>(*MediaInfo::fromServer(entry(id)));
    }
};

}  // namespace gallery_test
