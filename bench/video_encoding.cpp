// A 45 s performance made into a video, on the phone and on the tablet, each figure the median
// of three runs:
//  - MP4: the whole conversion (frame composition, sound, links, H.264 and AAC through the
//    FFmpeg libraries), its wall time as a ratio to the recording's length (goal < 0.1 on two
//    cores), and the CPU time it took (all threads; a figure the machine's other load changes
//    less); the encoding step alone against the ffmpeg program doing the same encode with the
//    same arguments from the same JPEG frames and sound, in the same run (goal <= 1.0);
//  - the output against the settings used before ("medium" preset, no tune, by the ffmpeg
//    program): size, and SSIM of each against the frames themselves (scaled bicubically to the
//    video's size, kept losslessly) and of the two against each other, by the ffmpeg program's
//    ssim filter;
//  - AVI: the whole conversion against the recording's length;
//  - peak memory (maximum resident set) of one conversion and what stays resident after it, in
//    a child process (goal < 150 MB).
// The frames are the bundle's own character frames, every tenth one with an overlay.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "animation/SoundAnimation.h"
#include "platform/Clock.h"
#include "platform/Device.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"
#include "platform/media/FFmpeg.h"
#include "recording/AnimRecording.h"
#include "voice_corpus.h"

namespace {

constexpr double kSeconds = 45.0;

double wallNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A fresh recorder holding a 45 s performance for the device class.
void recordPerformance(const std::string& deviceClass, bool mp4) {
    plat::Device::configureClass(deviceClass);
    const bool tablet = plat::Device::isTablet();
    const std::string root = (std::filesystem::temp_directory_path() / "ym-video-bench").string();
    plat::removeItem(root);
    plat::Paths::configureDataDir(root);
    plat::Paths::setBundle(YM_BUNDLE_DIR);
    if (plat::RunLoop::hasMain()) plat::RunLoop::uninstall();
    plat::RunLoop::install(std::make_unique<plat::RunLoop>(std::make_unique<plat::VirtualClock>()));
    AnimRecording::setSharedRecording(std::make_unique<AnimRecording>());
    AnimRecording& rec = AnimRecording::sharedRecording();
    rec.setFFmpegVideo(mp4);

    const std::string anims =
        plat::Paths::bundlePath(tablet ? "AnimationsSantaIpad" : "AnimationsSanta");
    std::vector<std::string> frames;
    for (const char* folder : {"blink", "freezing", "gift", "ass", "balls_kick"})
        for (const std::string& f : plat::listDirectory(plat::joinPath(anims, folder), "jpg"))
            frames.push_back(plat::joinPath(plat::joinPath(anims, folder), f));
    const std::string overlay =
        plat::Paths::bundlePath(tablet ? "SantaBtnSnowballIpad.png" : "SantaBtnSnowball@2x.png");

    rec.startRecording();
    std::vector<std::int16_t> sound(static_cast<std::size_t>(kSeconds * 11025));
    for (std::size_t i = 0; i < sound.size(); ++i)
        sound[i] = static_cast<std::int16_t>(6000 * std::sin(i * 0.25) * std::sin(i * 0.0007));
    rec.addAudio(sound.data(), static_cast<int>(sound.size()));
    const int ticks = static_cast<int>(kSeconds * 10);
    for (int i = 0; i < ticks; ++i) {
        rec.addImage(frames[static_cast<std::size_t>(i) % frames.size()]);
        if (i % 10 == 0)
            rec.addImage(overlay, 1, plat::Point{40.0 + i % 100, 100.0 + i % 50}, 0.9f);
        if (i % 10 == 1) rec.addImage(std::nullopt, 1, plat::Point{}, 1.0f);
        plat::RunLoop::main().advance(0.1);
    }
    rec.markRecordingStop();
    rec.stopRecording();
}

std::map<std::string, std::vector<double>> gRuns;  // every run's figure
std::map<std::string, double> gFigures;            // single figures

double median(std::vector<double> v) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double figure(const std::string& key) {
    if (gRuns.count(key)) return median(gRuns[key]);
    return gFigures.count(key) ? gFigures[key] : NAN;
}

double cpuNow() {
    struct rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec +
           u.ru_stime.tv_usec / 1e6;
}

void BM_Mp4Conversion(benchmark::State& state, const char* deviceClass) {
    recordPerformance(deviceClass, true);
    AnimRecording& rec = AnimRecording::sharedRecording();
    const std::string k = deviceClass;
    for (auto _ : state) {
        rec.setVideoProcessed(false);
        const double start = wallNow(), cpu = cpuNow();
        if (!rec.writeFilesForVideoEncoding(nullptr)) {
            state.SkipWithError("conversion failed");
            return;
        }
        const double took = wallNow() - start;
        state.SetIterationTime(took);
        gRuns["mp4_total_" + k].push_back(took);
        gRuns["mp4_cpu_" + k].push_back(cpuNow() - cpu);
    }
    state.counters["frames"] = static_cast<double>(rec.imagePaths().size());
    state.counters["ratio_to_length"] = figure("mp4_total_" + k) / kSeconds;
    state.counters["cpu_s"] = figure("mp4_cpu_" + k);
}

// Runs the program with its standard error stream into the file; answers its exit status.
int runLogged(const std::vector<std::string>& args, const std::string& log) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid;
    int status = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0)
        waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// SSIM ("All", 0 to 1) of a video against a reference video of the same size, by the ffmpeg
