#include "voice/SoundProcessing.h"

#include <soundtouch/SoundTouch.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

const float mul16bit2Float = 1.0f / 32768.0f;

// SoundTouch with its effective rate and tempo in view: their product is how much faster the
// output runs than the input (1.1 as configured, whatever the pitch).
//
// It also keeps its own count of the samples expected out, so that it can flush without the
// scratch buffer SoundTouch's own flush allocates: the flush runs on the audio input thread.
class PitchShifter : public soundtouch::SoundTouch {
  public:
    double speedFactor() const { return rate * tempo; }

    void putSamples(const soundtouch::SAMPLETYPE* samples, unsigned int n) override {
        expectedOut_ += static_cast<double>(n) / (static_cast<double>(rate) * tempo);
        SoundTouch::putSamples(samples, n);
    }
    unsigned int receiveSamples(soundtouch::SAMPLETYPE* out, unsigned int maxSamples) override {
        const unsigned int n = SoundTouch::receiveSamples(out, maxSamples);
        output_ += n;
        return n;
    }
    unsigned int receiveSamples(unsigned int maxSamples) override {
        const unsigned int n = SoundTouch::receiveSamples(maxSamples);
        output_ += n;
        return n;
    }
    void clear() override {
        SoundTouch::clear();
        expectedOut_ = 0;
        output_ = 0;
    }
    // Pushes the last samples out with silence, as SoundTouch::flush does, and trims the output
    // to what the input calls for. The input side keeps its state until clear().
    void flush() {
        static const soundtouch::SAMPLETYPE kSilence[128] = {};
        long still = static_cast<long>(expectedOut_ + 0.5) - output_;
        if (still < 0) still = 0;
        for (int i = 0; numSamples() < static_cast<unsigned int>(still) && i < 200; ++i)
            putSamples(kSilence, 128);
        adjustAmountOfSamples(static_cast<unsigned int>(still));
    }

  private:
    double expectedOut_ = 0;
    long output_ = 0;
};

namespace {

constexpr float kSmoothingTaps[5] = {0.0915682465f, 0.24874264f, 0.319378138f, 0.24874264f,
                                     0.0915682465f};

void prepareShifter(PitchShifter& st);

inline int32_t magnitude(int16_t s) {
    return std::abs(static_cast<int32_t>(s));
}

int32_t chunkPeak(const int16_t* samples, uint32_t count) {
    int32_t peak = 0;
    for (uint32_t i = 0; i < count; ++i) peak = std::max(peak, magnitude(samples[i]));
    return peak;
}

}  // namespace

bool isSilenceInBuffer(const int16_t* samples, uint32_t count, int32_t level) {
    if (count == 0) return true;
    const int32_t threshold =
        std::max(static_cast<int32_t>(1.2 * static_cast<double>(level)), level + 1000);
    uint32_t loud = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (magnitude(samples[i]) > threshold) ++loud;
    }
    return loud < 20;
}

bool isSpeachStart(const int16_t* samples, uint32_t count, int32_t level) {
    if (count == 0) return false;
    const int32_t threshold =
        std::max(static_cast<int32_t>(1.3 * static_cast<double>(level)), level + 2000);
    uint32_t loud = 0;
    int64_t sum = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t m = magnitude(samples[i]);
        if (m > threshold) ++loud;
        sum += m;
    }
    return loud > 20 && sum >= 50 * static_cast<int64_t>(count);
}

float autoCorrelation(const float* x, int32_t n, int32_t maxLag, int32_t sampleRate) {
    const int32_t m = std::min(maxLag, n);
    if (m <= 10) return 0.0f;
    float best = 0.0f;
    int32_t bestLag = 0;
    for (int32_t lag = 10; lag < m; ++lag) {
        float r = 0.0f;
        const float* y = x + lag;
        const int32_t terms = m - lag;
        for (int32_t j = 0; j < terms; ++j) r += x[j] * y[j];
        if (r > best) {
            best = r;
            bestLag = lag;
        }
    }
    if (bestLag == 0) return 0.0f;
    return static_cast<float>(sampleRate / bestLag);
}

