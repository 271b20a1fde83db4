// The yulemimic-promo-server program as scripts run it: --help, a free port written to a file,
// a clean stop on SIGTERM, HTTPS with a certificate, newsletter tokens from the command line.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "ServerHarness.h"

extern char** environ;

using namespace promo;
using namespace promo::test;

namespace {

// Both runs write to the same out file; spawn truncates it, so each read sees only its own run's
// output.
TEST(PromoProgram, HelpExplainsPortDatabaseAndCertificate) {
    auto dir = freshDir("help");
    pid_t pid = spawn({"--help"}, (dir / "out").string());
    ASSERT_GT(pid, 0);
    EXPECT_EQ(waitExit(pid), 0);
    std::string help = readFile(dir / "out");
    for (const char* word : {"--port", "--db", "--cert", "--key", "--settings", "--public-url"})
        EXPECT_NE(help.find(word), std::string::npos) << word;
    // A non-numeric port must be refused with exit status 2 and a message naming --port.
    pid = spawn({"--port", "seventy"}, (dir / "out").string());
    EXPECT_EQ(waitExit(pid), 2);
    EXPECT_NE(readFile(dir / "out").find("--port"), std::string::npos);
    std::filesystem::remove_all(dir);
}

TEST(PromoProgram, ListensOnAFreePortAndStopsCleanlyOnSigterm) {
    auto dir = freshDir("program");
    auto portFile = dir / "port";
    // Port 0 makes the program pick a free port and write it to portFile; waitForPort gives 0 if
    // the program exits first.
    pid_t pid = spawn({"--port", "0", "--port-file", portFile.string(), "--db",
                       (dir / "db.sqlite").string(), "--log", (dir / "log").string()},
                      (dir / "out").string());
    ASSERT_GT(pid, 0);
    int port = waitForPort(portFile, pid);
    // On failure, the program's captured output shows why it did not start.
    ASSERT_GT(port, 0) << readFile(dir / "out");
    httplib::Client c("127.0.0.1", port);
    auto r = c.Get("/rest/Chattercrew/v1/ping?appname=vqyulemimic&v=1&dm=0&did=d");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    // An exit status of 0 shows that SIGTERM led to a normal exit (death by the signal would give
    // 143), after which the port file is gone and the request is in the log.
    kill(pid, SIGTERM);
    EXPECT_EQ(waitExit(pid), 0);
    EXPECT_FALSE(std::filesystem::exists(portFile)) << "the port file goes with the server";
    EXPECT_NE(readFile(dir / "log").find("GET /rest/Chattercrew/v1/ping 200"), std::string::npos);
    std::filesystem::remove_all(dir);
}

TEST(PromoProgram, GridVisitsQueuedAtSigtermAreWrittenBeforeItExits) {
    auto dir = freshDir("program-visits");
    auto portFile = dir / "port";
    auto db = dir / "db.sqlite";
    // Going by the test's name, the visits flush setting of 60 keeps the five visits queued when
    // SIGTERM arrives, so only the shutdown path can write them.
    pid_t pid = spawn({"--port", "0", "--port-file", portFile.string(), "--db", db.string(),
                       "--visits-flush", "60", "--log", (dir / "log").string()},
                      (dir / "out").string());
    ASSERT_GT(pid, 0);
    int port = waitForPort(portFile, pid);
    ASSERT_GT(port, 0) << readFile(dir / "out");
    httplib::Client c("127.0.0.1", port);
    // Five distinct device ids, so five rows in devices means every queued visit was written.
    for (int d = 0; d < 5; ++d) {
        auto r = c.Post(gridPath("dev-stop-" + std::to_string(d)), "ia=vqpenguin",
                        "application/x-www-form-urlencoded");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200);
    }
    kill(pid, SIGTERM);
    EXPECT_EQ(waitExit(pid), 0);
    // The database is opened only after the program has exited.
    EXPECT_EQ(openStore(db.string())->countRows("devices"), 5) << readFile(dir / "out");
    std::filesystem::remove_all(dir);
}

