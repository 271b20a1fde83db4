/*
 * Holds two process-wide settings for frame decoding: the scale is atomic so reads never lock,
 * while the path string is copied under a mutex.
 */
#include "recording/FramePictures.h"

#include <atomic>
#include <mutex>

namespace {

std::atomic<double> gScale{1.0};
std::mutex gStartMutex;
std::string gStartImagePath;

}  // namespace

void FramePictures::setScale(double scale) {
    gScale.store(scale);
}

double FramePictures::scale() {
    return gScale.load();
}

void FramePictures::setStartImagePath(const std::string& path) {
    std::lock_guard<std::mutex> lock(gStartMutex);
    gStartImagePath = path;
}

std::string FramePictures::startImagePath() {
    std::lock_guard<std::mutex> lock(gStartMutex);
    return gStartImagePath;
}

plat::ImagePtr FramePictures::load(const std::string& path) {
    if (path.empty()) return nullptr;
    // The scale is read on each call, so setScale affects only later loads.
    return plat::Image::decodeFile(path, gScale.load());
}
