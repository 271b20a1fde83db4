#include <chrono>
#include <thread>

#include "Classes/Dependencies/VQAsyncHttpRequest.h"
#include "platform/FileSystem.h"
#include "platform/audio/AudioSystem.h"
#include "shell/AppScriptDriver.h"
#include "shell/ScriptText.h"

// The script's sound and time: speak a file into the microphone, wait, settle (the network's
// answers are in), quit.

namespace {

// The file microphone hears the WAV once from now on (a real microphone on the desktop cannot
// be fed, and the audio system says so).
std::optional<double> feedMicrophone(const std::string& path, std::string* error) {
    return plat::AudioSystem::speak(path, error);
}

AppScriptDriver::SpeakFunction& defaultSpeakSlot() {
    static AppScriptDriver::SpeakFunction f = feedMicrophone;
    return f;
}

}  // namespace

void AppScriptDriver::setDefaultSpeakFunction(SpeakFunction f) {
    defaultSpeakSlot() = f ? std::move(f) : SpeakFunction(feedMicrophone);
}

const AppScriptDriver::SpeakFunction& AppScriptDriver::defaultSpeakFunction() {
    return defaultSpeakSlot();
}

const std::vector<AppScriptDriver::Command>& AppScriptDriver::soundAndTimeCommands() {
    static const std::vector<Command> family = {
        {"speak", ScriptCommand::Kind::Speak, 0, true, "speak FILE.wav",
         &AppScriptDriver::runSpeak},
        {"wait", ScriptCommand::Kind::Wait, 1, false, "wait SECONDS", &AppScriptDriver::runWait},
        {"settle", ScriptCommand::Kind::Settle, 0, false, "settle", &AppScriptDriver::runSettle},
        {"quit", ScriptCommand::Kind::Quit, 0, false, "quit", &AppScriptDriver::runQuit},
    };
    return family;
}

std::optional<double> AppScriptDriver::runSpeak(const ScriptCommand& c) {
    const std::string path = script_text::speakPath(c.argument, options_.scriptDir);
    if (!plat::fileExists(path)) {
        fail(c, "no such sound file: " + script_text::printable(path, 200));
        return std::nullopt;
    }
    std::string why;
    const std::optional<double> seconds = speak_ ? speak_(path, &why) : std::nullopt;
    if (!seconds) {
        fail(c, "speak: " + script_text::printable(why.empty() ? path + ": failed" : why, 200));
        return std::nullopt;
    }
    return *seconds;
}

std::optional<double> AppScriptDriver::runWait(const ScriptCommand& c) {
    return c.numbers[0];
}

std::optional<double> AppScriptDriver::runQuit(const ScriptCommand&) {
    finish(0);
    return std::nullopt;
}

std::optional<double> AppScriptDriver::runSettle(const ScriptCommand&) {
    settleStep(0);
    return std::nullopt;
}

// Looks every 0.05 s of clock time for network requests still running; on a virtual clock each
// look also lets 5 ms of real time pass, so the answers have time to arrive. Gives up after about
// 10 s either way.
void AppScriptDriver::settleStep(int polls) {
    constexpr int kMaxPolls = 200;
    const bool virtualClock = plat::RunLoop::main().isVirtual();
    if (VQAsyncHttpRequest::registeredCount() == 0 ||
        polls >= kMaxPolls * (virtualClock ? 10 : 1)) {
        after(0, [this] { runNext(); });
        return;
    }
    if (virtualClock) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    after(0.05, [this, polls] {
        if (!finished_) settleStep(polls + 1);
    });
}
