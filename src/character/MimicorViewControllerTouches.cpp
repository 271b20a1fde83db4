// Touches and shakes of the main screen: taps (on release, or after 0.2 s held still), moves
// (beyond 5 points, from 0.05 s after touch-down), the end of a move, and the shake.
#include <algorithm>
#include <cmath>

#include "character/MimicorViewController.h"
#include "character/TouchS.h"
#include "platform/Clock.h"

namespace {
constexpr const char* kCheckIfHitTouch = "checkIfHitTouch";
constexpr double kTapHoldSeconds = 0.2;
constexpr double kMoveMinSeconds = 0.05;
// Compared against the squared distance, so no square root is taken: 25 is 5 squared.
constexpr int kMoveMinDistanceSquared = 25;  // about 5 points
// Once more than this many entries are tracked, touchesBegan drops all tracking and starts afresh.
constexpr std::size_t kMaxTrackedTouches = 50;
constexpr double kShakeThreshold = 2.0;  // |x|+|y|+|z| in g
}  // namespace

// Matches on the platform touch identifier and skips entries already flagged for removal; returns
// the first live match or null.
TouchS* MimicorViewController::getTouchByUITouch(const plat::Touch* t) {
    for (auto& ts : touchesArray_)
        if (ts->touchId() == t->identifier && !ts->removeFlag()) return ts.get();
    return nullptr;
}

// Flagged entries are erased in one pass at the end of each touch handler, so TouchS pointers
// taken earlier in the same handler stay valid until then.
void MimicorViewController::doTouchesCleanup() {
    std::erase_if(touchesArray_,
                  [](const std::unique_ptr<TouchS>& ts) { return ts->removeFlag(); });
}

// Squared Euclidean distance: (0,0) to (3,4) gives 25.
double MimicorViewController::pointDistanceSquared(plat::Point a, plat::Point b) {
    const double dx = a.x - b.x, dy = a.y - b.y;
    return static_cast<float>(dx * dx + dy * dy);
}

bool MimicorViewController::isTouchInView(const plat::View* v, const plat::Touch* t) const {
    const plat::Point p = view_->convertFromWindow(t->location);
    const plat::Rect& f = v->frame();
    return p.x >= f.minX() && p.x <= f.maxX() && p.y >= f.minY() && p.y <= f.maxY();
}

void MimicorViewController::touchesBegan(const plat::TouchList& touches) {
    lastTouchStartTime_ = plat::now();
    if (touchesArray_.size() > kMaxTrackedTouches) {
        touchesArray_.clear();
        touchesBeganInCharacter_.clear();
    }
    for (const plat::Touch* t : touches) {
        const plat::Point p = view_->convertFromWindow(t->location);
        auto ts = std::make_unique<TouchS>();
        ts->setStartTime(lastTouchStartTime_);
        ts->setStartPoint(p);
        ts->setLastPoint(p);
        ts->setOrigTouch(t);
        ts->setTouchId(t->identifier);
        touchesArray_.push_back(std::move(ts));
        // Where the finger went down decides whether its moves belong to the character.
        plat::View* hit = view_->hitTest(p);
        // An identifier can be reused, so any stale entry for it is removed before deciding again.
        std::erase(touchesBeganInCharacter_, t->identifier);
        // Moves belong to the character only when the finger went down on the animated view, the
        // main view itself or the ad parent view.
        if (hit && (hit == myAnimatedView_ || hit == view_ || hit == adParentView_))
            touchesBeganInCharacter_.push_back(t->identifier);
    }
    // One delayed check per touch-down event; earlier ones stay scheduled.
    plat::RunLoop::main().performAfterDelay(this, kCheckIfHitTouch, kTapHoldSeconds,
                                            [this] { checkIfHitTouch(); });
}

// Runs 0.2 s after a touch-down: every tracked touch that has not moved fires as a tap at its
// start point and leaves tracking, so touchesEnded later finds no entry for it. While paused, all
// tracking is simply dropped.
void MimicorViewController::checkIfHitTouch() {
    if (animationsPaused_) {
        touchesArray_.clear();
        return;
    }
    std::vector<std::unique_ptr<TouchS>> still;
    // Walks newest first, so taps fire in reverse order of touch-down; the moved-from slots are
    // left null.
    for (auto it = touchesArray_.rbegin(); it != touchesArray_.rend(); ++it)
        if (!(*it)->didMove()) still.push_back(std::move(*it));
    // Removes the null slots left by the moves above.
    std::erase_if(touchesArray_, [](const std::unique_ptr<TouchS>& ts) { return !ts; });
    for (auto& ts : still) processTouchWithPoint(ts->startPoint());
}

