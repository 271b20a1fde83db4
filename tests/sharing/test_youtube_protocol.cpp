// The YouTube sign-in and upload against a fake Google on 127.0.0.1, and the Facebook share
// addresses and file path.
#include <gtest/gtest.h>

#include <fstream>

#include "GoogleFixture.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/Http.h"
#include "platform/Paths.h"
#include "platform/PhotoLibrary.h"
#include "platform/Random.h"
#include "platform/SecureStore.h"
#include "platform/TextInput.h"
#include "platform/URLOpener.h"
#include "platform/UserDefaults.h"
#include "sharing/facebook/FacebookShare.h"
#include "sharing/youtube/GoogleSignIn.h"
#include "sharing/youtube/UserCredentials.h"
#include "sharing/youtube/YouTubeUploader.h"

using fake_google::CuttingProxy;
using fake_google::FakeGoogle;
using fake_google::spinUntil;

namespace {

// The function parses everything after the first '?' with httplib's query parser. Since Params is
// a multimap, find returns the first value for a repeated key. It returns an empty string when
// there is no query or the key is absent.
std::string queryValue(const std::string& url, const std::string& key) {
    httplib::Params p;
    const auto q = url.find('?');
    if (q != std::string::npos) httplib::detail::parse_query_text(url.substr(q + 1), p);
    auto it = p.find(key);
    return it == p.end() ? std::string() : it->second;
}

// The protocol tests share the fake Google fixture. Unlike the fault tests, each test here signs
// in itself where it needs to.
class YouTubeProtocolTest : public fake_google::GoogleFixture {
  protected:
    struct Outcome {
        std::optional<YouTubeUploadResult> result;
        std::optional<YouTubeError> error;
        // Each report is kept as a pair of bytes sent and total bytes.
        std::vector<std::pair<std::int64_t, std::int64_t>> progress;
        bool done() const { return result || error; }
    };

