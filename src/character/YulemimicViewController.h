#pragma once
// The Santa character: the main screen of this app. It builds Santa's catalogue of animations,
// decides what every touch zone, button and shake does, and plays the character's small games:
// Santa gets angry after repeated slaps and kicks away the gift he was about to give; he hands out
// presents from a shuffled cycle of 29 (a jack-in-the-box the first time); snowballs knock him
// over and keep him down; he poses for a photo or shows his bottom, after which the postcard
// editor opens with a still photo.
#include <memory>
#include <string>
#include <vector>

#include "animation/PermutationGenerator.h"
#include "character/MimicorViewController.h"
#include "character/SantaLayout.h"
#include "sharing/PostcardEdit.h"

class RepeatedAnimation;

namespace plat {
class Button;
}

class YulemimicViewController : public MimicorViewController, public PostcardEditDelegate {
  public:
    YulemimicViewController();
    ~YulemimicViewController() override;

    // Character hooks.
    void initCharacterController() override;
    void loadCharacterAnimations() override;
    void initCharacterViews() override;
    void initCharacterViewsFinished() override;
    void playCharacterRandomAnimation(bool elapsed) override;
    bool shouldResetIdleAnimationTimer(SoundAnimation* a) override;
    bool shouldListenDuringAnimation(SoundAnimation* a) override;
    bool characterTalkDidFinish() override;
    bool shouldStopPlayingAudioAfterAnimation(SoundAnimation* a) override;
    void shakeCharacter() override;
    void processCharacterTouchWithPoint(plat::Point p) override;
    void touchesInCharacterMoved(const plat::Touch* touch, TouchS* touchTs,
                                 plat::Point point) override;
    void touchesInCharacterEndedAfterMoved(const plat::Touch* touch, TouchS* touchTs,
                                           plat::Point point) override;
    void toggleCharacterControls(bool show) override;
    void pauseCharacterAnimations() override;
    void resumeCharacterAnimations() override;
    bool canPlayCharacterAnimation(SoundAnimation* p) override;
    SoundAnimation* playCharacterAnimation(SoundAnimation* p) override;
    bool characterAnimationDidFinish(SoundAnimation* a) override;
    void startCharacterAnimationRecording() override {}
    void stopCharacterAnimationRecording() override {}
    void applicationWillTerminate() override {}
    bool giftUnwrapAnimationPending() const override { return giftUnwrapAnimationPending_; }

    // Button actions.
    void touchSantaSnowball();
    void touchSantaGift();
    void touchSantaMilkAndCookies();
    void touchSantaPhotoshooting();
    void touchSantaShowAss();

    // The gift game and Santa's mood.
    void playGiftUnwrap();
    void santaGiftUnwrap();
    void playGiftKickAnimation();
    void clearGiftPendingFlags();
    void resetGiftPendingFlags();
    bool canOpenGift() const;
    bool isGiftAnimation(const SoundAnimation* a) const;
    bool isSantaPunchAnimation(const SoundAnimation* a) const;
    bool isSantaAngry() const;
    bool didSantaForget() const;
    void resetSantaAngry();
    int increasePunchCount();
    void showSantaButtons();

    // The postcard editor's entry and its close callback.
    void showPostcardView(bool bottom);
    void hidePostcardView() override;
    void animationPlaySound(const std::string& path) override {
        MimicorViewController::animationPlaySound(path);
    }
    PostcardEdit* postcardViewController() const { return postcardViewController_; }

    // Still photos for the postcard.
    void loadPhotoshootingPhotos();

    // The five visible buttons by their plain names ("snowball", "photo", "gift", "bottom",
    // "milk"); nullptr for any other name.
    plat::Button* characterButton(const std::string& name) const;

