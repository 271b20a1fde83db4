// The yulemimic program: reads the command line, sets up the platform (device class, folders,
// clock, audio, window), hands control to the application delegate's launch sequence and runs
// the main loop until the application terminates (window closed, Ctrl-C, script or demo end).
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Classes/Dependencies/VQSettings.h"
#include "character/MimicorViewController.h"
#include "character/ShakeSource.h"
#include "platform/AlertView.h"
#include "platform/Application.h"
#include "platform/Clock.h"
#include "platform/Device.h"
#include "platform/FileSystem.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"
#include "platform/Services.h"
#include "platform/URLOpener.h"
#include "platform/UserDefaults.h"
#include "platform/Window.h"
#include "platform/audio/AudioConverter.h"
#include "platform/audio/AudioSession.h"
#include "platform/audio/AudioSystem.h"
#include "shell/AppScriptDriver.h"
#include "shell/CommandLine.h"
#include "shell/MimicorAppDelegate.h"
#include "shell/SettingsViewController.h"
#include "shell/ShellMainScreenServices.h"
#include "shell/WidgetGallery.h"

#ifndef YM_BUNDLE_DIR
#define YM_BUNDLE_DIR "bundle"
#endif

namespace {

// Ctrl-C, SIGTERM and SIGHUP (the terminal closed): the handler only writes to a pipe; a watcher
// thread turns that into a termination on the main thread, so the normal termination path runs
// (state is saved).
int gSignalPipe[2] = {-1, -1};

extern "C" void onTerminationSignal(int) {
    const char c = 's';
    [[maybe_unused]] ssize_t n = write(gSignalPipe[1], &c, 1);
}

class SignalWatcher {
  public:
    bool start() {
        if (pipe(gSignalPipe) != 0) return false;
        struct sigaction sa {};
        sa.sa_handler = onTerminationSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESETHAND;  // a second Ctrl-C ends the process at once
        sigaction(SIGINT, &sa, nullptr);
        sigaction(SIGTERM, &sa, nullptr);
        sigaction(SIGHUP, &sa, nullptr);
        thread_ = std::thread([] {
            char c = 0;
            while (read(gSignalPipe[0], &c, 1) == 1) {
                if (c == 'q') return;
                plat::RunLoop::main().post([] { plat::Application::shared().terminate(); });
            }
        });
        return true;
    }
    ~SignalWatcher() {
        if (!thread_.joinable()) return;
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGHUP, SIG_DFL);
        const char c = 'q';
        [[maybe_unused]] ssize_t n = write(gSignalPipe[1], &c, 1);
        thread_.join();
        close(gSignalPipe[0]);
        close(gSignalPipe[1]);
    }

  private:
    std::thread thread_;
};

// The built-in demo: the intro, a poke on the head and the stomach, a shake and a swipe; then,
// when a spoken phrase is at hand, Santa hears it and repeats it. All of it after the intro is
// recorded, mailed from the share menu and made into a video.
std::string demoScript(plat::Size s, const std::string& phrase) {
    std::ostringstream t;
    t << "wait 7\n"
      << "button record\n"
      << "tap " << s.width * 0.5 << ' ' << s.height * 0.3 << "\n"
      << "wait 3\n"
      << "tap " << s.width * 0.5 << ' ' << s.height * 0.6 << "\n"
      << "wait 3\n"
      << "shake\n"
      << "wait 4\n"
      << "drag " << s.width * 0.25 << ' ' << s.height * 0.45 << ' ' << s.width * 0.75 << ' '
      << s.height * 0.45 << " 0.3\n"
      << "wait 4\n";
    if (!phrase.empty())
        t << "speak " << phrase << "\n"
          << "wait 8\n";
    // Recorded from the first poke on; the recording is stopped, mailed from the share menu and
    // made into a video.
    t << "button record\n"
      << "wait 1\n"
      << "share mail\n"
      << "press close\n"
      << "wait 0.5\n"
      << "share close\n"
      << "wait 1\n"
      << "video\n"
      << "quit\n";
    return t.str();
}

// The settings page over the character, who pauses until it is closed.
void openSettings(MimicorViewController* screen) {
    if (SettingsViewController::isShown()) return;
    if (screen) screen->pauseAnimations();
    SettingsViewController::show([screen] {
        if (screen) screen->resumeAnimations();
    });
}

