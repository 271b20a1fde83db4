#pragma once
// The process's audio session: category (play-and-record or playback only), activation, whether
// a microphone is available, the current route, route changes, interruptions and the loudspeaker
// override.
//
// Interruption callbacks and property listeners run on the main run loop: synchronously when the
// change is made on the main thread, posted to it otherwise. On the desktop, microphones coming
// and going (SDL device events, or a poll of the device list when nobody forwards those events)
// become input-availability and route changes; interruptions are raised by beginInterruption() /
// endInterruption() (tests, the debug key).
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/audio/AudioTypes.h"

namespace plat {

class AudioSession {
  public:
    enum class Category { MediaPlayback, PlayAndRecord };
    enum class Property { AudioInputAvailable, AudioRouteChange };
    static constexpr std::uint32_t kBeginInterruption = 1;
    static constexpr std::uint32_t kEndInterruption = 0;

    // Route names.
    static constexpr const char* kRouteSpeaker = "Speaker";
    static constexpr const char* kRouteSpeakerAndMicrophone = "SpeakerAndMicrophone";
    static constexpr const char* kRouteReceiverAndMicrophone = "ReceiverAndMicrophone";
    static constexpr const char* kRouteHeadsetInOut = "HeadsetInOut";
    static constexpr const char* kRouteHeadphones = "Headphone";

    // Data of a route change: the key "OutputDeviceDidChange_Reason" holds the reason,
    // "OutputDeviceDidChange_OldRoute" is absent from `values` (the old route is in oldRoute).
    static constexpr const char* kRouteChangeReasonKey = "OutputDeviceDidChange_Reason";
    enum RouteChangeReason : std::int64_t {
        kReasonUnknown = 0,
        kReasonNewDeviceAvailable = 1,
        kReasonOldDeviceUnavailable = 2,
        kReasonCategoryChange = 3,
        kReasonOverride = 4,
    };
    struct RouteChange {
        std::map<std::string, std::int64_t> values;
        std::string oldRoute;
    };

    using InterruptionListener = void (*)(void* userData, std::uint32_t state);
    // AudioInputAvailable: data is a std::uint32_t (size 4). AudioRouteChange: a RouteChange.
    using PropertyListener = void (*)(void* userData, Property property, std::uint32_t dataSize,
                                      const void* data);

    static AudioSession& shared();

    OSStatus initialize(InterruptionListener listener, void* userData);
    bool isInitialized() const { return initialized_; }
    OSStatus setCategory(Category category);
    Category category() const { return category_; }
    OSStatus setActive(bool active);
    bool isActive() const { return active_; }
    OSStatus inputAvailable(std::uint32_t* available) const;
    // The current route, e.g. "SpeakerAndMicrophone".
    OSStatus currentRoute(std::string* route) const;
    OSStatus addPropertyListener(Property property, PropertyListener listener, void* userData);
    OSStatus removePropertyListener(Property property, PropertyListener listener, void* userData);
    // true: output goes to the loudspeaker whatever the route says.
    OSStatus overrideRouteToSpeaker(bool speaker);
    bool isRouteOverriddenToSpeaker() const { return speakerOverride_; }

    // --- Driving the session (back ends, tests, the debug key) ---
    void beginInterruption();
    void endInterruption();
    bool isInterrupted() const { return interrupted_; }
    // A microphone appeared or disappeared: updates the availability and the route and tells the
    // listeners (nothing happens when the value does not change).
    void setInputAvailable(bool available);
    // Sets the route and reports a route change with the reason.
    void changeRoute(const std::string& route, std::int64_t reason);
    // The SDL back end's device list may have changed (SDL_AUDIODEVICEADDED / REMOVED): looks at
    // the capture devices again.
    void audioDevicesChanged();
    // Back to the state of a fresh process (listeners, callbacks, flags). For tests.
    void reset();

  private:
    AudioSession() = default;
    void notify(Property property, std::uint32_t size, const void* data);
    void deliver(std::function<void()> fn);
    std::string routeFor(bool input) const;

    struct Listener {
        Property property;
        PropertyListener fn;
        void* userData;
    };
    bool initialized_ = false;
    InterruptionListener interruption_ = nullptr;
    void* interruptionUserData_ = nullptr;
    Category category_ = Category::MediaPlayback;
    bool active_ = false;
    bool interrupted_ = false;
    bool inputAvailable_ = false;
    bool inputKnown_ = false;  // availability read from the configuration yet
    bool speakerOverride_ = false;
    std::string route_;
    std::vector<Listener> listeners_;
    std::uint64_t devicePollTimer_ = 0;  // RunLoop timer watching the SDL capture devices
};

}  // namespace plat
