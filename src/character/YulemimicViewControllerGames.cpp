// The gift game: the offered present, its unwrapping and the kick after a punch too many.
#include "animation/RepeatedAnimation.h"
#include "animation/TalkAnimation.h"
#include "character/YulemimicViewController.h"
#include "platform/Clock.h"

namespace {
// Selector names of the delayed self-calls made here.
constexpr const char* kSantaGiftUnwrap = "santaGiftUnwrap";
}  // namespace

// ---------------------------------------------------------------------------------------------
// The gift game

void YulemimicViewController::playGiftUnwrap() {
    resetGiftPendingFlags();
    // A present that cannot start now (the offer has not opened yet, the screen is paused) is not
    // used up: the jack and the cycle's next present wait for the next unwrap, so that every
    // present is shown once per cycle.
    if (firstTimeJack_) {
        playAnimation(animJack_);
        if (currAnimation() == animJack_) firstTimeJack_ = false;
        return;
    }
    // After the first ordinary present, the third present of each cycle first offers the
    // newsletter or a news alert (which may pause the screen). A present refused and tried again
    // is the same present: the offer is not made twice for it.
    if (showUpgradeOnGift_ && giftPermutation_ && giftPermutation_->lastIndex() == 2 &&
        !retryingGift_)
        showNewsletterOrNewsAlert();
    showUpgradeOnGift_ = true;
    if (giftPermutation_) {
        const int index = giftPermutation_->lastIndex();
        if (auto next = giftPermutation_->nextObject()) {
            playAnimation(*next);
            retryingGift_ = currAnimation() != *next;
            if (retryingGift_) giftPermutation_->setLastIndex(index);
        }
    }
}

void YulemimicViewController::santaGiftUnwrap() {
    if (!giftUnwrapAnimationPending_) return;
    giftUnwrapAnimationPending_ = false;
    playGiftUnwrap();
}

void YulemimicViewController::playGiftKickAnimation() {
    giftKickPending_ = false;
    playAnimation(animGiftKick_);
}

void YulemimicViewController::clearGiftPendingFlags() {
    resetGiftPendingFlags();
    lastGiftUnwrapClose_ = plat::now();
    playAnimation(animDefault_);
}

void YulemimicViewController::resetGiftPendingFlags() {
    giftAnimationsPending_ = false;
    giftUnwrapAnimationPending_ = false;
    cancelPerform(kSantaGiftUnwrap);
}