    // The 700 KiB default goes up in three 256 KiB chunks, and the metadata set here is checked
    // field by field in the upload test.
    void startUpload(Outcome& out, std::size_t bytes = 700 * 1024) {
        const std::string path = writeVideo(bytes);
        uploader = std::make_unique<YouTubeUploader>(*signIn);
        uploader->setChunkSize(256 * 1024);
        YouTubeVideoMetadata meta;
        meta.title = "Santa says hi";
        meta.description = "Ho ho ho";
        meta.tags = {"Santa", "Christmas", "funny"};
        ASSERT_TRUE(uploader->start(
            path, meta,
            {[&](std::int64_t s, std::int64_t t) { out.progress.emplace_back(s, t); },
             [&](YouTubeUploadResult r) { out.result = r; },
             [&](YouTubeError e) { out.error = e; }}));
    }
};

// The consent address must start at the fake's auth endpoint and carry the client id, the code
// response type and an S256 challenge. The challenge has 43 characters, the length of an unpadded
// base64url SHA-256 digest. It also needs a state of at least 16 characters, the upload scope, and
// a loopback redirect ending in '/'.
TEST_F(YouTubeProtocolTest, ConsentPageAddressCarriesClientLoopbackPkceAndState) {
    signIn->signIn(false, [](GoogleSignIn::Result) {});
    ASSERT_EQ(urls->openedURLs.size(), 1u);
    const std::string url = urls->openedURLs[0];
    EXPECT_EQ(url.rfind(google.base() + "/o/oauth2/v2/auth?", 0), 0u) << url;
    EXPECT_EQ(queryValue(url, "client_id"), FakeGoogle::kClientId);
    EXPECT_EQ(queryValue(url, "response_type"), "code");
    EXPECT_EQ(queryValue(url, "code_challenge_method"), "S256");
    EXPECT_EQ(queryValue(url, "code_challenge").size(), 43u);
    EXPECT_GE(queryValue(url, "state").size(), 16u);
    EXPECT_NE(queryValue(url, "scope").find("https://www.googleapis.com/auth/youtube.upload"),
              std::string::npos);
    const std::string redirect = queryValue(url, "redirect_uri");
    EXPECT_EQ(redirect.rfind("http://127.0.0.1:", 0), 0u) << redirect;
    EXPECT_EQ(redirect.back(), '/');
    EXPECT_TRUE(signIn->isSigningIn());
    // A second sign-in gets a fresh state and challenge.
    signIn->signIn(true, [](GoogleSignIn::Result) {});
    ASSERT_EQ(urls->openedURLs.size(), 2u);
    EXPECT_NE(queryValue(urls->openedURLs[1], "state"), queryValue(url, "state"));
    EXPECT_NE(queryValue(urls->openedURLs[1], "code_challenge"), queryValue(url, "code_challenge"));
    EXPECT_EQ(queryValue(urls->openedURLs[1], "prompt"), "select_account consent");
}

// The fake refuses a verifier that does not match the challenge, so a refusal count of 0 shows the
// verifier sent was the right one. The refresh token reaches the keyring asynchronously, which is
// why the test waits for it.
TEST_F(YouTubeProtocolTest, SignInExchangesTheCodeWithTheVerifierAndKeepsTheRefreshToken) {
    const auto result = signInThroughBrowser();
    ASSERT_EQ(result.outcome, GoogleSignIn::Outcome::SignedIn) << result.error;
    EXPECT_EQ(result.accountName, FakeGoogle::kEmail);
    EXPECT_FALSE(signIn->isSigningIn());
    EXPECT_EQ(google.tokenRefusals, 0);  // the fake checks the verifier against the challenge
    ASSERT_TRUE(
        spinUntil([&] { return keyring->secrets.count(GoogleSignIn::kRefreshTokenKey) > 0; }));
    EXPECT_EQ(keyring->secrets[GoogleSignIn::kRefreshTokenKey].rfind("refresh-", 0), 0u);
    EXPECT_TRUE(spinUntil([&] { return signIn->sessionIsStored(); }));
    const auto tokenCalls = google.requests("/token");
    ASSERT_EQ(tokenCalls.size(), 1u);
    const auto form = fake_google::parseForm(tokenCalls[0].body);
    EXPECT_EQ(fake_google::formValue(form, "grant_type"), "authorization_code");
    EXPECT_EQ(fake_google::formValue(form, "code_verifier").size(), 43u);
}

// An answer carrying a state this sign-in did not issue gets a 400. It produces no result and no
// token request, and the listener stays open, so the real consent afterwards still completes the
// sign-in.
TEST_F(YouTubeProtocolTest, AnAnswerWithAnotherStateIsRefusedAndTheRealOneStillCounts) {
    std::optional<GoogleSignIn::Result> result;
    signIn->signIn(false, [&](GoogleSignIn::Result r) { result = r; });
    const std::string redirect = queryValue(urls->openedURLs.back(), "redirect_uri");
    // The trailing '/' is cut off so the address can serve as httplib's base.
    httplib::Client intruder(redirect.substr(0, redirect.size() - 1));
    auto res = intruder.Get("/?code=stolen&state=not-ours");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400);
    // The predicate never holds, so this only pumps the loop for a short while; that gives a
    // wrongly accepted answer time to reach the callback.
    spinUntil([] { return false; }, 0, 0.2);
    EXPECT_FALSE(result.has_value());
    EXPECT_TRUE(google.requests("/token").empty());
    EXPECT_EQ(consentInBrowser(), 200);
    ASSERT_TRUE(spinUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->outcome, GoogleSignIn::Outcome::SignedIn);
}

// Denied consent ends as Cancelled without a session. cancelSignIn reports Cancelled before it
// returns and closes the loopback listener, so a later request cannot connect.
TEST_F(YouTubeProtocolTest, DeniedConsentIsACancelAndCancellingStopsListening) {
    google.denyConsent = true;
    auto result = signInThroughBrowser();
    EXPECT_EQ(result.outcome, GoogleSignIn::Outcome::Cancelled);
    EXPECT_FALSE(signIn->hasSession());

    std::optional<GoogleSignIn::Result> second;
    signIn->signIn(false, [&](GoogleSignIn::Result r) { second = r; });
    const std::string redirect = queryValue(urls->openedURLs.back(), "redirect_uri");
    signIn->cancelSignIn();
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->outcome, GoogleSignIn::Outcome::Cancelled);
    httplib::Client late(redirect.substr(0, redirect.size() - 1));
    EXPECT_FALSE(late.Get("/?code=x&state=y"));  // nobody listens any more
}

