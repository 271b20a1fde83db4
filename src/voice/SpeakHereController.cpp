/*
 * Owns the recorder and the player, wires their device-loss callbacks, sets up the shared audio
 * session with route and input-availability listeners, and toggles listening and playback. The
 * player keeps a raw pointer to the recorder, so the recorder must outlive it. Session
 * interruptions go through interruptionCallback to whatever delegate AudioSessionListener holds;
 * activateAudioSession(true) makes that this controller, whose asInterruptionListener stops
 * running queues and restarts listening afterwards. Each device problem is reported once through
 * inputProblemReported_ or outputProblemReported_, and a later successful start re-arms the
 * report.
 */
#include "voice/SpeakHereController.h"

#include <cstdio>

#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"
#include "platform/audio/AudioError.h"
#include "voice/AQPlayer.h"
#include "voice/AQRecorder.h"
#include "voice/SoundProcessing.h"

using plat::AudioSession;

SpeakHereController::SpeakHereController() {
    initAudio();
}

SpeakHereController::~SpeakHereController() {
    // The listeners exist only if the session initialised in initAudio, so removal is skipped
    // otherwise.
    if (listenersInstalled_) {
        AudioSession::shared().removePropertyListener(AudioSession::Property::AudioRouteChange,
                                                      propertyListener, this);
        AudioSession::shared().removePropertyListener(AudioSession::Property::AudioInputAvailable,
                                                      propertyListener, this);
    }
    // The shared delegate is cleared only while it still points at this controller, so another
    // object's registration is left in place.
    if (AudioSessionListener::sharedListener().delegate() == this)
        AudioSessionListener::setDelegate(nullptr);
    // The player links to the recorder: it goes first.
    player_.reset();
    // The recorder is released after the player because player_->recorder points into it.
    recorder_.reset();
}

std::string SpeakHereController::dataFilePath(const std::string& fileName) {
    return plat::Paths::documentsPath(fileName);
}

// userData is ignored; the state is forwarded to the delegate AudioSessionListener currently
// holds.
void SpeakHereController::interruptionCallback(void* /*userData*/, std::uint32_t state) {
    AudioSessionListener::callDelegate(state);
}

void SpeakHereController::initAudio() {
    recorder_ = std::make_unique<AQRecorder>();
    player_ = std::make_unique<AQPlayer>();
    // The player does not own this pointer; it stays valid only while recorder_ lives.
    player_->recorder = recorder_.get();
    recorder_->onDeviceLost = [this] { audioInputLost(); };
    player_->onDeviceLost = [this] {
        // Only the first output loss is reported, until a successful play clears the flag.
        if (outputProblemReported_) return;
        outputProblemReported_ = true;
        plat::reportProblem("the sound device stopped working: Santa goes on without sound");
    };

    // recorder_ must already exist, because the setting is applied to its soundProcessing.
    setSilenceListeningTimeFromSettings();

    AudioSession& session = AudioSession::shared();
    const plat::OSStatus error = session.initialize(interruptionCallback, this);
    // On failure no listeners are added, listenersInstalled_ stays false and the session is not
    // activated.
    if (error != plat::kAudioOK) {
        std::fprintf(stderr, "ERROR INITIALIZING AUDIO SESSION! %d\n", static_cast<int>(error));
    } else {
        setCorrectSessionType(false);
        AudioSessionListener::fixAudioRouteIfNeeded();

        plat::OSStatus status = session.addPropertyListener(
            AudioSession::Property::AudioRouteChange, propertyListener, this);
        if (status != plat::kAudioOK)
            std::fprintf(stderr, "ERROR ADDING AUDIO SESSION PROP LISTENER! %d\n",
                         static_cast<int>(status));

        std::uint32_t available = 0;
        status = session.inputAvailable(&available);
        if (status != plat::kAudioOK) {
            std::fprintf(stderr, "ERROR GETTING INPUT AVAILABILITY! %d\n",
                         static_cast<int>(status));
            // A failed query is treated as no input available.
            available = 0;
        }
        audioInputAvailable_ = available != 0;

        status = session.addPropertyListener(AudioSession::Property::AudioInputAvailable,
                                             propertyListener, this);
        if (status != plat::kAudioOK)
            std::fprintf(stderr, "ERROR GETTING INPUT AVAILABILITY! %d\n",
                         static_cast<int>(status));
        // This is set even when adding a listener failed, so the destructor tries to remove both.
        listenersInstalled_ = true;

        activateAudioSession(true);
    }
    playbackWasInterrupted_ = false;
}

void SpeakHereController::propertyListener(void* userData, AudioSession::Property property,
                                           std::uint32_t dataSize, const void* data) {
    // userData is the controller registered in initAudio.
    auto* self = static_cast<SpeakHereController*>(userData);
    if (property == AudioSession::Property::AudioInputAvailable) {
        // The payload is used only when it is exactly one 32-bit flag; any nonzero value means
        // input is available.
        if (dataSize == sizeof(std::uint32_t) && data) {
            self->audioInputAvailable_ = *static_cast<const std::uint32_t*>(data) != 0;
            (void)AudioSessionListener::getAudioRoute();  // read, not used
            self->setCorrectSessionType(false);
            if (self->delegate_) self->delegate_->audioInputChanged(self);
        }
    } else if (property == AudioSession::Property::AudioRouteChange) {
        if (data) {
            const auto* change = static_cast<const AudioSession::RouteChange*>(data);
            auto it = change->values.find(AudioSession::kRouteChangeReasonKey);
            (void)(it != change->values.end() ? it->second : 0);  // the reason is not used further
        }
        // The route is checked on every route change, even when no change data came with it.
        AudioSessionListener::fixAudioRouteIfNeeded();
    }
}

