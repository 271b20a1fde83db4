// The grid answer, the ping, pictures, pages and the JSON errors of the promotion server.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <regex>

#include "ServerHarness.h"

using namespace promo;
using namespace promo::test;
using nlohmann::json;

namespace {

// Each test gets its own directory, named after the test, and a server built on options for it.
// TearDown destroys the server before removing the directory, so the directory goes only after the
// server object using it is gone.
class PromoGrid : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = freshDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        server = std::make_unique<RunningServer>(optionsFor(dir));
    }
    void TearDown() override {
        server.reset();
        std::filesystem::remove_all(dir);
    }
    // Expects a 200 with a JSON media type and returns the parsed body. With no answer it returns
    // a null json. A body that is not JSON parses to a discarded value because exceptions are off,
    // so callers' is_object checks fail instead of the test throwing.
    json grid(const std::string& path, const std::string& body = "") {
        // Sent as the app sends it; the client library unpacks the gzip answer.
        auto r = server->client().Post(path, {{"Accept-Encoding", "gzip, deflate"}}, body,
                                       "application/json");
        EXPECT_TRUE(r);
        if (!r) return nullptr;
        EXPECT_EQ(r->status, 200) << r->body;
        // rfind at position 0 is a starts-with test, so a parameter such as a charset after the
        // media type still passes.
        EXPECT_EQ(r->get_header_value("Content-Type").rfind("application/json", 0), 0u);
        return json::parse(r->body, nullptr, false);
    }
    // The picture at the URL the grid gave, as the client asks for it.
    httplib::Result fetch(const std::string& url) {
        std::string prefix = "http://127.0.0.1:" + std::to_string(server->port());
        EXPECT_EQ(url.rfind(prefix, 0), 0u) << url;
        return server->client().Get(url.substr(prefix.size()));
    }
    std::filesystem::path dir;
    std::unique_ptr<RunningServer> server;
};

// Walks every group's items in order and returns the first whose friendId matches, or a null json.
// Indexing that null value by name yields null again, so a missing item shows up as a failed
// comparison.
json findItem(const json& g, const std::string& friendId) {
    for (auto& group : g["appGroups"])
        for (auto& item : group["appGroupItems"])
            if (item["friendId"] == friendId) return item;
    return nullptr;
}

// Only the part after the last slash is searched, so host and port cannot be changed by accident:
// with port 40057, ".../pictures/x-icon-57.png" with "57" to "114" gives ".../x-icon-114.png". A
// URL without a slash, or without `from` in its last part, comes back unchanged.
std::string replaceLast(std::string url, const std::string& from, const std::string& to) {
    auto slash = url.rfind('/');
    auto p = url.find(from, slash);
    if (p != std::string::npos) url.replace(p, from.size(), to);
    return url;
}

// One device id serves all three device names, so two of the three requests are repeat visits. The
// catalogue and settings are expected to be the same each time.
TEST_F(PromoGrid, AnswersTheCatalogueWithItsSettingsForPhoneAndTablet) {
    for (const char* device : {"iPhone", "iPad", "iPhone-devel"}) {
        std::string path = gridPath("device-1");
        // Replaces the first "iPhone", six characters, with the device name; for "iPhone-devel"
        // this inserts the suffix.
        path.replace(path.find("iPhone"), 6, device);
        json g = grid(path, "ia=");
        ASSERT_TRUE(g.is_object()) << device;
        ASSERT_EQ(g["appGroups"].size(), 2u);
        EXPECT_EQ(g["appGroups"][0]["id"], "winter");
        EXPECT_EQ(g["appGroups"][0]["appGroupItems"].size(), 11u);
        json own = findItem(g, "vqyulemimic");
        // The store link is built on the server's own loopback base with the port it was given.
        EXPECT_EQ(own["storeUrl"], "http://127.0.0.1:" + std::to_string(server->port()) +
                                       "/store/vqyulemimic/?id=1001");
        EXPECT_EQ(own["appClassId"], "yulemimic");
        // Flags such as hidden and ia travel as the strings "1" and "0", not as JSON booleans or
        // numbers.
        EXPECT_EQ(findItem(g, "vqlanterns")["hidden"], "1");
        EXPECT_EQ(g["ip"], "127.0.0.1");
        EXPECT_EQ(g["subscriptionEmail"], "newsletter@yulemimic.example");
        EXPECT_EQ(g["aboutFBUrl"],
                  "http://127.0.0.1:" + std::to_string(server->port()) + "/pages/facebook?page=%@");
        EXPECT_TRUE(g["adProviderPriority"].is_array());
        EXPECT_FALSE(g.contains("pnp")) << "push registration has no counterpart here";
        // A device with no recorded newsletter token gets no subscribed key at all, rather than
        // "false".
        EXPECT_FALSE(g.contains("subscribed"));
    }
}

