// Santa's buttons over the character: where they go on each device (SantaLayout.h), their
// pictures, and when they show.
#include <string_view>

#include "animation/RepeatedAnimation.h"
#include "animation/TalkAnimation.h"
#include "character/YulemimicViewController.h"
#include "platform/Device.h"
#include "platform/Image.h"
#include "platform/Random.h"
#include "platform/View.h"

namespace {
// Written into the base's randomAnimationDelay_ each time the views are set up.
constexpr double kRandomAnimationDelay = 2.0;
}  // namespace

// ---------------------------------------------------------------------------------------------
// Views and buttons

// The device class the touch zones and button places are chosen by.
SantaDeviceClass YulemimicViewController::deviceClass() const {
    // The tablet check comes first, so a tablet with scale 2 is Tablet and never PhoneHd.
    if (plat::Device::isTablet()) return SantaDeviceClass::Tablet;
    // For example, scale 2.0 or 3.0 gives PhoneHd and 1.0 gives Phone.
    return plat::Device::screenScale() >= 2.0 ? SantaDeviceClass::PhoneHd : SantaDeviceClass::Phone;
}

// The picture name gets "Ipad.png" on tablets and ".png" elsewhere, so "gift" becomes
// "giftIpad.png" or "gift.png". If no image is found, the button has no background. Each button
// starts hidden, and the view tree takes ownership; only the raw pointer comes back.
plat::Button* YulemimicViewController::makeSantaButton(std::string_view picture,
                                                       const SantaRect& frame,
                                                       void (YulemimicViewController::*action)()) {
    auto button =
        std::make_unique<plat::Button>(plat::Rect{frame.x, frame.y, frame.width, frame.height});
    const std::string name(picture);
    const plat::ImagePtr img = plat::Image::named(
        deviceClass() == SantaDeviceClass::Tablet ? name + "Ipad.png" : name + ".png");
    if (img) button->setBackgroundImage(img);
    // The closure captures this and calls the chosen member through the pointer-to-member.
    button->addTarget([this, action] { (this->*action)(); });
    button->setHidden(true);
    return view().addSubview(std::move(button));
}

void YulemimicViewController::initCharacterViews() {
    zones_ = SantaLayout::zones(deviceClass());
    // The buttons are made only on the first call. The zones and the game state below are reset on
    // every call.
    if (!btnSantaSnowball_) {
        const SantaButtons b = SantaLayout::buttons(deviceClass());
        btnSantaSnowball_ = makeSantaButton(SantaButtonPictures::snowball, b.snowball,
                                            &YulemimicViewController::touchSantaSnowball);
        btnSantaPhotoshooting_ =
            makeSantaButton(SantaButtonPictures::photoshooting, b.photoshooting,
                            &YulemimicViewController::touchSantaPhotoshooting);
        btnSantaGift_ = makeSantaButton(SantaButtonPictures::gift, b.gift,
                                        &YulemimicViewController::touchSantaGift);
        btnSantaBottom_ = makeSantaButton(SantaButtonPictures::bottom, b.bottom,
                                          &YulemimicViewController::touchSantaShowAss);
        btnSantaMilkAndCookies_ =
            makeSantaButton(SantaButtonPictures::milkAndCookies, b.milkAndCookies,
                            &YulemimicViewController::touchSantaMilkAndCookies);
    }
    resetSantaAngry();
    loopCountHit_ = 0;
    postcardOpen_ = false;
    randomAnimationDelay_ = kRandomAnimationDelay;
    firstTimeJack_ = true;
    giftAnimationsPending_ = false;
    giftKickPending_ = false;
    lastGiftUnwrapClose_ = 0;
}

// Ads and all controls stay hidden while the intro plays.
void YulemimicViewController::initCharacterViewsFinished() {
    setAdParentViewVisible(false);
    toggleAllControls(false);
    playAnimation(animIntro_.get());  // refused while it already plays
}

plat::Button* YulemimicViewController::characterButton(const std::string& name) const {
    if (name == "snowball") return btnSantaSnowball_;
    if (name == "photo") return btnSantaPhotoshooting_;
    if (name == "gift") return btnSantaGift_;
    if (name == "bottom") return btnSantaBottom_;
    if (name == "milk") return btnSantaMilkAndCookies_;
    return nullptr;
}

void YulemimicViewController::toggleCharacterControls(bool show) {
    // Null checks allow this to run before initCharacterViews has made the buttons.
    for (plat::Button* b : {btnSantaBottom_, btnSantaGift_, btnSantaSnowball_,
                            btnSantaMilkAndCookies_, btnSantaPhotoshooting_})
        if (b) b->setHidden(!show);
}

void YulemimicViewController::showSantaButtons() {
    // The changes in the block happen inside a one-second ease-in-out view animation.
    plat::View::animate(
        1.0,
        [this] {
            if (recordVideoButton()) recordVideoButton()->setHidden(false);
            toggleControls(true);
            setGridButton();
        },
        {}, plat::AnimationCurve::EaseInOut);
}
