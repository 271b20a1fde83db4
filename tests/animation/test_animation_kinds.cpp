// The animation kinds: talking frames from loudness levels, the loudness list, shuffled cycles,
// the repeated (kick) animation.
#include <algorithm>
#include <atomic>
#include <set>
#include <thread>

#include "animation/AnimFixture.h"
#include "animation/PermutationGenerator.h"
#include "animation/RepeatedAnimation.h"
#include "animation/TalkAnimation.h"

using animtest::AnimFixture;
using animtest::LogDelegate;

namespace {

class TalkAnimationTest : public AnimFixture {};

// Answers the position of a frame path in the list makeFolder returned, or -1 when it is not
// there, as for the empty string a missing folder gives.
int indexOfPath(const std::vector<std::string>& paths, const std::string& p) {
    auto it = std::find(paths.begin(), paths.end(), p);
    return it == paths.end() ? -1 : static_cast<int>(it - paths.begin());
}

TEST_F(TalkAnimationTest, MouthFrameFromLoudnessLevel) {
    struct Case {
        int level, lo, hi;
    };
    // Each case is a loudness level and the inclusive range of frame indices its frame must fall
    // in; 7999/8000, 14299/14300 and 26999/27000 sit on either side of a range edge, and zero or
    // negative levels land in the quiet range 1..4 like 7999.
    const Case cases[] = {{7999, 1, 4},  {8000, 5, 5},   {14299, 5, 5}, {14300, 6, 6},
                          {26999, 8, 8}, {27000, 8, 10}, {0, 1, 4},     {-1, 1, 4},
                          {20600, 7, 7}, {31744, 8, 10}};
    // Sixteen frames, so even the top range 8..10 fits without clamping.
    const auto paths = makeFolder("talk", 16);
    // Built with no arguments, the animation loads the "talk" folder just made, all 16 frames.
    TalkAnimation talk;
    EXPECT_EQ(talk.repeatCount(), 0);
    ASSERT_EQ(talk.images().size(), 16u);
    for (const Case& c : cases) {
        std::set<int> seen;
        // Forty draws give the ranged cases room to show more than one index; the seed set in
        // SetUp makes the draws repeat from run to run.
        for (int rep = 0; rep < 40; ++rep) {
            // A one-entry level list plus a reset before every draw means each nextFramePath reads
            // this same level, after which the single level is used up.
            talk.setAudioChunks(&c.level, 1, 0);
            talk.resetTalkAnimation();
            const int idx = indexOfPath(paths, talk.nextFramePath());
            EXPECT_GE(idx, c.lo) << c.level;
            EXPECT_LE(idx, c.hi) << c.level;
            seen.insert(idx);
            EXPECT_TRUE(talk.isTalkAnimationOutOfSoundBins());
        }
        // Random ranges are really used, not a single value.
        if (c.hi > c.lo) {
            EXPECT_GT(seen.size(), 1u) << c.level;
        }
    }
}

// Two levels give two mouth frames; the third call finds the list used up and answers frame 0,
// which is not added to the played count.
TEST_F(TalkAnimationTest, OutOfLevelsShowsTheClosedMouth) {
    const auto paths = makeFolder("talk", 11);
    TalkAnimation talk;
    const int levels[] = {20000, 20000};
    talk.setAudioChunks(levels, 2, 0);
    EXPECT_FALSE(talk.isTalkAnimationOutOfSoundBins());
    talk.nextFramePath();
    talk.nextFramePath();
    EXPECT_TRUE(talk.isTalkAnimationOutOfSoundBins());
    EXPECT_EQ(talk.nextFramePath(), paths[0]);
    EXPECT_EQ(talk.totalFramesPlayed(), 2);
}

TEST_F(TalkAnimationTest, FolderWithFewerMouthFramesClampsToItsLast) {
    const auto paths = makeFolder("smalltalk", 4);
    TalkAnimation talk(false, "smalltalk");
    ASSERT_EQ(talk.images().size(), 4u);
    // In the 16-frame folder these levels choose ranges 8..10, 8, 5 and 1..4; with only 4 frames
    // the first three clamp to the last index 3 and the quiet range is cut to 1..3.
    const int levels[] = {30000, 26999, 8000, 100};
    talk.setAudioChunks(levels, 4, 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(talk.nextFramePath(), paths[3]) << i;
    const int quiet = indexOfPath(paths, talk.nextFramePath());
    EXPECT_GE(quiet, 1);
    EXPECT_LE(quiet, 3);
    // getImageAtIndex clamps at both ends: 99 gives the last frame, -1 the first.
    EXPECT_EQ(talk.getImageAtIndex(99), paths[3]);
    EXPECT_EQ(talk.getImageAtIndex(-1), paths[0]);

    // With no images at all, nextFramePath answers the empty string.
    TalkAnimation none(false, "no-such-folder");
    none.setAudioChunks(levels, 4, 0);
    EXPECT_EQ(none.nextFramePath(), "");
}

TEST_F(TalkAnimationTest, SetAudioChunksTable) {
    const int v[] = {10, 20, 30, 40, 50};
    struct Case {
        int n, k;
        std::vector<int> expected;
    };
    // Each case is the count n read from v, the tail length k and the stored list: n below 1
    // counts as 1, k is clamped to 0..n, and the last k levels are appended once more, e.g. n 5, k
    // 2 appends 40, 50, and n -3, k 2 gives 10, 10.
    const Case cases[] = {
        {5, 2, {10, 20, 30, 40, 50, 40, 50}},
        {5, 9, {10, 20, 30, 40, 50, 10, 20, 30, 40, 50}},
        {5, 0, {10, 20, 30, 40, 50}},
        {5, -1, {10, 20, 30, 40, 50}},
        {0, 0, {10}},
        {-3, 0, {10}},
        {-3, 2, {10, 10}},
        {3, 1, {10, 20, 30, 30}},
    };
    // The folder does not exist; only the stored level list is checked here.
    TalkAnimation talk(false, "none");
    for (const Case& c : cases) {
        talk.setAudioChunks(v, c.n, c.k);
        EXPECT_EQ(talk.audioChunks(), c.expected) << "n " << c.n << " k " << c.k;
    }
}

TEST_F(TalkAnimationTest, PlayingShowsOneMouthFramePerLevelThenTheClosedMouth) {
    const auto paths = makeFolder("talk", 11);
    TalkAnimation talk;
    const int levels[] = {8000, 14300, 20600, 26999};
    // By the ranges above these levels choose frames 5, 6, 7 and 8 exactly.
    talk.setAudioChunks(levels, 4, 0);
    plat::ImageView view;
    // play shows the first level's frame at once, and each tick of 0.1 s of virtual time shows one
    // more frame, so four levels give 5..8 and then 0 once they run out.
    talk.play(&view);
    std::vector<int> shown{frameOf(view.image())};
    for (int i = 0; i < 5; ++i) {
        tick();
        shown.push_back(frameOf(view.image()));
    }
    EXPECT_EQ(shown, (std::vector<int>{5, 6, 7, 8, 0, 0}));
    // Playing again starts from the first level.
    talk.play(&view);
    EXPECT_EQ(frameOf(view.image()), 5);
    talk.setAnimationPaused(true);
    tick();
}

TEST_F(TalkAnimationTest, LevelListIsSwappedWholeWhileTheMainThreadReads) {
    TalkAnimation talk(false, "none");
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        // Two lists told apart by length and value, so a torn swap would show a wrong length or a
        // wrong value at the checked end.
        std::vector<int> a(150, 1000), b(7, 2000);
        for (int i = 0; !stop.load(); ++i) {
            const auto& v = (i % 2) ? a : b;
            // With k 0 nothing is appended, so the stored list must equal one source list exactly.
            talk.setAudioChunks(v.data(), static_cast<int>(v.size()), 0);
        }
    });
    for (int i = 0; i < 20000; ++i) {
        const std::vector<int> seen = talk.audioChunks();
        // Empty is allowed because the reader may run before the writer's first call.
        const bool whole = seen.empty() || (seen.size() == 150 && seen.front() == 1000) ||
                           (seen.size() == 7 && seen.back() == 2000);
        ASSERT_TRUE(whole) << seen.size();
        // Resetting and drawing a frame also run here, so reading the level at the current
        // position races the swaps as well.
        talk.resetTalkAnimation();
        talk.nextFramePath();
    }
    // The writer loops until stop is set, so the store must come before join or the test never
    // ends.
    stop.store(true);
    writer.join();
}

