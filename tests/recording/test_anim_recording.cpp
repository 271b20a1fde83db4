// The performance recorder: time line cuts, pre-recording sound, frame list and sound length,
// layers, the sound track's limits, the recursive lock, and the replay of a recording.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "animation/AnimFixture.h"
#include "animation/RecordingAnimation.h"
#include "voice/SoundProcessing.h"

using animtest::AnimFixture;
using animtest::LogDelegate;

namespace {

class AnimRecordingTest : public AnimFixture {
  protected:
    // The recorder's clock follows this run loop, so after wait(1.0) recordingTime() reads 1.0 and
    // the sound position moves on by 11025 samples, with no real time spent.
    void wait(double seconds) { plat::RunLoop::main().advance(seconds); }
    // Copies the track from sample 0 up to currentAudioFrame(). The vector is then shrunk to the
    // count actually read, because readAudioFromBuffer can return fewer samples than asked, and 0
    // at or past the track length.
    std::vector<std::int16_t> track() {
        std::vector<std::int16_t> out(static_cast<std::size_t>(rec().currentAudioFrame()));
        const int n = rec().readAudioFromBuffer(out.data(), 0, static_cast<int>(out.size()));
        out.resize(static_cast<std::size_t>(n));
        return out;
    }
    // Frames are compared by file name only, so "/f/a.jpg" and any longer stored form of it both
    // give "a.jpg".
    static std::string baseName(const AnimLayeredImage& f) {
        return plat::lastPathComponent(f.baseImagePath());
    }
};

// At 11025 samples a second, 1 s of idle playback uses up half of the 22050-sample sound. Starting
// the recording moves the unplayed half to the start of the track.
TEST_F(AnimRecordingTest, SoundStartedBeforeTheButtonKeepsOnlyItsUnplayedPart) {
    // A 2 s sound starts (the output queue hands over its buffers as it plays).
    rec().clearAudioBufferFromRecordingTime(false);
    std::vector<std::int16_t> sound(22050);
    // Each sample equals its own index, so the values read back show how far into the sound the
    // track begins.
    std::iota(sound.begin(), sound.end(), std::int16_t{0});
    EXPECT_EQ(rec().addAudio(sound.data(), 22050), 22050);
    EXPECT_TRUE(rec().didAddSoundWhileNotRecording());
    wait(1.0);
    rec().startRecording();
    EXPECT_FALSE(rec().didAddSoundWhileNotRecording());
    // 22050 - 1.0 × 11025 = 11025 samples are left; head then shows that sample 11025 of the sound
    // is now sample 0 of the track.
    EXPECT_EQ(rec().currentAudioFrame(), 11025);
    std::vector<std::int16_t> head(3);
    rec().readAudioFromBuffer(head.data(), 0, 3);
    EXPECT_EQ(head, (std::vector<std::int16_t>{11025, 11026, 11027}));

    // A sound played before (and already over) leaves nothing.
    rec().stopRecording();
    // The reset and then the idle clear come before a new idle sound, in the same order the other
    // tests use.
    rec().reInitForNewRecording();
    rec().clearAudioBufferFromRecordingTime(false);
    rec().addAudio(sound.data(), 1000);
    // 1000 samples last under 0.1 s, so after 2 s nothing is left to carry into the recording.
    wait(2.0);
    rec().startRecording();
    EXPECT_EQ(rec().currentAudioFrame(), 0);
}

TEST_F(AnimRecordingTest, RecordingStartedDaysAfterASoundStartsSilent) {
    std::vector<std::int16_t> sound(22050, 1000);
    // 54.1 hours is where seconds x 11025 leaves the 32-bit range.
    for (const double later : {55 * 3600.0, 1e7, 1e12}) {
        SCOPED_TRACE(later);
        // Without the reset, the previous loop's stopped recording is in replay, and addAudio
        // would take nothing (see SoundDuringReplayIsNotTakenUntilReinitialised).
        rec().reInitForNewRecording();
        rec().clearAudioBufferFromRecordingTime(false);
        ASSERT_EQ(rec().addAudio(sound.data(), 22050), 22050);
        wait(later);
        rec().startRecording();
        EXPECT_EQ(rec().currentAudioFrame(), 0);
        wait(1.0);
        rec().stopRecording();
        // Every sample is silent, so no part of the old sound comes in through the very large
        // elapsed time.
        for (std::int16_t v : track()) ASSERT_EQ(v, 0);
    }
}

TEST_F(AnimRecordingTest, ASoundPlayedDuringARecordingLandsAtItsStartTime) {
    rec().startRecording();
    wait(2.0);
    // What the output queue does: the track is moved to "now", then the buffers follow.
    rec().clearAudioBufferFromRecordingTime(false);
    std::vector<std::int16_t> sound(5000, 1234);
    EXPECT_EQ(rec().addAudio(sound.data(), 5000), 5000);
    wait(1.0);
    rec().stopRecording();
    const std::vector<std::int16_t> t = track();
    const std::size_t first =
        static_cast<std::size_t>(std::find(t.begin(), t.end(), std::int16_t{1234}) - t.begin());
    EXPECT_NEAR(static_cast<double>(first), 22050, 1.0);  // 2 s in (times differ by an ulp)
    // Asks for one sample more than the sound, so t[first + 5000] can be read safely below.
    ASSERT_GE(t.size(), first + 5001);
    for (std::size_t i = 0; i < first; ++i) ASSERT_EQ(t[i], 0) << i;
    for (std::size_t i = first; i < first + 5000; ++i) ASSERT_EQ(t[i], 1234) << i;
    // Silence follows the sound, since the track was never written past it.
    EXPECT_EQ(t[first + 5000], 0);
}

TEST_F(AnimRecordingTest, ANewRecordingStartsWithASilentTrack) {
    std::vector<std::int16_t> loud(3 * 11025, 9999);
    rec().startRecording();
    rec().addAudio(loud.data(), static_cast<int>(loud.size()));
    wait(3.0);
    rec().stopRecording();
    // Checks that the first recording really held sound, so the all-silent check below means
    // something.
    ASSERT_EQ(track()[100], 9999);
    rec().reInitForNewRecording();
    rec().clearAudioBufferFromRecordingTime(false);
    rec().startRecording();
    wait(3.0);
    rec().stopRecording();
    // Nothing from the first take is left in the track after reInitForNewRecording, the clear and
    // a 3 s take.
    for (std::int16_t v : track()) ASSERT_EQ(v, 0);
}

TEST_F(AnimRecordingTest, AClearWhileIdleForgetsTheSoundPlayedBeforeTheRecording) {
    std::vector<std::int16_t> sound(1000, 5);
    rec().addAudio(sound.data(), 1000);
    EXPECT_TRUE(rec().didAddSoundWhileNotRecording());
    // While idle, the position counts the samples added, here 1000.
    EXPECT_EQ(rec().currentAudioFrame(), 1000);
    rec().clearAudioBufferFromRecordingTime(false);  // the next sound starts while idle
    EXPECT_FALSE(rec().didAddSoundWhileNotRecording());
    EXPECT_EQ(rec().currentAudioFrame(), 0);
    // So a recording started later does not keep the old sound's rest.
    wait(0.01);
    rec().startRecording();
    EXPECT_EQ(rec().currentAudioFrame(), 0);
}

TEST_F(AnimRecordingTest, ListeningTimeLeavesNoTraceInFramesOrTime) {
    rec().startRecording();
    rec().addImage(std::string("/f/a.jpg"));
    wait(1.0);
    rec().markListeningStart();
    EXPECT_TRUE(rec().didStartToListen());
    // Listening starts 1 s in, at 1.0 × 11025 = 11025 samples.
    EXPECT_EQ(rec().startListeningAudioFrame(), 11025);
    wait(4.0);
    rec().markListeningStop();
    // The 4 s of listening are not counted, so the time line is still at 1 s.
    EXPECT_NEAR(rec().recordingTime(), 1.0, 1e-6);
    rec().addImage(std::string("/f/b.jpg"));  // the repeated speech follows at once
    wait(1.0);
    rec().markRecordingStop();
    rec().stopRecording();
    const auto& frames = rec().imagePaths();
    // 2 s were recorded. A tail second makes 3 s at 10 frames a second, so 30 frames. The first 10
    // frames (the first second) show a.jpg.
    ASSERT_EQ(frames.size(), 30u);
    for (int i = 0; i < 30; ++i) EXPECT_EQ(baseName(frames[i]), i < 10 ? "a.jpg" : "b.jpg") << i;
    // 30 frames × 1102.5 samples per frame = 33075.
    EXPECT_EQ(rec().currentAudioFrame(), 33075);
}

TEST_F(AnimRecordingTest, RecordingWithoutBaseImagesIsTheStartImage) {
    const auto paths = makeFolder("talk", 1);
    SoundAnimation::setAnimationStartImagePath(paths[0]);
    rec().startRecording();
    wait(5.0);
    rec().stopRecording();
    const auto& frames = rec().imagePaths();
    // 5 s gives 6 s with the tail, so 60 frames and 66150 samples. With no images added, every
    // frame is the start image and has no layers.
    ASSERT_EQ(frames.size(), 60u);
    for (const auto& f : frames) {
        EXPECT_EQ(f.baseImagePath(), paths[0]);
        EXPECT_TRUE(f.layeredImages().empty());
    }
    EXPECT_EQ(rec().currentAudioFrame(), 66150);
    // Once stopped, the recorder switches to replay.
    EXPECT_TRUE(rec().isAnimationReplay());
    EXPECT_FALSE(rec().isRecording());
}

TEST_F(AnimRecordingTest, FramesFillWholeSecondsWithATail) {
    struct Case {
        double seconds;
        int frames;
    };
    // Ten frames a second over the recorded whole seconds plus a tail second. A fraction of 0.4 s
    // or more counts as a further second. For example, 5.3 s gives 6 s and 60 frames, 5.4 s gives
    // 7 s and 70 frames, and 0 s still gives 10 frames.
    const Case cases[] = {{5.0, 60},  {5.2, 60}, {5.3, 60},  {5.4, 70},  {5.5, 70},
                          {4.95, 60}, {0.0, 10}, {0.35, 10}, {0.45, 20}, {44.9, 460}};
    for (const Case& c : cases) {
        // A fresh shared recorder for each case, so no case sees frames or sound from the one
        // before.
        AnimRecording::setSharedRecording(std::make_unique<AnimRecording>());
        rec().startRecording();
        rec().addImage(std::string("/f/x.jpg"));
        wait(c.seconds);
        rec().stopRecording();
        EXPECT_EQ(static_cast<int>(rec().imagePaths().size()), c.frames) << c.seconds;
        // The track length follows the frames: for example 460 × 11025 / 10 = 507150 samples.
        EXPECT_EQ(rec().currentAudioFrame(), c.frames * 11025 / 10) << c.seconds;
    }
}

TEST_F(AnimRecordingTest, OverlaysHideWithNoPathAndTakeTheBaseTimeWithNaNCorrection) {
    rec().startRecording();
    rec().addImage(std::string("/f/base0.jpg"));
    // Arguments after the path: layer index, position and opacity. Layer 1 here is an overlay at
    // (5, 6), half opaque.
    rec().addImage(std::string("/f/ov1.png"), 1, {5, 6}, 0.5f);
    wait(0.5);
    // A missing path on an overlay layer stores a hidden entry, which replaces ov1.png from 0.5 s.
    rec().addImage(std::nullopt, 1, {5, 6}, 1.0f);  // overlay 1 hidden from 0.5 s
    rec().addImage(std::string("/f/base1.jpg"), 0.0);
    wait(0.25);
    // With a NaN correction the overlay gets the base layer's latest time, not the clock. Layer
    // 2's entry reads 0.5 (when base1 was added), although the clock is at 0.75.
    rec().addImage(std::string("/f/ov2.png"), 2, {1, 2}, 1.0f,
                   std::numeric_limits<double>::quiet_NaN());
    // A missing path on layer 0 adds nothing: the base layer keeps its 2 entries.
    rec().addImage(std::nullopt);  // ignored on the base layer
    wait(0.25);
    rec().stopRecording();

    EXPECT_EQ(rec().getLayersKeys(), (std::vector<std::string>{"0", "1", "2"}));
    EXPECT_EQ(rec().getAnimationLayer(0, false)->size(), 2u);
    EXPECT_NEAR(rec().getAnimationLayer(2, false)->at(0).time(), 0.5, 1e-6);
    const auto& frames = rec().imagePaths();
    // 1.0 s recorded gives 2 s with the tail, so 20 frames.
    ASSERT_EQ(frames.size(), 20u);
    for (int i = 0; i < 20; ++i) {
        const auto& f = frames[i];
        // Frames 0–4 cover 0–0.5 s at 0.1 s each, the time before base1 and the hidden overlay.
        if (i < 5) {
            EXPECT_EQ(baseName(f), "base0.jpg");
            ASSERT_EQ(f.layeredImages().size(), 1u) << i;
            EXPECT_EQ(*f.layeredImages()[0].imagePath(), "/f/ov1.png");
            EXPECT_EQ(f.layeredImages()[0].imagePosition(), (plat::Point{5, 6}));
            EXPECT_FLOAT_EQ(f.layeredImages()[0].imageOpacity(), 0.5f);
            EXPECT_TRUE(f.hasLayers());
        } else {
            EXPECT_EQ(baseName(f), "base1.jpg");
            ASSERT_EQ(f.layeredImages().size(), 2u) << i;
            EXPECT_TRUE(f.layeredImages()[0].isNullImage());
            EXPECT_EQ(f.layeredImages()[0].layerIndexKey(), "1");
            EXPECT_EQ(*f.layeredImages()[1].imagePath(), "/f/ov2.png");
        }
    }
}

TEST_F(AnimRecordingTest, BestImageForFrameIsTheLatestAtOrBeforeIt) {
    std::vector<AnimRecordingImage> list{
        AnimRecordingImage(std::string("a"), 0.0), AnimRecordingImage(std::string("b"), 0.3),
        AnimRecordingImage(std::string("c"), 0.3), AnimRecordingImage(std::string("d"), 0.75)};
    struct Case {
        int frame;
        const char* name;
    };
    // The cases show frame k covering 0.1 s from k/10. Frame 7 (0.7–0.8 s) already gets d at 0.75.
    // Frame 2 does not get b at 0.3. Of b and c, both at 0.3, frame 3 gets c, the later one in the
    // list.
    const Case cases[] = {{0, "a"}, {2, "a"}, {3, "c"}, {6, "c"}, {7, "d"}, {100, "d"}};
    for (const Case& c : cases)
        EXPECT_EQ(*AnimRecording::getBestRecImageForFrame(c.frame, list)->imagePath(), c.name)
            << c.frame;
    std::vector<AnimRecordingImage> late{AnimRecordingImage(std::string("z"), 0.5)};
    // Frame 4 ends at 0.5 s, where z starts, so no image qualifies. An empty list also gives
    // nullptr.
    EXPECT_EQ(AnimRecording::getBestRecImageForFrame(4, late), nullptr);
    EXPECT_EQ(AnimRecording::getBestRecImageForFrame(0, {}), nullptr);
}

TEST_F(AnimRecordingTest, ImagesOutsideARecordingRememberTheBaseForTheNextStart) {
    rec().addImage(std::string("/f/rest.jpg"));
    rec().addImage(std::string("/f/ov.png"), 1, {0, 0}, 1.0f);
    // Only the base layer's last idle image is kept; the overlay on layer 1 is not.
    EXPECT_EQ(rec().lastPreRecBaseLayerImagePath(), std::optional<std::string>("/f/rest.jpg"));
    wait(1.0);
    rec().startRecording();
    // Starting uses the kept image up: it opens layer 0 at time 0, and the stored value is
    // cleared.
    EXPECT_FALSE(rec().lastPreRecBaseLayerImagePath().has_value());
    ASSERT_NE(rec().getAnimationLayer(0, false), nullptr);
    EXPECT_EQ(*rec().getAnimationLayer(0, false)->at(0).imagePath(), "/f/rest.jpg");
    EXPECT_NEAR(rec().getAnimationLayer(0, false)->at(0).time(), 0.0, 1e-9);
    EXPECT_EQ(rec().getAnimationLayer(1, false), nullptr);
    // Layer keys sort by number, not text.
    rec().addImage(std::string("/f/x.png"), 10, {0, 0}, 1.0f);
    rec().addImage(std::string("/f/y.png"), 2, {0, 0}, 1.0f);
    EXPECT_EQ(rec().getLayersKeys(), (std::vector<std::string>{"0", "2", "10"}));
}

TEST_F(AnimRecordingTest, SoundDuringReplayIsNotTakenUntilReinitialised) {
    std::vector<std::int16_t> buf(1000, 7);
    rec().startRecording();
    EXPECT_EQ(rec().addAudio(buf.data(), 1000), 1000);
    wait(1.0);
    rec().stopRecording();
    const auto before = rec().currentAudioFrame();
    // A stopped recording is in replay, so new sound is refused and the clear leaves the position
    // as it is.
    EXPECT_EQ(rec().addAudio(buf.data(), 1000), 0);
    rec().clearAudioBufferFromRecordingTime(false);
    EXPECT_EQ(rec().currentAudioFrame(), before);
    // Only after the reset and an idle clear does the recorder take idle sound again and flag it.
    rec().reInitForNewRecording();
    rec().clearAudioBufferFromRecordingTime(false);
    EXPECT_EQ(rec().currentAudioFrame(), 0);
    EXPECT_EQ(rec().addAudio(buf.data(), 1000), 1000);
    EXPECT_TRUE(rec().didAddSoundWhileNotRecording());
}

TEST_F(AnimRecordingTest, SecondSoundCutsTheFirstOffInTheTrack) {
    rec().startRecording();
    rec().clearAudioBufferFromRecordingTime(false);
    std::vector<std::int16_t> first(11025, 100), second(5512, 200);
    // The whole second of sound is written at once, ahead of its playback.
    rec().addAudio(first.data(), 11025);  // buffered ahead of the playback
    wait(0.5);
    // At 0.5 s the position is reset to 0.5 × 11025 = 5512 (rounded down), so the second sound
    // writes over the first from there.
    rec().clearAudioBufferFromRecordingTime(false);
    EXPECT_EQ(rec().currentAudioFrame(), 5512);
    rec().addAudio(second.data(), 5512);
    wait(0.5);
    rec().stopRecording();
    const auto t = track();
    ASSERT_EQ(t.size(), 22050u);
    for (int i : {0, 5511}) EXPECT_EQ(t[i], 100) << i;
    // The second sound fills 5512–11023. Sample 11024 is silent, so the rest of the first sound
    // past the cut is cleared too.
    for (int i : {5512, 11023}) EXPECT_EQ(t[i], 200) << i;
    EXPECT_EQ(t[11024], 0);
    EXPECT_EQ(t[22049], 0);
}

TEST_F(AnimRecordingTest, PausedTimeIsCutOut) {
    rec().startRecording();
    rec().addImage(std::string("/f/a.jpg"));
    wait(1.0);
    rec().setRecordingPaused(true);
    EXPECT_TRUE(rec().recordingPaused());
    // An image added while paused does not reach the layer, which still has 1 entry below.
    rec().addImage(std::string("/f/hidden.jpg"));  // not on the time line
    wait(3.0);
    rec().setRecordingPaused(false);
    EXPECT_NEAR(rec().recordingTime(), 1.0, 1e-6);
    EXPECT_EQ(rec().getAnimationLayer(0, false)->size(), 1u);
    rec().addImage(std::string("/f/b.jpg"));
    wait(0.5);
    rec().markRecordingStop();
    rec().stopRecording();
    // 1.5 s counts as 2 s plus the tail, so 3 s and 30 frames. The cut happens between frame 9
    // (0.9 s) and frame 10 (1.0 s).
    ASSERT_EQ(rec().imagePaths().size(), 30u);  // 1.5 s
    EXPECT_EQ(baseName(rec().imagePaths()[9]), "a.jpg");
    EXPECT_EQ(baseName(rec().imagePaths()[10]), "b.jpg");
}

TEST_F(AnimRecordingTest, StopWhilePausedReentersTheLockWithoutDeadlock) {
    // The controller's order: mark the stop (which resumes), then stop.
    rec().startRecording();
    wait(1.0);
    rec().setRecordingPaused(true);
    wait(2.0);
    rec().markRecordingStop();
    EXPECT_FALSE(rec().recordingPaused());
    rec().stopRecording();
    // The 2 s pause is cut out: 1 s recorded, plus the tail, gives 20 frames.
    EXPECT_EQ(rec().imagePaths().size(), 20u);

    // Stopping straight away while paused: the locked stop reaches the pause and sound clearing.
    AnimRecording::setSharedRecording(std::make_unique<AnimRecording>());
    rec().startRecording();
    wait(1.0);
    rec().setRecordingPaused(true);
    wait(1.0);
    // Stopping without markRecordingStop must still resume and clear, leaving frames behind.
    rec().stopRecording();
    EXPECT_FALSE(rec().isRecording());
    EXPECT_FALSE(rec().recordingPaused());
    EXPECT_FALSE(rec().imagePaths().empty());
}

TEST_F(AnimRecordingTest, RecordingStartedWhilePausedCutsThePausedTime) {
    rec().setRecordingPaused(true);
    // Starting while paused is treated as listening from the start, so the paused time is cut out
    // as well.
    rec().startRecording();
    EXPECT_TRUE(rec().recordingPaused());
    EXPECT_TRUE(rec().didStartToListen());
    wait(2.0);
    rec().setRecordingPaused(false);
    // The 2 s spent paused are not counted.
    EXPECT_NEAR(rec().recordingTime(), 0.0, 1e-6);
}

TEST_F(AnimRecordingTest, SoundTrackWritesStopAtItsCapacity) {
    const int cap = rec().numberOfFramesMax();
    EXPECT_EQ(cap, AnimRecording::kNumberOfFramesMax);
    rec().startRecording();
    std::vector<std::int16_t> big(static_cast<std::size_t>(cap) - 100, 1), more(1000, 2);
    // addAudio returns how many samples it stored. The first call fills all but the last 100.
    EXPECT_EQ(rec().addAudio(big.data(), static_cast<int>(big.size())), cap - 100);
    EXPECT_EQ(rec().addAudio(more.data(), 1000), 100);
    // Only the 100 free samples are taken, then none. The position stops at the capacity.
    EXPECT_EQ(rec().addAudio(more.data(), 1000), 0);
    EXPECT_EQ(rec().currentAudioFrame(), cap);
}

TEST_F(AnimRecordingTest, RecordingLongerThanTheTrackReadsSilenceBeyondIt) {
    const int cap = rec().numberOfFramesMax();
    rec().startRecording();
    rec().addImage(std::string("/f/x.jpg"));
    // Past the track's end: the write position lies beyond the storage.
    wait(65.0);
    // The clear at 65 s puts the position past the storage's end. Any sound added there is refused
    // (0 stored).
    rec().clearAudioBufferFromRecordingTime(false);
    EXPECT_GT(rec().currentAudioFrame(), cap);
    std::vector<std::int16_t> buf(1000, 9);
    EXPECT_EQ(rec().addAudio(buf.data(), 1000), 0);
    // The write position moves on during listening, then the listening time is cut out and a
    // new sound clears the track from there on: all of it beyond the storage.
    rec().markListeningStart();
    wait(1.0);
    rec().clearAudioBufferFromRecordingTime(false);
    // The clear during listening still follows the clock: 66 × 11025.
    EXPECT_EQ(rec().currentAudioFrame(), 66 * 11025);
    wait(1.0);
    rec().markListeningStop();
    rec().clearAudioBufferFromRecordingTime(false);
    // After 2 s of listening, from 65 s to 67 s, are cut, the position is back at 65 × 11025.
    EXPECT_EQ(rec().currentAudioFrame(), 65 * 11025);
    wait(5.0);
    rec().stopRecording();
    EXPECT_EQ(rec().imagePaths().size(), 710u);  // 70 s
    // 70 s plus the tail gives 710 frames and 710 × 1102.5 = 782775 samples, longer than the
    // storage.
    EXPECT_EQ(rec().currentAudioFrame(), 710 * 11025 / 10);
    std::vector<std::int16_t> out(100, -1);
    // The read is limited by the track length, not the storage. The 90 samples past the storage's
    // end come back silent.
    EXPECT_EQ(rec().readAudioFromBuffer(out.data(), cap - 10, 100), 100);
    for (int i = 10; i < 100; ++i) EXPECT_EQ(out[i], 0) << i;
    std::fill(out.begin(), out.end(), -1);
    EXPECT_EQ(rec().readAudioFromBuffer(out.data(), cap + 5000, 100), 100);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::int16_t s) { return s == 0; }));
    EXPECT_EQ(rec().readAudioFromBuffer(out.data(), rec().currentAudioFrame(), 100), 0);
    // Only the 30 samples before the track's end can be read.
    EXPECT_EQ(rec().readAudioFromBuffer(out.data(), rec().currentAudioFrame() - 30, 100), 30);
}

