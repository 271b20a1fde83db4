// The YouTube and Facebook choices of the share menu, driven as a user drives them: record a
// performance, stop, choose YouTube or Facebook, sign in through the (played) browser against
// a fake Google on 127.0.0.1, type a title, upload, and see the panels, the alerts, what the
// fake received and what the promotion server registered.
#include <gtest/gtest.h>

#include "Classes/Dependencies/VQSettings.h"
#include "FakeGoogle.h"
#include "PromoServer.h"
#include "character/SantaHarness.h"
#include "platform/Application.h"
#include "platform/FileSystem.h"
#include "platform/PhotoLibrary.h"
#include "platform/SecureStore.h"
#include "platform/TextInput.h"
#include "platform/URLOpener.h"
#include "sharing/FacebookSharePath.h"
#include "sharing/ShareMainView.h"
#include "sharing/ShareServices.h"
#include "sharing/SharingSessionData.h"
#include "sharing/SharingSettings.h"
#include "sharing/YouTubeSharePath.h"
#include "sharing/facebook/FacebookPanels.h"
#include "sharing/youtube/GoogleSignIn.h"
#include "sharing/youtube/YouTubePanels.h"

using namespace santa_test;
using fake_google::FakeGoogle;

namespace {

// Share services that always report the network as reachable and keep every logged event, in
// order, so a test can read the last one.
struct Online : ShareServices {
    bool hasInternetReachability() const override { return true; }
    void logEvent(const std::string& name,
                  const std::map<std::string, std::string>& args) override {
        events.emplace_back(name, args);
    }
    std::vector<std::pair<std::string, std::map<std::string, std::string>>> events;
};

// A copy of one alert as the presenter received it.
struct AlertSeen {
    std::string title, message;
    std::vector<std::string> buttons;
};

class YouTubeShare : public ::testing::Test {
  protected:
    // Each platform service is handed to its install() point while a raw pointer to it is kept for
    // the test to inspect. All of them are installed before the SantaHarness is constructed.
    void SetUp() override {
        auto services = std::make_unique<Online>();
        // The pointer stays usable only while the installed object lives; TearDown uninstalls with
        // nullptr.
        online = services.get();
        ShareServices::install(std::move(services));
        auto opener = std::make_unique<plat::RecordingURLOpener>();
        urls = opener.get();
        plat::URLOpener::install(std::move(opener));
        auto photos = std::make_unique<plat::RecordingPhotoLibrary>();
        library = photos.get();
        plat::PhotoLibrary::install(std::move(photos));
        auto store = std::make_unique<plat::MemorySecureStore>();
        keyring = store.get();
        plat::SecureStore::install(std::move(store));
        // Clears the clipboard so the Facebook test's clipboard check sees only what the app
        // copied during the test.
        plat::Pasteboard::setString("");
        configure(true);
        // Records every alert, then answers it with the button index that answer maps to its
        // title, or 0 when the title is not mapped. For example, answer["Error"] = 1 dismisses
        // "Error" alerts with the second button. The dismissal is posted to the main run loop
        // instead of called directly, so it runs on a later loop turn, which tests reach through
        // until().
        plat::Application::shared().alertPresenter = [this](const plat::Application::Alert& a) {
            alerts.push_back({a.title, a.message, a.buttons});
            const int button = answer.count(a.title) ? answer[a.title] : 0;
            if (a.onDismiss)
                plat::RunLoop::main().post([done = a.onDismiss, button] { done(button); });
        };
        h = std::make_unique<SantaHarness>();
        // Intro finished here so every test starts past it.
        h->finishIntro();
    }
    // The harness goes first. The promotion server is torn down only when a test started it:
    // settings are restored, then stop() is called before join() so the thread running run() can
    // end.
    void TearDown() override {
        h.reset();
        if (promo) {
            VQSettings::setCurrent(savedPromo);
            promo->stop();
            promoThread.join();
        }
        // Leaves no sign-in object, settings, open HTTP requests, alert presenter or installed
        // service behind for the next test.
        GoogleSignIn::installShared(nullptr);
        SharingSettings::setCurrent(SharingSettings{});
        plat::HttpClient::shared().cancelAll();
        plat::Application::shared().alertPresenter = nullptr;
        ShareServices::install(nullptr);
        plat::URLOpener::install(nullptr);
        plat::PhotoLibrary::install(nullptr);
        plat::SecureStore::install(nullptr);
    }
    void configure(bool withClient) {
        SharingSettings s;
        if (withClient) {
            s.google.clientId = FakeGoogle::kClientId;
            s.google.clientSecret = FakeGoogle::kClientSecret;
        }
        s.google.authorizationUrl = google.base() + "/o/oauth2/v2/auth";
        s.google.tokenUrl = google.base() + "/token";
        s.google.revocationUrl = google.base() + "/revoke";
        s.google.uploadUrl = google.base() + "/upload/youtube/v3/videos";
        s.facebook.appId = "424242";
        s.facebook.pageUrl = "https://www.facebook.com/yulemimic";
        SharingSettings::setCurrent(s);
        // Discards the shared sign-in object after the settings change, as the tests also do after
        // editing settings themselves.
        GoogleSignIn::installShared(nullptr);
    }

