#pragma once
// The voice buffer, speech detector and processor behind listen-and-repeat.
//
// The audio input queue hands every chunk of microphone samples (mono, 16-bit, 11025 Hz, usually
// 1103 samples = 0.1 s) to Add16BitData under `processingLock`. The object decides whether the
// user has started or stopped speaking against a running background level; from the start of
// speech it feeds the samples to a SoundTouch pitch shifter (lower by 4 to 8 semitones chosen
// from the speaker's own pitch, 1.1x as fast) and collects the result in `outputBuffer`. Once the
// speech has ended, ReadFromBuffer serves the result normalised to a peak of 25000 and the
// loudness levels (one per 1102 output samples) go to the delegate, the talking animation.
//
// Threads: Add16BitData and FlushProcessingBuffer run on the audio input thread; every caller of
// those two holds `processingLock`. The main thread talks to the object only through the atomic
// flags (it sets `clearRequested` and clears `speechEnded`; the input thread then clears at the
// start of its next chunk) and reads the result after the end of speech. Add16BitData never
// allocates: every buffer is allocated by the constructor.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/audio/SampleSource.h"

// 1 / 32768: converts a 16-bit sample to the float range.
extern const float mul16bit2Float;

// Receiver of the loudness levels (the talking animation). `values` points at `count` levels
// (level 0..31 times 1024); `count` may be zero or negative for very short utterances. The
// receiver must copy what it uses before returning and make its new list visible as a whole:
// the call comes from the audio input thread as well as from the main thread.
class SoundProcessingDelegate {
  public:
    virtual ~SoundProcessingDelegate() = default;
    virtual void setAudioChunks(const int* values, int count, int chunksToRepeatAtEnd) = 0;
};

// The SoundTouch processor as configured by SoundProcessing::initSoundTouch (defined in the .cpp;
// exposes the effective rate x tempo, the speed factor).
class PitchShifter;

// Silence test: fewer than 20 samples louder than max(1.2 x level, level + 1000). The threshold
// is computed in 32-bit, so any level (0 .. 32768) is handled without wrapping. Empty -> silent.
bool isSilenceInBuffer(const int16_t* samples, uint32_t count, int32_t level);

// Speech-start test: more than 20 samples louder than max(1.3 x level, level + 2000) and a mean
// magnitude of at least 50. Empty -> never.
bool isSpeachStart(const int16_t* samples, uint32_t count, int32_t level);

// Pitch estimate of one stretch (the first lag in 10..min(maxLag, count)-1 whose autocorrelation
// beats every earlier one and 0), as sampleRate / lag in integer arithmetic; 0 when none.
float autoCorrelation(const float* samples, int32_t count, int32_t maxLag, int32_t sampleRate);

class SoundProcessing : public plat::SampleSource {
  public:
    // Fixed facts of the voice format and of the processing.
    static constexpr int32_t kSampleRate = 11025;
    static constexpr uint32_t kMaxChunk = 11025;  // size of scratchBuffer / preSpeechBuffer
    static constexpr uint32_t kRecorderCapacity = 165375;  // 15 s, what the input queue uses
    static constexpr uint32_t kRecorderReceiveSize = 2048;
    static constexpr int32_t kBinSamples = 1102;       // output samples per loudness level
    static constexpr int32_t kPitchMinSamples = 5512;  // gathered before the pitch analysis
    static constexpr int32_t kPitchMaxSamples = 11025;
    static constexpr int32_t kPitchSkip = 2204;  // filtered samples skipped by the analysis
    static constexpr int32_t kPitchMaxLag = 1102;
    static constexpr float kReadOutPeak = 25000.0f;
    static constexpr int kPeakHistorySize = 5;

    SoundProcessing(uint32_t capacity, uint32_t receiveSize);
    ~SoundProcessing() override;
    SoundProcessing(const SoundProcessing&) = delete;
    SoundProcessing& operator=(const SoundProcessing&) = delete;

    // --- Detection and the output buffer ---

