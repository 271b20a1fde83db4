// The request layer against local servers: merging, the connection cap and its queue, faulty
// answers, the alternate-host fallback and its ping, and the URL and file helpers.
#include <gmock/gmock.h>

#include "Classes/Dependencies/VQURLUtils.h"
#include "Classes/Dependencies/VQUtils.h"
#include "PromoTestSupport.h"
#include "platform/Json.h"
#include "platform/PropertyList.h"

using namespace promo_test;

namespace {

// One finished request as the callback saw it. A connection-level failure shows up below as status
// -1, while an HTTP error status such as 404 keeps its status and body and leaves error empty.
struct Outcome {
    int status = 0;
    bool success = false;
    std::string data;
    std::optional<std::string> error;
    bool timedOut = false;
    std::string tag;
    int indicatorCount = 0;  // the activity counter while the callback ran
};

// Sends a request and appends its outcome to `out` when it completes.
bool send(std::unique_ptr<VQAsyncHttpRequest> r, std::vector<Outcome>& out,
          std::optional<std::string> body = std::nullopt, const std::string& tag = {}) {
    // `out` is captured by reference, so the vector must outlive every request sent with it. `tag`
    // is copied, so merged requests that are answered one after another can still be told apart.
    r->setCallback([&out, tag](VQAsyncHttpRequest& done) {
        // A missing body (empty optional) is recorded as "", so here it cannot be told apart from
        // an empty body.
        out.push_back({done.httpStatus(), done.isHTTPSuccess(), done.getDataAsString().value_or(""),
                       done.httpError(), done.timedOut(), tag,
                       VQNetworkActivityIndicator::count()});
    });
    // The tests below show what the result means: false for an unparseable URL, a send from
    // another thread or a dropped duplicate, and true when the request was started, merged into an
    // equal one or queued.
    return VQAsyncHttpRequest::sendRequestWithBody(std::move(r), std::move(body));
}

// Each handler records the request before answering, so server.count() and requests() reflect
// arrivals even while a /gate handler is still blocked.
class RequestLayer : public PromoFixture {
  protected:
    void SetUp() override {
        PromoFixture::SetUp();
        auto& s = server.server;
        s.Get("/ok", [this](const httplib::Request& req, httplib::Response& res) {
            server.record(req);
            res.set_content("hello", "text/plain");
        });
        s.Post("/echo", [this](const httplib::Request& req, httplib::Response& res) {
            server.record(req);
            res.set_content("got:" + req.body, "text/plain");
        });
        // The handler blocks in waitAtGate until the test calls openGate. This keeps connections
        // busy long enough to observe merging, the cap and the queue.
        s.Get("/gate/.*", [this](const httplib::Request& req, httplib::Response& res) {
            server.record(req);
            server.waitAtGate();
            res.set_content(req.path, "text/plain");
        });
        s.Get("/missing", [this](const httplib::Request& req, httplib::Response& res) {
            server.record(req);
            res.status = 404;
            res.set_content("{\"error\":\"no such thing\"}", "application/json");
        });
        s.Get("/truncated", [this](const httplib::Request& req, httplib::Response& res) {
            server.record(req);
            // Announces 100000 bytes but writes only 7, then returns false on the next call. The
            // client therefore sees status 200 with a cut-off body.
            res.set_content_provider(100000, "text/plain",
                                     [](size_t offset, size_t, httplib::DataSink& sink) {
                                         if (offset > 0) return false;  // breaks off
                                         sink.write("partial", 7);
                                         return true;
                                     });
        });
        s.Get("/huge", [this](const httplib::Request& req, httplib::Response& res) {
            server.record(req);
            // 3 MiB of data, three times the 1 MiB limit that FaultyAnswers sets.
            res.set_content(std::string(3 * 1024 * 1024, 'x'), "text/plain");
        });
    }
    LocalServer server;
    // Outcomes in callback order, which later tests rely on to check the order of merged
    // callbacks.
    std::vector<Outcome> done;
};

}  // namespace

