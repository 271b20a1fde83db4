// Gestures as the Santa screen receives them through the window: the tap on release or after
// 0.2 s held still, the move beyond 5 points from 0.05 s on, several fingers, and the shake from
// accelerometer samples (real-looking bursts from the synthetic source included).
#include <vector>

#include "SantaHarness.h"
#include "character/ShakeSource.h"
#include "character/TouchS.h"

using namespace santa_test;

namespace {

// Santa with a record of what reached its hooks.
class ProbeSanta : public YulemimicViewController {
  public:
    std::vector<std::pair<double, plat::Point>> taps;
    std::vector<plat::Point> moves;
    int movesEnded = 0;
    int shakes = 0;
    void processCharacterTouchWithPoint(plat::Point p) override {
        taps.push_back({plat::now(), p});
        YulemimicViewController::processCharacterTouchWithPoint(p);
    }
    void touchesInCharacterMoved(const plat::Touch* t, TouchS* ts, plat::Point p) override {
        moves.push_back(p);
        YulemimicViewController::touchesInCharacterMoved(t, ts, p);
    }
    void touchesInCharacterEndedAfterMoved(const plat::Touch* t, TouchS* ts,
                                           plat::Point p) override {
        ++movesEnded;
        YulemimicViewController::touchesInCharacterEndedAfterMoved(t, ts, p);
    }
    void shakeCharacter() override {
        ++shakes;
        YulemimicViewController::shakeCharacter();
    }
};

class Gestures : public ::testing::Test {
  protected:
    void SetUp() override {
        Options o;
        o.factory = [] { return std::make_unique<ProbeSanta>(); };
        h = std::make_unique<SantaHarness>(o);
        h->finishIntro();
        probe = static_cast<ProbeSanta*>(&h->santa());
    }
    void TearDown() override { h.reset(); }
    std::unique_ptr<SantaHarness> h;
    ProbeSanta* probe = nullptr;
};

// One finger: down at `start`, optionally moved by `dx` points at `moveAt` s, lifted at `liftAt` s.
struct FingerCase {
    const char* name;
    double dx;
    double moveAt;  // < 0: no move
    double liftAt;
    int taps;
    int moves;
    bool tapAtStart;  // the tap is at the start point (delayed) rather than at the lift point
};

TEST_F(Gestures, ThresholdsTable) {
    const FingerCase cases[] = {
        {"quick tap, released within 0.2 s", 0, -1, 0.1, 1, 0, false},
        {"held still 0.3 s: tap at 0.2 s, nothing at the lift", 0, -1, 0.3, 1, 0, true},
        {"moved 5 points: still a tap", 5, 0.1, 0.15, 1, 0, false},
        {"moved 6 points: a move, never a tap", 6, 0.1, 0.15, 0, 1, false},
        {"moved 6 points within the first 0.05 s: ignored", 6, 0.03, 0.04, 1, 0, false},
        {"moved 6 points at 0.06 s: a move", 6, 0.06, 0.1, 0, 1, false},
    };
    const plat::Point start = kOutside;  // no zone: nothing plays, only the hooks count
    std::uint64_t id = 100;
    for (const FingerCase& c : cases) {
        SCOPED_TRACE(c.name);
        probe->taps.clear();
        probe->moves.clear();
        const double t0 = h->now();
        ++id;
        h->window().injectTouch(plat::TouchPhase::Began, id, start);
        const plat::Point moved{start.x + c.dx, start.y};
        if (c.moveAt >= 0) {
            h->advance(c.moveAt);
            h->window().injectTouch(plat::TouchPhase::Moved, id, moved);
        }
        h->advance(c.liftAt - (h->now() - t0));
        h->window().injectTouch(plat::TouchPhase::Ended, id, c.moveAt >= 0 ? moved : start);
        h->advance(0.5);  // the delayed check has long run
        EXPECT_EQ(static_cast<int>(probe->taps.size()), c.taps);
        EXPECT_EQ(static_cast<int>(probe->moves.size()), c.moves);
        if (c.taps == 1 && probe->taps.size() == 1) {
            const auto& [when, where] = probe->taps.front();
            if (c.tapAtStart) {
                EXPECT_NEAR(when - t0, 0.2, 1e-6);
                EXPECT_EQ(where, start);
            } else {
                EXPECT_EQ(where, c.moveAt >= 0 ? moved : start);
            }
        }
        EXPECT_EQ(h->santa().trackedTouchCount(), 0u);
    }
}

TEST_F(Gestures, TwoFingersHeldStillGiveTwoTaps) {
    const plat::Point a{20, 150}, b{300, 150};
    h->window().injectTouch(plat::TouchPhase::Began, 7, a);
    h->window().injectTouch(plat::TouchPhase::Began, 8, b);
    h->advance(0.3);
    h->window().injectTouch(plat::TouchPhase::Ended, 7, a);
    h->window().injectTouch(plat::TouchPhase::Ended, 8, b);
    h->advance(0.3);
    ASSERT_EQ(probe->taps.size(), 2u);
}

TEST_F(Gestures, ADragEndsWithTheEndOfMoveHook) {
    ASSERT_EQ(h->run("drag 20 150 40 230 0.2"), 0);
    EXPECT_GT(probe->moves.size(), 0u);
    EXPECT_EQ(probe->movesEnded, 1);
    EXPECT_TRUE(probe->taps.empty());
}

TEST_F(Gestures, OneSlapPerChangeOfDirection) {
    // Right, on to the right, then back to the left in one stroke: two slaps.
    const int before = h->santa().santaPunchCount();
    ASSERT_EQ(h->run("drag 70 150 250 150 0.3"), 0);
    EXPECT_EQ(h->santa().santaPunchCount(), before + 1);
    h->advance(1.5);
    const int mid = h->santa().santaPunchCount();
    // A zig-zag in one touch: down at the left, right, back left.
    const std::uint64_t id = 55;
    h->window().injectTouch(plat::TouchPhase::Began, id, {70, 150});
    for (int k = 1; k <= 10; ++k) {
        h->advance(0.02);
        h->window().injectTouch(plat::TouchPhase::Moved, id, {70.0 + 18 * k, 150});
    }
    for (int k = 1; k <= 10; ++k) {
        h->advance(0.02);
        h->window().injectTouch(plat::TouchPhase::Moved, id, {250.0 - 18 * k, 150});
    }
    h->window().injectTouch(plat::TouchPhase::Ended, id, {70, 150});
    EXPECT_EQ(h->santa().santaPunchCount(), mid + 2);
    EXPECT_EQ(h->current(), h->santa().animSwipeLeft());
}

TEST_F(Gestures, ShakeDetectorThresholdsTable) {
    struct Sample {
        double x, y, z;
        bool shake;
    } samples[] = {
        {1.0, 0.6, 0.5, true},  {1.0, 0.5, 0.5, false}, {-1.0, -0.6, 0.5, true},
        {0.0, 0.0, 1.0, false}, {1.6, -0.6, 0.3, true}, {-1.6, 0.6, 0.3, true},
    };
    for (const Sample& s : samples) {
        const int before = probe->shakes;
        h->santa().accelerometer({s.x, s.y, s.z, h->now()});
        EXPECT_EQ(probe->shakes - before, s.shake ? 1 : 0) << s.x << "," << s.y << "," << s.z;
    }
}

TEST_F(Gestures, TheShakeKeySendsABurstThatTheDetectorSees) {
    ShakeSource source(ShakeSource::toWindow(h->window()));
    source.attach(h->window(), nullptr);
    ASSERT_TRUE(h->window().keyHandler);
    EXPECT_TRUE(h->window().keyHandler("s"));
    EXPECT_FALSE(h->window().keyHandler("x"));
    h->advance(1.0);
    EXPECT_EQ(probe->shakes, ShakeSource::kBurstSamples) << "no debounce: every sample reports";
    EXPECT_EQ(h->current(), h->santa().animSnowing());
}

TEST_F(Gestures, AFastBackAndForthDragShakesButASlapDoesNot) {
    std::vector<plat::Acceleration> got;
    ShakeSource source([&](const plat::Acceleration& a) { got.push_back(a); });
    // One stroke and back (a slap and its return) is not a shake.
    double t = 0;
    source.feedTouch(plat::TouchPhase::Began, 1, {100, 200}, t);
    for (double x : {140.0, 180.0, 140.0, 100.0})
        source.feedTouch(plat::TouchPhase::Moved, 1, {x, 200}, t += 0.05);
    source.feedTouch(plat::TouchPhase::Ended, 1, {100, 200}, t);
    h->advance(1.0);
    EXPECT_TRUE(got.empty());
    // Four strokes within a second: a burst of six samples 0.1 s apart.
    source.feedTouch(plat::TouchPhase::Began, 2, {100, 200}, t);
    for (double x : {150.0, 100.0, 150.0, 100.0})
        source.feedTouch(plat::TouchPhase::Moved, 2, {x, 200}, t += 0.1);
    h->advance(1.0);
    ASSERT_EQ(got.size(), static_cast<std::size_t>(ShakeSource::kBurstSamples));
    EXPECT_NEAR(got[1].timestamp - got[0].timestamp, 0.1, 1e-6);
    for (const auto& a : got) EXPECT_GT(std::abs(a.x) + std::abs(a.y) + std::abs(a.z), 2.0);
    // Slow strokes (over more than 1.2 s for four) are not a shake.
    got.clear();
    source.feedTouch(plat::TouchPhase::Began, 3, {100, 200}, t);
    for (double x : {150.0, 100.0, 150.0, 100.0})
        source.feedTouch(plat::TouchPhase::Moved, 3, {x, 200}, t += 0.5);
    h->advance(1.0);
    EXPECT_TRUE(got.empty());
}

}  // namespace
