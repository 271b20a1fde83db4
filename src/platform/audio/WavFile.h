#pragma once
// Small WAV reader and writer, plus conversion of any audio to mono at a given rate.
//
// Reading accepts RIFF/WAVE files in the common encodings: integer PCM of 8 (unsigned), 16, 24
// or 32 bits, IEEE float of 32 or 64 bits, A-law and mu-law, plain or WAVE_FORMAT_EXTENSIBLE,
// any sample rate and channel count. Writing produces mono 16-bit PCM, the voice format.
// Resampling uses a real band-limited resampler (libswresample), not sample dropping.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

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

class WavFile {
  public:
    // Reads a whole WAV file. On failure returns false and, if `error` is given, stores a
    // one-line reason that names the file ("x.wav: not a WAV file", ...).
    static bool read(const std::string& path, PcmAudio& audio, std::string* error = nullptr);
    // Same, from bytes in memory; `name` is used in the error text.
    static bool parse(const uint8_t* data, size_t size, const std::string& name, PcmAudio& audio,
                      std::string* error = nullptr);

    // Writes mono 16-bit PCM. Returns false (with a reason) when the file cannot be written.
    static bool writeMono16(const std::string& path, const int16_t* samples, size_t count,
                            int sampleRate, std::string* error = nullptr);

    // Reads any WAV and converts it to mono 16-bit at `sampleRate` (11025 for the voice).
    static bool readMono16(const std::string& path, int sampleRate, std::vector<int16_t>& out,
                           std::string* error = nullptr);
};

// Mean of the channels of every frame.
std::vector<float> downmixToMono(const PcmAudio& audio);
// Band-limited resampling of a mono signal; returns the input unchanged when the rates match.
std::vector<float> resampleMono(const float* samples, size_t count, int fromRate, int toRate);
// Float (+-1.0) to 16-bit with rounding and clipping.
std::vector<int16_t> floatToInt16(const std::vector<float>& samples);
// Down-mix plus resampling plus conversion: what the voice path wants from any file.
std::vector<int16_t> toMono16(const PcmAudio& audio, int sampleRate);

}  // namespace plat
