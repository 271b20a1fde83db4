// The main screen playing animations: starting one (and whether it may start), its end and its
// sounds, the re-anchoring on the output queue's real start, and the idle loop between them.
#include <cstdio>

#include "animation/RecordingAnimation.h"
#include "animation/TalkAnimation.h"
#include "character/MimicorViewController.h"
#include "platform/Clock.h"
#include "recording/AnimRecording.h"
#include "voice/AQPlayer.h"
#include "voice/SoundProcessing.h"
#include "voice/SpeakHereController.h"

namespace {
// Selector names of this screen's delayed self-calls.
constexpr const char* kAppLoop = "appLoop";
}  // namespace

// ---------------------------------------------------------------------------------------------
// Playing animations

void MimicorViewController::playAnimation(SoundAnimation* a) {
    // Returns with no side effects when a is null or canPlayAnimation rejects it, though
    // canPlayAnimation may already have signalled the sound processing side.
    if (!a || !canPlayAnimation(a)) return;
    // playCharacterAnimation may return a different animation than requested, so b, not a, is what
    // is checked and played from here on; a null result means nothing plays.
    SoundAnimation* b = playCharacterAnimation(a);
    if (!b) return;
    const bool hasSound = b->hasSounds();
    const bool listenDuring = shouldListenDuringAnimation(b);
    stopPlayingAudio();
    checkForListeningAnimationInteruption(b);
    if (shouldResetIdleAnimationTimer(b)) resetIdleAnimationTimer(false);
    audioController_->player()->pausesListening = b->canListen();
    // Listening is enabled when b can listen itself, or when b is silent and
    // shouldListenDuringAnimation allows it; for example, a soundless animation with listenDuring
    // true turns the flag on even though canListen is false.
    setShouldListenFlag(b->canListen() || (!hasSound && listenDuring));
    // The outgoing animation is paused, not destroyed, before b takes its place, so it stops
    // drawing into the view b is about to play in.
    if (currAnimation_) currAnimation_->setAnimationPaused(true);
    currAnimation_ = b;
    b->play(myAnimatedView_);
    if (traceAnimations_) {
        // Development chatter (--verbose): which animation starts, as the user sees it.
        std::printf("Animation: %s\n", b->imagesFolderName().c_str());
        std::fflush(stdout);
    }
    updateStatus();
}

// One flag shared by every instance, off unless turned on from outside.
bool MimicorViewController::traceAnimations_ = false;

// The checks run in order and the first failing one decides; only the talk/listen case has a side
// effect.
bool MimicorViewController::canPlayAnimation(SoundAnimation* a) {
    // While animations are paused only the recording animation may start, and nothing starts
    // without an audio controller.
    if ((animationsPaused_ && a != recAnimation_.get()) || !audioController_) return false;
    // Talking or listening may not cut into a running animation that plays its own sounds and
    // cannot listen; instead the sound processing buffer is signalled to clear and the request is
    // refused.
    if ((a == talkAnimation_.get() || a == listeningAnim_.get()) && currAnimation_ &&
        !currAnimation_->animationPaused() && currAnimation_->hasSounds() &&
        !currAnimation_->canListen()) {
        signalClearSoundProcessingBuffer();
        return false;
    }
    if (!canPlayCharacterAnimation(a)) return false;
    // A recording replay that is still running is never interrupted.
    if (recAnimation_ && currAnimation_ == recAnimation_.get() && !recAnimation_->animationPaused())
        return false;
    return true;
}

void MimicorViewController::animationDidFinish(SoundAnimation* a) {
    // Acts only once the current animation reports paused; a finished recording replay only stops
    // the replay.
    if (!currAnimation_ || !currAnimation_->animationPaused()) return;
    if (a == recAnimation_.get()) {
        stopAnimationReplay();
        return;
    }
    if (a == animIntroBlocking_) animIntroBlockingDidFinish();
    SoundAnimation* before = currAnimation_;
    const bool showRest = characterAnimationDidFinish(a);
    // If characterAnimationDidFinish started another animation, currAnimation_ has changed and the
    // rest (audio stop, rest image, idle loop) is skipped so it does not disturb the new one.
    if (currAnimation_ != before) return;
    if (shouldStopPlayingAudioAfterAnimation(a)) stopPlayingAudio();
    // Recording animations keep their last frame; any other animation leaves the start image,
    // which is also added to the shared recording.
    if (showRest && !dynamic_cast<RecordingAnimation*>(a)) {
        myAnimatedView_->setImage(SoundAnimation::animationStartImage());
        AnimRecording::sharedRecording().addImage(SoundAnimation::animationStartImagePath());
    }
    // Listening comes back on after an animation unless a gift unwrap is pending.
    if (!shouldListenFlag_ && !giftUnwrapAnimationPending()) setShouldListenFlag(true);
    scheduleAppLoop();
}

void MimicorViewController::animationPlaySound(const std::string& path) {
    if (talkAnimation_) talkAnimation_->setAnimationPaused(true);
    AQPlayer* player = audioController_->player();
    if (player->isRunning) play();
    // The old queue is disposed and a new one created for path before play(), so each sound starts
    // from its own queue.
    player->DisposeQueue(true);
    player->CreateQueueForFile(path);
    play();
}

// Re-anchors an animation waiting for sound sync on the moment the output queue really started:
// the notification's date is the fallback, and a double carried as the notification's object
// overrides it.
void MimicorViewController::playbackQueueStarted(const plat::Notification& n) {
    if (!currAnimation_ || !currAnimation_->waitingForSoundSync()) return;
    double when = n.date;
    if (const double* d = std::any_cast<double>(&n.object)) when = *d;
    currAnimation_->doSoundSyncWithTimeInterval(when);
}

// ---------------------------------------------------------------------------------------------
// Idle behaviour

void MimicorViewController::scheduleAppLoop() {
    // Cancelling first keeps at most one pending appLoop; each call pushes the idle check
    // randomAnimationDelay_ seconds into the future.
    cancelPerform(kAppLoop);
    performAfterDelay(kAppLoop, randomAnimationDelay_, [this] { appLoop(); });
}

// Does nothing while paused or while audio is playing, and starts an idle animation only when no
// animation is running.
void MimicorViewController::appLoop() {
    if (animationsPaused_) return;
    if (audioController_ && audioController_->player()->isRunning) return;
    if (!currAnimation_ || currAnimation_->animationPaused()) playRandomAnimation();
}

void MimicorViewController::playRandomAnimation() {
    // With check true the timer is only read, not restarted, so playCharacterRandomAnimation
    // learns whether the idle interval has passed.
    const bool elapsed = resetIdleAnimationTimer(true);
    playCharacterRandomAnimation(elapsed);
}

bool MimicorViewController::resetIdleAnimationTimer(bool check) {
    const double now = plat::now();
    // Example: idleAnimTime_ 100, idleNextInterval_ 12: at now 113, 13 > 12 gives true; at exactly
    // 112 it gives false.
    const bool elapsed = now - idleAnimTime_ > idleNextInterval_;
    if (!check) {
        idleAnimTime_ = now;
        // The next interval is randomAnimationDelayAddedTime_ plus a whole number from 0 to
        // randomAnimationDelayVariableTime_ - 1, for example 10 and 5 give 10 to 14 seconds; the
        // variable part must be nonzero for the modulo.
        idleNextInterval_ = randomAnimationDelayAddedTime_ +
                            static_cast<int>(plat::random() % randomAnimationDelayVariableTime_);
    }
    return elapsed;
}
