/*
 * Extends the SoundAnimation frame loop with a resume point. play decides whether the animation is
 * already beyond repeatStartFrame, and nextFramePath then moves currentFrame back to it before the
 * base class picks the frame. The same nextFramePath starts at most one sound per frame: the main
 * sound at repeatSoundStartFrame, or an optional sound at the before or after frame.
 */
#include "animation/RepeatedAnimation.h"

RepeatedAnimation::RepeatedAnimation(std::string folder, std::optional<SoundList> sounds, bool pngs,
                                     bool loadImagesPaths)
    : SoundAnimation(std::move(folder), std::move(sounds), pngs, loadImagesPaths) {
    soundFrameStart_ = -1;  // the sound comes with repeatSoundStartFrame
}

RepeatedAnimation::RepeatedAnimation(std::string folder, const char* sound)
    : RepeatedAnimation(std::move(folder),
                        sound ? std::optional<SoundList>(SoundList{std::string(sound)})
                              : std::optional<SoundList>()) {}

std::unique_ptr<RepeatedAnimation> RepeatedAnimation::animationWithFolder(
    const std::string& folder, std::optional<SoundList> sounds) {
    return std::make_unique<RepeatedAnimation>(folder, std::move(sounds));
}

std::unique_ptr<RepeatedAnimation> RepeatedAnimation::animationWithFolder(const std::string& folder,
                                                                          const char* sound) {
    return std::make_unique<RepeatedAnimation>(folder, sound);
}

void RepeatedAnimation::checkIfBetweenOtherAnimation(SoundAnimation* animation) {
    // Called with itself, the position is kept, so retriggering this same animation can resume.
    if (animation != this) resetCurrentFrame();
}

void RepeatedAnimation::play(plat::ImageView* view) {
    repeatAgain_ = false;
    repeatAgainAfterEndFrame_ = false;
    // Computed before SoundAnimation::play resets currentFrame. Example: 20 frames,
    // repeatStartFrame 5, currentFrame 8: inside and past, so the first nextFramePath jumps to 5.
    // With currentFrame 5, past is true only in repeatStartFrameMode.
    const bool inside = currentFrame_ >= 0 && currentFrame_ < imageCount();
    const bool past = repeatStartFrameMode_ ? currentFrame_ >= repeatStartFrame_
                                            : currentFrame_ > repeatStartFrame_;
    isRepeatedAnimation_ = inside && past;
    SoundAnimation::play(view);
}

std::string RepeatedAnimation::nextFramePath() {
    if (isRepeatedAnimation_ || repeatAgain_) {
        currentFrame_ = repeatStartFrame_;
        isRepeatedAnimation_ = false;
        repeatAgain_ = false;
    }
    // One extra loop: after passing repeatEndFrame the animation goes back to repeatStartFrame
    // once, and the flag is cleared.
    if (repeatAgainAfterEndFrame_ && currentFrame_ > repeatEndFrame_) {
        currentFrame_ = repeatStartFrame_;
        repeatAgainAfterEndFrame_ = false;
    }
    // else-if: when two sound frames are equal, only the first match in this order plays.
    if (currentFrame_ == repeatSoundStartFrame_)
        playSound();
    else if (currentFrame_ == beforeRepeatSoundStart_)
        audioQueuePlayFile(beforeRepeatSoundPath_);
    else if (currentFrame_ == afterRepeatSoundStart_)
        audioQueuePlayFile(afterRepeatSoundPath_);
    return SoundAnimation::nextFramePath();
}
