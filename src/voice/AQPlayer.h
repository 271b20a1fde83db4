#pragma once
// The loudspeaker side: plays one source at a time through one output queue. Sources: a sound
// file (an animation's sound), or a plat::SampleSource: the pitch-shifted speech of
// SoundProcessing or the sound track of a finished performance recording. Every buffer played is
// also handed to the performance recorder's SoundTap. While it plays it can keep the microphone
// from hearing the character (pausesListening) and it announces the real start and the stop of
// playback ("playbackQueueStarted" with the date of the start, "playbackQueueStopped").
//
// Threads: everything runs on the main thread (the queue's callbacks arrive on the main run loop).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/AudioFile.h"
#include "platform/audio/AudioQueue.h"
#include "platform/audio/SampleSource.h"
#include "recording/SoundTap.h"
#include "voice/CAStreamBasicDescription.h"

class AQRecorder;
class SoundProcessing;

inline constexpr const char* kPlaybackQueueStarted = "playbackQueueStarted";
inline constexpr const char* kPlaybackQueueStopped = "playbackQueueStopped";

class AQPlayer {
  public:
    static constexpr int kNumberBuffers = 3;
    static constexpr double kBufferDurationSeconds = 0.1;
    // Buffer sources: one second of mono 16-bit samples per buffer.
    static constexpr std::uint32_t kBufferSourcePackets = 11025;
    static constexpr std::uint32_t kBufferSourceBytes = 22050;

    AQPlayer();
    ~AQPlayer();
    AQPlayer(const AQPlayer&) = delete;
    AQPlayer& operator=(const AQPlayer&) = delete;

    // Each disposes of the current queue and makes one for the new source. Failures are written
    // to stderr as "Error: ... (...)" and leave the player without a usable queue.
    void CreateQueueForFile(const std::string& path);
    void CreateQueueForSoundProcessingBuffer(SoundProcessing* processing,
                                             const CAStreamBasicDescription& format);
    // The sound track of a finished recording (AnimRecording is a sample source).
    void CreateQueueForAnimRecordingBuffer(const plat::SampleSource* recording,
                                           const CAStreamBasicDescription& format);
    // Creates the platform queue for the current source (raises plat::AudioError).
    void SetupNewQueue();
    // Primes the buffers and starts the queue; returns the platform's status (0 on success).
    // When the platform refuses to start, the player is left as after DisposeQueue (and the
    // microphone listens again if this queue had paused it), so WasQueueStarted answers false.
    plat::OSStatus StartQueue(bool inResume);
    // Stops at once; a status other than 0 and -50 is written as "ERROR STOPPING QUEUE! %d\n".
    plat::OSStatus StopQueue();
    void DisposeQueue(bool inDisposeFile);
    bool WasQueueStarted() const { return isStarted || isRunning != 0; }

    // Buffer size and packets per buffer for `inSeconds` of a format whose largest packet is
    // inMaxPacketSize bytes (a size of 0 gives 0 packets).
    static void CalculateBytesForTime(const CAStreamBasicDescription& inDesc,
                                      std::uint32_t inMaxPacketSize, double inSeconds,
                                      std::uint32_t* outBufferSize, std::uint32_t* outNumPackets);

    static void AQBufferCallback(void* inUserData, plat::AudioOutputQueue* inAQ,
                                 plat::AudioQueueBuffer* inCompleteAQBuffer);
    static void isRunningProc(void* inUserData, plat::AudioOutputQueue* inAQ,
                              plat::AudioOutputQueue::Property inID);

    // --- State (main thread) ---
    bool isStarted = false;
    const plat::SampleSource* source = nullptr;  // not owned; the speech or a recording
    SoundTap* soundTap = &SoundTap::shared();    // not owned; what is heard is kept there
    bool pausesListening = false;
    AQRecorder* recorder = nullptr;  // not owned
    std::unique_ptr<plat::AudioOutputQueue> queue;
    plat::AudioQueueBuffer* buffers[kNumberBuffers] = {nullptr, nullptr, nullptr};
    std::unique_ptr<plat::AudioFile> audioFile;
    std::string filePath;  // non-empty marks a file source
    // A sound file in another format than the voice's (another rate, another sample type) is
    // converted whole to mono 16-bit 11025 Hz when its queue is made and played from here, so
    // that the performance recording keeps it at the right speed.
    std::vector<std::int16_t> convertedFile;
    CAStreamBasicDescription dataFormat;
    std::uint32_t packetsPerBuffer = 0;
    std::int64_t currentPacket = 0;
    std::uint32_t isRunning = 0;
    bool isDone = false;
    // The platform's refusal of a queue made or started (the sound device could not be opened), or
    // the loss of the device while playing; kAudioOK again once a queue played through.
    plat::OSStatus deviceError = plat::kAudioOK;
    // Main thread: the sound device went away while playing (the queue stopped; its running
    // report has been made).
    std::function<void()> onDeviceLost;

  private:
    void setupNewQueueReportingErrors();
};