// With no keyring, nothing is stored, but the session stays in memory.
TEST_F(YouTubeProtocolTest, WithoutAKeyringTheSessionLastsForThisRunOnly) {
    keyring->available = false;
    ASSERT_EQ(signInThroughBrowser().outcome, GoogleSignIn::Outcome::SignedIn);
    spinUntil([] { return false; }, 0, 0.1);
    EXPECT_FALSE(signIn->sessionIsStored());
    EXPECT_TRUE(signIn->hasSession());
    // An hour later the access token has run out; the refresh token kept in memory renews it.
    plat::RunLoop::main().advance(3700);
    std::optional<GoogleSignIn::Token> token;
    signIn->accessToken([&](GoogleSignIn::Token t) { token = t; });
    ASSERT_TRUE(spinUntil([&] { return token.has_value(); }));
    ASSERT_TRUE(token->accessToken.has_value()) << token->error;
    EXPECT_EQ(google.refreshes, 1);
}

TEST_F(YouTubeProtocolTest, AStoredRefreshTokenSignsInTheNextRunAndARevokedOneAsksForSignIn) {
    ASSERT_EQ(signInThroughBrowser().outcome, GoogleSignIn::Outcome::SignedIn);
    ASSERT_TRUE(spinUntil([&] { return signIn->sessionIsStored(); }));
    // The next run: a new sign-in object finds the keyring's token and refreshes with it.
    signIn = std::make_unique<GoogleSignIn>(settings());
    std::optional<GoogleSignIn::Token> token;
    signIn->accessToken([&](GoogleSignIn::Token t) { token = t; });
    ASSERT_TRUE(spinUntil([&] { return token.has_value(); }));
    EXPECT_TRUE(token->accessToken.has_value()) << token->error;
    EXPECT_EQ(google.refreshes, 1);
    // Google forgets the grant: the next refresh asks the user to sign in and drops the token.
    {
        std::lock_guard lock(google.m);
        google.validRefreshTokens.clear();
    }
    // Invalidating the access token forces the next request to refresh. The refresh is refused
    // because the grant is gone, which yields needsSignIn, drops the session and empties the
    // keyring.
    signIn->invalidateAccessToken();
    token.reset();
    signIn->accessToken([&](GoogleSignIn::Token t) { token = t; });
    ASSERT_TRUE(spinUntil([&] { return token.has_value(); }));
    EXPECT_FALSE(token->accessToken.has_value());
    EXPECT_TRUE(token->needsSignIn);
    EXPECT_FALSE(signIn->hasSession());
    ASSERT_TRUE(spinUntil([&] { return keyring->secrets.empty(); }));
}

TEST_F(YouTubeProtocolTest, SigningOutRevokesTheTokenAtGoogleAndDeletesIt) {
    ASSERT_EQ(signInThroughBrowser().outcome, GoogleSignIn::Outcome::SignedIn);
    ASSERT_TRUE(spinUntil([&] { return signIn->sessionIsStored(); }));
    // The token is copied before signOut, because signing out deletes it from the keyring.
    const std::string refresh = keyring->secrets[GoogleSignIn::kRefreshTokenKey];
    bool done = false;
    signIn->signOut([&] { done = true; });
    ASSERT_TRUE(spinUntil([&] { return done && google.requests("/revoke").size() == 1; }));
    EXPECT_TRUE(google.revoked.count(refresh));
    EXPECT_TRUE(keyring->secrets.empty());
    EXPECT_FALSE(signIn->hasSession());
}

