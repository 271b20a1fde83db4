#pragma once
// What the animation engine hands to the performance recorder: every frame image it shows (or
// skips to keep time), with its layer. The recorder owns this interface and calls nothing back;
// what it needs to compose frames later comes from FramePictures.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/Geometry.h"

class FrameSink {
  public:
    virtual ~FrameSink() = default;
    // A base-layer image, its time moved by the correction (seconds).
    virtual void addImage(const std::optional<std::string>& path,
                          double withTimestampCorrection) = 0;
    // An image of an overlay layer at its position (a nil path hides the layer from now on).
    virtual void addImage(const std::optional<std::string>& path, std::int32_t atLayer,
                          plat::Point atPosition, float withOpacity,
                          double withTimestampCorrection) = 0;

    // The shared recorder's sink: it follows AnimRecording::setSharedRecording.
    static FrameSink& shared();
};
