// A 45 s performance made into a video, on the phone and on the tablet:
//  - MP4: the whole conversion (frame composition, sound, links, H.264 and AAC through the
//    FFmpeg libraries), its wall time as a ratio to the recording's length (goal < 0.1 on two
//    cores); the encoding step alone against the ffmpeg program doing the same encode with the
//    same arguments from the same JPEG frames and sound, in the same run (goal <= 1.0);
//  - AVI: the whole conversion against the recording's length;
//  - peak memory (maximum resident set) of one conversion, in a child process (goal < 150 MB).
// The frames are the bundle's own character frames, every tenth one with an overlay.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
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

std::map<std::string, double> gFigures;

void BM_Mp4Conversion(benchmark::State& state, const char* deviceClass) {
    recordPerformance(deviceClass, true);
    AnimRecording& rec = AnimRecording::sharedRecording();
    for (auto _ : state) {
        rec.setVideoProcessed(false);
        const double start = wallNow();
        if (!rec.writeFilesForVideoEncoding(nullptr)) {
            state.SkipWithError("conversion failed");
            return;
        }
        state.SetIterationTime(wallNow() - start);
        gFigures[std::string("mp4_total_") + deviceClass] = wallNow() - start;
    }
    state.counters["frames"] = static_cast<double>(rec.imagePaths().size());
    state.counters["ratio_to_length"] =
        gFigures[std::string("mp4_total_") + deviceClass] / kSeconds;
}

// The encoding step alone (same arguments as the conversion), then the ffmpeg program.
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
    const std::string sound = AnimRecording::documentsPathAR("AR_Audio.m4a");
    const std::string pattern = AnimRecording::documentsPathAR("AR_%04d.jpg");
    const std::string ours = AnimRecording::documentsPathAR("ours.mp4");
    const std::string theirs = AnimRecording::documentsPathAR("theirs.mp4");
    auto args = [&](const std::string& out) {
        return std::vector<std::string>{"ffmpeg",
                                        "-i",
                                        sound,
                                        "-f",
                                        "image2",
                                        "-r",
                                        "10",
                                        "-i",
                                        pattern,
                                        "-r",
                                        "10",
                                        "-acodec",
                                        "copy",
                                        "-vcodec",
                                        "libx264",
                                        "-profile:v",
                                        "main",
                                        "-pix_fmt",
                                        "yuv420p",
                                        "-b",
                                        std::to_string(v.bitRate),
                                        "-s",
                                        std::to_string(v.width) + "x" + std::to_string(v.height),
                                        "-movflags",
                                        "+faststart",
                                        "-y",
                                        out};
    };
    double oursTotal = 0, theirsTotal = 0;
    int n = 0;
    for (auto _ : state) {
        const auto a = args(ours);
        std::vector<const char*> argv;
        for (const auto& s : a) argv.push_back(s.c_str());
        double start = wallNow();
        if (main_ffmpeg(static_cast<int>(argv.size()), argv.data(), nullptr, nullptr) != 0) {
            state.SkipWithError("encoding failed");
            return;
        }
        const double t1 = wallNow() - start;
        start = wallNow();
        if (voicebench::run(args(theirs)) != 0) {
            state.SkipWithError("the ffmpeg program failed (is it installed?)");
            return;
        }
        const double t2 = wallNow() - start;
        state.SetIterationTime(t1);
        oursTotal += t1;
        theirsTotal += t2;
        ++n;
    }
    gFigures[std::string("mp4_encode_") + deviceClass] = oursTotal / n;
    gFigures[std::string("ffmpeg_program_") + deviceClass] = theirsTotal / n;
    state.counters["ffmpeg_program_s"] = theirsTotal / n;
    state.counters["ratio_to_ffmpeg"] = oursTotal / theirsTotal;
    AnimRecording::deleteLayersDir();
}

void BM_AviConversion(benchmark::State& state, const char* deviceClass) {
    recordPerformance(deviceClass, false);
    AnimRecording& rec = AnimRecording::sharedRecording();
    for (auto _ : state) {
        rec.setVideoProcessed(false);
        const double start = wallNow();
        if (!rec.writeFilesForVideoEncoding(nullptr)) {
            state.SkipWithError("conversion failed");
            return;
        }
        state.SetIterationTime(wallNow() - start);
        gFigures[std::string("avi_total_") + deviceClass] = wallNow() - start;
    }
    state.counters["ratio_to_length"] =
        gFigures[std::string("avi_total_") + deviceClass] / kSeconds;
}

BENCHMARK_CAPTURE(BM_Mp4Conversion, phone, "phone-hd")
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Mp4Conversion, tablet, "tablet")
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Mp4EncodeVsFFmpeg, phone, "phone-hd")
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Mp4EncodeVsFFmpeg, tablet, "tablet")
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_AviConversion, phone, "phone-hd")
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_AviConversion, tablet, "tablet")
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kSecond);

// Peak resident memory (MB) of one conversion in a child process.
double peakMemoryMB(const std::string& deviceClass, bool mp4) {
    const pid_t pid = fork();
    if (pid == 0) {
        recordPerformance(deviceClass, mp4);
        const bool ok = AnimRecording::sharedRecording().writeFilesForVideoEncoding(nullptr);
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return usage.ru_maxrss / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\n45 s performance (460 frames), wall time, 2 runs each:\n");
    for (const char* d : {"phone-hd", "tablet"}) {
        const std::string k = d;
        if (gFigures.count("mp4_total_" + k))
            std::printf("  %-8s MP4 conversion %.2f s = %.3f x the recording (goal < 0.1)\n", d,
                        gFigures["mp4_total_" + k], gFigures["mp4_total_" + k] / kSeconds);
        if (gFigures.count("mp4_encode_" + k) && gFigures.count("ffmpeg_program_" + k))
            std::printf("  %-8s encoding %.2f s, ffmpeg program %.2f s: ratio %.2f (goal <= 1.0)\n",
                        d, gFigures["mp4_encode_" + k], gFigures["ffmpeg_program_" + k],
                        gFigures["mp4_encode_" + k] / gFigures["ffmpeg_program_" + k]);
        if (gFigures.count("avi_total_" + k))
            std::printf("  %-8s AVI conversion %.2f s = %.3f x the recording\n", d,
                        gFigures["avi_total_" + k], gFigures["avi_total_" + k] / kSeconds);
    }
    for (const char* d : {"phone-hd", "tablet"})
        for (bool mp4 : {true, false})
            std::printf("  %-8s %s peak memory %.0f MB (goal < 150 MB)\n", d, mp4 ? "MP4" : "AVI",
                        peakMemoryMB(d, mp4));
    return 0;
}
