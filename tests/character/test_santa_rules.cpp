// Santa's rules for what may interrupt what, and the touch handling around them: the rules
// table, tickles and strokes, milk and cookies, touches that are cancelled or too many, and
// touches during a replay.
#include <set>

#include "SantaHarness.h"
#include "animation/RecordingAnimation.h"
#include "animation/RepeatedAnimation.h"
#include "character/TouchS.h"

using namespace santa_test;

namespace {

// Lets a test put an animation on screen as if it had been started, at a given frame.
class RulesProbe : public YulemimicViewController {
  public:
    // Pauses whatever is on screen before replacing it, so at most one animation advances frames;
    // the replaced one is only paused, not torn down.
    void show(SoundAnimation* a) {
        if (currAnimation_) currAnimation_->setAnimationPaused(true);
        currAnimation_ = a;
        // Started afresh, as after another animation (a repeated one would resume otherwise).
        if (auto* repeated = dynamic_cast<RepeatedAnimation*>(a))
            repeated->checkIfBetweenOtherAnimation(nullptr);
        // With a null argument nothing is played and the current animation stays null, which is
        // how rows and cleanup put "nothing plays" on screen.
        if (a) a->play(myAnimatedView_);
    }
    int moves = 0;
    void touchesInCharacterMoved(const plat::Touch* t, TouchS* ts, plat::Point p) override {
        ++moves;
        YulemimicViewController::touchesInCharacterMoved(t, ts, p);
    }
};

// The harness builds Santa through this factory, which is what makes the cast in probe() valid.
Options probeOptions() {
    Options o;
    o.factory = [] { return std::make_unique<RulesProbe>(); };
    return o;
}

// Valid only for a harness built with probeOptions(); with the default factory the object is not a
// RulesProbe.
RulesProbe& probe(SantaHarness& h) {
    return static_cast<RulesProbe&>(h.santa());
}

TEST(SantaRules, WhatMayInterruptWhat) {
    SantaHarness h(probeOptions());
    h.finishIntro();
    RulesProbe& s = probe(h);
    // Any present from the gift pool serves; the first is used so each run tests the same one.
    SoundAnimation* gift = s.giftAnimations().front();
    struct Row {
        const char* what;
        SoundAnimation* current;  // nullptr: nothing plays
        int ticks;                // frames shown after the first
        SoundAnimation* next;
        bool allowed;
    } rows[] = {
        {"nothing plays", nullptr, 0, s.animSnowing(), true},
        {"a laugh's first frames hold punches back", s.animPokeLaught(), 1, s.animPokeHead(),
         false},
        {"later in the laugh a punch lands", s.animPokeLaught(), 5, s.animPokeHead(), true},
        {"the offer is not punched", s.animGift(), 1, s.animSwipeLeft(), false},
        {"a present's first frames", gift, 2, s.animPokeHead(), false},
        {"after them a poke cuts in", gift, 6, s.animPokeHead(), true},
        {"a present keeps the idle pool away", gift, 6, s.animBlink(), false},
        {"no laugh over a poke", s.animPokeHead(), 1, s.animPokeLaught(), false},
        {"a laugh over the cold", s.animFreezing(), 1, s.animPokeLaught(), true},
        {"no present over the jack", s.animJack(), 6, gift, false},
        {"milk and cookies are not cut by a present", s.animMilkAndCookies(), 3, s.animGift(),
         false},
        {"... but by a poke", s.animMilkAndCookies(), 3, s.animPokeHead(), true},
        {"the kick's first ten frames: no idle", s.animBallsKick(), 3, s.animBlink(), false},
        {"... and no second kick", s.animBallsKick(), 3, s.animBallsKick(), false},
        {"... but a poke", s.animBallsKick(), 3, s.animPokeHead(), true},
        {"a shake only snows while nothing plays", s.animFreezing(), 1, s.animSnowing(), false},
        {"the kicked gift is never cut", s.animGiftKick(), 2, s.animPokeHead(), false},
        {"nor the intro", s.animIntro(), 2, s.animPokeHead(), false},
        {"the offer before it opens keeps the pool away", s.animGift(), 2, s.animBlink(), false},
        {"the open offer can be unwrapped", s.animGift(), 19, s.animJack(), true},
        {"knocked down: no blink", s.animSnowball(), 2, s.animBlink(), false},
        {"knocked down: he gets up", s.animSnowball(), 2, s.animStandUp(), true},
        {"knocked down: he stays down", s.animSnowball(), 2, s.animSnowballLoop(), true},
        {"getting up: hit again early", s.animStandUp(), 9, s.animSnowball(), true},
        {"getting up: too late to hit", s.animStandUp(), 12, s.animSnowball(), false},
        {"getting up: nothing else", s.animStandUp(), 2, s.animBlink(), false},
    };
    // Each row is self-contained: it puts its own animation on screen, queries the rule, then
    // clears the screen again before the next row.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_NE(r.next, nullptr);
        s.show(r.current);
        if (r.current) {
            // Frames advance every 0.1 s, so after `ticks` of them the animation sits on frame
            // ticks + 1; the assertions below confirm this before the rule is asked, so a row
            // never tests a frame it did not reach.
            h.advance(r.ticks * 0.1);
            ASSERT_EQ(s.currAnimation(), r.current);
            ASSERT_FALSE(r.current->animationPaused()) << "ended too soon";
            ASSERT_EQ(r.current->currentFrame(), r.ticks + 1);
        } else {
            // The "nothing plays" row goes through a pause and resume first, then clears again so
            // that no current animation is left after the resume.
            s.pauseAnimations();
            s.resumeAnimations();
            s.show(nullptr);
        }
        // The rule is asked while the current animation is still playing at the chosen frame;
        // nothing is started, only the answer is compared.
        EXPECT_EQ(s.canPlayCharacterAnimation(r.next), r.allowed);
        s.show(nullptr);
        h.advance(0.15);  // the stopped animation's frame timer ends
    }
}

