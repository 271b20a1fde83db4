// The YouTube upload when things go wrong on Google's side, against the fake Google on 127.0.0.1:
// the type the file goes up as, progress that only counts what the server holds, sessions that
// expire, chunks that are not taken, tokens that run out twice; and what the form lets through.
#include <gtest/gtest.h>

#include <fstream>

#include "GoogleFixture.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/Http.h"
#include "platform/LoopbackReceiver.h"
#include "platform/Paths.h"
#include "platform/Random.h"
#include "platform/SecureStore.h"
#include "platform/URLOpener.h"
#include "sharing/YouTubeSharePath.h"
#include "sharing/youtube/GoogleSignIn.h"
#include "sharing/youtube/YouTubeUploader.h"

using fake_google::FakeGoogle;
using fake_google::spinUntil;

namespace {

// Every test starts signed in. The ASSERT in SetUp stops the test early if the played browser
// sign-in does not succeed.
class YouTubeFaults : public fake_google::GoogleFixture {
  protected:
    // Signed in through the (played) browser.
    void SetUp() override {
        GoogleFixture::SetUp();
        ASSERT_EQ(signInThroughBrowser().outcome, GoogleSignIn::Outcome::SignedIn);
    }

    // progress keeps each reported byte count. heldWhenReported keeps how many bytes the fake
    // server held at that same moment, read under its mutex, so the two lists pair up entry by
    // entry.
    struct Outcome {
        std::optional<YouTubeUploadResult> result;
        std::optional<YouTubeError> error;
        std::vector<std::int64_t> progress;
        std::vector<std::int64_t> heldWhenReported;
        bool done() const { return result || error; }
    };
    // Each call writes a new video, replaces the fixture's uploader and sets 256 KiB chunks, so
    // the default 700 KiB goes up as 256 + 256 + 188 KiB. Counters such as retries() read after a
    // second upload therefore count that upload alone.
    void startUpload(Outcome& out, const std::string& name = "AR_Video.mp4",
                     std::size_t bytes = 700 * 1024) {
        const std::string path = writeVideo(bytes, name, 11);
        uploader = std::make_unique<YouTubeUploader>(*signIn);
        uploader->setChunkSize(256 * 1024);
        YouTubeVideoMetadata meta;
        meta.title = "Santa";
        ASSERT_TRUE(uploader->start(path, meta,
                                    {[&](std::int64_t sent, std::int64_t) {
                                         out.progress.push_back(sent);
                                         // The server thread writes uploadedBytes, so it is read
                                         // under the same mutex.
                                         std::lock_guard lock(google.m);
                                         out.heldWhenReported.push_back(static_cast<std::int64_t>(
                                             google.uploadedBytes.size()));
                                     },
                                     [&](YouTubeUploadResult r) { out.result = r; },
                                     [&](YouTubeError e) { out.error = e; }}));
    }
};

// The AVI's type must show both on the session open and on every data PUT.
TEST_F(YouTubeFaults, AnAviGoesUpAsAnAvi) {
    Outcome out;
    startUpload(out, "AR_Video.avi", 300 * 1024);
    ASSERT_TRUE(spinUntil([&] { return out.done(); }));
    ASSERT_TRUE(out.result) << describeYouTubeError(*out.error).message;
    const auto opens = google.requests("/upload/youtube/v3/videos");
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].header("X-Upload-Content-Type"), "video/x-msvideo");
    for (const auto& put : google.requests("/upload/session/")) {
        if (put.header("Content-Range").rfind("bytes */", 0) != 0) {
            EXPECT_EQ(put.header("Content-Type"), "video/x-msvideo");
        }
    }
    EXPECT_EQ(YouTubeUploader::contentTypeFor("/x/AR_Video.mp4"), "video/mp4");
    // The upper-case extension gets the AVI type too, so the match ignores case.
    EXPECT_EQ(YouTubeUploader::contentTypeFor("/x/AR_Video.AVI"), "video/x-msvideo");
}

// The half chunk and the 503 that follows make the server hold less than the client sent. Each
// report is compared with what the server held at that moment, and the last one must equal the
// whole file.
TEST_F(YouTubeFaults, ProgressNeverShowsMoreThanTheServerHolds) {
    {
        std::lock_guard lock(google.m);
        google.halfChunkThen503 = true;  // half of the first chunk kept, then 503
    }
    Outcome out;
    startUpload(out);
    ASSERT_TRUE(spinUntil([&] { return out.done(); }, 1.0));
    ASSERT_TRUE(out.result) << describeYouTubeError(*out.error).message;
    ASSERT_EQ(out.progress.size(), out.heldWhenReported.size());
    for (std::size_t i = 0; i < out.progress.size(); ++i)
        EXPECT_LE(out.progress[i], out.heldWhenReported[i]) << "report " << i;
    EXPECT_EQ(out.progress.back(), static_cast<std::int64_t>(videoBytes.size()));
}

