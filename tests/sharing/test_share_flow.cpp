// The share menu and the share screen driven as a user drives them: record a performance, stop,
// pick a choice in the menu with a tap through the window, and see what the photo library, the
// mail program and the alerts get.
#include <gtest/gtest.h>

#include <map>

#include "ShareFixture.h"
#include "character/SantaHarness.h"
#include "platform/Application.h"
#include "platform/FileSystem.h"
#include "platform/MailComposer.h"
#include "platform/PhotoLibrary.h"
#include "platform/PropertyList.h"
#include "platform/Reachability.h"
#include "sharing/ConvertingVideoView.h"
#include "sharing/FacebookSharePath.h"
#include "sharing/Preshare.h"
#include "sharing/ShareMainView.h"
#include "sharing/ShareServices.h"
#include "sharing/SharingSessionData.h"
#include "sharing/facebook/FacebookPanels.h"

using namespace santa_test;

namespace {

// Answers alerts by their title (the first button unless told otherwise) and keeps them.
struct Alerts {
    Alerts() {
        plat::Application::shared().alertPresenter = [this](const plat::Application::Alert& a) {
            titles.push_back(a.title);
            messages.push_back(a.message);
            int button = 0;
            if (auto it = answers.find(a.title); it != answers.end()) button = it->second;
            if (a.onDismiss)
                plat::RunLoop::main().post([done = a.onDismiss, button] { done(button); });
        };
    }
    ~Alerts() { plat::Application::shared().alertPresenter = nullptr; }
    bool shown(const std::string& title) const {
        return std::find(titles.begin(), titles.end(), title) != titles.end();
    }
    std::map<std::string, int> answers;
    std::vector<std::string> titles, messages;
};

// Analytics events as the share flow sends them.
struct EventLog : ShareServices {
    std::vector<std::pair<std::string, std::map<std::string, std::string>>> events;
    bool online = true;
    bool hasInternetReachability() const override { return online; }
    void logEvent(const std::string& name,
                  const std::map<std::string, std::string>& args) override {
        events.emplace_back(name, args);
    }
};

class ShareFlow : public share_test::ShareFixture {
  protected:
    void SetUp() override {
        auto log = std::make_unique<EventLog>();
        events = log.get();
        startApp(std::move(log));
    }

    bool menuShown() const { return h->santa().preshare() != nullptr; }
    static bool onScreen(plat::View& v, const std::function<bool(plat::View&)>& pred) {
        if (pred(v)) return true;
        for (plat::View* s : v.subviews())
            if (onScreen(*s, pred)) return true;
        return false;
    }