// A request's Host header is the client's word: answers always carry the server's own base, and
// any number of different Host headers leaves the grid answering.
TEST_F(PromoGrid, PictureUrlsUseTheServersOwnBaseWhateverTheHostHeaderSays) {
    const std::string own = "http://127.0.0.1:" + std::to_string(server->port());
    for (int i = 0; i < 70; ++i) {
        auto r = server->client().Post(
            gridPath("dev-hosts"),
            {{"Host", "h" + std::to_string(i) + ".example.org"}, {"Accept-Encoding", "gzip"}}, "",
            "application/json");
        ASSERT_TRUE(r) << "request " << i << " got no answer";
        ASSERT_EQ(r->status, 200) << r->body;
        std::string icon = findItem(json::parse(r->body), "vqyulemimic")["iconUrl"];
        EXPECT_EQ(icon.rfind(own + "/", 0), 0u) << icon;
    }
    // Answered within the client's bounded wait (it gives up after 20 s).
    httplib::Client c = server->client();
    c.set_read_timeout(20);
    auto r = c.Post(gridPath("dev-after"), "", "application/json");
    ASSERT_TRUE(r) << "the grid stopped answering: " << httplib::to_string(r.error());
    EXPECT_EQ(r->status, 200);
}

// Off loopback the base cannot be guessed: the server needs it from its operator.
TEST(PromoPublicUrl, ListeningBeyondLoopbackNeedsAPublicUrl) {
    // Each non-loopback host must make construction throw, and the message must name the flag. The
    // checks after the loop pin down what counts as loopback, then show a public URL taking the
    // place of the base.
    auto dir = freshDir("public-url");
    for (const char* host : {"0.0.0.0", "::", "192.0.2.7"}) {
        ServerOptions o = optionsFor(dir);
        o.host = host;
        try {
            // Constructing the server is enough to be refused; reaching the next line means the
            // host was accepted.
            PromoServer s(o);
            ADD_FAILURE() << host << " was accepted without --public-url";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("--public-url"), std::string::npos) << e.what();
        }
    }
    // Any 127.x.y.z address, "::1" and "localhost" count as loopback. Wildcards, a private
    // address, that address mapped into IPv6 and other names do not.
    for (const char* host : {"127.0.0.1", "127.3.4.5", "::1", "localhost"})
        EXPECT_TRUE(isLoopbackHost(host)) << host;
    for (const char* host : {"0.0.0.0", "::", "10.0.0.1", "::ffff:10.0.0.1", "example.org"})
        EXPECT_FALSE(isLoopbackHost(host)) << host;
    ServerOptions o = optionsFor(dir);
    // With a public URL given, answers use it exactly as written, with no port added, followed by
    // the picture path.
    o.publicUrl = "https://promo.example.org";
    RunningServer s(o);
    auto r = s.client().Post(gridPath("dev-public"), "", "application/json");
    ASSERT_TRUE(r);
    std::string icon = findItem(parse(r), "vqyulemimic")["iconUrl"];
    EXPECT_EQ(icon.rfind("https://promo.example.org/rest/Chattercrew/v1/pictures/", 0), 0u) << icon;
    std::filesystem::remove_all(dir);
}

