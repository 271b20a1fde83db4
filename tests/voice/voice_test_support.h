#pragma once
// Helpers for the voice tests: synthetic chunks, generated speech, a listener loop that drives
// SoundProcessing the way the audio input queue does, and an independent pitch estimator used
// to measure what the processing did.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/WavFile.h"
#include "voice/SoundProcessing.h"

extern char** environ;

namespace voicetest {

constexpr uint32_t kChunk = 1103;
constexpr double kRate = 11025.0;

inline std::vector<int16_t> constant(int16_t value, uint32_t n = kChunk) {
    return std::vector<int16_t>(n, value);
}

// Alternating +-amplitude: peak and mean magnitude both equal `amplitude`.
inline std::vector<int16_t> square(int16_t amplitude, uint32_t n = kChunk) {
    std::vector<int16_t> v(n);
    for (uint32_t i = 0; i < n; ++i) v[i] = (i & 1) ? amplitude : static_cast<int16_t>(-amplitude);
    return v;
}

inline std::vector<int16_t> tone(double hz, double amplitude, uint32_t n, uint32_t phase = 0) {
    std::vector<int16_t> v(n);
    for (uint32_t i = 0; i < n; ++i)
        v[i] = static_cast<int16_t>(
            std::lround(amplitude * std::sin(2.0 * M_PI * hz * (i + phase) / kRate)));
    return v;
}

// Deterministic Gaussian noise (own generator, so the figures do not depend on the library).
class Noise {
  public:
    explicit Noise(uint64_t seed) : state_(seed * 2862933555777941757ULL + 3037000493ULL) {}
    double uniform() {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return ((state_ >> 11) + 0.5) / 9007199254740992.0;
    }
    double gaussian() {
        const double u1 = uniform(), u2 = uniform();
        return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * M_PI * u2);
    }
    std::vector<int16_t> samples(size_t n, double sigma) {
        std::vector<int16_t> v(n);
        for (auto& s : v) s = clip(sigma * gaussian());
        return v;
    }
    static int16_t clip(double x) {
        return static_cast<int16_t>(std::clamp(std::lround(x), -32768L, 32767L));
    }

  private:
    uint64_t state_;
};

// Runs a program with the given arguments (no shell); returns its exit status or -1.
inline int run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string dataDir() {
    const std::string dir = std::string(YM_TEST_DATA_DIR) + "/voice";
    std::filesystem::create_directories(dir);
    return dir;
}

// A phrase spoken by espeak-ng with the given voice and pitch (0..99), as 11025 Hz mono.
// Generated once into the test data directory.
inline std::vector<int16_t> spokenPhrase(const std::string& name, const std::string& voice,
                                         int pitch, const std::string& text) {
    const std::string path = dataDir() + "/" + name + ".wav";
    if (!std::filesystem::exists(path)) {
        const std::string tmp = path + ".part.wav";
        if (run({"espeak-ng", "-v", voice, "-p", std::to_string(pitch), "-s", "150", "-w", tmp,
                 text}) != 0)
            return {};
        std::filesystem::rename(tmp, path);
    }
    std::vector<int16_t> out;
    if (!plat::WavFile::readMono16(path, 11025, out)) return {};
    return out;
}

// `lead` seconds of noise, the phrase, `tail` seconds of noise; the noise floor runs throughout.
inline std::vector<int16_t> withNoiseFloor(const std::vector<int16_t>& phrase, double lead,
                                           double tail, double sigma, uint64_t seed) {
    const size_t a = static_cast<size_t>(lead * kRate), b = static_cast<size_t>(tail * kRate);
    Noise noise(seed);
    std::vector<int16_t> out = noise.samples(a + phrase.size() + b, sigma);
    for (size_t i = 0; i < phrase.size(); ++i)
        out[a + i] = Noise::clip(static_cast<double>(out[a + i]) + phrase[i]);
    return out;
}

struct Utterance {
    long startChunk = -1;  // chunk that started the speech
    long endChunk = -1;    // chunk that ended it
    int32_t pitch = 0;     // detectedPitch at the end
    float shift = 0;       // pitchSemitones at the end
    int levels = 0;        // count handed to the delegate
    int32_t trailingSilence = 0;
    int32_t silentChunks = 0;
    std::vector<int16_t> replay;  // the read-out
};

