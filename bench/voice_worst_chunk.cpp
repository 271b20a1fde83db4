// The worst chunk of the voice pipeline: the one that runs the pitch analysis (fifth chunk of
// speech: smoothing, three autocorrelations and, on a new shift, the restart of the shifter with
// the half second gathered), against the 100 ms real-time budget of a 1103-sample chunk. Also
// the ordinary speech chunk and the slowest chunk seen over whole utterances.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <mutex>

#include "voice/SoundProcessing.h"
#include "voice_corpus.h"

namespace {

constexpr double kBudget = 0.1;  // seconds of audio in one chunk

// CPU time of this thread: the machine may be shared, and the audio thread's own work is what
// has to fit in the budget.
double threadCpu() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

const std::vector<voicebench::Clip>& clips() {
    static const std::vector<voicebench::Clip> c = voicebench::corpus();
    return c;
}

// Feeds `clip` up to (not including) the chunk that will run the analysis; returns its offset.
size_t feedUntilAnalysis(SoundProcessing& sp, const std::vector<int16_t>& clip) {
    size_t off = 0;
    for (; off + 1103 <= clip.size(); off += 1103) {
        if (sp.speechStarted && sp.pitchSampleCount + 1103 >= SoundProcessing::kPitchMinSamples)
            return off;
        sp.Add16BitData(clip.data() + off, 1103);
    }
    return off;
}

void analysisChunk(benchmark::State& state, bool newShift) {
    if (clips().empty()) {
        state.SkipWithError("espeak-ng produced no speech");
        return;
    }
    SoundProcessing sp(SoundProcessing::kRecorderCapacity, SoundProcessing::kRecorderReceiveSize);
    size_t i = 0;
    double worst = 0, total = 0;
    for (auto _ : state) {
        const auto& clip = clips()[i++ % clips().size()].samples;
        sp.ClearBuffer();
        // A shift the voice will not map to forces the restart of the output.
        if (newShift) sp.pitchSemitones = -7.93f;
        const size_t off = feedUntilAnalysis(sp, clip);
        const double t0 = threadCpu();
        sp.Add16BitData(clip.data() + off, 1103);
        const double t = threadCpu() - t0;
        benchmark::DoNotOptimize(sp.writePosition);
        state.SetIterationTime(t);
        worst = std::max(worst, t);
        total += t;
    }
    state.counters["budget_fraction"] = total / state.iterations() / kBudget;
    state.counters["worst_budget_fraction"] = worst / kBudget;
}

void BM_PitchAnalysisChunk_NewShift(benchmark::State& state) {
    analysisChunk(state, true);
}
void BM_PitchAnalysisChunk_SameShift(benchmark::State& state) {
    analysisChunk(state, false);
}
BENCHMARK(BM_PitchAnalysisChunk_NewShift)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PitchAnalysisChunk_SameShift)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Every chunk of whole utterances: the ordinary chunk's mean, and the slowest one seen.
void BM_SpeechChunks(benchmark::State& state) {
    if (clips().empty()) {
        state.SkipWithError("espeak-ng produced no speech");
        return;
    }
    SoundProcessing sp(SoundProcessing::kRecorderCapacity, SoundProcessing::kRecorderReceiveSize);
    double worst = 0, sum = 0;
    long chunks = 0;
    for (auto _ : state) {
        double total = 0;
        for (const auto& c : clips()) {
            sp.ClearBuffer();
            for (size_t off = 0; off + 1103 <= c.samples.size(); off += 1103) {
                std::lock_guard<std::mutex> lock(sp.processingLock);
                if (sp.speechEnded) break;
                const double t0 = threadCpu();
                sp.Add16BitData(c.samples.data() + off, 1103);
                const double t = threadCpu() - t0;
                total += t;
                sum += t;
                worst = std::max(worst, t);
                ++chunks;
            }
        }
        state.SetIterationTime(total);
    }
    state.counters["mean_chunk_budget_fraction"] = sum / chunks / kBudget;
    state.counters["worst_chunk_budget_fraction"] = worst / kBudget;
}
BENCHMARK(BM_SpeechChunks)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
