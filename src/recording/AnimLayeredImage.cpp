/*
 * Keeps a frame's layer entries and builds images for frames: a blank image filled with one
 * colour, and a new image made of a base with one overlay drawn over it. Both helpers return a new
 * image and only read their inputs.
 */
#include "recording/AnimLayeredImage.h"

#include <algorithm>
#include <cmath>

void AnimLayeredImage::addLayeredImage(const AnimRecordingImage& entry) {
    // Room for a few layers is reserved on the first add, so the usual small frames do not grow
    // the vector more than once.
    if (layeredImages_.empty()) layeredImages_.reserve(5);
    layeredImages_.push_back(entry);
}

bool AnimLayeredImage::hasLayers() const {
    return std::any_of(layeredImages_.begin(), layeredImages_.end(),
                       [](const AnimRecordingImage& i) { return !i.isNullImage(); });
}

plat::ImagePtr AnimLayeredImage::makeBlankImage(plat::Color color, plat::Size size) {
    // Sizes are rounded to whole pixels and negative sizes become 0, e.g. 319.6 x -2 gives a 320 x
    // 0 image.
    const int w = std::max(0, static_cast<int>(std::lround(size.width)));
    const int h = std::max(0, static_cast<int>(std::lround(size.height)));
    auto image = std::make_shared<plat::Image>(w, h, 1.0);
    {
        plat::Canvas c(*image);
        c.clear(color);
    }
    return image;
}

plat::ImagePtr AnimLayeredImage::mergeImage(const plat::Image& base, const plat::Image& overlay,
                                            plat::Point atPosition, double alpha) {
    auto image = std::make_shared<plat::Image>(base.pixelWidth(), base.pixelHeight(), base.scale());
    {
        plat::Canvas c(*image);
        const plat::Size bs = base.size();
        c.drawImage(base, plat::Rect(0, 0, bs.width, bs.height), 1.0);
        const plat::Size os = overlay.size();
        // Opacity is clamped, so 1.5 draws the overlay fully opaque and -0.2 draws it at opacity
        // 0.
        c.drawImage(overlay, plat::Rect(atPosition, os), std::clamp(alpha, 0.0, 1.0));
    }
    return image;
}
