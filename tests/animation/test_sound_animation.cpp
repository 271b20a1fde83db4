// Frame timing of SoundAnimation on virtual time: frames at ticks, late ticks, sounds, repeats,
// endless and holding animations, pauses, sound-sync re-anchoring and the recorder hand-off.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>

#include "animation/AnimFixture.h"
#include "animation/MemImageCache.h"
#include "support/SamePixels.h"

using animtest::AnimFixture;
using animtest::LogDelegate;

namespace {

// Shared fixture for every test in this file, with no state of its own. The expectations take one
// tick() as 0.1 s of virtual time: three frames report their finish 0.3 s after play.
class SoundAnimationTest : public AnimFixture {};

// Play shows frame 0 at once, and the ticks at 0.1 s and 0.2 s show frames 1 and 2. The delegate
// hears of the end only at the tick after the last frame. The animation then pauses itself and
// drops its timer, so more ticks never report a second finish.
TEST_F(SoundAnimationTest, ThreeFramesShowAtTicksAndFinishAtTickThreeWithLastFrameShown) {
    makeFolder("blink", 3);
    SoundAnimation a("blink", std::nullopt);
    LogDelegate d;
    a.setDelegate(&d);
    plat::ImageView view;
    const double t0 = now();
    EXPECT_TRUE(a.animationPaused());

    a.play(&view);
    EXPECT_FALSE(a.animationPaused());
    EXPECT_EQ(frameOf(view.image()), 0);
    tick();
    EXPECT_EQ(frameOf(view.image()), 1);
    tick();
    EXPECT_EQ(frameOf(view.image()), 2);
    // Finished already reads true here, while the last frame is on screen, yet the delegate has
    // not been told.
    EXPECT_TRUE(a.animationFinished());
    EXPECT_TRUE(d.finished.empty());
    tick();
    ASSERT_EQ(d.finished.size(), 1u);
    EXPECT_EQ(d.finished[0], &a);
    EXPECT_NEAR(d.finishTimes[0] - t0, 0.3, 1e-6);
    EXPECT_EQ(frameOf(view.image()), 2);
    EXPECT_TRUE(a.animationPaused());
    EXPECT_FALSE(a.hasTimer());
    tick(5);
    EXPECT_EQ(d.finished.size(), 1u);
}

// Six frames, and one tick arrives 0.25 s late. The recorder must still get every frame that was
// due, each at its own due time. Only the last of them is decoded and put on the view.
TEST_F(SoundAnimationTest, LateTickRecordsSkippedFramesWithNegativeCorrectionAndShowsOnlyTheLast) {
    makeFolder("late", 6);
    SoundAnimation a("late", std::nullopt);
    a.setIsCachedAnimation(true);
    plat::ImageView view;
    // Recording starts before play so that the first frame, drawn inside play(), lands in the
    // layer too.
    rec().startRecording();
    a.play(&view);

    // The next tick comes 0.35 s after the start instead of 0.1 s.
    vclock->advance(0.35);
    // Runs the timer now due on the main run loop without moving the virtual clock any further.
    plat::RunLoop::main().advance(0);

    // At 0.35 s, 3.5 frame periods have passed. That rounds to 4, plus 1, so five frames are due
    // and index 4 is the one shown.
    EXPECT_EQ(frameOf(view.image()), 4);
    // The count includes the three frames that were skipped on screen.
    EXPECT_EQ(a.animationFrameCount(), 5);
    const auto* layer = rec().getAnimationLayer(0, false);
    ASSERT_NE(layer, nullptr);
    // Layer 0 holds all five due frames, skipped ones included, in order.
    ASSERT_EQ(layer->size(), 5u);
    const double recTime = rec().recordingTime();
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(plat::lastPathComponent(*(*layer)[k].imagePath()),
                  "late_00" + std::to_string(k) + ".jpg");
        // Every frame keeps the time at which it was due.
        EXPECT_NEAR((*layer)[k].time(), 0.1 * k, 1e-6) << k;
    }
    // Frames 1 to 3 were recorded with times earlier than the recording clock reached when they
    // were handled.
    for (int k = 1; k <= 3; ++k) EXPECT_LT((*layer)[k].time(), recTime) << "skipped frame " << k;
    // Skipped frames were never decoded for the screen.
    MemImageCache* cache = SoundAnimation::sharedImageCache();
    ASSERT_NE(cache, nullptr);
    // Cache keys are the folder name followed directly by the file name. Only frames that reached
    // the screen (0 and 4) were decoded.
    EXPECT_TRUE(cache->contains("late" + std::string("late_000.jpg")));
    EXPECT_FALSE(cache->contains("late" + std::string("late_001.jpg")));
    EXPECT_FALSE(cache->contains("late" + std::string("late_003.jpg")));
    EXPECT_TRUE(cache->contains("late" + std::string("late_004.jpg")));