// One chunk is answered as a lost session. The uploader then opens a second session and sends the
// file again from byte 0, so the stored bytes still match the file exactly.
TEST_F(YouTubeFaults, AnExpiredSessionIsOpenedAgainAndTheFileSentFromItsStart) {
    {
        std::lock_guard lock(google.m);
        google.goneChunks = 1;
    }
    Outcome out;
    startUpload(out);
    ASSERT_TRUE(spinUntil([&] { return out.done(); }, 1.0));
    ASSERT_TRUE(out.result) << describeYouTubeError(*out.error).message;
    EXPECT_EQ(google.requests("/upload/youtube/v3/videos").size(), 2u);
    EXPECT_EQ(uploader->sessionsReopened(), 1);
    EXPECT_EQ(google.uploadedBytes, videoBytes);

    // A session that keeps disappearing ends the upload with its reason.
    {
        std::lock_guard lock(google.m);
        // With a lost session on every chunk, reopening runs out after kMaxNewSessions and the
        // upload ends with the 404 the server sent.
        google.goneChunks = 1000;
    }
    Outcome again;
    startUpload(again);
    ASSERT_TRUE(spinUntil([&] { return again.done(); }, 1.0));
    ASSERT_TRUE(again.error);
    EXPECT_EQ(again.error->status, 404);
    // This count belongs to the second uploader, since startUpload replaced the first one.
    EXPECT_EQ(uploader->sessionsReopened(), YouTubeUploader::kMaxNewSessions);
}

// A stall is a 308 that confirms no new bytes. Two stalls cost two retries; an endless stall ends
// after kMaxRetries retries, with the waits between them adding up to at least 63 seconds of app
// time.
TEST_F(YouTubeFaults, ChunksThatAreNotTakenAreRetriedWithWaitsAndThenGivenUp) {
    {
        std::lock_guard lock(google.m);
        google.stallChunks = 2;  // twice "308, nothing more", then it goes on
    }
    Outcome out;
    startUpload(out);
    ASSERT_TRUE(spinUntil([&] { return out.done(); }, 1.0));
    ASSERT_TRUE(out.result) << describeYouTubeError(*out.error).message;
    EXPECT_EQ(uploader->retries(), 2);

    {
        std::lock_guard lock(google.m);
        google.stallChunks = 1000000;
        // The chunk counter is reset, so the server counts the second upload from zero.
        google.chunksReceived = 0;
    }
    Outcome stuck;
    // plat::now() reads the app clock, which the virtual clock moves forward, so the backoff waits
    // pass without real waiting.
    const double started = plat::now();
    startUpload(stuck);
    ASSERT_TRUE(spinUntil([&] { return stuck.done(); }, 1.0));
    ASSERT_TRUE(stuck.error);
    EXPECT_EQ(uploader->retries(), YouTubeUploader::kMaxRetries);
    EXPECT_LE(google.requests("/upload/session/").size(), 40u);  // not a loop without end
    // 1 + 2 + 4 + 8 + 16 + 32 seconds of waiting (app time) before giving up.
    EXPECT_GE(plat::now() - started, 63.0);
}

// 1200 KiB goes up in five chunks: four of 256 KiB and one of 176 KiB. The two 401s are separated
// by chunks that went through, so each one leads to its own refresh instead of counting as a
// second failure in a row.
TEST_F(YouTubeFaults, TheTokenIsRefreshedAgainWhenItRunsOutAgainLater) {
    {
        std::lock_guard lock(google.m);
        google.unauthorizedChunks = 1;
        google.expireTokenAfterChunk = 3;  // an hour later, the new token runs out too
    }
    Outcome out;
    startUpload(out, "AR_Video.mp4", 1200 * 1024);
    ASSERT_TRUE(spinUntil([&] { return out.done(); }, 1.0));
    ASSERT_TRUE(out.result) << describeYouTubeError(*out.error).message;
    EXPECT_EQ(uploader->tokenRefreshes(), 2);
    EXPECT_EQ(google.uploadedBytes, videoBytes);
}

