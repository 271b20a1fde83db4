#pragma once
// An animation: a list of frame image files shown at 10 frames per second into an image view,
// optionally with a sound that starts at a chosen frame. Timing follows the clock, not the number
// of timer ticks: a late tick skips frames (handing them to the performance recorder without
// showing them), and an animation waiting for its sound re-anchors its clock to the moment the
// sound really started. Everything here runs on the main thread.
//
// Frame paths are plain strings; an empty string means "no frame" (nil).
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "animation/PermutationGenerator.h"
#include "platform/Image.h"
#include "platform/RunLoop.h"
#include "platform/View.h"

class SoundAnimation;
class MemImageCache;

// Sound names given at creation; an entry without a value stands for something that is not a
// name and resolves to a null placeholder.
using SoundList = std::vector<std::optional<std::string>>;

// The animation's delegate (not owned). Every callback is optional.
class SoundAnimationDelegate {
  public:
    virtual ~SoundAnimationDelegate() = default;
    // The animation ended by itself (not when it was paused from outside).
    virtual void animationDidFinish(SoundAnimation* /*animation*/) {}
    // The animation wants the sound file at path played.
    virtual void animationPlaySound(const std::string& /*path*/) {}
    // Whether the delegate plays sounds at all; an animation whose delegate does not neither asks
    // for the sound nor waits for it.
    virtual bool respondsToAnimationPlaySound() const { return true; }
    // Just before the frame numbered animationWillPlayFrameNumber is processed.
    virtual void animationWillPlayFrame(SoundAnimation* /*animation*/) {}
};

class SoundAnimation {
  public:
    static constexpr double kFrameInterval = 0.1;

    // The designated initialiser: frame list from the folder when loadImagesPaths is set (JPEG, or
    // PNG with pngs), sounds resolved to file paths. Created paused, repeatCount 1.
    SoundAnimation(std::string folder, std::optional<SoundList> sounds, bool pngs = false,
                   bool loadImagesPaths = true);
    // One sound name (nullptr: no sound).
    SoundAnimation(std::string folder, const char* sound);
    SoundAnimation(std::string folder, const std::string& sound);
    // The folder's frames first..last, both included.
    SoundAnimation(std::string folder, int fromFrame, int toFrame, std::optional<SoundList> sounds);
    virtual ~SoundAnimation();
    SoundAnimation(const SoundAnimation&) = delete;
    SoundAnimation& operator=(const SoundAnimation&) = delete;

    static std::unique_ptr<SoundAnimation> animationWithFolder(const std::string& folder,
                                                               std::optional<SoundList> sounds);
    static std::unique_ptr<SoundAnimation> animationWithFolder(const std::string& folder,
                                                               const char* sound);
    static std::unique_ptr<SoundAnimation> animationWithFolder(const std::string& folder,
                                                               const std::string& sound);
    static std::unique_ptr<SoundAnimation> animationWithFolder(const std::string& folder,
                                                               int fromFrame, int toFrame,
                                                               std::optional<SoundList> sounds);

    // Playback.
    virtual void play(plat::ImageView* view);
    void setAnimationPaused(bool paused);
    bool animationPaused() const { return animationPaused_; }
    // The timer callback; also called by play().
    void playNextFrame(plat::ImageView* view);
    void resetCurrentFrame() { currentFrame_ = animationStartFrame_; }
    void resetFrameNumber() { currentFrame_ = 0; }
    // The path of the frame to show now; empty for "no frame".
    virtual std::string nextFramePath();
    // Frames due by now: (now - start) x 10 rounded (halves away from zero), plus 1.
    int animationTimeFrameNumber() const;
    // (frames processed - ((now - start) x 10 + 1)) / 10 seconds.
    double getTimestampCorrection() const;
    void doSoundSyncWithTimeInterval(double time);
    virtual void onAnimationFinished() {}

