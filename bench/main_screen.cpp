// The main screen as a whole, headless, per device class:
//  - start-up: from nothing to the first frame of the intro composed on screen (the real app adds
//    only process start and argument parsing);
//  - idle cost: CPU time per second of app time while Santa idles (blinks, random animations)
//    and listens to silence, as a share of one core (goal: under 3 %);
//  - input latency: from a touch on his head to the answering animation's first frame composed
//    on screen, in CPU time, against the 100 ms frame period;
//  - reaction time: from the end of the fifth silent chunk after speech to the output queue
//    reporting that it runs, in app time (one listening poll of 0.1 s plus the queue start),
//    against the 150 ms goal.
// Everything runs on virtual time, so the figures are CPU work, not waiting.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <memory>
#include <string>

#include "character/SantaLayout.h"
#include "character/YulemimicViewController.h"
#include "platform/Clock.h"
#include "platform/Device.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "platform/Window.h"
#include "platform/audio/AudioSession.h"
#include "platform/audio/AudioSystem.h"
#include "platform/audio/WavFile.h"
#include "recording/AnimRecording.h"
#include "voice/AQPlayer.h"
#include "voice/AQRecorder.h"
#include "voice/SoundProcessing.h"
#include "voice/SpeakHereController.h"

namespace {

const char* kDevices[] = {"phone", "phone-hd", "tablet"};

double cpuSeconds() {
    return double(std::clock()) / CLOCKS_PER_SEC;
}

struct App {
    explicit App(int device) {
        char tmpl[] = "/tmp/ym-bench-main-XXXXXX";
        if (mkdtemp(tmpl)) dataDir = tmpl;
        plat::RunLoop::install(
            std::make_unique<plat::RunLoop>(std::make_unique<plat::VirtualClock>()));
        plat::Device::configureClass(kDevices[device]);
        plat::Paths::setBundle(YM_BUNDLE_DIR);
        plat::Paths::configureDataDir(dataDir);
        plat::UserDefaults::resetStandard(dataDir + "/defaults.plist");
        plat::AudioSession::shared().reset();
        plat::AudioSystem::configure(plat::AudioConfig{});
        AnimRecording::setSharedRecording(std::make_unique<AnimRecording>());
        SoundAnimation::clearStaticContent();
    }
    void launch() {
        window = std::make_unique<plat::Window>(plat::WindowBackend::Headless, "bench");
        santa = std::make_unique<YulemimicViewController>();
        santa->initWithNibName();
        window->rootView().addSubview(santa->takeView());
        santa->viewDidLoad();
        window->render();
    }
    ~App() {
        santa.reset();
        window.reset();
        AnimRecording::setSharedRecording(nullptr);
        plat::RunLoop::uninstall();
        if (!dataDir.empty()) plat::removeItem(dataDir);
    }
    void advance(double s) { plat::RunLoop::main().advance(s); }
    std::string dataDir;
    std::unique_ptr<plat::Window> window;
    std::unique_ptr<YulemimicViewController> santa;
};

void BM_StartUpToFirstFrame(benchmark::State& state) {
    for (auto _ : state) {
        App app(static_cast<int>(state.range(0)));
        const double c0 = cpuSeconds();
        const auto w0 = std::chrono::steady_clock::now();
        app.launch();
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count());
        state.counters["cpu_ms"] = (cpuSeconds() - c0) * 1000;
    }
    state.SetLabel(kDevices[state.range(0)]);
}
BENCHMARK(BM_StartUpToFirstFrame)
    ->DenseRange(0, 2)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

void BM_IdleCostPerAppSecond(benchmark::State& state) {
    App app(static_cast<int>(state.range(0)));
    app.launch();
    app.advance(8);  // the intro
    // Listening to silence: a microphone that hears nothing.
    const std::string silence = app.dataDir + "/silence.wav";
    std::vector<std::int16_t> zeros(11025 * 40, 0);
    plat::WavFile::writeMono16(silence, zeros.data(), zeros.size(), 11025);
    plat::AudioSystem::speak(silence);
    const double seconds = 30;
    for (auto _ : state) {
        const double c0 = cpuSeconds();
        for (int i = 0; i < seconds * 30; ++i) {  // the screen is composed 30 times a second
            app.advance(1.0 / 30);
            app.window->renderIfNeeded();
        }
        const double share = (cpuSeconds() - c0) / seconds;
        state.counters["core_share_pct"] = share * 100;
        state.counters["goal_ratio"] = share / 0.03;
    }
    state.SetLabel(kDevices[state.range(0)]);
}
BENCHMARK(BM_IdleCostPerAppSecond)->DenseRange(0, 2)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_TouchToFirstAnswerFrame(benchmark::State& state) {
    App app(static_cast<int>(state.range(0)));
    app.launch();
    app.advance(8);
    const SantaZones& zones = app.santa->zones();
    const plat::Point head{zones.head.x + zones.head.width / 2, zones.head.y + 2};
    double total = 0;
    int n = 0;
    for (auto _ : state) {
        app.advance(3);  // whatever played has ended
        const double c0 = cpuSeconds();
        app.window->injectTouch(plat::TouchPhase::Began, 1, head);
        app.window->injectTouch(plat::TouchPhase::Ended, 1, head);
        app.window->render();
        const double dt = cpuSeconds() - c0;
        total += dt;
        ++n;
        state.SetIterationTime(dt);
    }
    state.counters["latency_ms"] = total / n * 1000;
    state.counters["frame_ratio"] = total / n / 0.1;
    state.SetLabel(kDevices[state.range(0)]);
}
BENCHMARK(BM_TouchToFirstAnswerFrame)
    ->DenseRange(0, 2)
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

void BM_ReactionTimeAfterSpeech(benchmark::State& state) {
    // A voice-like burst: 1 s of a 150 Hz buzz with syllables, between quiet noise.
    std::vector<std::int16_t> voice;
    for (int i = 0; i < 11025 / 2; ++i)
        voice.push_back(static_cast<std::int16_t>((i * 7919) % 41 - 20));
    for (int i = 0; i < 11025; ++i) {
        const double t = i / 11025.0;
        const double env = 0.5 + 0.5 * std::sin(2 * 3.14159 * 4 * t);
        voice.push_back(static_cast<std::int16_t>(9000 * env * std::sin(2 * 3.14159 * 150 * t)));
    }
    for (int i = 0; i < 11025 * 2; ++i)
        voice.push_back(static_cast<std::int16_t>((i * 7919) % 41 - 20));
    for (auto _ : state) {
        App app(1);
        app.launch();
        app.advance(10);
        const std::string path = app.dataDir + "/voice.wav";
        plat::WavFile::writeMono16(path, voice.data(), voice.size(), 11025);
        plat::AudioSystem::speak(path);
        AQRecorder* rec = app.santa->audioController()->recorder();
        AQPlayer* player = app.santa->audioController()->player();
        double ended = 0, running = 0;
        for (int i = 0; i < 600 && running == 0; ++i) {
            app.advance(0.01);
            if (ended == 0 && rec->processing().speechEnded) ended = plat::now();
            if (ended != 0 && player->isRunning) running = plat::now();
        }
        const double reaction = running - ended;
        state.SetIterationTime(reaction);
        state.counters["reaction_ms"] = reaction * 1000;
        state.counters["goal_ratio"] = reaction / 0.150;
    }
}
BENCHMARK(BM_ReactionTimeAfterSpeech)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