TEST_F(PromoGrid, TheAnswerIsGzippedOnlyForClientsThatAcceptIt) {
    httplib::Client c = server->client();
    // Decompression is off so the raw bytes on the wire can be checked.
    c.set_decompress(false);
    auto packed =
        c.Post(gridPath("dev-z"), {{"Accept-Encoding", "gzip, deflate"}}, "", "application/json");
    ASSERT_TRUE(packed);
    EXPECT_EQ(packed->get_header_value("Content-Encoding"), "gzip");
    ASSERT_GT(packed->body.size(), 2u);
    // 0x1f 0x8b are the two magic bytes every gzip stream starts with.
    EXPECT_EQ(static_cast<unsigned char>(packed->body[0]), 0x1f);
    EXPECT_EQ(static_cast<unsigned char>(packed->body[1]), 0x8b);
    // No Accept-Encoding this time. get_header_value returns an empty string for an absent header,
    // so an empty Content-Encoding means none was sent.
    auto plain = c.Post(gridPath("dev-z"), "", "application/json");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->get_header_value("Content-Encoding"), "");
    EXPECT_TRUE(json::parse(plain->body, nullptr, false).is_object());
    // The gzip answer must be under half the plain one: under 20,000 bytes for a 40,000-byte plain
    // answer.
    EXPECT_LT(packed->body.size(), plain->body.size() / 2);
}

// firstInstall is a string tracked per device id. The second request from dev-a sees "false",
// while the first from dev-b still sees "true".
TEST_F(PromoGrid, FirstInstallIsTrueOnlyOnADevicesFirstRequest) {
    EXPECT_EQ(grid(gridPath("dev-a"))["firstInstall"], "true");
    EXPECT_EQ(grid(gridPath("dev-a"))["firstInstall"], "false");
    EXPECT_EQ(grid(gridPath("dev-b"))["firstInstall"], "true");
}

TEST_F(PromoGrid, InstalledAppsFromTheBodyAreMarkedAndRemembered) {
    // The ia= body is a comma-separated list of friend ids. Each listed item is marked "1" and
    // every other item "0".
    json g = grid(gridPath("dev-ia"), "ia=vqsnowglobe,vqpenguin");
    EXPECT_EQ(findItem(g, "vqsnowglobe")["ia"], "1");
    EXPECT_EQ(findItem(g, "vqpenguin")["ia"], "1");
    EXPECT_EQ(findItem(g, "vqcarols")["ia"], "0");
    // A second visit reporting one app keeps the first visit's apps marked too: the device's set
    // only grows.
    g = grid(gridPath("dev-ia"), "ia=vqcarols");
    EXPECT_EQ(findItem(g, "vqsnowglobe")["ia"], "1") << "what a device reported once stays known";
    EXPECT_EQ(findItem(g, "vqcarols")["ia"], "1");
    EXPECT_EQ(findItem(grid(gridPath("dev-other")), "vqcarols")["ia"], "0");
}

// Devices on one address that differ only in their apps, or ask before and after a vote, are
// given answers of their own although compressed answers are shared.
TEST_F(PromoGrid, SharedCompressedAnswersKeepEachDevicesAppsAndTheLatestTotals) {
    // dev-c1 and dev-c3 report the same app and dev-c2 reports none. An answer shared between them
    // would show dev-c2 a "1".
    EXPECT_EQ(findItem(grid(gridPath("dev-c1"), "ia=vqcarols"), "vqcarols")["ia"], "1");
    EXPECT_EQ(findItem(grid(gridPath("dev-c2")), "vqcarols")["ia"], "0");
    EXPECT_EQ(findItem(grid(gridPath("dev-c3"), "ia=vqcarols"), "vqcarols")["ia"], "1");

    // Totals are read through one observer device before the vote and a different one after. Only
    // the server's current totals can then explain the count rising by one.
    const int up0 = findVideo(grid(gridPath("observer-1")), "hohoho")["thumbsUpCount"];
    auto vote = signedReport("dev-voter", {voteRow("hohoho", 1, 0, 0)});
    auto r = server->client().Post(vote.path, vote.body, "application/json");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(findVideo(grid(gridPath("observer-2")), "hohoho")["thumbsUpCount"], up0 + 1);
}

