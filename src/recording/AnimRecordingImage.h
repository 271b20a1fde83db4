#pragma once
// One image reported to the performance recorder: which picture a layer shows from a given
// moment of recording time on. A missing path is the null marker: the layer shows nothing.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/Geometry.h"

class AnimRecordingImage {
  public:
    AnimRecordingImage() = default;
    AnimRecordingImage(std::optional<std::string> imagePath, double time,
                       std::int32_t layerIndex = 0, plat::Point imagePosition = {},
                       float imageOpacity = 1.0f)
        : imagePath_(std::move(imagePath)),
          time_(time),
          layerIndex_(layerIndex),
          imagePosition_(imagePosition),
          imageOpacity_(imageOpacity) {}

    // A new image with the given path and time, on layer 0, at (0, 0), opacity 1.0.
    static AnimRecordingImage animationImage(std::optional<std::string> path, double timestamp) {
        return AnimRecordingImage(std::move(path), timestamp);
    }

    const std::optional<std::string>& imagePath() const { return imagePath_; }
    void setImagePath(std::optional<std::string> p) { imagePath_ = std::move(p); }
    double time() const { return time_; }
    void setTime(double t) { time_ = t; }
    std::int32_t layerIndex() const { return layerIndex_; }
    void setLayerIndex(std::int32_t l) { layerIndex_ = l; }
    plat::Point imagePosition() const { return imagePosition_; }
    void setImagePosition(plat::Point p) { imagePosition_ = p; }
    float imageOpacity() const { return imageOpacity_; }
    void setImageOpacity(float o) { imageOpacity_ = o; }

    // The layer index as a decimal string ("0" is the base layer).
    std::string layerIndexKey() const { return std::to_string(layerIndex_); }
    // True when the image carries no path (the layer is hidden from its time on).
    bool isNullImage() const { return !imagePath_.has_value(); }

  private:
    std::optional<std::string> imagePath_;
    double time_ = 0;
    std::int32_t layerIndex_ = 0;
    plat::Point imagePosition_;
    float imageOpacity_ = 1.0f;
};