    // Sound.
    virtual void playSound();
    void audioQueuePlayFile(const std::optional<std::string>& path);
    static std::optional<std::string> getSoundPath(const std::string& name);
    static std::optional<std::string> getSoundPath(const std::string& name,
                                                   const std::string& ofType);
    static std::string getSoundPathInDocuments(const std::string& name);
    static std::optional<SoundList> getSoundPathsFromNames(const std::optional<SoundList>& names);
    bool hasSounds() const { return soundFilenames_.has_value() && !soundFilenames_->empty(); }

    // Images.
    static std::string getAnimationsFolder();
    static std::vector<std::string> getImagesFromFolder(const std::string& folder,
                                                        const std::string& andImageType);
    std::vector<std::string> getImagesFromFolder(const std::string& folder) const;
    static plat::ImagePtr loadImageFromPathRetina(const std::string& path);
    static plat::ImagePtr loadCachedImageWithPath(const std::string& path);
    plat::ImagePtr loadImageWithPath(const std::string& path) const;
    void loadAllImagesIntoCacheNow();
    static void clearStaticContent();
    static void setAnimationStartImagePath(const std::string& path);
    static std::string animationStartImagePath();
    static plat::ImagePtr animationStartImage();
    static void enableImageCache(bool enabled);
    static bool isHighDensity();
    // The shared frame cache (created on first use; nullptr while the cache is disabled).
    static MemImageCache* sharedImageCache();

    // Recording.
    void addNewAnimationRecordingImage(const std::string& path);

    // Frame-list editing: each builds a new list and replaces images.
    void extendAnimationAtFrame(int position, const SoundAnimation& other, int fromFrame,
                                int toFrame);
    void extendAnimationAtBeginningWithAnimation(const SoundAnimation& other, int fromFrame,
                                                 int toFrame);
    void extendAnimationAtEndWithAnimation(const SoundAnimation& other, int fromFrame, int toFrame);
    void extendAnimationAtFrameWithAnimationFrame(int position, const SoundAnimation& other,
                                                  int andAnimationFrame, int count);
    void extendAnimationAtEndWithAnimationFrame(const SoundAnimation& other, int andAnimationFrame,
                                                int count);
    void extendAnimationAtBeginningWithAnimation(const SoundAnimation& other);
    void extendAnimationAtEndWithAnimation(const SoundAnimation& other);
    void extendAnimationAtEndWithReverseAnimation(const SoundAnimation& other);
    void extendAnimationAtEndWithLastFrames(int n, int repeat);
    void extendAnimationAtEndWithFrame(const std::string& path, int andCount);
    void extendAnimationAtBeginningWithFrame(const std::string& path, int andCount);
    void extendFrameAtIndex(int index, int andRepeadCount);
    std::vector<std::string> deleteAnimationFramesFrom(int n);