TEST_F(PromoGrid, NewsOnlyWhenAskedForAndNewerThanTheDevicesCopy) {
    // gridPath's second argument is extra query. newsTs=0 means the device holds no news yet, so
    // any news is newer.
    json g = grid(gridPath("dev-n", "vsg=true&newsTs=0"));
    ASSERT_TRUE(g.contains("news"));
    json news = g["news"];
    EXPECT_EQ(news["timestamp"], "1765584000");
    EXPECT_EQ(news["appId"], "vqsnowglobe");
    EXPECT_EQ(news["okButtonText"], "Get it");
    std::string image = news["imageUrl"];
    // The image name carries the size 194, and the same name with 388 must be served as well.
    EXPECT_NE(image.find("-news-194.png"), std::string::npos);
    for (std::string url : {image, replaceLast(image, "194", "388")}) {
        auto r = fetch(url);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200) << url;
        EXPECT_EQ(r->get_header_value("Content-Type"), "image/png");
    }
    // A device whose copy carries the news's own timestamp gets no news: only a strictly newer one
    // is sent.
    EXPECT_FALSE(grid(gridPath("dev-n", "vsg=true&newsTs=1765584000")).contains("news"));
    EXPECT_FALSE(grid(gridPath("dev-n")).contains("news"));
}

TEST_F(PromoGrid, VideoListsOnlyWhenTheGalleryIsOn) {
    // A request with no extra query gets video lists, and an explicit vsg=false removes them.
    json g = grid(gridPath("dev-v"));
    ASSERT_TRUE(g.contains("videoLists"));
    EXPECT_EQ(g["videoLists"]["topList"].size(), 5u);
    EXPECT_EQ(g["videoLists"]["newList"].size(), 5u);
    json v = findVideo(g, "milkandcookies");
    EXPECT_EQ(v["thumbsUpCount"], 150);
    EXPECT_EQ(v["promoText"], "Play Cookie Jar?");
    for (const char* key : {"videoId", "title", "thumbnailUrl", "videoUrl"})
        EXPECT_TRUE(v[key].is_string()) << key;
    // fetch also checks that the thumbnail and the video page sit on the server's own base.
    auto thumb = fetch(v["thumbnailUrl"]);
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->status, 200);
    auto page = fetch(v["videoUrl"]);
    ASSERT_TRUE(page);
    EXPECT_NE(page->body.find("Milk and cookies"), std::string::npos);
    EXPECT_FALSE(grid(gridPath("dev-v", "vsg=false")).contains("videoLists"));
}

TEST_F(PromoGrid, IconAndButtonPicturesExistInBothDisplaySizes) {
    json g = grid(gridPath("dev-p"));
    json own = findItem(g, "vqyulemimic");
    struct Case {
        std::string url;
        int size;
    } cases[] = {{own["iconUrl"], 57},
                 {replaceLast(own["iconUrl"], "57", "114"), 114},
                 {own["gridButtonUrl"], 60},
                 {replaceLast(own["gridButtonUrl"], "60", "120"), 120}};
    for (auto& c : cases) {
        auto r = fetch(c.url);
        ASSERT_TRUE(r) << c.url;
        ASSERT_EQ(r->status, 200) << c.url;
        // A PNG's width and height sit at byte offsets 16 and 20, in the IHDR chunk, so more than
        // 24 bytes are needed to read them.
        ASSERT_GT(r->body.size(), 24u);
        // Reads four bytes at `at` as a big-endian 32-bit number: bytes 00 00 00 39 give 57.
        auto be32 = [&](std::size_t at) {
            auto b = [&](std::size_t i) { return static_cast<unsigned char>(r->body[at + i]); };
            return (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
        };
        EXPECT_EQ(r->body.substr(1, 3), "PNG");
        EXPECT_EQ(be32(16), c.size) << c.url;
        // Width and height both equal the size named in the URL, so each picture is square.
        EXPECT_EQ(be32(20), c.size) << c.url;
    }
}

TEST_F(PromoGrid, PingAndTestPingAnswerOk) {
    for (const char* path : {"/rest/Chattercrew/v1/ping", "/rest/Chattercrew/v1/testPing"}) {
        auto r =
            server->client().Get(std::string(path) + "?appname=vqyulemimic&v=1.0&dm=0&did=dev-1");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200) << path;
        EXPECT_EQ(parse(r)["status"], "ok");
    }
}

