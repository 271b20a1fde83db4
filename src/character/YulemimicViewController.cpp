/*
 * Drives the Santa character. It loads his animations and postcard photos, builds five hidden
 * buttons, and maps taps and drags in the device's screen zones to animations. Each requested
 * animation is checked by canPlayCharacterAnimation, may be swapped or change state in
 * playCharacterAnimation, and gets its follow-up in characterAnimationDidFinish. State shared by
 * these paths includes the punch count and time that make him angry, the gift flags and the
 * delayed self-calls named by selector, and the snowball hit count. The gift game offers a
 * present, schedules its unwrap, and shows the jack first and then a permutation of presents. The
 * photo and bottom animations end by opening a postcard editor, whose result is shown or appended
 * to a running recording.
 */
#include "character/YulemimicViewController.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "animation/AnimLayeredImage.h"
#include "animation/RecordingAnimation.h"
#include "animation/RepeatedAnimation.h"
#include "animation/TalkAnimation.h"
#include "character/SantaCatalogue.h"
#include "character/TouchS.h"
#include "platform/Clock.h"
#include "platform/Device.h"
#include "platform/FileSystem.h"
#include "platform/Image.h"
#include "platform/Paths.h"
#include "platform/Random.h"
#include "platform/View.h"
#include "recording/AnimRecording.h"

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
constexpr int kGiftHoldFrames = 40;       // every present holds its last picture 4 seconds
constexpr int kSlapDistance = 31;         // whole points along the stroke
// Copied into randomAnimationDelay_ each time the views are set up.
constexpr double kRandomAnimationDelay = 2.0;

// Names come from the shared catalogue; a name missing there does not compile.
consteval std::string_view folder(std::string_view name) {
    // Being consteval, the throw can only be reached during compilation, so an unknown name stops
    // the build; a known name comes back unchanged.
    for (const SantaFolder& f : SantaCatalogue::kFolders)
        if (f.folder == name) return name;
    throw "not a folder of the Santa catalogue";
}
consteval std::string_view sound(std::string_view name) {
    for (std::string_view s : SantaCatalogue::kSounds)
        if (s == name) return name;
    throw "not a sound of the Santa catalogue";
}

// Copies each name into an owned string in the given order; callers pass std::nullopt instead of a
// list for silent animations.
SoundList sounds(std::initializer_list<std::string_view> names) {
    SoundList list;
    for (std::string_view n : names) list.emplace_back(std::string(n));
    return list;
}

// Moves the optional sound list into the factory; std::nullopt gives a silent animation.
std::unique_ptr<SoundAnimation> anim(std::string_view dir, std::optional<SoundList> s) {
    return SoundAnimation::animationWithFolder(std::string(dir), std::move(s));
}

// Whole-number coordinates, as the slap rules compare them.
int whole(double v) {
    // The cast truncates toward zero: 45.9 gives 45 and -0.5 gives 0.
    return static_cast<int>(v);
}

// Both edges count: with x 10 and width 20, every point from x 10 to x 30 is inside.
bool containsInclusive(const SantaRect& r, plat::Point p) {
    return p.x >= r.x && p.x <= r.x + r.width && p.y >= r.y && p.y <= r.y + r.height;
}

}  // namespace

YulemimicViewController::YulemimicViewController() {
    // Zones depend only on the device class and are computed again in initCharacterViews.
    zones_ = SantaLayout::zones(deviceClass());
}

YulemimicViewController::~YulemimicViewController() {
    // Drops the delayed calls aimed at this object, such as a scheduled unwrap or gift kick.
    plat::RunLoop::main().cancelPreviousPerformRequests(this);
}

SantaDeviceClass YulemimicViewController::deviceClass() const {
    // A tablet is Tablet whatever its scale; otherwise a scale of 2.0 or more gives PhoneHd (3.0 →
    // PhoneHd, 1.0 → Phone).
    if (plat::Device::isTablet()) return SantaDeviceClass::Tablet;
    return plat::Device::screenScale() >= 2.0 ? SantaDeviceClass::PhoneHd : SantaDeviceClass::Phone;
}

