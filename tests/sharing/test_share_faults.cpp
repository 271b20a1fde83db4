// The share screens' ways out and second thoughts, driven as a user drives them: taps through
// the window's hit-testing on the panels, alerts answered by their buttons, a photo library that
// holds its saves until the test lets them finish.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "ShareFixture.h"
#include "character/SantaHarness.h"
#include "platform/Application.h"
#include "platform/FileSystem.h"
#include "platform/MailComposer.h"
#include "platform/PhotoLibrary.h"
#include "platform/TextInput.h"
#include "platform/URLOpener.h"
#include "platform/UserDefaults.h"
#include "sharing/FacebookSharePath.h"
#include "sharing/MakeVideoController.h"
#include "sharing/PostcardEdit.h"
#include "sharing/ShareMainView.h"
#include "sharing/ShareServices.h"
#include "sharing/ShareWidgets.h"
#include "sharing/SharingSessionData.h"
#include "sharing/SharingSettings.h"
#include "sharing/facebook/FacebookPanels.h"
#include "sharing/facebook/FacebookShare.h"
#include "shell/AppScriptDriver.h"

using namespace santa_test;

namespace {

struct Online : ShareServices {
    bool hasInternetReachability() const override { return true; }
    // No like link from the promotion server: the prompt opens the maker's page.
    std::string fbLikeLink() const override { return {}; }
    void logEvent(const std::string& name, const std::map<std::string, std::string>&) override {
        events.push_back(name);
    }
    std::vector<std::string> events;
};

// Saves that finish only when the test says so; a finished save writes a real copy.
struct HeldPhotoLibrary : plat::PhotoLibrary {
    struct Save {
        std::string source;
        Completion done;
    };
    std::vector<Save> held;
    std::string folder;
    int copies = 0;
    bool isVideoCompatible(const std::string&) override { return true; }
    void saveImage(plat::ImagePtr, Completion done) override {
        held.push_back({{}, std::move(done)});
    }
    void saveVideo(const std::string& path, Completion done) override {
        held.push_back({path, std::move(done)});
    }
    // Finishes the oldest save: the copy is written, its completion runs on the main loop.
    void finishOne() {
        ASSERT_FALSE(held.empty());
        Save s = std::move(held.front());
        held.erase(held.begin());
        plat::createDirectories(folder);
        const std::string copy = folder + "/Yulemimic " + std::to_string(++copies) + ".mp4";
        plat::writeFileAtomically(copy, "video bytes");
        plat::RunLoop::main().post([s, copy] { s.done(copy, {}); });
    }
    std::size_t filesInFolder() const {
        std::size_t n = 0;
        std::error_code ec;
        for (auto it = std::filesystem::directory_iterator(folder, ec);
             !ec && it != std::filesystem::directory_iterator(); ++it)
            ++n;
        return n;
    }
};

struct AlertSeen {
    std::string title, message;
};

class ShareFaults : public share_test::ShareFixture {
  protected:
    void SetUp() override { startApp(); }
    void startApp(const std::string& keptDefaults = {}) {
        auto opener = std::make_unique<plat::RecordingURLOpener>();
        urls = opener.get();
        plat::URLOpener::install(std::move(opener));
        plat::Pasteboard::setString("");
        SharingSettings s;
        s.facebook.appId = "424242";
        s.facebook.pageUrl = "https://www.facebook.com/yulemimic";
        SharingSettings::setCurrent(s);
        plat::Application::shared().alertPresenter = [this](const plat::Application::Alert& a) {
            alerts.push_back({a.title, a.message});
            int button = 0;
            if (auto it = answer.find(a.title); it != answer.end()) button = it->second;
            if (a.onDismiss)
                plat::RunLoop::main().post([done = a.onDismiss, button] { done(button); });
        };
        auto services = std::make_unique<Online>();
        online = services.get();
        Options o;
        // A restart reads the defaults the last run left.
        if (!keptDefaults.empty())
            o.beforeScreen = [keptDefaults] { plat::UserDefaults::resetStandard(keptDefaults); };
        ShareFixture::startApp(std::move(services), o);
    }
    void TearDown() override {
        ShareFixture::TearDown();
        SharingSettings::setCurrent(SharingSettings{});
        plat::Application::shared().alertPresenter = nullptr;
        plat::URLOpener::install(nullptr);
    }
    void recordAndChoose(const std::string& choice) {
        recordAndStop();
        ASSERT_EQ(run("share " + choice + "\n"), 0) << lastError;
    }
    // Santa poses, the postcard is made with Done, and the share menu offers it.
    void makePostcard() {
        ASSERT_EQ(run("button photo\n"), 0) << lastError;
        ASSERT_TRUE(h->advanceUntil([&] { return h->santa().postcardViewController(); }, 10));
        ASSERT_TRUE(h->advanceUntil(
            [&] {
                PostcardEdit* e = h->santa().postcardViewController();
                return e && e->textView() && e->textView()->isFirstResponder();
            },
            6));
        ASSERT_EQ(run("wait 1.5\npress done\nwait 1\n"), 0) << lastError;
        ASSERT_NE(h->santa().preshare(), nullptr);
    }
    ShareMainView* share() { return h->santa().shareMainView(); }
    bool menuShown() { return h->santa().preshare() != nullptr; }
    // Taps the view's middle through the window, as a user would.
    void tap(plat::View* v) {
        ASSERT_NE(v, nullptr);
        const plat::Rect b = v->bounds();
        const plat::Point p = v->convertToWindow({b.width() / 2, b.height() / 2});
        ASSERT_EQ(run(tapAt(p) + "wait 0.3\n"), 0) << lastError;
    }
    void typeInto(plat::View* field, const std::string& text) {
        tap(field);
        ASSERT_EQ(run("type " + text + "\n"), 0) << lastError;
    }
    int fanQuestions() const {
        int n = 0;
        for (const auto& a : alerts) n += a.message == "Become a fan on Facebook?";
        return n;
    }
    std::size_t likeOpened() const {
        std::size_t n = 0;
        for (const auto& u : urls->openedURLs)
            n += u.find("facebook.com/velquin") != std::string::npos;
        return n;
    }