// ---------------------------------------------------------------------------------------------

TEST(PermutationGeneratorTest, EveryItemOncePerCycleAndNoRepeatAcrossReshuffles) {
    // A plain TEST has no fixture, so the random source is seeded here for repeatable shuffles.
    plat::seedRandom(7);
    for (int trial = 0; trial < 50; ++trial) {
        // Shuffled order, and on odd trials a random start index, as the third argument gives in
        // the random-start test below.
        PermutationGenerator<int> g({1, 2, 3}, true, trial % 2 == 1);
        g.setPermutateOnRestart(true);
        std::optional<int> previous;
        // A random start begins inside a cycle: run to its end first.
        while (g.lastIndex() != 0) previous = *g.nextObject();
        // Over 20 reshuffled cycles each cycle must hold every item once, and a new order may not
        // begin with the item the previous cycle ended on, so no item shows twice in a row.
        for (int cycle = 0; cycle < 20; ++cycle) {
            std::vector<int> got;
            for (int i = 0; i < 3; ++i) got.push_back(*g.nextObject());
            std::vector<int> sorted = got;
            std::sort(sorted.begin(), sorted.end());
            EXPECT_EQ(sorted, (std::vector<int>{1, 2, 3}));
            if (previous) {
                EXPECT_NE(got.front(), *previous) << "trial " << trial << " cycle " << cycle;
            }
            previous = got.back();
        }
    }
}