SoundProcessing::SoundProcessing(uint32_t capacity_, uint32_t receiveSize)
    : capacity(capacity_),
      receiveChunk(receiveSize),
      binCount(static_cast<int32_t>(static_cast<uint64_t>(capacity_) * 10 / kSampleRate)) {
    outputBuffer = std::make_unique<float[]>(capacity);
    scratchBuffer = std::make_unique<float[]>(kMaxChunk);
    preSpeechBuffer = std::make_unique<int16_t[]>(kMaxChunk);
    pitchBuffer = std::make_unique<float[]>(kPitchMaxSamples);
    analysisBuffer = std::make_unique<float[]>(kPitchMaxSamples + 6);
    // One processor per shift the analysis can choose: -4, -8 and the linear range between,
    // reached by the whole lags of 170..260 Hz. The first is the one initSoundTouch configures.
    std::vector<float> shifts = {-4.0f};
    for (int32_t lag = 1; lag <= kPitchMaxLag; ++lag) {
        const float pitch = static_cast<float>(kSampleRate / lag);
        if (pitch <= 20.0f || pitch >= 700.0f) continue;
        const float s = semitonesForPitch(pitch);
        if (std::find(shifts.begin(), shifts.end(), s) == shifts.end()) shifts.push_back(s);
    }
    for (float s : shifts) {
        std::unique_ptr<PitchShifter> st = initSoundTouch();
        if (s != -4.0f) st->setPitchSemiTones(static_cast<double>(s));
        prepareShifter(*st);
        pitchShifterPool.emplace_back(s, std::move(st));
    }
    pitchShifter = pitchShifterPool.front().second.get();
    detectedPitch = -4;
    pitchSemitones = -4.0f;
    levelBins = std::make_unique<int32_t[]>(static_cast<size_t>(std::max(binCount, 0)));
    ClearBuffer();
    std::fill(std::begin(peakHistory), std::end(peakHistory), 0);
}

SoundProcessing::~SoundProcessing() = default;

std::unique_ptr<PitchShifter> SoundProcessing::initSoundTouch() {
    auto st = std::make_unique<PitchShifter>();
    st->setSampleRate(kSampleRate);
    st->setChannels(1);
    st->setTempoChange(10.0);
    st->setPitchSemiTones(-4);
    st->setRateChange(0.0);
    st->setSetting(SETTING_USE_QUICKSEEK, 0);
    st->setSetting(SETTING_USE_AA_FILTER, 0);
    st->setSetting(SETTING_SEQUENCE_MS, 40);
    st->setSetting(SETTING_SEEKWINDOW_MS, 15);
    st->setSetting(SETTING_OVERLAP_MS, 8);

    return st;
}

namespace {

// Lets a processor size its internal queues once, at construction, for the largest bursts the
// voice path produces (a pre-speech chunk plus a chunk, or a restart with the whole analysis
// buffer plus a chunk), so that feeding it on the audio thread never has to grow them.
// clear() keeps the memory and forgets the samples.
void prepareShifter(PitchShifter& st) {
    std::vector<float> zeros(SoundProcessing::kMaxChunk, 0.0f);
    std::vector<float> sink(4096);
    for (int burst = 0; burst < 1; ++burst) {
        st.putSamples(zeros.data(), SoundProcessing::kMaxChunk);
        st.putSamples(zeros.data(), SoundProcessing::kMaxChunk);
        while (st.receiveSamples(sink.data(), 4096) > 0) {
        }
    }
    st.flush();
    while (st.receiveSamples(sink.data(), 4096) > 0) {
    }
    st.clear();
}

}  // namespace

PitchShifter* SoundProcessing::shifterFor(float semitones) const {
    for (const auto& [s, st] : pitchShifterPool)
        if (s == semitones) return st.get();
    return nullptr;
}

double SoundProcessing::speedFactor() const {
    return pitchShifter ? pitchShifter->speedFactor() : 1.0;
}

void SoundProcessing::ClearBuffer() {
    normalizationPeak = 0.0f;
    silentSampleCount = 0;
    trailingSilence = 0;
    writePosition = 0;
    speechStarted = false;
    speechEnded = false;
    silentChunkCount = 0;
    preSpeechCount = 0;
    binsFilled = 0;
    noiseLevel = 0;
    chunksAdded = 0;
    clearRequested = false;
    pitchSampleCount = 0;
    std::fill_n(levelBins.get(), std::max(binCount, 0), -1);
}

void SoundProcessing::SetSilenceListeningTime(bool longerSilence) {
    silenceChunkLimit = longerSilence ? 30 : 5;
}

void SoundProcessing::SetSoundMode(int32_t mode) {
    soundMode = mode;
}

void SoundProcessing::pushPeak(const int16_t* samples, uint32_t count) {
    std::memmove(peakHistory, peakHistory + 1, sizeof(int32_t) * (kPeakHistorySize - 1));
    peakHistory[kPeakHistorySize - 1] = chunkPeak(samples, count);
}

void SoundProcessing::UpdateSilenceAvg(const int16_t* samples, uint32_t count) {
    pushPeak(samples, count);
    int32_t sum = 0;
    for (int32_t p : peakHistory) sum += p;
    noiseLevel = sum / kPeakHistorySize;
}

void SoundProcessing::ConvertInt16ToFloat(const int16_t* source, float* destination,
                                          int32_t count) {
    const float gain = mul16bit2Float * 4.0f;
    for (int32_t i = 0; i < count; ++i) {
        const float y = static_cast<float>(source[i]) * gain;
        if (static_cast<double>(y) > 0.99)
            destination[i] = 0.99f;
        else if (static_cast<double>(y) < -0.99)
            destination[i] = -0.99f;
        else
            destination[i] = y;
    }
}