    // Back on time: the tick at 0.4 finds frame 4 already done; the one at 0.5 shows frame 5.
    tick();
    EXPECT_EQ(frameOf(view.image()), 4);
    tick();
    EXPECT_EQ(frameOf(view.image()), 5);
}

// getTimestampCorrection compares the frames handled with the frames due, in seconds. It is
// negative when the animation lags behind the clock.
TEST_F(SoundAnimationTest, CorrectionIsNegativeForALateFrameAndZeroOnTime) {
    makeFolder("corr", 4);
    SoundAnimation a("corr", std::nullopt);
    plat::ImageView view;
    a.play(&view);
    // Straight after play, the one frame handled is the one due.
    EXPECT_NEAR(a.getTimestampCorrection(), 0.0, 1e-9);
    vclock->advance(0.25);
    // One frame processed, 3.5 due: a quarter second late.
    EXPECT_NEAR(a.getTimestampCorrection(), -0.25, 1e-6);
    EXPECT_EQ(a.animationTimeFrameNumber(), 4);  // 2.5 rounds away from zero, plus 1
}

// One row of the sound table: frames in the folder, passes to play, the frame the sound starts at,
// and how many sounds the delegate should receive.
struct SoundCase {
    int frames, repeatCount, soundFrameStart, expectedSounds;
};

TEST_F(SoundAnimationTest, SoundStartsAtItsFrameOnEveryPass) {
    // Traced rows: {2,3,1,3} plays the sound at frame 1 on each of three passes, at 0.1, 0.3 and
    // 0.5 s. {3,1,5,0} never plays it, because frame 5 does not exist in a three-frame animation.
    const SoundCase cases[] = {
        {3, 1, 0, 1}, {3, 2, 0, 2}, {3, 1, 2, 1}, {3, 1, 5, 0}, {2, 3, 1, 3}, {1, 2, 0, 2},
    };
    makeSound("hoho");
    int n = 0;
    for (const SoundCase& c : cases) {
        const std::string folder = "snd" + std::to_string(n++);
        makeFolder(folder, c.frames);
        SoundAnimation a(folder, "hoho");
        a.setRepeatCount(c.repeatCount);
        a.setSoundFrameStart(c.soundFrameStart);
        LogDelegate d;
        a.setDelegate(&d);
        plat::ImageView view;
        const double t0 = now();
        a.play(&view);
        // Twenty ticks is more than the longest case needs: 2 × 3 = 6 frames plus the finishing
        // tick.
        tick(20);
        EXPECT_EQ(static_cast<int>(d.sounds.size()), c.expectedSounds)
            << c.frames << " frames, repeat " << c.repeatCount << ", sound at "
            << c.soundFrameStart;
        EXPECT_EQ(d.finished.size(), 1u);
        for (std::size_t i = 0; i < d.soundTimes.size(); ++i)
            EXPECT_NEAR(d.soundTimes[i] - t0, 0.1 * (c.soundFrameStart + c.frames * int(i)), 1e-6);
        if (!d.sounds.empty()) {
            EXPECT_EQ(plat::lastPathComponent(d.sounds[0]), "hoho.wav");
        }
    }
}