// Without setPermutateOnRestart the order picked at construction repeats every cycle.
TEST(PermutationGeneratorTest, InitWithArrayCyclesInOneFixedShuffledOrder) {
    plat::seedRandom(99);
    std::vector<int> items{0, 1, 2, 3, 4, 5, 6, 7};
    bool anyShuffled = false;
    for (int trial = 0; trial < 5; ++trial) {
        PermutationGenerator<int> g(items);
        EXPECT_EQ(g.lastIndex(), 0);
        std::vector<int> first;
        for (int i = 0; i < 8; ++i) first.push_back(*g.nextObject());
        for (int cycle = 0; cycle < 3; ++cycle)
            for (int i = 0; i < 8; ++i) EXPECT_EQ(*g.nextObject(), first[i]);
        anyShuffled |= first != items;
        std::sort(first.begin(), first.end());
        EXPECT_EQ(first, items);
    }
    // Checked over all five trials, since one shuffle may return the input order.
    EXPECT_TRUE(anyShuffled);
}

TEST(PermutationGeneratorTest, EmptyDefaultAndSingleGenerators) {
    // An empty generator answers empty optionals, even when asked to reshuffle, and contains
    // nothing.
    PermutationGenerator<int> empty(std::vector<int>{}, true, true);
    EXPECT_FALSE(empty.nextObject().has_value());
    EXPECT_FALSE(empty.currentObject().has_value());
    empty.setPermutateOnRestart(true);
    EXPECT_FALSE(empty.nextObject().has_value());
    EXPECT_FALSE(empty.containsObject(0));

    // A default generator is not empty: it holds one item, 0, and answers it every time.
    PermutationGenerator<int> zero;
    EXPECT_EQ(zero.count(), 1);
    EXPECT_EQ(*zero.nextObject(), 0);
    EXPECT_EQ(*zero.nextObject(), 0);

    // A single item cannot change under reshuffling, so it is both the current and the next
    // object.
    PermutationGenerator<std::string> one({"x"}, true, true);
    one.setPermutateOnRestart(true);
    EXPECT_EQ(*one.currentObject(), "x");
    EXPECT_EQ(*one.nextObject(), "x");
    EXPECT_TRUE(one.containsObject("x"));
    EXPECT_FALSE(one.containsObject("y"));
}

TEST(PermutationGeneratorTest, RandomStartPicksAnIndexInRange) {
    plat::seedRandom(3);
    std::set<int> starts;
    for (int i = 0; i < 60; ++i) {
        // Second argument false keeps the given order while the third picks a random start; sixty
        // tries with seed 3 must hit all four starts.
        PermutationGenerator<int> g({1, 2, 3, 4}, false, true);
        ASSERT_GE(g.lastIndex(), 0);
        ASSERT_LT(g.lastIndex(), 4);
        starts.insert(g.lastIndex());
        EXPECT_EQ(g.array(), (std::vector<int>{1, 2, 3, 4}));  // not shuffled
    }
    EXPECT_EQ(starts.size(), 4u);
}

// ---------------------------------------------------------------------------------------------

class RepeatedAnimationTest : public AnimFixture {};