int32_t SoundProcessing::Add16BitData(const int16_t* samples, uint32_t count) {
    if (count <= kMaxChunk) return addChunk(samples, count);
    // Longer input than one chunk buffer holds: take it as consecutive chunks.
    int32_t total = 0;
    for (uint32_t offset = 0; offset < count; offset += kMaxChunk)
        total += addChunk(samples + offset, std::min(kMaxChunk, count - offset));
    return total;
}

int32_t SoundProcessing::addChunk(const int16_t* samples, uint32_t count) {
    if (clearRequested) ClearBuffer();
    ++chunksAdded;

    if (!speechStarted) {
        if (chunksAdded == 1) {
            // The first chunk after a clear only calibrates the background level.
            UpdateSilenceAvg(samples, count);
        } else if (isSpeachStart(samples, count, noiseLevel)) {
            speechStarted = true;
            if (preSpeechCount > 0) {
                // Keep the beginning of the first word.
                ConvertInt16ToFloat(preSpeechBuffer.get(), scratchBuffer.get(), preSpeechCount);
                pitchShifter->putSamples(scratchBuffer.get(), preSpeechCount);
            }
        } else {
            if (count > 0) std::memcpy(preSpeechBuffer.get(), samples, count * sizeof(int16_t));
            preSpeechCount = static_cast<int32_t>(count);
            UpdateSilenceAvg(samples, count);
        }
    } else if (!speechEnded) {
        if (isSilenceInBuffer(samples, count, noiseLevel)) {
            const int32_t previousRun = silentChunkCount;
            ++silentChunkCount;
            silentSampleCount += static_cast<int32_t>(count);
            if (silentChunkCount >= silenceChunkLimit) {
                speechEnded = true;
                const double keep = silenceChunkLimit == 30 ? 0.9 : 0.5;
                silentSampleCount = static_cast<int32_t>(silentSampleCount * keep);
                const float speed = static_cast<float>(std::clamp(speedFactor(), 0.2, 2.0));
                silentSampleCount =
                    static_cast<int32_t>(static_cast<float>(silentSampleCount) / speed);
                trailingSilence = silentSampleCount;
            }
            // The background may have moved while the user spoke: learn from the silence
            // (except its first chunk, which may still hold the end of a word).
            if (previousRun >= 1) pushPeak(samples, count);
        } else {
            silentChunkCount = 0;
            silentSampleCount = 0;
        }
    }

    if (!speechStarted) return 0;

    ConvertInt16ToFloat(samples, scratchBuffer.get(), static_cast<int32_t>(count));
    if (count > 0) pitchShifter->putSamples(scratchBuffer.get(), count);
    HandlePitchCorrection(scratchBuffer.get(), count);

    int32_t total = 0;
    for (;;) {
        if (static_cast<uint64_t>(writePosition) + receiveChunk > capacity) {
            speechEnded = true;  // the output buffer is full
            break;
        }
        float* dest = outputBuffer.get() + writePosition;
        const int32_t received =
            static_cast<int32_t>(pitchShifter->receiveSamples(dest, receiveChunk));
        FindMaxForNormalization(dest, received, &normalizationPeak);
        writePosition += received;
        total += received;
        if (received == 0) break;
    }

    UpdateAnimationFrames();

    // A clear requested by another thread while this chunk was in flight must not leave the
    // state at "speech ended": the clear happens at the start of the next chunk.
    if (clearRequested) speechEnded = false;
    return total;
}

int32_t SoundProcessing::FlushProcessingBuffer() {
    pitchShifter->flush();
    const int32_t n = Add16BitData(nullptr, 0);
    // What the flush pushed out has been collected; the next utterance starts afresh.
    pitchShifter->clear();
    return n;
}

int32_t SoundProcessing::availableSamples() const {
    if (trailingSilence == 0) return writePosition;
    return std::max(writePosition - trailingSilence, 0);
}

uint32_t SoundProcessing::ReadFromBuffer(int16_t* out, uint32_t startIndex,
                                         int32_t maxCount) const {
    const int64_t available = availableSamples();
    if (static_cast<int64_t>(startIndex) >= available) return 0;
    const int64_t n = std::min<int64_t>(available - startIndex, maxCount);
    if (n <= 0) return 0;
    const float gain = normalizationPeak == 0.0f ? kReadOutPeak : kReadOutPeak / normalizationPeak;
    const float* src = outputBuffer.get() + startIndex;
    for (int64_t i = 0; i < n; ++i) {
        const float y = std::clamp(src[i] * gain, -kReadOutPeak, kReadOutPeak);
        out[i] = static_cast<int16_t>(y);
    }
    return static_cast<uint32_t>(n);
}