// A repeat count of 0 loops without end. The same loop runs twice, once with the last frame held
// and once without.
TEST_F(SoundAnimationTest, EndlessAnimationLoopsUntilPausedAndHoldingOneKeepsItsLastFrame) {
    makeFolder("loop", 3);
    for (bool hold : {false, true}) {
        SoundAnimation a("loop", std::nullopt);
        a.setRepeatCount(0);
        // With hold set, the animation stays on its last frame instead of wrapping back to frame
        // 0.
        a.setIsListeningAnimationMultiframe(hold);
        LogDelegate d;
        a.setDelegate(&d);
        plat::ImageView view;
        a.play(&view);
        std::vector<int> shown{frameOf(view.image())};
        for (int i = 0; i < 6; ++i) {
            tick();
            shown.push_back(frameOf(view.image()));
        }
        const std::vector<int> expected =
            hold ? std::vector<int>{0, 1, 2, 2, 2, 2, 2} : std::vector<int>{0, 1, 2, 0, 1, 2, 0};
        EXPECT_EQ(shown, expected) << "hold " << hold;
        EXPECT_FALSE(a.animationFinished());

        // Pausing keeps the timer until the next tick. That tick drops it and leaves the current
        // frame on the view.
        a.setAnimationPaused(true);
        EXPECT_TRUE(a.hasTimer());
        tick();
        EXPECT_FALSE(a.hasTimer());
        EXPECT_EQ(frameOf(view.image()), expected.back());
        tick(10);
        // A paused endless animation never reports itself as finished.
        EXPECT_TRUE(d.finished.empty());
    }
}

// Pausing mid-way freezes the view on the frame shown. No finish is ever reported, and play()
// later restarts from frame 0.
TEST_F(SoundAnimationTest, PausedAnimationDropsItsTimerAtTheNextTickWithoutFinishing) {
    makeFolder("pause", 5);
    SoundAnimation a("pause", std::nullopt);
    LogDelegate d;
    a.setDelegate(&d);
    plat::ImageView view;
    a.play(&view);
    tick();
    a.setAnimationPaused(true);
    tick();
    EXPECT_FALSE(a.hasTimer());
    EXPECT_EQ(frameOf(view.image()), 1);
    tick(10);
    EXPECT_TRUE(d.finished.empty());

    // Played again, it starts over with a new timer.
    a.play(&view);
    EXPECT_TRUE(a.hasTimer());
    EXPECT_EQ(frameOf(view.image()), 0);
    // Five frames finish after five ticks: four to reach frame 4 and one to report the end.
    tick(5);
    EXPECT_EQ(d.finished.size(), 1u);
}

// The test expects an animation on the folder "listen" to keep only its first frame, even though
// the folder holds four. It also expects that animation never to reach the recorder. A second
// animation is kept out of the recording by setDoNotRecord.
TEST_F(SoundAnimationTest, ListenAnimationHasOneImageAndIsNeverRecorded) {
    makeFolder("listen", 4);
    makeFolder("other", 2);
    SoundAnimation listen("listen", std::nullopt);
    ASSERT_EQ(listen.images().size(), 1u);
    EXPECT_EQ(frameOf(SoundAnimation::loadImageFromPathRetina(listen.images()[0])), 0);
    rec().startRecording();
    plat::ImageView view;
    listen.setRepeatCount(0);
    listen.play(&view);
    tick(3);
    // Layer 0 stays absent, not merely empty.
    EXPECT_EQ(rec().getAnimationLayer(0, false), nullptr);

    SoundAnimation other("other", std::nullopt);
    other.setDoNotRecord(true);
    other.play(&view);
    tick(3);
    EXPECT_EQ(rec().getAnimationLayer(0, false), nullptr);
}

// A single-frame endless animation draws its frame once, at play. Later ticks leave the cleared
// view empty, and the recorder holds one entry.
TEST_F(SoundAnimationTest, OneFrameAnimationIsDrawnOnlyOnce) {
    makeFolder("still", 1);
    SoundAnimation a("still", std::nullopt);
    a.setRepeatCount(0);
    plat::ImageView view;
    rec().startRecording();
    a.play(&view);
    EXPECT_EQ(frameOf(view.image()), 0);
    // Clearing the view makes any redraw on a later tick visible to the test.
    view.setImage(nullptr);
    tick(3);
    EXPECT_EQ(view.image(), nullptr);
    ASSERT_NE(rec().getAnimationLayer(0, false), nullptr);
    EXPECT_EQ(rec().getAnimationLayer(0, false)->size(), 1u);
}

// Both frame numbers are inclusive. Frames 3 to 5 give three images, and a range running past the
// end is cut at frame 7 of 8.
TEST_F(SoundAnimationTest, FromFrameToFrameKeepsBothEnds) {
    const auto paths = makeFolder("range", 8);
    SoundAnimation a("range", 3, 5, std::nullopt);
    EXPECT_EQ(a.images(), (std::vector<std::string>{paths[3], paths[4], paths[5]}));
    SoundAnimation past("range", 6, 20, std::nullopt);
    EXPECT_EQ(past.images(), (std::vector<std::string>{paths[6], paths[7]}));
}