SoundAnimation* YulemimicViewController::animBallsKick() const {
    return animBallsKick_;
}

// ---------------------------------------------------------------------------------------------
// Catalogue

void YulemimicViewController::initCharacterController() {}

void YulemimicViewController::loadPhotoshootingPhotos() {
    // Splits the folder's still photos: a name containing "ass" becomes the single bottom photo,
    // with the last one listed winning. Every other name feeds the postcard permutation. With no
    // such name, postcardAss_ stays empty.
    const std::string dir(SantaLayout::device(deviceClass()).stillPhotosFolder);
    const std::string base = plat::Paths::bundlePath(dir);
    postcardPhotos_.clear();
    postcardAss_.clear();
    for (const std::string& name :
         plat::listDirectory(base, std::string(SantaCatalogue::kStillPhotoType))) {
        const std::string path = plat::joinPath(base, name);
        if (name.find("ass") != std::string::npos)
            postcardAss_ = path;
        else
            postcardPhotos_.push_back(path);
    }
    postcardPermutation_ = std::make_unique<PermutationGenerator<std::string>>(postcardPhotos_);
}

void YulemimicViewController::loadCharacterAnimations() {
    loadPhotoshootingPhotos();

    // Hands the animation to own(), keeps the returned raw pointer, and makes this controller its
    // delegate.
    auto keep = [this](std::unique_ptr<SoundAnimation> a) {
        SoundAnimation* raw = own(std::move(a));
        raw->setDelegate(this);
        return raw;
    };
    // An animation with no frames is left alone, so back() is never taken on an empty list.
    auto holdLastFrame = [](SoundAnimation* a) {
        if (!a->images().empty())
            a->extendAnimationAtEndWithFrame(a->images().back(), kGiftHoldFrames);
    };

    // The idle pool: blink (element 0), freezing, ho-ho-ho.
    animBlink_ = keep(anim(folder("blink"), std::nullopt));
    // He blinks every few seconds while left alone: its few frames stay decoded (in the shared,
    // bounded frame cache) instead of being decoded again each time.
    animBlink_->setIsCachedAnimation(true);
    // Blink must stay first: playCharacterRandomAnimation plays animations_[0] when nothing is
    // current.
    animations_.push_back(animBlink_);
    animFreezing_ = keep(anim(folder("freezing"), sounds({sound("freezing")})));
    animations_.push_back(animFreezing_);
    animHoHoHo_ = keep(anim(folder("hohoho"), sounds({sound("hohoho5")})));
    animHoHoHo_->setSoundFrameStart(3);
    animations_.push_back(animHoHoHo_);

    // The presents: the jack first, then the 25 ordinary ones and the 4 money ones.
    animJack_ = keep(anim(folder("gift_jack"), sounds({sound("jack")})));
    holdLastFrame(animJack_);
    // Cleared so that loading again does not list each present twice.
    giftAnimations_.clear();
    for (std::string_view g : SantaCatalogue::kOrdinaryGifts) {
        SoundAnimation* a = keep(anim(g, sounds({SantaCatalogue::kGiftSound})));
        holdLastFrame(a);
        giftAnimations_.push_back(a);
    }
    for (std::string_view g : SantaCatalogue::kMoneyGifts) {
        SoundAnimation* a = keep(anim(g, sounds({SantaCatalogue::kMoneyGiftSound})));
        holdLastFrame(a);
        giftAnimations_.push_back(a);
    }
    // The jack is not in the permutation; playGiftUnwrap shows it on its own before the first
    // ordinary present.
    giftPermutation_ = std::make_unique<PermutationGenerator<SoundAnimation*>>(giftAnimations_);

    recAnimation_ = std::make_unique<RecordingAnimation>(&AnimRecording::sharedRecording());
    recAnimation_->setDelegate(this);
    talkAnimation_ = std::make_unique<TalkAnimation>();  // "talk", endless, silent
    // Held by its own unique_ptr and given no delegate.
    listeningAnim_ = anim(folder("listen"), std::nullopt);
    listeningAnim_->setRepeatCount(0);

    // The rest picture: silent, but it counts as having a sound (one null placeholder), so the
    // microphone stays closed while it shows.
    animDefault_ = keep(anim(folder("blink"), SoundList{std::nullopt}));
    // The rest picture's frames become just the talk animation's first frame, when that has any.
    if (!talkAnimation_->images().empty())
        animDefault_->setImages({talkAnimation_->images().front()});

    animMilkAndCookies_ = keep(anim(folder("milk_long"), sounds({sound("milkAndCookies")})));
    animMilkAndCookiesBix_ =
        keep(anim(folder("milk_short"), sounds({sound("milkAndCookiesBix2")})));
    // The short version starts with a stretch taken from the long one.
    animMilkAndCookiesBix_->extendAnimationAtBeginningWithAnimation(*animMilkAndCookies_, 0, 18);

    animGift_ = keep(anim(folder("gift"), sounds({sound("giftOpen")})));
    animGiftKick_ = keep(anim(folder("gift_kick"), sounds({sound("giftKick3")})));
    // The kick starts with the opening of the gift offer, so it begins the same way as a normal
    // offer.
    animGiftKick_->extendAnimationAtBeginningWithAnimation(*animGift_, 0, 18);

    animSwipeLeft_ = keep(anim(folder("swipe_left"), sounds({sound("slap_02"), sound("slap_03")})));
    animSwipeLeft_->setIsCachedAnimation(true);
    animSwipeRight_ =
        keep(anim(folder("swipe_right"), sounds({sound("slap_02"), sound("slap_03")})));
    animSwipeRight_->setIsCachedAnimation(true);
    animPokeHead_ =
        keep(anim(folder("poke_head"), sounds({sound("slap3"), sound("slap4"), sound("slap5")})));
    animPokeHead_->setIsCachedAnimation(true);

    animShowAss_ = anim(folder("ass"), sounds({sound("pants_off")}));
    animShowAss_->setDelegate(this);

    animStandUp_ = keep(anim(folder("stand_up"), sounds({sound("standUp")})));
    // Ten copies of the first frame go in front, and the sound start is set to 10 to match that
    // padding.
    if (!animStandUp_->images().empty())
        animStandUp_->extendAnimationAtBeginningWithFrame(animStandUp_->images().front(), 10);
    animStandUp_->setSoundFrameStart(10);

    animIntro_ = anim(folder("intro"), sounds({sound("intro3")}));
    animIntro_->setDelegate(this);
    if (!animIntro_->images().empty())
        animIntro_->extendAnimationAtBeginningWithFrame(animIntro_->images().front(), 25);
    // Must follow the stand-up's padding above: the intro holds its first frame for 25 frames,
    // then plays the padded stand-up.
    animIntro_->extendAnimationAtEndWithAnimation(*animStandUp_);

    // Built as a RepeatedAnimation, which goes to own() directly rather than through keep; it then
    // gets the delegate by hand.
    auto kick = RepeatedAnimation::animationWithFolder(std::string(folder("balls_kick")),
                                                       sounds({sound("balls_kick")}));
    kick->setRepeatStartFrame(1);
    kick->setRepeatSoundStartFrame(1);
    animBallsKick_ = own(std::move(kick));
    animBallsKick_->setDelegate(this);

    animSnowing_ = keep(anim(folder("snowing"), sounds({sound("snowing3")})));
    animPokeLaught_ = keep(anim(folder("poke_laugh"), sounds({sound("laugh1")})));
    animPokeLaughtLoop_ = keep(anim(folder("poke_laugh"), sounds({sound("laugh_loop")})));
    // Each pass inserts part of the single laugh at frame 10, so the loop's middle repeats three
    // times.
    for (int i = 0; i < 3; ++i)
        animPokeLaughtLoop_->extendAnimationAtFrame(10, *animPokeLaught_, 11, 14);
    animSnowball_ = keep(anim(folder("snowball_hit"), sounds({sound("snowballhit5")})));
    animSnowballLoop_ = keep(anim(folder("snowball_loop"), sounds({sound("snowballhitloop5")})));

    // Owned by a unique_ptr and compared through .get(); its end opens the postcard editor.
    animPhotoshooting_ = anim(folder("photoshooting"), sounds({sound("photoshooting")}));
    animPhotoshooting_->setSoundFrameStart(6);
    animPhotoshooting_->setDelegate(this);

    // The base puts the intro's first frame into the background picture after the catalogue.
    animIntroBlocking_ = animIntro_.get();
}

