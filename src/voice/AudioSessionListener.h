#pragma once
// Companion of the process-wide audio session: a singleton that forwards interruptions to the
// object that currently owns the session (a SpeakHereController), and class operations for the
// session type and the output route. Main thread only.
#include <cstdint>
#include <optional>
#include <string>

// Receiver of audio interruptions (state 1: an interruption begins, 0: it ends).
class AudioInterruptionReceiver {
  public:
    virtual ~AudioInterruptionReceiver() = default;
    virtual void asInterruptionListener(std::uint32_t interruptionState) = 0;
};

class AudioSessionListener {
  public:
    static AudioSessionListener& sharedListener();

    AudioInterruptionReceiver* delegate() const { return delegate_; }
    // Sets the shared instance's delegate (not owned; nullptr for none).
    static void setDelegate(AudioInterruptionReceiver* delegate);
    // Sends asInterruptionListener(state) to the shared delegate, if there is one.
    static void callDelegate(std::uint32_t interruptionState);

    // Play-and-record when recordingWanted or a microphone is available, playback otherwise.
    // A failure is written as "couldn't set audio category!".
    static void setCorrectSessionType(bool recordingWanted);
    static bool hasAudioInput();
    // The current route, or nothing when it cannot be read.
    static std::optional<std::string> getAudioRoute();
    // Keeps the sound on the loudspeaker: overrides a "ReceiverAndMicrophone" route (and a
    // "HeadsetInOut" route on the first three media-player generations).
    static void fixAudioRouteIfNeeded();
    // True on hardware "iPod1,1", "iPod2,1" and "iPod3,1".
    static bool isPodTouch();

  private:
    AudioSessionListener() = default;
    AudioInterruptionReceiver* delegate_ = nullptr;
};