    // State read by tests and the script driver.
    SoundAnimation* animBlink() const { return animBlink_; }
    SoundAnimation* animFreezing() const { return animFreezing_; }
    SoundAnimation* animHoHoHo() const { return animHoHoHo_; }
    SoundAnimation* animDefault() const { return animDefault_; }
    SoundAnimation* animStandUp() const { return animStandUp_; }
    SoundAnimation* animSnowing() const { return animSnowing_; }
    SoundAnimation* animPokeLaught() const { return animPokeLaught_; }
    SoundAnimation* animPokeLaughtLoop() const { return animPokeLaughtLoop_; }
    SoundAnimation* animSnowball() const { return animSnowball_; }
    SoundAnimation* animSnowballLoop() const { return animSnowballLoop_; }
    SoundAnimation* animGift() const { return animGift_; }
    SoundAnimation* animGiftKick() const { return animGiftKick_; }
    SoundAnimation* animJack() const { return animJack_; }
    SoundAnimation* animPokeHead() const { return animPokeHead_; }
    SoundAnimation* animSwipeLeft() const { return animSwipeLeft_; }
    SoundAnimation* animSwipeRight() const { return animSwipeRight_; }
    SoundAnimation* animMilkAndCookies() const { return animMilkAndCookies_; }
    SoundAnimation* animMilkAndCookiesBix() const { return animMilkAndCookiesBix_; }
    SoundAnimation* animBallsKick() const;
    SoundAnimation* animShowAss() const { return animShowAss_.get(); }
    SoundAnimation* animPhotoshooting() const { return animPhotoshooting_.get(); }
    const std::vector<SoundAnimation*>& giftAnimations() const { return giftAnimations_; }
    PermutationGenerator<SoundAnimation*>* giftPermutation() const {
        return giftPermutation_.get();
    }
    PermutationGenerator<std::string>* postcardPermutation() const {
        return postcardPermutation_.get();
    }
    const std::string& postcardAss() const { return postcardAss_; }
    int santaPunchCount() const { return santaPunchCount_; }
    double lastSantaPunch() const { return lastSantaPunch_; }
    int loopCountHit() const { return loopCountHit_; }
    bool giftAnimationsPending() const { return giftAnimationsPending_; }
    bool giftKickPending() const { return giftKickPending_; }
    bool firstTimeJack() const { return firstTimeJack_; }
    bool showUpgradeOnGift() const { return showUpgradeOnGift_; }
    double lastGiftUnwrapClose() const { return lastGiftUnwrapClose_; }
    bool isPostcardOpen() const { return postcardOpen_; }
    // The photo the postcard entry was last opened with (empty before the first).
    const std::string& lastPostcardPhoto() const { return lastPostcardPhoto_; }
    const SantaZones& zones() const { return zones_; }
    void setViolenceEnabled(bool e) { violenceEnabled_ = e; }
    bool violenceEnabled() const { return violenceEnabled_; }

  private:
    SantaDeviceClass deviceClass() const;
    plat::Button* makeSantaButton(std::string_view picture, const SantaRect& frame,
                                  void (YulemimicViewController::*action)());
    bool isLaugh(const SoundAnimation* a) const;
    bool isTouchy(const SoundAnimation* a) const;
    bool isOrdinaryGift(const SoundAnimation* a) const;
    bool isMilkAndCookies(const SoundAnimation* a) const;
    bool isPlaying(const SoundAnimation* a) const;
    bool currIsPlaying() const { return isPlaying(currAnimation()); }

    // Touch zones: only their rectangles are used, as hit rectangles.
    SantaZones zones_{};
    // Visible buttons (owned by the view tree).
    plat::Button* btnSantaSnowball_ = nullptr;
    plat::Button* btnSantaPhotoshooting_ = nullptr;
    plat::Button* btnSantaGift_ = nullptr;
    plat::Button* btnSantaBottom_ = nullptr;
    plat::Button* btnSantaMilkAndCookies_ = nullptr;

    // Named animations (owned by the base's catalogue storage).
    SoundAnimation* animBlink_ = nullptr;
    SoundAnimation* animFreezing_ = nullptr;
    SoundAnimation* animHoHoHo_ = nullptr;
    SoundAnimation* animDefault_ = nullptr;
    SoundAnimation* animStandUp_ = nullptr;
    SoundAnimation* animSnowing_ = nullptr;
    SoundAnimation* animPokeLaught_ = nullptr;
    SoundAnimation* animPokeLaughtLoop_ = nullptr;
    SoundAnimation* animSnowball_ = nullptr;
    SoundAnimation* animSnowballLoop_ = nullptr;
    SoundAnimation* animGift_ = nullptr;
    SoundAnimation* animGiftKick_ = nullptr;
    SoundAnimation* animJack_ = nullptr;
    SoundAnimation* animPokeHead_ = nullptr;
    SoundAnimation* animSwipeLeft_ = nullptr;
    SoundAnimation* animSwipeRight_ = nullptr;
    SoundAnimation* animMilkAndCookies_ = nullptr;
    SoundAnimation* animMilkAndCookiesBix_ = nullptr;
    RepeatedAnimation* animBallsKick_ = nullptr;
    std::vector<SoundAnimation*> giftAnimations_;  // the 29 presents in their listed order

    std::unique_ptr<PermutationGenerator<SoundAnimation*>> giftPermutation_;
    std::unique_ptr<PermutationGenerator<std::string>> postcardPermutation_;
    std::vector<std::string> postcardPhotos_;
    std::string postcardAss_;
    bool postcardOpen_ = false;
    PostcardEdit* postcardViewController_ = nullptr;  // owned by the screen host while shown
    std::string lastPostcardPhoto_;

    int santaPunchCount_ = 0;
    int loopCountHit_ = 0;
    bool giftAnimationsPending_ = false;
    bool giftUnwrapAnimationPending_ = false;
    bool giftKickPending_ = false;
    bool firstTimeJack_ = true;
    bool showUpgradeOnGift_ = false;
    bool retryingGift_ = false;  // the last present was refused and is tried again
    double lastGiftUnwrapClose_ = 0;
};
