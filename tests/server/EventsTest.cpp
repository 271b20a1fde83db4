// Upload registration, votes and reports, analytics batches: signatures, counting once per
// device and video, durability across a restart, and many devices at once.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>

#include "ServerHarness.h"

using namespace promo;
using namespace promo::test;
using nlohmann::json;

namespace {

// Each test gets its own directory, named after the test, and a fresh RunningServer over it.
// Resetting `server` and calling start() again brings up a new server on the same directory, which
// is how the restart test checks that data is kept.
class PromoEvents : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = freshDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        start();
    }
    void TearDown() override {
        // The server is torn down before its directory is deleted, so the store is closed while
        // its files still exist.
        server.reset();
        std::filesystem::remove_all(dir);
    }
    // start() always uses the fixture's `dir`, so a second call after server.reset() reopens the
    // stored data instead of beginning empty.
    void start() { server = std::make_unique<RunningServer>(optionsFor(dir)); }
    // The ReportRequest already holds the signed query in its path and the exact signed bytes in
    // its body; both are sent unchanged.
    httplib::Result send(const ReportRequest& r) {
        return server->client().Post(r.path, r.body, "application/json");
    }
    // Fetches the observer grid and picks out the entry for `id`. When no answer arrives it
    // returns null json, and the count checks that follow then fail.
    json video(const std::string& id) {
        auto r = server->client().Post(gridPath("observer"), "", "application/json");
        return r ? findVideo(json::parse(r->body), id) : json();
    }
    std::filesystem::path dir;
    std::unique_ptr<RunningServer> server;
};

TEST_F(PromoEvents, AnUploadRegistrationWithItsSignatureIsStoredOnce) {
    const std::string entry = "<entry><title>My Santa</title></entry>";
    // Each device gets its own URL through the from= parameter. Two devices each registering twice
    // should therefore leave 2 rows, not 4.
    for (const char* device : {"iPhone", "iPad"}) {
        std::string url = std::string("https://www.youtube.com/watch?v=abc&from=") + device;
        auto r = server->client().Post(registrationPath(device, url, "dev-1"), entry, "text/xml");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200) << r->body;
        EXPECT_EQ(parse(r)["status"], "registered");
        // The identical signed request is sent again; it is answered with "already registered"
        // rather than an error or a second row.
        r = server->client().Post(registrationPath(device, url, "dev-1"), entry, "text/xml");
        ASSERT_TRUE(r);
        EXPECT_EQ(parse(r)["status"], "already registered");
    }
    EXPECT_EQ(server->server().store().countRows("uploads"), 2);
}

TEST_F(PromoEvents, TheVideoResourceOfTheDataApiIsStoredAsSent) {
    // Today's uploads answer the video resource as JSON, sent as a form body like the old entry.
    const std::string url = "https://www.youtube.com/watch?v=vid123";
    const std::string resource =
        R"({"kind":"youtube#video","id":"vid123","snippet":{"title":"Santa & me"},)"
        R"("status":{"privacyStatus":"private"}})";
    auto r = server->client().Post(registrationPath("iPhone", url, "dev-1"), resource,
                                   "application/x-www-form-urlencoded");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(parse(r)["status"], "registered");
    // The stored entry must equal the sent bytes, including the '&' in the title. Lookup is by the
    // exact URL: url + "x" finds nothing, so a prefix is not enough.
    EXPECT_EQ(server->server().store().uploadEntry(url).value_or(""), resource);
    EXPECT_FALSE(server->server().store().uploadEntry(url + "x").has_value());
}

TEST_F(PromoEvents, OnlyTheQueryCountsWhateverTheBodyLooksLike) {
    // Sent without the JSON headers, the entry goes as a form body; its text must not be read
    // as parameters.
    const std::string url = "https://www.youtube.com/watch?v=form";
    // The body contains "&did=other&sig=0". If the form body were merged into the parameters, the
    // did and sig would be overridden and the request would fail; a 200 shows that only the query
    // was used.
    auto r = server->client().Post(registrationPath("iPhone", url, "dev-1"),
                                   "<entry><title>Tom &amp; Jerry&did=other&sig=0</title></entry>",
                                   "application/x-www-form-urlencoded");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(parse(r)["status"], "registered");
}

