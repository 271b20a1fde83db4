#pragma once
// Shared inner parts of the audio services (not for use outside src/platform/audio).
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/AudioSystem.h"

namespace plat::audio_detail {

// What the file microphone hears: mono 16-bit samples at `rate`, starting at `startTime`
// (plat::now() scale; NaN: when the microphone starts, i.e. at the first start of an input
// queue). Before the start and after the end it hears silence, unless it loops.
struct MicFeed {
    std::vector<std::int16_t> samples;
    int rate = 11025;
    bool loop = false;
    double startTime = 0;
    double duration() const { return rate > 0 ? static_cast<double>(samples.size()) / rate : 0; }
};

// The current feed (an atomic load: safe on the audio input thread); nullptr for none.
std::shared_ptr<const MicFeed> currentFeed();

// Frames [position, position + frames) of the microphone time line of a queue at `rate`, whose
// frame 0 is at `epoch`, into `out` (interleaved, `channels` copies of each sample).
void readMicFrames(const MicFeed* feed, double epoch, std::int64_t position, std::uint32_t frames,
                   double rate, std::uint32_t channels, std::int16_t* out);

// Everything played, appended to a WAV file whose header is right after every write.
class CaptureWriter {
  public:
    ~CaptureWriter();
    static std::shared_ptr<CaptureWriter> open(const std::string& path, int rate, bool gaps,
                                               std::string* error);
    // Interleaved 16-bit frames at `rate`, played from `startTime` (plat::now() scale).
    void write(const std::int16_t* samples, std::uint32_t frames, std::uint32_t channels,
               double rate, double startTime, float volume);
    void close();
    std::uint64_t frames() const;
    const std::string& path() const { return path_; }
    // The first write that failed ("PATH: No space left on device"); empty while all is well.
    // After a failure nothing more is written and the header counts only what is in the file.
    std::string error() const;

  private:
    CaptureWriter() = default;
    bool appendLocked(const std::int16_t* samples, std::size_t count);
    bool writeHeaderLocked();
    void failLocked(int error);
    mutable std::mutex m_;
    int fd_ = -1;
    std::string path_;
    int rate_ = 11025;
    bool gaps_ = true;
    bool haveEpoch_ = false;
    double epoch_ = 0;
    std::uint64_t frames_ = 0;
    std::string error_;
};

// The current configuration's shared parts.
std::shared_ptr<CaptureWriter> currentCapture();
// The microphone's time line starts at the first start of an input queue.
double micEpoch(double now);  // sets it to `now` the first time

// The file microphone unplugged (AudioSystem::setMicrophonePlugged(false)).
bool microphoneUnplugged();
// Every running input queue loses its device (AudioInputQueue.cpp).
void loseInputDevices();

// SDL audio subsystem, initialised on first use; false when it cannot be.
bool ensureSdlAudio();
int sdlCaptureDeviceCount();

}  // namespace plat::audio_detail