// While it waits for the sound, the animation requests the sound at play and holds frame 0.
// doSoundSyncWithTimeInterval then re-anchors frame timing at the given start time.
TEST_F(SoundAnimationTest, WaitForSoundSyncHoldsTheFirstFrameThenFollowsTheSoundStart) {
    makeFolder("sync", 10);
    makeSound("bell");
    SoundAnimation a("sync", "bell");
    a.setWaitForSoundSync(true);
    LogDelegate d;
    a.setDelegate(&d);
    plat::ImageView view;
    a.play(&view);
    ASSERT_EQ(d.sounds.size(), 1u);
    EXPECT_TRUE(a.waitingForSoundSync());
    // The request flag is consumed once waiting begins. The waiting state is reported separately.
    EXPECT_FALSE(a.waitForSoundSync());
    tick(5);
    EXPECT_EQ(frameOf(view.image()), 0);
    // Five ticks pass, and still only the first frame has been handled.
    EXPECT_EQ(a.animationFrameCount(), 1);

    // The sound really starts now.
    const double soundStart = now();
    a.doSoundSyncWithTimeInterval(soundStart);
    EXPECT_FALSE(a.waitingForSoundSync());
    // After the re-anchor, frame k shows exactly k periods after the reported sound start.
    for (int k = 1; k <= 4; ++k) {
        tick();
        EXPECT_EQ(frameOf(view.image()), k);
        EXPECT_NEAR(now() - soundStart, 0.1 * k, 1e-6);
    }

    // A sync that reports an earlier start catches up by skipping frames.
    SoundAnimation b("sync", "bell");
    b.setWaitForSoundSync(true);
    b.setDelegate(&d);
    b.play(&view);
    tick(3);
    // The reported start lies 0.3 s back. At the next tick 0.4 s have elapsed from it: 4 rounds to
    // 4, plus 1 gives five frames due, so index 4 is shown.
    b.doSoundSyncWithTimeInterval(now() - 0.3);
    tick();
    EXPECT_EQ(frameOf(view.image()), 4);
}

// If the delegate does not take sounds, no sound is handed over and no waiting happens. Frames
// advance at once, so two ticks reach frame 2.
TEST_F(SoundAnimationTest, DelegateWithoutSoundsNeitherGetsTheSoundNorHoldsTheFrames) {
    makeFolder("nosync", 4);
    makeSound("bell");
    SoundAnimation a("nosync", "bell");
    a.setWaitForSoundSync(true);
    LogDelegate d;
    d.responds = false;
    a.setDelegate(&d);
    plat::ImageView view;
    a.play(&view);
    EXPECT_FALSE(a.waitingForSoundSync());
    tick(2);
    EXPECT_EQ(frameOf(view.image()), 2);
    EXPECT_TRUE(d.sounds.empty());
}

// Frozen, the view stays on frame 0 through three ticks. The first tick after thawing is at 0.4 s
// and jumps straight to index 4.
TEST_F(SoundAnimationTest, FrozenAnimationCatchesUpWhenThawed) {
    makeFolder("frozen", 10);
    SoundAnimation a("frozen", std::nullopt);
    plat::ImageView view;
    a.play(&view);
    a.setAnimationFrozen(true);
    tick(3);
    EXPECT_EQ(frameOf(view.image()), 0);
    a.setAnimationFrozen(false);
    tick();
    EXPECT_EQ(frameOf(view.image()), 4);
}

// The announcement for frame 3 comes at the tick that reaches frame 3, not before it. It is made
// once only, even though more ticks follow.
TEST_F(SoundAnimationTest, WillPlayFrameIsAnnouncedBeforeThatFrame) {
    makeFolder("will", 5);
    SoundAnimation a("will", std::nullopt);
    a.setAnimationWillPlayFrameNumber(3);
    LogDelegate d;
    a.setDelegate(&d);
    plat::ImageView view;
    a.play(&view);
    tick(2);
    EXPECT_TRUE(d.willPlay.empty());
    tick();
    EXPECT_EQ(d.willPlay, std::vector<int>{3});
    tick(5);
    EXPECT_EQ(d.willPlay, std::vector<int>{3});
}