TEST_F(PromoEvents, AWrongRegistrationSignatureIsRejected) {
    const std::string url = "https://www.youtube.com/watch?v=abc";
    std::string good = registrationPath("iPhone", url, "dev-1");
    // Each variant changes one signed part of a valid path and keeps the original sig.
    std::string otherDevice = good;  // signed for the iPhone, sent to the iPad path
    // "/iPhone/" is 8 characters and is replaced whole by "/iPad/".
    otherDevice.replace(otherDevice.find("/iPhone/"), 8, "/iPad/");
    std::string otherUrl = good;
    otherUrl.replace(otherUrl.find("abc"), 3, "abd");
    std::string otherDid = good;
    // "did=dev-1" is 9 characters, so exactly the device id changes.
    otherDid.replace(otherDid.find("did=dev-1"), 9, "did=dev-2");
    // Wrong constants or altered signed fields give 403. A missing sig, a non-hex sig or an
    // unsupported device segment give 400.
    struct Case {
        std::string path;
        int status;
    } cases[] = {
        {registrationPath("iPhone", url, "dev-1", "wrongconstant"), 403},
        {otherDevice, 403},
        {otherUrl, 403},
        {otherDid, 403},
        {good.substr(0, good.find("&sig=")), 400},
        {good.substr(0, good.find("&sig=")) + "&sig=nothex", 400},
        {registrationPath("Android", url, "dev-1"), 400},
    };
    for (auto& c : cases) {
        auto r = server->client().Post(c.path, "<entry/>", "text/xml");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, c.status) << c.path;
        EXPECT_TRUE(parse(r)["error"].is_string());
    }
    // None of the rejected registrations left a row.
    EXPECT_EQ(server->server().store().countRows("uploads"), 0);
    // Even with a valid signature, a 300 KiB body is refused with 413.
    auto r = server->client().Post(good, std::string(300 * 1024, 'x'), "text/xml");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 413);
}

TEST_F(PromoEvents, VotesCountOncePerDeviceAndALaterVoteReplacesAnEarlierOne) {
    json before = video("hohoho");
    // Baselines come from the grid because the seeded counts need not be zero.
    const int up0 = before["thumbsUpCount"], down0 = before["thumbsDownCount"];

    // The three numbers of voteRow act as up, down and report flags, as the assertions below show.
    auto r = send(signedReport("dev-1", {voteRow("hohoho", 1, 0, 0)}));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(parse(r)["accepted"], 1);
    EXPECT_EQ(video("hohoho")["thumbsUpCount"], up0 + 1);

    // A new timestamp gives a different signature, so this is not a byte-for-byte replay. The
    // count staying at up0 + 1 shows votes are deduplicated per device and video, not per request.
    send(signedReport("dev-1", {voteRow("hohoho", 1, 0, 0)}, SharedSecrets{}.reportSigningConstant,
                      nowMs() + 9876));
    EXPECT_EQ(video("hohoho")["thumbsUpCount"], up0 + 1) << "the same vote again changes nothing";

    // Switching dev-1 from up to down moves its single vote: up returns to up0 and down becomes
    // down0 + 1.
    send(signedReport("dev-1", {voteRow("hohoho", 0, 1, 0)}));
    EXPECT_EQ(video("hohoho")["thumbsUpCount"], up0);
    EXPECT_EQ(video("hohoho")["thumbsDownCount"], down0 + 1);

    send(signedReport("dev-2", {voteRow("hohoho", 0, 1, 1)}));
    EXPECT_EQ(video("hohoho")["thumbsDownCount"], down0 + 2);
    // A row with only the report flag leaves the report count at 1 and keeps dev-2's earlier down
    // vote.
    send(signedReport("dev-2", {voteRow("hohoho", 0, 0, 1)}));
    EXPECT_EQ(server->server().store().loadCounts()["hohoho"].reports, 1) << "a report counts once";
    EXPECT_EQ(video("hohoho")["thumbsDownCount"], down0 + 2) << "a report alone keeps the vote";
}