// With no shared sign-in installed, forgetStoredSession revokes the keyring's token using the
// Google settings from the current SharingSettings. The test restores the default SharingSettings
// at the end.
TEST_F(YouTubeProtocolTest, ForgettingTheStoredSessionWithoutASignInRevokesTheKeyringsToken) {
    keyring->secrets[GoogleSignIn::kRefreshTokenKey] = "refresh-old";
    SharingSettings all;
    all.google = settings();
    SharingSettings::setCurrent(all);
    GoogleSignIn::installShared(nullptr);
    GoogleSignIn::forgetStoredSession();
    ASSERT_TRUE(spinUntil([&] { return google.requests("/revoke").size() == 1; }));
    EXPECT_TRUE(google.revoked.count("refresh-old"));
    ASSERT_TRUE(spinUntil([&] { return keyring->secrets.empty(); }));
    SharingSettings::setCurrent(SharingSettings{});
}

// With empty service settings, the sign-in fails before it returns and no browser address is
// opened.
TEST_F(YouTubeProtocolTest, AnUnconfiguredBuildRefusesToSignIn) {
    signIn = std::make_unique<GoogleSignIn>(GoogleServiceSettings{});
    std::optional<GoogleSignIn::Result> result;
    signIn->signIn(false, [&](GoogleSignIn::Result r) { result = r; });
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->outcome, GoogleSignIn::Outcome::Failed);
    EXPECT_TRUE(urls->openedURLs.empty());
}

// The upload must send the whole file in three chunks with a bearer token on each, and open the
// session with the file's length. The metadata must carry category 1, the tags and public privacy.
// Progress must never fall back and must end at the file's size, and nothing may still be running
// afterwards.
TEST_F(YouTubeProtocolTest, UploadSendsTheMetadataAndTheFileInChunks) {
    ASSERT_EQ(signInThroughBrowser().outcome, GoogleSignIn::Outcome::SignedIn);
    Outcome out;
    startUpload(out);
    ASSERT_TRUE(spinUntil([&] { return out.done(); }));
    ASSERT_TRUE(out.result.has_value()) << describeYouTubeError(*out.error).message;
    EXPECT_EQ(google.uploadedBytes, videoBytes);
    EXPECT_EQ(google.chunksReceived, 3);  // 256 + 256 + 188 KiB
    for (const auto& put : google.requests("/upload/session/"))
        EXPECT_EQ(put.header("Authorization").rfind("Bearer access-", 0), 0u);
    const plat::Value meta(google.openedMetadata);
    EXPECT_EQ(meta["snippet"]["title"].asString(), "Santa says hi");
    EXPECT_EQ(meta["snippet"]["description"].asString(), "Ho ho ho");
    EXPECT_EQ(meta["snippet"]["categoryId"].asString(), "1");
    ASSERT_EQ(meta["snippet"]["tags"].asArray().size(), 3u);
    EXPECT_EQ(meta["snippet"]["tags"].asArray()[2].asString(), "funny");
    EXPECT_EQ(meta["status"]["privacyStatus"].asString(), "public");
    const auto opens = google.requests("/upload/youtube/v3/videos");
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].header("X-Upload-Content-Length"), std::to_string(videoBytes.size()));

    EXPECT_EQ(out.result->videoId, "vid123");
    EXPECT_EQ(out.result->watchUrl, "https://www.youtube.com/watch?v=vid123");
    EXPECT_EQ(out.result->embedUrl, "https://www.youtube.com/embed/vid123");
    EXPECT_EQ(out.result->thumbnailUrl, "https://i.ytimg.com/vi/vid123/hqdefault.jpg");
    // The metadata asked for public, but the result reads its privacy from the resource the server
    // returned.
    EXPECT_EQ(out.result->privacyStatus, "private");
    EXPECT_NE(out.result->resourceJson.find("\"youtube#video\""), std::string::npos);
    ASSERT_FALSE(out.progress.empty());
    EXPECT_EQ(out.progress.back().first, static_cast<std::int64_t>(videoBytes.size()));
    for (std::size_t i = 1; i < out.progress.size(); ++i)
        EXPECT_GE(out.progress[i].first, out.progress[i - 1].first);
    EXPECT_FALSE(uploader->isRunning());
    EXPECT_EQ(plat::HttpClient::shared().activeCount(), 0u);
}