// program's ssim filter. NaN when the program fails.
double ssim(const std::string& video, const std::string& reference) {
    const std::string log = AnimRecording::documentsPathAR("ssim.log");
    if (runLogged({"ffmpeg", "-nostdin", "-i", video, "-i", reference, "-lavfi", "ssim", "-f",
                   "null", "-"},
                  log) != 0)
        return NAN;
    std::ifstream in(log);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t at = text.rfind("All:");
    return at == std::string::npos ? NAN : std::atof(text.c_str() + at + 4);
}

// The arguments without "-preset X" and "-tune Y": the settings used before.
std::vector<std::string> formerArguments(std::vector<std::string> args) {
    for (const char* option : {"-preset", "-tune"}) {
        auto it = std::find(args.begin(), args.end(), option);
        if (it != args.end()) args.erase(it, it + 2);
    }
    return args;
}

// The encoding step alone (the conversion's own arguments), then the ffmpeg program with the
// same arguments; then the output against the former settings.
void BM_Mp4EncodeVsFFmpeg(benchmark::State& state, const char* deviceClass) {
    recordPerformance(deviceClass, true);
    AnimRecording& rec = AnimRecording::sharedRecording();
    if (!rec.writeFilesForVideoEncoding(nullptr)) {
        state.SkipWithError("conversion failed");
        return;
    }
    // The composed frames are gone after a conversion: compose them again for both encoders.
    const VideoEncodingSettings v = rec.videoSettings();
    for (std::size_t i = 0; i < rec.imagePaths().size(); ++i)
        if (rec.imagePaths()[i].hasLayers())
            rec.getJpgDataForLayeredImage(rec.imagePaths()[i], {double(v.width), double(v.height)},
                                          int(i), nullptr);
    const std::string k = deviceClass;
    const std::string ours = AnimRecording::documentsPathAR("ours.mp4");
    const std::string theirs = AnimRecording::documentsPathAR("theirs.mp4");
    const std::string former = AnimRecording::documentsPathAR("former.mp4");
    for (auto _ : state) {
        const auto a = AnimRecording::videoEncoderArguments(v, ours);
        std::vector<const char*> argv;
        for (const auto& s : a) argv.push_back(s.c_str());
        double start = wallNow();
        const double cpu = cpuNow();
        if (main_ffmpeg(static_cast<int>(argv.size()), argv.data(), nullptr, nullptr) != 0) {
            state.SkipWithError("encoding failed");
            return;
        }
        const double t1 = wallNow() - start;
        const double c1 = cpuNow() - cpu;
        start = wallNow();
        struct rusage usage {};
        if (voicebench::run(AnimRecording::videoEncoderArguments(v, theirs), &usage) != 0) {
            state.SkipWithError("the ffmpeg program failed (is it installed?)");
            return;
        }
        const double t2 = wallNow() - start;
        const double c2 = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 +
                          usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
        gRuns["encode_cpu_" + k].push_back(c1);
        gRuns["ffmpeg_program_cpu_" + k].push_back(c2);
        state.SetIterationTime(t1);
        gRuns["mp4_encode_" + k].push_back(t1);
        gRuns["ffmpeg_program_" + k].push_back(t2);
        gRuns["encode_ratio_" + k].push_back(t1 / t2);
    }
    const double start = wallNow();
    if (voicebench::run(formerArguments(AnimRecording::videoEncoderArguments(v, former))) != 0) {
        state.SkipWithError("the ffmpeg program failed with the former settings");
        return;
    }
    gFigures["ffmpeg_former_" + k] = wallNow() - start;
    // The reference: the frames scaled bicubically to the video's size, kept losslessly.
    const std::string reference = AnimRecording::documentsPathAR("reference.nut");
    if (voicebench::run({"ffmpeg", "-nostdin", "-f", "image2", "-r", "10", "-i",
                         AnimRecording::documentsPathAR("AR_%04d.jpg"), "-s",
                         std::to_string(v.width) + "x" + std::to_string(v.height), "-pix_fmt",
                         "yuv420p", "-vcodec", "ffv1", "-y", reference}) != 0) {
        state.SkipWithError("the ffmpeg program could not make the reference");
        return;
    }
    gFigures["size_" + k] = static_cast<double>(std::filesystem::file_size(ours));
    gFigures["size_former_" + k] = static_cast<double>(std::filesystem::file_size(former));
    gFigures["ssim_" + k] = ssim(ours, reference);
    gFigures["ssim_former_" + k] = ssim(former, reference);
    gFigures["ssim_vs_former_" + k] = ssim(ours, former);
    state.counters["ffmpeg_program_s"] = figure("ffmpeg_program_" + k);
    state.counters["ratio_to_ffmpeg"] = figure("encode_ratio_" + k);
    state.counters["ssim"] = gFigures["ssim_" + k];
    state.counters["ssim_former"] = gFigures["ssim_former_" + k];
    AnimRecording::deleteLayersDir();
}