TEST_F(PromoGrid, PagesBehindTheLinksAreServedAndEscaped) {
    // Content types are matched by search, so a charset parameter is allowed.
    for (const char* path : {"/pages/facebook?page=velquin", "/pages/twitter",
                             "/store/vqsnowglobe/?id=1003", "/store/gift/?id=1003"}) {
        auto r = server->client().Get(path);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200) << path;
        EXPECT_NE(r->get_header_value("Content-Type").find("text/html"), std::string::npos);
    }
    // A percent-encoded script tag as the id gets a 404 whose body never holds the decoded tag
    // verbatim.
    auto r = server->client().Get("/store/gift/?id=%3Cscript%3E");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 404);
    EXPECT_EQ(r->body.find("<script>"), std::string::npos);
}

// Each row holds a request and the status it must get. Every answer must also be a JSON object
// carrying an error string and that same status as a number.
TEST_F(PromoGrid, BadInputIsAnsweredWithAJsonErrorAndTheRightStatus) {
    struct Case {
        std::string method, path, body;
        int status;
    } cases[] = {
        {"POST", "/rest/Chattercrew/v2/iPhone/?appname=vqyulemimic", "", 400},  // no did
        {"POST", "/rest/Chattercrew/v2/iPhone/?did=d&appname=a%20b", "", 400},  // bad appname
        {"POST", gridPath("d", "ut=-5"), "", 400},                              // negative usage
        {"POST", gridPath("d", "ut=lots"), "", 400},
        {"POST", gridPath("d", "vsg=maybe"), "", 400},
        {"POST", gridPath("d", "newsTs=yesterday"), "", 400},
        {"POST", gridPath("d"), "installed=everything", 400},  // not ia=
        {"POST", gridPath("d"), "ia=ok,not%20ok", 400},
        {"POST", gridPath("d", "did=twice"), "", 400},  // did twice
        {"POST", gridPath("d"), "ia=" + std::string(70 * 1024, 'a'), 413},
        {"POST", "/rest/Chattercrew/v2/Android/?did=d&appname=a", "", 404},
        {"GET", "/rest/Chattercrew/v1/ping?dm=7", "", 400},
        {"GET", "/rest/Chattercrew/v1/pictures/nothing-icon-57.png", "", 404},
        {"GET", "/rest/Chattercrew/v1/pictures/..%2Fpromo.sqlite", "", 404},
        {"GET", "/pages/nothing", "", 404},
        {"GET", "/player/nothing", "", 404},
        {"POST", "/rest/Chattercrew/v1/analytics/events", std::string(2 << 20, ' '), 413},
    };
    // GET rows go without a body. POST rows send their body typed as JSON whatever it holds,
    // including the 2 MiB (2 << 20) of spaces in the last row.
    for (auto& c : cases) {
        auto r = c.method == "GET" ? server->client().Get(c.path)
                                   : server->client().Post(c.path, c.body, "application/json");
        ASSERT_TRUE(r) << c.path;
        EXPECT_EQ(r->status, c.status) << c.method << " " << c.path.substr(0, 80);
        json e = parse(r);
        ASSERT_TRUE(e.is_object()) << c.path << " answered " << r->body.substr(0, 80);
        EXPECT_TRUE(e["error"].is_string());
        EXPECT_EQ(e["status"], c.status);
    }
    // Bad requests leave no device behind.
    EXPECT_EQ(server->server().store().countRows("devices"), 0);
}

