#pragma once
// Composes one recorded frame into a JPEG file as a unit of background work, so that many frames
// can be composed in parallel. Not concurrent by itself: start() does the whole work.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "platform/Geometry.h"
#include "platform/OperationQueue.h"
#include "recording/AnimLayeredImage.h"

class AnimLayeredImageOperation : public plat::Operation {
  public:
    AnimLayeredImageOperation(AnimLayeredImage withLayeredImage, plat::Size withVideoSize,
                              int withFrameNum);

    // Composes the frame through the shared recorder and keeps the file's path in imgPath.
    void start() override;
    bool isConcurrent() const { return false; }
    bool isExecuting() const { return executing_.load(); }
    bool isFinished() const override { return done_.load(); }
    void didStartExecutingBackgroundWork();
    void didFinishBackgroundWork();

    std::string imgPath() const;
    const AnimLayeredImage& lImage() const { return lImage_; }
    plat::Size videoSize() const { return videoSize_; }
    int frameNumber() const { return frameNumber_; }

    // Observer of the state changes, called with "isExecuting" or "isFinished" on the thread
    // that changes them (the queue uses it to learn the operation has finished).
    std::function<void(const std::string& key)> observer;

  private:
    void announce(const char* key);

    AnimLayeredImage lImage_;
    plat::Size videoSize_;
    int frameNumber_;
    mutable std::mutex pathMutex_;
    std::string imgPath_;
    std::atomic<bool> executing_{false};
    std::atomic<bool> done_{false};
};
