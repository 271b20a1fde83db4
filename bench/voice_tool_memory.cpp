// Peak memory of the yulemimic-voice tool on long recordings, against sox converting the same
// file side by side (sox streams, so its peak is what a streaming reader costs). The input is a
// 44.1 kHz stereo 16-bit recording of voice-like phrases between quiet noise, 1 and 10 minutes
// long: the tool's peak must stay flat with the length (goal: under 50 MB at any length).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

std::string scratch() {
    const auto dir = std::filesystem::temp_directory_path() / "ym-bench-voice-memory";
    std::filesystem::create_directories(dir);
    return dir.string();
}

void put32(std::FILE* f, std::uint32_t v) {
    const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                static_cast<unsigned char>(v >> 16),
                                static_cast<unsigned char>(v >> 24)};
    std::fwrite(b, 1, 4, f);
}
void put16(std::FILE* f, std::uint16_t v) {
    const unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
    std::fwrite(b, 1, 2, f);
}

// Phrases of 1.2 s (a 140 Hz voice with syllables) after 1.5 s of quiet noise, written a piece
// at a time.
std::string recording(int minutes) {
    const std::string path = scratch() + "/speech-" + std::to_string(minutes) + "min.wav";
    if (std::filesystem::exists(path)) return path;
    const int rate = 44100;
    const std::uint64_t frames = static_cast<std::uint64_t>(minutes) * 60 * rate;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return {};
    const auto dataBytes = static_cast<std::uint32_t>(frames * 4);
    std::fwrite("RIFF", 1, 4, f);
    put32(f, 36 + dataBytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    put32(f, 16);
    put16(f, 1);
    put16(f, 2);
    put32(f, rate);
    put32(f, rate * 4);
    put16(f, 4);
    put16(f, 16);
    std::fwrite("data", 1, 4, f);
    put32(f, dataBytes);
    std::uint32_t seed = 7;
    std::vector<std::int16_t> block;
    const double cycle = 2.7;
    for (std::uint64_t i = 0; i < frames; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const double noise = static_cast<double>(static_cast<int>((seed >> 16) % 61) - 30);
        const double t = static_cast<double>(i) / rate;
        const double inCycle = std::fmod(t, cycle);
        double v = noise;
        if (inCycle >= 1.5) {
            const double env = 0.55 + 0.45 * std::sin(2 * M_PI * 4 * inCycle);
            double voice = 0;
            for (int k = 1; k <= 6; ++k) voice += std::sin(2 * M_PI * 140 * k * t) / k;
            v += 9000 * env * voice;
        }
        const auto s =
            static_cast<std::int16_t>(std::lround(std::fmax(-32768, std::fmin(32767, v))));
        block.push_back(s);
        block.push_back(s);
        if (block.size() >= 1 << 16) {
            std::fwrite(block.data(), 2, block.size(), f);
            block.clear();
        }
    }
    std::fwrite(block.data(), 2, block.size(), f);
    std::fclose(f);
    return path;
}

// Runs a program to its end; answers its peak resident size in megabytes (-1 on failure).
double peakMegabytes(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    const int spawned = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (spawned != 0) return -1;
    int status = 0;
    struct rusage usage {};
    if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_VoiceToolPeakMemory(benchmark::State& state) {
    const int minutes = static_cast<int>(state.range(0));
    const std::string in = recording(minutes);
    if (in.empty()) {
        state.SkipWithError("cannot write the recording");
        return;
    }
    const std::string prefix = scratch() + "/reply";
    double tool = -1, sox = -1;
    for (auto _ : state) {
        tool = peakMegabytes({YM_VOICE_TOOL, in, "-o", prefix});
        sox = peakMegabytes({"sox", in, "-r", "11025", "-c", "1", scratch() + "/sox-out.wav"});
    }
    if (tool < 0) {
        state.SkipWithError("the voice tool failed");
        return;
    }
    state.counters["tool_peak_MB"] = tool;
    if (sox > 0) {
        state.counters["sox_peak_MB"] = sox;
        state.counters["tool_over_sox"] = tool / sox;
    }
    state.counters["goal_MB"] = 50;
    for (const auto& e : std::filesystem::directory_iterator(scratch()))
        if (e.path().filename().string().rfind("reply.", 0) == 0) std::filesystem::remove(e.path());
}

}  // namespace

BENCHMARK(BM_VoiceToolPeakMemory)->Arg(1)->Arg(10)->Iterations(1)->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