// First the half-chunk fault runs alone. Once the server has counted one chunk and cleared that
// fault, the predicate arms two more 503s. Afterwards the log must show a status query and a PUT
// that starts at byte 131072, which is half of a 256 KiB chunk.
TEST_F(YouTubeProtocolTest, AHalfStoredChunkAndServerErrorsResumeFromTheConfirmedByte) {
    ASSERT_EQ(signInThroughBrowser().outcome, GoogleSignIn::Outcome::SignedIn);
    {
        std::lock_guard lock(google.m);
        google.halfChunkThen503 = true;
        google.serverErrorsOnChunk = 0;
    }
    Outcome out;
    startUpload(out);
    // The second chunk's half arrives, then 503 twice more while resuming.
    ASSERT_TRUE(spinUntil(
        [&] {
            std::lock_guard lock(google.m);
            if (google.chunksReceived == 1 && !google.halfChunkThen503)
                google.serverErrorsOnChunk = 2;
            return out.done();
        },
        1.0));
    ASSERT_TRUE(out.result.has_value()) << describeYouTubeError(*out.error).message;
    EXPECT_EQ(google.uploadedBytes, videoBytes);
    EXPECT_GE(uploader->retries(), 1);
    // After the 503 the client asked how much arrived and went on from there.
    bool askedStatus = false, resumedMidChunk = false;
    for (const auto& put : google.requests("/upload/session/")) {
        const std::string range = put.header("Content-Range");
        askedStatus = askedStatus || range.rfind("bytes */", 0) == 0;
        resumedMidChunk = resumedMidChunk || range.rfind("bytes 131072-", 0) == 0;
    }
    EXPECT_TRUE(askedStatus);
    EXPECT_TRUE(resumedMidChunk);
}

// A proxy between the client and the fake cuts one connection. `opened` makes sure the cut is
// armed only once, after the first session PUT has arrived. The upload still completes with every
// byte.
TEST_F(YouTubeProtocolTest, ADroppedConnectionResumes) {
    CuttingProxy proxy(google.port);
    signIn = std::make_unique<GoogleSignIn>(settings(proxy.base()));
    ASSERT_EQ(signInThroughBrowser().outcome, GoogleSignIn::Outcome::SignedIn);
    Outcome out;
    // The session open and the first chunk go through; the second chunk is cut after 100 KB.
    std::int64_t opened = -1;
    startUpload(out);
    ASSERT_TRUE(spinUntil(
        [&] {
            if (opened < 0 && !google.requests("/upload/session/").empty()) {
                opened = 1;
                proxy.cutAfter(100000);
            }
            return out.done();
        },
        1.0));
    ASSERT_TRUE(out.result.has_value()) << describeYouTubeError(*out.error).message;
    EXPECT_EQ(proxy.cuts(), 1);
    EXPECT_GE(uploader->retries(), 1);
    EXPECT_EQ(google.uploadedBytes, videoBytes);
}

// A single 401 costs one refresh, and the upload then succeeds. On the second upload, a 401 that
// comes right after a refresh is not refreshed again; it ends the upload with needsSignIn.
TEST_F(YouTubeProtocolTest, A401RefreshesTheTokenOnceAndASecondOneAsksForSignIn) {
    ASSERT_EQ(signInThroughBrowser().outcome, GoogleSignIn::Outcome::SignedIn);
    {
        std::lock_guard lock(google.m);
        google.unauthorizedChunks = 1;
    }
    Outcome out;
    startUpload(out);
    ASSERT_TRUE(spinUntil([&] { return out.done(); }, 1.0));
    ASSERT_TRUE(out.result.has_value()) << describeYouTubeError(*out.error).message;
    EXPECT_EQ(uploader->tokenRefreshes(), 1);
    EXPECT_EQ(google.refreshes, 1);
    EXPECT_EQ(google.uploadedBytes, videoBytes);

    {
        std::lock_guard lock(google.m);
        google.unauthorizedChunks = 2;
    }
    Outcome second;
    startUpload(second);
    ASSERT_TRUE(spinUntil([&] { return second.done(); }, 1.0));
    ASSERT_TRUE(second.error.has_value());
    EXPECT_TRUE(second.error->needsSignIn);
    EXPECT_EQ(uploader->tokenRefreshes(), 1);
    EXPECT_EQ(describeYouTubeError(*second.error).message,
              "Your Google sign-in has expired. Please sign in again.");
}

