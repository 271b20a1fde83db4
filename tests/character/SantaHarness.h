#pragma once
// The Santa screen in a headless window on virtual time, with the generated bundle, a fresh data
// folder, no microphone and a silent speaker. Scripts drive it as a user would.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "character/YulemimicViewController.h"
#include "platform/Clock.h"
#include "platform/Device.h"
#include "platform/Paths.h"
#include "platform/Random.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "platform/Window.h"
#include "platform/audio/AudioSession.h"
#include "platform/audio/AudioSystem.h"
#include "recording/AnimRecording.h"
#include "shell/AppScriptDriver.h"

namespace santa_test {

// Points on the phone screen inside each zone (see SantaLayout's design zones).
constexpr plat::Point kHead{160, 80};      // head, above the slap band
constexpr plat::Point kBody{80, 230};      // body, beside the offered present
constexpr plat::Point kPresent{160, 320};  // the offered present (inside the body too)
constexpr plat::Point kGroin{160, 400};    // groin
constexpr plat::Point kOutside{20, 150};   // no zone, no button

struct Options {
    bool violence = true;
    std::string device = "phone";
    std::uint64_t seed = 20261212;
    // Subclasses of the screen (probes) are made by the factory.
    std::function<std::unique_ptr<YulemimicViewController>()> factory;
    // Runs after the fresh audio state is set up and before the screen is made (another audio
    // configuration, for instance).
    std::function<void()> beforeScreen;
};

class SantaHarness {
  public:
    explicit SantaHarness(const Options& o = Options{}) {
        plat::RunLoop::install(
            std::make_unique<plat::RunLoop>(std::make_unique<plat::VirtualClock>()));
        plat::seedRandom(o.seed);
        plat::Device::configureClass(o.device);
        plat::Paths::setBundle(YM_BUNDLE_DIR);
        dataDir_ =
            (std::filesystem::temp_directory_path() /
             ("santa-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++)))
                .string();
        std::filesystem::remove_all(dataDir_);
        std::filesystem::create_directories(dataDir_);
        plat::Paths::configureDataDir(dataDir_);
        plat::UserDefaults::resetStandard(dataDir_ + "/defaults.plist");
        if (!o.violence) plat::UserDefaults::standard().setBool("violence_enabled", false);
        // A fresh audio state: no microphone, a silent speaker, a new session.
        plat::AudioSession::shared().reset();
        plat::AudioSystem::configure(plat::AudioConfig{});
        AnimRecording::setSharedRecording(std::make_unique<AnimRecording>());
        if (o.beforeScreen) o.beforeScreen();

        window_ = std::make_unique<plat::Window>(plat::WindowBackend::Headless, "santa test");
        // The screen's window: modal screens (share menu, postcard) are put on it.
        window_->makeKeyAndVisible();
        santa_ = o.factory ? o.factory() : std::make_unique<YulemimicViewController>();
        santa_->initWithNibName();
        window_->rootView().addSubview(santa_->takeView());
        window_->accelerometerHandler = [this](const plat::Acceleration& a) {
            santa_->accelerometer(a);
        };
        santa_->viewDidLoad();
    }

    ~SantaHarness() {
        santa_.reset();
        window_.reset();
        plat::RunLoop::uninstall();
        std::error_code ec;
        if (!std::getenv("SANTA_TEST_KEEP")) std::filesystem::remove_all(dataDir_, ec);
    }

    YulemimicViewController& santa() { return *santa_; }
    plat::Window& window() { return *window_; }
    const std::string& dataDir() const { return dataDir_; }
    double now() const { return plat::now(); }
    void advance(double seconds) { plat::RunLoop::main().advance(seconds); }

    // The intro (with the stand-up) lasts 7.1 s; after it the buttons are up.
    void finishIntro() { advance(7.5); }

    // Runs script lines on the app's clock; answers the driver's exit code.
    int run(const std::string& script, std::string* error = nullptr) {
        std::string parseError;
        auto commands = AppScriptDriver::parse(script, "test", &parseError);
        if (!commands) {
            if (error) *error = parseError;
            return -1;
        }
        AppScriptDriver::Options opt;
        opt.stopLoopWhenDone = false;
        opt.sourceName = "test";
        opt.snapshotDir = dataDir_ + "/snapshots";
        AppScriptDriver driver(std::move(*commands), *santa_, *window_, opt);
        std::ostringstream log;
        driver.setLog(&log);
        driver.start();
        for (int i = 0; !driver.finished(); ++i) {
            // A video is made on its own thread in real time: the app's clock waits for it.
            const bool converting = MakeVideoController::runningCount() > 0;
            if (!converting && i >= 100000) break;
            if (converting) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            advance(converting ? 0.0 : 0.01);
        }
        if (error) *error = driver.error().empty() ? log.str() : driver.error();
        return driver.finished() ? driver.exitCode() : -2;
    }

    // Advances in small steps until the predicate holds (at most `limit` seconds).
    template <class Pred>
    bool advanceUntil(Pred pred, double limit) {
        for (double t = 0; t <= limit; t += 0.01) {
            if (pred()) return true;
            advance(0.01);
        }
        return pred();
    }

    SoundAnimation* current() const { return santa_->currAnimation(); }
    bool playing(const SoundAnimation* a) const {
        return santa_->currAnimation() == a && !a->animationPaused();
    }

  private:
    static int& counter() {
        static int n = 0;
        return n;
    }
    std::string dataDir_;
    std::unique_ptr<plat::Window> window_;
    std::unique_ptr<YulemimicViewController> santa_;
};

inline std::string tapAt(plat::Point p) {
    return "tap " + std::to_string(p.x) + " " + std::to_string(p.y) + "\n";
}

// One horizontal stroke across the head's slap band.
inline std::string slapRight() {
    return "drag 70 150 250 150 0.2\n";
}
inline std::string slapLeft() {
    return "drag 250 150 70 150 0.2\n";
}

}  // namespace santa_test