// ---------------------------------------------------------------------------------------------
// Views and buttons

plat::Button* YulemimicViewController::makeSantaButton(std::string_view picture,
                                                       const SantaRect& frame,
                                                       void (YulemimicViewController::*action)()) {
    // Picks "<name>Ipad.png" on tablets and "<name>.png" otherwise (gift → giftIpad.png). A
    // missing image leaves the button without a background. The button starts hidden, and the view
    // takes ownership and returns the raw pointer.
    auto button =
        std::make_unique<plat::Button>(plat::Rect{frame.x, frame.y, frame.width, frame.height});
    const std::string name(picture);
    const plat::ImagePtr img = plat::Image::named(
        deviceClass() == SantaDeviceClass::Tablet ? name + "Ipad.png" : name + ".png");
    if (img) button->setBackgroundImage(img);
    // The member function pointer is called on the captured this when the button fires.
    button->addTarget([this, action] { (this->*action)(); });
    button->setHidden(true);
    return view().addSubview(std::move(button));
}

void YulemimicViewController::initCharacterViews() {
    // The buttons are created once, guarded by the snowball button. The game state below is reset
    // on every call.
    zones_ = SantaLayout::zones(deviceClass());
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

void YulemimicViewController::initCharacterViewsFinished() {
    // Ads and controls stay hidden during the intro; the intro's finish in
    // characterAnimationDidFinish shows them again.
    setAdParentViewVisible(false);
    toggleAllControls(false);
    playAnimation(animIntro_.get());  // refused while it already plays
}

// Unknown keys give nullptr, as does any key before initCharacterViews has built the buttons.
plat::Button* YulemimicViewController::characterButton(const std::string& name) const {
    if (name == "snowball") return btnSantaSnowball_;
    if (name == "photo") return btnSantaPhotoshooting_;
    if (name == "gift") return btnSantaGift_;
    if (name == "bottom") return btnSantaBottom_;
    if (name == "milk") return btnSantaMilkAndCookies_;
    return nullptr;
}

void YulemimicViewController::toggleCharacterControls(bool show) {
    // Buttons not yet created are skipped.
    for (plat::Button* b : {btnSantaBottom_, btnSantaGift_, btnSantaSnowball_,
                            btnSantaMilkAndCookies_, btnSantaPhotoshooting_})
        if (b) b->setHidden(!show);
}

void YulemimicViewController::showSantaButtons() {
    // Shows the record button and the controls over one second with an ease-in-out curve.
    plat::View::animate(
        1.0,
        [this] {
            if (recordVideoButton()) recordVideoButton()->setHidden(false);
            toggleControls(true);
            setGridButton();
        },
        {}, plat::AnimationCurve::EaseInOut);
}

// ---------------------------------------------------------------------------------------------
// Simple hooks

void YulemimicViewController::playCharacterRandomAnimation(bool elapsed) {
    // Nothing current plays element 0, the blink. When the idle time has elapsed, a random member
    // of the pool plays (random 7 with 3 members gives index 1, freezing). Otherwise it blinks.
    if (!currAnimation()) {
        if (!animations_.empty()) playAnimation(animations_[0]);
    } else if (elapsed && !animations_.empty()) {
        playAnimation(animations_[plat::random() % animations_.size()]);
    } else {
        playAnimation(animBlink_);
    }
}

bool YulemimicViewController::shouldResetIdleAnimationTimer(SoundAnimation* a) {
    // Blinks leave the idle timer running, so idling still leads to a random animation.
    return a != animBlink_;
}

bool YulemimicViewController::shouldListenDuringAnimation(SoundAnimation*) {
    return true;
}

bool YulemimicViewController::characterTalkDidFinish() {
    return true;
}

bool YulemimicViewController::shouldStopPlayingAudioAfterAnimation(SoundAnimation* a) {
    // These three keep their audio going after they end: the photo and bottom animations lead into
    // the postcard, and the snowball loop may chain into more.
    return a != animPhotoshooting_.get() && a != animShowAss_.get() && a != animSnowballLoop_;
}

void YulemimicViewController::shakeCharacter() {
    playAnimation(animSnowing_);
}

void YulemimicViewController::touchesInCharacterEndedAfterMoved(const plat::Touch*, TouchS*,
                                                                plat::Point) {}

void YulemimicViewController::pauseCharacterAnimations() {
    // Clears the pending kick flag and cancels any scheduled unwrap; the scheduled kick call
    // itself is not cancelled here.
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
    // Null is not playing, and neither is a paused animation.
    return a && !a->animationPaused();
}

bool YulemimicViewController::isLaugh(const SoundAnimation* a) const {
    return a && (a == animPokeLaught_ || a == animPokeLaughtLoop_);
}

bool YulemimicViewController::isSantaPunchAnimation(const SoundAnimation* a) const {
    return a && (a == animSwipeLeft_ || a == animSwipeRight_ || a == animPokeHead_ ||
                 a == animBallsKick_);
}

// Punches plus the single laugh; the laugh loop is not touchy.
bool YulemimicViewController::isTouchy(const SoundAnimation* a) const {
    return isSantaPunchAnimation(a) || (a && a == animPokeLaught_);
}

// Covers the ordinary and money presents but not the jack.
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
    // True only while the gift offer is current and past frame 17: frame 18 can open, frame 17
    // cannot.
    return c && c == animGift_ && c->currentFrame() > kGiftOpenFrame;
}

