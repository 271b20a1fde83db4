// Cost of one animation frame against the 100 ms frame budget, per device class: the timer tick
// decodes the frame file, puts it into the character's view and the screen is composed. The
// "budget_ratio" counter is the time per frame divided by 0.1 s. The cached path is measured
// after the frames are in the shared cache (the slaps are cached animations). The recorder's
// share of a frame and the frame list of a 45 s recording are measured as well.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <string>

#include "animation/MemImageCache.h"
#include "animation/SoundAnimation.h"
#include "platform/Clock.h"
#include "platform/Device.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"
#include "platform/View.h"
#include "platform/Window.h"
#include "recording/AnimRecording.h"

namespace {

const char* kDevices[] = {"phone", "phone-hd", "tablet"};

// Bundle from the build, data in a scratch folder, main loop on virtual time.
struct Environment {
    explicit Environment(int device) {
        char tmpl[] = "/tmp/ym-bench-anim-XXXXXX";
        if (mkdtemp(tmpl)) dataDir = tmpl;
        plat::Paths::configureDataDir(dataDir);
        plat::Paths::setBundle(YM_BUNDLE_DIR);
        plat::Device::configureClass(kDevices[device]);
        plat::RunLoop::install(
            std::make_unique<plat::RunLoop>(std::make_unique<plat::VirtualClock>()));
        SoundAnimation::clearStaticContent();
        SoundAnimation::getAnimationsFolder();
    }
    ~Environment() {
        SoundAnimation::clearStaticContent();
        AnimRecording::setSharedRecording(nullptr);
        plat::RunLoop::uninstall();
        if (!dataDir.empty()) plat::removeItem(dataDir);
    }
    std::string dataDir;
};

// Time per frame over the 100 ms budget, on the wall clock and on the process's CPU time (the
// machine may be shared; the CPU figure is the one that does not depend on its load).
class BudgetMeter {
  public:
    BudgetMeter() : wall_(std::chrono::steady_clock::now()), cpu_(std::clock()) {}
    void report(benchmark::State& state) const {
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_).count();
        const double cpu = double(std::clock() - cpu_) / CLOCKS_PER_SEC;
        const double n = std::max<double>(1.0, double(state.iterations()));
        state.counters["budget_ratio"] = wall / n / 0.1;
        state.counters["budget_ratio_cpu"] = cpu / n / 0.1;
    }

  private:
    std::chrono::steady_clock::time_point wall_;
    std::clock_t cpu_;
};

void frameTick(benchmark::State& state, bool cached) {
    Environment env(static_cast<int>(state.range(0)));
    plat::Window window(plat::WindowBackend::Headless, "bench");
    const plat::Size screen = plat::Device::current().screenSize;
    auto* view =
        window.rootView().addSubview(std::make_unique<plat::ImageView>(plat::Rect({0, 0}, screen)));
    view->setContentMode(plat::ContentMode::ScaleAspectFit);

    SoundAnimation anim("hohoho", std::nullopt);
    if (anim.images().size() < 2) {
        state.SkipWithError("no frames in the bundle's hohoho folder");
        return;
    }
    anim.setRepeatCount(0);
    anim.setIsCachedAnimation(cached);
    if (cached) anim.loadAllImagesIntoCacheNow();
    anim.play(view);
    BudgetMeter meter;
    for (auto _ : state) {
        plat::RunLoop::main().advance(SoundAnimation::kFrameInterval);  // one tick, one frame
        benchmark::DoNotOptimize(window.render().data());
    }
    meter.report(state);
    anim.setAnimationPaused(true);
    plat::RunLoop::main().advance(SoundAnimation::kFrameInterval);
    state.SetLabel(kDevices[state.range(0)]);
}

