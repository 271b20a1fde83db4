/*
 * Converts the shared recorder's stopped recording on a worker thread. This object acts as the
 * recorder's progress delegate, and the end is handled on the main thread. start builds the panel
 * but holds it in held_ until the first progress report moves it into the host; removePanel undoes
 * either case. The alive_ flag is shared with the worker and with the posted task, so a destroyed
 * controller's completion never runs. A process-wide counter rises in start and falls in
 * doneConvertingVideo, or in the destructor when a conversion is still running.
 */
#include "sharing/MakeVideoController.h"

#include "animation/SoundAnimation.h"
#include "platform/Application.h"
#include "platform/Device.h"
#include "platform/FileSystem.h"
#include "platform/Localization.h"
#include "platform/RunLoop.h"
#include "sharing/ConvertingVideoView.h"

const char* MakeVideoController::kFailedTitle = "Video converting failed";
const char* MakeVideoController::kFailedMessage =
    "Please ensure you have enough space left on the device to make a video (20MB+).";

namespace {
// This counter is shared by all controllers in the process, unlike running_, which belongs to one
// controller.
std::atomic<int> running{0};
}

int MakeVideoController::runningCount() {
    return running.load();
}

MakeVideoController::MakeVideoController(plat::View* host)
    : host_(host), alive_(std::make_shared<std::atomic<bool>>(true)) {}

MakeVideoController::MakeVideoController(std::function<void(float)> progress)
    : progressHandler_(std::move(progress)), alive_(std::make_shared<std::atomic<bool>>(true)) {}

MakeVideoController::~MakeVideoController() {
    // The conversion stops at its next frame (it sees alive_ false) and no longer waits for the
    // main thread; a conversion that had not installed its delegate yet takes it back itself.
    alive_->store(false);
    AnimRecording& rec = AnimRecording::sharedRecording();
    if (rec.delegate() == this) rec.setDelegate(nullptr);
    if (thread_.joinable()) thread_.join();
    if (running_) --running;
    held_.reset();  // a panel on screen belongs to its host
}

bool MakeVideoController::start(Completion done) {
    // A second start is refused while a conversion runs. A finished but unjoined thread is joined
    // first, because assigning to a joinable std::thread terminates the program.
    if (running_) return false;
    if (thread_.joinable()) thread_.join();
    running_ = true;
    ++running;
    done_ = std::move(done);
    // The idle timer stays off for the whole conversion and is turned back on in
    // doneConvertingVideo.
    plat::Application::shared().setIdleTimerDisabled(true);
    shownProgress_ = 0;
    // With a progress handler, no panel is built; the reports go only to the handler.
    if (progressHandler_) {
        startThread();
        return true;
    }

    const bool tablet = plat::Device::isTablet();
    held_ = std::make_unique<ConvertingVideoView>();
    held_->loadViewWithIcon(tablet ? "MainProgressIconIpad.png" : "MainProgressIcon.png");
    panel_ = held_.get();
    // The panel is centred in the host. For example, a 540 x 620 panel on a 768 x 1024 host gets
    // the origin (114, 202).
    if (host_) {
        const plat::Rect hb = host_->bounds();
        const plat::Rect pb = panel_->bounds();
        panel_->setFrame(plat::Rect((hb.width() - pb.width()) / 2, (hb.height() - pb.height()) / 2,
                                    pb.width(), pb.height()));
    }
    panel_->progressViewConvert()->setProgress(0);
    panel_->labelConvertingVideo()->setText(plat::localized("Converting video..."));
    startThread();
    return true;
}

void MakeVideoController::startThread() {
    AnimRecording* rec = &AnimRecording::sharedRecording();
    auto alive = alive_;
    // The worker copies the shared flag, so the flag outlives the controller and can still be read
    // after its destruction.
    thread_ = std::thread([this, rec, alive] {
        const bool ok = rec->writeFilesForVideoEncoding(this, alive);
        // Nothing is posted when the controller is gone or when there is no main loop.
        if (!alive->load() || !plat::RunLoop::hasMain()) return;
        plat::RunLoop::main().post([this, alive, ok] {
            // The flag is checked again on the main thread, because the controller can be
            // destroyed between the post and the run.
            if (alive->load()) doneConvertingVideo(ok);
        });
    });
}

void MakeVideoController::updateConvertProgress(float progress) {
    if (progressHandler_) {
        shownProgress_ = progress;
        progressHandler_(progress);
        return;
    }
    if (!panel_) return;
    // The first report hands held_ to the host; later reports only move the bar. Without a host,
    // the panel stays held and is never shown.
    if (!convertingViewShown_ && host_ && held_) {
        host_->addSubview(std::move(held_));
        convertingViewShown_ = true;
    }
    panel_->progressViewConvert()->setProgress(progress);
    shownProgress_ = progress;
}

void MakeVideoController::removePanel() {
    // The panel is detached only when the host owns it; otherwise resetting held_ destroys it.
    if (convertingViewShown_ && panel_) panel_->removeFromSuperview();
    held_.reset();
    panel_ = nullptr;
    convertingViewShown_ = false;
}

void MakeVideoController::doneConvertingVideo(bool ok) {
    // Posting this call is the worker's last act, so the join waits at most for its lambda to
    // return.
    if (thread_.joinable()) thread_.join();
    running_ = false;
    --running;
    plat::Application::shared().setIdleTimerDisabled(false);
    AnimRecording& rec = AnimRecording::sharedRecording();
    const std::string path = rec.videoRecordingPath();
    // The recorder's result counts only when the video file really exists.
    ok = ok && plat::fileExists(path);
    // The frame cache's decoded frames are decoded again when next shown.
    SoundAnimation::clearStaticContent();
    AnimRecording::releaseMemoryAfterConversion();
    removePanel();
    // The completion is moved out and cleared before it is called, so a completion that calls
    // start again can set a new done_.
    Completion done = std::move(done_);
    done_ = nullptr;
    if (done) done(ok, ok ? path : std::string());
}