int32_t SoundProcessing::CopyBuffer(int16_t* out, int32_t maxCount) const {
    return static_cast<int32_t>(ReadFromBuffer(out, 0, maxCount));
}

int SoundProcessing::readSamples(int16_t* out, int64_t startIndex, int maxCount) const {
    return static_cast<int>(ReadFromBuffer(out, static_cast<uint32_t>(startIndex), maxCount));
}

void SoundProcessing::HandlePitchCorrection(const float* samples, uint32_t count) {
    if (pitchSampleCount >= kPitchMinSamples) return;
    const int32_t n = static_cast<int32_t>(
        std::min<uint32_t>(count, static_cast<uint32_t>(kPitchMaxSamples - pitchSampleCount)));
    if (n == 0) return;
    std::memcpy(pitchBuffer.get() + pitchSampleCount, samples, n * sizeof(float));
    pitchSampleCount += n;
    if (pitchSampleCount < kPitchMinSamples) return;

    const int32_t total = pitchSampleCount;
    // Five-tap smoothing: work[j] is the filter of the input ending at j.
    float* work = analysisBuffer.get();
    std::fill_n(work, total + 6, 0.0f);
    const float* in = pitchBuffer.get();
    for (int32_t i = 0; i < total; ++i) {
        for (int k = 0; k < 5; ++k) work[i + k] += in[i] * kSmoothingTaps[k];
    }

    // Three estimates over the stretch after the first 0.2 s; the lowest valid one wins.
    const int32_t stretch = (total - kPitchSkip) / 3;
    float pitch = 1200.0f;
    bool found = false;
    for (int part = 0; part < 3; ++part) {
        const float f =
            autoCorrelation(work + kPitchSkip + part * stretch, stretch, kPitchMaxLag, kSampleRate);
        if (f > 20.0f && f < 700.0f && f < pitch) {
            pitch = f;
            found = true;
        }
    }
    if (!found) return;

    detectedPitch = static_cast<int32_t>(pitch);
    const float shift = semitonesForPitch(pitch);
    if (shift == pitchSemitones.load()) return;

    // A new shift: start the output again from the beginning of the utterance.
    pitchShifter->clear();
    writePosition = 0;
    normalizationPeak = 0.0f;
    pitchSemitones = shift;
    if (PitchShifter* tuned = shifterFor(shift)) {
        pitchShifter = tuned;
        pitchShifter->clear();
    } else {
        pitchShifter->setPitchSemiTones(static_cast<double>(shift));  // not reached at 11025 Hz
    }
    pitchShifter->putSamples(pitchBuffer.get(), static_cast<uint32_t>(total));
}

float SoundProcessing::semitonesForPitch(float pitch) {
    if (pitch < 170.0f) return -4.0f;
    if (pitch >= 260.0f) return -8.0f;
    return ((260.0f - pitch) / -90.0f + 1.0f) * -4.0f + (-4.0f);
}

void SoundProcessing::FindMaxForNormalization(const float* samples, int32_t count, float* peak) {
    float m = 0.0f;
    for (int32_t i = 0; i < count; ++i) m = std::max(m, std::fabs(samples[i]));
    if (peak && m > *peak) *peak = m;
}

void SoundProcessing::UpdateAnimationFrames() {
    if (binsFilled >= binCount) {
        std::fputs("Warning: Audio Bins full\n", stderr);
    } else {
        const int32_t complete = writePosition / kBinSamples;
        // Bounded by binCount too: a capacity that is not a multiple of the bin size could
        // otherwise hold one more whole bin than levelBins has room for.
        const int32_t end = std::min(complete, binCount);
        for (int32_t i = binsFilled; i < end; ++i) {
            if (levelBins[i] != -1) continue;
            int32_t histogram[32] = {};
            const float* bin = outputBuffer.get() + static_cast<size_t>(i) * kBinSamples;
            for (int32_t j = 0; j < kBinSamples; ++j) {
                const int32_t bucket =
                    std::min(static_cast<int32_t>(std::fabs(bin[j]) * 32.0f), 31);
                ++histogram[bucket];
            }
            int32_t level = 0;
            for (int32_t b = 31; b >= 0; --b) {
                if (histogram[b] > 22) {
                    level = b;
                    break;
                }
            }
            levelBins[i] = level * 1024;
            binsFilled = i + 1;
        }
    }
    if (speechEnded) SyncAnimationFrames();
}

void SoundProcessing::SyncAnimationFrames() {
    const int32_t count = binsFilled - (silenceChunkLimit == 30 ? 23 : 4);
    if (SoundProcessingDelegate* d = delegate.load()) d->setAudioChunks(levelBins.get(), count, 0);
}