TEST_F(PromoEvents, AWrongReportSignatureIsRejectedAndCountsNothing) {
    const int up0 = video("hohoho")["thumbsUpCount"];
    // The timestamp is fixed so that otherTime can find its exact text in the path.
    const long long ts = nowMs();
    ReportRequest good = signedReport("dev-1", {voteRow("hohoho", 1, 0, 0)},
                                      SharedSecrets{}.reportSigningConstant, ts);
    ReportRequest tamperedBody = good;
    // "hohoho" is swapped for another six-letter id, changing the body without re-signing it.
    tamperedBody.body.replace(tamperedBody.body.find("hohoho"), 6, "deepvo");
    ReportRequest otherDevice = good;
    otherDevice.path.replace(otherDevice.path.find("did=dev-1"), 9, "did=dev-9");
    ReportRequest otherTime = good;
    // The replaced length is "timestamp=" (10 characters) plus the digits of ts, so only the value
    // changes, to ts + 1.
    otherTime.path.replace(otherTime.path.find("timestamp=" + std::to_string(ts)),
                           10 + std::to_string(ts).size(), "timestamp=" + std::to_string(ts + 1));
    ReportRequest wrongKey = signedReport("dev-1", {voteRow("hohoho", 1, 0, 0)}, "r7w1hn4cx9q");
    // Every variant must get 403 with the same "bad signature" error, and none of them may store a
    // vote.
    for (auto* req : {&tamperedBody, &otherDevice, &otherTime, &wrongKey}) {
        auto r = send(*req);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 403) << req->path;
        EXPECT_EQ(parse(r)["error"], "bad signature");
    }
    EXPECT_EQ(video("hohoho")["thumbsUpCount"], up0);
    EXPECT_EQ(server->server().store().countRows("votes"), 0);
}

TEST_F(PromoEvents, MalformedReportsAreRejectedAndUnknownVideosIgnored) {
    // Each row is correctly signed but invalid: up and down both set, a flag of 2, an empty id, a
    // path-like id, a string flag, or a row that is not an object. Each must give 400.
    const std::vector<json> bad = {
        voteRow("hohoho", 1, 1, 0),
        voteRow("hohoho", 2, 0, 0),
        voteRow("", 1, 0, 0),
        voteRow("../x", 1, 0, 0),
        json{{"videoId", "hohoho"}, {"up", "1"}},
        json("hohoho"),
    };
    for (auto& row : bad) {
        auto r = send(signedReport("dev-1", {row}));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 400) << row.dump();
    }
    const long long ts = nowMs();
    // The body is replaced so that eventReports is an object. The sig is recomputed by hand as
    // SHA-1 hex of "YouTube", did, timestamp, body and constant. A 403 would mean the signature
    // failed, so the expected 400 points to the body's shape.
    ReportRequest notAList = signedReport("dev-1", {}, SharedSecrets{}.reportSigningConstant, ts);
    notAList.body = R"({"eventReports":{"videoId":"hohoho"}})";
    notAList.path = notAList.path.substr(0, notAList.path.find("&sig=")) + "&sig=" +
                    sha1Hex("YouTube" + std::string("dev-1") + std::to_string(ts) + notAList.body +
                            SharedSecrets{}.reportSigningConstant);
    auto r = send(notAList);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400);

    // An unknown video is skipped and reported as ignored. The known video in the same batch is
    // still accepted.
    r = send(signedReport("dev-1", {voteRow("gone", 1, 0, 0), voteRow("hohoho", 1, 0, 0)}));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(parse(r), (json{{"accepted", 1}, {"ignored", 1}}));
}

