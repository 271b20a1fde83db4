/*
 * Keeps one process-wide listener, created on first use, whose delegate receives interruption
 * states through callDelegate. The static helpers read and set the shared AudioSession: they
 * choose the category from whether recording is wanted or a microphone is present, and they
 * override receiver routes to the loudspeaker.
 */
#include "voice/AudioSessionListener.h"

#include <cstdio>

#include "platform/Device.h"
#include "platform/audio/AudioSession.h"
#include "voice/UIDeviceHardware.h"

using plat::AudioSession;

AudioSessionListener& AudioSessionListener::sharedListener() {
    static AudioSessionListener listener;
    return listener;
}

void AudioSessionListener::setDelegate(AudioInterruptionReceiver* delegate) {
    sharedListener().delegate_ = delegate;
}

void AudioSessionListener::callDelegate(std::uint32_t interruptionState) {
    if (AudioInterruptionReceiver* d = sharedListener().delegate_)
        d->asInterruptionListener(interruptionState);
}

void AudioSessionListener::setCorrectSessionType(bool recordingWanted) {
    // A present microphone selects play-and-record even when no recording is asked for.
    const auto category = (recordingWanted || hasAudioInput())
                              ? AudioSession::Category::PlayAndRecord
                              : AudioSession::Category::MediaPlayback;
    if (AudioSession::shared().setCategory(category) != plat::kAudioOK)
        std::fputs("couldn't set audio category!", stderr);
}

bool AudioSessionListener::hasAudioInput() {
    std::uint32_t available = 0;
    // A failed query counts as no input.
    if (AudioSession::shared().inputAvailable(&available) != plat::kAudioOK) return false;
    return available != 0;
}

std::optional<std::string> AudioSessionListener::getAudioRoute() {
    std::string route;
    if (AudioSession::shared().currentRoute(&route) != plat::kAudioOK) return std::nullopt;
    return route;
}

void AudioSessionListener::fixAudioRouteIfNeeded() {
    const std::optional<std::string> route = getAudioRoute();
    if (!route) return;
    // These are substring matches, so any route name containing these markers is overridden.
    const bool receiver = route->find("ReceiverAndMicrophone") != std::string::npos;
    const bool oldPodHeadset = isPodTouch() && route->find("HeadsetInOut") != std::string::npos;
    // Any other route is left as it is; only a failed override is reported.
    if (!receiver && !oldPodHeadset) return;
    const plat::OSStatus status = AudioSession::shared().overrideRouteToSpeaker(true);
    if (status != plat::kAudioOK)
        std::fprintf(stderr, "ERROR SETTING AUDIO OUTPUT ROUTE! %d\n", static_cast<int>(status));
}

bool AudioSessionListener::isPodTouch() {
    return UIDeviceHardware::isFirstMediaPlayer(UIDeviceHardware::platformString());
}