// Layer index 2 sends the frame into recorder layer 2, at the view's origin (30, 40). Layer 0 gets
// nothing.
TEST_F(SoundAnimationTest, OverlayLayerIsRecordedAtTheViewsPosition) {
    makeFolder("snow", 2);
    SoundAnimation a("snow", std::nullopt);
    a.setLayerIndex(2);
    plat::ImageView view(plat::Rect(30, 40, 10, 10));
    rec().startRecording();
    a.play(&view);
    const auto* layer = rec().getAnimationLayer(2, false);
    ASSERT_NE(layer, nullptr);
    ASSERT_EQ(layer->size(), 1u);
    EXPECT_EQ((*layer)[0].imagePosition(), (plat::Point{30, 40}));
    EXPECT_EQ((*layer)[0].layerIndex(), 2);
    EXPECT_EQ(rec().getAnimationLayer(0, false), nullptr);
}

// Each device class picks its frames folder, whether it is high density, and the scale of loaded
// frames: 2.0 only on phone-hd.
TEST_F(SoundAnimationTest, AnimationsFolderFollowsTheDeviceClass) {
    struct Case {
        const char* device;
        const char* folder;
        bool highDensity;
        double frameScale;
    };
    const Case cases[] = {{"phone", "AnimationsSantaLow/", false, 1.0},
                          {"phone-hd", "AnimationsSanta/", true, 2.0},
                          {"tablet", "AnimationsSantaIpad/", false, 1.0}};
    const auto paths = makeFolder("dev", 1);
    for (const Case& c : cases) {
        ASSERT_TRUE(plat::Device::configureClass(c.device));
        EXPECT_EQ(SoundAnimation::getAnimationsFolder(), c.folder);
        EXPECT_EQ(SoundAnimation::isHighDensity(), c.highDensity);
        auto img = SoundAnimation::loadImageFromPathRetina(paths[0]);
        ASSERT_NE(img, nullptr);
        EXPECT_DOUBLE_EQ(img->scale(), c.frameScale);
    }
    // Restores phone-hd, which the table maps to AnimationsSanta/, before the tests that follow
    // run.
    plat::Device::configureClass("phone-hd");
    SoundAnimation::getAnimationsFolder();
}

// The third constructor argument selects png frames. Without it, a png-only folder yields no
// images, and so does a folder that does not exist.
TEST_F(SoundAnimationTest, PngFramesAndMissingFolders) {
    makeFolder("pngs", 3, "AnimationsSanta/", "png");
    SoundAnimation jpg("pngs", std::nullopt);
    EXPECT_TRUE(jpg.images().empty());
    SoundAnimation png("pngs", std::nullopt, true);
    EXPECT_EQ(png.images().size(), 3u);
    SoundAnimation missing("nothing-here", std::nullopt);
    EXPECT_TRUE(missing.images().empty());
    // An animation without frames ends at its first due tick after play.
    LogDelegate d;
    missing.setDelegate(&d);
    plat::ImageView view;
    missing.play(&view);
    // An animation with no frames still reports one finish within two ticks.
    tick(2);
    EXPECT_EQ(d.finished.size(), 1u);
}

TEST_F(SoundAnimationTest, MissingFrameFileShowsNothingAndPlaybackGoesOn) {
    // The frame list is set by hand to files that do not exist. Play leaves the view without an
    // image, yet the animation still runs to its finish.
    SoundAnimation a("ghost", std::nullopt, false, false);
    a.setImages({root + "/none/a.jpg", root + "/none/b.jpg"});
    LogDelegate d;
    a.setDelegate(&d);
    plat::ImageView view;
    a.play(&view);
    EXPECT_EQ(view.image(), nullptr);
    tick(3);
    EXPECT_EQ(d.finished.size(), 1u);
}

