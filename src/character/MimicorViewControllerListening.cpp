// The main screen listening and repeating: the microphone's polls, the listening still, the
// talking animation in step with the repeated speech, and the microphone's comings and goings.
#include "animation/TalkAnimation.h"
#include "character/MainScreenServices.h"
#include "character/MimicorViewController.h"
#include "platform/Application.h"
#include "platform/Clock.h"
#include "recording/AnimRecording.h"
#include "voice/AQPlayer.h"
#include "voice/AQRecorder.h"
#include "voice/SoundProcessing.h"
#include "voice/SpeakHereController.h"

namespace {
// Selector names of this screen's delayed self-calls.
constexpr const char* kCheckIfDoneRecording = "checkIfDoneRecording";
constexpr const char* kCheckIfDonePlaying = "checkIfDonePlaying";
constexpr const char* kResumeListeningFlag = "resumeListeningFlag";
constexpr const char* kStartRecordingAfterInt = "startRecordingAfterInt";
}  // namespace

// ---------------------------------------------------------------------------------------------
// Listening

void MimicorViewController::record() {
    if (animationsPaused_ || !audioController_) return;
    AQRecorder* rec = audioController_->recorder();
    if (!rec->IsRunning() && !audioController_->audioInputAvailable()) return;
    audioController_->record();
    if (!currAnimation_ || !currAnimation_->hasSounds())
        setShouldListenFlag(true);
    else
        setShouldListenFlag(currAnimation_->animationPaused());
    if (rec->IsRunning()) {
        appLoop();
        checkIfDoneRecording();
    }
    updateStatus();
}

void MimicorViewController::play() {
    if (!audioController_) return;
    AQPlayer* player = audioController_->player();
    const bool starting = !player->isRunning;
    audioController_->play();
    // The sound device refused: no start will be reported, so an animation waiting for its
    // sound would wait for ever. It goes on silently from now.
    if (starting && !player->WasQueueStarted() && currAnimation_ &&
        currAnimation_->waitingForSoundSync())
        currAnimation_->doSoundSyncWithTimeInterval(plat::now());
    updateStatus();
}

void MimicorViewController::setShouldListenFlag(bool x) {
    cancelPerform(kResumeListeningFlag);
    shouldListenFlag_ = x;
    if (!audioController_) return;
    if (x) {
        performAfterDelay(kResumeListeningFlag, 0.3, [this] { resumeListeningFlag(); });
    } else {
        audioController_->recorder()->listenGate.setPaused(true);
        clearSoundProcesingBuffer();
    }
}

void MimicorViewController::resumeListeningFlag() {
    if (animationsPaused_ || !audioController_) return;
    audioController_->recorder()->listenGate.setPaused(false);
}

void MimicorViewController::signalClearSoundProcessingBuffer() {
    if (!audioController_) return;
    AQRecorder* rec = audioController_->recorder();
    // Under the processing lock: an input buffer arriving between these writes would see the
    // ended speech without its done flag, flush the cleared buffer and raise the flag again.
    std::lock_guard<std::mutex> lock(rec->processing().processingLock);
    rec->processing().clearRequested = true;
    rec->isDone = false;
    rec->processing().speechEnded = false;
}

void MimicorViewController::clearSoundProcesingBuffer() {
    signalClearSoundProcessingBuffer();
}

void MimicorViewController::checkIfDoneRecording() {
    if (animationsPaused_) return;
    if (audioController_->recordingWasInterrupted()) {
        performAfterDelay(kCheckIfDoneRecording, 0.1, [this] { checkIfDoneRecording(); });
        return;
    }
    AQRecorder* rec = audioController_->recorder();
    if (!rec->IsRunning()) {
        updateStatus();
        return;
    }
    SoundProcessing* sp = &rec->processing();
    if (sp->speechStarted && !sp->speechEnded && currAnimation_ != listeningAnim_.get() &&
        currAnimation_ != talkAnimation_.get())
        playListenAnimation();
    if (rec->isDone) {
        AnimRecording::sharedRecording().markListeningStop();
        if (playTalkAnimation()) {
            performAfterDelay(kCheckIfDonePlaying, 0.1, [this] { checkIfDonePlaying(); });
        } else {
            signalClearSoundProcessingBuffer();
            performAfterDelay(kCheckIfDoneRecording, 0.1, [this] { checkIfDoneRecording(); });
        }
    } else {
        performAfterDelay(kCheckIfDoneRecording, 0.1, [this] { checkIfDoneRecording(); });
    }
    updateStatus();
}