    EventLog* events = nullptr;
};

TEST_F(ShareFlow, StoppingARecordingShowsTheShareMenuWithItsButtons) {
    recordAndStop();
    Preshare* menu = h->santa().preshare();
    EXPECT_TRUE(h->santa().animationsPaused());
    EXPECT_TRUE(h->santa().recordVideoButton()->isHidden());  // every control hidden
    EXPECT_EQ(menu->label()->text(), "Share to:");
    // MP4 videos: Play at 80, then Photos, Mail, Facebook, YouTube one row step apart from 200.
    const double x = (320 - 244) / 2.0;
    EXPECT_EQ(menu->btnPlay()->frame().origin, (plat::Point{x, 80}));
    EXPECT_EQ(menu->btnSharePhotos()->frame().origin, (plat::Point{x, 200}));
    EXPECT_EQ(menu->btnShareMail()->frame().origin, (plat::Point{x, 264}));
    EXPECT_EQ(menu->btnShareFacebook()->frame().origin, (plat::Point{x, 328}));
    EXPECT_EQ(menu->btnShareYoutube()->frame().origin, (plat::Point{x, 392}));
    EXPECT_EQ(menu->label()->frame().origin.y, 200 - 55);
    EXPECT_EQ(menu->btnClose()->frame().origin.y, 0);
}

TEST_F(ShareFlow, PhotosConvertsTheRecordingShowsProgressAndSavesTheVideo) {
    recordAndStop();
    // The conversion panel is on screen while the video is made.
    bool sawPanel = false;
    h->window().rootView();  // the panel shows at once for the photo library
    ASSERT_EQ(run("share photos\n"), 0) << lastError;
    ShareMainView* share = h->santa().shareMainView();
    ASSERT_NE(share, nullptr);
    sawPanel = share->convertingVideoView() != nullptr;
    ASSERT_EQ(library->savedVideos.size(), 1u);
    EXPECT_EQ(library->savedVideos[0], AnimRecording::documentsPathAR("AR_Video.mp4"));
    ASSERT_NE(share->shareMessage(), nullptr);
    EXPECT_EQ(share->shareMessage()->label()->text(), "Your video was saved to Photos.");
    EXPECT_TRUE(sawPanel);  // it stays until the message is closed
    EXPECT_TRUE(share->convertingViewShown());
    EXPECT_EQ(events->events.front().first, "ShareMenuClicked");
    EXPECT_EQ(events->events.front().second.at("video"), "library");
    EXPECT_EQ(events->events.back().first, "ShareMenuCompleted");
    EXPECT_EQ(events->events.back().second.at("video"), "library");

    // Closing the message: the rate prompt (never asked before), "No thanks", the menu again.
    Alerts alerts;
    ASSERT_EQ(run("press close\nwait 0.5\n"), 0) << lastError;
    ASSERT_TRUE(alerts.shown("Like This App?"));
    EXPECT_TRUE(menuShown());
    EXPECT_EQ(h->santa().shareMainView(), nullptr);
    EXPECT_EQ(ShareServices::shared().sharingSession().videoPath(),
              AnimRecording::documentsPathAR("AR_Video.mp4"));

    // The same recording again: no second conversion, no progress panel.
    alerts.titles.clear();
    ASSERT_EQ(run("share photos\n"), 0) << lastError;
    share = h->santa().shareMainView();
    ASSERT_NE(share, nullptr);
    EXPECT_FALSE(share->convertingViewShown());
    EXPECT_EQ(library->savedVideos.size(), 2u);
    // Asked once less than 16 hours ago: no prompt, straight back to the menu.
    ASSERT_EQ(run("press close\nwait 0.5\n"), 0) << lastError;
    EXPECT_FALSE(alerts.shown("Like This App?"));
    EXPECT_TRUE(menuShown());
}

TEST_F(ShareFlow, MailHandsTheVideoOverWithItsNameTypeAndSize) {
    AnimRecording::sharedRecording().setFFmpegVideo(false);  // an AVI
    recordAndStop();
    EXPECT_EQ(h->santa().preshare()->btnSharePhotos(), nullptr);  // AVI: no photo library
    EXPECT_EQ(h->santa().preshare()->btnShareMail()->frame().origin.y, 200);
    Alerts alerts;
    ASSERT_EQ(run("share mail\n"), 0) << lastError;
    ASSERT_EQ(composer->composed.size(), 1u);
    const plat::MailMessage& m = composer->composed[0];
    EXPECT_EQ(m.subject, "Yulemimic video");
    ASSERT_TRUE(m.attachment);
    EXPECT_EQ(m.attachment->fileName, "Yulemimic.avi");
    EXPECT_EQ(m.attachment->mimeType, "video/x-msvideo");
    EXPECT_EQ(m.attachment->path, AnimRecording::documentsPathAR("AR_Video.avi"));
    const auto bytes = plat::fileSize(m.attachment->path);
    ASSERT_TRUE(bytes);
    EXPECT_TRUE(m.bodyIsHTML);
    EXPECT_EQ(m.body, "<p>Video size: " + std::to_string(*bytes / 1024) + " kB</p>");
    ShareMainView* share = h->santa().shareMainView();
    ASSERT_NE(share, nullptr);
    ASSERT_NE(share->shareMessage(), nullptr);
    EXPECT_EQ(share->shareMessage()->label()->text(), "Mail was sent.");
    EXPECT_EQ(events->events.back().first, "ShareMenuCompleted");
    EXPECT_EQ(events->events.back().second.at("video"), "email");
}

TEST_F(ShareFlow, ACancelledMailReturnsToTheMenuAndAnMp4IsAttachedAsSuch) {
    composer->answer = plat::MailResult::Cancelled;
    recordAndStop();
    ASSERT_EQ(run("share mail\n"), 0) << lastError;
    ASSERT_EQ(composer->composed.size(), 1u);
    EXPECT_EQ(composer->composed[0].attachment->fileName, "Yulemimic.mp4");
    EXPECT_EQ(composer->composed[0].attachment->mimeType, "video/mp4");
    EXPECT_TRUE(menuShown());
    EXPECT_EQ(h->santa().shareMainView(), nullptr);
}

TEST_F(ShareFlow, WithoutAMailProgramTheUserIsToldAndTheMenuComesBack) {
    composer->canSend = false;
    recordAndStop();
    Alerts alerts;
    ASSERT_EQ(run("share mail\nwait 0.5\n"), 0) << lastError;
    EXPECT_TRUE(composer->composed.empty());
    ASSERT_TRUE(alerts.shown("Error"));
    EXPECT_EQ(alerts.messages.back(), "Cannot send email, your email client is not configured.");
    EXPECT_TRUE(menuShown());
}

TEST_F(ShareFlow, AFailedConversionSaysSoAndOffersNothingHalfWritten) {
    recordAndStop();
    // A file where the caches folder should be: the conversion cannot write anything.
    const std::string caches = plat::Paths::caches();
    plat::removeItem(caches);
    plat::writeFileAtomically(caches, "in the way");
    Alerts alerts;
    ASSERT_EQ(run("share photos\nwait 0.5\n"), 0) << lastError;
    ASSERT_TRUE(alerts.shown("Video converting failed"));
    EXPECT_EQ(alerts.messages.back(),
              "Please ensure you have enough space left on the device to make a video (20MB+).");
    EXPECT_TRUE(library->savedVideos.empty());
    EXPECT_TRUE(menuShown());
    plat::removeItem(caches);
}

// The screen's side of the conversion's answer: a failed conversion is a failure even when a
// file (a stale or half-written one) lies where the video goes.
struct MenuCounter : ShareMainViewDelegate {
    int menus = 0;
    void showActionSheet() override { ++menus; }
    void pauseAnimations() override {}
};

TEST_F(ShareFlow, AFailedConversionIsAFailureEvenWithAFileWhereTheVideoGoes) {
    const std::string video = AnimRecording::sharedRecording().videoRecordingPath();
    plat::createDirectories(plat::deletingLastPathComponent(video));
    plat::writeFileAtomically(video, "half a video");
    Alerts alerts;
    MenuCounter menu;
    {
        ShareMainView share;
        share.setShareType(ShareMainView::kShareMailVideo);
        share.setDelegate(&menu);
        share.doneConvertingVideo(false);
        h->advance(1.0);
        EXPECT_TRUE(alerts.shown("Video converting failed"));
        EXPECT_TRUE(composer->composed.empty());
        EXPECT_EQ(menu.menus, 1);
    }
    alerts.titles.clear();
    composer->answer = plat::MailResult::Cancelled;  // back to the menu when it is handed over
    {
        ShareMainView share;  // the same file after a conversion that succeeded: mailed
        share.setShareType(ShareMainView::kShareMailVideo);
        share.setDelegate(&menu);
        share.doneConvertingVideo(true);
        h->advance(1.0);
        EXPECT_FALSE(alerts.shown("Video converting failed"));
        ASSERT_EQ(composer->composed.size(), 1u);
        EXPECT_EQ(composer->composed[0].attachment->path, video);
    }
}

TEST_F(ShareFlow, FacebookAndYouTubeNeedTheInternet) {
    recordAndStop();
    Alerts alerts;
    events->online = false;
    ASSERT_EQ(run("share youtube\nwait 0.5\n"), 0) << lastError;
    ASSERT_TRUE(alerts.shown("No internet connection"));
    EXPECT_NE(alerts.messages.back().find("This video cannot be uploaded"), std::string::npos);
    EXPECT_TRUE(menuShown());
    EXPECT_EQ(h->santa().shareMainView(), nullptr);

    events->online = true;
    alerts.titles.clear();
    ASSERT_EQ(run("share facebook\nwait 0.5\n"), 0) << lastError;
    // Online, the video is converted and the comment form comes up; nothing is pretended done.
    ASSERT_NE(h->santa().shareMainView(), nullptr);
    EXPECT_NE(h->santa().shareMainView()->facebookPath()->beforeUploadView(), nullptr);
    EXPECT_FALSE(menuShown());
    for (const auto& [name, args] : events->events) EXPECT_NE(name, "ShareMenuCompleted");
}

TEST_F(ShareFlow, CloseDeletesTheVideoFilesAndGivesSantaBack) {
    recordAndStop();
    ASSERT_EQ(run("share mail\npress close\nwait 0.5\n"), 0) << lastError;
    ASSERT_TRUE(plat::fileExists(AnimRecording::documentsPathAR("AR_Video.mp4")));
    ASSERT_TRUE(menuShown());
    ASSERT_EQ(run("share close\nwait 0.5\n"), 0) << lastError;
    EXPECT_FALSE(menuShown());
    EXPECT_FALSE(plat::fileExists(AnimRecording::documentsPathAR()));
    EXPECT_FALSE(h->santa().animationsPaused());
    EXPECT_FALSE(h->santa().recordVideoButton()->isHidden());
    bool closeLogged = false;
    for (const auto& [name, args] : events->events)
        closeLogged = closeLogged || (name == "ShareMenuClicked" && args.count("video") &&
                                      args.at("video") == "close");
    EXPECT_TRUE(closeLogged);
}

TEST_F(ShareFlow, PlayReplaysTheRecordingAndTheMenuComesBackAfterIt) {
    recordAndStop();
    ASSERT_EQ(run("share play\n"), 0) << lastError;
    EXPECT_TRUE(h->santa().isAnimationsReplayInProgress());
    EXPECT_FALSE(menuShown());
    EXPECT_TRUE(h->advanceUntil([&] { return menuShown(); }, 10));
}

// A data folder and the app's clock, without a screen (whose animations would run all the
// hours the prompt waits).
struct ClockOnly {
    ClockOnly() {
        plat::RunLoop::install(
            std::make_unique<plat::RunLoop>(std::make_unique<plat::VirtualClock>()));
        dir = (std::filesystem::temp_directory_path() / ("ym-rate-" + std::to_string(::getpid())))
                  .string();
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        plat::Paths::configureDataDir(dir);
    }
    ~ClockOnly() {
        plat::RunLoop::uninstall();
        std::filesystem::remove_all(dir);
    }
    void advance(double s) { plat::RunLoop::main().advance(s); }
    std::string dir;
};

TEST(RatePrompt, CountsAskingsAndRemembersARatingForGood) {
    ClockOnly h;
    const std::string file = plat::Paths::documentsPath("properties.plist");
    EXPECT_FALSE(ShareMainView::hasUserRatedApplication());  // no file
    ShareMainView::userWasAskedToRateApplication(false);
    auto stored = plat::readPropertyList(file);
    ASSERT_TRUE(stored);
    EXPECT_EQ((*stored)["didUserRateApp"].asInt(), 1);
    EXPECT_TRUE(ShareMainView::hasUserRatedApplication());  // asked within 16 hours
    h.advance(57600 + 1);
    EXPECT_FALSE(ShareMainView::hasUserRatedApplication());
    ShareMainView::userWasAskedToRateApplication(false);
    h.advance(57600 + 1);
    EXPECT_FALSE(ShareMainView::hasUserRatedApplication());  // twice: still asked
    ShareMainView::userWasAskedToRateApplication(false);
    h.advance(57600 + 1);
    EXPECT_TRUE(ShareMainView::hasUserRatedApplication());  // three times: never again
    EXPECT_EQ((*plat::readPropertyList(file))["didUserRateApp"].asInt(), 3);

    plat::removeItem(file);
    ShareMainView::userWasAskedToRateApplication(true);
    h.advance(57600 + 1);
    EXPECT_TRUE(ShareMainView::hasUserRatedApplication());  // rated: never again
    EXPECT_EQ((*plat::readPropertyList(file))["didUserRateApp"].asInt(), 3);

    plat::writeFileAtomically(file, "not a property list");
    EXPECT_FALSE(ShareMainView::hasUserRatedApplication());
}

}  // namespace
