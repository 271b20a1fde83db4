#pragma once
// How the performance recorder reads the pictures of recorded frames, handed in by the animation
// engine when it chooses its frame folders: the scale the frame files are decoded at (2 for the
// half-size frames of high-density phones, 1 otherwise) and the picture a recording without any
// shown frame consists of (the first talking frame). Decoding needs nothing but the platform's
// images. Safe to use from the video conversion's worker threads.
#include <string>

#include "platform/Image.h"

class FramePictures {
  public:
    static void setScale(double scale);
    static double scale();
    static void setStartImagePath(const std::string& path);
    static std::string startImagePath();
    // The frame file decoded at scale(); nullptr for an empty path or an unreadable file.
    static plat::ImagePtr load(const std::string& path);
};
