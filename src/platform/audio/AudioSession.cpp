/*
 * Implements the process-wide audio session as a singleton whose state is plain fields. The public
 * setters refuse to work before initialize(), then consult AudioSystem's injected failures before
 * changing anything. The driving calls (interruptions, input availability, route changes) go
 * through deliver(), so every listener notification happens on the main run loop. Each route
 * change reports the route as it was before, because currentRoute() is read before route_ or the
 * availability changes.
 */
#include "platform/audio/AudioSession.h"

#include <algorithm>

#include "platform/RunLoop.h"
#include "platform/audio/AudioInternal.h"
#include "platform/audio/AudioSystem.h"

namespace plat {

AudioSession& AudioSession::shared() {
    // A function-local static is built on first use, giving one instance for the whole process.
    static AudioSession session;
    return session;
}

void AudioSession::deliver(std::function<void()> fn) {
    // On the main thread the change and its callbacks finish before the caller returns; from
    // another thread they run later, when the main loop gets to the posted function.
    if (RunLoop::isMainThread()) {
        fn();
    } else {
        RunLoop::main().post(std::move(fn));
    }
}

std::string AudioSession::routeFor(bool input) const {
    // Only a play-and-record session with a microphone reports the microphone route: a
    // MediaPlayback session with input available still yields "Speaker".
    if (category_ == Category::PlayAndRecord && input) return kRouteSpeakerAndMicrophone;
    return kRouteSpeaker;
}

OSStatus AudioSession::initialize(InterruptionListener listener, void* userData) {
    if (OSStatus s = AudioSystem::takeInjectedFailure(AudioSystem::Op::SessionInitialize)) return s;
    // Availability is read from AudioSystem only the first time; after that, initialize keeps
    // whatever setInputAvailable has set since.
    if (!inputKnown_) {
        inputKnown_ = true;
        inputAvailable_ = AudioSystem::inputAvailable();
    }
    interruption_ = listener;
    interruptionUserData_ = userData;
    initialized_ = true;
    // Nobody may forward SDL's device events: look at the capture devices now and then.
    if (AudioSystem::config().input == AudioConfig::Input::Device && devicePollTimer_ == 0 &&
        !RunLoop::main().isVirtual())
        devicePollTimer_ =
            RunLoop::main().scheduleTimer(2.0, true, [this] { audioDevicesChanged(); });
    return kAudioOK;
}

OSStatus AudioSession::setCategory(Category category) {
    // The initialization check comes first, so a call on an uninitialized session does not use up
    // an injected failure.
    if (!initialized_) return kAudioNotInitialized;
    if (OSStatus s = AudioSystem::takeInjectedFailure(AudioSystem::Op::SessionCategory)) return s;
    category_ = category;
    return kAudioOK;
}

OSStatus AudioSession::setActive(bool active) {
    if (!initialized_) return kAudioNotInitialized;
    if (OSStatus s = AudioSystem::takeInjectedFailure(AudioSystem::Op::SessionActivate)) return s;
    active_ = active;
    return kAudioOK;
}

OSStatus AudioSession::inputAvailable(std::uint32_t* available) const {
    if (!available) return kAudioParamError;
    if (!initialized_) return kAudioNotInitialized;
    if (OSStatus s = AudioSystem::takeInjectedFailure(AudioSystem::Op::SessionInputAvailable))
        return s;
    *available = inputAvailable_ ? 1 : 0;
    return kAudioOK;
}

OSStatus AudioSession::currentRoute(std::string* route) const {
    if (!route) return kAudioParamError;
    if (!initialized_) return kAudioNotInitialized;
    *route = route_.empty() ? routeFor(inputAvailable_) : route_;
    return kAudioOK;
}

OSStatus AudioSession::addPropertyListener(Property property, PropertyListener listener,
                                           void* userData) {
    if (!listener) return kAudioParamError;
    if (!initialized_) return kAudioNotInitialized;
    // Duplicates are not filtered: the same listener added twice is called twice per change.
    listeners_.push_back({property, listener, userData});
    return kAudioOK;
}

OSStatus AudioSession::removePropertyListener(Property property, PropertyListener listener,
                                              void* userData) {
    // Works without initialization and removes every identical entry at once.
    listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(),
                                    [&](const Listener& l) {
                                        return l.property == property && l.fn == listener &&
                                               l.userData == userData;
                                    }),
                     listeners_.end());
    return kAudioOK;
}