// A body sent without its length would be read until the client gives up or the read times
// out, a worker held all the while: it is refused at once, the connection still open.
TEST_F(PromoGrid, ABodyWithoutALengthIsRefusedWithoutWaitingForIt) {
    for (const char* path : {"/rest/Chattercrew/v1/analytics/events",
                             "/rest/Chattercrew/v2/iPhone/?did=d&appname=vqyulemimic"}) {
        SCOPED_TRACE(path);
        // A raw socket lets the request go out with no Content-Length and no Transfer-Encoding.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<std::uint16_t>(server->port()));
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        // Only the head and one body byte, "{", are sent; with no length the server cannot know
        // where the body ends.
        const std::string request = std::string("POST ") + path +
                                    " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                    "Content-Type: multipart/form-data; boundary=xyz\r\n\r\n{";
        // MSG_NOSIGNAL makes a send on a closed connection return an error instead of raising
        // SIGPIPE in the test process.
        ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(request.size()));
        // Read the status line while our side stays open.
        std::string answer;
        char buf[4096];
        // Reads until the blank line ending the answer's head, or until recv reports a close (0)
        // or an error (-1).
        while (answer.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            answer.append(buf, static_cast<std::size_t>(n));
        }
        ::close(fd);
        EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 411") << answer;
    }
}

TEST_F(PromoGrid, OneLogLinePerRequestWithoutQueriesOrSecrets) {
    // The device id travels only in the query, so finding it in the log would mean the query was
    // written.
    server->client().Get("/rest/Chattercrew/v1/ping?did=secret-device-id");
    server->client().Get("/pages/nothing");
    // Destroying the server first means the log is read only after the server has stopped writing
    // to it.
    server.reset();
    std::ifstream in(dir / "requests.log");
    std::string line, all;
    int requests = 0;
    while (std::getline(in, line)) {
        all += line + "\n";
        // Each request's line holds its method between spaces, so lines with " GET " count
        // requests.
        if (line.find(" GET ") != std::string::npos) ++requests;
    }
    EXPECT_EQ(requests, 2) << all;
    EXPECT_NE(all.find("GET /rest/Chattercrew/v1/ping 200"), std::string::npos) << all;
    EXPECT_NE(all.find("GET /pages/nothing 404"), std::string::npos) << all;
    // Time, peer, method, path, status, size and handling time, in that form.
    EXPECT_TRUE(std::regex_search(
        all, std::regex(R"(\n?\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d+Z? 127\.0\.0\.1 GET )"
                        R"(/rest/Chattercrew/v1/ping 200 \d+B \d+\.\d\dms\n)")))
        << all;
    EXPECT_EQ(all.find("secret-device-id"), std::string::npos);
    SharedSecrets s;
    for (auto& secret : {s.registrationSigningConstant, s.reportSigningConstant, s.newsletterSalt})
        EXPECT_EQ(all.find(secret), std::string::npos);
    // A fresh server on the same directory leaves the fixture with a running server again before
    // TearDown.
    server = std::make_unique<RunningServer>(optionsFor(dir));
}

TEST_F(PromoGrid, ARecordedNewsletterTokenMakesTheDeviceSubscribed) {
    EXPECT_FALSE(grid(gridPath("dev-mail")).contains("subscribed"));
    // The token is "tkn" followed by the hex SHA-1 of the newsletter salt joined with the device
    // id, which ties it to that one device.
    std::string token = "tkn" + sha1Hex(SharedSecrets{}.newsletterSalt + "dev-mail");
    server->server().store().addSubscriber(token, 1);
    EXPECT_EQ(grid(gridPath("dev-mail"))["subscribed"], "true");
    // Indexing a missing key yields null, so "not a string" covers an absent subscribed key.
    EXPECT_FALSE(grid(gridPath("dev-other"))["subscribed"].is_string());
}

}  // namespace