    // Properties.
    const std::string& imagesFolderName() const { return imagesFolderName_; }
    const std::vector<std::string>& images() const { return images_; }
    void setImages(std::vector<std::string> images) { images_ = std::move(images); }
    const std::optional<SoundList>& soundFilenames() const { return soundFilenames_; }
    const std::optional<SoundList>& soundIDs() const { return soundIDs_; }
    int repeatCount() const { return repeatCount_; }
    void setRepeatCount(int n) { repeatCount_ = n; }
    int repeatCountCurrent() const { return repeatCountCurrent_; }
    int currentFrame() const { return currentFrame_; }
    void setCurrentFrame(int f) { currentFrame_ = f; }
    int animationStartFrame() const { return animationStartFrame_; }
    void setAnimationStartFrame(int f) { animationStartFrame_ = f; }
    int soundFrameStart() const { return soundFrameStart_; }
    void setSoundFrameStart(int f) { soundFrameStart_ = f; }
    bool animationFrozen() const { return animationFrozen_; }
    void setAnimationFrozen(bool f) { animationFrozen_ = f; }
    bool animationStart() const { return animationStart_; }
    bool animationFinished() const { return animationFinished_; }
    SoundAnimationDelegate* delegate() const { return delegate_; }
    void setDelegate(SoundAnimationDelegate* d) { delegate_ = d; }
    bool hasTimer() const { return timer_ != 0; }
    plat::ImageView* layerView() const { return layerView_; }
    int layerIndex() const { return layerIndex_; }
    void setLayerIndex(int i) { layerIndex_ = i; }
    double animationStartTime() const { return animationStartTime_; }
    void setAnimationStartTime(double t) { animationStartTime_ = t; }
    int animationFrameCount() const { return animationFrameCount_; }
    bool isCachedAnimation() const { return isCachedAnimation_; }
    void setIsCachedAnimation(bool c) { isCachedAnimation_ = c; }
    bool loadPngImages() const { return loadPngImages_; }
    void setLoadPngImages(bool p) { loadPngImages_ = p; }
    bool waitForSoundSync() const { return waitForSoundSync_; }
    void setWaitForSoundSync(bool w) { waitForSoundSync_ = w; }
    bool waitingForSoundSync() const { return waitingForSoundSync_; }
    void setWaitingForSoundSync(bool w) { waitingForSoundSync_ = w; }
    bool usePermutationForSounds() const { return usePermutationForSounds_; }
    void setUsePermutationForSounds(bool u) { usePermutationForSounds_ = u; }
    PermutationGenerator<std::optional<std::string>>* permutationForSounds() const {
        return permutationForSounds_.get();
    }
    bool doNotRecord() const { return doNotRecord_; }
    void setDoNotRecord(bool d) { doNotRecord_ = d; }
    bool canListen() const { return canListen_; }
    void setCanListen(bool c) { canListen_ = c; }
    bool isListeningAnimationMultiframe() const { return isListeningAnimationMultiframe_; }
    void setIsListeningAnimationMultiframe(bool m) { isListeningAnimationMultiframe_ = m; }
    int animationWillPlayFrameNumber() const { return animationWillPlayFrameNumber_; }
    void setAnimationWillPlayFrameNumber(int n) { animationWillPlayFrameNumber_ = n; }

  protected:
    // Continue with the next frame (true) or end (false) after the frame at path.
    bool shouldPlayNextFrame(const std::string& path);
    void invalidateTimer();
    int imageCount() const { return static_cast<int>(images_.size()); }

    std::string imagesFolderName_;
    std::vector<std::string> images_;
    std::optional<SoundList> soundFilenames_;
    std::optional<SoundList> soundIDs_;
    int repeatCount_ = 1;
    int repeatCountCurrent_ = 0;
    int currentFrame_ = 0;
    int animationStartFrame_ = 0;
    int soundFrameStart_ = 0;
    bool animationPaused_ = true;
    bool animationFrozen_ = false;
    bool animationStart_ = false;
    bool animationFinished_ = false;
    SoundAnimationDelegate* delegate_ = nullptr;
    plat::RunLoop::TimerId timer_ = 0;
    plat::ImageView* timerView_ = nullptr;  // the view the timer carries
    plat::ImageView* layerView_ = nullptr;
    // The frame this animation last put on a view: a next frame from the same file (a held
    // pose, stored once) leaves the view as it is, without decoding the file again.
    plat::ImageView* shownView_ = nullptr;
    std::weak_ptr<const plat::Image> shownImage_;
    std::string shownPath_;
    // The frame at `path` to show on the view after the one this animation showed last, and
    // where it differs from that one (when known): decoded only there once learnt.
    plat::ImagePtr loadFrameAfterShown(plat::ImageView* view, const std::string& path,
                                       std::optional<plat::PixelRect>* changed) const;
    int layerIndex_ = 0;
    double animationStartTime_ = 0;
    int animationFrameCount_ = 0;
    bool isCachedAnimation_ = false;
    bool loadPngImages_ = false;
    bool waitForSoundSync_ = false;
    bool waitingForSoundSync_ = false;
    bool usePermutationForSounds_ = false;
    std::unique_ptr<PermutationGenerator<std::optional<std::string>>> permutationForSounds_;
    bool doNotRecord_ = false;
    bool canListen_ = false;
    bool isListeningAnimationMultiframe_ = false;
    int animationWillPlayFrameNumber_ = 0;
};
