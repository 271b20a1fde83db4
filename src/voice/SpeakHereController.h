#pragma once
// Ties the voice pipeline together for the main screen: owns the input queue (AQRecorder) and the
// output queue (AQPlayer), sets up the audio session so that microphone and loudspeaker work
// together, answers interruptions, keeps the sound on the loudspeaker, reports microphones coming
// and going, and offers the operations of the listen-and-repeat cycle. Main thread only.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/audio/AudioSession.h"
#include "voice/AudioSessionListener.h"

class AQPlayer;
class AQRecorder;
class SpeakHereController;

inline constexpr const char* kPlaybackQueueResumed = "playbackQueueResumed";
inline constexpr const char* kLongerSilenceListenKey = "longer_silence_listen";

// The main screen's side (optional operations with neutral defaults).
class SpeakHereControllerDelegate {
  public:
    virtual ~SpeakHereControllerDelegate() = default;
    // The availability of an audio input changed (see audioInputAvailable()).
    virtual void audioInputChanged(SpeakHereController* /*controller*/) {}
    // The microphone stopped working while listening (its device went away); the recorder has
    // stopped. Whether a microphone is still available says audioInputAvailable().
    virtual void audioInputLost(SpeakHereController* /*controller*/) {}
};

class SpeakHereController : public AudioInterruptionReceiver {
  public:
    SpeakHereController();  // initAudio
    ~SpeakHereController() override;
    SpeakHereController(const SpeakHereController&) = delete;
    SpeakHereController& operator=(const SpeakHereController&) = delete;

    void initAudio();

    AQRecorder* recorder() const { return recorder_.get(); }
    AQPlayer* player() const { return player_.get(); }
    bool audioInputAvailable() const { return audioInputAvailable_; }
    bool recordingWasInterrupted() const { return recordingWasInterrupted_; }
    bool playbackWasInterrupted() const { return playbackWasInterrupted_; }
    SpeakHereControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(SpeakHereControllerDelegate* delegate) { delegate_ = delegate; }

    // Toggles listening (stop if the recorder runs, else start it with "recordedFile.caf").
    void record(const void* sender = nullptr);
    void stopRecord();
    // Toggles playback (stop if the player runs, else activate the session and start it; posts
    // "playbackQueueResumed" on success, "ERROR STARTING AUDIO QUEUE! %d\n" on failure).
    void play(const void* sender = nullptr);
    void stopPlayQueue();
    // Points the player at what was heard (the recorder's processed speech).
    void setupPlayerWithRecordBuffer();
    void setCorrectSessionType(bool recordingWanted);
    void activateAudioSession(bool active);
    void setSilenceListeningTimeFromSettings();
    void asInterruptionListener(std::uint32_t interruptionState) override;

    // The recorder's queue lost its device: stop the recorder, say so once, tell the delegate.
    void audioInputLost();

    // The name joined to the documents directory.
    static std::string dataFilePath(const std::string& fileName);

  private:
    static void interruptionCallback(void* userData, std::uint32_t state);
    static void propertyListener(void* userData, plat::AudioSession::Property property,
                                 std::uint32_t dataSize, const void* data);

    std::unique_ptr<AQRecorder> recorder_;
    std::unique_ptr<AQPlayer> player_;
    bool audioInputAvailable_ = false;
    bool recordingWasInterrupted_ = false;
    bool playbackWasInterrupted_ = false;
    SpeakHereControllerDelegate* delegate_ = nullptr;  // not owned
    bool listenersInstalled_ = false;
    // Devices that refuse to start or go away are reported once (one line), again only after
    // they worked in between.
    bool outputProblemReported_ = false;
    bool inputProblemReported_ = false;
};
