#pragma once
// One recorded video frame: a base picture (a character frame) plus overlay layers in drawing
// order, and two image helpers used to build frames.
#include <string>
#include <vector>

#include "platform/Geometry.h"
#include "platform/Image.h"
#include "recording/AnimRecordingImage.h"

class AnimLayeredImage {
  public:
    AnimLayeredImage() = default;
    explicit AnimLayeredImage(std::string baseImagePath)
        : baseImagePath_(std::move(baseImagePath)) {}

    const std::string& baseImagePath() const { return baseImagePath_; }
    void setBaseImagePath(std::string p) { baseImagePath_ = std::move(p); }
    const std::vector<AnimRecordingImage>& layeredImages() const { return layeredImages_; }

    // Appends a layer entry.
    void addLayeredImage(const AnimRecordingImage& entry);
    // True if at least one layer entry carries an image (is not the null marker).
    bool hasLayers() const;

    // A new image of the size (points, scale 1) filled entirely with the colour.
    static plat::ImagePtr makeBlankImage(plat::Color color, plat::Size size);
    // A new image of the base's size: the base drawn to fill it, then the overlay drawn at the
    // point at its own size, normal blending, with the given opacity (0 to 1).
    static plat::ImagePtr mergeImage(const plat::Image& base, const plat::Image& overlay,
                                     plat::Point atPosition, double alpha);

  private:
    std::string baseImagePath_;
    std::vector<AnimRecordingImage> layeredImages_;
};