void BM_AviConversion(benchmark::State& state, const char* deviceClass) {
    recordPerformance(deviceClass, false);
    AnimRecording& rec = AnimRecording::sharedRecording();
    const std::string k = deviceClass;
    for (auto _ : state) {
        rec.setVideoProcessed(false);
        const double start = wallNow();
        if (!rec.writeFilesForVideoEncoding(nullptr)) {
            state.SkipWithError("conversion failed");
            return;
        }
        state.SetIterationTime(wallNow() - start);
        gRuns["avi_total_" + k].push_back(wallNow() - start);
    }
    state.counters["ratio_to_length"] = figure("avi_total_" + k) / kSeconds;
}

constexpr int kRuns = 3;

BENCHMARK_CAPTURE(BM_Mp4Conversion, phone, "phone-hd")
    ->UseManualTime()
    ->Iterations(kRuns)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Mp4Conversion, tablet, "tablet")
    ->UseManualTime()
    ->Iterations(kRuns)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Mp4EncodeVsFFmpeg, phone, "phone-hd")
    ->UseManualTime()
    ->Iterations(kRuns)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Mp4EncodeVsFFmpeg, tablet, "tablet")
    ->UseManualTime()
    ->Iterations(kRuns)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_AviConversion, phone, "phone-hd")
    ->UseManualTime()
    ->Iterations(kRuns)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_AviConversion, tablet, "tablet")
    ->UseManualTime()
    ->Iterations(kRuns)
    ->Unit(benchmark::kSecond);

struct Memory {
    double peakMB = -1;
    double afterMB = -1;
};

// Resident memory of this process now (MB).
double residentMB() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return -1;
}

// Peak resident memory (MB) of one conversion in a child process, and what stays resident after.
Memory conversionMemory(const std::string& deviceClass, bool mp4) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        recordPerformance(deviceClass, mp4);
        const bool ok = AnimRecording::sharedRecording().writeFilesForVideoEncoding(nullptr);
        const double after = residentMB();
        if (write(pipeFds[1], &after, sizeof after) != sizeof after) _exit(2);
        _exit(ok ? 0 : 1);
    }
    close(pipeFds[1]);
    Memory m;
    double after = -1;
    if (read(pipeFds[0], &after, sizeof after) == sizeof after) m.afterMB = after;
    close(pipeFds[0]);
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    m.peakMB = usage.ru_maxrss / 1024.0;
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\n45 s performance (460 frames), medians of %d runs:\n", kRuns);
    for (const char* d : {"phone-hd", "tablet"}) {
        const std::string k = d;
        if (gRuns.count("mp4_total_" + k))
            std::printf(
                "  %-8s MP4 conversion %.2f s = %.3f x the recording (goal < 0.1), CPU %.2f s\n", d,
                figure("mp4_total_" + k), figure("mp4_total_" + k) / kSeconds,
                figure("mp4_cpu_" + k));
        if (gRuns.count("encode_ratio_" + k)) {
            std::printf(
                "  %-8s encoding %.2f s, ffmpeg program with the same arguments %.2f s: ratio "
                "%.2f (goal <= 1.0); the former settings took the program %.2f s\n",
                d, figure("mp4_encode_" + k), figure("ffmpeg_program_" + k),
                figure("encode_ratio_" + k), figure("ffmpeg_former_" + k));
            std::printf("  %-8s encoding CPU %.2f s, ffmpeg program CPU %.2f s: ratio %.2f\n", d,
                        figure("encode_cpu_" + k), figure("ffmpeg_program_cpu_" + k),
                        figure("encode_cpu_" + k) / figure("ffmpeg_program_cpu_" + k));
            std::printf(
                "  %-8s output %.0f kB (former settings %.0f kB, ratio %.2f); SSIM against the "
                "frames %.4f (former %.4f); SSIM against the former output %.4f\n",
                d, figure("size_" + k) / 1024, figure("size_former_" + k) / 1024,
                figure("size_" + k) / figure("size_former_" + k), figure("ssim_" + k),
                figure("ssim_former_" + k), figure("ssim_vs_former_" + k));
        }
        if (gRuns.count("avi_total_" + k))
            std::printf("  %-8s AVI conversion %.2f s = %.3f x the recording\n", d,
                        figure("avi_total_" + k), figure("avi_total_" + k) / kSeconds);
    }
    for (const char* d : {"phone-hd", "tablet"})
        for (bool mp4 : {true, false}) {
            const Memory m = conversionMemory(d, mp4);
            std::printf("  %-8s %s memory: peak %.0f MB, resident after %.0f MB (goal < 150 MB)\n",
                        d, mp4 ? "MP4" : "AVI", m.peakMB, m.afterMB);
        }
    return 0;
}