TEST_F(AnimRecordingTest, ReplayReadNeverGoesPastTheTrackLength) {
    std::vector<std::int16_t> buf(500, 3);
    rec().startRecording();
    rec().addAudio(buf.data(), 500);
    rec().stopRecording();  // 0 s: 10 frames, 11025 samples
    std::vector<std::int16_t> out(20000, -1);
    // The request is cut to the 11025-sample track length.
    EXPECT_EQ(rec().readAudioFromBuffer(out.data(), 0, 20000), 11025);
    EXPECT_EQ(out[499], 0);  // the sound played beyond the recording time is cut
    EXPECT_EQ(out[11024], 0);
    // Nothing past the returned count is written.
    EXPECT_EQ(out[11025], -1);
    EXPECT_EQ(rec().readAudioFromBuffer(out.data(), 11025, 10), 0);
    // Reads from the end, or from a negative start, return nothing.
    EXPECT_EQ(rec().readAudioFromBuffer(out.data(), -5, 10), 0);
}

TEST_F(AnimRecordingTest, SpeechIsWrittenAtTheListeningMarkUpToTheTrackEnd) {
    SoundProcessing sp(SoundProcessing::kRecorderCapacity, SoundProcessing::kRecorderReceiveSize);
    // 20000 samples of speech are ready for the recorder, with a peak level of 0.5.
    for (int i = 0; i < 20000; ++i) sp.outputBuffer[i] = 0.5f;
    sp.writePosition = 20000;
    sp.normalizationPeak = 0.5f;

    rec().startRecording();
    // Before a listening mark there is nowhere to put the speech.
    EXPECT_EQ(rec().addAudioFromSoundProcessingBufferToSoundStartMark(sp), 0);  // no mark yet
    wait(1.0);
    rec().markListeningStart();
    // All 20000 samples are written at the mark, at 11025.
    EXPECT_EQ(rec().addAudioFromSoundProcessingBufferToSoundStartMark(sp), 20000);
    EXPECT_EQ(rec().currentAudioFrame(), 0);  // the write position does not move

    // Near the end of the track only what fits is written.
    AnimRecording::setSharedRecording(std::make_unique<AnimRecording>());
    rec().startRecording();
    // The mark at 61.5 s lies within 20000 samples of the track's end, so only the room left is
    // filled.
    wait(61.5);
    rec().markListeningStart();
    const int mark = rec().startListeningAudioFrame();
    EXPECT_EQ(rec().addAudioFromSoundProcessingBufferToSoundStartMark(sp),
              rec().numberOfFramesMax() - mark);
    rec().markListeningStop();
    rec().stopRecording();
    std::vector<std::int16_t> out(4);
    rec().readAudioFromBuffer(out.data(), rec().numberOfFramesMax() - 4, 4);
    // The last stored samples hold speech, so the write reaches the storage's very last sample.
    EXPECT_EQ(out, std::vector<std::int16_t>(4, 25000));
}