OSStatus AudioSession::overrideRouteToSpeaker(bool speaker) {
    if (!initialized_) return kAudioNotInitialized;
    speakerOverride_ = speaker;
    return kAudioOK;
}

void AudioSession::notify(Property property, std::uint32_t size, const void* data) {
    // Iterates over a copy so a listener may add or remove listeners during the call; a listener
    // removed meanwhile still gets this notification.
    const std::vector<Listener> copy = listeners_;
    for (const Listener& l : copy)
        if (l.property == property) l.fn(l.userData, property, size, data);
}

void AudioSession::beginInterruption() {
    deliver([this] {
        // Repeated begins are ignored. The session is deactivated, and endInterruption does not
        // reactivate it.
        if (interrupted_) return;
        interrupted_ = true;
        active_ = false;
        if (initialized_ && interruption_) interruption_(interruptionUserData_, kBeginInterruption);
    });
}

void AudioSession::endInterruption() {
    deliver([this] {
        if (!interrupted_) return;
        interrupted_ = false;
        if (initialized_ && interruption_) interruption_(interruptionUserData_, kEndInterruption);
    });
}

void AudioSession::setInputAvailable(bool available) {
    deliver([this, available] {
        // Set even when nothing changes, so a later initialize no longer overwrites the value with
        // AudioSystem's.
        inputKnown_ = true;
        if (available == inputAvailable_) return;
        std::string old;
        // Read before the flag and route_ change, so oldRoute is the route the listeners had seen.
        currentRoute(&old);
        inputAvailable_ = available;
        route_.clear();
        // Before initialize the state still changes, but nothing is reported.
        if (!initialized_) return;
        const std::uint32_t value = available ? 1 : 0;
        notify(Property::AudioInputAvailable, sizeof value, &value);
        RouteChange change;
        change.values[kRouteChangeReasonKey] =
            available ? kReasonNewDeviceAvailable : kReasonOldDeviceUnavailable;
        change.oldRoute = old;
        notify(Property::AudioRouteChange, sizeof change, &change);
    });
}

void AudioSession::changeRoute(const std::string& route, std::int64_t reason) {
    // Unlike setInputAvailable, this reports a change even when the new route equals the old one.
    deliver([this, route, reason] {
        std::string old;
        currentRoute(&old);
        route_ = route;
        if (!initialized_) return;
        RouteChange change;
        change.values[kRouteChangeReasonKey] = reason;
        change.oldRoute = old;
        notify(Property::AudioRouteChange, sizeof change, &change);
    });
}

void AudioSession::audioDevicesChanged() {
    if (AudioSystem::config().input != AudioConfig::Input::Device) return;
    setInputAvailable(audio_detail::sdlCaptureDeviceCount() > 0);
}

void AudioSession::reset() {
    // hasMain guards the case where reset runs when no main run loop exists any more.
    if (devicePollTimer_ != 0 && RunLoop::hasMain())
        RunLoop::main().invalidateTimer(devicePollTimer_);
    devicePollTimer_ = 0;
    initialized_ = false;
    interruption_ = nullptr;
    interruptionUserData_ = nullptr;
    category_ = Category::MediaPlayback;
    active_ = false;
    interrupted_ = false;
    inputAvailable_ = false;
    inputKnown_ = false;
    speakerOverride_ = false;
    route_.clear();
    listeners_.clear();
}

}  // namespace plat