TEST_F(PromoEvents, CountsSurviveARestart) {
    const int up0 = video("photoshoot")["thumbsUpCount"];
    send(signedReport("dev-1", {voteRow("photoshoot", 1, 0, 0), voteRow("snowfall", 0, 0, 1)}));
    send(signedReport("dev-2", {voteRow("photoshoot", 1, 0, 0)}));
    // The same directory is reopened, so counts and per-device votes must come back from storage.
    server.reset();
    start();
    EXPECT_EQ(video("photoshoot")["thumbsUpCount"], up0 + 2);
    EXPECT_EQ(server->server().store().loadCounts()["snowfall"].reports, 1);
    // The device's earlier vote is remembered too: repeating it after the restart counts nothing.
    send(signedReport("dev-1", {voteRow("photoshoot", 1, 0, 0)}));
    EXPECT_EQ(video("photoshoot")["thumbsUpCount"], up0 + 2);
}

TEST_F(PromoEvents, ConcurrentVotesOfFiftyDevicesAreAllCountedOnce) {
    const int up0 = video("shivering")["thumbsUpCount"];
    const int down0 = video("ticklebelly")["thumbsDownCount"];
    // Fifty threads each send the same two-row batch twice, once as if resending after a lost
    // answer.
    constexpr int kDevices = 50;
    // The counter is atomic because every client thread increments it.
    std::atomic<int> ok{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < kDevices; ++i)
        clients.emplace_back([&, i] {
            httplib::Client c = server->client();
            std::string did = "crowd-" + std::to_string(i);
            // Each device votes, then sends the same batch again as after a lost answer.
            for (int round = 0; round < 2; ++round) {
                ReportRequest req = signedReport(
                    did, {voteRow("shivering", 1, 0, 0), voteRow("ticklebelly", 0, 1, 1)},
                    SharedSecrets{}.reportSigningConstant, nowMs() + round);
                auto r = c.Post(req.path, req.body, "application/json");
                if (r && r->status == 200) ++ok;
            }
        });
    for (auto& t : clients) t.join();
    // Resent batches are acknowledged with 200, not rejected.
    EXPECT_EQ(ok, 2 * kDevices);
    EXPECT_EQ(video("shivering")["thumbsUpCount"], up0 + kDevices);
    EXPECT_EQ(video("ticklebelly")["thumbsDownCount"], down0 + kDevices);
    EXPECT_EQ(server->server().store().loadCounts()["ticklebelly"].reports, kDevices);
    // One vote row per device and video: 50 devices × 2 videos = 100, although every pair was sent
    // twice.
    EXPECT_EQ(server->server().store().countRows("votes"), 2 * kDevices);
}

// Builds a batch with one event per id. Each event's ts is offset by its id, and its args map
// holds strings only.
json analyticsBatch(const std::string& key, std::initializer_list<int> ids) {
    json events = json::array();
    for (int id : ids)
        events.push_back({{"id", id},
                          {"ts", 1765600000000LL + id},
                          {"name", "GridIconClicked"},
                          {"args", {{"appName", "vqsnowglobe in store"}}}});
    return {{"key", key},
            {"appname", "vqyulemimic"},
            {"v", "1.0"},
            {"did", "dev-1"},
            {"events", events}};
}

