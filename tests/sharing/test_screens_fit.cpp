// Every screen of the main screen's share side fits, in every device class: Santa's screen with
// its controls and the recording countdown, the share menu (video and postcard), the conversion
// panel and the messages, the YouTube and Facebook panels with their longest texts, the postcard
// editor and the alerts. Nothing sticks out of its container or the window, and no text is cut
// where it must be read in full.
#include <gtest/gtest.h>

#include <set>

#include "character/SantaHarness.h"
#include "platform/AlertView.h"
#include "platform/Application.h"
#include "platform/LayoutCheck.h"
#include "platform/MailComposer.h"
#include "platform/PhotoLibrary.h"
#include "platform/UserDirs.h"
#include "sharing/ConvertingVideoView.h"
#include "sharing/PostcardEdit.h"
#include "sharing/Preshare.h"
#include "sharing/ShareMainView.h"
#include "sharing/ShareServices.h"
#include "sharing/ShareWidgets.h"
#include "sharing/SharingSessionData.h"
#include "sharing/facebook/FacebookPanels.h"
#include "sharing/facebook/FacebookShare.h"
#include "sharing/youtube/YouTubePanels.h"
#include "support/DeviceClasses.h"

using namespace santa_test;

namespace {

// Reports the network as reachable and drops every logged event.
struct Offline : ShareServices {
    bool hasInternetReachability() const override { return true; }
    void logEvent(const std::string&, const std::map<std::string, std::string>&) override {}
};

// The parameter is the device class name given to the harness, so each test runs once for each
// class from deviceClasses().
class ScreensFit : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        ShareServices::install(std::make_unique<Offline>());
        plat::PhotoLibrary::install(std::make_unique<plat::RecordingPhotoLibrary>());
        plat::MailComposer::install(std::make_unique<plat::RecordingMailComposer>());
        // Alerts are answered with button 0 on the next turn of the main loop, so no flow stops at
        // one.
        plat::Application::shared().alertPresenter = [](const plat::Application::Alert& a) {
            if (a.onDismiss) plat::RunLoop::main().post([done = a.onDismiss] { done(0); });
        };
        Options o;
        o.device = GetParam();
        h = std::make_unique<SantaHarness>(o);
        h->finishIntro();
    }
    void TearDown() override {
        h.reset();
        ShareServices::install(nullptr);
        plat::PhotoLibrary::install(nullptr);
        plat::MailComposer::install(nullptr);
        plat::Application::shared().alertPresenter = nullptr;
    }
    int run(const std::string& script) {
        std::string error;
        const int rc = h->run(script, &error);
        lastError = error;
        return rc;
    }
    // The faults of what the window shows now.
    void checkWindow(const std::string& screen) {
        for (const plat::LayoutFault& f : plat::checkLayout(h->window().rootView()))
            faults.insert(screen + ": " + f.path + ": " + f.problem);
    }
    // The faults of a panel on its own (a panel fills the share screen, which fits the window).
    void checkPanel(const std::string& screen, const plat::View& panel) {
        // Checks the panel's own view tree; the panel need not be in the window.
        for (const plat::LayoutFault& f : plat::checkLayout(panel))
            faults.insert(screen + ": " + f.path + ": " + f.problem);
    }
    // One fault per line, for the failure message.
    std::string report() const {
        std::string s;
        for (const std::string& f : faults) s += f + "\n";
        return s;
    }
    // A two-second performance; stopping it must bring the share menu.
    void recordAndStop() {
        ASSERT_EQ(run("button record\n" + tapAt(kHead) + "wait 2\nbutton record\nwait 0.5\n"), 0)
            << lastError;
        ASSERT_NE(h->santa().preshare(), nullptr);
    }

    std::unique_ptr<SantaHarness> h;
    std::string lastError;
    std::set<std::string> faults;
};

TEST_P(ScreensFit, TheMainScreenAndTheShareMenu) {
    // Checked before anything is pressed, with the controls at rest.
    checkWindow("main screen");
    // The last seconds of a recording count down under the record button.
    ASSERT_EQ(run("button record\nwait 37\n"), 0) << lastError;
    checkWindow("main screen, counting down");
    // The second press stops the recording and brings up the share menu.
    ASSERT_EQ(run("button record\nwait 0.5\n"), 0) << lastError;
    ASSERT_NE(h->santa().preshare(), nullptr);
    checkWindow("share menu");
    EXPECT_TRUE(faults.empty()) << report();
}

TEST_P(ScreensFit, TheShareMenuWithoutMp4AndThePostcardMenu) {
    // With MP4 off, the menu is the one labelled AVI below.
    AnimRecording::sharedRecording().setFFmpegVideo(false);
    recordAndStop();
    checkWindow("share menu (AVI)");
    // The video menu is closed first, then the photo button opens the postcard editor.
    ASSERT_EQ(run("share close\nwait 1\nbutton photo\n"), 0) << lastError;
    ASSERT_TRUE(h->advanceUntil(
        [&] {
            PostcardEdit* e = h->santa().postcardViewController();
            return e && e->textView();
        },
        10));
    checkWindow("postcard editor");
    ASSERT_TRUE(h->advanceUntil(
        [&] { return h->santa().postcardViewController()->textView()->isFirstResponder(); }, 6));
    ASSERT_EQ(run("type Merry Christmas to every one of you and a happy new year\n"), 0)
        << lastError;
    // Looked at with the editing ended (the screen moves up while the keyboard is out).
    h->santa().postcardViewController()->textView()->resignFirstResponder();
    h->advance(1);
    checkWindow("postcard editor, typed");
    ASSERT_EQ(run("press done\nwait 1\n"), 0) << lastError;
    ASSERT_NE(h->santa().preshare(), nullptr);
    // After Done the menu shows in postcard mode.
    checkWindow("share menu (postcard)");
    EXPECT_TRUE(faults.empty()) << report();
}