// A server that answers every request with a redirect to `to`, and one that records what
// reaches it.
struct Redirector {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    std::mutex m;
    std::vector<std::string> bodies;
    // With an empty `to`, the server answers every request with "{}". Otherwise it answers with a
    // 307 to the same path on `to`. Either way, each body is recorded under the mutex.
    explicit Redirector(const std::string& to = {}) {
        auto handle = [this, to](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(m);
            bodies.push_back(req.body);
            if (to.empty()) {
                res.set_content("{}", "application/json");
                return;
            }
            // A 307 keeps the method and body, so a client that followed it would send the same
            // form on to `to`.
            res.status = 307;  // "the same request, there"
            res.set_header("Location", to + req.path);
        };
        server.Post(".*", handle);
        server.Get(".*", handle);
        // A free local port is chosen. listen_after_bind blocks, so it runs on its own thread, and
        // the loop below holds the constructor until the server is listening.
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~Redirector() {
        // stop makes listen_after_bind return, which lets join finish.
        server.stop();
        thread.join();
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }
    // The handler runs on the server thread, so the count is read under the same mutex it appends
    // with.
    std::size_t received() {
        std::lock_guard lock(m);
        return bodies.size();
    }
};

// The token and revocation addresses point at a server that redirects to `catcher`. The code
// exchange, the refresh and the revocation all reach the redirector, but none of their bodies
// reach `catcher`.
TEST_F(YouTubeFaults, SecretsAreNeverSentOnToWhereARedirectPoints) {
    Redirector catcher;
    Redirector redirector(catcher.base());
    GoogleServiceSettings s = signIn->settings();
    s.tokenUrl = redirector.base() + "/token";
    s.revocationUrl = redirector.base() + "/revoke";
    // The code exchange.
    GoogleSignIn other(s);
    std::optional<GoogleSignIn::Result> result;
    other.signIn(false, [&](GoogleSignIn::Result r) { result = r; });
    // browse walks the consent page on the fake Google at the opened address, pumping the run loop
    // between its steps.
    fake_google::browse(google.base(), urls->openedURLs.back(),
                        [] { plat::RunLoop::main().runOnce(0); });
    ASSERT_TRUE(spinUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->outcome, GoogleSignIn::Outcome::Failed);
    // The refresh (with the refresh token the first sign-in left in the keyring).
    std::optional<GoogleSignIn::Token> token;
    other.accessToken([&](GoogleSignIn::Token t) { token = t; });
    ASSERT_TRUE(spinUntil([&] { return token.has_value(); }));
    // With the refresh answered only by a redirect, no access token comes back.
    EXPECT_FALSE(token->accessToken);
    // The revocation.
    bool signedOut = false;
    // The restore's result is ignored; only the revocation that signOut then sends matters here.
    other.restoreSession([](bool) {});
    other.signOut([&] { signedOut = true; });
    // The test also waits until no HTTP request is still active, so the counts below are read
    // after every request has arrived.
    ASSERT_TRUE(
        spinUntil([&] { return signedOut && plat::HttpClient::shared().activeCount() == 0; }));
    EXPECT_GE(redirector.received(), 2u);
    EXPECT_EQ(catcher.received(), 0u);
}

// A 1 MiB body is answered with 413, and the receiver's handler, which would answer 200, is not
// reached.
TEST(LoopbackReceiverLimits, ALargeRequestIsRefusedUnread) {
    plat::RunLoop::install(std::make_unique<plat::RunLoop>(std::make_unique<plat::VirtualClock>()));
    plat::LoopbackReceiver receiver;
    ASSERT_TRUE(receiver.start(
        [](const auto&) { return true; },
        [](plat::LoopbackReceiver::Query, plat::LoopbackReceiver::Reply r) { r(200, "ok"); },
        "refused", "neutral"));
    httplib::Client client("127.0.0.1", receiver.port());
    auto res = client.Post("/", std::string(1024 * 1024, 'x'), "text/plain");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 413);
    receiver.stop();
    plat::RunLoop::uninstall();
}

// formProblem returns an empty string when the form is acceptable. It refuses angle brackets in
// either field, a title over 100 characters and a description over 5000.
TEST(YouTubeForm, TitleAndDescriptionAreCheckedAndJoinedAsYouTubeTakesThem) {
    EXPECT_EQ(YouTubeSharePath::formProblem("Santa", "Ho ho ho"), "");
    for (const auto& [title, description] :
         std::vector<std::pair<std::string, std::string>>{{"<b>Santa</b>", ""},
                                                          {"Santa", "a > b"},
                                                          {std::string(101, 'x'), ""},
                                                          {"Santa", std::string(5001, 'x')}})
        EXPECT_NE(YouTubeSharePath::formProblem(title, description), "") << title;
    // 100 characters of three bytes each are fine.
    std::string hundred;
    // The limit counts characters, not bytes: 100 characters at three bytes each make 300 bytes,
    // and the title still passes.
    for (int i = 0; i < 100; ++i) hundred += "\xE2\x9C\xA8";
    EXPECT_EQ(YouTubeSharePath::formProblem(hundred, ""), "");
    // The promotion text comes after a blank line, not glued to the last word.
    EXPECT_EQ(YouTubeSharePath::joinedDescription("Look at Santa.", "Made with Yulemimic"),
              "Look at Santa.\n\nMade with Yulemimic");
    // The promotion text's angle brackets are removed rather than escaped, and with no description
    // there is no blank line in front.
    EXPECT_EQ(YouTubeSharePath::joinedDescription("", "Made with <Yulemimic>"),
              "Made with Yulemimic");
    EXPECT_EQ(YouTubeSharePath::joinedDescription("Santa", ""), "Santa");
    // 4990 characters + 2 newlines + 19 promotion characters makes 5011, which is over 5000, so
    // the promotion text is left out whole instead of being cut short.
    EXPECT_EQ(YouTubeSharePath::joinedDescription(std::string(4990, 'x'), "Made with Yulemimic"),
              std::string(4990, 'x'));
    // Refusals of the title or description are told in words.
    YouTubeError e;
    // The text comes from the status and the reason together; here it is a 400 with invalidTitle.
    e.status = 400;
    e.reason = "invalidTitle";
    EXPECT_EQ(describeYouTubeError(e).message,
              "YouTube did not accept the title. Please change it and try again.");
}

}  // namespace
