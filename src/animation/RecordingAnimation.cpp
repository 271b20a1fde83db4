/*
 * Drives the replay of an AnimRecording through the SoundAnimation frame loop. play creates one
 * hidden overlay view per layer key under the base view. Each call to nextFramePath then sets
 * those overlays for the next recorded frame and returns that frame's base image path for the base
 * view. Overlays are added with addSubview and looked up by key in layerViews, which holds raw
 * pointers only.
 */
#include "animation/RecordingAnimation.h"

#include "recording/AnimRecording.h"

RecordingAnimation::RecordingAnimation(AnimRecording* recording)
    : SoundAnimation(kFolderName, std::nullopt, false, false), animRecording_(recording) {
    // A single pass: shouldPlayNextFrame counts this down, so the replay ends when its frames
    // first run out.
    repeatCount_ = 1;
}

plat::ImageView* RecordingAnimation::getImageViewForLayerImage(const std::string& layerKey) {
    auto it = layerViews_.find(layerKey);
    if (it != layerViews_.end()) return it->second;
    // Before the first play there is no base view, so nothing is created and nextFramePath skips
    // that layer.
    if (!baseImgView_) return nullptr;
    auto view = std::make_unique<plat::ImageView>();
    view->setHidden(true);
    plat::ImageView* raw = baseImgView_->addSubview(std::move(view));
    layerViews_[layerKey] = raw;
    return raw;
}

void RecordingAnimation::hideAllLayerViews() {
    for (auto& [key, view] : layerViews_) {
        view->setHidden(true);
        view->removeFromSuperview();  // the returned ownership ends the view here
    }
    // The map is emptied after the views are removed, so later lookups create fresh views and do
    // not reuse removed ones.
    layerViews_.clear();
}

void RecordingAnimation::subLayersCleanup() {
    hideAllLayerViews();
    if (!baseImgView_) return;
    // Also removes subviews of the base view that layerViews does not track.
    for (plat::View* v : baseImgView_->subviews()) v->removeFromSuperview();
}

void RecordingAnimation::play(plat::ImageView* view) {
    // Set before SoundAnimation::play, so the first sound started holds the frames until
    // doSoundSyncWithTimeInterval.
    waitForSoundSync_ = true;
    baseImgView_ = view;
    totalFramesPlayed_ = 0;
    if (animRecording_)
        for (const std::string& key : animRecording_->getLayersKeys())
            getImageViewForLayerImage(key);
    SoundAnimation::play(view);
}

std::string RecordingAnimation::nextFramePath() {
    if (!animRecording_) return {};
    const std::vector<AnimLayeredImage>& frames = animRecording_->imagePaths();
    // Past the last recorded frame the empty path is returned, which shouldPlayNextFrame takes as
    // the end.
    if (totalFramesPlayed_ >= static_cast<int>(frames.size())) return {};
    const AnimLayeredImage& r = frames[static_cast<std::size_t>(totalFramesPlayed_)];
    for (const AnimRecordingImage& layer : r.layeredImages()) {
        plat::ImageView* v = getImageViewForLayerImage(layer.layerIndexKey());
        if (!v) continue;
        if (!layer.isNullImage()) {
            plat::ImagePtr image = loadImageFromPathRetina(*layer.imagePath());
            // A failed decode gives a zero-size frame for the layer view.
            const plat::Size size = image ? image->size() : plat::Size{};
            v->setImage(std::move(image));
            v->setFrame(plat::Rect(layer.imagePosition(), size));
            v->setHidden(false);
            v->setAlpha(layer.imageOpacity());
        } else {
            v->setImage(nullptr);
            v->setHidden(true);
        }
    }
    ++totalFramesPlayed_;
    return r.baseImagePath();
}
