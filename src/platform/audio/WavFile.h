#pragma once
// Small WAV reader and writer, plus conversion of any audio to mono at a given rate.
//
// Reading accepts RIFF/WAVE files in the common encodings: integer PCM of 8 (unsigned), 16, 24
// or 32 bits, IEEE float of 32 or 64 bits (clamped to full scale), A-law and mu-law, plain or
// WAVE_FORMAT_EXTENSIBLE, rates a microphone could give (kMinSampleRate to kMaxSampleRate) and
// up to 64 channels. Only regular files are read (never a device or a pipe), and the RIFF/WAVE
// header is checked before anything else is. Writing produces mono 16-bit PCM, the voice format.
// Resampling uses a real band-limited resampler (libswresample), not sample dropping.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plat {

constexpr int kMinSampleRate = 4000;
constexpr int kMaxSampleRate = 384000;
// Most samples (all channels) a whole-file read keeps in memory; longer files are streamed.
constexpr std::size_t kMaxSamplesInMemory = std::size_t{32} << 20;

// Decoded audio: interleaved samples, full scale = +-1.0.
struct PcmAudio {
    int sampleRate = 0;
    int channels = 0;
    std::vector<float> samples;

    size_t frameCount() const { return channels > 0 ? samples.size() / channels : 0; }
    double duration() const {
        return sampleRate > 0 ? static_cast<double>(frameCount()) / sampleRate : 0.0;
    }
};

// Streams a WAV file: the header is checked first, then samples are decoded a piece at a time.
class WavReader {
  public:
    WavReader();
    ~WavReader();
    WavReader(const WavReader&) = delete;
    WavReader& operator=(const WavReader&) = delete;

    // Opens a regular file and reads its header; false with a one-line reason naming the file.
    bool open(const std::string& path, std::string* error = nullptr);
    int sampleRate() const;
    int channels() const;
    std::uint64_t frameCount() const;  // frames of the data chunk, as far as the file goes
    // Reads up to maxFrames frames (interleaved, full scale +-1.0); answers how many were read,
    // 0 at the end or after a read error (error() then says why).
    std::size_t read(float* out, std::size_t maxFrames);
    const std::string& error() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Band-limited resampling of a mono signal fed piece by piece.
class MonoResampler {
  public:
    MonoResampler(int fromRate, int toRate);
    ~MonoResampler();
    MonoResampler(const MonoResampler&) = delete;
    MonoResampler& operator=(const MonoResampler&) = delete;
    bool ok() const;
    // Appends the output for `count` more input samples to `out`.
    void push(const float* samples, std::size_t count, std::vector<float>& out);
    // Appends the rest (the filter's tail), up to the length the input stands for.
    void finish(std::vector<float>& out);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Any WAV file as mono 16-bit at a given rate, a piece at a time (memory stays small whatever
// the length of the file).
class Mono16Reader {
  public:
    Mono16Reader();
    ~Mono16Reader();
    bool open(const std::string& path, int sampleRate, std::string* error = nullptr);
    double sourceDuration() const;  // seconds of the file
    // Up to `max` samples into `out`; 0 at the end or after an error (error() then says why).
    std::size_t read(std::int16_t* out, std::size_t max);
    const std::string& error() const;

  private:
    WavReader wav_;
    std::unique_ptr<MonoResampler> resampler_;
    std::vector<float> frames_, mono_, pending_;
    std::size_t pendingPos_ = 0;
    bool sourceDone_ = false;
    std::string error_;
};

class WavFile {
  public:
    // Reads a whole WAV file (at most kMaxSamplesInMemory samples). On failure returns false and,
    // if `error` is given, stores a one-line reason that names the file ("x.wav: not a WAV file",
    // ...).
    static bool read(const std::string& path, PcmAudio& audio, std::string* error = nullptr);
    // Same, from bytes in memory; `name` is used in the error text.
    static bool parse(const uint8_t* data, size_t size, const std::string& name, PcmAudio& audio,
                      std::string* error = nullptr);

    // Writes mono 16-bit PCM. Returns false (with a reason) when the file cannot be written, and
    // then leaves no file behind.
    static bool writeMono16(const std::string& path, const int16_t* samples, size_t count,
                            int sampleRate, std::string* error = nullptr);

    // Reads any WAV and converts it to mono 16-bit at `sampleRate` (11025 for the voice),
    // refusing files longer than maxSeconds.
    static bool readMono16(const std::string& path, int sampleRate, std::vector<int16_t>& out,
                           std::string* error = nullptr, double maxSeconds = 3600.0);
};

// Mean of the channels of every frame.
std::vector<float> downmixToMono(const PcmAudio& audio);
// Band-limited resampling of a mono signal; returns the input unchanged when the rates match,
// nothing when a rate is outside kMinSampleRate..kMaxSampleRate or the result would be absurd.
std::vector<float> resampleMono(const float* samples, size_t count, int fromRate, int toRate);
// Float (+-1.0) to 16-bit with rounding and clipping (NaN is silence).
std::vector<int16_t> floatToInt16(const std::vector<float>& samples);
std::int16_t floatToInt16(double sample);
// Down-mix plus resampling plus conversion: what the voice path wants from any file.
std::vector<int16_t> toMono16(const PcmAudio& audio, int sampleRate);

}  // namespace plat