TEST(PromoProgram, AddedSubscriberTokensReachTheGrid) {
    auto dir = freshDir("subscriber");
    auto db = optionsFor(dir).databasePath;
    // The token is "tkn" followed by the SHA-1 hex of the newsletter salt joined with the device
    // id.
    std::string token = "tkn" + sha1Hex(SharedSecrets{}.newsletterSalt + "dev-mail");
    pid_t pid = spawn({"--db", db, "--add-subscriber", token}, (dir / "out").string());
    ASSERT_GT(pid, 0);
    // The adding process must finish before the server opens the same database.
    ASSERT_EQ(waitExit(pid), 0) << readFile(dir / "out");
    // optionsFor(dir) gives the same promo.sqlite path that `db` holds.
    ServerOptions o = optionsFor(dir);
    RunningServer server(o);
    auto r = server.client().Post(gridPath("dev-mail"), "", "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(parse(r)["subscribed"], "true");
    std::filesystem::remove_all(dir);
}

TEST(PromoProgram, ASubscriberAddedByAnotherProcessReachesTheRunningServersGrid) {
    auto dir = freshDir("subscriber-live");
    ServerOptions o = optionsFor(dir);
    RunningServer server(o);
    auto subscribed = [&](const std::string& did) {
        auto r = server.client().Post(gridPath(did), "", "application/json");
        return r && r->status == 200 && parse(r)["subscribed"] == "true";
    };
    // The server has looked the token up (and remembers the answer) before it is added.
    EXPECT_FALSE(subscribed("dev-late-mail"));
    EXPECT_FALSE(subscribed("dev-late-mail"));
    std::string token = "tkn" + sha1Hex(SharedSecrets{}.newsletterSalt + "dev-late-mail");
    // A second process writes to the database that the running server already has open.
    pid_t pid = spawn({"--db", o.databasePath, "--add-subscriber", token}, (dir / "out").string());
    ASSERT_GT(pid, 0);
    ASSERT_EQ(waitExit(pid), 0) << readFile(dir / "out");
    // Seen within the store's recheck interval; the generous wait only keeps a slow machine
    // from failing the test.
    bool seen = false;
    // Polls every 20 ms for up to 10 s and stops at the first grid that reports the device as
    // subscribed.
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         !seen && std::chrono::steady_clock::now() < until;) {
        seen = subscribed("dev-late-mail");
        if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(seen);
    // Another device stays unsubscribed, so the match is by this device's token, not by any
    // subscriber.
    EXPECT_FALSE(subscribed("dev-other-mail"));
    std::filesystem::remove_all(dir);
}

TEST(PromoProgram, ServesHttpsWithTheGivenCertificate) {
    auto dir = freshDir("tls");
    auto cert = dir / "cert.pem", key = dir / "key.pem";
    std::string cmd =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
        "-addext subjectAltName=IP:127.0.0.1 -keyout " +
        key.string() + " -out " + cert.string() + " >/dev/null 2>&1";
    // Without a working openssl the test is skipped, not failed.
    if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "openssl cannot make a test certificate";
    ServerOptions o = optionsFor(dir);
    o.certificateFile = cert.string();
    o.privateKeyFile = key.string();
    RunningServer server(o);
    httplib::SSLClient c("127.0.0.1", server.port());
    // The client trusts only this certificate, so the TLS handshake succeeds only if the server
    // presents it.
    c.set_ca_cert_path(cert.string().c_str());
    c.enable_server_certificate_verification(true);
    auto r = c.Post(gridPath("dev-tls"), "", "application/json");
    ASSERT_TRUE(r) << httplib::to_string(r.error());
    EXPECT_EQ(r->status, 200);
    auto grid = parse(r);
    std::string icon = grid["appGroups"][0]["appGroupItems"][0]["iconUrl"];
    // rfind(prefix, 0) == 0 is a prefix check: icon links must use https and the server's own
    // address.
    EXPECT_EQ(icon.rfind("https://127.0.0.1:", 0), 0u) << icon;
    httplib::Client plain("127.0.0.1", server.port());
    // A short read timeout ends the plain request quickly, since a TLS port gives it no valid HTTP
    // answer.
    plain.set_read_timeout(2);
    auto p = plain.Get("/rest/Chattercrew/v1/ping");
    EXPECT_TRUE(!p || p->status != 200) << "plain HTTP is not answered on the TLS port";

    ServerOptions broken = optionsFor(dir);
    broken.certificateFile = (dir / "missing.pem").string();
    broken.privateKeyFile = key.string();
    // A missing certificate file makes the server's constructor throw.
    EXPECT_THROW(PromoServer{broken}, std::runtime_error);
    std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

// scripts/run-app with a stand-in app that records how it was started and pings the server
// it was pointed at, as `make run` runs the real one.
struct RunAppOutcome {
    // exitCode is -1 unless the shell exited normally; each string holds a file's contents, empty
    // when the file was never written.
    int exitCode = -1;
    std::string args, ping, output;
};

RunAppOutcome runApp(const std::filesystem::path& dir, const std::string& extraEnv) {
    auto build = dir / "build";
    std::filesystem::create_directories(build / "src/shell");
    std::filesystem::create_directories(build / "server");
    std::filesystem::create_symlink(YM_PROMO_SERVER_EXE, build / "server/yulemimic-promo-server");
    auto app = build / "src/shell/yulemimic";
    {
        std::ofstream out(app);
        out << R"(#!/usr/bin/env bash
if [ "$1" = --help ]; then echo "  --promo-host URL   the promotion server"; exit 0; fi
echo "$*" > ")"
            << (dir / "args").string() << R"("
for a in "$@"; do
  case "$prev" in --promo-host)
    hostport=${a#http://}
    exec 3<>"/dev/tcp/${hostport%:*}/${hostport#*:}"
    printf 'GET /rest/Chattercrew/v1/ping?did=d HTTP/1.0\r\nHost: %s\r\n\r\n' "$hostport" >&3
    cat <&3 > ")"
            << (dir / "ping").string() << R"("
  esac
  prev=$a
done
)";
    }
    // owner_all makes the script executable.
    std::filesystem::permissions(app, std::filesystem::perms::owner_all);
    // Display and promo variables are removed so the caller's environment cannot change what
    // run-app does, and XDG_DATA_HOME stays inside `dir`; extraEnv comes after them so it can set
    // YM_PROMO_HOST again.
    std::string cmd = "cd " + dir.string() +
                      " && env -u DISPLAY -u WAYLAND_DISPLAY -u YM_PROMO_HOST -u YM_PROMO_SETTINGS "
                      "XDG_DATA_HOME=" +
                      (dir / "xdg").string() + " " + extraEnv + " bash " +
                      YM_SOURCE_SCRIPTS "/run-app " + build.string() + " > " +
                      (dir / "output").string() + " 2>&1";
    RunAppOutcome o;
    int status = std::system(cmd.c_str());
    // std::system returns a wait status, decoded here as waitExit does.
    o.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    o.args = readFile(dir / "args");
    o.ping = readFile(dir / "ping");
    o.output = readFile(dir / "output");
    return o;
}

TEST(PromoRunApp, StartsTheLocalServerPointsTheAppAtItAndStopsIt) {
    auto dir = freshDir("runapp");
    RunAppOutcome o = runApp(dir, "");
    EXPECT_EQ(o.exitCode, 0) << o.output;
    auto at = o.args.find("--promo-host http://127.0.0.1:");
    ASSERT_NE(at, std::string::npos) << o.args << o.output;
    EXPECT_NE(o.ping.find("200 OK"), std::string::npos) << o.ping;
    int port = std::stoi(o.args.substr(at + 30));
    httplib::Client c("127.0.0.1", port);
    c.set_connection_timeout(1);
    // The connection must fail: the server that run-app started stops when the app exits.
    EXPECT_FALSE(c.Get("/rest/Chattercrew/v1/ping")) << "the server stops with the app";
    // The server's database goes to build/promo-server in the build tree.
    EXPECT_TRUE(std::filesystem::exists(dir / "build/promo-server/promo.sqlite"));
    std::filesystem::remove_all(dir);
}

TEST(PromoRunApp, LeavesAnotherConfiguredHostAlone) {
    auto dir = freshDir("runapp-other");
    // With YM_PROMO_HOST naming another host, run-app must start no local server: no --promo-host
    // is passed and no build/promo-server folder appears.
    RunAppOutcome o = runApp(dir, "YM_PROMO_HOST=https://promo.example.org");
    EXPECT_EQ(o.exitCode, 0) << o.output;
    EXPECT_EQ(o.args.find("--promo-host"), std::string::npos) << o.args;
    EXPECT_FALSE(std::filesystem::exists(dir / "build/promo-server"));
    std::filesystem::remove_all(dir);
}

}  // namespace