    // Processes one chunk (callers hold processingLock); returns the number of output samples
    // appended during the call. Input longer than kMaxChunk is processed as consecutive chunks of
    // at most kMaxChunk samples.
    int32_t Add16BitData(const int16_t* samples, uint32_t count);
    // Flushes the pitch shifter and collects what it still held (callers hold processingLock).
    int32_t FlushProcessingBuffer();
    // Resets for a new utterance (keeps the background history, the shift and the delegate).
    void ClearBuffer();
    // Copies up to maxCount samples of the trimmed, normalised result from startIndex on.
    uint32_t ReadFromBuffer(int16_t* out, uint32_t startIndex, int32_t maxCount) const;
    int32_t CopyBuffer(int16_t* out, int32_t maxCount) const;
    // The player's source once speech has ended: ReadFromBuffer.
    int readSamples(int16_t* out, int64_t startIndex, int maxCount) const override;
    // Number of samples ReadFromBuffer can serve: writePosition - trailingSilence, at least 0.
    int32_t availableSamples() const;
    // true: about 3 s of silence (30 chunks) end the speech; false: about 0.5 s (5 chunks).
    void SetSilenceListeningTime(bool longerSilence);
    void SetSoundMode(int32_t mode);
    void UpdateSilenceAvg(const int16_t* samples, uint32_t count);
    // x 4 (1/8192) and clip to +-0.99.
    static void ConvertInt16ToFloat(const int16_t* source, float* destination, int32_t count);

    // --- Pitch shifting and loudness levels ---

    static std::unique_ptr<PitchShifter> initSoundTouch();
    void HandlePitchCorrection(const float* samples, uint32_t count);
    // The shift for a voice of the given pitch: -4 below 170 Hz, -8 from 260 Hz, linear between.
    static float semitonesForPitch(float pitchHz);
    static void FindMaxForNormalization(const float* samples, int32_t count, float* peak);
    void UpdateAnimationFrames();
    // Hands the levels to the delegate; a caller other than Add16BitData holds processingLock.
    void SyncAnimationFrames();
    // The pitch shifter's effective rate x tempo (1.1 as configured), or 1.0 without a shifter.
    double speedFactor() const;

    // The one lock every caller of Add16BitData / FlushProcessingBuffer holds. The audio input
    // thread takes nothing else.
    std::mutex processingLock;

    // --- State shared with other threads (atomic) ---
    std::atomic<bool> speechStarted{false};
    std::atomic<bool> speechEnded{false};
    std::atomic<bool> clearRequested{false};
    std::atomic<int32_t> detectedPitch{-4};    // Hz of the last estimate; -4 until the first
    std::atomic<float> pitchSemitones{-4.0f};  // the shift set on the pitch shifter
    std::atomic<SoundProcessingDelegate*> delegate{nullptr};  // not owned

    // --- State of the input thread (guarded by processingLock) ---
    const uint32_t capacity;
    const uint32_t receiveChunk;
    std::unique_ptr<float[]> outputBuffer;  // capacity entries
    int32_t writePosition = 0;
    float normalizationPeak = 0.0f;
    std::unique_ptr<float[]> scratchBuffer;      // kMaxChunk entries
    std::unique_ptr<int16_t[]> preSpeechBuffer;  // kMaxChunk entries
    int32_t preSpeechCount = 0;
    int32_t peakHistory[kPeakHistorySize] = {0, 0, 0, 0, 0};  // oldest first
    int32_t noiseLevel = 0;
    int32_t chunksAdded = 0;
    int32_t silentChunkCount = 0;
    int32_t silentSampleCount = 0;
    int32_t silenceChunkLimit = 5;
    int32_t trailingSilence = 0;
    int32_t soundMode = 0;

    // The shifter in use. Changing a SoundTouch processor's pitch allocates (it redesigns a
    // filter), which the audio thread must not do; so one configured processor is kept per shift
    // the pitch analysis can choose (the estimate is 11025 / a whole lag, so there are only a few
    // dozen), and a new shift switches to its processor instead of re-tuning this one.
    PitchShifter* pitchShifter = nullptr;
    std::vector<std::pair<float, std::unique_ptr<PitchShifter>>> pitchShifterPool;
    std::unique_ptr<float[]> pitchBuffer;  // kPitchMaxSamples entries
    int32_t pitchSampleCount = 0;
    std::unique_ptr<float[]> analysisBuffer;  // kPitchMaxSamples + 6 entries: smoothing work
    std::unique_ptr<int32_t[]> levelBins;     // binCount entries; -1 = not computed
    const int32_t binCount;
    int32_t binsFilled = 0;

  private:
    int32_t addChunk(const int16_t* samples, uint32_t count);
    void pushPeak(const int16_t* samples, uint32_t count);
    PitchShifter* shifterFor(float semitones) const;
};