TEST_F(RepeatedAnimationTest, KickRetriggeredInTheMiddleRestartsAtFrameOneWithItsSound) {
    makeFolder("balls_kick", 6);
    makeFolder("blink", 2);
    makeSound("balls_kick");
    RepeatedAnimation kick("balls_kick", "balls_kick");
    kick.setRepeatStartFrame(1);
    kick.setRepeatSoundStartFrame(1);
    // setRepeatSoundStartFrame leaves soundFrameStart untouched at -1.
    EXPECT_EQ(kick.soundFrameStart(), -1);
    LogDelegate d;
    kick.setDelegate(&d);
    plat::ImageView view;

    // From rest: frame 0 first, the sound with frame 1.
    kick.checkIfBetweenOtherAnimation(&kick);
    kick.play(&view);
    // Not running yet, so this trigger is not a repeat although the kick itself was named as the
    // previous animation.
    EXPECT_FALSE(kick.isRepeatedAnimation());
    EXPECT_EQ(frameOf(view.image()), 0);
    EXPECT_TRUE(d.sounds.empty());
    // Two ticks pass frame 1, where the delegate gets the kick sound.
    tick(2);
    EXPECT_EQ(frameOf(view.image()), 2);
    EXPECT_EQ(d.sounds.size(), 1u);

    // Triggered again while running: frame 1 and the sound at once.
    kick.checkIfBetweenOtherAnimation(&kick);
    kick.play(&view);
    // The retrigger jumps to repeat start frame 1; that is also the repeat sound frame, so the
    // sound is sent with it, not on the next tick.
    EXPECT_EQ(frameOf(view.image()), 1);
    EXPECT_EQ(d.sounds.size(), 2u);
    tick();
    EXPECT_EQ(frameOf(view.image()), 2);

    // Another animation in between: starts from the beginning again.
    SoundAnimation blink("blink", std::nullopt);
    kick.checkIfBetweenOtherAnimation(&blink);
    kick.play(&view);
    EXPECT_EQ(frameOf(view.image()), 0);
    // No sound yet: restarting from frame 0 puts it back at frame 1.
    EXPECT_EQ(d.sounds.size(), 2u);

    // Run to the end; after the end a new trigger starts from frame 0.
    tick(10);
    ASSERT_FALSE(d.finished.empty());
    kick.checkIfBetweenOtherAnimation(&kick);
    kick.play(&view);
    EXPECT_EQ(frameOf(view.image()), 0);
}

TEST_F(RepeatedAnimationTest, RepeatStartFrameModeCountsTheStartFrameItselfAsPast) {
    makeFolder("rep", 6);
    // With mode off, a trigger when the next frame is the start frame does not count as past it
    // and restarts at 0; with mode on the start frame counts as past and playback jumps to it.
    for (const bool mode : {false, true}) {
        SCOPED_TRACE(mode);
        RepeatedAnimation a("rep", std::nullopt);
        a.setRepeatStartFrame(2);
        a.setRepeatStartFrameMode(mode);
        plat::ImageView view;
        a.play(&view);  // frame 0
        tick();         // frame 1: the next is the repeat start frame
        // currentFrame names the frame shown next, so after frames 0 and 1 it reads 2.
        ASSERT_EQ(a.currentFrame(), 2);
        a.play(&view);                              // triggered again exactly at the start frame
        EXPECT_EQ(a.isRepeatedAnimation(), false);  // consumed by the frame just shown
        EXPECT_EQ(frameOf(view.image()), mode ? 2 : 0);
    }
}

TEST_F(RepeatedAnimationTest, ExtraSoundsAndJumps) {
    makeFolder("rep", 8);
    RepeatedAnimation a("rep", std::nullopt);
    a.setBeforeRepeatSoundStart(2);
    a.setBeforeRepeatSoundPath(std::string("/before.wav"));
    a.setAfterRepeatSoundStart(4);
    a.setAfterRepeatSoundPath(std::string("/after.wav"));
    a.setRepeatStartFrame(3);
    a.setRepeatEndFrame(4);
    LogDelegate d;
    a.setDelegate(&d);
    plat::ImageView view;
    a.play(&view);
    tick(4);  // frames 0..4
    // Only the before sound at frame 2 and the after sound at frame 4, in that order, since no
    // animation sound was given.
    EXPECT_EQ(d.sounds, (std::vector<std::string>{"/before.wav", "/after.wav"}));
    a.setRepeatAgainAfterEndFrame(true);
    tick();  // current frame 5 is past 4: back to 3
    EXPECT_EQ(frameOf(view.image()), 3);
    // The after-end jump is used once: the flag is cleared when it fires.
    EXPECT_FALSE(a.repeatAgainAfterEndFrame());
    a.setRepeatAgain(true);
    // With setRepeatAgain the next tick shows frame 3 again instead of moving on to 4.
    tick();
    EXPECT_EQ(frameOf(view.image()), 3);
    EXPECT_TRUE(a.isPastRepeatEndingFrame());
}

TEST_F(RepeatedAnimationTest, GeneratorForwardsBetweenCheckToItsAnimations) {
    makeFolder("k1", 4);
    RepeatedAnimation k1("k1", std::nullopt), k2("k1", std::nullopt);
    k1.setCurrentFrame(3);
    k2.setCurrentFrame(2);
    PermutationGenerator<RepeatedAnimation*> g({&k1, &k2}, false, false);
    // The generator hands the previous animation to each of its items: k1 is that animation and
    // keeps frame 3, while k2 had another animation in between and is reset to 0.
    g.checkIfBetweenOtherAnimation(&k1);
    EXPECT_EQ(k1.currentFrame(), 3);
    EXPECT_EQ(k2.currentFrame(), 0);
}

}  // namespace