// Sound names resolve to a bundled file first and otherwise to name + ".wav" under documents. A
// nullopt entry stays in place. getSoundPath alone resolves only bundled files.
TEST_F(SoundAnimationTest, SoundNamesResolveToBundleThenDocumentsAndKeepPlaceholders) {
    const std::string bundled = makeSound("slap");
    auto paths = SoundAnimation::getSoundPathsFromNames(SoundList{"slap", "mine", std::nullopt});
    ASSERT_TRUE(paths.has_value());
    ASSERT_EQ(paths->size(), 3u);
    EXPECT_EQ((*paths)[0], bundled);
    EXPECT_EQ((*paths)[1], plat::Paths::documentsPath("mine.wav"));
    EXPECT_FALSE((*paths)[2].has_value());
    EXPECT_FALSE(SoundAnimation::getSoundPathsFromNames(std::nullopt).has_value());
    EXPECT_FALSE(SoundAnimation::getSoundPath("mine").has_value());
    EXPECT_EQ(SoundAnimation::getSoundPath("slap"), bundled);

    // A placeholder plays nothing; a missing file is still handed to the delegate.
    makeFolder("s", 1);
    // A list with only a placeholder hands nothing over, however often it is played.
    SoundAnimation a("s", SoundList{std::nullopt});
    LogDelegate d;
    a.setDelegate(&d);
    for (int i = 0; i < 5; ++i) a.playSound();
    EXPECT_TRUE(d.sounds.empty());
    // "mine.wav" was never created, yet its documents path still reaches the delegate.
    SoundAnimation b("s", "mine");
    b.setDelegate(&d);
    b.playSound();
    ASSERT_EQ(d.sounds.size(), 1u);
    EXPECT_EQ(d.sounds[0], plat::Paths::documentsPath("mine.wav"));
    // No sound list and an empty list both play nothing, so the count stays at the one sound from
    // before.
    SoundAnimation silent("s", std::nullopt);
    SoundAnimation empty("s", SoundList{});
    silent.setDelegate(&d);
    empty.setDelegate(&d);
    silent.playSound();
    empty.playSound();
    EXPECT_EQ(d.sounds.size(), 1u);
}

// With permutation on, each run of three consecutive plays uses all three sounds once. Nine plays
// give three such cycles.
TEST_F(SoundAnimationTest, PermutedSoundsComeOncePerCycle) {
    for (const char* n : {"a", "b", "c"}) makeSound(n);
    makeFolder("p", 1);
    SoundAnimation a("p", SoundList{"a", "b", "c"});
    a.setUsePermutationForSounds(true);
    LogDelegate d;
    a.setDelegate(&d);
    for (int i = 0; i < 9; ++i) a.playSound();
    ASSERT_EQ(d.sounds.size(), 9u);
    ASSERT_NE(a.permutationForSounds(), nullptr);
    for (int cycle = 0; cycle < 3; ++cycle) {
        std::vector<std::string> names(d.sounds.begin() + 3 * cycle,
                                       d.sounds.begin() + 3 * cycle + 3);
        std::sort(names.begin(), names.end());
        // Sorted names with no adjacent duplicates mean the cycle had no sound twice.
        EXPECT_EQ(std::unique(names.begin(), names.end()), names.end()) << "cycle " << cycle;
    }
}

// ---------------------------------------------------------------------------------------------
// Frame-list editing

struct EditCase {
    // Case label printed on failure.
    const char* name;
    std::vector<std::string> start;
    // Edits the first animation. The second is the source of frames and must stay unchanged.
    std::function<void(SoundAnimation&, const SoundAnimation&)> edit;
    std::vector<std::string> expected;
};

