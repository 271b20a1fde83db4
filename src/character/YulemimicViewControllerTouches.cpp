// Where Santa's touches go: taps by touch zone, strokes (slaps and the belly's tickle), and
// his buttons.
#include <cstdlib>

#include "animation/RepeatedAnimation.h"
#include "animation/TalkAnimation.h"
#include "character/TouchS.h"
#include "character/YulemimicViewController.h"
#include "platform/Random.h"

namespace {
constexpr int kSlapDistance = 31;  // whole points along the stroke
// Whole-number coordinates, as the slap rules compare them.
int whole(double v) {
    return static_cast<int>(v);
}

// Points on the right and bottom edges count as inside; for x=10 and width=20, x=30 passes.
bool containsInclusive(const SantaRect& r, plat::Point p) {
    return p.x >= r.x && p.x <= r.x + r.width && p.y >= r.y && p.y <= r.y + r.height;
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// Taps and moves

void YulemimicViewController::processCharacterTouchWithPoint(plat::Point p) {
    // The checks run in priority order and the first match wins: a playing present, the gift zone,
    // balls, body, then head. Where zones overlap, the earlier one takes the tap.
    SoundAnimation* c = currAnimation();
    if (isGiftAnimation(c)) {  // any tap cuts a present short
        clearGiftPendingFlags();
        return;
    }
    if ((giftAnimationsPending_ || canOpenGift()) && zones_.touchGift.contains(p.x, p.y)) {
        playGiftUnwrap();
        return;
    }
    if (zones_.balls.contains(p.x, p.y)) {
        playAnimation(animBallsKick_);
        return;
    }
    if (zones_.body.contains(p.x, p.y)) {
        // While the balls kick plays, a body tap pokes the head only at or above the bottom edge
        // of the balls zone; lower taps play nothing. Either way the anger resets.
        if (c == animBallsKick_ && isPlaying(c)) {
            if (p.y <= zones_.balls.y + zones_.balls.height) playAnimation(animPokeHead_);
        } else {
            // A tap during a laugh moves on to the longer looping laugh.
            playAnimation(isLaugh(c) ? animPokeLaughtLoop_ : animPokeLaught_);
        }
        resetSantaAngry();
        return;
    }
    if (zones_.head.contains(p.x, p.y)) playAnimation(animPokeHead_);
}

void YulemimicViewController::touchesInCharacterMoved(const plat::Touch*, TouchS* touchTs,
                                                      plat::Point point) {
    if (!touchTs) return;
    // Horizontal travel is measured from the stroke start, and each slap moves the start forward.
    // For example, starting at x=100 and reaching 131 slaps right; going on to 162 adds nothing,
    // because the last direction is already right; coming back to 131 slaps left.
    if (containsInclusive(zones_.headSlap, point)) {
        const plat::Point start = touchTs->startPoint();
        const int px = whole(point.x), py = whole(point.y);
        const int sx = whole(start.x), sy = whole(start.y);
        if (std::abs(px - sx) >= kSlapDistance) {
            const double lastX = touchTs->lastDirection().x;
            if (px < sx) {
                if (lastX != -1) {
                    playAnimation(animSwipeLeft_);
                    touchTs->setLastDirection({-1, 0});
                }
            } else if (lastX != 1) {
                playAnimation(animSwipeRight_);
                touchTs->setLastDirection({1, 0});
            }
            touchTs->setStartPoint(point);
        } else if (std::abs(py - sy) < kSlapDistance) {
            return;
        } else {
            // A mostly vertical stroke acts only while something plays, and not during a head
            // poke's first three frames, so each move event does not restart the poke.
            SoundAnimation* c = currAnimation();
            if (!isPlaying(c) || (c == animPokeHead_ && c->currentFrame() < 3)) return;
            if (isLaugh(c))
                playAnimtionWithTouchS(animPokeLaught_, touchTs, point);
            else
                playAnimation(animPokeHead_);
        }
    }
    // Checked independently of the head, so a point inside both zones triggers both.
    if (containsInclusive(zones_.body, point)) {
        SoundAnimation* c = currAnimation();
        // While the single laugh plays, a stroke does not restart it unless the current animation
        // is the listening or talk animation.
        if (isPlaying(animPokeLaught_) && c != listeningAnim() && c != talkAnimation()) return;
        playAnimtionWithTouchS(isLaugh(c) ? animPokeLaughtLoop_ : animPokeLaught_, touchTs, point);
    }
}

// ---------------------------------------------------------------------------------------------
// Buttons

void YulemimicViewController::touchSantaSnowball() {
    // A hit only counts when Santa is already falling (hit past frame 3) or lying down (loop from
    // frame 3).
    resetGiftPendingFlags();
    SoundAnimation* c = currAnimation();
    if (isPlaying(c)) {
        if ((c == animSnowball_ && c->currentFrame() > 3) ||
            (c == animSnowballLoop_ && c->currentFrame() >= 3))
            ++loopCountHit_;  // hit while going down or down
    }
    playAnimation(animSnowball_);
}

void YulemimicViewController::touchSantaGift() {
    // With an offered gift or a gift ready to open, the present is unwrapped. Otherwise the
    // pending gift is dropped and Santa either offers it or kicks it away.
    if (giftUnwrapAnimationPending_ || canOpenGift()) {
        playGiftUnwrap();
        return;
    }
    clearGiftPendingFlags();
    // Still cross about a recent slap or kick: he kicks the present away.
    playAnimation(didSantaForget() ? animGift_ : animGiftKick_);
}

void YulemimicViewController::touchSantaMilkAndCookies() {
    resetGiftPendingFlags();
    santaPunchCount_ = 0;
    // Bit 1 of the random value picks the short version about half the time.
    playAnimation((plat::random() & 2) ? animMilkAndCookiesBix_ : animMilkAndCookies_);
}

void YulemimicViewController::touchSantaPhotoshooting() {
    resetGiftPendingFlags();
    playAnimation(animPhotoshooting_.get());
}

void YulemimicViewController::touchSantaShowAss() {
    resetGiftPendingFlags();
    playAnimation(animShowAss_.get());
}
