#include "character/YulemimicViewController.h"

#include <algorithm>

#include "animation/RepeatedAnimation.h"
#include "animation/TalkAnimation.h"
#include "character/TouchS.h"
#include "platform/Clock.h"
#include "platform/Random.h"
#include "platform/View.h"

namespace {
// Selector names of the delayed self-calls made here.
constexpr const char* kSantaGiftUnwrap = "santaGiftUnwrap";
constexpr const char* kPlayGiftKickAnimation = "playGiftKickAnimation";

constexpr double kForgetSeconds = 15.0;   // Santa forgets a slap after this long
constexpr int kAngryAbovePunches = 2;     // angry from the third punch on
constexpr double kGiftKickDelay = 1.0;    // after the punch that made him angry ends
constexpr double kGiftUnwrapDelay = 1.5;  // after the offer ends
constexpr double kGiftCloseBlock = 1.0;   // slaps and laughs held back after a cut-short gift
constexpr int kGiftOpenFrame = 17;        // the offered present opens above this frame
}  // namespace

YulemimicViewController::YulemimicViewController() {
    zones_ = SantaLayout::zones(deviceClass());
}

YulemimicViewController::~YulemimicViewController() {
    plat::RunLoop::main().cancelPreviousPerformRequests(this);
}

SoundAnimation* YulemimicViewController::animBallsKick() const {
    return animBallsKick_;
}

// ---------------------------------------------------------------------------------------------
// Simple hooks

void YulemimicViewController::playCharacterRandomAnimation(bool elapsed) {
    if (!currAnimation()) {
        if (!animations_.empty()) playAnimation(animations_[0]);
    } else if (elapsed && !animations_.empty()) {
        playAnimation(animations_[plat::random() % animations_.size()]);
    } else {
        playAnimation(animBlink_);
    }
}

bool YulemimicViewController::shouldResetIdleAnimationTimer(SoundAnimation* a) {
    return a != animBlink_;
}

bool YulemimicViewController::shouldListenDuringAnimation(SoundAnimation*) {
    return true;
}

bool YulemimicViewController::characterTalkDidFinish() {
    return true;
}

bool YulemimicViewController::shouldStopPlayingAudioAfterAnimation(SoundAnimation* a) {
    return a != animPhotoshooting_.get() && a != animShowAss_.get() && a != animSnowballLoop_;
}

void YulemimicViewController::shakeCharacter() {
    playAnimation(animSnowing_);
}

void YulemimicViewController::touchesInCharacterEndedAfterMoved(const plat::Touch*, TouchS*,
                                                                plat::Point) {}

void YulemimicViewController::pauseCharacterAnimations() {
    giftKickPending_ = false;
    resetGiftPendingFlags();
}

void YulemimicViewController::resumeCharacterAnimations() {
    giftAnimationsPending_ = false;
    playAnimation(animBlink_);
    showSantaButtons();
}

// ---------------------------------------------------------------------------------------------
// Terms

bool YulemimicViewController::isPlaying(const SoundAnimation* a) const {
    return a && !a->animationPaused();
}

bool YulemimicViewController::isLaugh(const SoundAnimation* a) const {
    return a && (a == animPokeLaught_ || a == animPokeLaughtLoop_);
}

bool YulemimicViewController::isSantaPunchAnimation(const SoundAnimation* a) const {
    return a && (a == animSwipeLeft_ || a == animSwipeRight_ || a == animPokeHead_ ||
                 a == animBallsKick_);
}

bool YulemimicViewController::isTouchy(const SoundAnimation* a) const {
    return isSantaPunchAnimation(a) || (a && a == animPokeLaught_);
}

bool YulemimicViewController::isOrdinaryGift(const SoundAnimation* a) const {
    return a &&
           std::find(giftAnimations_.begin(), giftAnimations_.end(), a) != giftAnimations_.end();
}

bool YulemimicViewController::isGiftAnimation(const SoundAnimation* a) const {
    return a && (a == animJack_ || isOrdinaryGift(a));
}

bool YulemimicViewController::isMilkAndCookies(const SoundAnimation* a) const {
    return a && (a == animMilkAndCookies_ || a == animMilkAndCookiesBix_);
}

bool YulemimicViewController::canOpenGift() const {
    const SoundAnimation* c = currAnimation();
    return c && c == animGift_ && c->currentFrame() > kGiftOpenFrame;
}

bool YulemimicViewController::didSantaForget() const {
    return plat::now() - lastSantaPunch_ > kForgetSeconds;
}

bool YulemimicViewController::isSantaAngry() const {
    return !didSantaForget() && santaPunchCount_ > kAngryAbovePunches;
}

void YulemimicViewController::resetSantaAngry() {
    lastSantaPunch_ = 0;
    santaPunchCount_ = 0;
}

int YulemimicViewController::increasePunchCount() {
    return ++santaPunchCount_;
}

// ---------------------------------------------------------------------------------------------
// Whether and what to play

