/*
 * Declares the resume settings that RepeatedAnimation's play and nextFramePath read: the frame to
 * resume at, whether reaching that frame already counts, an end frame for one more loop, and three
 * frames at which sounds start. All are plain fields with accessors, so changes take effect at the
 * next play or the next frame.
 */
#pragma once
// An animation that, triggered again while it still runs, resumes at repeatStartFrame instead of
// starting over; its sounds start at chosen frames.
#include <memory>
#include <optional>
#include <string>

#include "animation/SoundAnimation.h"

class RepeatedAnimation : public SoundAnimation {
  public:
    // pngs false lists jpg files. loadImagesPaths true lists the frames at construction.
    RepeatedAnimation(std::string folder, std::optional<SoundList> sounds, bool pngs = false,
                      bool loadImagesPaths = true);
    // A null sound gives no sound list; otherwise the list has one entry.
    RepeatedAnimation(std::string folder, const char* sound);

    static std::unique_ptr<RepeatedAnimation> animationWithFolder(const std::string& folder,
                                                                  std::optional<SoundList> sounds);
    static std::unique_ptr<RepeatedAnimation> animationWithFolder(const std::string& folder,
                                                                  const char* sound);

    // Another animation played in between: the next trigger starts from the beginning.
    void checkIfBetweenOtherAnimation(SoundAnimation* animation);
    // Uses >=, so a frame exactly on repeatEndFrame counts as past it.
    bool isPastRepeatEndingFrame() const { return currentFrame_ >= repeatEndFrame_; }

    void play(plat::ImageView* view) override;
    std::string nextFramePath() override;

    int repeatStartFrame() const { return repeatStartFrame_; }
    void setRepeatStartFrame(int f) { repeatStartFrame_ = f; }
    bool repeatStartFrameMode() const { return repeatStartFrameMode_; }
    // True: a currentFrame equal to repeatStartFrame already counts as past it. False: only frames
    // after it count.
    void setRepeatStartFrameMode(bool m) { repeatStartFrameMode_ = m; }
    int repeatSoundStartFrame() const { return repeatSoundStartFrame_; }
    void setRepeatSoundStartFrame(int f) { repeatSoundStartFrame_ = f; }
    bool repeatAgain() const { return repeatAgain_; }
    // The next nextFramePath jumps to repeatStartFrame once and then clears this.
    void setRepeatAgain(bool r) { repeatAgain_ = r; }
    bool repeatAgainAfterEndFrame() const { return repeatAgainAfterEndFrame_; }
    // The jump back happens when currentFrame first goes beyond repeatEndFrame, and then this is
    // cleared.
    void setRepeatAgainAfterEndFrame(bool r) { repeatAgainAfterEndFrame_ = r; }
    int repeatEndFrame() const { return repeatEndFrame_; }
    void setRepeatEndFrame(int f) { repeatEndFrame_ = f; }
    int beforeRepeatSoundStart() const { return beforeRepeatSoundStart_; }
    void setBeforeRepeatSoundStart(int f) { beforeRepeatSoundStart_ = f; }
    int afterRepeatSoundStart() const { return afterRepeatSoundStart_; }
    void setAfterRepeatSoundStart(int f) { afterRepeatSoundStart_ = f; }
    const std::optional<std::string>& beforeRepeatSoundPath() const {
        return beforeRepeatSoundPath_;
    }
    void setBeforeRepeatSoundPath(std::optional<std::string> p) {
        beforeRepeatSoundPath_ = std::move(p);
    }
    const std::optional<std::string>& afterRepeatSoundPath() const { return afterRepeatSoundPath_; }
    void setAfterRepeatSoundPath(std::optional<std::string> p) {
        afterRepeatSoundPath_ = std::move(p);
    }
    bool isRepeatedAnimation() const { return isRepeatedAnimation_; }

  private:
    int repeatStartFrame_ = 0;
    bool repeatStartFrameMode_ = false;
    // Sound start frames default to -1. nextFramePath compares them directly with currentFrame, so
    // a frame at index 0 or above does not match the default.
    int repeatSoundStartFrame_ = -1;
    bool repeatAgain_ = false;
    bool repeatAgainAfterEndFrame_ = false;
    int repeatEndFrame_ = 0;
    int beforeRepeatSoundStart_ = -1;
    int afterRepeatSoundStart_ = -1;
    // When unset, audioQueuePlayFile returns without playing anything at that frame.
    std::optional<std::string> beforeRepeatSoundPath_;
    std::optional<std::string> afterRepeatSoundPath_;
    // Set by play, and cleared by the first nextFramePath after it.
    bool isRepeatedAnimation_ = false;
};
