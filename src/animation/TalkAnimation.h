#pragma once
// The talking animation: one mouth position per loudness value of the voice being replayed.
// The loudness list comes from the audio input thread (or the main thread when a recording stops)
// and is installed whole, in one step; the main thread reads it while showing frames.
#include <atomic>
#include <memory>
#include <vector>

#include "animation/SoundAnimation.h"
#include "voice/SoundProcessing.h"

class TalkAnimation : public SoundAnimation, public SoundProcessingDelegate {
  public:
    // Folder "talk", JPEG frames, endless.
    TalkAnimation();
    explicit TalkAnimation(bool initWithImagesType);
    TalkAnimation(bool initWithImagesType, const std::string& withFolderName);
    TalkAnimation(std::string folder, std::optional<SoundList> sounds, bool pngs = false,
                  bool loadImagesPaths = true);

    static std::unique_ptr<TalkAnimation> animationWithFolder(const std::string& folder,
                                                              std::optional<SoundList> sounds);
    static std::unique_ptr<TalkAnimation> animationWithFolder(const std::string& folder,
                                                              const char* sound);

    // Loudness list: the first max(n, 1) values, then once more the last min(k, that) of them.
    void setAudioChunks(const int* values, int count, int chunksToRepeatAtEnd) override;
    std::vector<int> audioChunks() const;
    void resetTalkAnimation() { totalFramesPlayed_ = 0; }
    bool isTalkAnimationOutOfSoundBins() const;
    std::string getImageAtIndex(int i) const;
    int totalFramesPlayed() const { return totalFramesPlayed_; }

    void play(plat::ImageView* view) override;
    std::string nextFramePath() override;

    // Longest list kept without allocating (15 s of speech is 150 levels).
    static constexpr std::size_t kPreallocatedLevels = 1024;

  private:
    // Lists allocated up front. A new list is written into one that is neither installed nor
    // held by a reader (its only owner is this pool), then installed: setting a list from the
    // audio input thread allocates nothing.
    static constexpr int kListPool = 3;
    std::shared_ptr<std::vector<int>> pool_[kListPool];
    std::atomic<bool> writing_{false};
    std::atomic<std::shared_ptr<const std::vector<int>>> mAudioChunks_;
    int totalFramesPlayed_ = 0;
};