class LevelSink : public SoundProcessingDelegate {
  public:
    void setAudioChunks(const int* values, int count, int repeat) override {
        calls++;
        lastCount = count;
        lastRepeat = repeat;
        last.assign(values, values + std::max(count, 0));
    }
    int calls = 0, lastCount = 0, lastRepeat = -1;
    std::vector<int> last;
};

// Listens to a whole recording as the input queue does (1103-sample chunks; after the end of an
// utterance the next chunk is dropped, the shifter flushed, the read-out taken and the buffer
// cleared). Silence is appended at the end so that speech still going on there can end.
inline std::vector<Utterance> listen(const std::vector<int16_t>& samples, SoundProcessing& sp) {
    LevelSink sink;
    sp.delegate = &sink;
    sp.ClearBuffer();
    std::vector<Utterance> found;
    Utterance current;
    std::vector<int16_t> input = samples;
    input.resize(input.size() + 40 * kChunk, 0);
    long index = 0;
    for (size_t off = 0; off < input.size(); off += kChunk, ++index) {
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(kChunk, input.size() - off));
        std::lock_guard<std::mutex> lock(sp.processingLock);
        if (sp.speechEnded) {
            sp.FlushProcessingBuffer();
            current.pitch = sp.detectedPitch;
            current.shift = sp.pitchSemitones;
            current.levels = sink.lastCount;
            current.trailingSilence = sp.trailingSilence;
            current.replay.resize(static_cast<size_t>(sp.availableSamples()));
            sp.CopyBuffer(current.replay.data(), static_cast<int32_t>(current.replay.size()));
            found.push_back(current);
            current = Utterance();
            sp.ClearBuffer();
            continue;
        }
        const bool wasStarted = sp.speechStarted;
        sp.Add16BitData(input.data() + off, n);
        if (!wasStarted && sp.speechStarted) current.startChunk = index;
        if (sp.speechEnded && current.endChunk < 0) {
            current.endChunk = index;
            current.silentChunks = sp.silentChunkCount;
        }
    }
    sp.delegate = nullptr;
    return found;
}

// Reference pitch estimator (YIN with parabolic refinement) over frames of 40 ms; returns the
// median pitch of the voiced frames, 0 when none.
inline double medianPitch(const std::vector<int16_t>& x, size_t from = 0, size_t to = SIZE_MAX,
                          double minHz = 50, double maxHz = 500) {
    to = std::min(to, x.size());
    const int w = 441;  // 40 ms window
    const int tauMin = static_cast<int>(kRate / maxHz), tauMax = static_cast<int>(kRate / minHz);
    std::vector<double> d(tauMax + 2), cm(tauMax + 2);
    std::vector<double> pitches;
    double peak = 0;
    for (size_t i = from; i < to; ++i) peak = std::max(peak, std::fabs(double(x[i])));
    for (size_t start = from; start + w + tauMax + 1 < to; start += 110) {
        double energy = 0;
        for (int j = 0; j < w; ++j) energy += double(x[start + j]) * x[start + j];
        if (std::sqrt(energy / w) < 0.05 * peak) continue;  // quiet: not voiced
        for (int tau = 1; tau <= tauMax + 1; ++tau) {
            double s = 0;
            for (int j = 0; j < w; ++j) {
                const double diff = double(x[start + j]) - x[start + j + tau];
                s += diff * diff;
            }
            d[tau] = s;
        }
        double running = 0;
        cm[0] = 1;
        for (int tau = 1; tau <= tauMax + 1; ++tau) {
            running += d[tau];
            cm[tau] = running > 0 ? d[tau] * tau / running : 1;
        }
        int best = -1;
        for (int tau = tauMin; tau <= tauMax; ++tau) {
            if (cm[tau] < 0.15) {
                while (tau + 1 <= tauMax && cm[tau + 1] < cm[tau]) ++tau;
                best = tau;
                break;
            }
        }
        if (best < 0) continue;
        const double a = cm[best - 1], b = cm[best], c = cm[best + 1];
        const double denom = a - 2 * b + c;
        const double refined = best + (denom != 0 ? 0.5 * (a - c) / denom : 0.0);
        pitches.push_back(kRate / refined);
    }
    if (pitches.empty()) return 0;
    std::nth_element(pitches.begin(), pitches.begin() + pitches.size() / 2, pitches.end());
    return pitches[pitches.size() / 2];
}

}  // namespace voicetest