bool YulemimicViewController::didSantaForget() const {
    // After a reset lastSantaPunch_ is 0, so he counts as forgetting once now() passes 15. A punch
    // at 100 is remembered at 114 and forgotten at 116.
    return plat::now() - lastSantaPunch_ > kForgetSeconds;
}

bool YulemimicViewController::isSantaAngry() const {
    // Needs a third punch within 15 s of the last one. Forgetting does not clear the count; only
    // resetSantaAngry, milk and cookies, and the end of a gift kick do.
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
// Taps and moves

void YulemimicViewController::processCharacterTouchWithPoint(plat::Point p) {
    // The checks run in order. A present being shown is cut short by any tap, which plays the rest
    // picture. The gift zone unwraps while an offer is pending or open. Balls come before body, so
    // a point in both is a kick.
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
        // During a playing kick, only a point no lower than the bottom of the balls zone turns
        // into a head poke; lower body taps do nothing.
        if (c == animBallsKick_ && isPlaying(c)) {
            if (p.y <= zones_.balls.y + zones_.balls.height) playAnimation(animPokeHead_);
        } else {
            // A laugh in progress moves on to the loop instead of starting over.
            playAnimation(isLaugh(c) ? animPokeLaughtLoop_ : animPokeLaught_);
        }
        // Any body tap calms him, whatever it played.
        resetSantaAngry();
        return;
    }
    if (zones_.head.contains(p.x, p.y)) playAnimation(animPokeHead_);
}

