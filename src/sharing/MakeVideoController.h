#pragma once
// Turns the stopped recording into a video file while the conversion panel shows the progress:
// the conversion runs on a background thread of its own (one conversion at a time), progress
// arrives on the main thread, and the end is reported on the main thread.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "recording/AnimRecording.h"

namespace plat {
class View;
}
class ConvertingVideoView;

class MakeVideoController : public AnimRecordingDelegate {
  public:
    // ok, and the video's path (empty on failure).
    using Completion = std::function<void(bool ok, const std::string& videoPath)>;

    // The panel appears in front of `host` (not owned) with the first progress report.
    explicit MakeVideoController(plat::View* host);
    // Without a panel of its own: every progress report goes to `progress` (main thread).
    explicit MakeVideoController(std::function<void(float)> progress);
    // Stops listening to the conversion and waits for its thread.
    ~MakeVideoController() override;
    MakeVideoController(const MakeVideoController&) = delete;
    MakeVideoController& operator=(const MakeVideoController&) = delete;

    // Converts the shared recorder's stopped recording; false when a conversion is running
    // already. The completion runs on the main thread; the panel is gone by then.
    bool start(Completion done);
    bool isRunning() const { return running_; }
    // How many conversions run in the process now (0 or 1; tests wait for them).
    static int runningCount();

    void updateConvertProgress(float progress) override;

    ConvertingVideoView* convertingVideoView() const { return panel_; }
    bool convertingViewShown() const { return convertingViewShown_; }
    // The last progress shown (0 to 1).
    float shownProgress() const { return shownProgress_; }

    // Texts of the failure alert.
    static const char* kFailedTitle;
    static const char* kFailedMessage;

  private:
    void doneConvertingVideo(bool ok);
    void removePanel();
    void startThread();

    plat::View* host_ = nullptr;
    std::function<void(float)> progressHandler_;
    ConvertingVideoView* panel_ = nullptr;       // owned by host_ while shown
    std::unique_ptr<ConvertingVideoView> held_;  // owned here while not shown
    bool convertingViewShown_ = false;
    bool running_ = false;
    float shownProgress_ = 0;
    Completion done_;
    std::thread thread_;
    std::shared_ptr<std::atomic<bool>> alive_;
};
