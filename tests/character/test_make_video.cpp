// Making a video of a recorded performance as a user does: record with the button, stop, choose
// "Make video" in the menu (or the script's `video`), watch the panel fill, and find the video.
#include <gtest/gtest.h>

#include "SantaHarness.h"
#include "platform/Application.h"
#include "platform/FileSystem.h"
#include "platform/View.h"
#include "sharing/ConvertingVideoView.h"
#include "support/MediaProbe.h"

using namespace santa_test;

namespace {

// Answers alerts as a user would, by their text, and keeps their titles and messages.
struct AlertAnswers {
    AlertAnswers() {
        plat::Application::shared().alertPresenter = [this](const plat::Application::Alert& a) {
            shown.push_back(a.title.empty() ? a.message : a.title);
            messages.push_back(a.message);
            int button = 0;
            if (a.message == "Your performance is ready." && menuChoice >= 0) {
                button = menuChoice;
                menuChoice = -1;  // only the first time
            }
            if (a.onDismiss)
                plat::RunLoop::main().post([done = a.onDismiss, button] { done(button); });
        };
    }
    ~AlertAnswers() { plat::Application::shared().alertPresenter = nullptr; }
    int menuChoice = -1;
    std::vector<std::string> shown, messages;
};

// Waits (on the app's clock and, while the conversion runs, in real time) until done.
bool waitForVideo(SantaHarness& h) {
    for (int i = 0; i < 20000; ++i) {
        const MakeVideoController* maker = h.santa().videoMaker();
        if (maker && !maker->isRunning()) {
            h.advance(0.1);  // the alerts that follow
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        h.advance(0.0);
    }
    return false;
}

bool panelOnScreen(plat::View& v) {
    if (dynamic_cast<ConvertingVideoView*>(&v)) return true;
    for (plat::View* s : v.subviews())
        if (panelOnScreen(*s)) return true;
    return false;
}

TEST(MakeVideo, TheMenusMakeVideoChoiceConvertsTheRecordingWithTheProgressPanel) {
    SantaHarness h;
    AlertAnswers alerts;
    AnimRecording::sharedRecording().setFFmpegVideo(false);  // quick: the AVI path
    h.finishIntro();
    ASSERT_EQ(h.run("button record\n" + tapAt(kHead) + "wait 2\n" + tapAt(kBody) + "wait 1.5\n"),
              0);
    alerts.menuChoice = 2;  // "Make video"
    plat::Button* record = AppScriptDriver::buttonNamed(h.santa(), "record");
    ASSERT_NE(record, nullptr);
    record->sendActions(plat::ControlEvent::TouchDown);
    record->sendActions(plat::ControlEvent::TouchUpInside);
    h.advance(0.0);  // the menu is answered
    ASSERT_FALSE(alerts.shown.empty());
    EXPECT_EQ(alerts.messages.front(), "Your performance is ready.");
    MakeVideoController* maker = h.santa().videoMaker();
    ASSERT_NE(maker, nullptr);
    EXPECT_TRUE(maker->isRunning());
    EXPECT_TRUE(h.santa().animationsPaused());  // as for every modal screen
    // The panel comes up with the first progress report and fills.
    bool seenPanel = false;
    for (int i = 0; i < 20000 && maker->isRunning(); ++i) {
        seenPanel = seenPanel || panelOnScreen(h.window().rootView());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        h.advance(0.0);
    }
    ASSERT_TRUE(waitForVideo(h));
    EXPECT_TRUE(seenPanel);
    EXPECT_FALSE(panelOnScreen(h.window().rootView()));
    EXPECT_FLOAT_EQ(maker->shownProgress(), 1.0f);
    const std::string video = AnimRecording::documentsPathAR("AR_Video.avi");
    ASSERT_TRUE(plat::fileExists(video));
    EXPECT_EQ(alerts.shown.back(), "Your video is ready.");
    EXPECT_EQ(alerts.messages.back(), video);
    h.advance(0.5);
    EXPECT_FALSE(h.santa().animationsPaused());  // back to Santa after the alert

    const auto media = testsupport::probeMedia(video);
    ASSERT_TRUE(media);
    ASSERT_NE(media->stream("video"), nullptr);
    EXPECT_EQ(media->stream("video")->packets,
              static_cast<int>(AnimRecording::sharedRecording().imagePaths().size()));
}

TEST(MakeVideo, TheScriptsVideoCommandWaitsForAnMp4ThatPlaysEverywhere) {
    SantaHarness h;
    AlertAnswers alerts;
    ASSERT_TRUE(AnimRecording::sharedRecording().isFFmpegVideo());
    h.finishIntro();
    std::string error;
    // A snowball and the pokes, recorded; then the video.
    ASSERT_EQ(h.run("button record\nbutton snowball\nwait 2\n" + tapAt(kHead) +
                        "wait 1.5\nbutton record\nwait 0.5\nvideo\n",
                    &error),
              0)
        << error;
    auto& rec = AnimRecording::sharedRecording();
    const std::string video = AnimRecording::documentsPathAR("AR_Video.mp4");
    ASSERT_TRUE(plat::fileExists(video));
    std::string why;
    const auto media = testsupport::probeMedia(video, true, &why);
    ASSERT_TRUE(media) << why;
    const auto* v = media->stream("video");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->codec, "h264");
    EXPECT_EQ(v->profile, "Main");
    EXPECT_EQ(v->pixelFormat, "yuv420p");
    EXPECT_EQ(media->decodedVideoFrames, static_cast<int>(rec.imagePaths().size()));
    EXPECT_NEAR(v->duration, rec.imagePaths().size() / 10.0, 0.1);
    ASSERT_NE(media->stream("audio"), nullptr);
    EXPECT_EQ(media->stream("audio")->codec, "aac");
    EXPECT_NEAR(media->stream("audio")->duration, rec.imagePaths().size() / 10.0, 0.15);
}

TEST(MakeVideo, AVideoWithoutARecordingOrAFailedOneIsSaidSo) {
    SantaHarness h;
    AlertAnswers alerts;
    h.finishIntro();
    std::string error;
    EXPECT_EQ(h.run("wait 0.5\nvideo\n", &error), 1);
    EXPECT_NE(error.find("test:2: there is no stopped recording"), std::string::npos) << error;

    // A file where the caches folder should be: converting fails, the user is told and the
    // menu comes back.
    AnimRecording::sharedRecording().setFFmpegVideo(false);
    ASSERT_EQ(h.run("button record\n" + tapAt(kHead) + "wait 1\nbutton record\nwait 0.5\n"), 0);
    const std::string caches = plat::Paths::caches();
    plat::removeItem(caches);
    plat::writeFileAtomically(caches, "in the way");
    alerts.shown.clear();
    alerts.messages.clear();
    EXPECT_EQ(h.run("video\n", &error), 1);
    EXPECT_NE(error.find("making the video failed"), std::string::npos) << error;
    h.advance(0.5);
    ASSERT_GE(alerts.shown.size(), 2u);
    EXPECT_EQ(alerts.shown[0], "Video converting failed");
    EXPECT_EQ(alerts.messages[0],
              "Please ensure you have enough space left on the device to make a video (20MB+).");
    EXPECT_EQ(alerts.messages[1], "Your performance is ready.");
    EXPECT_FALSE(AnimRecording::sharedRecording().isVideoProcessed());
    plat::removeItem(caches);
}

}  // namespace