void YulemimicViewController::touchesInCharacterMoved(const plat::Touch*, TouchS* touchTs,
                                                      plat::Point point) {
    if (!touchTs) return;
    // The slap rules use whole coordinates. A stroke of at least 31 points sideways from the start
    // is a slap: from start x 100, a point at 69.5 truncates to 69, a distance of 31, which is a
    // left slap.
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
            // The start moves even when a same-direction slap was skipped, so the next 31 points
            // are counted from here.
            touchTs->setStartPoint(point);
        } else if (std::abs(py - sy) < kSlapDistance) {
            // A short stroke inside the head zone ends here, so the body check below does not run.
            return;
        } else {
            SoundAnimation* c = currAnimation();
            // A vertical stroke pokes only while something plays, and not during the first three
            // frames of an earlier poke.
            if (!isPlaying(c) || (c == animPokeHead_ && c->currentFrame() < 3)) return;
            if (isLaugh(c))
                playAnimtionWithTouchS(animPokeLaught_, touchTs, point);
            else
                playAnimation(animPokeHead_);
        }
    }
    if (containsInclusive(zones_.body, point)) {
        SoundAnimation* c = currAnimation();
        // isPlaying on the single laugh checks only its own paused flag, not whether it is
        // current. While it is unpaused, body strokes are ignored unless listening or talking is
        // current.
        if (isPlaying(animPokeLaught_) && c != listeningAnim() && c != talkAnimation()) return;
        playAnimtionWithTouchS(isLaugh(c) ? animPokeLaughtLoop_ : animPokeLaught_, touchTs, point);
    }
}

