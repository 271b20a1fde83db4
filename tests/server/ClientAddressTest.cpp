// Whose address a request is counted under: the peer's, or, from a trusted proxy only, the
// client its X-Forwarded-For / X-Real-IP names.
#include <gtest/gtest.h>

#include "HttpServer.h"
#include "ServerHarness.h"

using namespace promo;
using namespace promo::test;

namespace {

// Builds a TrustedProxies from specs, each of which must be accepted.
TrustedProxies proxies(std::initializer_list<const char*> specs) {
    TrustedProxies t;
    for (const char* s : specs) EXPECT_TRUE(t.add(s)) << s;
    return t;
}

TEST(PromoClientAddress, TheForwardedClientIsBelievedOnlyFromTrustedProxies) {
    struct Case {
        const char* what;
        std::vector<const char*> trusted;
        std::string peer;
        // Each element is one header line, and a line may hold a comma-separated chain.
        std::vector<std::string> forwardedFor, realIp;
        std::string client;
    } cases[] = {
        // Who may name the client.
        {"no trusted proxies: headers ignored", {}, "127.0.0.1", {"203.0.113.7"}, {}, "127.0.0.1"},
        {"untrusted peer",
         {"10.0.0.0/8"},
         "198.51.100.2",
         {"203.0.113.7"},
         {"203.0.113.8"},
         "198.51.100.2"},
        {"trusted peer", {"127.0.0.1"}, "127.0.0.1", {"203.0.113.7"}, {}, "203.0.113.7"},
        {"trusted network", {"10.0.0.0/8"}, "10.1.2.3", {"203.0.113.7"}, {}, "203.0.113.7"},
        {"just outside the network", {"10.0.0.0/24"}, "10.0.1.1", {"203.0.113.7"}, {}, "10.0.1.1"},
        {"trusted IPv6 peer",
         {"2001:db8::/32"},
         "2001:db8:5::1",
         {"2001:db8:ffff::9, 192.0.2.4"},
         {},
         "192.0.2.4"},
        {"IPv6 client, written canonically",
         {"127.0.0.1"},
         "127.0.0.1",
         {"2001:DB8:0:0:0:0:0:1"},
         {},
         "2001:db8::1"},
        // Spoofed chains: the client prepends what it likes; the proxy appends the truth.
        {"made-up left part",
         {"127.0.0.1"},
         "127.0.0.1",
         {"1.1.1.1, 2.2.2.2, 203.0.113.7"},
         {},
         "203.0.113.7"},
        {"client claims to be a trusted proxy",
         {"127.0.0.1", "10.0.0.0/8"},
         "127.0.0.1",
         {"10.0.0.1, 203.0.113.7"},
         {},
         "203.0.113.7"},
        {"client claims loopback",
         {"127.0.0.1"},
         "127.0.0.1",
         {"127.0.0.1, 203.0.113.7"},
         {},
         "203.0.113.7"},
        {"chain of trusted proxies skipped",
         {"127.0.0.1", "10.0.0.0/8"},
         "127.0.0.1",
         {"198.51.100.1, 203.0.113.7, 10.0.0.5, 10.0.0.6"},
         {},
         "203.0.113.7"},
        {"several header lines read in order",
         {"127.0.0.1"},
         "127.0.0.1",
         {"198.51.100.1", "203.0.113.7"},
         {},
         "203.0.113.7"},
        {"only trusted addresses: the left-most",
         {"127.0.0.1", "10.0.0.0/8"},
         "127.0.0.1",
         {"10.0.0.9, 10.0.0.5"},
         {},
         "10.0.0.9"},
        {"X-Forwarded-For wins over X-Real-IP",
         {"127.0.0.1"},
         "127.0.0.1",
         {"203.0.113.7"},
         {"203.0.113.99"},
         "203.0.113.7"},
        {"X-Real-IP alone", {"127.0.0.1"}, "127.0.0.1", {}, {"203.0.113.99"}, "203.0.113.99"},
        {"ports and brackets",
         {"127.0.0.1"},
         "127.0.0.1",
         {"[2001:db8::7]:443"},
         {},
         "2001:db8::7"},
        {"IPv4 with port", {"127.0.0.1"}, "127.0.0.1", {" 203.0.113.7:5123 "}, {}, "203.0.113.7"},
        // Malformed headers leave the peer.
        {"empty X-Forwarded-For", {"127.0.0.1"}, "127.0.0.1", {""}, {}, "127.0.0.1"},
        {"only commas", {"127.0.0.1"}, "127.0.0.1", {" , ,"}, {}, "127.0.0.1"},
        {"a name, not an address", {"127.0.0.1"}, "127.0.0.1", {"unknown"}, {}, "127.0.0.1"},
        {"garbage where the walk ends",
         {"127.0.0.1", "10.0.0.0/8"},
         "127.0.0.1",
         {"nonsense, 10.0.0.5"},
         {},
         "127.0.0.1"},
        {"garbage beyond the walk does not matter",
         {"127.0.0.1"},
         "127.0.0.1",
         {"nonsense, 203.0.113.7"},
         {},
         "203.0.113.7"},
        {"trailing garbage", {"127.0.0.1"}, "127.0.0.1", {"203.0.113.7, 1.2.3"}, {}, "127.0.0.1"},
        {"control characters", {"127.0.0.1"}, "127.0.0.1", {"203.0.113.7\x01"}, {}, "127.0.0.1"},
        {"bad port", {"127.0.0.1"}, "127.0.0.1", {"203.0.113.7:99999"}, {}, "127.0.0.1"},
        {"unclosed bracket", {"127.0.0.1"}, "127.0.0.1", {"[2001:db8::7"}, {}, "127.0.0.1"},
        {"IPv4 in brackets", {"127.0.0.1"}, "127.0.0.1", {"[203.0.113.7]"}, {}, "127.0.0.1"},
        {"overlong entry", {"127.0.0.1"}, "127.0.0.1", {std::string(5000, '1')}, {}, "127.0.0.1"},
        {"two X-Real-IP lines",
         {"127.0.0.1"},
         "127.0.0.1",
         {},
         {"203.0.113.7", "203.0.113.8"},
         "127.0.0.1"},
        {"malformed X-Real-IP", {"127.0.0.1"}, "127.0.0.1", {}, {"me"}, "127.0.0.1"},
    };
    for (const auto& c : cases) {
        // A fresh set for each case, so trust never carries over from one case to the next.
        TrustedProxies t;
        for (const char* s : c.trusted) ASSERT_TRUE(t.add(s)) << s;
        EXPECT_EQ(t.clientAddress(c.peer, c.forwardedFor, c.realIp), c.client) << c.what;
    }
}

TEST(PromoClientAddress, TrustedProxiesAreAddressesOrNetworks) {
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {
        {"127.0.0.1", true},       {"10.0.0.0/8", true}, {"192.0.2.0/24", true},
        {"2001:db8::/32", true},   {"::1", true},        {"10.0.0.0/33", false},
        {"10.0.0.0/0", false},     {"::/0", false},      {"0.0.0.0/0", false},
        {"2001:db8::/129", false}, {"10.0.0.0/", false}, {"10.0.0.0/x", false},
        {"proxy.example", false},  {"", false},          {"10.0.0.1:80", false},
        {"10.0.0.0/8/8", false},
    };
    // The add method and the --trusted-proxy option must accept and refuse the same specs. Prefix
    // 0 and prefixes beyond 32 or 128 are refused.
    for (auto& c : cases) {
        TrustedProxies t;
        EXPECT_EQ(t.add(c.text), c.ok) << c.text;
        const char* argv[] = {"server", "--trusted-proxy", c.text};
        auto cl = parseCommandLine(3, argv, {});
        EXPECT_EQ(cl.run, c.ok) << c.text << ": " << cl.message;
    }
    const char* argv[] = {"server", "--trusted-proxy", "127.0.0.1", "--trusted-proxy",
                          "10.0.0.0/8"};
    auto cl = parseCommandLine(5, argv, {});
    ASSERT_TRUE(cl.run);
    EXPECT_TRUE(cl.options.trustedProxies.trusted("127.0.0.1"));
    EXPECT_TRUE(cl.options.trustedProxies.trusted("10.200.0.1"));
    // An IPv4-mapped IPv6 address matches the IPv4 network.
    EXPECT_TRUE(cl.options.trustedProxies.trusted("::ffff:10.200.0.1"));
    // A bare address trusts exactly that one address.
    EXPECT_FALSE(cl.options.trustedProxies.trusted("127.0.0.2"));
    EXPECT_FALSE(cl.options.trustedProxies.trusted("11.0.0.1"));
}

// A trusted proxy holds many clients' connections: it is not held to one address's share.
TEST(PromoClientAddress, TrustedProxiesAreNotHeldToOneAddresssConnections) {
    AddressGate gate(2, proxies({"192.0.2.0/28"}));
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(gate.enter("192.0.2.5"));
    EXPECT_TRUE(gate.enter("192.0.2.20"));
    EXPECT_TRUE(gate.enter("192.0.2.20"));
    EXPECT_FALSE(gate.enter("192.0.2.20"));
}

struct Sent {
    const char* forwardedFor;  // "" : none
    int status;
};

// Sends the grid request of `did` through the server with these X-Forwarded-For values, in turn.
void expectStatuses(RunningServer& server, const std::vector<Sent>& sent) {
    // Each request uses a new device id, dev-0, dev-1, …, so only the address limit can refuse it.
    int n = 0;
    for (auto& s : sent) {
        httplib::Headers h;
        if (*s.forwardedFor) h.emplace("X-Forwarded-For", s.forwardedFor);
        auto r =
            server.client().Post(gridPath("dev-" + std::to_string(n++)), h, "", "application/json");
        ASSERT_TRUE(r);
        // n has already been incremented here, so requests are reported numbered from 1.
        EXPECT_EQ(r->status, s.status) << "request " << n << " for " << s.forwardedFor;
    }
}

// Behind a trusted proxy each client has a limit of its own, keyed on the address the proxy
// appended, whatever the client wrote before it.
TEST(PromoClientAddress, BehindATrustedProxyEachClientHasItsOwnRateLimit) {
    auto dir = freshDir("trusted-proxy-rate");
    ServerOptions o = optionsFor(dir);
    o.trustedProxies = proxies({"127.0.0.1"});
    // 0.01 tokens per second with a burst of 2: two requests pass, then 429 until a token returns
    // about 100 s later.
    o.addressRate = 0.01;
    o.addressBurst = 2;
    o.deviceRate = 0;
    {
        RunningServer server(o);
        expectStatuses(server, {
                                   {"203.0.113.1", 200},
                                   {"203.0.113.1", 200},
                                   {"203.0.113.1", 429},
                                   {"203.0.113.2", 200},
                                   // Spoofed left parts do not give a fresh bucket.
                                   {"198.51.100.9, 203.0.113.1", 429},
                                   {"127.0.0.1, 203.0.113.1", 429},
                                   {"203.0.113.2", 200},
                                   {"203.0.113.2", 429},
                                   // The proxy's own requests (no header): loopback, not limited.
                                   {"", 200},
                                   {"", 200},
                                   {"", 200},
                               });
        // The grid tells the client its own address.
        httplib::Headers h{{"X-Forwarded-For", "192.0.2.77"}};
        auto r = server.client().Post(gridPath("dev-ip"), h, "", "application/json");
        ASSERT_TRUE(r);
        EXPECT_EQ(parse(r)["ip"], "192.0.2.77");
    }
    // The log names the clients.
    std::string log = readFile(dir / "requests.log");
    EXPECT_NE(log.find(" 203.0.113.1 POST "), std::string::npos) << log;
    EXPECT_NE(log.find(" 192.0.2.77 POST "), std::string::npos) << log;
    std::filesystem::remove_all(dir);
}

// From a peer that is not a trusted proxy the headers are ignored: every request counts against
// the peer, whatever it claims.
TEST(PromoClientAddress, FromAnUntrustedPeerTheHeadersAreIgnored) {
    auto dir = freshDir("untrusted-proxy-rate");
    ServerOptions o = optionsFor(dir);
    o.trustedProxies = proxies({"10.0.0.0/8"});
    // Loopback is normally not limited; here it must be, because every request comes from
    // 127.0.0.1.
    o.rateLimitLoopback = true;  // the test's requests come from 127.0.0.1
    o.addressRate = 0.01;
    o.addressBurst = 2;
    o.deviceRate = 0;
    {
        RunningServer server(o);
        expectStatuses(server, {
                                   {"203.0.113.1", 200},
                                   {"203.0.113.2", 200},
                                   {"203.0.113.3", 429},
                                   {"10.0.0.1, 203.0.113.4", 429},
                                   {"", 429},
                               });
    }
    std::string log = readFile(dir / "requests.log");
    // No forwarded address reaches the log.
    EXPECT_EQ(log.find("203.0.113."), std::string::npos) << log;
    std::filesystem::remove_all(dir);
}

}  // namespace
