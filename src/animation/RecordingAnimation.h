#pragma once
// The replay of a recorded performance: the recorded frames in order, with one overlay view per
// layer of the recording placed over the base view. The frames wait for the replayed sound to
// begin, then follow it.
#include <map>
#include <string>

#include "animation/SoundAnimation.h"

class AnimRecording;

class RecordingAnimation : public SoundAnimation {
  public:
    // Label used for the analytics hooks (the replay has no frame folder).
    static constexpr const char* kFolderName = "recording";

    explicit RecordingAnimation(AnimRecording* recording);

    AnimRecording* animRecording() const { return animRecording_; }
    void setAnimRecording(AnimRecording* r) { animRecording_ = r; }
    // The overlay view for the layer key, created hidden in baseImgView on first use.
    plat::ImageView* getImageViewForLayerImage(const std::string& layerKey);
    void hideAllLayerViews();
    void subLayersCleanup();
    int totalFramesPlayed() const { return totalFramesPlayed_; }
    plat::ImageView* baseImgView() const { return baseImgView_; }
    const std::map<std::string, plat::ImageView*>& layerViews() const { return layerViews_; }

    void play(plat::ImageView* view) override;
    std::string nextFramePath() override;
    void onAnimationFinished() override { hideAllLayerViews(); }

  private:
    AnimRecording* animRecording_;  // not owned
    int totalFramesPlayed_ = 0;
    std::map<std::string, plat::ImageView*> layerViews_;  // owned by baseImgView
    plat::ImageView* baseImgView_ = nullptr;
};