TEST(SantaRules, AVerticalStrokeInTheSlapBandPokesWhileHeMovesOnly) {
    SantaHarness h(probeOptions());
    h.finishIntro();
    RulesProbe& s = probe(h);
    // While he shivers, a stroke down the face (no sideways slap) pokes his head.
    s.show(s.animFreezing());
    // An 83-point vertical stroke from y 115 to 198 at x 160, inside the slap band; sideways there
    // is no movement, so no slap is counted, only the poke.
    ASSERT_EQ(h.run("drag 160 115 160 198 0.3\n"), 0);
    EXPECT_EQ(h.current(), s.animPokeHead());
    EXPECT_GE(s.santaPunchCount(), 1);
    // Standing still, the same stroke does nothing; a short one neither.
    ASSERT_TRUE(h.advanceUntil([&] { return !h.playing(h.current()); }, 10.0));
    SoundAnimation* before = h.current();
    ASSERT_EQ(h.run("drag 160 115 160 198 0.3\n"), 0);
    EXPECT_EQ(h.current(), before);
    s.show(s.animFreezing());
    ASSERT_EQ(h.run("drag 160 120 160 145 0.3\n"), 0);  // 25 points: too short
    EXPECT_EQ(h.current(), s.animFreezing());
}

TEST(SantaRules, ATickleLaughsThenEveryOtherMoveOnlyCatchesUp) {
    SantaHarness h(probeOptions());
    h.finishIntro();
    RulesProbe& s = probe(h);
    // The alternation itself: play, then move the start point, then play again.
    TouchS ts;
    ts.setStartPoint({80, 300});
    // First call: the laugh plays and the TouchS is flagged so that the next move only catches up.
    s.playAnimtionWithTouchS(s.animPokeLaught(), &ts, {90, 300});
    EXPECT_EQ(h.current(), s.animPokeLaught());
    EXPECT_TRUE(ts.resetStartPositionOnMove());
    s.show(s.animFreezing());
    // Second call: the laugh is not played; the start point jumps to the new point (100, 300) and
    // the flag is cleared.
    s.playAnimtionWithTouchS(s.animPokeLaught(), &ts, {100, 300});
    EXPECT_EQ(h.current(), s.animFreezing()) << "the second move only catches up";
    EXPECT_EQ(ts.startPoint(), (plat::Point{100, 300}));
    EXPECT_FALSE(ts.resetStartPositionOnMove());
    // Third call plays again, completing the play, catch up, play cycle.
    s.playAnimtionWithTouchS(s.animPokeLaught(), &ts, {110, 300});
    EXPECT_EQ(h.current(), s.animPokeLaught());
    // As a user tickles: a drag across the belly makes him laugh.
    h.advance(10);
    // A 160-point horizontal drag over 0.5 s gives several moves, so either the laugh or its loop
    // may be on screen at the end.
    ASSERT_EQ(h.run("drag 80 300 240 300 0.5\n"), 0);
    EXPECT_TRUE(h.current() == s.animPokeLaught() || h.current() == s.animPokeLaughtLoop());
}