TEST_F(SoundAnimationTest, FrameListEditingTable) {
    const std::vector<std::string> A{"a0", "a1", "a2"};
    const std::vector<std::string> E;
    // Ranges taken from the other list are [from, to) and are cut at its end. A position must lie
    // in 0 to length: length appends, anything outside leaves the list unchanged, and an empty
    // list accepts only 0. The two-argument frame edits take frame number then count: "before last
    // frame twice" inserts b0 twice ahead of the final frame.
    // extendAnimationAtEndWithLastFrames(2, 2) appends the last two frames twice, and
    // extendFrameAtIndex(1, 2) adds two more copies of frame 1.
    const EditCase cases[] = {
        {"insert inside",
         A,
         [](auto& s, auto& o) { s.extendAnimationAtFrame(1, o, 1, 3); },
         {"a0", "b1", "b2", "a1", "a2"}},
        {"append at length",
         A,
         [](auto& s, auto& o) { s.extendAnimationAtFrame(3, o, 0, 2); },
         {"a0", "a1", "a2", "b0", "b1"}},
        {"beyond length", A, [](auto& s, auto& o) { s.extendAnimationAtFrame(4, o, 0, 2); }, A},
        {"negative position", A, [](auto& s, auto& o) { s.extendAnimationAtFrame(-1, o, 0, 2); },
         A},
        {"range cut at other's end",
         A,
         [](auto& s, auto& o) { s.extendAnimationAtFrame(1, o, 2, 9); },
         {"a0", "b2", "b3", "a1", "a2"}},
        {"empty list at 0",
         E,
         [](auto& s, auto& o) { s.extendAnimationAtFrame(0, o, 0, 2); },
         {"b0", "b1"}},
        {"empty list at 1", E, [](auto& s, auto& o) { s.extendAnimationAtFrame(1, o, 0, 2); }, E},
        {"prepend range",
         A,
         [](auto& s, auto& o) { s.extendAnimationAtBeginningWithAnimation(o, 0, 1); },
         {"b0", "a0", "a1", "a2"}},
        {"append range",
         A,
         [](auto& s, auto& o) { s.extendAnimationAtEndWithAnimation(o, 3, 4); },
         {"a0", "a1", "a2", "b3"}},
        {"one frame twice",
         A,
         [](auto& s, auto& o) { s.extendAnimationAtFrameWithAnimationFrame(1, o, 2, 2); },
         {"a0", "b2", "b2", "a1", "a2"}},
        {"before last frame twice",
         A,
         [](auto& s, auto& o) { s.extendAnimationAtEndWithAnimationFrame(o, 0, 2); },
         {"a0", "a1", "b0", "b0", "a2"}},
        {"prepend all",
         A,
         [](auto& s, auto& o) { s.extendAnimationAtBeginningWithAnimation(o); },
         {"b0", "b1", "b2", "b3", "a0", "a1", "a2"}},
        {"append all",
         A,
         [](auto& s, auto& o) { s.extendAnimationAtEndWithAnimation(o); },
         {"a0", "a1", "a2", "b0", "b1", "b2", "b3"}},
        {"append reversed",
         A,
         [](auto& s, auto& o) { s.extendAnimationAtEndWithReverseAnimation(o); },
         {"a0", "a1", "a2", "b3", "b2", "b1", "b0"}},
        {"last frames repeated",
         A,
         [](auto& s, auto&) { s.extendAnimationAtEndWithLastFrames(2, 2); },
         {"a0", "a1", "a2", "a1", "a2", "a1", "a2"}},
        {"frame at end",
         A,
         [](auto& s, auto&) { s.extendAnimationAtEndWithFrame("x", 2); },
         {"a0", "a1", "a2", "x", "x"}},
        {"frame at beginning",
         A,
         [](auto& s, auto&) { s.extendAnimationAtBeginningWithFrame("x", 1); },
         {"x", "a0", "a1", "a2"}},
        {"frame repeated in place",
         A,
         [](auto& s, auto&) { s.extendFrameAtIndex(1, 2); },
         {"a0", "a1", "a1", "a1", "a2"}},
    };
    // Frames b0 to b3 serve as the source for every case. They are plain names, never loaded.
    SoundAnimation other("other", std::nullopt, false, false);
    other.setImages({"b0", "b1", "b2", "b3"});
    for (const EditCase& c : cases) {
        SoundAnimation s("self", std::nullopt, false, false);
        s.setImages(c.start);
        c.edit(s, other);
        EXPECT_EQ(s.images(), c.expected) << c.name;
        // Each edit copies from other and leaves its list of four intact.
        EXPECT_EQ(other.images().size(), 4u) << c.name;
    }

    SoundAnimation s("self", std::nullopt, false, false);
    s.setImages({"a0", "a1", "a2"});
    // Removes everything from index 1 on and returns the removed tail in order.
    EXPECT_EQ(s.deleteAnimationFramesFrom(1), (std::vector<std::string>{"a1", "a2"}));
    EXPECT_EQ(s.images(), std::vector<std::string>{"a0"});
}

}  // namespace