void SpeakHereController::record(const void* /*sender*/) {
    // Calling record while recording stops it, so the same call toggles listening.
    if (recorder_->IsRunning()) {
        stopRecord();
        return;
    }
    recorder_->StartRecord(dataFilePath("recordedFile.caf"));
    // StartRecord reports failure only through IsRunning and startError. A success re-arms the
    // problem report, so a later failure is reported again.
    if (recorder_->IsRunning()) {
        inputProblemReported_ = false;
    } else if (recorder_->startError != plat::kAudioOK && !inputProblemReported_) {
        inputProblemReported_ = true;
        plat::reportProblem("the microphone cannot be started (error " +
                            plat::AudioError::formatStatus(recorder_->startError) +
                            "): Santa goes on without listening");
    }
}

void SpeakHereController::audioInputLost() {
    recorder_->StopRecord();  // disposes of the dead queue
    if (!inputProblemReported_) {
        inputProblemReported_ = true;
        plat::reportProblem("the microphone stopped working: Santa listens again when it is back");
    }
    if (delegate_) delegate_->audioInputLost(this);
}

void SpeakHereController::stopRecord() {
    recorder_->StopRecord();
}

void SpeakHereController::play(const void* /*sender*/) {
    // Calling play while playing stops and disposes of the queue instead.
    if (player_->isRunning) {
        stopPlayQueue();
        return;
    }
    // This reactivates the session and re-registers this controller as the interruption delegate
    // before the queue starts.
    activateAudioSession(true);
    const plat::OSStatus result = player_->StartQueue(false);
    if (result != plat::kAudioOK) {
        std::fprintf(stderr, "ERROR STARTING AUDIO QUEUE! %d\n", static_cast<int>(result));
        if (player_->deviceError != plat::kAudioOK && !outputProblemReported_) {
            outputProblemReported_ = true;
            plat::reportProblem("the sound device cannot be started (error " +
                                plat::AudioError::formatStatus(player_->deviceError) +
                                "): Santa goes on without sound");
        }
        return;
    }
    // The output flag is cleared only when no device error is recorded.
    if (player_->deviceError == plat::kAudioOK) outputProblemReported_ = false;
    plat::NotificationCenter::defaultCenter().post(kPlaybackQueueResumed, this);
}

void SpeakHereController::stopPlayQueue() {
    if (player_->isRunning) player_->StopQueue();
    player_->DisposeQueue(true);
}

void SpeakHereController::setupPlayerWithRecordBuffer() {
    // The old queue is disposed of before a new one is built on the recorder's SoundProcessing, in
    // the recorder's format.
    player_->DisposeQueue(true);
    player_->CreateQueueForSoundProcessingBuffer(recorder_->soundProcessing.get(),
                                                 recorder_->recordFormat);
}

void SpeakHereController::setCorrectSessionType(bool recordingWanted) {
    // Every session-type change also reactivates the session and makes this controller the
    // delegate again.
    AudioSessionListener::setCorrectSessionType(recordingWanted);
    activateAudioSession(true);
}

void SpeakHereController::activateAudioSession(bool active) {
    // Deactivating clears the shared delegate, so interruptions stop reaching this controller.
    AudioSessionListener::setDelegate(active ? this : nullptr);
    AudioSession::shared().setActive(active);
}

void SpeakHereController::setSilenceListeningTimeFromSettings() {
    // true gives about 3 s of silence (30 chunks) before speech ends; false gives about 0.5 s (5
    // chunks).
    const bool longer = plat::UserDefaults::standard().boolForKey(kLongerSilenceListenKey);
    recorder_->soundProcessing->SetSilenceListeningTime(longer);
}

void SpeakHereController::asInterruptionListener(std::uint32_t interruptionState) {
    if (interruptionState == AudioSession::kBeginInterruption) {
        if (recorder_->IsRunning()) {
            // The flag makes the end of the interruption restart listening.
            recordingWasInterrupted_ = true;
            stopRecord();
        }
        if (player_->isRunning) {
            player_->DisposeQueue(true);
            plat::NotificationCenter::defaultCenter().post(kPlaybackQueueStopped, this);
            playbackWasInterrupted_ = true;
        }
    } else if (interruptionState == AudioSession::kEndInterruption) {
        if (recordingWasInterrupted_) {
            // Listening may have been started again meanwhile: the toggle would stop it.
            if (!recorder_->IsRunning()) record(this);
            recordingWasInterrupted_ = false;
        }
        // Playback is not restarted after an interruption; only its flag is cleared.
        if (playbackWasInterrupted_) playbackWasInterrupted_ = false;
    }
}