// Each case makes the session open fail with the given reason and status, and checks the text and
// whether linking an account is offered. A 1000-byte file keeps each case to one short upload.
TEST_F(YouTubeProtocolTest, DataApiRefusalsBecomeTheirTexts) {
    ASSERT_EQ(signInThroughBrowser().outcome, GoogleSignIn::Outcome::SignedIn);
    struct Case {
        std::string reason;
        int status;
        std::string text;
        bool link;
    };
    const Case cases[] = {
        {"quotaExceeded", 403,
         "Error while uploading to YouTube (quotaExceeded: Refused: quotaExceeded)", false},
        {"uploadLimitExceeded", 400,
         "Error while uploading to YouTube (uploadLimitExceeded: Refused: uploadLimitExceeded)",
         false},
        {"forbidden", 403, "Error while uploading to YouTube (forbidden: Refused: forbidden)",
         false},
        {"youtubeSignupRequired", 401,
         "Cannot upload because your Google account is not connected with a YouTube account.",
         true},
        {"rateLimitExceeded", 403, "Cannot upload at the moment. Try again in 10 sec.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        {
            std::lock_guard lock(google.m);
            google.openError = c.reason;
            google.openErrorStatus = c.status;
        }
        const int refreshesBefore = google.refreshes;
        Outcome out;
        startUpload(out, 1000);
        ASSERT_TRUE(spinUntil([&] { return out.done(); }, 1.0));
        ASSERT_TRUE(out.error.has_value());
        EXPECT_EQ(out.error->reason, c.reason);
        const auto text = describeYouTubeError(*out.error);
        EXPECT_EQ(text.message, c.text);
        EXPECT_EQ(text.offersLinkAccount, c.link);
        EXPECT_EQ(google.refreshes, refreshesBefore);  // no channel is not an expired token
    }
}

// When 503s never stop, the upload gives up after kMaxRetries retries and reports the last status,
// 503, with the backend error text.
TEST_F(YouTubeProtocolTest, ServerErrorsWithoutEndGiveUpAfterTheRetries) {
    ASSERT_EQ(signInThroughBrowser().outcome, GoogleSignIn::Outcome::SignedIn);
    {
        std::lock_guard lock(google.m);
        google.serverErrorsOnChunk = 1000;
    }
    Outcome out;
    startUpload(out);
    ASSERT_TRUE(spinUntil([&] { return out.done(); }, 4.0));
    ASSERT_TRUE(out.error.has_value());
    EXPECT_EQ(out.error->status, 503);
    EXPECT_EQ(uploader->retries(), YouTubeUploader::kMaxRetries);
    EXPECT_EQ(describeYouTubeError(*out.error).message,
              "Error while uploading to YouTube (backendError: Backend Error)");
}

// The delay is 2^(n-1) seconds up to a cap of 32: 1, 2, 4, and 32 from the sixth retry on.
TEST_F(YouTubeProtocolTest, BackoffDoublesUpToHalfAMinute) {
    EXPECT_EQ(YouTubeUploader::backoffDelay(1), 1);
    EXPECT_EQ(YouTubeUploader::backoffDelay(2), 2);
    EXPECT_EQ(YouTubeUploader::backoffDelay(3), 4);
    EXPECT_EQ(YouTubeUploader::backoffDelay(6), 32);
    EXPECT_EQ(YouTubeUploader::backoffDelay(9), 32);
}

// The gate holds the first chunk inside the server, so exactly one request is in flight when
// cancel runs. Cancel stops everything before it returns. Opening the gate afterwards produces no
// callback and leaves no events pending.
TEST_F(YouTubeProtocolTest, CancellingMidUploadLeavesNothingRunning) {
    ASSERT_EQ(signInThroughBrowser().outcome, GoogleSignIn::Outcome::SignedIn);
    {
        std::lock_guard lock(google.m);
        google.holdChunks = true;
    }
    Outcome out;
    startUpload(out);
    ASSERT_TRUE(spinUntil([&] { return google.waitingAtGate() == 1; }));
    EXPECT_EQ(plat::HttpClient::shared().activeCount(), 1u);
    uploader->cancel();
    EXPECT_FALSE(uploader->isRunning());
    EXPECT_EQ(plat::HttpClient::shared().activeCount(), 0u);
    google.openGate();
    spinUntil([] { return false; }, 1.0, 0.3);
    EXPECT_FALSE(out.done());
    EXPECT_EQ(plat::RunLoop::main().pendingEventCount(), 0u);
}

