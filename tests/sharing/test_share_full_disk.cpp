// The disk fills up while a performance becomes a video, driven as a user drives the share
// menu. The process's file-size limit stands in for the full disk (every write past it fails as
// with "No space left on device"; SIGXFSZ is ignored meanwhile): once almost nothing fits, once
// everything but the video does. The user reads "Video converting failed", no half-written video is
// saved or mailed, and with room again the same performance becomes the whole video.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>

#include "character/SantaHarness.h"
#include "platform/Application.h"
#include "platform/FileSystem.h"
#include "platform/MailComposer.h"
#include "platform/PhotoLibrary.h"
#include "sharing/Preshare.h"
#include "sharing/ShareMainView.h"
#include "sharing/ShareServices.h"
#include "sharing/SharingSessionData.h"
#include "support/MediaProbe.h"

using namespace santa_test;

namespace {

struct FullDiskOffline : ShareServices {
    bool hasInternetReachability() const override { return false; }
};

// Every file may hold at most `bytes` while it lives.
class FullDisk {
  public:
    explicit FullDisk(rlim_t bytes) {
        oldHandler_ = ::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &old_);
        rlimit small = old_;
        small.rlim_cur = bytes;
        ok_ = ::setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~FullDisk() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        ::signal(SIGXFSZ, oldHandler_);
    }
    bool ok() const { return ok_; }

  private:
    rlimit old_{};
    sighandler_t oldHandler_;
    bool ok_ = false;
};

class ShareFullDisk : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        ShareServices::install(std::make_unique<FullDiskOffline>());
        auto photos = std::make_unique<plat::RecordingPhotoLibrary>();
        library = photos.get();
        plat::PhotoLibrary::install(std::move(photos));
        auto mail = std::make_unique<plat::RecordingMailComposer>();
        mail->answer = plat::MailResult::Cancelled;  // the menu comes back after the hand-over
        composer = mail.get();
        plat::MailComposer::install(std::move(mail));
        h = std::make_unique<SantaHarness>();
        AnimRecording::sharedRecording().setFFmpegVideo(GetParam());
        h->finishIntro();
        plat::Application::shared().alertPresenter = [this](const plat::Application::Alert& a) {
            alerts.push_back(a.title);
            if (a.onDismiss) plat::RunLoop::main().post([done = a.onDismiss] { done(0); });
        };
    }
    void TearDown() override {
        plat::Application::shared().alertPresenter = nullptr;
        h.reset();
        ShareServices::install(nullptr);
        plat::PhotoLibrary::install(nullptr);
        plat::MailComposer::install(nullptr);
    }
    // Photos for an MP4, mail for an AVI (the photo library takes no AVI).
    std::string share() const { return GetParam() ? "share photos\n" : "share mail\n"; }
    std::size_t handedOver() const {
        return GetParam() ? library->savedVideos.size() : composer->composed.size();
    }
    std::string lastHandedOver() const {
        return GetParam() ? library->savedVideos.back()
                          : composer->composed.back().attachment->path;
    }
    int run(const std::string& script) {
        std::string error;
        const int rc = h->run(script, &error);
        lastError = error;
        return rc;
    }
    bool failedSaid() const {
        return std::find(alerts.begin(), alerts.end(), "Video converting failed") != alerts.end();
    }

    plat::RecordingPhotoLibrary* library = nullptr;
    plat::RecordingMailComposer* composer = nullptr;
    std::unique_ptr<SantaHarness> h;
    std::vector<std::string> alerts;
    std::string lastError;
};

TEST_P(ShareFullDisk, AFullDiskFailsTheVideoOffersNothingAndKeepsThePerformance) {
    // A performance, made into a video with room to spare: the reference.
    ASSERT_EQ(run("button record\n" + tapAt(kHead) + "wait 2\nbutton record\nwait 0.5\n"), 0);
    ASSERT_NE(h->santa().preshare(), nullptr);
    ASSERT_EQ(run(share() + "wait 0.5\n"), 0) << lastError;
    ASSERT_FALSE(failedSaid());
    ASSERT_EQ(handedOver(), 1u);
    const std::string video = AnimRecording::sharedRecording().videoRecordingPath();
    const auto whole = testsupport::probeMedia(video);
    ASSERT_TRUE(whole);
    const auto videoBytes = plat::fileSize(video);
    ASSERT_TRUE(videoBytes);
    ASSERT_GT(whole->duration, 2.0);
    // The biggest file the conversion writes before the video (the sound for an MP4).
    std::uintmax_t before = 0;
    for (const auto& e : std::filesystem::directory_iterator(AnimRecording::documentsPathAR()))
        if (e.symlink_status().type() == std::filesystem::file_type::regular &&
            e.path().string() != video)
            before = std::max(before, e.file_size());
    ASSERT_LT(before + 1024, *videoBytes);
    if (GetParam()) {
        ASSERT_EQ(run("press close\nwait 0.5\n"), 0) << lastError;
    }
    ASSERT_NE(h->santa().preshare(), nullptr);

    // The next performance, with the disk filling up at two points of its conversion.
    h->santa().preshareSelectedButton(Preshare::kClose);
    h->advance(0.5);
    ASSERT_EQ(run("button record\n" + tapAt(kHead) + "wait 2\nbutton record\nwait 0.5\n"), 0);
    ASSERT_NE(h->santa().preshare(), nullptr);
    const std::size_t frames = AnimRecording::sharedRecording().imagePaths().size();
    ASSERT_GT(frames, 20u);
    // Almost nothing fits; then everything but the video fits (an MP4's sound just fits, an AVI
    // gets half way).
    const auto late = static_cast<rlim_t>(GetParam() ? before + 256 : *videoBytes / 2);
    for (const rlim_t limit : {rlim_t{1024}, late}) {
        SCOPED_TRACE("files up to " + std::to_string(limit) + " bytes");
        alerts.clear();
        {
            FullDisk full(limit);
            ASSERT_TRUE(full.ok());
            ASSERT_EQ(run(share() + "wait 0.5\n"), 0) << lastError;
        }
        EXPECT_TRUE(failedSaid());
        EXPECT_EQ(handedOver(), 1u) << "nothing half-written is offered";
        EXPECT_FALSE(plat::fileExists(video)) << "no partial video is left";
        EXPECT_FALSE(AnimRecording::sharedRecording().isVideoProcessed());
        EXPECT_NE(h->santa().preshare(), nullptr) << "the menu is back";
    }

    // Room again: the same performance becomes the whole video.
    alerts.clear();
    ASSERT_EQ(run(share() + "wait 0.5\n"), 0) << lastError;
    EXPECT_FALSE(failedSaid());
    ASSERT_EQ(handedOver(), 2u);
    EXPECT_EQ(lastHandedOver(), video);
    EXPECT_EQ(AnimRecording::sharedRecording().imagePaths().size(), frames);
    const auto again = testsupport::probeMedia(video, true);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->decodedVideoFrames, static_cast<int>(frames));
    EXPECT_EQ(again->decodeErrors, 0);
    const testsupport::ProbedStream* sound = again->stream("audio");
    ASSERT_NE(sound, nullptr);
    // The whole sound track: AAC says its duration, the AVI's PCM is counted.
    EXPECT_NEAR(GetParam() ? sound->duration : sound->bytes / 22050.0, frames / 10.0, 0.25);
}

INSTANTIATE_TEST_SUITE_P(Formats, ShareFullDisk, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Mp4" : "Avi"; });

}  // namespace
