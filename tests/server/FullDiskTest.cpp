// The promotion server's disk fills up while it runs. The real program runs as a child process
// whose file-size limit is lowered from outside (prlimit) and raised again later: every write
// past the limit fails as on a full disk (SIGXFSZ is ignored, so writes fail instead of killing).
// A request that must store something is answered with a 5xx, nothing stored before is lost or
// damaged, and once there is room again the server serves as before, also after a restart.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "ServerHarness.h"

using namespace promo;
using namespace promo::test;
using nlohmann::json;

namespace {

std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// yulemimic-promo-server in a child process, its state in `dir`.
class ServerProcess {
  public:
    explicit ServerProcess(const std::filesystem::path& dir) : dir_(dir) {
        std::filesystem::remove(dir / "port");
        const std::vector<std::string> args = {YM_PROMO_SERVER_EXE,
                                               "--port",
                                               "0",
                                               "--port-file",
                                               (dir / "port").string(),
                                               "--db",
                                               (dir / "promo.sqlite").string(),
                                               "--log",
                                               (dir / "requests.log").string()};
        const std::string out = (dir / "out").string();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead of killing
            const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            if (fd >= 0) {
                ::dup2(fd, 1);
                ::dup2(fd, 2);
            }
            std::vector<char*> argv;
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        for (int i = 0; i < 2000 && pid_ > 0; ++i) {
            if (std::filesystem::exists(dir / "port")) {
                const std::string text = slurp(dir / "port");
                if (!text.empty()) {
                    port_ = std::stoi(text);
                    break;
                }
            }
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~ServerProcess() { stop(); }

    // Exit status after SIGTERM (-1 when it was gone already).
    int stop() {
        if (pid_ <= 0) return -1;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    bool alive() const {
        return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0 && ::kill(pid_, 0) == 0;
    }
    int port() const { return port_; }
    // The disk holds `bytes` per file from now on (-1: no limit).
    bool limitFileSize(long long bytes) {
        rlimit rl{};
        rl.rlim_cur = bytes < 0 ? RLIM_INFINITY : static_cast<rlim_t>(bytes);
        rl.rlim_max = RLIM_INFINITY;
        return ::prlimit(pid_, RLIMIT_FSIZE, &rl, nullptr) == 0;
    }
    httplib::Client client() const {
        httplib::Client c("127.0.0.1", port_);
        c.set_connection_timeout(5);
        c.set_read_timeout(15);
        return c;
    }
    // The video's entry in a grid answer (null when the grid does not answer 200).
    json video(const std::string& id) const {
        auto r = client().Post(gridPath("observer"), "", "application/json");
        if (!r || r->status != 200) return json();
        return findVideo(json::parse(r->body, nullptr, false), id);
    }
    // One device's vote up for the video; the answer's status (0 without an answer).
    int voteUp(const std::string& did, const std::string& id) const {
        const ReportRequest report = signedReport(did, {voteRow(id, 1, 0, 0)});
        auto r = client().Post(report.path, report.body, "application/json");
        return r ? r->status : 0;
    }
    std::string output() const { return slurp(dir_ / "out"); }

  private:
    std::filesystem::path dir_;
    pid_t pid_ = -1;
    int port_ = 0;
};

long long largestFile(const std::filesystem::path& dir) {
    long long biggest = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.is_regular_file())
            biggest = std::max<long long>(biggest, static_cast<long long>(e.file_size()));
    return biggest;
}

}  // namespace

TEST(PromoFullDisk, WritesFailWithA5xxNothingIsLostAndServingGoesOnWithRoomAgain) {
    struct Case {
        const char* name;
        bool nothing;  // no byte can be written; otherwise no file can grow
    };
    for (const Case& c : {Case{"nothing can be written", true}, Case{"no file can grow", false}}) {
        SCOPED_TRACE(c.name);
        const auto dir = freshDir(std::string("full-disk-") + (c.nothing ? "zero" : "grow"));
        auto server = std::make_unique<ServerProcess>(dir);
        ASSERT_GT(server->port(), 0) << server->output();
        const json before = server->video("hohoho");
        ASSERT_TRUE(before.is_object());
        const int up0 = before["thumbsUpCount"];
        for (int i = 0; i < 5; ++i)
            ASSERT_EQ(server->voteUp("kept-" + std::to_string(i), "hohoho"), 200);
        ASSERT_EQ(server->video("hohoho")["thumbsUpCount"], up0 + 5);

        // The disk is full.
        ASSERT_TRUE(server->limitFileSize(c.nothing ? 0 : largestFile(dir)));
        int failed = 0, stored = 0;
        for (int i = 0; i < 20; ++i) {
            const int status = server->voteUp("full-" + std::to_string(i), "hohoho");
            ASSERT_NE(status, 0) << "every request is answered";
            EXPECT_TRUE(status == 200 || status >= 500) << status;
            (status == 200 ? stored : failed) += 1;
        }
        EXPECT_GT(failed, 0) << "a full disk cannot store every vote";
        // Devices still get the grid; what was acknowledged is counted, what failed is not.
        const json during = server->video("hohoho");
        ASSERT_TRUE(during.is_object()) << "the grid is answered on a full disk";
        EXPECT_EQ(during["thumbsUpCount"], up0 + 5 + stored);
        EXPECT_TRUE(server->alive());

        // Room again: votes count, and so do the ones that failed when sent again.
        ASSERT_TRUE(server->limitFileSize(-1));
        for (int i = 0; i < 20; ++i)
            EXPECT_EQ(server->voteUp("full-" + std::to_string(i), "hohoho"), 200) << i;
        EXPECT_EQ(server->voteUp("after", "hohoho"), 200);
        EXPECT_EQ(server->video("hohoho")["thumbsUpCount"], up0 + 5 + 20 + 1);

        // Everything is on disk: a restarted server counts the same.
        EXPECT_EQ(server->stop(), 0) << server->output();
        server = std::make_unique<ServerProcess>(dir);
        ASSERT_GT(server->port(), 0) << server->output();
        EXPECT_EQ(server->video("hohoho")["thumbsUpCount"], up0 + 5 + 20 + 1);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(server->voteUp("kept-" + std::to_string(i), "hohoho"), 200);
        EXPECT_EQ(server->video("hohoho")["thumbsUpCount"], up0 + 5 + 20 + 1)
            << "earlier votes are remembered";
        server.reset();
        std::filesystem::remove_all(dir);
    }
}

namespace {

json analyticsBatch(std::initializer_list<int> ids) {
    json events = json::array();
    for (int id : ids)
        events.push_back({{"id", id},
                          {"ts", 1765600000000LL + id},
                          {"name", "GridIconClicked"},
                          {"args", {{"appName", "vqsnowglobe"}}}});
    return {{"key", SharedSecrets{}.analyticsKeyPhone},
            {"appname", "vqyulemimic"},
            {"v", "1.0"},
            {"did", "dev-full"},
            {"events", events}};
}

}  // namespace

// Analytics batches and upload registrations on a full disk: refused with a 5xx (the app keeps
// the batch and sends it again), stored whole once there is room, never twice.
TEST(PromoFullDisk, AnalyticsAndRegistrationsAreStoredWholeOnceThereIsRoom) {
    const auto dir = freshDir("full-disk-events");
    ServerProcess server(dir);
    ASSERT_GT(server.port(), 0) << server.output();
    const std::string events = "/rest/Chattercrew/v1/analytics/events";
    auto r = server.client().Post(events, analyticsBatch({1, 2, 3}).dump(), "application/json");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    ASSERT_EQ(parse(r)["accepted"], 3);
    const std::string entry = "<entry><title>My Santa</title></entry>";
    const std::string url = "https://www.youtube.com/watch?v=full";

    ASSERT_TRUE(server.limitFileSize(largestFile(dir)));
    r = server.client().Post(events, analyticsBatch({4, 5, 6, 7}).dump(), "application/json");
    ASSERT_TRUE(r);
    EXPECT_GE(r->status, 500) << r->body;
    EXPECT_TRUE(parse(r)["error"].is_string()) << r->body;
    r = server.client().Post(registrationPath("iPhone", url, "dev-full"), entry, "text/xml");
    ASSERT_TRUE(r);
    EXPECT_GE(r->status, 500) << r->body;

    ASSERT_TRUE(server.limitFileSize(-1));
    r = server.client().Post(events, analyticsBatch({3, 4, 5, 6, 7}).dump(), "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(parse(r)["accepted"], 4) << "none of the refused batch was kept, the old event was";
    r = server.client().Post(registrationPath("iPhone", url, "dev-full"), entry, "text/xml");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(parse(r)["status"], "registered") << "nothing of the refused registration was kept";
    EXPECT_EQ(server.stop(), 0) << server.output();
    std::filesystem::remove_all(dir);
}
