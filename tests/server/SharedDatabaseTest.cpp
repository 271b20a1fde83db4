// Two yulemimic-promo-server processes on one PostgreSQL database, started together, with 50
// devices voting, reporting, registering and sending analytics through both at once over HTTP:
// every count is exact, each device counts once per video whichever server it reached, the
// migrations ran once, each server's grid shows the totals the other one counted, and the
// database password reaches no output.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <thread>

#include "PostgresCluster.h"
#include "ServerHarness.h"

using namespace promo;
using namespace promo::test;
using nlohmann::json;

namespace {

json sharedDbVideo(int port, const std::string& id) {
    httplib::Client c("127.0.0.1", port);
    c.set_read_timeout(10);
    auto r = c.Post(gridPath("observer-" + std::to_string(port)), "", "application/json");
    return r && r->status == 200 ? findVideo(json::parse(r->body), id) : json();
}

TEST(PromoSharedDatabase, TwoServersCountFiftyDevicesExactlyOnce) {
    YM_REQUIRE_POSTGRES(cluster);
    const std::string url = cluster->freshDatabase("shared");
    const std::string dbName = url.substr(url.rfind('/') + 1);
    const std::string secret = cluster->password();
    auto dir = freshDir("shared-db");

    // Server A has the password in its --db URL (and is warned); server B gets the URL from
    // YM_PROMO_DB and the password from PGPASSWORD, which libpq reads itself.
    std::string urlWithoutPassword = url;
    urlWithoutPassword.erase(urlWithoutPassword.find(':' + secret), secret.size() + 1);
    const std::vector<std::string> common = {"--port",           "0",   "--threads",     "16",
                                             "--counts-refresh", "0.2", "--device-rate", "0",
                                             "--db-connections", "4"};
    auto argsFor = [&](const std::string& name) {
        std::vector<std::string> a = common;
        a.insert(a.end(), {"--port-file", (dir / (name + ".port")).string(), "--log",
                           (dir / (name + ".log")).string()});
        return a;
    };
    std::vector<std::string> argsA = argsFor("a");
    argsA.insert(argsA.end(), {"--db", url});
    // Both start at once: the migrations and the seed must be applied once between them.
    pid_t a = spawn(argsA, (dir / "a.out").string(), {});
    pid_t b = spawn(argsFor("b"), (dir / "b.out").string(),
                    {"YM_PROMO_DB=" + urlWithoutPassword, "PGPASSWORD=" + secret});
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    const int portA = waitForPort(dir / "a.port", a), portB = waitForPort(dir / "b.port", b);
    ASSERT_GT(portA, 0) << readFile(dir / "a.out");
    ASSERT_GT(portB, 0) << readFile(dir / "b.out");
    EXPECT_EQ(cluster->admin("SELECT count(*) FROM schema_version", dbName),
              std::to_string(Store::kSchemaVersion))
        << "each migration is recorded once";
    EXPECT_NE(readFile(dir / "a.out").find("warning: the --db URL carries a password"),
              std::string::npos);

    const json before = sharedDbVideo(portA, "shivering");
    const int shiveringUp0 = before["thumbsUpCount"];
    const int photoshootUp0 = sharedDbVideo(portA, "photoshoot")["thumbsUpCount"];
    const int photoshootDown0 = sharedDbVideo(portA, "photoshoot")["thumbsDownCount"];
    const int ports[2] = {portA, portB};

    constexpr int kDevices = 50;
    std::atomic<int> ok{0}, sent{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < kDevices; ++i)
        for (int side = 0; side < 2; ++side)
            clients.emplace_back([&, i, side] {
                httplib::Client c("127.0.0.1", ports[side]);
                c.set_read_timeout(30);
                const std::string did = "crowd-" + std::to_string(i);
                auto expect200 = [&](const httplib::Result& r) {
                    ++sent;
                    if (r && r->status == 200) ++ok;
                };
                // The same signed batch through both servers at once, as after a lost answer;
                // the two copies name the videos in different orders.
                std::vector<json> rows = {voteRow("shivering", 1, 0, 0),
                                          voteRow("ticklebelly", 0, 1, 1)};
                if (side) std::swap(rows[0], rows[1]);
                ReportRequest req = signedReport(did, rows);
                expect200(c.Post(req.path, req.body, "application/json"));
                // A grid visit, an upload registration and analytics through both.
                expect200(c.Post(gridPath(did), "", "application/json"));
                expect200(c.Post(registrationPath("iPhone", "https://video.example/" + did, did),
                                 "{}", "application/x-www-form-urlencoded"));
                json batch = {{"key", SharedSecrets{}.analyticsKeyPhone},
                              {"appname", "vqyulemimic"},
                              {"did", did},
                              {"events", json::array({{{"id", 1}, {"ts", 1}, {"name", "Open"}},
                                                      {{"id", 2}, {"ts", 2}, {"name", "Vote"}}})}};
                expect200(c.Post("/rest/Chattercrew/v1/analytics/events", batch.dump(),
                                 "application/json"));
                // Up through A, then down through B: the later vote replaces the earlier one.
                if (side == 0) {
                    req = signedReport(did, {voteRow("photoshoot", 1, 0, 0)});
                    expect200(c.Post(req.path, req.body, "application/json"));
                    httplib::Client other("127.0.0.1", ports[1]);
                    other.set_read_timeout(30);
                    req = signedReport(did, {voteRow("photoshoot", 0, 1, 0)});
                    expect200(other.Post(req.path, req.body, "application/json"));
                }
            });
    for (auto& t : clients) t.join();
    EXPECT_EQ(ok.load(), sent.load());

    auto sql = [&](const std::string& q) { return cluster->admin(q, dbName); };
    EXPECT_EQ(sql("SELECT up || '/' || down || '/' || reports FROM video_counts"
                  " WHERE video_id = 'shivering'"),
              "50/0/0");
    EXPECT_EQ(sql("SELECT up || '/' || down || '/' || reports FROM video_counts"
                  " WHERE video_id = 'ticklebelly'"),
              "0/50/50");
    EXPECT_EQ(sql("SELECT up || '/' || down || '/' || reports FROM video_counts"
                  " WHERE video_id = 'photoshoot'"),
              "0/50/0");
    EXPECT_EQ(sql("SELECT count(*) FROM votes"), std::to_string(3 * kDevices));
    // The totals are the sums of the devices' rows.
    EXPECT_EQ(
        sql("SELECT count(*) FROM video_counts c WHERE c.up <> (SELECT count(*) FROM votes"
            " v WHERE v.video_id = c.video_id AND v.vote = 1) OR c.down <> (SELECT count(*)"
            " FROM votes v WHERE v.video_id = c.video_id AND v.vote = -1) OR c.reports <>"
            " (SELECT count(*) FROM votes v WHERE v.video_id = c.video_id AND v.flagged = 1)"),
        "0");
    EXPECT_EQ(sql("SELECT count(*) FROM uploads"), std::to_string(kDevices));
    EXPECT_EQ(sql("SELECT count(*) FROM analytics_events"), std::to_string(2 * kDevices));
    EXPECT_EQ(sql("SELECT count(*) FROM devices WHERE did LIKE 'crowd-%'"),
              std::to_string(kDevices));
    EXPECT_EQ(sql("SELECT sum(grid_requests) FROM devices WHERE did LIKE 'crowd-%'"),
              std::to_string(2 * kDevices));

    // Each server's grid shows the totals, also those the other server counted.
    for (int port : ports) {
        json shivering, photoshoot;
        for (int i = 0; i < 300; ++i) {
            shivering = sharedDbVideo(port, "shivering");
            photoshoot = sharedDbVideo(port, "photoshoot");
            if (shivering["thumbsUpCount"] == shiveringUp0 + kDevices &&
                photoshoot["thumbsUpCount"] == photoshootUp0 &&
                photoshoot["thumbsDownCount"] == photoshootDown0 + kDevices)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_EQ(shivering["thumbsUpCount"], shiveringUp0 + kDevices) << port;
        EXPECT_EQ(photoshoot["thumbsUpCount"], photoshootUp0) << port;
        EXPECT_EQ(photoshoot["thumbsDownCount"], photoshootDown0 + kDevices) << port;
    }

    for (pid_t pid : {a, b}) {
        kill(pid, SIGTERM);
        EXPECT_EQ(waitExit(pid), 0);
    }
    for (const char* file : {"a.out", "b.out", "a.log", "b.log"}) {
        std::string text = readFile(dir / file);
        EXPECT_EQ(text.find(secret), std::string::npos) << file << " shows the password";
    }
    EXPECT_NE(readFile(dir / "a.log").find("database postgresql://postgres:***@127.0.0.1"),
              std::string::npos);
    std::filesystem::remove_all(dir);
}

}  // namespace