bool YulemimicViewController::canPlayCharacterAnimation(SoundAnimation* p) {
    SoundAnimation* c = currAnimation();
    const bool playing = isPlaying(c);
    const int frame = c ? c->currentFrame() : 0;

    if (isLaugh(c) && playing && frame <= 3 && isSantaPunchAnimation(p)) return false;
    if (c && c == animGift_ && isTouchy(p)) return false;
    if (giftAnimationsPending_ && !isGiftAnimation(p) && p != animGiftKick_ &&
        !(canOpenGift() || isTouchy(p)))
        return false;
    if (plat::now() - lastGiftUnwrapClose_ < kGiftCloseBlock &&
        (p == animPokeLaught_ || p == animPokeLaughtLoop_ || p == animSwipeLeft_ ||
         p == animSwipeRight_ || p == animPokeHead_))
        return false;
    if (!playing) return true;
    if (isGiftAnimation(c) && frame < 5) return false;
    if ((c == animPokeHead_ || c == animBallsKick_ || c == animSwipeLeft_ || c == animSwipeRight_ ||
         isLaugh(c)) &&
        isLaugh(p))
        return false;
    if ((c == animJack_ && isOrdinaryGift(p)) || (p == animJack_ && isOrdinaryGift(c))) {
        resetGiftPendingFlags();
        return false;
    }
    if (isMilkAndCookies(c) && !isTouchy(p)) return false;
    if (c == animBallsKick_ && frame <= 9) {
        if (!isTouchy(p)) return false;
        if (p == animBallsKick_) return false;
    }
    if (p == animSnowing_) return false;  // a shake only reacts when nothing is playing
    if (c == animGiftKick_ || c == animIntro_.get()) return false;
    if (isGiftAnimation(c) &&
        std::find(animations_.begin(), animations_.end(), p) != animations_.end())
        return false;
    if (c == animGift_ && !isTouchy(p) && !canOpenGift()) return false;
    if ((c == animSnowball_ || c == animSnowballLoop_) && p != animStandUp_ &&
        p != animSnowballLoop_)
        return false;
    if (c == animStandUp_) return (p == animSnowball_ || p == animSnowballLoop_) && frame <= 11;
    return true;
}

SoundAnimation* YulemimicViewController::playCharacterAnimation(SoundAnimation* p) {
    SoundAnimation* c = currAnimation();
    if (!violenceEnabled_ && (p == animBallsKick_ || p == animPokeHead_ || p == animSwipeLeft_ ||
                              p == animSwipeRight_)) {
        if (isLaugh(c)) return nullptr;
        p = animPokeLaught_;
    }
    if (p != animShowAss_.get() && btnSantaGift_ && btnSantaMilkAndCookies_)
        btnSantaGift_->setHidden(btnSantaMilkAndCookies_->isHidden());
    if (p == animSnowing_) resetIdleTimer();
    if (animBallsKick_) animBallsKick_->checkIfBetweenOtherAnimation(c);
    if (isGiftAnimation(p)) giftAnimationsPending_ = false;
    if (isLaugh(p)) resetSantaAngry();
    if (p == animGift_) giftAnimationsPending_ = true;  // the present is on offer
    if (p == animShowAss_.get() && btnSantaGift_) btnSantaGift_->setHidden(true);
    if (p == animSnowball_ && isPlaying(c) && (c == animSnowballLoop_ || c == animStandUp_))
        p = animSnowballLoop_;  // down or getting up: he stays down
    if (giftKickPending_) cancelPerform(kPlayGiftKickAnimation);
    if (isSantaPunchAnimation(p)) {
        lastSantaPunch_ = plat::now();
        increasePunchCount();
        cancelPerform(kPlayGiftKickAnimation);
    }
    if (p != animGift_ && !isGiftAnimation(p)) resetGiftPendingFlags();
    return p;
}

bool YulemimicViewController::characterAnimationDidFinish(SoundAnimation* a) {
    if (isSantaPunchAnimation(a) && isSantaAngry()) {
        giftKickPending_ = true;
        stopListening(true);
        performAfterDelay(kPlayGiftKickAnimation, kGiftKickDelay,
                          [this] { playGiftKickAnimation(); });
    }
    if (a == animGiftKick_) {
        santaPunchCount_ = 0;
        playAnimation(animHoHoHo_);
    }
    if (a == animGift_) {
        giftUnwrapAnimationPending_ = true;
        stopListening(true);
        performAfterDelay(kSantaGiftUnwrap, kGiftUnwrapDelay, [this] { santaGiftUnwrap(); });
        return false;
    }
    if (a == animPhotoshooting_.get()) {
        showPostcardView(false);
        return false;
    }
    if (a == animShowAss_.get()) {
        showPostcardView(true);
        return false;
    }
    if (a == animIntro_.get()) {
        showSantaButtons();
        playAnimation(animBlink_);
        setAdParentViewVisible(true);
        VelquinNewsNewSplashScreenReady();
        return true;
    }
    if (a == animSnowball_ || a == animSnowballLoop_) {
        if (loopCountHit_ < 2) {
            playAnimation(animStandUp_);
            loopCountHit_ = 0;
        } else {
            playAnimation(animSnowballLoop_);
            loopCountHit_ = 1;
        }
        return false;
    }
    if (a == animStandUp_) loopCountHit_ = 0;
    return true;
}