// Without an id the resource yields nothing, and so does text that is not JSON. Without thumbnails
// the address is built from the id, and the privacy comes from status.
TEST(YouTubeResult, ResourceWithoutThumbnailsUsesTheUsualAddress) {
    auto r = youTubeResultFromResource(R"({"id":"abc","status":{"privacyStatus":"unlisted"}})");
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->thumbnailUrl, "https://i.ytimg.com/vi/abc/hqdefault.jpg");
    EXPECT_EQ(r->privacyStatus, "unlisted");
    EXPECT_FALSE(youTubeResultFromResource(R"({"kind":"youtube#video"})").has_value());
    EXPECT_FALSE(youTubeResultFromResource("not json").has_value());
}

// The account name is the email in the token's middle segment, read as base64url JSON. A token
// without three segments, or with a middle that does not decode, yields an empty string.
TEST(YouTubeResult, IdTokenGivesTheAccountsAddress) {
    const std::string payload = plat::base64UrlEncode(R"({"email":"elf@example.org"})");
    EXPECT_EQ(accountNameFromIdToken("eyJhbGciOiJSUzI1NiJ9." + payload + ".sig"),
              "elf@example.org");
    EXPECT_EQ(accountNameFromIdToken("garbage"), "");
    EXPECT_EQ(accountNameFromIdToken("a.!!!.c"), "");
}

// Without an app id the sharer address is used, with the link as its u parameter. With an app id
// the share dialog is used, with display=page and the link as href, plus redirect_uri when one is
// set. Reserved characters, spaces and UTF-8 bytes are all percent-encoded.
TEST(FacebookShareAddress, DialogAndSharerAddressesAreEncoded) {
    FacebookSettings s;
    EXPECT_EQ(facebookShareURL(s, "https://www.youtube.com/watch?v=vid 1&x=ü"),
              "https://www.facebook.com/sharer/sharer.php?u=https%3A%2F%2Fwww.youtube.com%2Fwatch"
              "%3Fv%3Dvid%201%26x%3D%C3%BC");
    s.appId = "123456789012345";
    EXPECT_EQ(facebookShareURL(s, "https://www.youtube.com/watch?v=vid123"),
              "https://www.facebook.com/dialog/share?app_id=123456789012345&display=page&href="
              "https%3A%2F%2Fwww.youtube.com%2Fwatch%3Fv%3Dvid123");
    s.redirectUrl = "https://yulemimic.example/shared?from=fb";
    EXPECT_EQ(facebookShareURL(s, "https://x.example/"),
              "https://www.facebook.com/dialog/share?app_id=123456789012345&display=page&href="
              "https%3A%2F%2Fx.example%2F&redirect_uri=https%3A%2F%2Fyulemimic.example%2Fshared"
              "%3Ffrom%3Dfb");
}

class FacebookFileShareTest : public ::testing::Test {
  protected:
    void SetUp() override {
        plat::RunLoop::install(
            std::make_unique<plat::RunLoop>(std::make_unique<plat::VirtualClock>(800000000.0)));
        // The opener and the photo library record calls instead of acting on them, and the raw
        // pointers let the tests read those records. TearDown installs nullptr for both.
        auto opener = std::make_unique<plat::RecordingURLOpener>();
        urls = opener.get();
        plat::URLOpener::install(std::move(opener));
        auto library = std::make_unique<plat::RecordingPhotoLibrary>();
        photos = library.get();
        plat::PhotoLibrary::install(std::move(library));
        // The pasteboard starts empty, so the failed-save test can tell that nothing was copied.
        plat::Pasteboard::setString("");
    }
    void TearDown() override {
        plat::URLOpener::install(nullptr);
        plat::PhotoLibrary::install(nullptr);
        plat::RunLoop::uninstall();
    }
    plat::RecordingURLOpener* urls = nullptr;
    plat::RecordingPhotoLibrary* photos = nullptr;
};

// The video goes to the photo library, the comment to the pasteboard, and the page address is
// opened as the href of the share dialog. The saved result is non-empty and appears in the text
// shown afterwards, along with a mention of the clipboard.
TEST_F(FacebookFileShareTest, TheVideoIsSavedTheCommentCopiedAndThePageOpened) {
    FacebookSettings s;
    s.appId = "42";
    s.pageUrl = "https://www.facebook.com/yulemimic";
    std::optional<std::pair<std::string, std::string>> answer;
    shareFileOnFacebook(s, "/tmp/AR_Video.mp4", false, "Look at Santa!",
                        [&](const std::string& saved, const std::string& error) {
                            answer = {saved, error};
                        });
    ASSERT_TRUE(spinUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(answer->second, "");
    EXPECT_FALSE(answer->first.empty());
    ASSERT_EQ(photos->savedVideos.size(), 1u);
    EXPECT_EQ(photos->savedVideos[0], "/tmp/AR_Video.mp4");
    EXPECT_EQ(plat::Pasteboard::string(), "Look at Santa!");
    ASSERT_EQ(urls->openedURLs.size(), 1u);
    EXPECT_EQ(urls->openedURLs[0],
              "https://www.facebook.com/dialog/share?app_id=42&display=page&href=https%3A%2F%2F"
              "www.facebook.com%2Fyulemimic");
    const std::string text = facebookFileSharedText(answer->first, false, true);
    EXPECT_NE(text.find(answer->first), std::string::npos);
    EXPECT_NE(text.find("clipboard"), std::string::npos);
}

// The library's error is passed through as it is, and nothing is copied or opened after a failed
// save.
TEST_F(FacebookFileShareTest, AFailedSaveCopiesNothingAndOpensNothing) {
    photos->answerError = "The disk is full.";
    std::optional<std::string> error;
    shareFileOnFacebook(FacebookSettings{}, "/tmp/AR_Video.mp4", false, "Hi",
                        [&](const std::string&, const std::string& e) { error = e; });
    ASSERT_TRUE(spinUntil([&] { return error.has_value(); }));
    EXPECT_EQ(*error, "The disk is full.");
    EXPECT_EQ(plat::Pasteboard::string(), "");
    EXPECT_TRUE(urls->openedURLs.empty());
}

}  // namespace

namespace {

TEST(UserCredentialsFile, KeepsTheAccountNameOnlyAndDropsAnOldPassword) {
    // The folder is removed before it is configured, so every run starts with no credentials file.
    const std::string dir = std::string(YM_TEST_DATA_DIR) + "/sharing/UserCredentialsFile";
    plat::removeItem(dir);
    plat::Paths::configureDataDir(dir);
    plat::Paths::prepareFolders(nullptr);
    EXPECT_EQ(UserCredentials::load().username, "");  // no file yet

    // An archive of an older version, with the password it kept in the clear.
    struct OldCredentials : plat::Coding {
        std::string archiveClassName() const override { return "UserCredentials"; }
        void encodeWithCoder(plat::KeyedArchiver& c) const override {
            c.encodeString("kusername", "elf@example.org");
            c.encodeString("kpassword", "cookies");
        }
    } old;
    plat::KeyedArchiver archiver;
    archiver.encodeObject("kCredentialsKey", &old);
    ASSERT_TRUE(archiver.writeToFile(UserCredentials::path()));
    UserCredentials c = UserCredentials::load();
    EXPECT_EQ(c.username, "elf@example.org");
    // Saving rewrites the file from what load kept, which is only the username, so the old
    // password is gone from it.
    ASSERT_TRUE(c.save());
    const auto text = plat::readFile(UserCredentials::path());
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->find("cookies"), std::string::npos);
    EXPECT_EQ(UserCredentials::load().username, "elf@example.org");

    // The truncating write replaces the archive with plain text, and load then falls back to an
    // empty username.
    std::ofstream(UserCredentials::path(), std::ios::trunc) << "not an archive";
    EXPECT_EQ(UserCredentials::load().username, "");
}

}  // namespace
