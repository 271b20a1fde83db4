// Throughput of the voice pipeline against SoundTouch's own soundstretch program doing the same
// job (-6 semitones, tempo +10 %) on the same generated speech. Both figures are seconds of audio
// per CPU second; the pipeline is fed in 1103-sample chunks as the input queue does (detection,
// shifting, levels; flush and clear after every utterance). soundstretch runs as a program, so
// its figure includes starting the process and reading and writing the files.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <ctime>
#include <mutex>

#include "voice/SoundProcessing.h"
#include "voice_corpus.h"

namespace {

// Built on the first call and kept for the process; main calls it before any benchmark, so making
// the speech is not timed.
const std::vector<voicebench::Clip>& clips() {
    static const std::vector<voicebench::Clip> c = voicebench::corpus();
    return c;
}

// Includes the noise padding, since it counts every stored sample at 11025 Hz.
double corpusSeconds() {
    double s = 0;
    for (const auto& c : clips()) s += c.samples.size() / 11025.0;
    return s;
}

// CPU time of the whole process, all threads together.
double cpuNow() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// Each is set by its benchmark and read by main; 0 means that benchmark did not finish, and then
// no ratio is printed.
double gPipelineRate = 0, gSoundstretchRate = 0;

// Only whole 1103-sample chunks are fed: a 30000-sample clip gives 27 chunks, and the last 219
// samples are dropped. When the pipeline reports the speech ended, it is flushed, its available
// samples are counted and it is cleared. That chunk is then skipped rather than fed. The answer is
// the total of available samples.
int32_t listenTo(SoundProcessing& sp, const std::vector<int16_t>& samples) {
    int32_t replies = 0;
    sp.ClearBuffer();
    for (size_t off = 0; off + 1103 <= samples.size(); off += 1103) {
        std::lock_guard<std::mutex> lock(sp.processingLock);
        if (sp.speechEnded) {
            sp.FlushProcessingBuffer();
            replies += sp.availableSamples();
            sp.ClearBuffer();
            continue;
        }
        sp.Add16BitData(samples.data() + off, 1103);
    }
    std::lock_guard<std::mutex> lock(sp.processingLock);
    sp.FlushProcessingBuffer();
    return replies + sp.availableSamples();
}

void BM_VoicePipeline(benchmark::State& state) {
    if (clips().empty()) {
        state.SkipWithError("espeak-ng produced no speech");
        return;
    }
    // One pipeline serves every iteration; listenTo clears it before each clip.
    SoundProcessing sp(SoundProcessing::kRecorderCapacity, SoundProcessing::kRecorderReceiveSize);
    // Measured on the process CPU clock around the whole loop, so the rate is per CPU second, not
    // per wall second.
    const double start = cpuNow();
    for (auto _ : state) {
        for (const auto& c : clips()) benchmark::DoNotOptimize(listenTo(sp, c.samples));
    }
    const double cpu = cpuNow() - start;
    const double audio = corpusSeconds() * state.iterations();
    gPipelineRate = audio / cpu;
    state.counters["audio_s_per_cpu_s"] = gPipelineRate;
}
BENCHMARK(BM_VoicePipeline)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_Soundstretch(benchmark::State& state) {
    if (clips().empty()) {
        state.SkipWithError("espeak-ng produced no speech");
        return;
    }
    double cpuTotal = 0;
    for (auto _ : state) {
        double cpu = 0;
        for (const auto& c : clips()) {
            struct rusage usage {};
            const std::string out = c.path + ".stretched.wav";
            // The same job as the pipeline: pitch down 6 semitones, tempo up 10 %.
            if (voicebench::run({"soundstretch", c.path, out, "-pitch=-6", "-tempo=+10"}, &usage) !=
                0) {
                state.SkipWithError("soundstretch failed");
                return;
            }
            cpu += usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6 + usage.ru_stime.tv_sec +
                   usage.ru_stime.tv_usec * 1e-6;
        }
        // The child's CPU time becomes the manual iteration time, so the reported time is CPU, not
        // wall.
        state.SetIterationTime(cpu);
        cpuTotal += cpu;
    }
    gSoundstretchRate = corpusSeconds() * state.iterations() / cpuTotal;
    state.counters["audio_s_per_cpu_s"] = gSoundstretchRate;
}
BENCHMARK(BM_Soundstretch)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    std::printf("corpus: %zu clips, %.1f s of audio\n", clips().size(), corpusSeconds());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (gPipelineRate > 0 && gSoundstretchRate > 0)
        std::printf(
            "voice pipeline %.0f s/s, soundstretch %.0f s/s: pipeline / soundstretch = %.2f\n",
            gPipelineRate, gSoundstretchRate, gPipelineRate / gSoundstretchRate);
    return 0;
}