TEST(SantaRules, MilkAndCookiesComeInBothLengthsAndOnlyAPunchCutsThem) {
    SantaHarness h;
    h.finishIntro();
    auto& s = h.santa();
    std::set<SoundAnimation*> seen;
    // Twelve rounds collect which version is chosen each time; each round waits for the meal to
    // end plus 2.5 s so the next press starts from rest.
    for (int i = 0; i < 12; ++i) {
        ASSERT_EQ(h.run("button milk\nwait 0.3\n"), 0);
        ASSERT_TRUE(h.current() == s.animMilkAndCookies() ||
                    h.current() == s.animMilkAndCookiesBix());
        seen.insert(h.current());
        // A present is refused while he eats; the gift offer does not start.
        ASSERT_EQ(h.run("button gift\n"), 0);
        EXPECT_NE(h.current(), s.animGift());
        ASSERT_TRUE(h.advanceUntil([&] { return !h.playing(h.current()); }, 20.0));
        h.advance(2.5);
    }
    EXPECT_EQ(seen.size(), 2u) << "the long and the short version";
    // A head tap 0.3 s into the meal must cut it, unlike the gift button above.
    ASSERT_EQ(h.run("button milk\nwait 0.3\n" + tapAt(kHead) + "wait 0.1\n"), 0);
    EXPECT_EQ(h.current(), s.animPokeHead());
}

TEST(SantaRules, ACancelledTouchNeverTaps) {
    SantaHarness h;
    h.finishIntro();
    h.advance(3);
    auto& s = h.santa();
    // A touch on the head is tracked from the moment it begins.
    h.window().injectTouch(plat::TouchPhase::Began, 1, kHead);
    EXPECT_EQ(s.trackedTouchCount(), 1u);
    // Cancelling removes it from tracking, and the 0.5 s wait below is well past the 0.2 s delayed
    // tap, so no late tap can fire either.
    h.window().injectTouch(plat::TouchPhase::Cancelled, 1, kHead);
    EXPECT_EQ(s.trackedTouchCount(), 0u);
    h.advance(0.5);
    EXPECT_NE(h.current(), s.animPokeHead());
    // The same touch lifted instead of cancelled pokes.
    h.window().injectTouch(plat::TouchPhase::Began, 2, kHead);
    // Began and Ended at the same instant is a quick tap, so the poke starts at the lift without
    // any time passing.
    h.window().injectTouch(plat::TouchPhase::Ended, 2, kHead);
    EXPECT_EQ(h.current(), s.animPokeHead());
}

TEST(SantaRules, MoreThanFiftyTrackedTouchesAreDroppedAtTheNextTouch) {
    SantaHarness h;
    h.finishIntro();
    auto& s = h.santa();
    // 51 touches stay tracked while no new touch arrives; the limit is only applied when the next
    // one begins.
    for (std::uint64_t id = 1; id <= 51; ++id)
        h.window().injectTouch(plat::TouchPhase::Began, id, {20.0 + id, 150});
    EXPECT_EQ(s.trackedTouchCount(), 51u);
    // With more than fifty tracked, the 52nd touch clears all earlier ones, leaving only itself: a
    // count of 1.
    h.window().injectTouch(plat::TouchPhase::Began, 52, kOutside);
    EXPECT_EQ(s.trackedTouchCount(), 1u);
    // Cancelling every id, including ones already dropped, leaves tracking empty for the second
    // half.
    for (std::uint64_t id = 1; id <= 52; ++id)
        h.window().injectTouch(plat::TouchPhase::Cancelled, id, kOutside);
    // Exactly fifty are kept.
    for (std::uint64_t id = 100; id < 150; ++id)
        h.window().injectTouch(plat::TouchPhase::Began, id, {20.0 + (id - 100), 150});
    // Fifty tracked is not over the limit, so the new touch is simply added: 50 + 1 = 51.
    h.window().injectTouch(plat::TouchPhase::Began, 150, kOutside);
    EXPECT_EQ(s.trackedTouchCount(), 51u);
}

TEST(SantaRules, MovesDuringAReplayAreNotTheCharacters) {
    SantaHarness h(probeOptions());
    RulesProbe& s = probe(h);
    // A handler that does nothing, set before the intro ends and before recording is toggled.
    s.shareMenuHandler = [](MimicorViewController&) {};
    h.finishIntro();
    // Two seconds of recording give the replay something to play back.
    s.toggleRecording();
    h.advance(2);
    s.toggleRecording();
    s.startAnimationReplay();
    ASSERT_TRUE(s.isAnimationsReplayInProgress());
    s.moves = 0;
    // During the replay the slap never reaches the move hook, and the replay animation stays on
    // screen.
    ASSERT_EQ(h.run(slapRight()), 0);
    EXPECT_EQ(s.moves, 0);
    EXPECT_EQ(h.current(), s.recAnimation());
    // After the replay has ended, for at most 10 s, animations are resumed and the same slap must
    // reach the hook again.
    ASSERT_TRUE(h.advanceUntil([&] { return !s.isAnimationsReplayInProgress(); }, 10.0));
    s.resumeAnimations();
    h.advance(3);
    ASSERT_EQ(h.run(slapRight()), 0);
    EXPECT_GT(s.moves, 0);
}

}  // namespace