// ---------------------------------------------------------------------------------------------
// Buttons

void YulemimicViewController::touchSantaSnowball() {
    resetGiftPendingFlags();
    SoundAnimation* c = currAnimation();
    if (isPlaying(c)) {
        // These hits are counted for characterAnimationDidFinish: two or more make him stay down
        // in the loop rather than stand up.
        if ((c == animSnowball_ && c->currentFrame() > 3) ||
            (c == animSnowballLoop_ && c->currentFrame() >= 3))
            ++loopCountHit_;  // hit while going down or down
    }
    playAnimation(animSnowball_);
}

void YulemimicViewController::touchSantaGift() {
    // An unwrap that is scheduled or already possible happens at once.
    if (giftUnwrapAnimationPending_ || canOpenGift()) {
        playGiftUnwrap();
        return;
    }
    // Cuts the current animation to the rest picture, which also holds back slaps and laughs for
    // one second.
    clearGiftPendingFlags();
    // Still cross about a recent slap or kick: he kicks the present away.
    playAnimation(didSantaForget() ? animGift_ : animGiftKick_);
}

void YulemimicViewController::touchSantaMilkAndCookies() {
    resetGiftPendingFlags();
    santaPunchCount_ = 0;
    // Tests bit 1 of the random value: 6 picks the short version and 5 the long one.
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
    // Set after the check, so the unwrap that first sets it makes no offer.
    showUpgradeOnGift_ = true;
    if (giftPermutation_) {
        // The index is saved before nextObject moves it, so a refused present can be put back.
        const int index = giftPermutation_->lastIndex();
        if (auto next = giftPermutation_->nextObject()) {
            playAnimation(*next);
            // A refused request leaves another animation current; the index is restored so the
            // same present comes next.
            retryingGift_ = currAnimation() != *next;
            if (retryingGift_) giftPermutation_->setLastIndex(index);
        }
    }
}

void YulemimicViewController::santaGiftUnwrap() {
    // A call arriving after the pending state was cleared does nothing.
    if (!giftUnwrapAnimationPending_) return;
    giftUnwrapAnimationPending_ = false;
    playGiftUnwrap();
}

void YulemimicViewController::playGiftKickAnimation() {
    // Cleared first, so playCharacterAnimation does not treat this kick as still waiting.
    giftKickPending_ = false;
    playAnimation(animGiftKick_);
}

void YulemimicViewController::clearGiftPendingFlags() {
    resetGiftPendingFlags();
    // This timestamp starts the one-second block on slaps and laughs in canPlayCharacterAnimation.
    lastGiftUnwrapClose_ = plat::now();
    playAnimation(animDefault_);
}

void YulemimicViewController::resetGiftPendingFlags() {
    giftAnimationsPending_ = false;
    giftUnwrapAnimationPending_ = false;
    // Only the scheduled unwrap is cancelled; a scheduled gift kick is left alone.
    cancelPerform(kSantaGiftUnwrap);
}

// ---------------------------------------------------------------------------------------------
// Whether and what to play

