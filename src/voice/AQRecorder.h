#pragma once
// The microphone side of listen-and-repeat: takes the input queue's buffers (0.1 s of mono
// 16-bit 11025 Hz each) and feeds them to the one SoundProcessing, which it owns. Listening can be
// paused without stopping the microphone (the character must not hear its own sounds); when the
// processor reports the end of an utterance the recorder flushes the pitch shifter once and
// raises isDone, which the main screen polls. Nothing is written to disk.
//
// Threads: StartRecord / StopRecord / PauseListening / ResumeListening run on the main thread;
// MyInputBufferHandler runs on the input queue's own thread and takes only the processing lock.
// The flags read or written by both are atomic.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/audio/AudioQueue.h"
#include "voice/CAStreamBasicDescription.h"

class SoundProcessing;

// Whether listening is paused, and the resume count-down, in one atomic word: the input thread's
// count-down step and the main thread's pause can then never interleave (a pause landing between
// "is a count-down running?" and "it ended: listen again" would be lost, and the microphone
// would hear the character's own sound).
class ListenGate {
  public:
    bool paused() const { return (word_.load() & kPausedBit) != 0; }
    std::int32_t skip() const { return static_cast<std::int32_t>(word_.load() & kSkipMask); }
    // Sets or clears the paused flag alone (the main screen's direct switch).
    void setPaused(bool paused);
    // Paused, and any count-down cancelled.
    void pause() { word_.store(kPausedBit); }
    // Counts `buffers` arriving buffers down (the paused flag unchanged); the last one listens.
    void resumeAfter(std::int32_t buffers);
    // A buffer arrived: one step of a running count-down. Answers whether it is to be heard.
    bool admit();

  private:
    static constexpr std::uint32_t kPausedBit = 0x80000000u;
    static constexpr std::uint32_t kSkipMask = 0x7fffffffu;
    std::atomic<std::uint32_t> word_{0};
};

class AQRecorder {
  public:
    static constexpr int kNumberRecordBuffers = 3;
    static constexpr float kBufferDurationSeconds = 0.1f;

    AQRecorder();
    ~AQRecorder();
    AQRecorder(const AQRecorder&) = delete;
    AQRecorder& operator=(const AQRecorder&) = delete;

    // Starts listening: clears the processor, creates, primes and starts the input queue.
    // Failures are written to stderr as "Error: ... (...)"; whatever was created is kept for a
    // later StopRecord.
    void StartRecord(const std::string& fileName);
    // Stops the queue at once (no callback runs after it returns), disposes of it, sets isDone.
    void StopRecord();
    // Drops incoming buffers until ResumeListening, and asks the processor to clear.
    void PauseListening();
    // Drops four more buffers and listens again from the fifth (about 0.5 s later).
    void ResumeListening();

    // The recording format (11025 Hz mono 16-bit linear PCM; every other field zero).
    static CAStreamBasicDescription GetRecordingAudioFormat();
    // Bytes of a buffer holding `seconds` of the format (1103 frames = 2206 bytes for 0.1 s).
    int ComputeRecordBufferSize(const CAStreamBasicDescription& format, float seconds);

    // The input queue's callback.
    static void MyInputBufferHandler(void* inUserData, plat::AudioInputQueue* inAQ,
                                     plat::AudioQueueBuffer* inBuffer,
                                     const plat::AudioTimeStamp* inStartTime,
                                     std::uint32_t inNumPackets,
                                     const plat::PacketDescription* inPacketDesc);

    // The input queue's running listener: the queue stopped because its device went away.
    static void isRunningProc(void* inUserData, plat::AudioInputQueue* inAQ,
                              plat::AudioInputQueue::Property inID);

    bool IsRunning() const { return isRunning.load(); }
    SoundProcessing& processing() { return *soundProcessing; }

    // --- State, read and written by the main screen and the output queue ---
    std::atomic<bool> isDone{false};
    std::unique_ptr<SoundProcessing> soundProcessing;
    // isPaused (incoming buffers are dropped) and resumeSkip (buffers still to drop before a
    // paused listener resumes), kept together.
    ListenGate listenGate;
    std::string fileName;
    std::unique_ptr<plat::AudioInputQueue> queue;
    plat::AudioQueueBuffer* buffers[kNumberRecordBuffers] = {nullptr, nullptr, nullptr};
    std::int64_t recordPacket = 0;
    CAStreamBasicDescription recordFormat;
    std::atomic<bool> isRunning{false};
    // Main thread: the status of the last StartRecord's failing step (kAudioOK after a start
    // that worked).
    plat::OSStatus startError = plat::kAudioOK;
    // Main thread: the microphone went away while listening (the recorder no longer runs; the
    // dead queue is still to be disposed of with StopRecord).
    std::function<void()> onDeviceLost;
};