TEST_P(ScreensFit, TheConversionPanelAndTheMessages) {
    recordAndStop();
    // Saving to Photos leaves a message on the share screen.
    ASSERT_EQ(run("share photos\n"), 0) << lastError;
    ShareMainView* share = h->santa().shareMainView();
    ASSERT_NE(share, nullptr);
    ASSERT_NE(share->shareMessage(), nullptr);
    checkWindow("saved to Photos");
    // The conversion panel does not show through the message.
    ASSERT_NE(share->convertingVideoView(), nullptr);
    EXPECT_TRUE(share->convertingVideoView()->isHidden());
    // The conversion panel, on its own.
    ConvertingVideoView converting;
    converting.loadViewWithIcon(share::picture("MainProgressIconIpad.png", "MainProgressIcon.png"));
    converting.labelConvertingVideo()->setText("Converting video...");
    checkPanel("conversion panel", converting);

    // Falls back to a fixed home folder when HOME is unset.
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "/home/user";
    const std::string longPath = home + "/Videos/Yulemimic/Yulemimic 2026-12-24 18.30.12 2.mp4";
    // The Facebook text is checked for both a video and a picture path, each made long, since the
    // path appears in the text.
    for (bool picture : {false, true}) {
        const std::string text = facebookFileSharedText(
            picture ? home + "/Pictures/Yulemimic/Yulemimic 2026-12-24 18.30.12 2.jpg" : longPath,
            picture, true);
        ShareMessage message;
        message.loadViewsWithText(
            text, share::picture("poweredByFBLogoIpad.png", "poweredByFacebook.png"), {});
        checkPanel(picture ? "Facebook postcard message" : "Facebook video message", message);
        FacebookUploadFinished finished;
        finished.loadViewsWithDelegate("Your video is ready for Facebook.", text, {});
        checkPanel("Facebook saved", finished);
    }
    // The shorter messages share the photo icon.
    for (const char* text : {"Your video was saved to Photos.", "Mail was sent.",
                             "Mail was saved to drafts folder."}) {
        ShareMessage message;
        message.loadViewsWithText(
            text, share::picture("PhotoProgressIconIpad.png", "PhotoProgressIcon.png"), {});
        checkPanel(std::string("message '") + text + "'", message);
    }
    EXPECT_TRUE(faults.empty()) << report();
}

// Panels are built on their own; the account and title are long so the signed-in form is checked
// at its widest.
TEST_P(ScreensFit, TheYouTubeAndFacebookPanels) {
    YouTubeUpload form;
    form.loadViewWithDelegate({});
    checkPanel("YouTube form", form);
    form.showAccount("Father Christmas (santa.claus.northpole@example.com)", false);
    form.titleView()->setText(
        "Santa sings the whole of Jingle Bells for my grandmother in Lapland");
    checkPanel("YouTube form, signed in", form);
    form.showAccount({}, true);
    checkPanel("YouTube form, signing in", form);

    YouTubeUploadProgress progress;
    progress.loadViewWithDelegate({});
    checkPanel("YouTube progress", progress);
    // An empty privacy value is checked with the three named ones.
    for (const char* privacy : {"", "public", "unlisted", "private"}) {
        YouTubeUploadFinished done;
        done.loadViewWithDelegate({}, privacy);
        checkPanel(std::string("YouTube result (") + privacy + ")", done);
    }

    FacebookBeforeUploadView fbForm;
    fbForm.loadViewsWithDelegate({});
    checkPanel("Facebook form", fbForm);
    FacebookUpload fbProgress;
    fbProgress.loadViewsWithDelegate({});
    checkPanel("Facebook progress", fbProgress);
    EXPECT_TRUE(faults.empty()) << report();
}

// Each alert panel is laid out for the window's size.
TEST_P(ScreensFit, Alerts) {
    const plat::Size screen = h->window().rootView().bounds().size;
    const std::vector<plat::Application::Alert> alerts = {
        {"Like This App?", "Please rate it in the App Store!", {"No thanks", "Rate It!"}, {}},
        {"Yulemimic", "Become a fan on Facebook?", {"NO", "YES"}, {}},
        {ShareMainView::kConvertFailedTitle, ShareMainView::kConvertFailedMessage, {"OK"}, {}},
        {"Cannot save to Photos.",
         "Cannot write into the folder " +
             plat::pathForDisplay(std::string(std::getenv("HOME") ? std::getenv("HOME") : "/") +
                                  "/Videos/Yulemimic") +
             ": No space left on device",
         {"OK"},
         {}},
    };
    // The four alerts cover the rating prompt, the fan question, the failed conversion and a
    // failed save with a long folder path.
    for (const auto& a : alerts) {
        plat::AlertPanel panel(screen, a);
        checkPanel("alert '" + a.title + "'", panel);
    }
    EXPECT_TRUE(faults.empty()) << report();
}

// The test names take each device class's name from DeviceClassName.
INSTANTIATE_TEST_SUITE_P(Devices, ScreensFit, testsupport::deviceClasses(),
                         testsupport::DeviceClassName());

}  // namespace