// Keys for the main screen's controls: each presses its button as a click at the button's
// centre would (through the window's hit-testing), while the main screen is on top and the
// button is shown.
const std::vector<std::pair<std::string, std::string>>& mainScreenKeys() {
    static const std::vector<std::pair<std::string, std::string>> keys = {
        {"1", "snowball"}, {"2", "photo"},   {"3", "gift"}, {"4", "bottom"}, {"5", "milk"},
        {"r", "record"},   {"v", "gallery"}, {"g", "grid"}, {"a", "about"}};
    return keys;
}

bool pressMainScreenKey(MimicorViewController& screen, plat::Window& window,
                        const std::string& key) {
    std::string k = key.rfind("keypad ", 0) == 0 ? key.substr(7) : key;
    const std::string* name = nullptr;
    for (const auto& [keyName, button] : mainScreenKeys())
        if (keyName == k) name = &button;
    if (!name) return false;
    if (plat::ViewController::screenHost().presentedViewController()) return true;
    plat::Button* b = AppScriptDriver::buttonNamed(screen, *name);
    if (!b || !b->isEnabled()) return true;
    for (const plat::View* v = b; v; v = v->superview())
        if (v->isHidden() || v->alpha() <= 0.01) return true;
    const plat::Rect r = b->bounds();
    const plat::Point p = b->convertToWindow({r.midX(), r.midY()});
    constexpr std::uint64_t kKeyTouch = 0x6b657900;
    window.injectTouch(plat::TouchPhase::Began, kKeyTouch, p);
    plat::Window* w = &window;
    plat::RunLoop::main().performAfterDelay(&kKeyTouch, "keyTap", 0.08, [w, p] {
        w->injectTouch(plat::TouchPhase::Ended, kKeyTouch, p);
    });
    return true;
}

// The demo phrase sits beside the bundle, in the build tree and where the app is installed.
std::string demoPhrasePath() {
    return plat::joinPath(plat::deletingLastPathComponent(plat::Paths::bundle()),
                          "demo/phrase.wav");
}

// The app's pictures and sounds: those installed with the program, else the build tree's.
std::string findBundle() {
    const std::string installed = plat::Paths::installedBundle();
    if (!installed.empty()) return installed;
    return plat::isDirectory(YM_BUNDLE_DIR) ? YM_BUNDLE_DIR : std::string();
}

}  // namespace