bool MimicorViewController::playListenAnimation() {
    if (!canPlayAnimation(listeningAnim_.get())) return false;
    playAnimation(listeningAnim_.get());
    resetIdleTimer();
    AnimRecording::sharedRecording().markListeningStart();
    return true;
}

void MimicorViewController::checkForListeningAnimationInteruption(SoundAnimation* b) {
    if (!listeningAnim_ || currAnimation_ != listeningAnim_.get()) return;
    AnimRecording::sharedRecording().markListeningStop();
    if (b == listeningAnim_.get()) return;
    if (audioController_->recorder()->IsRunning()) {
        record();
        cancelPerform(kStartRecordingAfterInt);
        performAfterDelay(kStartRecordingAfterInt, 2.0, [this] { startRecordingAfterInt(); });
    }
}

void MimicorViewController::startRecordingAfterInt() {
    if (animationsPaused_ || !audioController_) return;
    if (!audioController_->recorder()->IsRunning()) record();
}

void MimicorViewController::showMicrophoneAlert() {
    // Once per run: a microphone that comes and goes does not nag, and the alert queue shows it
    // only after whatever was raised before it (the first start's question) is answered.
    if (microphoneAlertShown_) return;
    microphoneAlertShown_ = true;
    plat::Application::shared().showAlert(
        {"",
         MainScreenServices::localized("Plug in your microphone..."),
         {MainScreenServices::localized("OK")},
         {}});
}

void MimicorViewController::audioInputChanged(SpeakHereController*) {
    if (animationsPaused_ || !audioController_) return;
    const bool available = audioController_->audioInputAvailable();
    AQRecorder* rec = audioController_->recorder();
    if (available && !rec->IsRunning() && !audioController_->player()->isRunning) {
        record();
    } else if (!available) {
        if (rec->IsRunning()) record();
        // Pulled out while the app runs: Santa stops showing that he listens, and the user
        // hears why he no longer answers.
        stopListeningAnimation();
        showMicrophoneAlert();
    }
}

void MimicorViewController::audioInputLost(SpeakHereController*) {
    stopListeningAnimation();
    if (animationsPaused_ || !audioController_) return;  // resuming starts listening again
    // Another microphone may still be there (the default device changed): listen again soon,
    // on whatever is the microphone then. Without one, its return starts listening.
    cancelPerform(kStartRecordingAfterInt);
    performAfterDelay(kStartRecordingAfterInt, 1.0, [this] { startRecordingAfterInt(); });
    updateStatus();
}

void MimicorViewController::stopListeningAnimation() {
    cancelPerform(kCheckIfDoneRecording);
    if (!listeningAnim_ || currAnimation_ != listeningAnim_.get() ||
        listeningAnim_->animationPaused())
        return;
    AnimRecording::sharedRecording().markListeningStop();
    listeningAnim_->setAnimationPaused(true);
    if (myAnimatedView_) myAnimatedView_->setImage(SoundAnimation::animationStartImage());
    AnimRecording::sharedRecording().addImage(SoundAnimation::animationStartImagePath());
    scheduleAppLoop();
}

// ---------------------------------------------------------------------------------------------
// Talking

bool MimicorViewController::playTalkAnimation() {
    if (!canPlayAnimation(talkAnimation_.get()) || animationsPaused_) return false;
    stopPlayingAudio();
    if (!audioController_->recorder()->IsRunning()) return false;
    audioController_->record();  // stops the input queue
    audioController_->setupPlayerWithRecordBuffer();
    playAnimation(talkAnimation_.get());
    play();
    return true;
}

void MimicorViewController::checkIfDonePlaying() {
    AQPlayer* player = audioController_->player();
    if (player->isRunning || player->isStarted) {
        performAfterDelay(kCheckIfDonePlaying, 0.1, [this] { checkIfDonePlaying(); });
        return;
    }
    talkAnimation_->setAnimationPaused(true);
    talkAnimation_->resetTalkAnimation();
    resetIdleAnimationTimer(false);
    if (currAnimation_ == talkAnimation_.get() && !characterTalkDidFinish()) {
        performAfterDelay(kCheckIfDonePlaying, 0.1, [this] { checkIfDonePlaying(); });
    } else if (!audioController_->recorder()->IsRunning()) {
        record();
    }
    updateStatus();
}

void MimicorViewController::stopPlayingAudio() {
    if (!audioController_) return;
    if (audioController_->player()->WasQueueStarted()) {
        audioController_->stopPlayQueue();
        AnimRecording::sharedRecording().clearAudioBufferFromRecordingTime(false);
    }
}

void MimicorViewController::cancelRecordingLoop() {
    cancelPerform(kCheckIfDoneRecording);
    cancelPerform(kCheckIfDonePlaying);
}
