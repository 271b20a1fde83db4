/*
 * Composes one frame's JPEG through the shared recorder and reports its state changes to an
 * observer, so a queue can learn when the frame's file path is ready to read.
 */
#include "recording/AnimLayeredImageOperation.h"

#include "recording/AnimRecording.h"

AnimLayeredImageOperation::AnimLayeredImageOperation(AnimLayeredImage withLayeredImage,
                                                     plat::Size withVideoSize, int withFrameNum)
    : lImage_(std::move(withLayeredImage)), videoSize_(withVideoSize), frameNumber_(withFrameNum) {}

void AnimLayeredImageOperation::start() {
    // A cancelled operation returns before any state change or announcement.
    if (isCancelled()) return;
    didStartExecutingBackgroundWork();
    // No bytes are wanted here, only the path; an empty path means the frame could not be written.
    std::string path = AnimRecording::sharedRecording().getJpgDataForLayeredImage(
        lImage_, videoSize_, frameNumber_, nullptr);
    {
        // The path is guarded because imgPath may be read from another thread while this one
        // stores it.
        std::lock_guard<std::mutex> lock(pathMutex_);
        imgPath_ = std::move(path);
    }
    didFinishBackgroundWork();
}

void AnimLayeredImageOperation::didStartExecutingBackgroundWork() {
    executing_.store(true);
    announce("isExecuting");
}

void AnimLayeredImageOperation::didFinishBackgroundWork() {
    // The flags change before the announcements, so an observer hearing "isFinished" already sees
    // the finished state.
    executing_.store(false);
    done_.store(true);
    announce("isExecuting");
    announce("isFinished");
}

std::string AnimLayeredImageOperation::imgPath() const {
    std::lock_guard<std::mutex> lock(pathMutex_);
    return imgPath_;
}

void AnimLayeredImageOperation::announce(const char* key) {
    if (observer) observer(key);
}