int main(int argc, char** argv) {
    // Problems always reach the error stream the program was started with, even once the
    // app's chatter goes to /dev/null.
    plat::setProblemPrefix("yulemimic");
    plat::keepErrorStream();
    std::string error;
    const auto parsed = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc), &error);
    if (!parsed) {
        std::fprintf(stderr, "yulemimic: %s (see yulemimic --help)\n", error.c_str());
        return 2;
    }
    const CommandLineOptions& opt = *parsed;
    if (opt.help) {
        std::fputs(usageText().c_str(), stdout);
        return 0;
    }
    if (opt.version) {
        std::fputs(versionText().c_str(), stdout);
        return 0;
    }
    const std::string bundle = findBundle();
    if (bundle.empty()) {
        std::fprintf(stderr,
                     "yulemimic: cannot find the app's pictures and sounds (looked in "
                     "../share/yulemimic/bundle beside the program and in %s)\n",
                     YM_BUNDLE_DIR);
        return 1;
    }
    if (opt.verbose)
        std::fprintf(stderr, "yulemimic: pictures and sounds from %s\n", bundle.c_str());

    // The script (or the demo) is read before anything starts, so a bad line changes nothing.
    std::optional<std::vector<ScriptCommand>> script;
    std::string scriptName = "demo";
    if (!opt.scriptFile.empty()) {
        const auto text = plat::readFile(opt.scriptFile);
        if (!text) {
            std::fprintf(stderr, "yulemimic: cannot read the script %s\n", opt.scriptFile.c_str());
            return 2;
        }
        scriptName = opt.scriptFile;
        script = AppScriptDriver::parse(*text, scriptName, &error);
        // The files it says and where its snapshots go are checked now, not halfway through.
        AppScriptDriver::Options check;
        check.snapshotDir = opt.snapshotDir;
        check.scriptDir = plat::deletingLastPathComponent(opt.scriptFile);
        if (!script) {
            std::fprintf(stderr, "yulemimic: %s\n", error.c_str());
            return 2;
        }
        if (!AppScriptDriver::check(*script, check, scriptName, &error)) {
            std::fprintf(stderr, "yulemimic: %s\n", error.c_str());
            return 1;  // a command that cannot run, found before anything happened
        }
    }

    // Device, folders and settings.
    plat::Device::configureClass(opt.device);
    if (!opt.dataDir.empty())
        plat::Paths::configureDataDir(opt.dataDir);
    else
        plat::Paths::configureFromEnvironment();
    plat::Paths::setBundle(bundle);
    // A data folder where nothing could ever be saved is said at once, not found out later.
    if (!plat::Paths::prepareFolders(&error)) {
        std::fprintf(stderr, "yulemimic: %s\n", error.c_str());
        return 2;
    }
    plat::UserDefaults::resetStandard(
        plat::joinPath(plat::Paths::preferences(), "user-defaults.plist"));
    // Before the recorder asks: without an AAC encoder videos are AVI files.
    if (opt.noAac || plat::UserDefaults::standard().boolForKey("force_avi_video"))
        plat::AudioConverter::setEncoderDisabled(plat::kAudioFormatMPEG4AAC, true);
    // The promotion server: command line, environment, settings file, defaults.
    VQSettings::setCommandLineHosts(opt.promoHost, opt.promoAltHost);

    // Headless runs driven by the demo or a script run on app time: what they show is the same
    // on every run and they do not wait for the wall clock.
    const bool headless = opt.headless || !displayAvailable();
    const bool virtualTime = headless && (opt.demo || script.has_value() || opt.widgets);
    if (virtualTime)
        plat::RunLoop::install(
            std::make_unique<plat::RunLoop>(std::make_unique<plat::VirtualClock>()));
    else
        plat::RunLoop::install(
            std::make_unique<plat::RunLoop>(std::make_unique<plat::SystemClock>()));

    plat::AudioConfig audio;
    if (!opt.micFile.empty()) {
        audio.input = plat::AudioConfig::Input::File;
        audio.micFile = opt.micFile;
    } else {
        // A script says its own phrases into the microphone (speak), so scripted runs and
        // headless ones start without a sound device as microphone.
        audio.input =
            headless || script ? plat::AudioConfig::Input::None : plat::AudioConfig::Input::Device;
    }
    if (!opt.speakerFile.empty()) {
        audio.output = plat::AudioConfig::Output::Capture;
        audio.speakerFile = opt.speakerFile;
    } else {
        audio.output =
            headless ? plat::AudioConfig::Output::Null : plat::AudioConfig::Output::Device;
    }
    if (!plat::AudioSystem::configure(audio, &error)) {
        std::fprintf(stderr, "yulemimic: audio: %s\n", error.c_str());
        return 1;
    }

    // Scripted runs and the demo leave nothing on the desktop: no browser, mail or saved files.
    plat::installServices(script || opt.demo ? plat::ServiceBackends::Recording
                                             : plat::ServiceBackends::Desktop);

    // Nobody is there to answer an alert during a scripted run: alerts are logged (as all are)
    // and answered with their first button, and the script's touches reach Santa.
    if (script || opt.demo) {
        plat::Application::shared().alertPresenter = [](const plat::Application::Alert& a) {
            if (a.onDismiss) plat::RunLoop::main().post([done = a.onDismiss] { done(0); });
        };
    }
    auto window = std::make_unique<plat::Window>(
        headless ? plat::WindowBackend::Headless : plat::WindowBackend::Sdl, "Yulemimic");
    if (!opt.snapshotDir.empty()) {
        if (!plat::makeWritableFolder(opt.snapshotDir, &error)) {
            std::fprintf(stderr, "yulemimic: %s\n", error.c_str());
            return 2;
        }
        window->setSnapshotFolder(opt.snapshotDir, opt.snapshotIntervalMs / 1000.0);
        // Said before the launch sends the standard streams away.
        std::printf("Snapshots go to %s\n", opt.snapshotDir.c_str());
        std::fflush(stdout);
    }
    plat::Window* win = window.get();

    SignalWatcher signals;
    signals.start();
    // The launch sends standard output away; where the script's videos went is still said.
    const int console = dup(STDOUT_FILENO);

    int code = 0;
    {
        MimicorAppDelegate delegate;
        delegate.setRedirectsStandardStreams(!opt.verbose);
        delegate.setWindow(std::move(window));
        delegate.setMainScreenFactory(makeMainScreen);
        MainScreenServices::install(std::make_unique<ShellMainScreenServices>(delegate));
        ShareServices::install(std::make_unique<ShellShareServices>(delegate));
        // Links of the app's own scheme come back to the application delegate.
        plat::URLOpener::shared().ownURLHandler = [&delegate](const std::string& url) {
            return delegate.handleOpenURL(url);
        };
        delegate.didFinishLaunchingWithOptions(LaunchOptions{});
        plat::Application::shared().becomeActive();

        // The demo and scripts drive the character's screen through the window.
        // A script's "speak" feeds the file microphone.
        AppScriptDriver::setDefaultSpeakFunction([](const std::string& path, std::string* why) {
            return plat::AudioSystem::speak(path, why);
        });
        if (opt.demo && !script) {
            // The phrase is spoken only where the microphone is not a real one.
            const bool fileMic = audio.input != plat::AudioConfig::Input::Device;
            const std::string phrase =
                fileMic && plat::fileExists(demoPhrasePath()) ? demoPhrasePath() : "";
            script = AppScriptDriver::parse(demoScript(plat::Device::current().screenSize, phrase),
                                            "demo", &error);
            if (!script) {
                plat::reportProblem(error);
                code = 1;
            }
        }
        // Input that is not a touch: the accelerometer (a real sensor where SDL finds one, or
        // the synthetic shake of the "s" key and of a fast back-and-forth drag) and the debug
        // key "i", which starts an audio interruption and ends it when pressed again.
        std::unique_ptr<ShakeSource> shaker;
        if (MimicorViewController* screen = delegate.viewController()
                                                ? delegate.viewController()->characterController()
                                                : nullptr) {
            win->accelerometerHandler = [screen](const plat::Acceleration& a) {
                screen->accelerometer(a);
            };
            MimicorViewController::setTraceAnimations(opt.verbose);
            win->keyHandler = [screen, win](const std::string& key) {
                if (key == ",") {
                    openSettings(screen);
                    return true;
                }
                if (pressMainScreenKey(*screen, *win, key)) return true;
                if (key != "i") return false;
                static bool interrupted = false;
                interrupted = !interrupted;
                auto& session = plat::AudioSession::shared();
                if (interrupted)
                    session.beginInterruption();
                else
                    session.endInterruption();
                return true;
            };
            shaker = std::make_unique<ShakeSource>(ShakeSource::toWindow(*win));
            shaker->attach(*win, &screen->view());
        }
        if (opt.widgets) {
            MimicorViewController* screen = delegate.viewController()
                                                ? delegate.viewController()->characterController()
                                                : nullptr;
            // Headless, alerts are drawn too, so the tour's snapshots show them.
            if (headless) {
                static std::unique_ptr<plat::AlertQueue> alerts;
                alerts = std::make_unique<plat::AlertQueue>(*win);
                plat::Application::shared().alertPresenter =
                    [q = alerts.get()](const plat::Application::Alert& a) { q->present(a); };
            }
            plat::RunLoop::main().post([screen, headless] {
                if (screen) screen->pauseAnimations();
                plat::ViewController* g = WidgetGallery::show();
                // Without a window to use it, the gallery shows itself and the app quits.
                if (headless && g)
                    WidgetGallery::tour(*g, [] { plat::Application::shared().terminate(); });
            });
        }
        if (opt.settings && delegate.viewController()) {
            MimicorViewController* screen = delegate.viewController()->characterController();
            plat::RunLoop::main().post([screen] { openSettings(screen); });
        }
        std::unique_ptr<AppScriptDriver> driver;
        if (script && code == 0) {
            MimicorViewController* screen = delegate.viewController()
                                                ? delegate.viewController()->characterController()
                                                : nullptr;
            if (!screen) {
                plat::reportProblem("this main screen cannot be scripted");
                code = 1;
            } else {
                AppScriptDriver::Options o;
                o.snapshotDir = opt.snapshotDir;
                o.sourceName = scriptName;
                if (!opt.scriptFile.empty())
                    o.scriptDir = plat::deletingLastPathComponent(opt.scriptFile);
                o.stopLoopWhenDone = true;  // the app quits with the script
                driver = std::make_unique<AppScriptDriver>(std::move(*script), *screen, *win, o);
                driver->setLog(&plat::problemStream());
                driver->start();
            }
        }
        if (code == 0) code = plat::RunLoop::main().run();
        if (driver && driver->finished() && driver->exitCode() != 0) code = driver->exitCode();
        if (driver && console >= 0)
            for (const std::string& video : driver->videoPaths())
                dprintf(console, "Video saved to %s\n", video.c_str());
        // However the loop ended (window, Ctrl-C, script), the termination path runs once.
        if (!delegate.hasTerminated()) plat::Application::shared().terminate();
        MainScreenServices::install(nullptr);
        ShareServices::install(nullptr);
        plat::URLOpener::shared().ownURLHandler = nullptr;
    }
    plat::shutdownServices();
    plat::AudioSystem::shutdown();
    // The sound file could not be written whole (the failure was said when it happened).
    if (code == 0 && !plat::AudioSystem::captureError().empty()) code = 1;
    if (console >= 0) close(console);
    return code;
}
