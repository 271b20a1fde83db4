// SoundProcessing on synthetic chunks: detection tests, the state machine, the read-out, the
// loudness levels and the pitch choice.
#include <gtest/gtest.h>
#include <malloc.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "animation/TalkAnimation.h"
#include "voice_test_support.h"

using namespace voicetest;

// --- Allocation counter for the "Add16BitData allocates nothing" test ---
// (The replacement pair is malloc/free throughout; GCC cannot see that across inlining.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
std::atomic<bool> gCountAllocations{false};
std::atomic<long> gAllocations{0};
}  // namespace

void* operator new(std::size_t size) {
    if (gCountAllocations.load(std::memory_order_relaxed)) {
        gAllocations.fetch_add(1);
        if (std::getenv("YM_TRAP_ALLOC")) __builtin_trap();
    }
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// Freed memory can be zeroed and kept out of reuse, so that a use after free shows the same way
// every time (see the input queue test that disposes of its queue from its own callback: a
// worker returning into zeroed state is neither told to quit nor running, and waits for ever).
std::atomic<bool> gPoisonFreedMemory{false};
namespace {
void freeMaybePoisoned(void* p) {
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer keeps freed memory out of reuse and reports any use of it by itself (and
    // would report the quarantined blocks as leaks).
    constexpr bool kPoison = false;
#else
    constexpr bool kPoison = true;
#endif
    if (kPoison && p && gPoisonFreedMemory.load(std::memory_order_relaxed)) {
        std::memset(p, 0, malloc_usable_size(p));
        return;  // quarantined: never handed out again (the test's process ends soon)
    }
    std::free(p);
}
}  // namespace
void operator delete(void* p) noexcept {
    freeMaybePoisoned(p);
}
void operator delete(void* p, std::size_t) noexcept {
    freeMaybePoisoned(p);
}

namespace {

std::unique_ptr<SoundProcessing> recorderSized() {
    return std::make_unique<SoundProcessing>(SoundProcessing::kRecorderCapacity,
                                             SoundProcessing::kRecorderReceiveSize);
}

int32_t add(SoundProcessing& sp, const std::vector<int16_t>& chunk) {
    return sp.Add16BitData(chunk.data(), static_cast<uint32_t>(chunk.size()));
}

// A chunk with `loud` samples of magnitude `loudValue` (alternating sign) and the rest at
// `restValue`.
std::vector<int16_t> chunkWith(int loud, int16_t loudValue, int16_t restValue) {
    std::vector<int16_t> v(kChunk, restValue);
    for (int i = 0; i < loud; ++i)
        v[i * 7] = (i & 1) ? loudValue : static_cast<int16_t>(-loudValue);
    return v;
}

}  // namespace

TEST(SoundProcessingConstruction, StartsAsTheRecorderExpects) {
    auto sp = recorderSized();
    EXPECT_EQ(sp->capacity, 165375u);
    EXPECT_EQ(sp->receiveChunk, 2048u);
    EXPECT_EQ(sp->binCount, 150);
    EXPECT_EQ(sp->detectedPitch, -4);
    EXPECT_EQ(sp->pitchSemitones, -4.0f);
    EXPECT_EQ(sp->silenceChunkLimit, 5);
    EXPECT_EQ(sp->soundMode, 0);
    EXPECT_EQ(sp->delegate, nullptr);
    EXPECT_FALSE(sp->speechStarted);
    EXPECT_NEAR(sp->speedFactor(), 1.1, 1e-9);
    for (int i = 0; i < sp->binCount; ++i) ASSERT_EQ(sp->levelBins[i], -1);
    // Shared with the main thread: atomic.
    static_assert(std::is_same_v<decltype(sp->detectedPitch), std::atomic<int32_t>>);
    static_assert(std::is_same_v<decltype(sp->pitchSemitones), std::atomic<float>>);
    static_assert(std::is_same_v<decltype(sp->clearRequested), std::atomic<bool>>);
    sp->SetSoundMode(3);
    EXPECT_EQ(sp->soundMode, 3);
    sp->SetSilenceListeningTime(true);
    EXPECT_EQ(sp->silenceChunkLimit, 30);
    sp->SetSilenceListeningTime(false);
    EXPECT_EQ(sp->silenceChunkLimit, 5);
}

struct StartCase {
    int loud;
    int16_t loudValue;
    int16_t rest;
    int32_t level;
    bool starts;
};

TEST(SoundProcessingDetection, SpeechStartNeedsMoreThanTwentyLoudSamplesAndAMeanOfFifty) {
    const StartCase cases[] = {
        {21, 2001, 60, 0, true},       // 21 above 2000
        {20, 2001, 60, 0, false},      // exactly 20 is not enough
        {21, 2000, 60, 0, false},      // at the threshold is not above it
        {21, 2001, 12, 0, false},      // mean magnitude below 50
        {21, 2001, 13, 0, true},       // ... and just at 50
        {30, 12000, 100, 9000, true},  // level 9000: threshold max(11700, 11000)
        {30, 11700, 100, 9000, false},
        {30, 3001, 100, 1000, true},  // level 1000: threshold max(1300, 3000)
        {30, 3000, 100, 1000, false},
    };
    for (const auto& c : cases) {
        const auto chunk = chunkWith(c.loud, c.loudValue, c.rest);
        EXPECT_EQ(isSpeachStart(chunk.data(), kChunk, c.level), c.starts)
            << c.loud << " x " << c.loudValue << " rest " << c.rest << " level " << c.level;
    }
    EXPECT_FALSE(isSpeachStart(nullptr, 0, 0));
}

TEST(SoundProcessingDetection, AMeanMagnitudeOfExactlyFiftyStartsSpeech) {
    // 21 samples of 2001 (above the 2000 threshold) and the rest of 12s and 13s, so that the
    // magnitudes add up to exactly 50 x 1103 = 55150; one less is a mean just below 50.
    for (const int32_t total : {55150, 55149}) {
        std::vector<int16_t> chunk(kChunk, 12);
        int32_t rest = total - 21 * 2001 - 12 * static_cast<int32_t>(kChunk - 21);
        for (uint32_t i = 0; i < kChunk; ++i) {
            if (i % 50 == 0 && i / 50 < 21)
                chunk[i] = static_cast<int16_t>(i % 100 ? -2001 : 2001);
            else if (rest > 0) {
                chunk[i] = 13;
                --rest;
            }
        }
        int64_t sum = 0;
        for (int16_t v : chunk) sum += std::abs(v);
        ASSERT_EQ(sum, total);
        EXPECT_EQ(isSpeachStart(chunk.data(), kChunk, 0), total == 55150) << total;
    }
}

TEST(SoundProcessingDetection, SilenceAllowsFewerThanTwentySamplesAboveTheThreshold) {
    const StartCase cases[] = {
        {19, 1001, 0, 0, true},        // 19 above 1000: silent
        {20, 1001, 0, 0, false},       // 20: not silent
        {20, 1000, 0, 0, true},        // at the threshold does not count
        {25, 12001, 0, 10000, false},  // level 10000: threshold max(12000, 11000)
        {25, 12000, 0, 10000, true},
    };
    for (const auto& c : cases) {
        const auto chunk = chunkWith(c.loud, c.loudValue, c.rest);
        EXPECT_EQ(isSilenceInBuffer(chunk.data(), kChunk, c.level), c.starts)
            << c.loud << " x " << c.loudValue << " level " << c.level;
    }
    EXPECT_TRUE(isSilenceInBuffer(nullptr, 0, 0));
}

TEST(SoundProcessingDetection, ThresholdsNearFullScaleDoNotWrap) {
    const auto full = square(32767);
    const auto minimum = constant(-32768);
    for (int32_t level : {25300, 27400, 30000, 32767, 32768})
        EXPECT_FALSE(isSpeachStart(full.data(), kChunk, level)) << level;
    for (int32_t level : {27400, 30000, 32767, 32768}) {
        EXPECT_TRUE(isSilenceInBuffer(full.data(), kChunk, level)) << level;
        EXPECT_TRUE(isSilenceInBuffer(minimum.data(), kChunk, level)) << level;
    }
    // A background learnt at full scale never starts speech.
    auto sp = recorderSized();
    for (int i = 0; i < 5; ++i) sp->UpdateSilenceAvg(full.data(), kChunk);
    sp->ClearBuffer();  // keeps what was learnt
    for (int i = 0; i < 20; ++i) add(*sp, i % 2 ? full : minimum);
    EXPECT_FALSE(sp->speechStarted);
    EXPECT_GE(sp->noiseLevel, 32767);
}

TEST(SoundProcessingDetection, BackgroundLevelIsTheMeanOfTheLastFivePeaks) {
    auto sp = recorderSized();
    const int16_t peaks[] = {100, -200, 300, 400, 500, -32768};
    for (int16_t p : peaks) sp->UpdateSilenceAvg(chunkWith(1, p, 0).data(), kChunk);
    const int32_t expected[] = {-200, 300, 400, 500, -32768};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(sp->peakHistory[i], std::abs(expected[i]));
    EXPECT_EQ(sp->noiseLevel, (200 + 300 + 400 + 500 + 32768) / 5);
    sp->UpdateSilenceAvg(nullptr, 0);  // an empty chunk has peak 0
    EXPECT_EQ(sp->peakHistory[4], 0);
    EXPECT_EQ(sp->noiseLevel, (300 + 400 + 500 + 32768) / 5);
}

TEST(SoundProcessingConversion, AmplifiesFourTimesAndClipsAtPointNineNine) {
    const struct {
        int16_t in;
        float out;
    } cases[] = {{0, 0.0f},        {2048, 0.25f},   {-4096, -0.5f}, {8110, 8110.0f / 8192.0f},
                 {8111, 0.99f},    {8192, 0.99f},   {32767, 0.99f}, {-8111, -0.99f},
                 {-32768, -0.99f}, {1, 1.0f / 8192}};
    for (const auto& c : cases) {
        float out = 7;
        SoundProcessing::ConvertInt16ToFloat(&c.in, &out, 1);
        EXPECT_EQ(out, c.out) << c.in;
    }
}

// --- State machine ---

struct Script {
    const char* pattern;  // c: calibration, q: quiet, S: speech, L: loud noise
    int endsAt;           // index of the chunk that ends the speech, -1 for none
    int startsAt;         // index of the chunk that starts it, -1 for none
};

std::vector<int16_t> chunkFor(char c, int index) {
    switch (c) {
        case 'S':
            return tone(180, 8000, kChunk, index * kChunk);
        case 'L':
            return square(20000);
        default:
            return square(100);
    }
}

TEST(SoundProcessingStateMachine, StartsAndEndsAsTheChunksSay) {
    const Script scripts[] = {
        {"S", -1, -1},             // the first chunk only calibrates
        {"SS", -1, 1},             // ... the second one may start speech
        {"cqSqqqqq", 7, 2},        // fifth silent chunk ends the speech
        {"cqSqqqq", -1, 2},        // four are not enough
        {"cqSqqqqSqqqqq", 12, 2},  // speech in between restarts the run
        {"cqqqqqqqqq", -1, -1},    // background never starts speech
        {"cqSSSSSSSSSSqqqqqq", 16, 2},
    };
    for (const auto& s : scripts) {
        auto sp = recorderSized();
        int started = -1, ended = -1;
        const std::string p = s.pattern;
        for (size_t i = 0; i < p.size(); ++i) {
            add(*sp, chunkFor(p[i], static_cast<int>(i)));
            if (started < 0 && sp->speechStarted) started = static_cast<int>(i);
            if (ended < 0 && sp->speechEnded) ended = static_cast<int>(i);
        }
        EXPECT_EQ(started, s.startsAt) << p;
        EXPECT_EQ(ended, s.endsAt) << p;
        EXPECT_EQ(sp->chunksAdded, static_cast<int>(p.size())) << p;
    }
}

TEST(SoundProcessingStateMachine, FirstChunkOnlyCalibrates) {
    auto sp = recorderSized();
    EXPECT_EQ(add(*sp, square(20000)), 0);
    EXPECT_FALSE(sp->speechStarted);
    EXPECT_EQ(sp->noiseLevel, 20000 / 5);
    EXPECT_EQ(sp->preSpeechCount, 0);  // the calibration chunk is not kept
    add(*sp, square(100));
    EXPECT_EQ(sp->preSpeechCount, static_cast<int32_t>(kChunk));
}

struct TrimCase {
    bool longer;
    int silentChunks;
    int32_t trailing;  // (int)((int)(n x 1103 x keep) / 1.1f)
};

TEST(SoundProcessingStateMachine, TrailingSilenceIsHalfOrNineTenthsOfTheSilenceInOutputSamples) {
    const TrimCase cases[] = {{false, 5, 2506}, {true, 30, 27073}};
    for (const auto& c : cases) {
        auto sp = recorderSized();
        sp->SetSilenceListeningTime(c.longer);
        add(*sp, square(100));
        add(*sp, square(100));
        for (int i = 0; i < 8; ++i) add(*sp, tone(180, 8000, kChunk, i * kChunk));
        int n = 0;
        while (!sp->speechEnded && n < 100) {
            add(*sp, square(100));
            ++n;
        }
        EXPECT_EQ(n, c.silentChunks);
        EXPECT_EQ(sp->trailingSilence, c.trailing);
        EXPECT_EQ(sp->silentSampleCount, c.trailing);
        EXPECT_EQ(sp->availableSamples(), std::max(sp->writePosition - c.trailing, 0));
    }
}

TEST(SoundProcessingStateMachine, FullOutputBufferEndsTheSpeech) {
    SoundProcessing sp(20000, 2048);
    add(sp, square(100));
    add(sp, square(100));
    int chunks = 0;
    while (!sp.speechEnded && chunks < 200) add(sp, tone(200, 8000, kChunk, kChunk * chunks++));
    EXPECT_TRUE(sp.speechEnded);
    EXPECT_LE(sp.writePosition, 20000);
    EXPECT_GT(sp.writePosition + 2048, 20000);
    EXPECT_EQ(sp.trailingSilence, 0);  // nothing trimmed: the user was still talking
    // Later chunks do not write past the end either.
    for (int i = 0; i < 5; ++i) add(sp, tone(200, 8000, kChunk));
    EXPECT_LE(sp.writePosition, 20000);
}

TEST(SoundProcessingStateMachine, BackgroundIsLearntFromCalibrationPreSpeechAndLaterSilence) {
    auto sp = recorderSized();
    const auto quiet = [](int16_t peak) { return chunkWith(5, peak, 0); };
    const auto loud = chunkWith(30, 8000, 100);
    struct Step {
        std::vector<int16_t> chunk;
        std::array<int32_t, 5> history;
        int32_t noise;
    } steps[] = {
        {quiet(100), {0, 0, 0, 0, 100}, 20},    // the first chunk calibrates
        {quiet(300), {0, 0, 0, 100, 300}, 80},  // before speech: learnt
        {loud, {0, 0, 0, 100, 300}, 80},        // speech starts: not learnt
        {loud, {0, 0, 0, 100, 300}, 80},
        {quiet(500), {0, 0, 0, 100, 300}, 80},    // first silent chunk: may end a word
        {quiet(600), {0, 0, 100, 300, 600}, 80},  // later silence: peaks kept, level unchanged
        {quiet(700), {0, 100, 300, 600, 700}, 80},
        {quiet(800), {100, 300, 600, 700, 800}, 80},
        {quiet(900), {300, 600, 700, 800, 900}, 80},  // fifth silent chunk: the end
    };
    int n = 0;
    for (const Step& step : steps) {
        add(*sp, step.chunk);
        ++n;
        EXPECT_EQ(std::vector<int32_t>(sp->peakHistory, sp->peakHistory + 5),
                  std::vector<int32_t>(step.history.begin(), step.history.end()))
            << "chunk " << n;
        EXPECT_EQ(sp->noiseLevel, step.noise) << "chunk " << n;
    }
    EXPECT_TRUE(sp->speechEnded);
    // After a clear the next chunk calibrates again from the kept history.
    sp->clearRequested = true;
    add(*sp, quiet(200));
    EXPECT_EQ(std::vector<int32_t>(sp->peakHistory, sp->peakHistory + 5),
              (std::vector<int32_t>{600, 700, 800, 900, 200}));
    EXPECT_EQ(sp->noiseLevel, (600 + 700 + 800 + 900 + 200) / 5);
}

TEST(SoundProcessingStateMachine, ClearBufferResetsEveryPerUtteranceField) {
    auto sp = recorderSized();
    LevelSink sink;
    sp->delegate = &sink;
    add(*sp, square(300));
    add(*sp, tone(230, 1000, kChunk));  // pre-speech
    for (int i = 0; i < 8; ++i) add(*sp, tone(230, 8000, kChunk, i * kChunk));
    for (int i = 0; i < 5; ++i) add(*sp, square(100));
    ASSERT_TRUE(sp->speechEnded);
    // Every field a clear must reset is dirty now (or made dirty).
    sp->clearRequested = true;
    sp->preSpeechCount = 7;
    sp->silentChunkCount = 3;
    ASSERT_GT(sp->silentSampleCount, 0);
    ASSERT_GT(sp->trailingSilence, 0);
    ASSERT_GT(sp->writePosition, 0);
    ASSERT_GT(sp->normalizationPeak, 0.0f);
    ASSERT_GT(sp->binsFilled, 0);
    ASSERT_GT(sp->pitchSampleCount, 0);
    ASSERT_GT(sp->noiseLevel, 0);
    ASSERT_GT(sp->chunksAdded, 0);
    sp->ClearBuffer();
    EXPECT_EQ(sp->normalizationPeak, 0.0f);
    EXPECT_EQ(sp->silentSampleCount, 0);
    EXPECT_EQ(sp->trailingSilence, 0);
    EXPECT_EQ(sp->writePosition, 0);
    EXPECT_FALSE(sp->speechStarted);
    EXPECT_FALSE(sp->speechEnded);
    EXPECT_EQ(sp->silentChunkCount, 0);
    EXPECT_EQ(sp->preSpeechCount, 0);
    EXPECT_EQ(sp->binsFilled, 0);
    EXPECT_EQ(sp->noiseLevel, 0);
    EXPECT_EQ(sp->chunksAdded, 0);
    EXPECT_FALSE(sp->clearRequested);
    EXPECT_EQ(sp->pitchSampleCount, 0);
    for (int32_t i = 0; i < sp->binCount; ++i) ASSERT_EQ(sp->levelBins[i], -1) << i;
    sp->delegate = nullptr;
}

TEST(SoundProcessingStateMachine, OutputBufferTakesAReceiveThatEndsExactlyAtItsCapacity) {
    for (const int32_t gap : {2048, 2047}) {
        SCOPED_TRACE(gap);
        auto sp = recorderSized();
        add(*sp, square(100));
        add(*sp, square(100));
        for (int i = 0; i < 6; ++i) add(*sp, tone(150, 8000, kChunk, i * kChunk));
        ASSERT_TRUE(sp->speechStarted);
        ASSERT_FALSE(sp->speechEnded);
        const int32_t start = static_cast<int32_t>(sp->capacity) - gap;
        sp->writePosition = start;  // the buffer is nearly full
        add(*sp, tone(150, 8000, kChunk, 6 * kChunk));
        EXPECT_TRUE(sp->speechEnded);
        if (gap == 2048)
            EXPECT_GT(sp->writePosition, start);  // one more receive fits exactly
        else
            EXPECT_EQ(sp->writePosition, start);  // no room for a whole receive
        EXPECT_LE(sp->writePosition, static_cast<int32_t>(sp->capacity));
    }
}

TEST(SoundProcessingStateMachine, ChunksLargerThanTheChunkBuffersAreTakenInSlices) {
    std::vector<int16_t> big = square(100, 2 * kChunk);
    const auto speech = tone(190, 8000, 26000);
    big.insert(big.end(), speech.begin(), speech.end());  // 28206 samples: 3 slices

    auto whole = recorderSized();
    const int32_t total = whole->Add16BitData(big.data(), static_cast<uint32_t>(big.size()));

    auto sliced = recorderSized();
    int32_t slicedTotal = 0;
    for (size_t off = 0; off < big.size(); off += SoundProcessing::kMaxChunk)
        slicedTotal += sliced->Add16BitData(
            big.data() + off,
            static_cast<uint32_t>(std::min<size_t>(SoundProcessing::kMaxChunk, big.size() - off)));

    EXPECT_EQ(whole->chunksAdded, 3);
    EXPECT_TRUE(whole->speechStarted);
    EXPECT_EQ(total, slicedTotal);
    EXPECT_EQ(whole->writePosition, sliced->writePosition);
    EXPECT_EQ(whole->preSpeechCount, sliced->preSpeechCount);
    EXPECT_GT(whole->writePosition, 0);
}

TEST(SoundProcessingStateMachine, ClearKeepsBackgroundShiftAndDelegate) {
    auto sp = recorderSized();
    LevelSink sink;
    sp->delegate = &sink;
    add(*sp, square(300));
    add(*sp, square(300));
    for (int i = 0; i < 6; ++i) add(*sp, tone(230, 8000, kChunk, i * kChunk));
    ASSERT_TRUE(sp->speechStarted);
    ASSERT_GT(sp->writePosition, 0);
    ASSERT_NE(sp->pitchSemitones, -4.0f);
    const float shift = sp->pitchSemitones;
    const int32_t pitch = sp->detectedPitch;
    const int32_t history = sp->peakHistory[4];
    sp->SetSilenceListeningTime(true);

    sp->ClearBuffer();
    EXPECT_FALSE(sp->speechStarted);
    EXPECT_FALSE(sp->speechEnded);
    EXPECT_EQ(sp->writePosition, 0);
    EXPECT_EQ(sp->normalizationPeak, 0.0f);
    EXPECT_EQ(sp->chunksAdded, 0);
    EXPECT_EQ(sp->noiseLevel, 0);
    EXPECT_EQ(sp->pitchSampleCount, 0);
    EXPECT_EQ(sp->binsFilled, 0);
    EXPECT_EQ(sp->levelBins[0], -1);
    EXPECT_EQ(sp->pitchSemitones, shift);
    EXPECT_EQ(sp->detectedPitch, pitch);
    EXPECT_EQ(sp->peakHistory[4], history);
    EXPECT_EQ(sp->silenceChunkLimit, 30);
    EXPECT_EQ(sp->delegate, &sink);
}

// A clear requested from another thread while a chunk is in flight: the chunk that ends the
// speech must not leave the state at "ended", and the next chunk performs the clear.
class ClearingSink : public SoundProcessingDelegate {
  public:
    explicit ClearingSink(SoundProcessing& sp) : sp_(sp) {}
    void setAudioChunks(const int*, int, int) override { sp_.clearRequested = true; }

  private:
    SoundProcessing& sp_;
};

TEST(SoundProcessingStateMachine, ClearRequestedDuringAChunkUndoesTheEnd) {
    auto sp = recorderSized();
    ClearingSink sink(*sp);
    sp->delegate = &sink;
    add(*sp, square(100));
    add(*sp, square(100));
    for (int i = 0; i < 6; ++i) add(*sp, tone(180, 8000, kChunk, i * kChunk));
    for (int i = 0; i < 5; ++i) add(*sp, square(100));
    EXPECT_TRUE(sp->clearRequested);
    EXPECT_FALSE(sp->speechEnded);
    EXPECT_TRUE(sp->speechStarted);
    add(*sp, square(100));
    EXPECT_FALSE(sp->clearRequested);
    EXPECT_FALSE(sp->speechStarted);
    EXPECT_EQ(sp->chunksAdded, 1);
    EXPECT_EQ(sp->writePosition, 0);
}

TEST(SoundProcessingStateMachine, FlushPushesOutTheRestOfTheShiftedSpeech) {
    auto sp = recorderSized();
    add(*sp, square(100));
    add(*sp, square(100));
    for (int i = 0; i < 10; ++i) add(*sp, tone(150, 8000, kChunk, i * kChunk));
    for (int i = 0; i < 5; ++i) add(*sp, square(100));
    ASSERT_TRUE(sp->speechEnded);
    const int32_t before = sp->writePosition;
    const int32_t flushed = sp->FlushProcessingBuffer();
    EXPECT_GT(flushed, 0);
    EXPECT_EQ(sp->writePosition, before + flushed);
    // No restart (150 Hz keeps -4): pre-speech + 15 chunks, 1.1x as fast.
    EXPECT_NEAR(sp->writePosition, 16 * 1103 / 1.1, 200);
}

// --- Read-out ---

struct ReadCase {
    int32_t written, trailing;
    float peak;
    uint32_t start;
    int32_t max;
    uint32_t expectedCount;
    std::vector<int16_t> expected;
};

TEST(SoundProcessingReadOut, TrimsNormalisesAndClips) {
    const float data[] = {0.5f, -0.25f, 0.1f, 0.6f, -0.6f, -0.24999f, 0.0f, 0.0f};
    const ReadCase cases[] = {
        {8, 0, 0.5f, 0, 100, 8, {25000, -12500, 5000, 25000, -25000, -12499, 0, 0}},
        {8, 3, 0.5f, 0, 100, 5, {25000, -12500, 5000, 25000, -25000}},
        {8, 3, 0.5f, 2, 2, 2, {5000, 25000}},
        {8, 3, 0.5f, 5, 10, 0, {}},  // start at the end
        {8, 3, 0.5f, 6, 10, 0, {}},  // start beyond it
        {8, 9, 0.5f, 0, 10, 0, {}},  // trailing silence longer than the utterance
        {8, 0, 0.5f, 0, 0, 0, {}},   // nothing asked
        {8, 0, 0.5f, 0, -5, 0, {}},  // negative maximum
        {0, 0, 0.0f, 0, 10, 0, {}},  // empty
    };
    for (const auto& c : cases) {
        SoundProcessing sp(1000, 100);
        std::copy(std::begin(data), std::end(data), sp.outputBuffer.get());
        sp.writePosition = c.written;
        sp.trailingSilence = c.trailing;
        sp.normalizationPeak = c.peak;
        std::vector<int16_t> out(16, 1234);
        const uint32_t n = sp.ReadFromBuffer(out.data(), c.start, c.max);
        ASSERT_EQ(n, c.expectedCount) << c.written << "/" << c.trailing << " from " << c.start;
        for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(out[i], c.expected[i]) << i;
        EXPECT_EQ(out[n], 1234);  // nothing written beyond
        if (c.start == 0) {
            EXPECT_EQ(sp.CopyBuffer(out.data(), c.max), static_cast<int32_t>(n));
        }
    }
}

TEST(SoundProcessingReadOut, SilentOutputReadsAsSilenceWithFullGain) {
    SoundProcessing sp(1000, 100);
    sp.writePosition = 10;
    sp.normalizationPeak = 0.0f;
    std::vector<int16_t> out(10, 99);
    EXPECT_EQ(sp.CopyBuffer(out.data(), 10), 10);
    for (int16_t s : out) EXPECT_EQ(s, 0);
    sp.outputBuffer[0] = 1e-4f;  // gain 25000 when the peak is 0
    sp.CopyBuffer(out.data(), 10);
    EXPECT_EQ(out[0], 2);
}

// --- Loudness levels ---

struct BinCase {
    int32_t written;
    int loudSamples;
    float loudValue;
    int32_t expectedBins;
    int32_t expectedLevel;  // of the first bin
};

TEST(SoundProcessingLevels, OneLevelPerWholeBin) {
    const BinCase cases[] = {
        {1101, 23, 0.96875f, 0, -1},         // not a whole bin yet
        {1102, 0, 0.0f, 1, 0},               // digital silence
        {1102, 23, 0.96875f, 1, 31 * 1024},  // 23 samples in the top bucket
        {1102, 23, -0.99f, 1, 31 * 1024},    // magnitude counts
        {1102, 22, 0.96875f, 1, 0},          // 22 are not enough
        {1102, 23, 0.96874f, 1, 30 * 1024},
        {1102, 40, 0.5f, 1, 16 * 1024},
        {2204, 23, 0.25f, 2, 8 * 1024},
        {3305, 0, 0.0f, 2, 0},
    };
    for (const auto& c : cases) {
        auto sp = recorderSized();
        for (int i = 0; i < c.loudSamples; ++i) sp->outputBuffer[i * 3] = c.loudValue;
        sp->writePosition = c.written;
        sp->UpdateAnimationFrames();
        EXPECT_EQ(sp->binsFilled, c.expectedBins) << c.written;
        EXPECT_EQ(sp->levelBins[0], c.expectedLevel) << c.written << " " << c.loudValue;
    }
}

TEST(SoundProcessingLevels, NeverWritesPastTheLastBin) {
    // 11020 samples: 10 whole bins of output, but room for 11020 x 10 / 11025 = 9 levels.
    SoundProcessing sp(11020, 100);
    ASSERT_EQ(sp.binCount, 9);
    sp.writePosition = 11020;
    sp.UpdateAnimationFrames();
    EXPECT_EQ(sp.binsFilled, 9);
}

TEST(SoundProcessingLevels, FullBinsWarnAndComputeNothingMore) {
    auto sp = recorderSized();
    sp->writePosition = static_cast<int32_t>(sp->capacity);
    sp->UpdateAnimationFrames();
    EXPECT_EQ(sp->binsFilled, 150);
    testing::internal::CaptureStderr();
    sp->UpdateAnimationFrames();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning: Audio Bins full\n");
    EXPECT_EQ(sp->binsFilled, 150);
}

struct SyncCase {
    int32_t bins;
    bool longer;
    int expectedCount;
};

TEST(SoundProcessingLevels, HandsOverAllButTheTrailingSilence) {
    const SyncCase cases[] = {{10, false, 6}, {4, false, 0}, {2, false, -2}, {0, false, -4},
                              {30, true, 7},  {23, true, 0}, {5, true, -18}};
    for (const auto& c : cases) {
        auto sp = recorderSized();
        LevelSink sink;
        sp->delegate = &sink;
        sp->SetSilenceListeningTime(c.longer);
        for (int i = 0; i < c.bins; ++i) sp->levelBins[i] = i * 1024;
        sp->binsFilled = c.bins;
        sp->SyncAnimationFrames();
        EXPECT_EQ(sink.calls, 1);
        EXPECT_EQ(sink.lastCount, c.expectedCount) << c.bins;
        EXPECT_EQ(sink.lastRepeat, 0);
        for (int i = 0; i < c.expectedCount; ++i) EXPECT_EQ(sink.last[i], i * 1024);
    }
    auto lonely = recorderSized();
    lonely->SyncAnimationFrames();  // no delegate: nothing happens
}

TEST(SoundProcessingLevels, LevelsReachTheDelegateWhenSpeechEnds) {
    auto sp = recorderSized();
    LevelSink sink;
    sp->delegate = &sink;
    add(*sp, square(100));
    add(*sp, square(100));
    for (int i = 0; i < 20; ++i) add(*sp, tone(150, 8000, kChunk, i * kChunk));
    EXPECT_EQ(sink.calls, 0);
    for (int i = 0; i < 5; ++i) add(*sp, square(100));
    EXPECT_EQ(sink.calls, 1);
    EXPECT_EQ(sink.lastCount, sp->binsFilled - 4);
    ASSERT_GT(sink.lastCount, 10);
    EXPECT_GE(sink.last[5], 20 * 1024);  // the tone is loud
    sp->FlushProcessingBuffer();
    EXPECT_EQ(sink.calls, 2);  // and again after every later call
}

// --- Pitch ---

TEST(SoundProcessingPitch, ShiftRunsFromMinusFourAt170ToMinusEightAt260) {
    const struct {
        float hz, semitones;
    } cases[] = {{60, -4},     {169.9f, -4}, {170, -4}, {192.5f, -5}, {215, -6},
                 {237.5f, -7}, {260, -8},    {261, -8}, {600, -8}};
    for (const auto& c : cases)
        EXPECT_NEAR(SoundProcessing::semitonesForPitch(c.hz), c.semitones, 1e-5) << c.hz;
}

TEST(SoundProcessingPitch, AutoCorrelationFindsThePeriod) {
    std::vector<float> x(1200);
    for (size_t i = 0; i < x.size(); ++i) x[i] = std::sin(2 * M_PI * i / 50.0);
    EXPECT_EQ(autoCorrelation(x.data(), 1200, 1102, 11025), 220.0f);
    EXPECT_EQ(autoCorrelation(x.data(), 10, 1102, 11025), 0.0f);  // too short
    std::vector<float> zero(1200, 0.0f);
    EXPECT_EQ(autoCorrelation(zero.data(), 1200, 1102, 11025), 0.0f);  // nothing above 0
}

struct ToneCase {
    double hz;
    int32_t pitch;  // 11025 / the nearest whole lag
    float semitones;
};

TEST(SoundProcessingPitch, TonesAt170_215_260HzChooseMinusFourSixEight) {
    const ToneCase cases[] = {{170, 169, -4.0f}, {215, 216, -6.04f}, {260, 262, -8.0f}};
    for (const auto& c : cases) {
        auto sp = recorderSized();
        add(*sp, square(100));
        add(*sp, square(100));
        for (int i = 0; i < 4; ++i) add(*sp, tone(c.hz, 6000, kChunk, i * kChunk));
        EXPECT_EQ(sp->detectedPitch, -4) << "analysis runs on the fifth speech chunk";
        add(*sp, tone(c.hz, 6000, kChunk, 4 * kChunk));
        EXPECT_EQ(sp->pitchSampleCount, 5515);
        EXPECT_EQ(sp->detectedPitch, c.pitch) << c.hz;
        EXPECT_NEAR(sp->pitchSemitones, c.semitones, 0.01) << c.hz;
    }
}

TEST(SoundProcessingPitch, EstimatesOutsideTheVoiceRangeChangeNothing) {
    auto sp = recorderSized();
    sp->detectedPitch = 123;
    sp->pitchSemitones = -5.5f;
    add(*sp, square(100));
    add(*sp, square(100));
    for (int i = 0; i < 8; ++i) add(*sp, tone(1000, 6000, kChunk, i * kChunk));  // 1002 Hz
    EXPECT_EQ(sp->pitchSampleCount, 5515);
    EXPECT_EQ(sp->detectedPitch, 123);
    EXPECT_EQ(sp->pitchSemitones, -5.5f);
}

// Output after the analysis chunk with and without a restart: the restart drops the pre-speech
// chunk (and whatever the shifter had produced) and starts over from the gathered speech.
TEST(SoundProcessingPitch, NewShiftRestartsTheOutputSameShiftKeepsIt) {
    int32_t written[2];
    for (int restart = 0; restart < 2; ++restart) {
        auto sp = recorderSized();
        sp->pitchSemitones = restart ? -6.0f : -4.0f;
        add(*sp, square(100));
        add(*sp, tone(170, 1000, kChunk));  // quiet: kept as the pre-speech chunk
        for (int i = 0; i < 5; ++i) add(*sp, tone(170, 6000, kChunk, i * kChunk));
        EXPECT_EQ(sp->pitchSemitones, -4.0f);
        written[restart] = sp->writePosition;
    }
    EXPECT_NEAR(written[0] - written[1], 1103 / 1.1, 300);
}

namespace {

// A pitch buffer of 5515 samples (five chunks) built by hand. The analysis skips the first 2204
// samples and correlates three windows of 1102 samples, 1103 apart:
// [2204, 3306), [3307, 4409), [4410, 5512). Each region gets its own train of pulses: the
// correlation of a pulse train peaks at its period and nowhere before it, so each window's
// estimate is 11025 / period exactly.
struct PitchBufferLayout {
    int skipped = 0;           // period of pulses in the skipped part (0: silence)
    int parts[3] = {0, 0, 0};  // period in each window (0: silence)
    float nyquist = 0.0f;      // amplitude of a +-alternation over everything
};

std::vector<float> pitchBuffer(const PitchBufferLayout& layout) {
    constexpr int kTotal = 5515;
    std::vector<float> x(kTotal, 0.0f);
    auto pulses = [&](int from, int to, int period) {
        if (period <= 0) return;
        for (int i = from + 12; i < to - 12; i += period) x[static_cast<size_t>(i)] = 0.9f;
    };
    pulses(0, 2204, layout.skipped);
    for (int part = 0; part < 3; ++part)
        pulses(2204 + part * 1103, 2204 + part * 1103 + 1103, layout.parts[part]);
    for (int i = 0; i < kTotal; ++i) x[static_cast<size_t>(i)] += (i % 2 ? -1 : 1) * layout.nyquist;
    return x;
}

}  // namespace

TEST(SoundProcessingPitch, AnalysisTableOverHandBuiltBuffers) {
    struct Case {
        const char* what;
        PitchBufferLayout layout;
        int32_t pitch;  // -4: no estimate, nothing changes
    } cases[] = {
        {"one voice everywhere", {0, {50, 50, 50}, 0}, 220},
        {"the lowest of three wins", {0, {50, 60, 40}, 0}, 183},
        {"lowest in the second window", {0, {40, 90, 40}, 0}, 122},
        {"lowest in the third window", {0, {40, 40, 90}, 0}, 122},
        {"what lies in the first 0.2 s is skipped", {100, {50, 50, 50}, 0}, 220},
        {"15 Hz is below the voice: ignored", {0, {50, 700, 50}, 0}, 220},
        {"735 Hz is above the voice: no estimate", {0, {15, 15, 15}, 0}, -4},
        {"silence: no estimate", {0, {0, 0, 0}, 0}, -4},
        {"the smoothing removes a hiss at half the rate", {0, {50, 50, 50}, 0.9f}, 220},
        {"a hiss alone gives no estimate", {0, {0, 0, 0}, 0.9f}, -4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto sp = recorderSized();
        ASSERT_EQ(sp->pitchSampleCount, 0);
        // Output already made under the old shift, with its loudness peak.
        sp->writePosition = 5000;
        sp->normalizationPeak = 3.0f;
        const std::vector<float> x = pitchBuffer(c.layout);
        sp->HandlePitchCorrection(x.data(), static_cast<uint32_t>(x.size()));
        EXPECT_EQ(sp->pitchSampleCount, 5515);
        EXPECT_EQ(sp->detectedPitch, c.pitch);
        const float shift =
            c.pitch > 0 ? SoundProcessing::semitonesForPitch(float(c.pitch)) : -4.0f;
        EXPECT_EQ(sp->pitchSemitones, shift);
        if (shift != -4.0f) {
            // A new shift starts the output again: position and peak from zero.
            EXPECT_EQ(sp->writePosition, 0);
            EXPECT_EQ(sp->normalizationPeak, 0.0f);
        } else {
            EXPECT_EQ(sp->writePosition, 5000);
            EXPECT_EQ(sp->normalizationPeak, 3.0f);
        }
        // The analysis runs once per utterance.
        sp->HandlePitchCorrection(x.data(), static_cast<uint32_t>(x.size()));
        EXPECT_EQ(sp->pitchSampleCount, 5515);
    }
}

TEST(SoundProcessingPitch, CorrelationWindowIsTheShorterOfStretchAndLargestLag) {
    // Pulses 80 apart: found only when the window reaches past lag 80.
    std::vector<float> x(2000, 0.0f);
    for (size_t i = 5; i < x.size(); i += 80) x[i] = 1.0f;
    struct Case {
        int32_t count, maxLag;
        float expected;
    } cases[] = {
        {2000, 1102, 11025.0f / 80},  // the normal window
        {81, 1102, 0.0f},             // the stretch ends before a second pulse pair lines up
        {86, 1102, 11025.0f / 80},    // one pair inside 86 samples at lag 80
        {2000, 85, 0.0f},             // the window (and the lags) end too early
        {2000, 86, 11025.0f / 80},
        {11, 1102, 0.0f},  // lag 10 is the first tried: nothing to correlate
    };
    for (const Case& c : cases)
        EXPECT_EQ(autoCorrelation(x.data(), c.count, c.maxLag, 11025), std::floor(c.expected))
            << c.count << " " << c.maxLag;
}

TEST(SoundProcessingRealTime, TheInputCallbackAllocatesNothingWithTheTalkingAnimationAndTheFlush) {
    // What the input thread does for every buffer, with the app's own delegate: add chunks until
    // the speech ends, then flush once; the levels go to the talking animation.
    auto sp = recorderSized();
    TalkAnimation talk("talk", std::nullopt, false, false);
    sp->delegate = &talk;
    std::vector<std::vector<int16_t>> script;
    for (int i = 0; i < 3; ++i) script.push_back(square(100));
    for (int i = 0; i < 20; ++i)
        script.push_back(tone(i < 10 ? 230 : 180, 8000, kChunk, i * kChunk));
    for (int i = 0; i < 8; ++i) script.push_back(square(100));

    for (int round = 0; round < 3; ++round) {
        bool done = false;
        int flushes = 0;
        gAllocations = 0;
        gCountAllocations = true;
        for (const auto& c : script) {
            if (sp->speechEnded) {
                if (!done) {
                    sp->FlushProcessingBuffer();
                    ++flushes;
                    done = true;
                }
            } else {
                add(*sp, c);
            }
        }
        gCountAllocations = false;
        EXPECT_EQ(gAllocations.load(), 0) << "round " << round;
        EXPECT_EQ(flushes, 1) << "round " << round;
        EXPECT_GT(talk.audioChunks().size(), 5u) << "round " << round;
        sp->clearRequested = true;
    }
    sp->delegate = nullptr;
}

TEST(SoundProcessingRealTime, AddingChunksAllocatesNothing) {
    auto sp = recorderSized();
    LevelSink sink;
    sink.last.reserve(1000);
    sp->delegate = &sink;
    std::vector<std::vector<int16_t>> script;
    for (int i = 0; i < 3; ++i) script.push_back(square(100));
    for (int i = 0; i < 30; ++i)
        script.push_back(tone(i < 15 ? 230 : 140, 8000, kChunk, i * kChunk));
    for (int i = 0; i < 8; ++i) script.push_back(square(100));
    script.push_back(square(100, SoundProcessing::kMaxChunk));
    std::vector<int16_t> huge = tone(200, 8000, 30000);

    for (int round = 0; round < 2; ++round) {
        gAllocations = 0;
        gCountAllocations = true;
        for (const auto& c : script) add(*sp, c);
        sp->clearRequested = true;
        add(*sp, huge);
        gCountAllocations = false;
        EXPECT_EQ(gAllocations.load(), 0) << "round " << round;
        EXPECT_GE(sink.calls, 1);
        sp->FlushProcessingBuffer();
        sp->ClearBuffer();
    }
}