bool YulemimicViewController::canPlayCharacterAnimation(SoundAnimation* p) {
    SoundAnimation* c = currAnimation();
    const bool playing = isPlaying(c);
    const int frame = c ? c->currentFrame() : 0;

    // The first four frames of a laugh (0–3) cannot be cut by a punch.
    if (isLaugh(c) && playing && frame <= 3 && isSantaPunchAnimation(p)) return false;
    // While the offer is current, even paused, touchy animations are refused.
    if (c && c == animGift_ && isTouchy(p)) return false;
    // While an offer is pending, only presents, the kick and touchy animations may start, unless
    // the present can already open.
    if (giftAnimationsPending_ && !isGiftAnimation(p) && p != animGiftKick_ &&
        !(canOpenGift() || isTouchy(p)))
        return false;
    // Cut at 50.0, a slap at 50.6 is refused and one at 51.1 is allowed.
    if (plat::now() - lastGiftUnwrapClose_ < kGiftCloseBlock &&
        (p == animPokeLaught_ || p == animPokeLaughtLoop_ || p == animSwipeLeft_ ||
         p == animSwipeRight_ || p == animPokeHead_))
        return false;
    // The rules below apply only to an animation that is actually playing.
    if (!playing) return true;
    // The first five frames of any present are protected.
    if (isGiftAnimation(c) && frame < 5) return false;
    if ((c == animPokeHead_ || c == animBallsKick_ || c == animSwipeLeft_ || c == animSwipeRight_ ||
         isLaugh(c)) &&
        isLaugh(p))
        return false;
    // The jack and an ordinary present never replace each other, and the pending unwrap is
    // dropped.
    if ((c == animJack_ && isOrdinaryGift(p)) || (p == animJack_ && isOrdinaryGift(c))) {
        resetGiftPendingFlags();
        return false;
    }
    if (isMilkAndCookies(c) && !isTouchy(p)) return false;
    // During the kick's first ten frames (0–9) only another touchy animation, not the kick itself,
    // may start.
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
    // Getting up can only be cut by another snowball while frame is 11 or less; everything else
    // waits.
    if (c == animStandUp_) return (p == animSnowball_ || p == animSnowballLoop_) && frame <= 11;
    return true;
}

SoundAnimation* YulemimicViewController::playCharacterAnimation(SoundAnimation* p) {
    SoundAnimation* c = currAnimation();
    // With violence off, punches become the single laugh, or nothing (nullptr) while he already
    // laughs.
    if (!violenceEnabled_ && (p == animBallsKick_ || p == animPokeHead_ || p == animSwipeLeft_ ||
                              p == animSwipeRight_)) {
        if (isLaugh(c)) return nullptr;
        p = animPokeLaught_;
    }
    // The gift button follows the milk button's visibility, except that the bottom animation hides
    // it.
    if (p != animShowAss_.get() && btnSantaGift_ && btnSantaMilkAndCookies_)
        btnSantaGift_->setHidden(btnSantaMilkAndCookies_->isHidden());
    if (p == animSnowing_) resetIdleTimer();
    if (animBallsKick_) animBallsKick_->checkIfBetweenOtherAnimation(c);
    if (isGiftAnimation(p)) giftAnimationsPending_ = false;
    if (isLaugh(p)) resetSantaAngry();
    // Runs after the line above, which leaves the flag alone here because the offer is not a gift
    // animation.
    if (p == animGift_) giftAnimationsPending_ = true;  // the present is on offer
    if (p == animShowAss_.get() && btnSantaGift_) btnSantaGift_->setHidden(true);
    // A snowball thrown while he is down or getting up continues the loop instead.
    if (p == animSnowball_ && isPlaying(c) && (c == animSnowballLoop_ || c == animStandUp_))
        p = animSnowballLoop_;  // down or getting up: he stays down
    if (giftKickPending_) cancelPerform(kPlayGiftKickAnimation);
    // Every punch that gets through is timed and counted, and a scheduled gift kick is dropped.
    if (isSantaPunchAnimation(p)) {
        lastSantaPunch_ = plat::now();
        increasePunchCount();
        cancelPerform(kPlayGiftKickAnimation);
    }
    // Anything but the offer or a present cancels a pending unwrap.
    if (p != animGift_ && !isGiftAnimation(p)) resetGiftPendingFlags();
    return p;
}

bool YulemimicViewController::characterAnimationDidFinish(SoundAnimation* a) {
    // A punch that leaves him angry schedules the gift kick one second after it ends.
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
    // The end of the offer schedules the unwrap 1.5 s later; touchSantaGift or a tap in the gift
    // zone can unwrap sooner.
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
    // Fewer than two hits while he was down make him stand up. Otherwise he stays down, and the
    // count restarts at 1, so one more hit keeps him down again.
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
    // Returns false after the offer, the two postcard animations and the snowball chain, and true
    // otherwise.
    return true;
}