void BM_FrameDecodeAndShow(benchmark::State& state) {
    frameTick(state, false);
}
BENCHMARK(BM_FrameDecodeAndShow)->DenseRange(0, 2)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_FrameCachedShow(benchmark::State& state) {
    frameTick(state, true);
}
BENCHMARK(BM_FrameCachedShow)->DenseRange(0, 2)->UseRealTime()->Unit(benchmark::kMillisecond);

// Decoding alone, the part the cache saves.
void BM_FrameDecodeOnly(benchmark::State& state) {
    Environment env(static_cast<int>(state.range(0)));
    SoundAnimation anim("hohoho", std::nullopt);
    if (anim.images().empty()) {
        state.SkipWithError("no frames");
        return;
    }
    std::size_t i = 0;
    BudgetMeter meter;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            SoundAnimation::loadImageFromPathRetina(anim.images()[i++ % anim.images().size()]));
    }
    meter.report(state);
    state.SetLabel(kDevices[state.range(0)]);
}
BENCHMARK(BM_FrameDecodeOnly)->DenseRange(0, 2)->UseRealTime()->Unit(benchmark::kMillisecond);

// The recorder's share of every frame while recording.
void BM_RecorderAddImage(benchmark::State& state) {
    Environment env(1);
    AnimRecording& rec = AnimRecording::sharedRecording();
    rec.startRecording();
    const std::string path = "/bundle/AnimationsSanta/hohoho/hohoho_0001.jpg";
    std::int64_t n = 0;
    for (auto _ : state) {
        rec.addImage(path, -0.01);
        if (++n % 450 == 0) rec.startRecording();  // keep the time line at a 45 s size
    }
}
BENCHMARK(BM_RecorderAddImage);

// Turning a 45 s time line (base layer plus one overlay) into its frame list at the stop.
void BM_RecorderStop45s(benchmark::State& state) {
    Environment env(1);
    AnimRecording& rec = AnimRecording::sharedRecording();
    for (auto _ : state) {
        state.PauseTiming();
        rec.reInitForNewRecording();
        rec.startRecording();
        for (int i = 0; i < 450; ++i) {
            rec.addImage("/bundle/AnimationsSanta/hohoho/f" + std::to_string(i % 30) + ".jpg");
            if (i % 7 == 0) rec.addImage(std::string("/bundle/snow.png"), 1, {10, 20}, 1.0f);
            plat::RunLoop::main().advance(0.1);
        }
        rec.markRecordingStop();
        state.ResumeTiming();
        rec.stopRecording();
    }
    state.counters["frames"] = static_cast<double>(rec.imagePaths().size());
    // What the recorder holds for such a recording: the sound track (allocated once) plus the
    // time line and the frame list (paths, not images), estimated from their containers.
    auto stringBytes = [](const std::string& s) {
        return s.capacity() > 15 ? static_cast<double>(s.capacity() + 1) : 0.0;
    };
    double timeline = 0;
    for (const std::string& key : rec.getLayersKeys()) {
        const auto* layer = rec.getAnimationLayer(std::stoi(key), false);
        timeline += double(layer->capacity() * sizeof(AnimRecordingImage));
        for (const auto& img : *layer)
            if (img.imagePath()) timeline += stringBytes(*img.imagePath());
    }
    double frames = double(rec.imagePaths().capacity() * sizeof(AnimLayeredImage));
    for (const auto& f : rec.imagePaths()) {
        frames += stringBytes(f.baseImagePath());
        frames += double(f.layeredImages().capacity() * sizeof(AnimRecordingImage));
        for (const auto& img : f.layeredImages())
            if (img.imagePath()) frames += stringBytes(*img.imagePath());
    }
    const double track = double(rec.numberOfFramesMax()) * sizeof(std::int16_t);
    state.counters["track_bytes"] = track;
    state.counters["timeline_bytes_per_s"] = timeline / 45.0;
    state.counters["frames_bytes_per_s"] = frames / 45.0;
    state.counters["peak_bytes_45s"] = track + timeline + frames;
}
BENCHMARK(BM_RecorderStop45s)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