void MimicorViewController::touchesMoved(const plat::TouchList& touches) {
    for (const plat::Touch* t : touches) {
        const plat::Point p = view_->convertFromWindow(t->location);
        TouchS* ts = getTouchByUITouch(t);
        const bool inCharacter =
            std::find(touchesBeganInCharacter_.begin(), touchesBeganInCharacter_.end(),
                      t->identifier) != touchesBeganInCharacter_.end();
        if (!inCharacter || !ts) continue;
        // Movement in the first 0.05 s after touch-down is ignored.
        if (plat::now() - ts->startTime() < kMoveMinSeconds) continue;
        const int d2 = static_cast<int>(pointDistanceSquared(p, ts->startPoint()));
        // Example: start (100,100); at (104,103) the value is 16+9 = 25, not above 25, so no move;
        // at (104,104) it is 32 and the touch counts as moved, which also stops checkIfHitTouch
        // and touchesEnded from firing a tap for it.
        if (d2 > kMoveMinDistanceSquared) {
            ts->setDidMove(true);
            // During a replay the touch is still marked moved, which suppresses its tap, but it
            // does not drive the character.
            if (!isAnimationsReplayInProgress_) touchesInCharacterMoved(t, ts, p);
        }
    }
    doTouchesCleanup();
}

void MimicorViewController::touchesEnded(const plat::TouchList& touches) {
    for (const plat::Touch* t : touches) {
        TouchS* ts = getTouchByUITouch(t);
        const bool inCharacter =
            std::find(touchesBeganInCharacter_.begin(), touchesBeganInCharacter_.end(),
                      t->identifier) != touchesBeganInCharacter_.end();
        std::erase(touchesBeganInCharacter_, t->identifier);
        // A touch that began outside the character never fires a tap here.
        if (!inCharacter) {
            if (ts) ts->setRemoveFlag(true);
        } else if (!ts) {
            // Its tap already fired, or it was dropped.
        } else if (!ts->didMove()) {
            processTouch(t);
            ts->setRemoveFlag(true);
        } else {
            touchesInCharacterEndedAfterMoved(t, ts, view_->convertFromWindow(t->location));
            ts->setRemoveFlag(true);
        }
    }
    doTouchesCleanup();
}

// A cancelled touch is forgotten without any tap or end-of-move.
void MimicorViewController::touchesCancelled(const plat::TouchList& touches) {
    for (const plat::Touch* t : touches) {
        if (TouchS* ts = getTouchByUITouch(t)) ts->setRemoveFlag(true);
        std::erase(touchesBeganInCharacter_, t->identifier);
    }
    doTouchesCleanup();
}

void MimicorViewController::processTouch(const plat::Touch* t) {
    processTouchWithPoint(view_->convertFromWindow(t->location));
}

void MimicorViewController::processTouchWithPoint(plat::Point p) {
    processCharacterTouchWithPoint(p);
}

void MimicorViewController::playAnimtionWithTouchS(SoundAnimation* a, TouchS* ts,
                                                   plat::Point currentPos) {
    // Successive calls alternate: one plays the animation and arms the reset, the next moves the
    // start point to the current position instead of playing, so the distance is measured afresh
    // from there.
    if (ts->resetStartPositionOnMove()) {
        ts->setStartPoint(currentPos);
        ts->setResetStartPositionOnMove(false);
    } else {
        playAnimation(a);
        ts->setResetStartPositionOnMove(true);
    }
}

void MimicorViewController::accelerometer(const plat::Acceleration& a) {
    // Example: (1.6, -0.6, 0.3) sums to 2.5 > 2.0 and counts as a shake; (1.0, 0.5, 0.3) sums to
    // 1.8 and does not.
    if (std::fabs(a.x) + std::fabs(a.y) + std::fabs(a.z) > kShakeThreshold) deviceShaken();
}

void MimicorViewController::deviceShaken() {
    if (!animationsPaused_) shakeCharacter();
}