// ---------------------------------------------------------------------------------------------
// The postcard

void YulemimicViewController::showPostcardView(bool bottom) {
    // Only one editor at a time.
    if (postcardOpen_) return;
    std::string photo;
    if (bottom) {
        // Empty when no bottom photo was found.
        photo = postcardAss_;
    } else if (postcardPermutation_) {
        if (auto next = postcardPermutation_->nextObject()) photo = *next;
    }
    // Animations, the audio buffer and the recording pause while the editor is open;
    // hidePostcardView resumes them.
    pauseAnimations(false);
    auto& rec = AnimRecording::sharedRecording();
    rec.clearAudioBufferFromRecordingTime(false);
    rec.setRecordingPaused(true);

    postcardOpen_ = true;
    lastPostcardPhoto_ = photo;
    auto editor = std::make_unique<PostcardEdit>(photo);
    editor->setModalTransitionStyle(plat::ModalTransitionStyle::CrossDissolve);
    editor->setShowingSantasAss(bottom);
    editor->setDelegate(this);
    // A raw pointer kept until hidePostcardView; the host takes ownership of the editor.
    postcardViewController_ = editor.get();
    plat::ViewController::screenHost().presentViewController(std::move(editor), true);
}

void YulemimicViewController::hidePostcardView() {
    if (!postcardOpen_) return;
    // The result is read before the editor is dismissed.
    const bool isSuccess = postcardViewController_ && postcardViewController_->isSuccess();
    if (postcardViewController_) postcardViewController_->dismissViewController(false);
    postcardViewController_ = nullptr;
    postcardOpen_ = false;
    auto& rec = AnimRecording::sharedRecording();
    // A cancelled postcard resumes everything and stops any recording without the postcard.
    if (!isSuccess) {
        rec.setRecordingPaused(false);
        if (rec.isRecording()) stopAnimationRecording(false);
        resumeAnimations();
        return;
    }
    const std::string postcard = PostcardEdit::getPostcardImagePath();
    plat::ImagePtr picture = plat::Image::decodeFile(postcard);
    if (picture && myAnimatedView_) {
        myAnimatedView_->setImage(
            picture->withScale(picture->pixelWidth() / std::max(1.0, view_->bounds().width())));
    }
    // Without a recording, the postcard is offered in the action sheet in image mode.
    if (!rec.isRecording()) {
        rec.setRecordingPaused(false);
        setActionSheetImageMode(true);
        showActionSheet();
        return;
    }
    // Into the recording: a fade in from white over 20 frames, then the postcard for 2 s.
    std::vector<std::string> fades;
    if (picture) {
        const plat::Size size{double(picture->pixelWidth()), double(picture->pixelHeight())};
        const plat::ImagePtr plain = picture->withScale(1.0);
        const plat::ImagePtr white = AnimLayeredImage::makeBlankImage(plat::Color::white(), size);
        const std::string stem = plat::deletingPathExtension(postcard);
        // n runs from 20 down to 1, giving files _0000.jpg to _0019.jpg with the blend weight n/20
        // going from 1.0 down to 0.05. Only files that were written join the list.
        for (int n = 20; n >= 1; --n) {
            const plat::ImagePtr frame =
                AnimLayeredImage::mergeImage(*plain, *white, {0, 0}, n / 20.0);
            char suffix[16];
            std::snprintf(suffix, sizeof suffix, "_%04d.jpg", 20 - n);
            const std::string path = stem + suffix;
            if (frame && plat::writeFileAtomically(path, frame->jpegData(0.7)))
                fades.push_back(path);
        }
    }
    rec.setRecordingPaused(false);
    // Each image takes one new frame of the recording, the fade first and then the postcard
    // itself.
    for (const std::string& f : fades) {
        rec.seekRecordingOneFrameForward();
        rec.addImage(f);
    }
    for (int i = 0; i < 20 && picture; ++i) {
        rec.seekRecordingOneFrameForward();
        rec.addImage(postcard);
    }
    stopAnimationRecording();
}