    // Presses record, taps the head, waits 2 seconds, presses record again to stop, and waits half
    // a second before expecting the share menu. An ASSERT failing inside this void helper returns
    // from the helper only, so the calling test continues.
    void recordAndChoose(const std::string& choice) {
        ASSERT_EQ(h->run("button record\n" + tapAt(kHead) + "wait 2\nbutton record\nwait 0.5\n"),
                  0);
        ASSERT_NE(h->santa().preshare(), nullptr);
        std::string error;
        ASSERT_EQ(h->run("share " + choice + "\n", &error), 0) << error;
    }
    ShareMainView* share() { return h->santa().shareMainView(); }
    // Null whenever the share view is gone.
    YouTubeSharePath* path() { return share() ? share()->youtubePath() : nullptr; }

    // Taps the view's middle through the window, as a user would.
    void tap(plat::View* v) {
        ASSERT_NE(v, nullptr);
        // The middle comes from the bounds; for bounds 200 by 40 the local point is (100, 20)
        // before conversion to window coordinates.
        const plat::Rect b = v->bounds();
        const plat::Point p = v->convertToWindow({b.width() / 2, b.height() / 2});
        std::string error;
        // The 0.3 second wait lets the tap's effects run before the next step.
        ASSERT_EQ(h->run(tapAt(p) + "wait 0.3\n", &error), 0) << error;
    }
    void typeInto(plat::View* field, const std::string& text) {
        // The tap gives the field focus, so the typed text lands in it.
        tap(field);
        std::string error;
        ASSERT_EQ(h->run("type " + text + "\n", &error), 0) << error;
    }
    // Turns the app's loop (and its clock) until pred holds or real time runs out.
    bool until(const std::function<bool()>& pred, double seconds = 30) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!pred()) {
            if (std::chrono::steady_clock::now() > end) return false;
            h->advance(0.05);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    int consentInBrowser() {
        // Returns 0 when nothing was opened, so callers asserting 200 fail instead of browsing an
        // empty URL.
        if (urls->openedURLs.empty()) return 0;
        // Browses the last URL the app opened against the fake; the callback keeps turning the
        // app's loop in 0.01 second steps while the browse waits. The final page is kept in
        // lastPage for body checks.
        lastPage = fake_google::browse(google.base(), urls->openedURLs.back(), [this] {
            h->advance(0.01);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        return lastPage.status;
    }
    void signInThroughForm() {
        YouTubeUpload* form = path()->youtubeupload();
        ASSERT_NE(form, nullptr);
        tap(form->signInButton());
        ASSERT_EQ(consentInBrowser(), 200);
        // Sign-in completes asynchronously; the account label showing the fake's email marks it
        // done.
        ASSERT_TRUE(until([&] { return form->accountView()->text() == FakeGoogle::kEmail; }));
    }
    // The real promotion server in-process, where registrations go.
    void startPromotionServer() {
        promo::ServerOptions o;
        o.port = 0;
        o.databasePath = h->dataDir() + "/promo.sqlite";
        o.logPath = h->dataDir() + "/requests.log";
        o.threads = 2;
        promo = std::make_unique<promo::PromoServer>(std::move(o));
        const int port = promo->bind();
        promoThread = std::thread([this] { promo->run(); });
        promo->waitUntilReady();
        savedPromo = VQSettings::current();
        VQSettings s = VQSettings::defaults();
        s.primaryHost = s.alternateHost = "http://127.0.0.1:" + std::to_string(port);
        VQSettings::setCurrent(s);
    }
    // Looks through every alert seen so far, not just the last one.
    bool alerted(const std::string& title) const {
        for (const auto& a : alerts)
            if (a.title == title) return true;
        return false;
    }

    // Constructed before SetUp runs, so configure() can use its base URL.
    FakeGoogle google;
    fake_google::BrowserPage lastPage;  // what the browser showed last
    std::unique_ptr<SantaHarness> h;
    Online* online = nullptr;
    plat::RecordingURLOpener* urls = nullptr;
    plat::RecordingPhotoLibrary* library = nullptr;
    plat::MemorySecureStore* keyring = nullptr;
    std::vector<AlertSeen> alerts;
    // Alert title to the button index the presenter answers with.
    std::map<std::string, int> answer;
    std::unique_ptr<promo::PromoServer> promo;
    std::thread promoThread;
    // Restored in TearDown only when the promotion server was started.
    VQSettings savedPromo;
};

TEST_F(YouTubeShare, WithoutAClientIdTheChoiceSaysSoInOneSentenceBeforeConverting) {
    // Called after SetUp's configure(true), so the client id and secret are cleared for this test.
    configure(false);
    recordAndChoose("youtube");
    ASSERT_TRUE(until([&] { return alerted("YouTube"); }));
    EXPECT_EQ(alerts.back().message,
              "Uploading to YouTube is not available in this version of Yulemimic.");
    // No video was made for a share that cannot happen.
    EXPECT_FALSE(plat::fileExists(AnimRecording::sharedRecording().videoRecordingPath()));
    ASSERT_TRUE(until([&] { return h->santa().preshare() != nullptr; }));  // the menu again
    EXPECT_TRUE(urls->openedURLs.empty());
    // The fake received no request at all.
    EXPECT_TRUE(google.requests("/").empty());
}

TEST_F(YouTubeShare, SignInTypeATitleUploadAndSeeTheResult) {
    startPromotionServer();
    recordAndChoose("youtube");
    ASSERT_NE(path(), nullptr);
    YouTubeUpload* form = path()->youtubeupload();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->accountView()->text(), "Not signed in");
    EXPECT_EQ(form->signInButton()->title(), "Sign in with Google");
    EXPECT_EQ(form->titleView()->text(), "Yulemimic");

    // Uploading before signing in only warns.
    tap(form->shareButton());
    ASSERT_TRUE(alerted("Warning"));
    EXPECT_EQ(alerts.back().message, "Sign in with Google first.");
    EXPECT_TRUE(google.requests("/upload").empty());

    signInThroughForm();
    EXPECT_EQ(form->signInButton()->title(), "Switch account");
    EXPECT_EQ(UserCredentials::load().username, FakeGoogle::kEmail);

    const plat::Point descriptionAt = form->descriptionView()->convertToWindow({0, 0});
    typeInto(form->descriptionView(), "Santa on my desk");
    // The desktop keyboard covers nothing: the form stays where it is while typing.
    ASSERT_TRUE(form->descriptionView()->isFirstResponder());
    h->advance(1);
    EXPECT_EQ(form->descriptionView()->convertToWindow({0, 0}), descriptionAt);
    {
        // The fake's flags are set while holding its mutex m.
        std::lock_guard lock(google.m);
        google.holdChunks = true;  // the progress panel stays while the first chunk waits
    }
    tap(form->shareButton());
    // One chunk request is held at the fake's gate, so the progress panel can be inspected before
    // the upload finishes.
    ASSERT_TRUE(until([&] { return google.waitingAtGate() == 1; }));
    ASSERT_NE(path()->youTubeUploadProgress(), nullptr);
    EXPECT_EQ(path()->youtubeupload(), nullptr);  // the form made way for the progress
    EXPECT_EQ(path()->youTubeUploadProgress()->labelUpload()->text(), "Uploading video...");
    // Releases the held chunk so the upload can complete.
    google.openGate();
    ASSERT_TRUE(until([&] { return path()->uploadYouTubeFinished() != nullptr; }));

    // The fake holds the converted video, with the form's title and description.
    const auto video = plat::readFile(share()->videoPath(), 64 * 1024 * 1024);
    ASSERT_TRUE(video.has_value());
    EXPECT_EQ(google.uploadedBytes, *video);
    const plat::Value meta(google.openedMetadata);
    EXPECT_EQ(meta["snippet"]["title"].asString(), "Yulemimic");
    // rfind at position 0 returning 0 is a prefix check: the description starts with the typed
    // text and may carry more after it.
    EXPECT_EQ(meta["snippet"]["description"].asString().rfind("Santa on my desk", 0), 0u);
    EXPECT_EQ(meta["snippet"]["categoryId"].asString(), "1");

    YouTubeUploadFinished* result = path()->uploadYouTubeFinished();
    EXPECT_EQ(result->labelUploadFinished()->text(), "Your video was uploaded to YouTube.");
    EXPECT_EQ(result->labelPrivacy()->text(),
              "It is private: only you can watch it until you make it public on YouTube.");
    EXPECT_EQ(share()->youtubeVideoUrl, "https://www.youtube.com/watch?v=vid123");
    const SharingSessionData& session = ShareServices::shared().sharingSession();
    EXPECT_EQ(session.youtubeVideoUrl().value_or(""), "https://www.youtube.com/watch?v=vid123");
    EXPECT_EQ(session.ytTitle().value_or(""), "Yulemimic");
    EXPECT_EQ(session.youtubeVideoThumbUrl().value_or(""),
              "https://i.ytimg.com/vi/vid123/hqdefault.jpg");

    // The promotion server registered the video with the resource YouTube answered.
    ASSERT_TRUE(until([&] {
        return promo->store().uploadEntry("https://www.youtube.com/watch?v=vid123").has_value();
    }));
    EXPECT_NE(promo->store()
                  .uploadEntry("https://www.youtube.com/watch?v=vid123")
                  ->find("\"youtube#video\""),
              std::string::npos);

    // "Facebook" opens the Share dialog with the watch link; the result panel stays.
    tap(result->buttonPostToFacebook());
    ASSERT_FALSE(urls->openedURLs.empty());
    // The href is the watch URL percent-encoded.
    EXPECT_EQ(urls->openedURLs.back(),
              "https://www.facebook.com/dialog/share?app_id=424242&display=page&href=https%3A%2F%2F"
              "www.youtube.com%2Fwatch%3Fv%3Dvid123");
    EXPECT_EQ(path()->uploadYouTubeFinished(), result);

    tap(result->buttonClose());
    // Closing is asynchronous; the share view disappears on a later loop turn.
    ASSERT_TRUE(until([&] { return share() == nullptr; }));
    EXPECT_EQ(online->events.back().first, "ShareMenuCompleted");
    EXPECT_EQ(online->events.back().second.at("video"), "youtube");
}

TEST_F(YouTubeShare, TheBrowserPageTellsTheRealOutcomeOfTheSignIn) {
    // Cancel on Google's consent page: the page does not say "Signed in".
    {
        std::lock_guard lock(google.m);
        // The fake denies consent, so the browser page must not claim success.
        google.denyConsent = true;
    }
    recordAndChoose("youtube");
    YouTubeUpload* form = path()->youtubeupload();
    ASSERT_NE(form, nullptr);
    tap(form->signInButton());
    ASSERT_EQ(consentInBrowser(), 200);
    EXPECT_NE(lastPage.body.find("Not signed in"), std::string::npos) << lastPage.body;
    EXPECT_NE(lastPage.body.find("The sign-in was cancelled."), std::string::npos);
    EXPECT_EQ(lastPage.body.find("<h2>Signed in</h2>"), std::string::npos);
    // Waits for the failed sign-in to end before starting the next one.
    ASSERT_TRUE(until([&] { return !GoogleSignIn::shared().isSigningIn(); }));
    EXPECT_EQ(form->accountView()->text(), "Not signed in");

    // Consent given, but the code exchange fails (Google does not know this client's secret).
    {
        std::lock_guard lock(google.m);
        google.denyConsent = false;
    }
    // A wrong secret makes the fake reject the code exchange. The sign-in object is discarded
    // afterwards so the new secret takes effect.
    SharingSettings s = SharingSettings::current();
    s.google.clientSecret = "not-the-secret";
    SharingSettings::setCurrent(s);
    GoogleSignIn::installShared(nullptr);
    tap(form->signInButton());
    ASSERT_EQ(consentInBrowser(), 200);
    EXPECT_NE(lastPage.body.find("Not signed in"), std::string::npos) << lastPage.body;
    EXPECT_NE(lastPage.body.find("invalid_grant"), std::string::npos) << lastPage.body;
    EXPECT_EQ(lastPage.body.find("<h2>Signed in</h2>"), std::string::npos);
    ASSERT_TRUE(until([&] { return alerted("Error"); }));
    EXPECT_EQ(form->accountView()->text(), "Not signed in");

    // And a sign-in that works says so, once the code was exchanged.
    configure(true);
    tap(form->signInButton());
    ASSERT_EQ(consentInBrowser(), 200);
    EXPECT_NE(lastPage.body.find("<h2>Signed in</h2>"), std::string::npos) << lastPage.body;
    ASSERT_TRUE(until([&] { return form->accountView()->text() == FakeGoogle::kEmail; }));
}

TEST_F(YouTubeShare, TheFormRefusesWhatYouTubeWouldRefuseInWords) {
    recordAndChoose("youtube");
    signInThroughForm();
    YouTubeUpload* form = path()->youtubeupload();
    // Angle brackets in the description are refused before any request is made.
    typeInto(form->descriptionView(), "<b>Santa</b> dances");
    tap(form->shareButton());
    ASSERT_TRUE(alerted("Warning"));
    EXPECT_EQ(alerts.back().message,
              "YouTube does not accept the signs < and > in a title or description. Please "
              "remove them.");
    EXPECT_TRUE(google.requests("/upload").empty());
    // The form survives the refusal with its text intact.
    EXPECT_NE(path()->youtubeupload(), nullptr);  // the form stays with what was typed
    EXPECT_EQ(path()->youtubeupload()->descriptionView()->text(), "<b>Santa</b> dances");
}

TEST_F(YouTubeShare, StoppingAnUploadReturnsToTheFormWithWhatWasTyped) {
    recordAndChoose("youtube");
    signInThroughForm();
    YouTubeUpload* form = path()->youtubeupload();
    typeInto(form->descriptionView(), "first try");
    {
        std::lock_guard lock(google.m);
        // Holding the first chunk keeps the upload running while Stop is tapped.
        google.holdChunks = true;
    }
    tap(form->shareButton());
    ASSERT_TRUE(until([&] { return google.waitingAtGate() == 1; }));
    tap(path()->youTubeUploadProgress()->buttonStopUploading());
    EXPECT_EQ(path()->youTubeUploadProgress(), nullptr);
    ASSERT_NE(path()->youtubeupload(), nullptr);
    EXPECT_EQ(path()->youtubeupload()->descriptionView()->text(), "first try");
    // After Stop, neither the uploader nor the HTTP client has anything running.
    EXPECT_FALSE(path()->uploader()->isRunning());
    EXPECT_EQ(plat::HttpClient::shared().activeCount(), 0u);
    // Releases the chunk still held at the fake.
    google.openGate();
}

TEST_F(YouTubeShare, AnAccountWithoutAChannelOffersToLinkIt) {
    {
        std::lock_guard lock(google.m);
        // The fake answers the upload's opening request with this error and a 401 status.
        google.openError = "youtubeSignupRequired";
        google.openErrorStatus = 401;
    }
    // Index 1 picks the alert's second button.
    answer["Error"] = 1;  // "Link my account"
    recordAndChoose("youtube");
    signInThroughForm();
    tap(path()->youtubeupload()->shareButton());
    ASSERT_TRUE(until([&] { return alerted("Error"); }));
    EXPECT_EQ(alerts.back().message,
              "Cannot upload because your Google account is not connected with a YouTube "
              "account.");
    ASSERT_EQ(alerts.back().buttons.size(), 2u);
    EXPECT_EQ(alerts.back().buttons[1], "Link my account");
    // The button answer arrives through the posted dismissal, so the opened URL is polled.
    ASSERT_TRUE(until([&] { return urls->openedURLs.back() == kYouTubeCreateChannelURL; }));
    EXPECT_NE(path()->youtubeupload(), nullptr);  // the form again
    EXPECT_EQ(path()->youTubeUploadProgress(), nullptr);
}

TEST_F(YouTubeShare, QuotaExceededShowsTheFailureWithItsReason) {
    {
        std::lock_guard lock(google.m);
        // Only the error reason is set here; the alert is expected to offer a single button.
        google.openError = "quotaExceeded";
    }
    recordAndChoose("youtube");
    signInThroughForm();
    tap(path()->youtubeupload()->shareButton());
    ASSERT_TRUE(until([&] { return alerted("Error"); }));
    EXPECT_EQ(alerts.back().message,
              "Error while uploading to YouTube (quotaExceeded: Refused: quotaExceeded)");
    // Unlike the channel error, this alert offers no second button.
    EXPECT_EQ(alerts.back().buttons.size(), 1u);
    EXPECT_NE(path()->youtubeupload(), nullptr);
}

TEST_F(YouTubeShare, FacebookSavesTheVideoCopiesTheCommentAndOpensTheSharePage) {
    recordAndChoose("facebook");
    ASSERT_NE(share(), nullptr);
    FacebookSharePath* fb = share()->facebookPath();
    ASSERT_NE(fb->beforeUploadView(), nullptr);
    EXPECT_EQ(fb->beforeUploadView()->labelDescription()->text(), "Add your comment:");
    plat::TextView* comment = fb->beforeUploadView()->descriptionView();
    // The comment field's window position, taken before typing, to show it does not move.
    const plat::Point commentAt = comment->convertToWindow({0, 0});
    typeInto(comment, "Ho ho ho from my desk");
    h->advance(1);
    EXPECT_EQ(comment->convertToWindow({0, 0}), commentAt) << "moved for a keyboard not there";
    // Return ends the typing and adds no line break (the comment goes to the clipboard).
    std::string error;
    // Return ends editing; the comment then goes to the clipboard unchanged.
    ASSERT_EQ(h->run("key return\n", &error), 0) << error;
    EXPECT_FALSE(comment->isFirstResponder());
    tap(fb->beforeUploadView()->shareButton());
    ASSERT_TRUE(until([&] { return fb->uploadFinished() != nullptr; }));
    // Exactly one video was saved to the photo library.
    ASSERT_EQ(library->savedVideos.size(), 1u);
    EXPECT_EQ(plat::Pasteboard::string(), "Ho ho ho from my desk");
    ASSERT_FALSE(urls->openedURLs.empty());
    // front() is the first URL opened, the share dialog for the configured page.
    EXPECT_EQ(urls->openedURLs.front(),
              "https://www.facebook.com/dialog/share?app_id=424242&display=page&href=https%3A%2F%2F"
              "www.facebook.com%2Fyulemimic");
    const std::string text = fb->uploadFinished()->labelText()->text();
    // The finished text names the save folder and mentions the clipboard.
    EXPECT_NE(text.find("Videos/Yulemimic/"), std::string::npos) << text;
    EXPECT_NE(text.find("clipboard"), std::string::npos) << text;
    tap(fb->uploadFinished()->buttonClose());
    ASSERT_TRUE(until([&] { return share() == nullptr; }));
}

}  // namespace