    Online* online = nullptr;
    plat::RecordingURLOpener* urls = nullptr;
    std::vector<AlertSeen> alerts;
    std::map<std::string, int> answer;
};

TEST_F(ShareFaults, APostcardOnFacebookComesBackToTheMenuAfterYesToTheFanQuestion) {
    answer["Yulemimic"] = 1;  // "YES"
    makePostcard();
    ASSERT_EQ(run("share facebook\n"), 0) << lastError;
    ASSERT_NE(share(), nullptr);
    ASSERT_NE(share()->shareMessage(), nullptr);
    EXPECT_NE(share()->shareMessage()->label()->text().find("Your postcard was saved to"),
              std::string::npos);
    EXPECT_EQ(fanQuestions(), 0);  // not over the message
    ASSERT_EQ(run("press close\nwait 0.5\n"), 0) << lastError;
    EXPECT_EQ(fanQuestions(), 1);
    EXPECT_EQ(likeOpened(), 1u);  // the maker's page opened
    // ... and the user is not left on a screen without a panel: the menu is back.
    EXPECT_EQ(share(), nullptr);
    EXPECT_TRUE(menuShown());
    EXPECT_TRUE(h->santa().actionSheetImageMode());
}

TEST_F(ShareFaults, TheFanQuestionIsAskedOnceAcrossSharesAndRestarts) {
    makePostcard();
    ASSERT_EQ(run("share facebook\npress close\nwait 0.5\n"), 0) << lastError;  // "NO"
    EXPECT_EQ(fanQuestions(), 1);
    EXPECT_TRUE(menuShown());
    ASSERT_EQ(run("share facebook\npress close\nwait 0.5\n"), 0) << lastError;
    EXPECT_EQ(fanQuestions(), 1);  // answered: not asked again
    EXPECT_TRUE(menuShown());
    EXPECT_EQ(likeOpened(), 0u);

    // The next start of the app reads the answer back.
    plat::UserDefaults::standard().synchronize();
    const std::string kept = h->dataDir() + "-defaults.plist";
    std::filesystem::copy_file(plat::UserDefaults::standard().path(), kept,
                               std::filesystem::copy_options::overwrite_existing);
    h.reset();
    alerts.clear();
    startApp(kept);
    recordAndChoose("facebook");
    FacebookSharePath* fb = share()->facebookPath();
    ASSERT_NE(fb->beforeUploadView(), nullptr);
    tap(fb->beforeUploadView()->shareButton());
    ASSERT_TRUE(h->advanceUntil([&] { return fb->uploadFinished() != nullptr; }, 5));
    tap(fb->uploadFinished()->buttonClose());
    EXPECT_EQ(share(), nullptr);
    EXPECT_EQ(fanQuestions(), 0);
    std::filesystem::remove(kept);
}

TEST_F(ShareFaults, TheFanQuestionForAVideoWaitsUntilThePanelSayingWhereItIsWasClosed) {
    recordAndChoose("facebook");
    FacebookSharePath* fb = share()->facebookPath();
    tap(fb->beforeUploadView()->shareButton());
    ASSERT_TRUE(h->advanceUntil([&] { return fb->uploadFinished() != nullptr; }, 5));
    h->advance(1);
    EXPECT_EQ(fanQuestions(), 0);
    tap(fb->uploadFinished()->buttonClose());
    EXPECT_EQ(fanQuestions(), 1);
    EXPECT_EQ(share(), nullptr);  // closed after the answer
    EXPECT_FALSE(menuShown());
}

TEST_F(ShareFaults, CancellingTheFacebookSaveLeavesNoCopyNoClipboardAndNoBrowser) {
    auto held = std::make_unique<HeldPhotoLibrary>();
    HeldPhotoLibrary* photos = held.get();
    photos->folder = h->dataDir() + "/Videos/Yulemimic";
    plat::PhotoLibrary::install(std::move(held));
    recordAndChoose("facebook");
    FacebookSharePath* fb = share()->facebookPath();
    ASSERT_NE(fb->beforeUploadView(), nullptr);
    typeInto(fb->beforeUploadView()->descriptionView(), "Ho ho ho");
    tap(fb->beforeUploadView()->shareButton());
    ASSERT_NE(fb->uploadProgress(), nullptr);
    ASSERT_EQ(photos->held.size(), 1u);

    // X on "Saving video...": the comment form again, and the save that finishes later is undone.
    tap(fb->uploadProgress()->facebookCancelUploadButton());
    ASSERT_NE(fb->beforeUploadView(), nullptr);
    photos->finishOne();
    h->advance(1);
    EXPECT_TRUE(urls->openedURLs.empty());
    EXPECT_EQ(plat::Pasteboard::string(), "");
    EXPECT_EQ(photos->filesInFolder(), 0u);
    EXPECT_EQ(fb->uploadFinished(), nullptr);
    EXPECT_NE(fb->beforeUploadView(), nullptr);

    // Submitting again saves one copy, and says so.
    tap(fb->beforeUploadView()->shareButton());
    photos->finishOne();
    ASSERT_TRUE(h->advanceUntil([&] { return fb->uploadFinished() != nullptr; }, 2));
    EXPECT_EQ(photos->filesInFolder(), 1u);
    EXPECT_EQ(plat::Pasteboard::string(), "Ho ho ho");
    EXPECT_EQ(urls->openedURLs.size(), 1u);
    tap(fb->uploadFinished()->buttonClose());
    ASSERT_EQ(share(), nullptr);

    // The same when the share screen was closed while saving.
    plat::Pasteboard::setString("");
    urls->openedURLs.clear();
    plat::UserDefaults::standard().setBool(ShareMainView::kFanAnsweredKey, true);
    ASSERT_EQ(run("wait 0.5\nbutton record\n" + tapAt(kHead) +
                  "wait 2\nbutton record\nwait 0.5\nshare facebook\n"),
              0)
        << lastError;
    fb = share()->facebookPath();
    tap(fb->beforeUploadView()->shareButton());
    tap(fb->uploadProgress()->facebookCancelUploadButton());
    tap(fb->beforeUploadView()->closeButton());
    ASSERT_EQ(share(), nullptr);
    photos->finishOne();
    h->advance(1);
    EXPECT_TRUE(urls->openedURLs.empty());
    EXPECT_EQ(plat::Pasteboard::string(), "");
    EXPECT_EQ(photos->filesInFolder(), 1u);  // only the copy the user kept
}

TEST_F(ShareFaults, QuittingDuringAConversionStopsItInsteadOfWaitingForIt) {
    ASSERT_EQ(run("button record\n" + tapAt(kHead) + "wait 30\nbutton record\nwait 0.5\n"), 0);
    plat::Button* mail = AppScriptDriver::shareMenuButtonNamed(h->santa(), "mail");
    ASSERT_NE(mail, nullptr);
    // A tap on Mail; the script driver would wait for the whole conversion, so the touch goes in
    // by hand and the app's loop turns while the video is made.
    const plat::Point p = mail->convertToWindow({mail->bounds().midX(), mail->bounds().midY()});
    h->window().injectTouch(plat::TouchPhase::Began, 77, p);
    h->advance(0.1);
    h->window().injectTouch(plat::TouchPhase::Ended, 77, p);
    h->advance(0.0);
    ASSERT_NE(share(), nullptr);
    ASSERT_EQ(MakeVideoController::runningCount(), 1);
    AnimRecording& rec = AnimRecording::sharedRecording();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (rec.lastEncodedFrames() < 20 && MakeVideoController::runningCount() > 0 &&
           std::chrono::steady_clock::now() < end) {
        h->advance(0.0);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_GE(rec.lastEncodedFrames(), 20);
    ASSERT_EQ(MakeVideoController::runningCount(), 1);  // the encoder is at work
    h.reset();  // the window closes: the screens go, the conversion with them
    EXPECT_EQ(MakeVideoController::runningCount(), 0);
    EXPECT_FALSE(rec.isVideoProcessed());  // stopped, not run to its end
    EXPECT_LT(rec.lastEncodedFrames(), 200);
}

TEST_F(ShareFaults, AMailHandedToTheMailProgramSaysSoAndIsNotCountedAsSent) {
    composer->answer = plat::MailResult::HandedOver;
    recordAndChoose("mail");
    ASSERT_EQ(composer->composed.size(), 1u);
    ASSERT_NE(share(), nullptr);
    ASSERT_NE(share()->shareMessage(), nullptr);
    EXPECT_EQ(share()->shareMessage()->label()->text(),
              "Your mail was handed to your mail program: send it from there.");
    for (const auto& e : online->events) EXPECT_NE(e, "ShareMenuCompleted");
    ASSERT_EQ(run("press close\nwait 0.5\n"), 0) << lastError;
    EXPECT_TRUE(menuShown());  // the rate prompt ("No thanks"), then the menu
}

TEST(FacebookFileText, SaysWhereToAddTheFileWhenTheBrowserDidNotOpen) {
    const std::string opened = facebookFileSharedText("/v/x.mp4", false, false, true);
    const std::string closed = facebookFileSharedText("/v/x.mp4", false, false, false);
    EXPECT_NE(opened.find("the Facebook page that opened"), std::string::npos);
    EXPECT_EQ(closed.find("opened."), std::string::npos) << closed;
    EXPECT_NE(closed.find("could not be opened"), std::string::npos) << closed;
}

}  // namespace