// ---------------------------------------------------------------------------------------------

TEST_F(AnimRecordingTest, ReplayShowsTheRecordedFramesWithTheirOverlays) {
    makeFolder("walk", 3);
    makeFolder("snow", 2);
    plat::ImageView screen(plat::Rect(0, 0, 320, 480));
    plat::ImageView snowView(plat::Rect(10, 20, 50, 50));
    SoundAnimation walk("walk", std::nullopt), snow("snow", std::nullopt);
    // The snow animation goes to layer 1, so its frames are stored as an overlay.
    snow.setLayerIndex(1);

    rec().startRecording();
    walk.play(&screen);
    snow.play(&snowView);
    wait(0.3);
    // From 0.3 s the overlay is hidden at the snow view's position.
    rec().addImage(std::nullopt, 1, {10, 20}, 1.0f);  // the snow is gone from 0.3 s
    wait(0.2);
    rec().markRecordingStop();
    rec().stopRecording();
    // 0.5 s plus the tail gives 20 frames.
    ASSERT_EQ(rec().imagePaths().size(), 20u);

    RecordingAnimation replay(&rec());
    LogDelegate d;
    replay.setDelegate(&d);
    plat::ImageView base(plat::Rect(0, 0, 320, 480));
    replay.play(&base);
    replay.setWaitingForSoundSync(true);  // the controller starts the recording's sound now
    // play() shows frame 0 at once, together with its overlay view added to the base.
    EXPECT_EQ(frameOf(base.image()), 0);
    plat::ImageView* overlay = replay.getImageViewForLayerImage("1");
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->superview(), &base);
    EXPECT_FALSE(overlay->isHidden());
    EXPECT_EQ(frameOf(overlay->image()), 0);
    EXPECT_EQ(overlay->frame().origin, (plat::Point{10, 20}));
    // The overlay view is placed at the recorded position and sized to its image.
    EXPECT_EQ(overlay->frame().size, overlay->image()->size());

    wait(0.3);  // held until the sound starts
    // While waiting for sound sync the replay stays on its first frame, though 0.3 s passed.
    EXPECT_EQ(replay.totalFramesPlayed(), 1);
    replay.doSoundSyncWithTimeInterval(plat::now());

    // Walk has 3 images, so the base steps to the third and stays there.
    const int expectedBase[] = {1, 2, 2, 2};
    for (int k = 1; k <= 4; ++k) {
        tick();
        EXPECT_EQ(frameOf(base.image()), expectedBase[k - 1]) << k;
        // Ticks 1 and 2 show recording frames before 0.3 s. From tick 3 the hidden entry removes
        // the overlay image.
        if (k < 3) {
            EXPECT_FALSE(overlay->isHidden()) << k;
            EXPECT_EQ(frameOf(overlay->image()), 1) << k;
        } else {
            EXPECT_TRUE(overlay->isHidden()) << k;
            EXPECT_EQ(overlay->image(), nullptr) << k;
        }
    }
    // Enough ticks to pass all 20 frames. The delegate hears of the end once, and the layer views
    // are removed from the base.
    tick(20);
    ASSERT_EQ(d.finished.size(), 1u);
    EXPECT_EQ(replay.totalFramesPlayed(), 20);
    EXPECT_TRUE(replay.layerViews().empty());
    EXPECT_TRUE(base.subviews().empty());
}

TEST_F(AnimRecordingTest, SubLayersCleanupRemovesEverySubview) {
    plat::ImageView base;
    RecordingAnimation replay(&rec());
    rec().startRecording();
    rec().addImage(std::string("/f/a.png"), 3, {0, 0}, 1.0f);
    rec().stopRecording();
    replay.play(&base);
    base.addSubview(std::make_unique<plat::ImageView>());
    // play() added a view for layer "3". The second view comes from outside the replay.
    EXPECT_EQ(base.subviews().size(), 2u);  // layer "3" and the foreign one
    // Cleanup removes every subview of the base, including the one the replay did not add.
    replay.subLayersCleanup();
    EXPECT_TRUE(base.subviews().empty());
    EXPECT_TRUE(replay.layerViews().empty());
    replay.setAnimationPaused(true);
    // A tick after cleanup, with the replay paused, runs with no layer views left.
    tick();
}

}  // namespace
