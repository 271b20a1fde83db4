// Santa's catalogue: every animation with its sounds, by the names of the shared catalogue
// (SantaCatalogue.h), and the photo shoot's stills.
#include <string_view>

#include "animation/RecordingAnimation.h"
#include "animation/RepeatedAnimation.h"
#include "animation/TalkAnimation.h"
#include "character/SantaCatalogue.h"
#include "character/YulemimicViewController.h"
#include "platform/FileSystem.h"
#include "platform/Image.h"
#include "platform/Paths.h"
#include "recording/AnimRecording.h"

namespace {
// holdLastFrame appends the last picture of a present this many more times.
constexpr int kGiftHoldFrames = 40;  // every present holds its last picture 4 seconds
// Names come from the shared catalogue; a name missing there does not compile.
consteval std::string_view folder(std::string_view name) {
    for (const SantaFolder& f : SantaCatalogue::kFolders)
        if (f.folder == name) return name;
    // A throw reached during constant evaluation makes the consteval call ill-formed, so an
    // unknown name stops the build instead of throwing at run time.
    throw "not a folder of the Santa catalogue";
}

consteval std::string_view sound(std::string_view name) {
    for (std::string_view s : SantaCatalogue::kSounds)
        if (s == name) return name;
    throw "not a sound of the Santa catalogue";
}

// Keeps the given order and turns each name into its own std::string; an empty list gives an empty
// SoundList.
SoundList sounds(std::initializer_list<std::string_view> names) {
    SoundList list;
    for (std::string_view n : names) list.emplace_back(std::string(n));
    return list;
}

// Passing std::nullopt means no sound list at all, which is not the same as a list holding one
// null entry (see the rest picture below).
std::unique_ptr<SoundAnimation> anim(std::string_view dir, std::optional<SoundList> s) {
    return SoundAnimation::animationWithFolder(std::string(dir), std::move(s));
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// Catalogue

void YulemimicViewController::initCharacterController() {}

// Sorts the device's still photos into two groups: a file whose name contains "ass" anywhere
// becomes postcardAss_ (if several match, the last one listed wins), and every other file joins
// the photo pool. If nothing matches, postcardAss_ stays empty.
void YulemimicViewController::loadPhotoshootingPhotos() {
    const std::string dir(SantaLayout::device(deviceClass()).stillPhotosFolder);
    const std::string base = plat::Paths::bundlePath(dir);
    // Cleared first, so loading again does not add the same files twice.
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
    // Built only after the loop, so the cycle covers the whole pool; each call replaces the
    // previous cycle.
    postcardPermutation_ = std::make_unique<PermutationGenerator<std::string>>(postcardPhotos_);
}

void YulemimicViewController::loadCharacterAnimations() {
    loadPhotoshootingPhotos();

    // Hands the animation to the base's storage through own() and keeps only the raw pointer. It
    // also sets this controller as delegate so finish callbacks arrive here. Animations held in
    // this class's own unique_ptrs (ass, intro, photo shoot) set their delegate by hand instead.
    auto keep = [this](std::unique_ptr<SoundAnimation> a) {
        SoundAnimation* raw = own(std::move(a));
        raw->setDelegate(this);
        return raw;
    };
    // Guarded so that an empty folder never calls back() on an empty image list.
    auto holdLastFrame = [](SoundAnimation* a) {
        if (!a->images().empty())
            a->extendAnimationAtEndWithFrame(a->images().back(), kGiftHoldFrames);
    };

    // The idle pool: blink (element 0), freezing, ho-ho-ho.
    animBlink_ = keep(anim(folder("blink"), std::nullopt));
    // He blinks every few seconds while left alone: its few frames stay decoded (in the shared,
    // bounded frame cache) instead of being decoded again each time.
    animBlink_->setIsCachedAnimation(true);
    animations_.push_back(animBlink_);
    animFreezing_ = keep(anim(folder("freezing"), sounds({sound("freezing")})));
    animations_.push_back(animFreezing_);
    animHoHoHo_ = keep(anim(folder("hohoho"), sounds({sound("hohoho5")})));
    animHoHoHo_->setSoundFrameStart(3);
    animations_.push_back(animHoHoHo_);

    // The presents: the jack first, then the 25 ordinary ones and the 4 money ones.
    animJack_ = keep(anim(folder("gift_jack"), sounds({sound("jack")})));
    holdLastFrame(animJack_);
    // Cleared so that loading again does not append the presents a second time; the order is the
    // ordinary list followed by the money list.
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
    // The jack is not part of this cycle; playGiftUnwrap plays it once, on its own, through
    // firstTimeJack_.
    giftPermutation_ = std::make_unique<PermutationGenerator<SoundAnimation*>>(giftAnimations_);

    recAnimation_ = std::make_unique<RecordingAnimation>(&AnimRecording::sharedRecording());
    recAnimation_->setDelegate(this);
    talkAnimation_ = std::make_unique<TalkAnimation>();  // "talk", endless, silent
    listeningAnim_ = anim(folder("listen"), std::nullopt);
    listeningAnim_->setRepeatCount(0);

    // The rest picture: silent, but it counts as having a sound (one null placeholder), so the
    // microphone stays closed while it shows.
    animDefault_ = keep(anim(folder("blink"), SoundList{std::nullopt}));
    // The rest picture shows only the talk animation's first image; if talk has no images, it
    // keeps the blink frames.
    if (!talkAnimation_->images().empty())
        animDefault_->setImages({talkAnimation_->images().front()});

    animMilkAndCookies_ = keep(anim(folder("milk_long"), sounds({sound("milkAndCookies")})));
    animMilkAndCookiesBix_ =
        keep(anim(folder("milk_short"), sounds({sound("milkAndCookiesBix2")})));
    // The short version opens with the long version's first frames (0 and 18 as passed), so
    // animMilkAndCookies_ must already be built here.
    animMilkAndCookiesBix_->extendAnimationAtBeginningWithAnimation(*animMilkAndCookies_, 0, 18);

    animGift_ = keep(anim(folder("gift"), sounds({sound("giftOpen")})));
    animGiftKick_ = keep(anim(folder("gift_kick"), sounds({sound("giftKick3")})));
    // The kick starts with the gift offer's opening frames, so the offer seems to turn into the
    // kick; animGift_ must be built first.
    animGiftKick_->extendAnimationAtBeginningWithAnimation(*animGift_, 0, 18);

    animSwipeLeft_ = keep(anim(folder("swipe_left"), sounds({sound("slap_02"), sound("slap_03")})));
    animSwipeLeft_->setIsCachedAnimation(true);
    animSwipeRight_ =
        keep(anim(folder("swipe_right"), sounds({sound("slap_02"), sound("slap_03")})));
    animSwipeRight_->setIsCachedAnimation(true);
    animPokeHead_ =
        keep(anim(folder("poke_head"), sounds({sound("slap3"), sound("slap4"), sound("slap5")})));
    animPokeHead_->setIsCachedAnimation(true);

    // Not passed to keep(): this unique_ptr owns it, outside the base storage.
    animShowAss_ = anim(folder("ass"), sounds({sound("pants_off")}));
    animShowAss_->setDelegate(this);

    animStandUp_ = keep(anim(folder("stand_up"), sounds({sound("standUp")})));
    // Ten copies of the first picture are placed in front, and the sound start is moved to frame
    // 10, so the sound begins right after the held frames.
    if (!animStandUp_->images().empty())
        animStandUp_->extendAnimationAtBeginningWithFrame(animStandUp_->images().front(), 10);
    animStandUp_->setSoundFrameStart(10);

    animIntro_ = anim(folder("intro"), sounds({sound("intro3")}));
    animIntro_->setDelegate(this);
    if (!animIntro_->images().empty())
        animIntro_->extendAnimationAtBeginningWithFrame(animIntro_->images().front(), 25);
    animIntro_->extendAnimationAtEndWithAnimation(*animStandUp_);

    auto kick = RepeatedAnimation::animationWithFolder(std::string(folder("balls_kick")),
                                                       sounds({sound("balls_kick")}));
    kick->setRepeatStartFrame(1);
    kick->setRepeatSoundStartFrame(1);
    // own() returns the pointer typed as RepeatedAnimation, which matches animBallsKick_.
    animBallsKick_ = own(std::move(kick));
    animBallsKick_->setDelegate(this);

    animSnowing_ = keep(anim(folder("snowing"), sounds({sound("snowing3")})));
    animPokeLaught_ = keep(anim(folder("poke_laugh"), sounds({sound("laugh1")})));
    // Same folder as the single laugh but with the looping sound; the extensions below only
    // lengthen this copy.
    animPokeLaughtLoop_ = keep(anim(folder("poke_laugh"), sounds({sound("laugh_loop")})));
    // Each of the three passes inserts frames 11 and 14 of the single laugh, as passed, at frame
    // 10, so the pieces pile up there.
    for (int i = 0; i < 3; ++i)
        animPokeLaughtLoop_->extendAnimationAtFrame(10, *animPokeLaught_, 11, 14);
    animSnowball_ = keep(anim(folder("snowball_hit"), sounds({sound("snowballhit5")})));
    animSnowballLoop_ = keep(anim(folder("snowball_loop"), sounds({sound("snowballhitloop5")})));

    animPhotoshooting_ = anim(folder("photoshooting"), sounds({sound("photoshooting")}));
    animPhotoshooting_->setSoundFrameStart(6);
    animPhotoshooting_->setDelegate(this);

    // The base puts the intro's first frame into the background picture after the catalogue.
    animIntroBlocking_ = animIntro_.get();
}
