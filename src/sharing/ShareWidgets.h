#pragma once
// Small widgets of the share panels: a label with a soft shadow and a progress bar.
#include "platform/View.h"

// White bold 18-point text with a soft black shadow (offset (0, 1), blur 3, opacity 0.8), on a
// clear background, shrinking to fit its width.
class ShareLabel : public plat::Label {
  public:
    explicit ShareLabel(plat::Rect frame = {});
};

// A progress bar built from pictures: the frame picture ("pb-layer1.png", tablet
// "pb-layer1Ipad.png") over which the fill ("pb-layer2...") shows as far as the progress goes.
// Where the pictures are missing the bar draws a plain rounded frame and fill of its own.
class VQProgressBar : public plat::View {
  public:
    explicit VQProgressBar(plat::Rect frame = {});
    // 0 to 1; values outside are ignored.
    void setProgress(float p);
    float progress() const { return progress_; }
    plat::ImageView* layerBackground() const { return layerBackground_; }
    plat::ImageView* layerProgress() const { return layerProgress_; }
    void draw(plat::Canvas& c) const override;

  private:
    bool isIpad_;
    float progress_ = 0;
    plat::ImagePtr fill_;
    plat::ImageView* layerBackground_;
    plat::ImageView* layerProgress_;
};
