// Making a video of a recorded performance as a user does: record with the button, stop, choose
// Mail in the share menu (or the script's `video`), watch the panel fill, and find the video.
#include <gtest/gtest.h>

#include "SantaHarness.h"
#include "animation/MemImageCache.h"
#include "animation/SoundAnimation.h"
#include "platform/Application.h"
#include "platform/FileSystem.h"
#include "platform/View.h"
#include "sharing/ConvertingVideoView.h"
#include "sharing/ShareMainView.h"
#include "support/MediaProbe.h"

using namespace santa_test;

namespace {

// Answers alerts as a user would, by their text, and keeps their titles and messages.
struct AlertAnswers {
    AlertAnswers() {
        plat::Application::shared().alertPresenter = [this](const plat::Application::Alert& a) {
            shown.push_back(a.title.empty() ? a.message : a.title);
            messages.push_back(a.message);
            const int button = 0;
            if (a.onDismiss)
                plat::RunLoop::main().post([done = a.onDismiss, button] { done(button); });
        };
    }
    ~AlertAnswers() { plat::Application::shared().alertPresenter = nullptr; }
    std::vector<std::string> shown, messages;
};

bool panelOnScreen(plat::View& v) {
    if (dynamic_cast<ConvertingVideoView*>(&v)) return true;
    for (plat::View* s : v.subviews())
        if (panelOnScreen(*s)) return true;
    return false;
}

TEST(MakeVideo, TheShareMenusMailConvertsTheRecordingWithTheProgressPanel) {
    SantaHarness h;
    AlertAnswers alerts;
    AnimRecording::sharedRecording().setFFmpegVideo(false);  // quick: the AVI path
    h.finishIntro();
    ASSERT_EQ(h.run("button record\n" + tapAt(kHead) + "wait 2\n" + tapAt(kBody) + "wait 1.5\n"),
              0);
    plat::Button* record = AppScriptDriver::buttonNamed(h.santa(), "record");
    ASSERT_NE(record, nullptr);
    record->sendActions(plat::ControlEvent::TouchDown);
    record->sendActions(plat::ControlEvent::TouchUpInside);
    h.advance(0.0);
    ASSERT_NE(h.santa().preshare(), nullptr);   // the share menu
    EXPECT_TRUE(h.santa().animationsPaused());  // as for every modal screen
    plat::Button* mail = AppScriptDriver::shareMenuButtonNamed(h.santa(), "mail");
    ASSERT_NE(mail, nullptr);
    mail->simulateTap();
    h.advance(0.0);
    ASSERT_GT(MakeVideoController::runningCount(), 0);
    // The panel comes up with the first progress report and fills.
    bool seenPanel = false;
    float lastProgress = 0;
    for (int i = 0; i < 20000 && MakeVideoController::runningCount() > 0; ++i) {
        seenPanel = seenPanel || panelOnScreen(h.window().rootView());
        if (ShareMainView* share = h.santa().shareMainView())
            if (share->convertingVideoView())
                lastProgress = share->convertingVideoView()->progressViewConvert()->progress();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        h.advance(0.0);
    }
    EXPECT_TRUE(seenPanel);
    EXPECT_FLOAT_EQ(lastProgress, 1.0f);
    h.advance(1.0);
    EXPECT_FALSE(panelOnScreen(h.window().rootView()));
    const std::string video = AnimRecording::documentsPathAR("AR_Video.avi");
    ASSERT_TRUE(plat::fileExists(video));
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
    // A slap, a snowball and the pokes, recorded; then the video.
    ASSERT_EQ(h.run("button record\n" + slapRight() + "wait 1.5\nbutton snowball\nwait 2\n" +
                        tapAt(kHead) + "wait 1.5\nbutton record\nwait 0.5\n",
                    &error),
              0)
        << error;
    ASSERT_NE(SoundAnimation::sharedImageCache(), nullptr);
    EXPECT_GT(SoundAnimation::sharedImageCache()->count(), 0u);  // the slap's frames
    ASSERT_EQ(h.run("video\n", &error), 0) << error;
    // What the frame cache kept is dropped once the video is made (the idle blink, which may
    // have played since, keeps its own few frames there).
    MemImageCache* cache = SoundAnimation::sharedImageCache();
    ASSERT_NE(cache, nullptr);
    auto& santa = h.santa();
    for (SoundAnimation* a : {santa.animSwipeLeft(), santa.animSwipeRight(), santa.animPokeHead()})
        for (const std::string& p : a->images())
            EXPECT_FALSE(
                cache->contains(plat::lastPathComponent(plat::deletingLastPathComponent(p)) +
                                plat::lastPathComponent(p)))
                << p;
    EXPECT_LE(cache->count(), santa.animBlink()->images().size());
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
    ASSERT_GE(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0], "Video converting failed");
    EXPECT_EQ(alerts.messages[0],
              "Please ensure you have enough space left on the device to make a video (20MB+).");
    EXPECT_NE(h.santa().preshare(), nullptr) << "the share menu comes back";
    EXPECT_FALSE(AnimRecording::sharedRecording().isVideoProcessed());
    plat::removeItem(caches);
}

}  // namespace