TEST_F(PromoEvents, AnalyticsBatchesAreStoredOncePerEventId) {
    const std::string path = "/rest/Chattercrew/v1/analytics/events";
    SharedSecrets s;
    auto r = server->client().Post(path, analyticsBatch(s.analyticsKeyPhone, {1, 2, 3}).dump(),
                                   "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(parse(r)["accepted"], 3);
    // Ids 2 and 3 overlap the first batch, so only id 4 is new. An event id is stored once even
    // when it arrives under the other key.
    r = server->client().Post(path, analyticsBatch(s.analyticsKeyTablet, {2, 3, 4}).dump(),
                              "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(parse(r)["accepted"], 1) << "a re-sent event is acknowledged, not stored again";
    EXPECT_EQ(server->server().store().countRows("analytics_events"), 4);

    // An unknown key gives 401. Non-object and unparsable bodies, missing v and events, a numeric
    // arg, a missing id and 101 events each give 400.
    struct Case {
        std::string body;
        int status;
    } cases[] = {
        {analyticsBatch("YMUNKNOWNKEY00000000", {9}).dump(), 401},
        {"[1,2]", 400},
        {"{not json", 400},
        {json{{"key", s.analyticsKeyPhone}, {"appname", "a"}, {"did", "d"}}.dump(), 400},
        {[&] {
             json b = analyticsBatch(s.analyticsKeyPhone, {9});
             b["events"][0]["args"]["n"] = 5;
             return b.dump();
         }(),
         400},
        {[&] {
             json b = analyticsBatch(s.analyticsKeyPhone, {9});
             b["events"][0].erase("id");
             return b.dump();
         }(),
         400},
        {[&] {
             json b = analyticsBatch(s.analyticsKeyPhone, {});
             // 101 copied events push the batch past the size the server accepts. The empty key
             // only feeds the helper that builds the events.
             for (int i = 0; i < 101; ++i)
                 b["events"].push_back(analyticsBatch("", {i})["events"][0]);
             return b.dump();
         }(),
         400},
    };
    for (auto& c : cases) {
        r = server->client().Post(path, c.body, "application/json");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, c.status) << c.body.substr(0, 120);
        EXPECT_TRUE(parse(r)["error"].is_string());
    }
    // None of the refused batches added an event.
    EXPECT_EQ(server->server().store().countRows("analytics_events"), 4);
}

TEST(PromoStore, SchemaIsCreatedAtVersionOneAndANewerDatabaseIsRefused) {
    auto dir = freshDir("schema");
    auto path = (dir / "db.sqlite").string();
    { EXPECT_EQ(SqliteStore(path).schemaVersion(), Store::kSchemaVersion); }
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        // The user_version is set above the store's schema version, so the next open sees a newer
        // database.
        sqlite3_exec(db, "PRAGMA user_version=99", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    // Files of this process open on the database (sqlite opens it once per connection).
    const auto database = std::filesystem::canonical(path);
    // Counts this process's descriptors whose /proc/self/fd link resolves to the database. With an
    // error_code, links that fail to resolve give an empty path and never match.
    const auto openOnTheDatabase = [&] {
        int n = 0;
        for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
            std::error_code ec;
            if (std::filesystem::read_symlink(e.path(), ec) == database) ++n;
        }
        return n;
    };
    // The open is refused three times. A count of 0 afterwards shows that no refused open leaves
    // its connection behind.
    for (int i = 0; i < 3; ++i) EXPECT_THROW(SqliteStore{path}, std::runtime_error);
    // A refused database is closed whole, every time.
    EXPECT_EQ(openOnTheDatabase(), 0);
    std::filesystem::remove_all(dir);
}

// Each seed breaks exactly one rule, and the error message must contain the name of the offending
// field.
TEST(PromoStore, ABadSeedIsRefusedWithItsFaultNamed) {
    struct Case {
        const char* seed;
        const char* fault;
    } cases[] = {
        {"[]", "not a JSON object"},
        {R"({"groups": []})", "groups"},
        {R"({"groups": [{"id": "g", "title": "G", "apps": [{"friendId": "Bad1", "title": "x", "storeId": "1"}]}]})",
         "friendId"},
        {R"({"groups": [{"id": "g", "title": "G", "apps": [{"friendId": "ok", "title": "x", "storeId": "1x"}]}]})",
         "storeId"},
        {R"({"groups": [{"id": "g", "title": "G", "apps": []}], "videos": [{"videoId": "a b", "list": "top", "title": "t"}]})",
         "videoId"},
        {R"({"groups": [{"id": "g", "title": "G", "apps": []}], "news": {"timestamp": 0, "title": "t", "url": "u", "picture": "p"}})",
         "timestamp"},
        {R"({"groups": [{"id": "g", "title": "G", "apps": []}], "settings": {"fbl": 3}})", "fbl"},
    };
    for (auto& c : cases) {
        try {
            parseCatalogue(c.seed);
            // Reached only when parseCatalogue accepts a bad seed.
            ADD_FAILURE() << c.seed;
        } catch (const std::runtime_error& e) {
            // The check is a substring match, so the message may add context around the field
            // name.
            EXPECT_NE(std::string(e.what()).find(c.fault), std::string::npos) << e.what();
        }
    }
}

}  // namespace