// Only letters, digits and -._~ pass through unchanged. A multibyte sequence is encoded byte by
// byte, so the two bytes C3 A9 become %C3%A9. '+' is encoded as %2B instead of staying literal.
TEST(URLUtils, PercentEncodingKeepsOnlyUnreservedCharacters) {
    const std::pair<const char*, const char*> cases[] = {
        {" ", "%20"},           {"&", "%26"},     {"=", "%3D"},     {"/", "%2F"},
        {"\xC3\xA9", "%C3%A9"}, {"-._~", "-._~"}, {"aZ09", "aZ09"}, {"a+b", "a%2Bb"}};
    for (const auto& [in, out] : cases) EXPECT_EQ(VQURLUtils::URL_UTF8EncodedString(in), out) << in;
}

TEST(URLUtils, QueriesDigestsAndPathComponents) {
    // A query is joined with '?' when the URL has none, and with '&' when it already has one.
    EXPECT_EQ(VQURLUtils::urlStringWithParameters("http://h/p", "a=1"), "http://h/p?a=1");
    EXPECT_EQ(VQURLUtils::urlStringWithParameters("http://h/p?x=2", "a=1"), "http://h/p?x=2&a=1");
    // Keys and values are both percent-encoded, and a number is written in decimal. An empty dict
    // gives an empty string, with no '?' or '&'.
    EXPECT_EQ(VQURLUtils::createQueryStringFromDict({{"k y", "v&w"}, {"n", 3}}), "k%20y=v%26w&n=3");
    EXPECT_EQ(VQURLUtils::createQueryStringFromDict({}), "");
    // The standard SHA-1 test vector for "abc", expected as lowercase hex.
    EXPECT_EQ(VQURLUtils::sha1StringWithString("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(VQURLUtils::replaceLastPathComponentInUrl("http://h/a/b.png", "c.png"),
              "http://h/a/c.png");
    // Without a '/' there is no last component to replace, so the input comes back unchanged.
    EXPECT_EQ(VQURLUtils::replaceLastPathComponentInUrl("nohost", "c"), "nohost");
    // Uppercase hex, with two digits per byte, so 0x00 keeps its leading zero.
    EXPECT_EQ(stringWithHexBytes({0x00, 0xAB, 0x7F}), "00AB7F");
    plat::Dict d{{"s", "one"}, {"l", plat::Array{1, 2}}, {"n", 5}};
    // A lone string is wrapped into a one-element array and an array is returned as it is. A
    // missing key gives nullopt, and getStringFromJSONDict gives nullopt for a number rather than
    // converting it.
    EXPECT_EQ(VQJSONArrayExt::getArrayFromJSONDict(d, "s"), plat::Array{"one"});
    EXPECT_EQ(VQJSONArrayExt::getArrayFromJSONDict(d, "l"), (plat::Array{1, 2}));
    EXPECT_EQ(VQJSONArrayExt::getArrayFromJSONDict(d, "x"), std::nullopt);
    EXPECT_EQ(VQJSONArrayExt::getStringFromJSONDict(d, "n"), std::nullopt);
}

// Two URLs with the same last component must still get different names, so the part before
// "-icon57.png" depends on more than that component. Each hostile URL must give a non-empty name
// without '/', '\\' or "..", so the result stays a single file name.
TEST(URLUtils, CacheNamesAreSafeAndDistinct) {
    const std::string a = VQUtils::cacheFileNameForURL("http://h/one/icon57.png");
    const std::string b = VQUtils::cacheFileNameForURL("http://h/two/icon57.png");
    EXPECT_NE(a, b);
    EXPECT_THAT(a, ::testing::EndsWith("-icon57.png"));
    for (const char* url : {"http://h/a/..", "http://h/a/", "http://h/a/%00", "http://h/a\\..\\b",
                            "http://h/x/name\x01", "http://h/..%2F..%2Fetc"}) {
        const std::string name = VQUtils::cacheFileNameForURL(url);
        EXPECT_EQ(name.find('/'), std::string::npos) << url;
        EXPECT_EQ(name.find('\\'), std::string::npos) << url;
        EXPECT_EQ(name.find(".."), std::string::npos) << url;
        EXPECT_FALSE(name.empty()) << url;
    }
    const std::string longName = "http://h/" + std::string(300, 'a') + ".png";
    // 300 'a's are too long to keep, so only the 40-character hex digest plus ".png" remains: 40 +
    // 4 = 44, with no "-name" part.
    EXPECT_EQ(VQUtils::cacheFileNameForURL(longName).size(), 44u);  // digest + ".png"
}

// Nesting 100 levels deep is rejected, as is an unterminated object. parseJsonObject refuses a
// top-level array. droppingNulls removes nulls from dicts and from nested arrays alike.
TEST(JsonReader, BoundedAndTyped) {
    EXPECT_EQ(plat::parseJson("{\"a\":[1,2.5,\"x\",null,true]}"),
              plat::Value(plat::Dict{{"a", plat::Array{1, 2.5, "x", plat::Value(), true}}}));
    EXPECT_FALSE(plat::parseJson(std::string(100, '[') + std::string(100, ']')).has_value());
    EXPECT_FALSE(plat::parseJson("{\"a\":1").has_value());
    EXPECT_FALSE(plat::parseJsonObject("[1]").has_value());
    EXPECT_EQ(
        plat::droppingNulls(plat::Dict{{"a", plat::Value()}, {"b", plat::Array{plat::Value(), 1}}}),
        plat::Value(plat::Dict{{"b", plat::Array{1}}}));
}

// The activity indicator is visible as soon as send returns and hidden after the callback runs.
// registeredCount drops back to 0, so a finished request leaves nothing behind. The gzip flag
// shows up both in Accept-Encoding and in the User-Agent suffix.
TEST_F(RequestLayer, PostCarriesBodyAndHeaders) {
    auto r = VQAsyncHttpRequest::initWithURL(server.base() + "/echo", "POST");
    r->setAcceptEncodingGZip(true);
    r->setBase64Auth("dXNlcjpwdw==");
    ASSERT_TRUE(send(std::move(r), done, "ia=a,b"));
    EXPECT_TRUE(VQNetworkActivityIndicator::isVisible());
    ASSERT_TRUE(spinUntil([&] { return done.size() == 1; }));
    EXPECT_EQ(done[0].status, 200);
    EXPECT_TRUE(done[0].success);
    EXPECT_EQ(done[0].data, "got:ia=a,b");
    const Seen s = server.requests().at(0);
    EXPECT_EQ(s.header("Content-Type"), "application/json");
    EXPECT_EQ(s.header("Accept"), "application/json");
    EXPECT_EQ(s.header("Authorization"), "Basic dXNlcjpwdw==");
    EXPECT_EQ(s.header("User-Agent"), "vqyulemimic 1.0 gzip");
    EXPECT_THAT(s.header("Accept-Encoding"), ::testing::HasSubstr("gzip"));
    EXPECT_FALSE(VQNetworkActivityIndicator::isVisible());
    EXPECT_EQ(VQAsyncHttpRequest::registeredCount(), 0u);
}

// The second equal GET is attached to the first: one registration and one server hit, but one
// indicator count per request. Callbacks run in send order, and the counter drops by one per
// callback, so the first sees 1 and the second 0.
TEST_F(RequestLayer, EqualRequestsShareOneConnection) {
    ASSERT_TRUE(
        send(VQAsyncHttpRequest::initWithStringURL(server.base() + "/gate/a"), done, {}, "first"));
    ASSERT_TRUE(
        send(VQAsyncHttpRequest::initWithStringURL(server.base() + "/gate/a"), done, {}, "second"));
    EXPECT_EQ(VQAsyncHttpRequest::registeredCount(), 1u);
    EXPECT_EQ(VQNetworkActivityIndicator::count(), 2);
    ASSERT_TRUE(spinUntil([&] { return server.count() == 1; }));
    server.openGate();
    ASSERT_TRUE(spinUntil([&] { return done.size() == 2; }));
    EXPECT_EQ(server.count(), 1u);
    EXPECT_EQ(done[0].tag, "first");
    EXPECT_EQ(done[1].tag, "second");
    EXPECT_EQ(done[0].data, done[1].data);
    EXPECT_EQ(done[0].status, done[1].status);
    EXPECT_EQ(done[0].indicatorCount, 1);  // still visible until the merged one has completed
    EXPECT_EQ(done[1].indicatorCount, 0);
    EXPECT_EQ(VQNetworkActivityIndicator::count(), 0);
}

// Each case changes one part of b (body, method, timeout or JSON flag), and each change alone must
// give a different identity. The final pair, with nothing changed, must compare equal.
TEST_F(RequestLayer, RequestsDifferingInAnyPartAreNotEqual) {
    using Tweak = std::function<void(VQAsyncHttpRequest&)>;
    struct Case {
        const char* what;
        Tweak tweak;
        std::optional<std::string> body;
    };
    const Case cases[] = {
        {"body", [](VQAsyncHttpRequest&) {}, std::string("other body")},
        {"method", [](VQAsyncHttpRequest& r) { r.setHttpMethod("PUT"); }, std::string("b")},
        {"timeout", [](VQAsyncHttpRequest& r) { r.setTimeoutInterval(30); }, std::string("b")},
        {"json flag", [](VQAsyncHttpRequest& r) { r.setIsContentTypeJSON(false); },
         std::string("b")},
    };
    for (const Case& c : cases) {
        auto a = VQAsyncHttpRequest::initWithURL(server.base() + "/echo", "POST");
        auto b = VQAsyncHttpRequest::initWithURL(server.base() + "/echo", "POST");
        c.tweak(*b);
        EXPECT_NE(a->identity(std::string("b")), b->identity(c.body)) << c.what;
    }
    auto a = VQAsyncHttpRequest::initWithURL(server.base() + "/echo", "POST");
    auto b = VQAsyncHttpRequest::initWithURL(server.base() + "/echo", "POST");
    EXPECT_EQ(a->identity(std::string("b")), b->identity(std::string("b")));
}

// With the flag set, a duplicate of a request in flight is refused (send answers false) and its
// callback never runs. The extra runOnce gives a stray late callback a chance to appear before the
// count is checked.
TEST_F(RequestLayer, EqualRequestIsDroppedWhenAskedTo) {
    ASSERT_TRUE(send(VQAsyncHttpRequest::initWithStringURL(server.base() + "/gate/a"), done));
    auto dup = VQAsyncHttpRequest::initWithStringURL(server.base() + "/gate/a");
    dup->setCallbackDisbledIfEqualRequestInProgress(true);
    EXPECT_FALSE(send(std::move(dup), done));
    server.openGate();
    ASSERT_TRUE(
        spinUntil([&] { return done.size() == 1 && VQAsyncHttpRequest::registeredCount() == 0; }));
    plat::RunLoop::main().runOnce(0);
    EXPECT_EQ(done.size(), 1u);
}

// Ten gated requests are all registered, but only 9 are active and one waits in the queue. /gate/9
// reaches the server only after the gate opens and a connection frees up.
TEST_F(RequestLayer, TenthRequestWaitsForAFreeConnection) {
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(send(
            VQAsyncHttpRequest::initWithStringURL(server.base() + "/gate/" + std::to_string(i)),
            done));
    EXPECT_EQ(VQAsyncHttpRequest::registeredCount(), 10u);
    EXPECT_EQ(VQAsyncHttpRequest::activeCount(), 9);
    EXPECT_EQ(VQAsyncHttpRequest::queuedCount(), 1u);
    ASSERT_TRUE(spinUntil([&] { return server.count() == 9; }));
    for (const auto& s : server.requests()) EXPECT_NE(s.path, "/gate/9");
    server.openGate();
    ASSERT_TRUE(spinUntil([&] { return done.size() == 10; }));
    EXPECT_EQ(server.countPath("/gate/9"), 1u);
    EXPECT_EQ(VQAsyncHttpRequest::registeredCount(), 0u);
    EXPECT_EQ(VQAsyncHttpRequest::activeCount(), 0);
}

// The cap is lowered to 2. A queuedCount of 1 shows the ftp request waiting behind "a", with b2
// merged into it rather than queued separately. Once the gate opens, the dequeued request cannot
// get a connection, and it and its merged request both end with -1. All counters return to zero,
// and a later request still succeeds, so the failure does not block the queue.
TEST_F(RequestLayer, QueuedRequestWithoutConnectionFailsWithItsMergedRequests) {
    VQAsyncHttpRequest::setMaximumConcurrentRequests(2);
    ASSERT_TRUE(
        send(VQAsyncHttpRequest::initWithStringURL(server.base() + "/gate/a"), done, {}, "a"));
    ASSERT_TRUE(send(VQAsyncHttpRequest::initWithStringURL("ftp://127.0.0.1/x"), done, {}, "b"));
    ASSERT_TRUE(send(VQAsyncHttpRequest::initWithStringURL("ftp://127.0.0.1/x"), done, {}, "b2"));
    EXPECT_EQ(VQAsyncHttpRequest::queuedCount(), 1u);
    server.openGate();
    ASSERT_TRUE(spinUntil([&] { return done.size() == 3; }));
    EXPECT_EQ(done[0].tag, "a");
    EXPECT_EQ(done[1].tag, "b");
    EXPECT_EQ(done[1].status, -1);
    EXPECT_EQ(done[2].tag, "b2");
    EXPECT_EQ(done[2].status, -1);
    EXPECT_EQ(VQAsyncHttpRequest::registeredCount(), 0u);
    EXPECT_EQ(VQAsyncHttpRequest::queuedCount(), 0u);
    EXPECT_EQ(VQNetworkActivityIndicator::count(), 0);
    // The queue still works afterwards.
    ASSERT_TRUE(send(VQAsyncHttpRequest::initWithStringURL(server.base() + "/ok"), done));
    ASSERT_TRUE(spinUntil([&] { return done.size() == 4; }));
    EXPECT_TRUE(done[3].success);
}

// An unparseable URL fails before anything is registered, so the indicator is never raised.
TEST_F(RequestLayer, DirectSendWithoutConnectionAnswersFalse) {
    EXPECT_FALSE(send(VQAsyncHttpRequest::initWithStringURL("not a url"), done));
    EXPECT_EQ(VQAsyncHttpRequest::registeredCount(), 0u);
    EXPECT_EQ(VQNetworkActivityIndicator::count(), 0);
}

// The thread is joined before `answer` is read. A send off the main thread is refused and
// registers nothing.
TEST_F(RequestLayer, SendingFromAnotherThreadIsRefused) {
    bool answer = true;
    std::thread([&] {
        answer = send(VQAsyncHttpRequest::initWithStringURL(server.base() + "/ok"), done);
    }).join();
    EXPECT_FALSE(answer);
    EXPECT_EQ(VQAsyncHttpRequest::registeredCount(), 0u);
}

// Five faults run at once. Their completion order is not fixed, so outcomes are looked up by tag.
// The gate is never opened, so "slow" can end only by its 0.3 s timeout. At the end the indicator
// must be back to 0 after every kind of failure.
TEST_F(RequestLayer, FaultyAnswers) {
    const std::string refused = "http://127.0.0.1:" + std::to_string(refusedPort()) + "/x";
    auto r1 = VQAsyncHttpRequest::initWithStringURL(refused);
    auto r2 = VQAsyncHttpRequest::initWithStringURL(server.base() + "/missing");
    auto r3 = VQAsyncHttpRequest::initWithStringURL(server.base() + "/truncated");
    auto r4 = VQAsyncHttpRequest::initWithStringURL(server.base() + "/huge");
    r4->setMaxResponseBytes(1024 * 1024);
    auto r5 = VQAsyncHttpRequest::initWithStringURL(server.base() + "/gate/slow");
    r5->setTimeoutInterval(0.3);
    send(std::move(r1), done, {}, "refused");
    send(std::move(r2), done, {}, "404");
    send(std::move(r3), done, {}, "truncated");
    send(std::move(r4), done, {}, "huge");
    send(std::move(r5), done, {}, "slow");
    ASSERT_TRUE(spinUntil([&] { return done.size() == 5; }));
    std::map<std::string, Outcome> by;
    for (const auto& o : done) by[o.tag] = o;
    EXPECT_EQ(by["refused"].status, -1);
    EXPECT_TRUE(by["refused"].error.has_value());
    EXPECT_FALSE(by["refused"].success);
    EXPECT_EQ(by["404"].status, 404);
    EXPECT_EQ(by["404"].data, "{\"error\":\"no such thing\"}");
    EXPECT_FALSE(by["404"].error.has_value());
    EXPECT_EQ(by["truncated"].status, 200);
    EXPECT_FALSE(by["truncated"].success);  // a broken-off answer is no success
    EXPECT_FALSE(by["huge"].success);
    EXPECT_THAT(by["huge"].error.value_or(""), ::testing::HasSubstr("larger than"));
    EXPECT_EQ(by["slow"].status, -1);
    EXPECT_TRUE(by["slow"].timedOut);
    EXPECT_EQ(VQNetworkActivityIndicator::count(), 0);
}

// The override has the form host:port:address, so the name resolves to the local server while the
// Host header keeps the name and port.
TEST_F(RequestLayer, RealLookingHostNamesReachLocalServers) {
    plat::HttpClient::setResolveOverrides(
        {"promo.yulemimic.test:" + std::to_string(server.port) + ":127.0.0.1"});
    send(VQAsyncHttpRequest::initWithStringURL(
             "http://promo.yulemimic.test:" + std::to_string(server.port) + "/ok"),
         done);
    ASSERT_TRUE(spinUntil([&] { return done.size() == 1; }));
    EXPECT_TRUE(done[0].success);
    EXPECT_EQ(server.requests().at(0).header("Host"),
              "promo.yulemimic.test:" + std::to_string(server.port));
}

// Rewriting happens only while fallback is active and only for the exact primary host. Path and
// query are kept. A host that merely starts with the primary name is left alone. areUrlsEqual
// treats primary and alternate as the same. openUrl opens the rewritten URL.
TEST_F(RequestLayer, FallbackRewritesOnlyThePrimaryHost) {
    useHosts("https://promo.example.test", "https://alt.example.test");
    EXPECT_EQ(VQHttpProxyHelper::getUrl("https://promo.example.test/a?b=c"),
              "https://promo.example.test/a?b=c");
    VQHttpProxyHelper::setProxyFallbackActive(true);
    EXPECT_EQ(VQHttpProxyHelper::getUrl("https://promo.example.test/rest/x/?b=c&d=e"),
              "https://alt.example.test/rest/x/?b=c&d=e");
    EXPECT_EQ(VQHttpProxyHelper::getUrl("https://other.example.test/rest/x"),
              "https://other.example.test/rest/x");
    EXPECT_EQ(VQHttpProxyHelper::getUrl("https://promo.example.test.evil/x"),
              "https://promo.example.test.evil/x");
    EXPECT_TRUE(VQHttpProxyHelper::areUrlsEqual("https://promo.example.test/p",
                                                "https://alt.example.test/p"));
    EXPECT_TRUE(VQHttpProxyHelper::openUrl("https://promo.example.test/store"));
    EXPECT_EQ(opened.back(), "https://alt.example.test/store");
}

// The state is stored as a property list with isActive and lastCheck. resetLoadedState forces a
// reload from that file. A file that cannot be parsed falls back to inactive with a last check of
// 0.
TEST_F(RequestLayer, FallbackStateSurvivesARestart) {
    VQHttpProxyHelper::setLastPrimaryPingCheckToNow();
    VQHttpProxyHelper::setProxyFallbackActive(true);
    const auto stored = plat::readPropertyList(plat::Paths::documentsPath("hphs.txt"));
    ASSERT_TRUE(stored && stored->isDict());
    EXPECT_EQ((*stored)["isActive"], plat::Value(true));
    EXPECT_DOUBLE_EQ((*stored)["lastCheck"].asReal(), plat::now());
    VQHttpProxyHelper::resetLoadedState();
    EXPECT_TRUE(VQHttpProxyHelper::isProxyFallbackActive());
    // A damaged file leaves the defaults.
    plat::writeFileAtomically(plat::Paths::documentsPath("hphs.txt"), "garbage");
    VQHttpProxyHelper::resetLoadedState();
    EXPECT_FALSE(VQHttpProxyHelper::isProxyFallbackActive());
    EXPECT_EQ(VQHttpProxyHelper::lastPrimaryPingCheck(), 0);
}

// Traced times: the last check is set to now, 3600 s later no ping goes out, and after another
// 86400 s (90000 s in total) one ping does. The second call sees the moved check time and sends
// nothing. The alternate points at a refused port. The successful ping turns fallback off, and the
// reload confirms that this was stored.
TEST_F(RequestLayer, PingSwitchesBackOncePerRefreshInterval) {
    server.server.Get("/rest/Chattercrew/v1/ping",
                      [this](const httplib::Request& req, httplib::Response& res) {
                          server.record(req);
                          res.set_content("{}", "application/json");
                      });
    useHosts(server.base(), "http://127.0.0.1:" + std::to_string(refusedPort()));
    VQHttpProxyHelper::checkIfPrimaryAddressReachable();  // fallback off: no ping
    VQHttpProxyHelper::setLastPrimaryPingCheckToNow();
    VQHttpProxyHelper::setProxyFallbackActive(true);
    loop().advance(3600);
    VQHttpProxyHelper::checkIfPrimaryAddressReachable();  // within a day: no ping
    EXPECT_EQ(VQAsyncHttpRequest::registeredCount(), 0u);
    loop().advance(86400);
    VQHttpProxyHelper::checkIfPrimaryAddressReachable();
    VQHttpProxyHelper::checkIfPrimaryAddressReachable();  // the ping time moved: only one
    ASSERT_TRUE(spinUntil([] { return !VQHttpProxyHelper::isProxyFallbackActive(); }));
    ASSERT_EQ(server.count(), 1u);
    const Seen ping = server.requests()[0];
    EXPECT_EQ(ping.path, "/rest/Chattercrew/v1/ping");
    EXPECT_EQ(ping.param("appname"), "vqyulemimic");
    EXPECT_EQ(ping.param("v"), "1.0");
    EXPECT_EQ(ping.param("dm"), "0");
    EXPECT_EQ(ping.param("did"), "device-1234");
    EXPECT_EQ(ping.header("Content-Type"), "");
    VQHttpProxyHelper::resetLoadedState();
    EXPECT_FALSE(VQHttpProxyHelper::isProxyFallbackActive());
}

// The URL's host ends in the reserved ".example" name. The request fails with -1 and a "resolve"
// error, and nothing stays registered.
TEST_F(RequestLayer, ReservedHostNamesFailWithoutALookup) {
    send(VQAsyncHttpRequest::initWithStringURL("https://promo.yulemimic.example/rest/x"), done);
    ASSERT_TRUE(spinUntil([&] { return done.size() == 1; }));
    EXPECT_EQ(done[0].status, -1);
    EXPECT_THAT(done[0].error.value_or(""), ::testing::HasSubstr("resolve"));
    EXPECT_EQ(VQAsyncHttpRequest::registeredCount(), 0u);
}

// A proxy on this computer (http_proxy) makes every connection a local one; plain HTTP must
// still go only to this computer, so the URL's own host is what counts.
TEST_F(RequestLayer, PlainHttpThroughALocalProxyToAnotherHostIsRefused) {
    // The proxy answers any path with "proxied", so a 200 below can only come from the proxy:
    // nothing listens on port 9. no_proxy and NO_PROXY are cleared so no exception list lets a
    // request bypass it.
    LocalServer proxy;
    proxy.server.Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
        proxy.record(req);
        res.set_content("proxied", "text/plain");
    });
    ::setenv("http_proxy", proxy.base().c_str(), 1);
    ::unsetenv("no_proxy");
    ::unsetenv("NO_PROXY");
    std::optional<plat::HttpResponse> remote, local;
    plat::HttpRequest req;
    req.url = "http://[100::1]:9/x";  // elsewhere (a discard-only address)
    // The remote request must fail with status 0 at this lower client level, without ever reaching
    // the proxy.
    plat::HttpClient::shared().start(req, [&](plat::HttpResponse r) { remote = r; });
    ASSERT_TRUE(spinUntil([&] { return remote.has_value(); }));
    // This computer by its own name is still fine through the proxy.
    req.url = "http://127.0.0.1:9/local";
    plat::HttpClient::shared().start(req, [&](plat::HttpResponse r) { local = r; });
    ASSERT_TRUE(spinUntil([&] { return local.has_value(); }));
    ::unsetenv("http_proxy");
    EXPECT_TRUE(remote->failed());
    EXPECT_EQ(remote->status, 0);
    ASSERT_EQ(proxy.count(), 1u);  // only the local request reached the proxy
    EXPECT_EQ(proxy.requests()[0].path.find("/local") != std::string::npos, true);
    EXPECT_EQ(local->status, 200);
}