namespace {

// A held pose is stored once (the bundle links equal frames to one file): the view keeps the
// picture it has, so nothing is decoded or drawn again while the pose holds.
TEST_F(SoundAnimationTest, HeldPoseFromOneFileKeepsTheShownPicture) {
    const auto paths = makeFolder("hold", 4);
    for (int i : {1, 2}) {
        // Frames 1 and 2 are replaced by hard links to frame 0's file, so frames 0 to 2 are one
        // file on disk.
        ASSERT_TRUE(plat::removeItem(paths[std::size_t(i)]));
        std::error_code ec;
        std::filesystem::create_hard_link(paths[0], paths[std::size_t(i)], ec);
        ASSERT_FALSE(ec) << ec.message();
    }
    SoundAnimation a("hold", std::nullopt);
    plat::ImageView view;
    a.play(&view);
    const plat::ImagePtr first = view.image();
    ASSERT_TRUE(first);
    EXPECT_EQ(frameOf(first), 0);
    tick();
    // The very same image object stays on the view, not just equal pixels.
    EXPECT_EQ(view.image(), first);
    tick();
    EXPECT_EQ(view.image(), first);
    tick();
    // Frame 3 is a separate file, so it is drawn normally.
    EXPECT_EQ(frameOf(view.image()), 3);
    // Another picture on the view in between: the next frame is shown again.
    view.setImage(nullptr);
    a.play(&view);
    EXPECT_EQ(frameOf(view.image()), 0);
}

}  // namespace

namespace {

// Santa's first frames of a bundle animation, copied into the test bundle.
std::vector<std::string> copySantaFrames(const std::string& root, const std::string& from,
                                         const std::string& to, std::size_t n) {
    // Copies the first n frames, in name order, of a bundle animation folder into
    // root/bundle/AnimationsSanta/to. It returns the copied paths, fewer than n if the folder
    // holds fewer files.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(std::string(YM_BUNDLE_DIR) +
                                                             "/AnimationsSanta/" + from))
        names.push_back(e.path().filename().string());
    // Directory iteration has no set order. Sorting makes "first n" mean the first n names.
    std::sort(names.begin(), names.end());
    names.resize(std::min(n, names.size()));
    const std::string dir = root + "/bundle/AnimationsSanta/" + to;
    plat::createDirectories(dir);
    std::vector<std::string> paths;
    for (const auto& name : names) {
        std::filesystem::copy_file(
            std::string(YM_BUNDLE_DIR) + "/AnimationsSanta/" + from + "/" + name, dir + "/" + name);
        paths.push_back(dir + "/" + name);
    }
    return paths;
}

}  // namespace

// Where each frame differs from the one before is learnt on the first play and given to the
// view with the frame (so the window composes only there); later plays decode the frame only
// there, over the frame shown. Every frame shown is, to the pixel, the frame's file decoded
// whole; a frame after another picture on the view is decoded whole.
TEST_F(SoundAnimationTest, FramesAreDecodedWhereTheyDifferFromTheFrameBefore) {
    // Runs the same three plays with and without the image cache. Play 2 starts after the view was
    // cleared, so its first frame has no predecessor on the view.
    for (const bool cached : {false, true}) {
        SCOPED_TRACE(cached ? "cached" : "decoded each time");
        const std::string folder = cached ? "hohoho_cached" : "hohoho_decoded";
        const auto paths = copySantaFrames(root, "hohoho", folder, 6);
        ASSERT_EQ(paths.size(), 6u);
        SoundAnimation a(folder, std::nullopt);
        a.setIsCachedAnimation(cached);
        plat::ImageView view;
        for (int play = 0; play < 3; ++play) {
            SCOPED_TRACE(play);
            if (play == 2) view.setImage(nullptr);  // another picture in between
            a.play(&view);
            plat::ImagePtr before = view.image();
            for (std::size_t i = 0; i < paths.size(); ++i) {
                SCOPED_TRACE(paths[i]);
                // Frame 0 comes from play() itself. Each later frame needs one tick.
                if (i > 0) tick();
                const plat::ImagePtr shown = view.image();
                ASSERT_TRUE(shown);
                // Whatever partial decoding is used, the shown image must match a whole decode of
                // the frame's file at scale 2.0.
                EXPECT_TRUE(
                    testsupport::samePixels(*shown, *plat::Image::decodeFile(paths[i], 2.0)));
                EXPECT_EQ(shown->scale(), 2.0);
                if (i > 0) {
                    // The view must report the changed region as exactly the pixels that differ
                    // between the previous and current frame.
                    const auto changed = view.changesSince(*before);
                    ASSERT_TRUE(changed);
                    EXPECT_EQ(*changed, *plat::Image::differingPixels(*before, *shown));
                }
                before = shown;
            }
            // Six frames: the last is shown at the fifth tick. These two ticks let the animation
            // report its end before the next play.
            tick(2);
        }
    }
}
