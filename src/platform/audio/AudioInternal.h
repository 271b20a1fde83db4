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

// The microphone file, mono 16-bit at its own rate, with copies at other rates made on demand.
class MicData {
  public:
    MicData(std::vector<std::int16_t> samples, int rate, bool loop) : rate_(rate), loop_(loop) {
        byRate_[rate] = std::make_shared<const std::vector<std::int16_t>>(std::move(samples));
    }
    // The samples at `rate` (resampled once, then kept).
    std::shared_ptr<const std::vector<std::int16_t>> atRate(int rate);
    int rate() const { return rate_; }
    bool loops() const { return loop_; }
    double duration() const;

  private:
    std::mutex m_;
    int rate_;
    bool loop_;
    std::map<int, std::shared_ptr<const std::vector<std::int16_t>>> byRate_;
};

// Frames [start, start + frames) of the microphone time line into `out` (interleaved,
// `channels` copies of each sample); silence before 0 and after the end (unless looping).
void readMicFrames(const std::vector<std::int16_t>& mic, bool loop, std::int64_t start,
                   std::uint32_t frames, std::uint32_t channels, std::int16_t* out);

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

  private:
    CaptureWriter() = default;
    void appendLocked(const std::int16_t* samples, std::size_t count);
    void writeHeaderLocked();
    mutable std::mutex m_;
    int fd_ = -1;
    std::string path_;
    int rate_ = 11025;
    bool gaps_ = true;
    bool haveEpoch_ = false;
    double epoch_ = 0;
    std::uint64_t frames_ = 0;
};

// The current configuration's shared parts.
std::shared_ptr<MicData> currentMic();
std::shared_ptr<CaptureWriter> currentCapture();
// The microphone's time line starts at the first start of an input queue.
double micEpoch(double now);  // sets it to `now` the first time

// SDL audio subsystem, initialised on first use; false when it cannot be.
bool ensureSdlAudio();
int sdlCaptureDeviceCount();

}  // namespace plat::audio_detail
